#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Finds pipelines in our bash scripts that fail at random under pipefail.

    pipelines_check.py [FILE...]     default: every shell script git tracks

A command that stops reading its input early (grep -q, grep -m, grep -l,
head, a sed script with q, an awk program that exits before its END) leaves
the command writing into the pipe to die of SIGPIPE whenever it still had
output to write. Under `set -o pipefail` that turns the whole pipeline's
status into 141, so whether the pipeline "succeeds" depends on how much the
writer had left and on scheduling: a check like `lv2ls | grep -qx URI`
passes on a machine with few plug-ins and fails on one with many.

Such a pipeline is reported when its status decides something:
- it is part of an `if`, `elif`, `while` or `until` condition;
- it is followed by `&&` or `||` (`|| true` included: it is a decision too,
  and it hides the writer's own failure);
- the script runs under `set -e` and the pipeline stands as a statement;
- it is the last statement of a function body (the function's status);
- the next statement reads `$?`;
- it is the whole value of a command substitution whose status is the
  status of a statement of the kinds above (`x=$(a | head -n 1)` under
  `set -e`), but not through `local`, `declare`, `export` or `readonly`,
  which give their own status.
Command substitutions inside a command's arguments, process substitutions
and here-documents are never decisions. A script that does not turn
pipefail on is skipped, except one without a `set` line and without a `#!`
line: it is sourced, and may be sourced by one that does.

The fixes are plain: read all of the input (`grep PATTERN >/dev/null`,
which GNU grep drains to the end when its output is /dev/null; `grep -c`;
`sed -n 1p`; `find ... -print -quit`), or capture the output first and match
a here-string.

Not a full shell parser: enough of bash's grammar for our scripts (quotes,
substitutions, here-documents, compound commands, case patterns,
functions). A command only reached through `eval`, `bash -c '...'` or a
wrapper other than `command`, `env`, `exec`, `nice` or `timeout` is not
looked into; nor are the commands inside a `{ ...; }` or `( ... )` that
itself reads a pipe. Exit status: 0 when nothing is found, 1 when something
is, 2 when a file cannot be read or parsed.
"""
import os
import re
import subprocess
import sys

METACHARS = set("|&;()<> \t\n")
ASSIGNMENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?\+?=")
STATUS_HIDING_BUILTINS = {"local", "declare", "typeset", "export", "readonly"}
WRAPPERS = {"command", "env", "exec", "nice", "timeout", "stdbuf"}


class ParseError(Exception):
    pass


class Word:
    """One shell word: its source text, its text with quotes taken off (good
    enough to read command names and options), and the command
    substitutions it holds."""

    def __init__(self, raw, value, substitutions, line):
        self.raw, self.value, self.substitutions, self.line = raw, value, substitutions, line


class Substitution:
    def __init__(self, kind, statements):
        self.kind, self.statements = kind, statements   # kind: "$(" or "<("


class Op:
    def __init__(self, text, line):
        self.text, self.line = text, line


class Tokenizer:
    OPERATORS = ["&>>", ";;&", "<<<", "<<-", "&&", "||", ";;", ";&", "|&", ">>", "<<", "<&", ">&", "<>", ">|", "&>",
                 "|", "&", ";", "(", ")", "<", ">", "\n"]

    def __init__(self, text):
        self.text, self.pos, self.line = text, 0, 1
        self.pending_heredocs = []

    def peek(self, n=1):
        return self.text[self.pos:self.pos + n]

    def advance(self, n=1):
        chunk = self.text[self.pos:self.pos + n]
        self.line += chunk.count("\n")
        self.pos += n
        return chunk

    def tokens(self, closing=None):
        """Tokens up to the end, or up to the unmatched `)` when closing is
        set (the end of a `$(` or `<(`)."""
        result, depth = [], 0
        while True:
            self.skip_blanks()
            if self.pos >= len(self.text):
                if closing:
                    raise ParseError("line %d: unterminated substitution" % self.line)
                return result
            c = self.peek()
            if c == "#":
                while self.pos < len(self.text) and self.peek() != "\n":
                    self.advance()
                continue
            if self.peek(2) == "((" and self.at_command_start(result):
                result.append(self.arithmetic())
                continue
            if c in "<>" and self.peek(2)[1:] == "(":
                kind = self.advance(2)
                result.append(Word(kind + "...)", "", [Substitution("<(", parse(self.tokens(closing=")")))], self.line))
                continue
            op = self.operator()
            if op is not None:
                if op.text == "(":
                    depth += 1
                elif op.text == ")":
                    if closing and depth == 0:
                        return result
                    depth -= 1
                result.append(op)
                if op.text in ("<<", "<<-"):
                    self.skip_blanks()
                    delimiter = self.word()
                    self.pending_heredocs.append((delimiter.value, op.text == "<<-"))
                    result.append(delimiter)
                elif op.text == "\n" and self.pending_heredocs:
                    self.skip_heredocs()
                continue
            result.append(self.word())

    @staticmethod
    def at_command_start(tokens):
        return not tokens or isinstance(tokens[-1], Op) or tokens[-1].value in ("for", "do", "then", "else", "!")

    def skip_blanks(self):
        while self.pos < len(self.text):
            if self.peek() in " \t":
                self.advance()
            elif self.peek(2) == "\\\n":
                self.advance(2)
            else:
                break

    def operator(self):
        # A file descriptor number right before a redirection belongs to it.
        m = re.match(r"[0-9]+(?=[<>])", self.text[self.pos:])
        offset = len(m.group(0)) if m else 0
        for op in self.OPERATORS:
            if self.text.startswith(op, self.pos + offset):
                if offset and op not in ("<", ">", ">>", "<<", "<<<", "<&", ">&", "<>", ">|", "<<-"):
                    return None
                line = self.line
                self.advance(offset + len(op))
                return Op(op, line)
        return None

    def skip_heredocs(self):
        for delimiter, strip_tabs in self.pending_heredocs:
            while self.pos < len(self.text):
                end = self.text.find("\n", self.pos)
                end = len(self.text) if end < 0 else end
                body_line = self.text[self.pos:end]
                self.advance(end + 1 - self.pos)
                if (body_line.lstrip("\t") if strip_tabs else body_line) == delimiter:
                    break
        self.pending_heredocs = []

    def arithmetic(self):
        line, start, depth = self.line, self.pos, 0
        while self.pos < len(self.text):
            c = self.advance()
            depth += (c == "(") - (c == ")")
            if depth == 0:
                break
        raw = self.text[start:self.pos]
        return Word(raw, raw, [], line)

    def word(self):
        line, start = self.line, self.pos
        value, substitutions = [], []
        while self.pos < len(self.text):
            c = self.peek()
            if c in METACHARS:
                # name=( ... ): an array assignment is one word.
                if c == "(" and ASSIGNMENT.match("".join(value)) and "".join(value).endswith("="):
                    self.advance()
                    inner = Tokenizer(self.text)
                    inner.pos, inner.line = self.pos, self.line
                    for token in inner.tokens(closing=")"):
                        if isinstance(token, Word):
                            substitutions += token.substitutions
                    self.pos, self.line = inner.pos, inner.line
                    value.append("(...)")
                    continue
                break
            if c == "\\":
                escaped = self.advance(2)
                if escaped != "\\\n":
                    value.append(escaped[1:])
            elif c == "'":
                end = self.text.find("'", self.pos + 1)
                if end < 0:
                    raise ParseError("line %d: unterminated single quote" % self.line)
                value.append(self.advance(end + 1 - self.pos)[1:-1])
            elif self.peek(2) == "$'":
                self.advance(2)
                while self.pos < len(self.text) and self.peek() != "'":
                    value.append(self.advance(2 if self.peek() == "\\" else 1))
                self.advance()
            elif c == '"':
                self.advance()
                self.double_quoted(value, substitutions)
            elif c == "$" or c == "`":
                self.dollar(value, substitutions)
            else:
                value.append(self.advance())
        return Word(self.text[start:self.pos], "".join(value), substitutions, line)

    def double_quoted(self, value, substitutions):
        while True:
            if self.pos >= len(self.text):
                raise ParseError("line %d: unterminated double quote" % self.line)
            c = self.peek()
            if c == '"':
                self.advance()
                return
            if c == "\\":
                value.append(self.advance(2)[1:])
            elif c == "$" or c == "`":
                self.dollar(value, substitutions)
            else:
                value.append(self.advance())

    def dollar(self, value, substitutions):
        if self.peek(3) == "$((":
            self.advance()
            value.append("$" + self.arithmetic().raw)
        elif self.peek(2) == "$(":
            self.advance(2)
            substitutions.append(Substitution("$(", parse(self.tokens(closing=")"))))
            value.append("$(...)")
        elif self.peek() == "`":
            end = self.text.find("`", self.pos + 1)
            if end < 0:
                raise ParseError("line %d: unterminated backquote" % self.line)
            inner = self.advance(end + 1 - self.pos)[1:-1]
            substitutions.append(Substitution("$(", parse(Tokenizer(inner).tokens())))
            value.append("$(...)")
        elif self.peek(2) == "${":
            start, depth = self.pos, 0
            while self.pos < len(self.text):
                c = self.peek()
                if c in "'\"\\$" and self.pos > start + 1:
                    if c == "'":
                        self.advance(self.text.find("'", self.pos + 1) + 1 - self.pos)
                    elif c == '"':
                        self.advance()
                        self.double_quoted([], substitutions)
                    elif c == "\\":
                        self.advance(2)
                    else:
                        self.dollar([], substitutions)
                    continue
                self.advance()
                depth += (c == "{") - (c == "}")
                if depth == 0:
                    break
            value.append(self.text[start:self.pos])
        else:
            value.append(self.advance())


class Command:
    """One element of a pipeline: a simple command's words and redirections,
    or a compound command (its statements are checked on their own)."""

    def __init__(self, words=None, redirections=None, compound=False):
        self.words, self.redirections, self.compound = words or [], redirections or [], compound


class Pipeline:
    def __init__(self, commands, negated, line):
        self.commands, self.negated, self.line = commands, negated, line


class Statement:
    """An and-or list: pipelines joined by && and ||."""

    def __init__(self, pipelines, operators):
        self.pipelines, self.operators = pipelines, operators


class Parser:
    def __init__(self, tokens):
        self.tokens, self.pos = tokens, 0
        self.conditions = []      # statements that are conditions
        self.function_ends = []   # the last statement of each function body
        self.blocks = []          # every statement list, in order

    def peek(self):
        return self.tokens[self.pos] if self.pos < len(self.tokens) else None

    def next(self):
        token = self.peek()
        self.pos += 1
        return token

    def is_op(self, token, *texts):
        return isinstance(token, Op) and token.text in texts

    def is_word(self, token, *values):
        return isinstance(token, Word) and token.raw in values

    def skip_newlines(self):
        while self.is_op(self.peek(), "\n", ";"):
            self.next()

    def statements(self, *terminators):
        result = []
        while True:
            self.skip_newlines()
            token = self.peek()
            if token is None or self.is_word(token, *terminators) or self.is_op(token, ")", ";;", ";&", ";;&"):
                break
            result.append(self.statement())
        self.blocks.append(result)
        return result

    def statement(self):
        pipelines, operators = [self.pipeline()], []
        while self.is_op(self.peek(), "&&", "||"):
            operators.append(self.next().text)
            while self.is_op(self.peek(), "\n"):
                self.next()
            pipelines.append(self.pipeline())
        if self.is_op(self.peek(), "&", ";", "\n"):
            self.next()
        return Statement(pipelines, operators)

    def pipeline(self):
        token = self.peek()
        line = token.line if token is not None else 0
        negated = self.is_word(token, "!")
        if negated:
            self.next()
        commands = [self.command()]
        while self.is_op(self.peek(), "|", "|&"):
            self.next()
            while self.is_op(self.peek(), "\n"):
                self.next()
            commands.append(self.command())
        return Pipeline(commands, negated, line)

    def expect(self, value):
        self.skip_newlines()
        token = self.next()
        if not self.is_word(token, value):
            raise ParseError("line %s: expected '%s'" % (getattr(token, "line", "?"), value))

    def condition(self, *terminators):
        statements = self.statements(*terminators)
        self.conditions += statements

    def compound_redirections(self):
        redirections = []
        while isinstance(self.peek(), Op) and self.peek().text in ("<", ">", ">>", "<<", "<<<", "<&", ">&", "<>", ">|", "&>", "&>>", "<<-"):
            redirections.append((self.next().text, self.next()))
        return Command(redirections=redirections, compound=True)

    def command(self):
        token = self.peek()
        if self.is_op(token, "("):
            self.next()
            self.statements()
            if not self.is_op(self.next(), ")"):
                raise ParseError("line %d: expected ')'" % token.line)
            return self.compound_redirections()
        word = token.raw if isinstance(token, Word) else None
        if word == "{":
            self.next()
            self.statements("}")
            self.expect("}")
            return self.compound_redirections()
        if word in ("if",):
            self.next()
            self.condition("then")
            self.expect("then")
            self.statements("elif", "else", "fi")
            while True:
                self.skip_newlines()
                branch = self.next()
                if self.is_word(branch, "elif"):
                    self.condition("then")
                    self.expect("then")
                    self.statements("elif", "else", "fi")
                elif self.is_word(branch, "else"):
                    self.statements("fi")
                elif self.is_word(branch, "fi"):
                    return self.compound_redirections()
                else:
                    raise ParseError("line %d: unfinished if" % token.line)
        if word in ("while", "until"):
            self.next()
            self.condition("do")
            self.expect("do")
            self.statements("done")
            self.expect("done")
            return self.compound_redirections()
        if word in ("for", "select"):
            self.next()
            while not self.is_word(self.peek(), "do"):
                if self.next() is None:
                    raise ParseError("line %d: unfinished for" % token.line)
            self.next()
            self.statements("done")
            self.expect("done")
            return self.compound_redirections()
        if word == "case":
            self.next()
            while not self.is_word(self.peek(), "in"):
                if self.next() is None:
                    raise ParseError("line %d: unfinished case" % token.line)
            self.next()
            while True:
                self.skip_newlines()
                if self.is_word(self.peek(), "esac"):
                    self.next()
                    return self.compound_redirections()
                if self.is_op(self.peek(), "("):
                    self.next()
                while not self.is_op(self.peek(), ")"):   # the patterns, | between them
                    if self.next() is None:
                        raise ParseError("line %d: unfinished case" % token.line)
                self.next()
                self.statements("esac")
                if self.is_op(self.peek(), ";;", ";&", ";;&"):
                    self.next()
        if word == "[[":
            self.next()
            while not self.is_word(self.peek(), "]]"):
                if self.next() is None:
                    raise ParseError("line %d: unfinished [[" % token.line)
            self.next()
            return Command(words=[token])
        if word == "function":
            self.next()
            self.next()
            if self.is_op(self.peek(), "("):
                self.next(); self.next()
            return self.function_body()
        return self.simple_command()

    def function_body(self):
        while self.is_op(self.peek(), "\n"):
            self.next()
        start = len(self.blocks)
        body = self.command()
        # The body's own statement list is the last one its parse finished.
        lists = self.blocks[start:]
        if lists and lists[-1]:
            self.function_ends.append(lists[-1][-1])
        return Command()   # defining a function reads no input

    def simple_command(self):
        words, redirections = [], []
        while True:
            token = self.peek()
            if token is None:
                break
            if isinstance(token, Op):
                if token.text in ("<", ">", ">>", "<<", "<<<", "<&", ">&", "<>", ">|", "&>", "&>>", "<<-"):
                    self.next()
                    redirections.append((token.text, self.next()))
                    continue
                if token.text == "(" and len(words) == 1:   # name () body
                    self.next()
                    if not self.is_op(self.next(), ")"):
                        raise ParseError("line %d: expected ')'" % token.line)
                    return self.function_body()
                break
            words.append(self.next())
        return Command(words, redirections)


def parse(tokens):
    parser = Parser(tokens)
    statements = parser.statements()
    if parser.peek() is not None:
        raise ParseError("line %d: unexpected '%s'" % (parser.peek().line, getattr(parser.peek(), "text", parser.peek().raw)))
    return {"statements": statements, "blocks": parser.blocks, "conditions": parser.conditions,
            "function_ends": parser.function_ends}


def command_name_and_arguments(command):
    """The program a simple command runs and its arguments, past variable
    assignments and the wrappers that only pass the command on."""
    words = [w.value for w in command.words]
    while words:
        if ASSIGNMENT.match(words[0]):
            words = words[1:]
        elif words[0] in WRAPPERS:
            wrapper, words = words[0], words[1:]
            while words and (words[0].startswith("-") or (wrapper == "env" and ASSIGNMENT.match(words[0]))):
                words = words[1:]
            if wrapper == "timeout" and words:
                words = words[1:]   # the duration
        else:
            return os.path.basename(words[0]), words[1:]
    return None, []


def grep_stops_early(arguments):
    for a in arguments:
        if a == "--":
            return False
        if a in ("--quiet", "--silent", "--files-with-matches", "--files-without-match") or a.startswith("--max-count"):
            return True
        if a.startswith("-") and not a.startswith("--"):
            for flag in a[1:]:
                if flag in "qlLm":
                    return True
                if flag in "efABCdD":   # the rest of the word is that option's value
                    break
    return False


def head_stops_early(arguments):
    # head -n -N and -c -N print all but the last N: they read to the end.
    for i, a in enumerate(arguments):
        count = a[2:] if a[:2] in ("-n", "-c") and len(a) > 2 else (arguments[i + 1] if a in ("-n", "-c") and i + 1 < len(arguments) else None)
        if count is None and a.startswith(("--lines=", "--bytes=")):
            count = a.split("=", 1)[1]
        if count is not None and count.startswith("-"):
            return False
    return True


def script_argument(arguments, option):
    """The program text of a sed or awk command line: each -e value (sed),
    or the first argument that is not an option."""
    texts, skip = [], False
    for i, a in enumerate(arguments):
        if skip:
            skip = False
            continue
        if a == option and i + 1 < len(arguments):
            texts.append(arguments[i + 1]); skip = True
        elif a in ("-f", "-v", "-F", "--file") and i + 1 < len(arguments):
            skip = True
        elif not a.startswith("-"):
            if not texts:
                texts.append(a)
            break
    return "\n".join(texts)


def sed_quits(script):
    # Strip what may hold a q without being one: s and y commands and
    # /regular expression/ addresses, then look for q or Q where a command goes.
    script = re.sub(r"(^|[;{}\s!0-9$])s(.)(?:\\.|(?!\2).)*\2(?:\\.|(?!\2).)*\2[a-zA-Z0-9]*", r"\1", script)
    script = re.sub(r"(^|[;{}\s!0-9$])y(.)(?:\\.|(?!\2).)*\2(?:\\.|(?!\2).)*\2", r"\1", script)
    script = re.sub(r"/(?:\\.|[^/])*/", "", script)
    return re.search(r"(^|[;{}\s!0-9$,])[qQ]([;}\s0-9]|$)", script) is not None


def awk_exits_early(program):
    # exit in an END rule comes after all input was read.
    program = re.sub(r"'[^']*'|\"(?:\\.|[^\"\\])*\"", "\"\"", program)
    kept, i = [], 0
    for m in re.finditer(r"\bEND\s*\{", program):
        if m.start() < i:
            continue
        kept.append(program[i:m.start()])
        depth, j = 1, m.end()
        while j < len(program) and depth:
            depth += (program[j] == "{") - (program[j] == "}")
            j += 1
        i = j
    kept.append(program[i:])
    return re.search(r"\bexit\b", "".join(kept)) is not None


def stops_reading_early(command):
    """Why this command may stop reading its input before the end, or None."""
    if command.compound:
        return None
    name, arguments = command_name_and_arguments(command)
    if name in ("grep", "egrep", "fgrep") and grep_stops_early(arguments):
        return "grep that stops at a match"
    if name == "head" and head_stops_early(arguments):
        return "head"
    if name == "sed" and sed_quits(script_argument(arguments, "-e")):
        return "sed that quits"
    if name in ("awk", "gawk", "mawk") and awk_exits_early(script_argument(arguments, "--source")):
        return "awk that exits before its END"
    if name == "read":
        return "read"
    return None


class Finding:
    def __init__(self, path, line, reader, why):
        self.path, self.line, self.reader, self.why = path, line, reader, why

    def __str__(self):
        return "%s:%d: a pipeline into %s decides something (%s) under pipefail" % (self.path, self.line, self.reader, self.why)


def shell_options(text):
    """(pipefail, errexit) as the script's own set lines give them."""
    sets = re.findall(r"^\s*set\s+([-+][^\n#;]*)", text, re.MULTILINE)
    pipefail = any(re.search(r"-[a-zA-Z]*o\s+pipefail|-o\s+pipefail", s) for s in sets)
    errexit = any(re.search(r"(^|\s)-[a-zA-Z]*e|-o\s+errexit", s) for s in sets)
    if not sets and not text.startswith("#!"):
        pipefail = True   # sourced: the script that sources it decides
    return pipefail, errexit


def check_text(text, path="<text>"):
    pipefail, errexit = shell_options(text)
    if not pipefail:
        return []
    findings = []

    def walk(tree, inherited_why, top):
        conditions = set(map(id, tree["conditions"]))
        function_ends = set(map(id, tree["function_ends"]))
        for block in tree["blocks"]:
            for index, statement in enumerate(block):
                follower = block[index + 1] if index + 1 < len(block) else None
                reads_status = follower is not None and any(
                    "$?" in w.value for p in follower.pipelines for c in p.commands for w in c.words)
                for position, pipeline in enumerate(statement.pipelines):
                    last = position == len(statement.pipelines) - 1
                    if not last:
                        why = "followed by " + statement.operators[position]
                    elif id(statement) in conditions:
                        why = "a condition"
                    elif pipeline.negated:
                        why = None
                    elif id(statement) in function_ends:
                        why = "the function's status"
                    elif reads_status:
                        why = "$? read next"
                    elif inherited_why and statement is tree["statements"][-1]:
                        why = inherited_why
                    elif errexit and top:
                        why = "set -e"
                    else:
                        why = None
                    if why:
                        for command in pipeline.commands[1:]:
                            reader = stops_reading_early(command)
                            if reader:
                                findings.append(Finding(path, pipeline.line, reader, why))
                    for command in pipeline.commands:
                        assignment_only = command.words and all(ASSIGNMENT.match(w.value) for w in command.words) \
                                          and command_name_and_arguments(command)[0] is None
                        for word in command.words:
                            for s in word.substitutions:
                                whole = (s.kind == "$(" and assignment_only and len(pipeline.commands) == 1
                                         and word is command.words[-1])
                                walk(s.statements, ("assignment, " + why) if whole and why else None, False)
                        for _, target in command.redirections:
                            if isinstance(target, Word):
                                for s in target.substitutions:
                                    walk(s.statements, None, False)

    # Substitutions are walked from the statements that hold them; the top
    # level's blocks hold every statement list outside substitutions.
    walk(parse(Tokenizer(text).tokens()), None, True)
    return sorted(findings, key=lambda f: f.line)


def tracked_scripts(root):
    try:
        names = subprocess.run(["git", "-C", root, "ls-files", "-z"], check=True, capture_output=True).stdout.decode().split("\0")
    except (OSError, subprocess.CalledProcessError):
        names = [os.path.relpath(os.path.join(d, f), root) for d, dirs, files in os.walk(root)
                 for f in files if not any(part.startswith(("build", "node_modules", ".git")) for part in d.split(os.sep))]
    scripts = []
    for name in filter(None, names):
        path = os.path.join(root, name)
        if not os.path.isfile(path):
            continue
        if name.endswith(".sh"):
            scripts.append(path)
            continue
        with open(path, "rb") as f:
            first = f.readline(200)
        if re.match(rb"#!\s*\S*(/bash|/env\s+bash)\b", first):
            scripts.append(path)
    return sorted(scripts)


def main(argv):
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    paths = argv[1:] or tracked_scripts(root)
    findings, broken = [], False
    for path in paths:
        try:
            with open(path, encoding="utf-8") as f:
                findings += check_text(f.read(), os.path.relpath(path, root) if not argv[1:] else path)
        except (OSError, UnicodeDecodeError, ParseError) as e:
            print("%s: cannot check: %s" % (path, e))
            broken = True
    for finding in findings:
        print(finding)
    print("%d shell scripts checked, %d pipelines whose status depends on a reader that stops early" % (len(paths), len(findings)))
    return 2 if broken else (1 if findings else 0)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
