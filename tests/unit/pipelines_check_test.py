#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""The pipeline check against small scripts: what it must report, what it
must let pass, and that the readers it names really make a pipeline fail
under pipefail while their replacements do not."""
import os
import subprocess
import sys
import unittest

# Imported from the source tree, which a test run leaves as it found it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pipelines_check  # noqa: E402

STRICT = "#!/bin/bash\nset -euo pipefail\n"
NO_ERREXIT = "#!/bin/bash\nset -uo pipefail\n"

# (name, script, lines reported)
CASES = [
    ("grep -q in an if", STRICT + 'if lv2ls | grep -qx "$uri"; then echo yes; fi\n', [3]),
    ("grep -q before &&", NO_ERREXIT + 'lv2ls | grep -qx "$uri" && echo yes\n', [3]),
    ("grep -q before || true", STRICT + "a | grep -q x || true\n", [3]),
    ("negated grep -q in an if", STRICT + "if ! dpkg-query -W p | grep -q ok; then :; fi\n", [3]),
    ("elif and while conditions", STRICT + "if true; then :; elif a | head -n 1; then :; fi\nwhile b | grep -m1 x; do :; done\n", [3, 4]),
    ("grep -m, -l and long forms", NO_ERREXIT + "a | grep -m 1 x && :\na | grep --max-count=1 x && :\na | grep -l x && :\na | grep --quiet x && :\n", [3, 4, 5, 6]),
    ("head in the middle of the pipeline", STRICT + "d=$(x --help | head -n 1 | sed 's/a/b/')\n", [3]),
    ("assignment under set -e", STRICT + 'u=$(find . -name a | head -n 1)\nv="$(b | grep -m1 c)"\n', [3, 4]),
    ("assignment in a condition", NO_ERREXIT + 'if v="$(b | head -1)"; then :; fi\n', [3]),
    ("sed with q", STRICT + "a | sed q\na | sed -n '/x/{p;q}'\na | sed 3q\n", [3, 4, 5]),
    ("awk that exits", STRICT + "a | awk '{ print; exit }'\n", [3]),
    ("a statement under set -e", STRICT + "a | head -n 1\n", [3]),
    ("a function's last statement", NO_ERREXIT + "f() {\n    a | grep -q x\n}\n", [4]),
    ("$? read next", NO_ERREXIT + "a | grep -q x\necho $?\n", [3]),
    ("a continued line", STRICT + "a \\\n  | grep -v x \\\n  | head -n 1\n", [3]),
    ("pipe at the end of a line", STRICT + "a |\n    head -n 1\n", [3]),
    ("inside a case branch and a loop", STRICT + 'for x in a b; do\n  case "$x" in\n    a|b) y | grep -q x && : ;;\n  esac\ndone\n', [5]),
    ("a sourced script", "# sourced\nf() { a | grep -q x; }\n", [2]),
    ("wrappers", NO_ERREXIT + "a | LC_ALL=C grep -q x && :\na | timeout 5 head -n 1 && :\n", [3, 4]),

    ("reads to the end", STRICT + 'a | grep x >/dev/null\na | grep -c x\na | sed -n 1p\na | tail -n 1\na | awk \'/x/ { n++ } END { print n; exit }\'\n', []),
    ("head -n -1 reads to the end", STRICT + "a | head -n -1\n", []),
    ("sed s commands holding a q", STRICT + "a | sed 's/q/Q/g; s|quit|stop|'\n", []),
    ("the first command reads no pipe", STRICT + "grep -q x file && :\nhead -n 1 file | sort\n", []),
    ("a here-string", STRICT + 'grep -qx "$uri" <<<"$listing" && :\n', []),
    ("status not used without set -e", NO_ERREXIT + "v=$(a | head -n 1)\na | grep -q x\n", []),
    ("local gives its own status", STRICT + "f() {\n    local v=$(a | head -n 1)\n    :\n}\n", []),
    ("a substitution in an argument", STRICT + 'echo "$(a | head -n 1)"\n[ "$(a | grep -m1 x)" = x ] && :\n', []),
    ("a process substitution", STRICT + "mapfile -t l < <(a | head -n 2)\n", []),
    ("quoted pipes and case patterns", STRICT + "echo 'a | grep -q x' \"| head\"\ncase $x in a|b) : ;; esac\n", []),
    ("a here-document", STRICT + "cat <<EOF\nx | grep -q y && z\nEOF\ncat <<-'E'\n\ta | head\n\tE\n", []),
    ("a comment", STRICT + "# a | grep -q x && y\n", []),
    ("a negated statement outside a condition", STRICT + "! a | grep -q x\n", []),
    ("no pipefail", "#!/bin/bash\nset -eu\nif a | grep -q x; then :; fi\n", []),
    ("a script for sh", "#!/bin/sh\nif a | grep -q x; then :; fi\n", []),
]


class PipelineCheck(unittest.TestCase):
    def test_cases(self):
        for name, script, lines in CASES:
            with self.subTest(name):
                found = pipelines_check.check_text(script)
                self.assertEqual([f.line for f in found], lines, "\n".join(map(str, found)) or script)

    def test_an_unbalanced_script_is_an_error_not_a_pass(self):
        for script in (STRICT + 'echo "$(a | head\n', STRICT + "if a; then b\n", STRICT + "echo 'open\n"):
            with self.subTest(script):
                with self.assertRaises(pipelines_check.ParseError):
                    pipelines_check.check_text(script)


# What the check rests on, run in bash itself: a writer with more to say
# than one pipe buffer makes each early reader's pipeline fail, and each
# replacement the check accepts keeps it passing.
WRITER = "seq 1 200000"


class ReadersInBash(unittest.TestCase):
    def status(self, reader):
        script = "set -o pipefail; %s | %s >/dev/null; echo $?" % (WRITER, reader)
        return int(subprocess.run(["bash", "-c", script], capture_output=True, text=True, check=True).stdout)

    def test_early_readers_fail_the_pipeline(self):
        for reader in ("grep -qx 5", "grep -m1 5", "head -n 1", "sed q", "awk '{ exit }'"):
            with self.subTest(reader):
                self.assertEqual(self.status(reader), 141)
                self.assertTrue(pipelines_check.check_text(STRICT + "a | %s\n" % reader), "the check misses " + reader)

    def test_replacements_pass(self):
        for reader in ("grep -x 5", "grep -cx 5", "sed -n 1p", "awk 'NR == 1'"):
            with self.subTest(reader):
                self.assertEqual(self.status(reader), 0)
                self.assertFalse(pipelines_check.check_text(STRICT + "a | %s\n" % reader))


if __name__ == "__main__":
    unittest.main()
