// The tokenizer of the SQL dialect (see SqlLexer.h): words, [names],
// 'strings', numbers, #dates#, 0x bytes and operators.
// Relies on: SqlLexer.h. Guarantees: bounds-checked reads of the input.
#include "sql/SqlLexer.h"

#include <cctype>

namespace jet::sql {

// Converts byte by byte. The cast through unsigned char keeps bytes above 0x7F from reaching
// std::toupper as negative values, which it does not accept.
std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Token positions are zero-based offsets into the text, but the message shows pos + 1, so a token
// at offset 0 is reported at "position 1". Every lexer and parser error leaves through here as a
// SqlError.
[[noreturn]] void fail(const std::string& what, std::size_t pos) {
    throw SqlError("Unsupported SQL: " + what + " at position " + std::to_string(pos + 1));
}

// Puts the decoded text back between its kind's delimiters without re-doubling inner quotes, so
// [a]]b] is shown as [a]b]. A string written with double quotes is still shown in single quotes.
std::string shown(const Token& t) {
    switch (t.kind) {
    case Tok::End:
        return "end of text";
    case Tok::Name:
        return "[" + t.text + "]";
    case Tok::String:
        return "'" + t.text + "'";
    case Tok::Date:
        return "#" + t.text + "#";
    default:
        return "\"" + t.text + "\"";
    }
}

// A single pass in which the first byte of each token picks its branch, and every branch leaves i
// just past the token. The result always ends with an End token, so empty or all-blank input
// yields only End.
std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0;
    const std::size_t n = s.size();
    // Bytes from 0x80 up count as word bytes, so a UTF-8 encoded name stays one word.
    auto isWordStart = [](unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; };
    auto isWordChar = [](unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        Token t;
        // The start offset includes the opening delimiter, so errors point at the "[", quote or
        // "#".
        t.pos = i;
        if (c == '[') {
            std::size_t j = i + 1;
            std::string name;
            for (;;) {
                if (j >= n) fail("unterminated name \"[" + std::string(s.substr(i + 1)) + "\"", i);
                if (s[j] == ']') {
                    // A doubled "]" stands for one "]" in the name: [a]]b] decodes to a]b.
                    if (j + 1 < n && s[j + 1] == ']') {
                        name += ']';
                        j += 2;
                        continue;
                    }
                    break;
                }
                name += s[j++];
            }
            // Only [] itself is empty here; []]] decodes to "]".
            if (name.empty()) fail("empty name \"[]\"", i);
            t.kind = Tok::Name;
            t.text = std::move(name);
            i = j + 1;
        } else if (c == '\'' || c == '"') {
            // Both quote kinds give Tok::String, and only the opening quote closes the string, so
            // 'say "hi"' keeps its inner double quotes.
            const char q = static_cast<char>(c);
            std::size_t j = i + 1;
            std::string text;
            for (;;) {
                if (j >= n) fail("unterminated text constant", i);
                if (s[j] == q) {
                    // A doubled quote is one literal quote: 'it''s' decodes to it's.
                    if (j + 1 < n && s[j + 1] == q) {
                        text += q;
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += s[j++];
            }
            t.kind = Tok::String;
            t.text = std::move(text);
            i = j + 1;
        } else if (c == '#') {
            // A date has no escape. Everything up to the next "#" is kept raw and is validated
            // later by the parser, so ## gives empty text.
            const std::size_t j = s.find('#', i + 1);
            if (j == std::string_view::npos) fail("unterminated date constant", i);
            t.kind = Tok::Date;
            t.text = std::string(s.substr(i + 1, j - i - 1));
            i = j + 1;
        } else if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
            std::size_t j = i + 2;
            while (j < n && std::isxdigit(static_cast<unsigned char>(s[j])))
                ++j;
            if (j == i + 2) fail("hex constant without digits", i);
            // Hex digits followed by a word byte are refused, and the message includes that byte:
            // 0x1G is reported as "0x1G".
            if (j < n && isWordChar(static_cast<unsigned char>(s[j])))
                fail("malformed hex constant \"" + std::string(s.substr(i, j + 1 - i)) + "\"", i);
            t.kind = Tok::Hex;
            // Only the digits are kept, without "0x"; the parser pads an odd count.
            t.text = std::string(s.substr(i + 2, j - i - 2));
            i = j;
        } else if (std::isdigit(c) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // A leading "." is a number only when a digit follows, so ".5" is a number while the
            // "." in t.c stays a Dot token.
            std::size_t j = i;
            while (j < n && std::isdigit(static_cast<unsigned char>(s[j])))
                ++j;
            // The fraction's digits are optional, so "1." is the number "1.".
            if (j < n && s[j] == '.') {
                ++j;
                while (j < n && std::isdigit(static_cast<unsigned char>(s[j])))
                    ++j;
            }
            // An exponent needs a digit after its optional sign. "1e+" fails, and the message
            // shows the text up to k, "1e+".
            if (j < n && (s[j] == 'e' || s[j] == 'E')) {
                std::size_t k = j + 1;
                if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
                if (k >= n || !std::isdigit(static_cast<unsigned char>(s[k])))
                    fail("malformed number \"" + std::string(s.substr(i, k - i)) + "\"", i);
                while (k < n && std::isdigit(static_cast<unsigned char>(s[k])))
                    ++k;
                j = k;
            }
            // A number may not run into a word byte: "12abc" fails as "12a" rather than splitting
            // into a number and a word.
            if (j < n && isWordChar(static_cast<unsigned char>(s[j])))
                fail("malformed number \"" + std::string(s.substr(i, j + 1 - i)) + "\"", i);
            t.kind = Tok::Number;
            t.text = std::string(s.substr(i, j - i));
            i = j;
        } else if (isWordStart(c)) {
            std::size_t j = i;
            while (j < n && isWordChar(static_cast<unsigned char>(s[j])))
                ++j;
            t.kind = Tok::Word;
            t.text = std::string(s.substr(i, j - i));
            i = j;
        } else {
            // The text is set before the switch so that the default case can show the character.
            t.text = std::string(1, static_cast<char>(c));
            // i already points past the character, so the two-character checks below read s[i] as
            // the following byte.
            ++i;
            switch (c) {
            case '*':
                t.kind = Tok::Star;
                break;
            case ',':
                t.kind = Tok::Comma;
                break;
            case '.':
                t.kind = Tok::Dot;
                break;
            case '(':
                t.kind = Tok::LParen;
                break;
            case ')':
                t.kind = Tok::RParen;
                break;
            case ';':
                t.kind = Tok::Semicolon;
                break;
            case '+':
                t.kind = Tok::Plus;
                break;
            case '-':
                t.kind = Tok::Minus;
                break;
            case '=':
                t.kind = Tok::Op;
                break;
            case '<':
                t.kind = Tok::Op;
                // Only adjacent characters join: "<>" and "<=" are one token each, while "< >"
                // gives two, and "=<" gives "=" followed by "<".
                if (i < n && (s[i] == '>' || s[i] == '=')) t.text += s[i++];
                break;
            case '>':
                t.kind = Tok::Op;
                if (i < n && s[i] == '=') t.text += s[i++];
                break;
            default:
                // Any other byte, such as '!' or '&', stops tokenizing with an error.
                fail("unexpected character \"" + t.text + "\"", t.pos);
            }
        }
        out.push_back(std::move(t));
    }
    Token end;
    // End sits at offset n, so "found end of text" is reported one past the last character.
    end.pos = n;
    out.push_back(end);
    return out;
}

// Words that are never taken as bare column or table names.
bool isReserved(const std::string& up) {
    // The list is searched linearly with an exact comparison, so callers pass text already
    // upper-cased. Because COUNT is listed, a column named count must be written in brackets.
    static const char* const words[] = {
        "SELECT", "FROM",   "WHERE",       "ORDER",    "BY",     "ASC",    "DESC", "AND", "OR",      "NOT",
        "IS",     "NULL",   "TRUE",        "FALSE",    "YES",    "NO",     "LIKE", "IN",  "BETWEEN", "JOIN",
        "GROUP",  "HAVING", "UNION",       "DISTINCT", "TOP",    "INTO",   "AS",   "ON",  "INNER",   "LEFT",
        "RIGHT",  "COUNT",  "DISTINCTROW", "INSERT",   "UPDATE", "DELETE", "XOR",  "EQV", "IMP",     "MOD"};
    for (const char* w : words)
        if (up == w) return true;
    return false;
}

} // namespace jet::sql
