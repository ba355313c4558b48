// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Lv2Description.h"

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Lv2Description
{

namespace
{
// These are full IRIs because the reader compares predicates after resolving them: lv2:symbol and
// the same IRI written out in angle brackets both match, whatever prefix name the document chose.
constexpr const char* rdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr const char* doapLicense = "http://usefulinc.com/ns/doap#license";
constexpr const char* lv2Symbol = "http://lv2plug.in/ns/lv2core#symbol";
constexpr const char* unitsUnit = "http://lv2plug.in/ns/extensions/units#unit";

// A whole number given as the object of one of these predicates is rewritten as a decimal, so 5
// becomes 5.0. Whole numbers under other predicates stay as they are.
constexpr const char* decimalPredicates[] = { "http://lv2plug.in/ns/lv2core#default",
                                              "http://lv2plug.in/ns/lv2core#minimum",
                                              "http://lv2plug.in/ns/lv2core#maximum",
                                              "http://www.w3.org/1999/02/22-rdf-syntax-ns#value" };

// A name is whatever is left once the other kinds are ruled out: prefixed names, the verb "a",
// true and false, blank node labels, @prefix and @base, and language tags such as @en. The reader
// tells them apart by their text.
enum class Kind
{
    space,
    iri,
    string,
    number,
    name,
    punctuation
};

/** A piece of the document; the pieces' texts, joined, are the document. */
struct Token
{
    Kind kind;
    std::string text;
};

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit (char c) { return c >= '0' && c <= '9'; }
// The zero character is ruled out first because strchr also finds the terminator of the set, which
// would make the end of the text count as a member.
bool isOneOf (char c, const char* set) { return c != '\0' && std::strchr (set, c) != nullptr; }

// Whitespace and comments run together as one token; so do a number's
// sign, digits, point and exponent. A full stop is part of a number only
// when a digit follows it, and never the last character of a name.
bool tokenise (const std::string& text, std::vector<Token>& tokens, juce::String& problem)
{
    const auto n = text.size();
    // Reading past the end gives a zero, which matches no digit, quote or punctuation, so the
    // lookahead below needs no bounds checks of its own.
    const auto at = [&] (size_t k) { return k < n ? text[k] : '\0'; };
    size_t i = 0;

    // Each token starts where the last one ended, so nothing is dropped between them. The
    // completed document is rebuilt from these pieces and depends on that.
    const auto take = [&] (Kind kind, size_t end) {
        tokens.push_back ({ kind, text.substr (i, end - i) });
        i = end;
    };

    // A sign alone is not enough: "-.5" and "+3" start numbers, while a "." with no digit behind
    // it is left to be punctuation.
    const auto startsNumber = [&] {
        const auto c = at (i);
        const auto digits = i + ((c == '+' || c == '-') ? 1 : 0);
        return isDigit (at (digits)) || (at (digits) == '.' && isDigit (at (digits + 1)));
    };

    while (i < n)
    {
        const auto c = text[i];

        if (isSpace (c) || c == '#')
        {
            auto end = i;

            while (end < n && (isSpace (text[end]) || text[end] == '#'))
            {
                if (text[end] == '#')
                    while (end < n && text[end] != '\n')
                        ++end;
                else
                    ++end;
            }

            take (Kind::space, end);
        }
        else if (c == '<')
        {
            // The search also stops at a newline, so an unclosed IRI is reported on its own line
            // instead of running on to some later '>'.
            const auto close = text.find_first_of (">\n", i + 1);

            if (close == std::string::npos || text[close] != '>')
            {
                problem = "an IRI without its closing '>'";
                return false;
            }

            take (Kind::iri, close + 1);
        }
        else if (c == '"' || c == '\'')
        {
            // Three equal quotes open a long string, which may span lines. An empty string has
            // only two, so it is read as a short one that closes at once.
            const auto isLong = at (i + 1) == c && at (i + 2) == c;
            const std::string quote (isLong ? 3 : 1, c);
            auto end = i + quote.size();

            for (;;)
            {
                if (end >= n || (! isLong && text[end] == '\n'))
                {
                    problem = "a string without its closing quote";
                    return false;
                }

                if (text[end] == '\\')
                {
                    // The escaped character is stepped over unseen, so \" doesn't close the
                    // string. A backslash at the very end moves past the text, which the check at
                    // the top of the loop catches.
                    end += 2;
                }
                else if (text.compare (end, quote.size(), quote) == 0)
                {
                    // A long string may end in one or two quotes of its own.
                    for (int extra = 0; isLong && extra < 2 && at (end + 3) == c; ++extra)
                        ++end;

                    end += quote.size();
                    break;
                }
                else
                {
                    ++end;
                }
            }

            take (Kind::string, end);
        }
        else if (startsNumber())
        {
            auto end = i;

            if (at (end) == '+' || at (end) == '-')
                ++end;

            while (isDigit (at (end)))
                ++end;

            if (at (end) == '.' && isDigit (at (end + 1)))
                for (++end; isDigit (at (end)); ++end)
                {}

            if (at (end) == 'e' || at (end) == 'E')
            {
                // The exponent belongs to the number only if a digit follows, directly or after a
                // sign: "1e5" and "1e-5" are one token each, but in "2em" the number is "2" and
                // "em" starts the next token.
                const auto digits = isDigit (at (end + 1))                                                   ? end + 1
                                    : (at (end + 1) == '+' || at (end + 1) == '-') && isDigit (at (end + 2)) ? end + 2
                                                                                                             : std::string::npos;

                if (digits != std::string::npos)
                    for (end = digits; isDigit (at (end)); ++end)
                    {}
            }

            take (Kind::number, end);
        }
        else if (c == '^' && at (i + 1) == '^')
        {
            take (Kind::punctuation, i + 2);
        }
        else if (isOneOf (c, ".;,[]()"))
        {
            take (Kind::punctuation, i + 1);
        }
        else
        {
            auto end = i;

            while (end < n && ! isSpace (text[end]) && ! isOneOf (text[end], "<>\"'(),;[]#^"))
                ++end;

            // Full stops are allowed inside a name but given back at its end, so "lv2:Plugin."
            // becomes the name "lv2:Plugin" and the stop that ends the statement.
            while (end > i + 1 && text[end - 1] == '.')
                --end;

            // Only a '>' or a single '^' gets here, as the other delimiters were handled above.
            // Taking an empty token would leave i where it is and loop for ever.
            if (end == i)
            {
                problem = juce::String ("an unexpected '") + juce::String::charToString ((juce::juce_wchar) (unsigned char) c) + "'";
                return false;
            }

            take (Kind::name, end);
        }
    }

    return true;
}

// An exponent also counts as not whole: appending ".0" to "1e3" would give "1e3.0", which is no
// number.
bool isWholeNumber (const std::string& literal)
{
    return literal.find_first_of (".eE") == std::string::npos;
}

using Prefixes = std::vector<std::pair<std::string, std::string>>; // name without ':' -> namespace IRI

/** Reads the statements the way a Turtle parser does, noting what the
    completion needs: the whole numbers that must become decimals, and
    where the plug-in's first list of types ends. */
class Reader
{
public:
    // The tokens are held by reference, so the vector must outlive the reader and stay unchanged:
    // the results are indices into it.
    Reader (const std::vector<Token>& tokensToRead, std::string pluginUriToFind, std::string pluginClassToFind)
        : tokens (tokensToRead), pluginUri (std::move (pluginUriToFind)), pluginClass (std::move (pluginClassToFind))
    {
    }

    // Stops at the first error, with problem set. The @ forms of the directives end in a full stop
    // and are matched exactly; PREFIX and BASE are matched in any case and have none.
    bool read()
    {
        while (peek() != none)
        {
            if (isName ("@prefix"))
            {
                if (! prefix (true))
                    return false;
            }
            else if (isName ("@base"))
            {
                ++position;
                if (! expectIri() || ! expectPunctuation ("."))
                    return false;
            }
            else if (isNameIgnoringCase ("PREFIX"))
            {
                if (! prefix (false))
                    return false;
            }
            else if (isNameIgnoringCase ("BASE"))
            {
                ++position;
                if (! expectIri())
                    return false;
            }
            else if (! triples() || ! expectPunctuation ("."))
            {
                return false;
            }
        }

        return true;
    }

    /** A blank node with an lv2:symbol (a port): what a unit is added after. */
    struct SymbolNode
    {
        std::string symbol; // the symbol's text, unquoted
        bool hasUnit = false;
        // A unit goes after this token and not directly before the ']', so it lands ahead of any
        // whitespace or comment that closes the node.
        size_t lastContent = 0;  // index of the node's last token before its ']'
        std::string indentation; // the whitespace before the symbol's predicate
    };

    juce::String problem;
    std::vector<SymbolNode> symbolNodes;
    std::vector<size_t> wholeNumbers; // indices of the tokens to write as decimals
    std::optional<size_t> endOfTypes; // index of the last token of the plug-in's first rdf:type objects
    std::string spaceBeforeTypes;     // the whitespace before that list's verb
    // A copy taken when the type list ends, because a prefix declared further down can't be used
    // in text inserted here.
    Prefixes prefixesAtTypes;
    bool hasClass = false, hasLicence = false;

private:
    static constexpr size_t none = std::string::npos;

    // Moves position itself past whitespace and comments. After a call that finds a token,
    // position is that token's index, and callers rely on this when they use tokens[position] or
    // ++position straight after a check.
    size_t peek()
    {
        while (position < tokens.size() && tokens[position].kind == Kind::space)
            ++position;

        return position < tokens.size() ? position : none;
    }

    // A null text matches any token of the kind.
    bool is (Kind kind, const char* text)
    {
        const auto index = peek();
        return index != none && tokens[index].kind == kind && (text == nullptr || tokens[index].text == text);
    }

    bool isName (const char* text) { return is (Kind::name, text); }
    bool isPunctuation (const char* text) { return is (Kind::punctuation, text); }

    bool isNameIgnoringCase (const char* text)
    {
        return is (Kind::name, nullptr) && juce::String (tokens[position].text).equalsIgnoreCase (text);
    }

    bool fail (const juce::String& what)
    {
        const auto index = peek();
        // Quotes at most 40 characters of the token in the way, so that a long string literal
        // doesn't swamp the message.
        problem = what + (index == none ? juce::String (" at the end of the document") : " before \"" + juce::String (tokens[index].text).substring (0, 40) + "\"");
        return false;
    }

    bool expectPunctuation (const char* text)
    {
        if (! isPunctuation (text))
            return fail (juce::String ("expected '") + text + "'");

        ++position;
        return true;
    }

    bool expectIri()
    {
        if (! is (Kind::iri, nullptr))
            return fail ("expected an IRI");

        ++position;
        return true;
    }

    // Entered with position on the directive itself. The prefix name must end in ':', which is cut
    // off before storing: "lv2:" is kept as "lv2", and a bare ":" as the empty name.
    bool prefix (bool withFullStop)
    {
        ++position;

        if (! is (Kind::name, nullptr) || tokens[position].text.back() != ':')
            return fail ("expected a prefix name");

        auto name = tokens[position].text;
        name.pop_back();
        ++position;

        if (! is (Kind::iri, nullptr))
            return fail ("expected the prefix's IRI");

        const auto& iri = tokens[position].text;
        const auto value = iri.substr (1, iri.size() - 2);
        ++position;

        for (auto& entry : prefixes)
        {
            if (entry.first == name)
            {
                // A redeclared prefix takes its new value from here on; terms already read keep
                // the IRI they were resolved to.
                entry.second = value;
                return ! withFullStop || expectPunctuation (".");
            }
        }

        prefixes.emplace_back (name, value);
        return ! withFullStop || expectPunctuation (".");
    }

    /** The IRI a term names: "" for a blank node or a literal. */
    bool resolve (const Token& token, std::string& iri)
    {
        iri.clear();

        if (token.kind == Kind::iri)
        {
            iri = token.text.substr (1, token.text.size() - 2);
            return true;
        }

        // These terms have no IRI, yet they are valid, so the result is success with an empty
        // string. False is kept for a prefix that was never declared.
        if (token.kind != Kind::name || token.text == "true" || token.text == "false" || token.text.rfind ("_:", 0) == 0)
            return true;

        const auto colon = token.text.find (':');

        if (colon != std::string::npos)
            for (const auto& [name, value] : prefixes)
                if (token.text.compare (0, colon, name) == 0 && name.size() == colon)
                    return (iri = value + token.text.substr (colon + 1), true);

        problem = "\"" + juce::String (token.text) + "\" uses no declared prefix";
        return false;
    }

    bool triples()
    {
        if (isPunctuation ("["))
        {
            size_t last = 0;

            if (! blankNode (last))
                return false;

            // A bracketed node may stand as a whole statement, so a full stop may follow at once.
            // Otherwise its predicates continue outside the brackets, with no named subject.
            return isPunctuation (".") || predicateObjectList ({});
        }

        const auto index = peek();

        if (index == none || (tokens[index].kind != Kind::iri && tokens[index].kind != Kind::name))
        {
            if (isPunctuation ("("))
            {
                size_t last = 0;
                return collection (last) && predicateObjectList ({});
            }

            return fail ("expected a subject");
        }

        std::string subject;

        if (! resolve (tokens[index], subject))
            return false;

        ++position;
        return predicateObjectList (subject);
    }

    bool predicateObjectList (const std::string& subject)
    {
        if (! verbAndObjects (subject))
            return false;

        // Repeated semicolons, and one left before the closing "." or "]", are accepted. The
        // closing token isn't consumed here; the caller checks it.
        while (isPunctuation (";"))
        {
            ++position;

            if (isPunctuation (";"))
                continue;

            if (peek() == none || isPunctuation (".") || isPunctuation ("]"))
                return true;

            if (! verbAndObjects (subject))
                return false;
        }

        return true;
    }

    bool verbAndObjects (const std::string& subject)
    {
        const auto verbIndex = peek();

        if (verbIndex == none || (tokens[verbIndex].kind != Kind::iri && tokens[verbIndex].kind != Kind::name))
            return fail ("expected a predicate");

        std::string verb;

        if (tokens[verbIndex].kind == Kind::name && tokens[verbIndex].text == "a")
            verb = rdfType;
        else if (! resolve (tokens[verbIndex], verb))
            return false;

        ++position;

        // An empty subject stands for a blank node, and never matches the plug-in.
        const auto aboutPlugin = ! subject.empty() && subject == pluginUri;
        const auto isTypeList = aboutPlugin && verb == rdfType;

        // Inside brackets the subject is always empty, so the predicate belongs to the innermost
        // open node. The reference to that node must not be used after this block: reading the
        // objects can open another node, which may reallocate the vector.
        if (subject.empty() && ! openBlankNodes.empty())
        {
            auto& node = openBlankNodes.back();
            const auto objectIndex = peek();

            if (verb == lv2Symbol && objectIndex != none && tokens[objectIndex].kind == Kind::string)
            {
                const auto& literal = tokens[objectIndex].text;
                node.symbol = literal.size() >= 2 ? literal.substr (1, literal.size() - 2) : std::string();
                // Whitespace and comments form one token, so the single token before the verb
                // holds all of its indentation.
                node.indentation = verbIndex > 0 && tokens[verbIndex - 1].kind == Kind::space ? tokens[verbIndex - 1].text : std::string();
            }

            node.hasUnit = node.hasUnit || verb == unitsUnit;
        }
        auto wantsDecimals = false;

        for (const auto* predicate : decimalPredicates)
            wantsDecimals = wantsDecimals || verb == predicate;

        hasLicence = hasLicence || (aboutPlugin && verb == doapLicense);

        size_t last = 0;

        for (;;)
        {
            std::string object;

            if (! objectTerm (wantsDecimals, last, object))
                return false;

            // Literals and blank nodes come back as an empty object, which would equal an empty
            // class; hence the check that a class was asked for.
            hasClass = hasClass || (isTypeList && ! pluginClass.empty() && object == pluginClass);

            if (! isPunctuation (","))
                break;

            ++position;
        }

        // Only the first list marks the insertion point, while hasClass above looks at the objects
        // of all the plug-in's type lists, so a class named in a later list isn't added again.
        if (isTypeList && ! endOfTypes.has_value())
        {
            endOfTypes = last;
            spaceBeforeTypes = verbIndex > 0 && tokens[verbIndex - 1].kind == Kind::space ? tokens[verbIndex - 1].text : std::string();
            prefixesAtTypes = prefixes;
        }

        return true;
    }

    // On success, last is the index of the term's final token, including a language tag or
    // datatype, so text added after it can't split the term. The iri stays empty unless the object
    // names one.
    bool objectTerm (bool wantsDecimals, size_t& last, std::string& iri)
    {
        iri.clear();

        if (isPunctuation ("["))
            return blankNode (last);

        if (isPunctuation ("("))
            return collection (last);

        const auto index = peek();

        if (index == none)
            return fail ("expected an object");

        const auto& token = tokens[index];
        last = index;
        ++position;

        switch (token.kind)
        {
            case Kind::number:
                if (wantsDecimals && isWholeNumber (token.text))
                    wholeNumbers.push_back (index);
                return true;

            case Kind::string:
                if (is (Kind::name, nullptr) && tokens[position].text.front() == '@')
                {
                    // The check has just moved position on to the tag, so this records the tag's
                    // index and steps past it.
                    last = position++;
                }
                else if (isPunctuation ("^^"))
                {
                    ++position;
                    const auto datatype = peek();

                    if (datatype == none || (tokens[datatype].kind != Kind::iri && tokens[datatype].kind != Kind::name))
                        return fail ("expected a datatype");

                    std::string ignored;

                    if (! resolve (tokens[datatype], ignored))
                        return false;

                    last = position++;
                }
                return true;

            case Kind::iri:
            case Kind::name:
                return resolve (token, iri);

            case Kind::space:
            case Kind::punctuation:
                break;
        }

        // Steps back on to the offending token so that the message quotes it and not the one
        // after.
        --position;
        return fail ("expected an object");
    }

    // Nodes nest by recursion through the object list, with openBlankNodes as the stack: an entry
    // is pushed here and popped before the ']' is consumed. An inner node is therefore recorded
    // before the one around it.
    bool blankNode (size_t& last)
    {
        ++position;
        openBlankNodes.emplace_back();

        if (! isPunctuation ("]") && ! predicateObjectList ({}))
            return false;

        last = peek();

        auto node = std::move (openBlankNodes.back());
        openBlankNodes.pop_back();

        // At the end of the document last is none and there is nothing to index; the check for ']'
        // below then reports the error.
        if (! node.symbol.empty() && last != none)
        {
            node.lastContent = last;

            // Walks back from the ']' over the space token. With a string at 7, space at 8 and ']'
            // at 9, the loop stops at 8 and the decrement after it gives 7.
            while (node.lastContent > 0 && tokens[node.lastContent - 1].kind == Kind::space)
                --node.lastContent;

            --node.lastContent;
            symbolNodes.push_back (std::move (node));
        }

        return expectPunctuation ("]");
    }

    bool collection (size_t& last)
    {
        ++position;

        while (! isPunctuation (")"))
        {
            std::string ignored;

            if (peek() == none)
                return fail ("expected ')'");

            // Numbers directly in a list are never turned into decimals, whatever predicate the
            // list belongs to.
            if (! objectTerm (false, last, ignored))
                return false;
        }

        last = peek();
        return expectPunctuation (")");
    }

    const std::vector<Token>& tokens;
    const std::string pluginUri, pluginClass;
    Prefixes prefixes;
    std::vector<SymbolNode> openBlankNodes;
    size_t position = 0;

public:
    const Prefixes& declaredPrefixes() const noexcept { return prefixes; }
};

/** "lv2:ReverbPlugin" where a prefix gives the namespace, the full IRI otherwise. */
std::string shortForm (const std::string& iri, const Prefixes& prefixes)
{
    for (const auto& [name, value] : prefixes)
    {
        // The IRI must be longer than the namespace, which leaves at least one character for the
        // front() calls below.
        if (iri.size() > value.size() && iri.compare (0, value.size(), value) == 0)
        {
            const auto local = iri.substr (value.size());

            // Stricter than Turtle, so that the local part never needs escaping. When it doesn't
            // fit, the next prefix is tried, and the full IRI is used if none fits.
            if (juce::String (local).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-")
                && ! isDigit (local.front()) && local.front() != '-')
                return name + ":" + local;
        }
    }

    return "<" + iri + ">";
}
} // namespace

// Splits the document into tokens, lets the reader check it and note where things belong, then
// writes the same tokens back with the additions in between. Text that isn't added to keeps its
// layout and comments. On an error it returns early with problem set and no text assigned.
Result complete (const juce::String& turtle, const juce::String& pluginUri, const Additions& additions)
{
    const auto text = turtle.toStdString();
    std::vector<Token> tokens;
    Result result;

    if (! tokenise (text, tokens, result.problem))
        return result;

    Reader reader (tokens, pluginUri.toStdString(), additions.pluginClass.toStdString());

    if (! reader.read())
    {
        result.problem = reader.problem;
        return result;
    }

    // Additions are keyed by the token they follow and the tokens are left alone, so the reader's
    // indices stay valid until the end.
    std::map<size_t, std::string> appended;

    // This has to come before the port units: if a node ends in a whole number, the ".0" must
    // touch the digits and the unit's " ;" must come after it.
    for (const auto index : reader.wholeNumbers)
        appended[index] += ".0";

    const auto addsClass = additions.pluginClass.isNotEmpty() && ! reader.hasClass;
    const auto addsLicence = additions.licence.isNotEmpty() && ! reader.hasLicence;

    if (addsClass || addsLicence)
    {
        if (! reader.endOfTypes.has_value())
        {
            result.problem = "the document gives <" + pluginUri + "> no type (\"a ...\") to add to";
            return result;
        }

        // The class goes first, as it continues the list of types, and the licence then opens a
        // new predicate. "a lv2:Plugin" becomes "a lv2:Plugin, lv2:ReverbPlugin ; doap:license
        // <...>", and the document's own ";" or "." still follows.
        auto& after = appended[*reader.endOfTypes];

        if (addsClass)
            after += ", " + shortForm (additions.pluginClass.toStdString(), reader.prefixesAtTypes);

        if (addsLicence)
        {
            // The new predicate goes on a line of its own, indented as the type's.
            const auto& space = reader.spaceBeforeTypes;
            // A comment ends at its newline, so what follows the last newline is indentation
            // alone. Without a newline the verb shares a line with what precedes it, and a single
            // space is used.
            const auto lineStart = space.find_last_of ('\n');
            const auto separator = lineStart == std::string::npos ? std::string (" ") : "\n" + space.substr (lineStart + 1);

            after += " ;" + separator + shortForm (doapLicense, reader.prefixesAtTypes)
                     + " <" + additions.licence.toStdString() + ">";
        }
    }

    for (const auto& portUnit : additions.portUnits)
    {
        for (const auto& node : reader.symbolNodes)
        {
            // A unit the document already gives is kept, and a symbol that no node has adds
            // nothing and raises no error.
            if (node.hasUnit || node.symbol != portUnit.symbol.toStdString())
                continue;

            // On a line of its own, indented as the symbol's.
            const auto lineStart = node.indentation.find_last_of ('\n');
            const auto separator = lineStart == std::string::npos ? std::string (" ") : "\n" + node.indentation.substr (lineStart + 1);
            const auto statement = shortForm (unitsUnit, reader.declaredPrefixes()) + " "
                                   + shortForm (portUnit.unit.toStdString(), reader.declaredPrefixes());

            // If the node already ends in ";", the unit follows it and brings its own ";", keeping
            // that style. Otherwise a ";" is needed first to separate it from the last predicate.
            appended[node.lastContent] += tokens[node.lastContent].text == ";" ? separator + statement + " ;"
                                                                               : " ;" + separator + statement;
        }
    }

    std::string completed;
    completed.reserve (text.size() + 256);

    for (size_t i = 0; i < tokens.size(); ++i)
    {
        completed += tokens[i].text;

        if (const auto it = appended.find (i); it != appended.end())
            completed += it->second;
    }

    // The tokens were cut from UTF-8 bytes, so the length passed is in bytes, not characters.
    result.text = juce::String::fromUTF8 (completed.c_str(), (int) completed.size());
    return result;
}

} // namespace Lv2Description
