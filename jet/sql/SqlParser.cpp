// SqlParser: tokenizer, recursive-descent parser, canonical printer and the
// bound evaluator of the single-table SELECT statements we answer.
//
// Relies on: Database.h (Value, TableDef, toUtf8/fromUtf8), TextCollation,
// ValueText (numbers written as text, the calendar).
// Guarantees: see SqlParser.h. Input is never trusted: every read is bounds
// checked, nesting depth is limited, and every failure is a SqlError naming
// what was found and where.
#include "sql/SqlParser.h"

#include "common/ValueText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

namespace jet {
namespace {

// AND/OR chains build a tree as deep as they are long, which the printer,
// the binder and the evaluator then walk recursively: bounding the number of
// operators bounds that depth. Nesting (each parenthesis and NOT) is bounded
// so that parsing cannot exhaust the stack either; the bound leaves room for
// the canonical text of any condition within the operator bound, which puts
// every AND/OR in parentheses and every NOT in "(NOT ...)".
constexpr int kMaxOperators = 500;
constexpr int kMaxDepth = 2 * kMaxOperators;

// ---- tokens -------------------------------------------------------------

enum class Tok {
    End,
    Word,   // bare identifier or keyword
    Name,   // [bracketed name]
    String, // 'text' or "text"
    Number, // 12, 1.5, 1e3
    Date,   // #...#
    Hex,    // 0x...
    Star,
    Comma,
    Dot,
    LParen,
    RParen,
    Semicolon,
    Op, // = <> < <= > >=
    Plus,
    Minus,
};

struct Token {
    Tok kind = Tok::End;
    std::string text; // decoded text (names and strings without quotes)
    std::size_t pos = 0;
};

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

[[noreturn]] void fail(const std::string& what, std::size_t pos) {
    throw SqlError("Unsupported SQL: " + what + " at position " + std::to_string(pos + 1));
}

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

std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0;
    const std::size_t n = s.size();
    auto isWordStart = [](unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; };
    auto isWordChar = [](unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        Token t;
        t.pos = i;
        if (c == '[') {
            std::size_t j = i + 1;
            std::string name;
            for (;;) {
                if (j >= n) fail("unterminated name \"[" + std::string(s.substr(i + 1)) + "\"", i);
                if (s[j] == ']') {
                    if (j + 1 < n && s[j + 1] == ']') {
                        name += ']';
                        j += 2;
                        continue;
                    }
                    break;
                }
                name += s[j++];
            }
            if (name.empty()) fail("empty name \"[]\"", i);
            t.kind = Tok::Name;
            t.text = std::move(name);
            i = j + 1;
        } else if (c == '\'' || c == '"') {
            const char q = static_cast<char>(c);
            std::size_t j = i + 1;
            std::string text;
            for (;;) {
                if (j >= n) fail("unterminated text constant", i);
                if (s[j] == q) {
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
            if (j < n && isWordChar(static_cast<unsigned char>(s[j])))
                fail("malformed hex constant \"" + std::string(s.substr(i, j + 1 - i)) + "\"", i);
            t.kind = Tok::Hex;
            t.text = std::string(s.substr(i + 2, j - i - 2));
            i = j;
        } else if (std::isdigit(c) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            std::size_t j = i;
            while (j < n && std::isdigit(static_cast<unsigned char>(s[j])))
                ++j;
            if (j < n && s[j] == '.') {
                ++j;
                while (j < n && std::isdigit(static_cast<unsigned char>(s[j])))
                    ++j;
            }
            if (j < n && (s[j] == 'e' || s[j] == 'E')) {
                std::size_t k = j + 1;
                if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
                if (k >= n || !std::isdigit(static_cast<unsigned char>(s[k])))
                    fail("malformed number \"" + std::string(s.substr(i, k - i)) + "\"", i);
                while (k < n && std::isdigit(static_cast<unsigned char>(s[k])))
                    ++k;
                j = k;
            }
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
            t.text = std::string(1, static_cast<char>(c));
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
                if (i < n && (s[i] == '>' || s[i] == '=')) t.text += s[i++];
                break;
            case '>':
                t.kind = Tok::Op;
                if (i < n && s[i] == '=') t.text += s[i++];
                break;
            default:
                fail("unexpected character \"" + t.text + "\"", t.pos);
            }
        }
        out.push_back(std::move(t));
    }
    Token end;
    end.pos = n;
    out.push_back(end);
    return out;
}

// Words that are never taken as bare column or table names.
bool isReserved(const std::string& up) {
    static const char* const words[] = {
        "SELECT", "FROM",   "WHERE",       "ORDER",    "BY",     "ASC",    "DESC", "AND", "OR",      "NOT",
        "IS",     "NULL",   "TRUE",        "FALSE",    "YES",    "NO",     "LIKE", "IN",  "BETWEEN", "JOIN",
        "GROUP",  "HAVING", "UNION",       "DISTINCT", "TOP",    "INTO",   "AS",   "ON",  "INNER",   "LEFT",
        "RIGHT",  "COUNT",  "DISTINCTROW", "INSERT",   "UPDATE", "DELETE", "XOR",  "EQV", "IMP",     "MOD"};
    for (const char* w : words)
        if (up == w) return true;
    return false;
}

// ---- dates ----------------------------------------------------------------

// Day 0 of the stored date form.

bool validDate(int y, int m, int d) {
    return y >= 100 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

struct Scanner {
    std::string_view s;
    std::size_t i = 0;
    void skipSpace() {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
    }
    bool number(int& out, int maxDigits) {
        std::size_t j = i;
        int v = 0;
        while (j < s.size() && j - i < static_cast<std::size_t>(maxDigits) &&
               std::isdigit(static_cast<unsigned char>(s[j])))
            v = v * 10 + (s[j++] - '0');
        if (j == i) return false;
        out = v;
        i = j;
        return true;
    }
    bool ch(char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool done() {
        skipSpace();
        return i >= s.size();
    }
};

int expandYear(int y, std::size_t digits) {
    if (digits <= 2) return y < 30 ? 2000 + y : 1900 + y;
    return y;
}

bool parseTime(Scanner& sc, double& fraction) {
    int h = 0, mi = 0, se = 0;
    if (!sc.number(h, 2) || !sc.ch(':') || !sc.number(mi, 2)) return false;
    if (sc.ch(':') && !sc.number(se, 2)) return false;
    sc.skipSpace();
    std::string rest = upper(sc.s.substr(sc.i));
    if (rest.rfind("AM", 0) == 0 || rest.rfind("PM", 0) == 0) {
        if (h < 1 || h > 12) return false;
        if (rest[0] == 'P' && h != 12) h += 12;
        if (rest[0] == 'A' && h == 12) h = 0;
        sc.i += 2;
    }
    if (h > 23 || mi > 59 || se > 59) return false;
    fraction = (h * 3600.0 + mi * 60.0 + se) / 86400.0;
    return true;
}

} // namespace

long double linearDays(const DateTime& d) {
    const long double day = std::trunc(static_cast<long double>(d.days));
    const long double frac = std::fabs(static_cast<long double>(d.days) - day);
    return day + frac;
}

DateTime fromLinearDays(long double days) {
    const long double day = std::floor(days);
    const long double frac = days - day;
    DateTime r;
    r.days = static_cast<double>(day < 0 ? day - frac : day + frac);
    return r;
}

bool parseDateText(std::string_view text, DateTime& out) {
    Scanner sc{text};
    sc.skipSpace();
    const std::size_t start = sc.i;
    int a = 0, b = 0, c = 0;
    double fraction = 0;
    long long days = 0;
    if (!sc.number(a, 4)) return false;
    const std::size_t aDigits = sc.i - start;
    if (sc.i < text.size() && text[sc.i] == ':') {
        sc.i = start; // time only: a time of day on 1899-12-30
        if (!parseTime(sc, fraction) || !sc.done()) return false;
        out = fromLinearDays(fraction);
        return true;
    }
    if (sc.ch('-') || (aDigits == 4 && sc.ch('/'))) {
        const char sep = text[sc.i - 1];
        if (aDigits != 4 || !sc.number(b, 2) || !sc.ch(sep) || !sc.number(c, 2)) return false;
        if (!validDate(a, b, c)) return false;
        days = daysFromCivil(a, static_cast<unsigned>(b), static_cast<unsigned>(c)) - kOleEpoch;
    } else if (sc.ch('/')) {
        // m/d/yyyy, the order Access reads #...# constants in.
        if (!sc.number(b, 2) || !sc.ch('/')) return false;
        const std::size_t yStart = sc.i;
        if (!sc.number(c, 4)) return false;
        c = expandYear(c, sc.i - yStart);
        if (!validDate(c, a, b)) return false;
        days = daysFromCivil(c, static_cast<unsigned>(a), static_cast<unsigned>(b)) - kOleEpoch;
    } else {
        return false;
    }
    if (!sc.done()) {
        if (!std::isspace(static_cast<unsigned char>(text[sc.i - 1])) && text[sc.i] != 'T') return false;
        sc.ch('T');
        sc.skipSpace();
        if (!parseTime(sc, fraction) || !sc.done()) return false;
    }
    out = fromLinearDays(static_cast<long double>(days) + fraction);
    return true;
}

const char* compareOpText(CompareOp op) {
    switch (op) {
    case CompareOp::Equal:
        return "=";
    case CompareOp::NotEqual:
        return "<>";
    case CompareOp::Less:
        return "<";
    case CompareOp::LessEqual:
        return "<=";
    case CompareOp::Greater:
        return ">";
    case CompareOp::GreaterEqual:
        return ">=";
    }
    return "?";
}

namespace {

// ---- parser -----------------------------------------------------------------

class Parser {
public:
    explicit Parser(std::string_view sql) : tokens_(tokenize(sql)) {}

    SelectStatement select() {
        SelectStatement st;
        expectWord("SELECT");
        projection(st);
        expectWord("FROM");
        st.table = name("table name");
        if (peek().kind == Tok::Comma) fail("more than one table (" + shown(peek()) + ")", peek().pos);
        if (isWord("WHERE")) {
            next();
            st.where = condition(0);
        }
        if (isWord("ORDER")) {
            next();
            expectWord("BY");
            for (;;) {
                OrderKey k;
                k.column = column(st.table);
                if (isWord("ASC")) {
                    next();
                } else if (isWord("DESC")) {
                    next();
                    k.ascending = false;
                }
                st.orderBy.push_back(std::move(k));
                if (peek().kind != Tok::Comma) break;
                next();
            }
        }
        finish();
        // Qualifiers of the select list are checked now that the table is known.
        for (auto& [col, qualifier, pos] : pendingQualifiers_)
            if (!textEquals(fromUtf8(qualifier), fromUtf8(st.table)))
                fail("column of another table [" + qualifier + "].[" + col + "]", pos);
        return st;
    }

    std::unique_ptr<Condition> conditionOnly() {
        auto c = condition(0);
        finish();
        return c;
    }

private:
    std::vector<Token> tokens_;
    std::size_t at_ = 0;
    struct Qualified {
        std::string column, qualifier;
        std::size_t pos;
    };
    std::vector<Qualified> pendingQualifiers_;
    int operators_ = 0; // AND, OR and NOT nodes made so far

    // Counts the operator at the current token, which the caller is about to take.
    void countOperator() {
        if (++operators_ > kMaxOperators)
            fail("condition with more than " + std::to_string(kMaxOperators) + " AND/OR/NOT operators",
                 peek().pos);
    }

    const Token& peek(std::size_t ahead = 0) const {
        return tokens_[std::min(at_ + ahead, tokens_.size() - 1)];
    }
    const Token& next() {
        const Token& t = peek();
        if (at_ < tokens_.size() - 1) ++at_;
        return t;
    }
    bool isWord(const char* w, std::size_t ahead = 0) const {
        return peek(ahead).kind == Tok::Word && upper(peek(ahead).text) == w;
    }
    void expectWord(const char* w) {
        if (!isWord(w)) fail(std::string("expected ") + w + ", found " + shown(peek()), peek().pos);
        next();
    }
    void finish() {
        if (peek().kind == Tok::Semicolon) next();
        if (peek().kind != Tok::End) {
            const Token& t = peek();
            if (t.kind == Tok::Word && isReserved(upper(t.text)))
                fail("\"" + upper(t.text) + "\" is not supported", t.pos);
            fail("unexpected " + shown(t), t.pos);
        }
    }

    std::string name(const char* what) {
        const Token& t = peek();
        if (t.kind == Tok::Name) return next().text;
        if (t.kind == Tok::Word) {
            if (isReserved(upper(t.text)))
                fail("\"" + upper(t.text) + "\" where a " + what + " belongs", t.pos);
            return next().text;
        }
        fail(std::string("expected a ") + what + ", found " + shown(t), t.pos);
    }

    // A column name, possibly qualified by the table name. With an empty
    // table the qualifier is checked by the caller later.
    std::string column(const std::string& table) {
        const std::size_t pos = peek().pos;
        std::string first = name("column name");
        if (peek().kind != Tok::Dot) return first;
        next();
        std::string second = name("column name");
        if (peek().kind == Tok::Dot) fail("name with more than two parts", peek().pos);
        if (table.empty()) {
            pendingQualifiers_.push_back({second, first, pos});
        } else if (!textEquals(fromUtf8(first), fromUtf8(table))) {
            fail("column of another table [" + first + "].[" + second + "]", pos);
        }
        return second;
    }

    void projection(SelectStatement& st) {
        const Token& t = peek();
        if (t.kind == Tok::Word) {
            const std::string up = upper(t.text);
            if (up == "DISTINCT" || up == "DISTINCTROW" || up == "TOP" || up == "ALL")
                fail("\"" + up + "\" is not supported", t.pos);
            if (up == "COUNT" && peek(1).kind == Tok::LParen) {
                next();
                next();
                if (peek().kind != Tok::Star)
                    fail("COUNT of " + shown(peek()) + " (only COUNT(*) is supported)", peek().pos);
                next();
                if (peek().kind != Tok::RParen) fail("expected \")\", found " + shown(peek()), peek().pos);
                next();
                st.projection = SelectStatement::Projection::Count;
                if (peek().kind == Tok::Comma) fail("COUNT(*) with other columns", peek().pos);
                return;
            }
        }
        if (t.kind == Tok::Star) {
            next();
            st.projection = SelectStatement::Projection::All;
            if (peek().kind == Tok::Comma) fail("\"*\" with other columns", peek().pos);
            return;
        }
        st.projection = SelectStatement::Projection::Columns;
        for (;;) {
            if (peek().kind == Tok::Word && peek(1).kind == Tok::LParen)
                fail("function \"" + peek().text + "\" is not supported", peek().pos);
            st.columns.push_back(column({}));
            if (isWord("AS")) fail("column aliases (AS) are not supported", peek().pos);
            if (peek().kind != Tok::Comma) break;
            next();
        }
    }

    std::unique_ptr<Condition> condition(int depth) {
        if (depth > kMaxDepth) fail("condition nested too deeply", peek().pos);
        auto left = conjunction(depth);
        while (isWord("OR")) {
            countOperator();
            next();
            auto node = std::make_unique<Condition>();
            node->kind = Condition::Kind::Or;
            node->left = std::move(left);
            node->right = conjunction(depth);
            left = std::move(node);
        }
        return left;
    }

    std::unique_ptr<Condition> conjunction(int depth) {
        auto left = negation(depth);
        while (isWord("AND")) {
            countOperator();
            next();
            auto node = std::make_unique<Condition>();
            node->kind = Condition::Kind::And;
            node->left = std::move(left);
            node->right = negation(depth);
            left = std::move(node);
        }
        return left;
    }

    std::unique_ptr<Condition> negation(int depth) {
        if (depth > kMaxDepth) fail("condition nested too deeply", peek().pos);
        if (isWord("NOT")) {
            countOperator();
            next();
            auto node = std::make_unique<Condition>();
            node->kind = Condition::Kind::Not;
            node->left = negation(depth + 1);
            return node;
        }
        if (peek().kind == Tok::LParen) {
            next();
            auto inner = condition(depth + 1);
            if (peek().kind != Tok::RParen) fail("expected \")\", found " + shown(peek()), peek().pos);
            next();
            return inner;
        }
        return comparison();
    }

    bool startsColumn() const {
        const Token& t = peek();
        return t.kind == Tok::Name || (t.kind == Tok::Word && !isReserved(upper(t.text)));
    }

    std::unique_ptr<Condition> comparison() {
        const Token& first = peek();
        auto node = std::make_unique<Condition>();
        if (startsColumn()) {
            node->column = column({});
            if (isWord("IS")) {
                next();
                bool negated = false;
                if (isWord("NOT")) {
                    next();
                    negated = true;
                }
                if (!isWord("NULL")) fail("expected NULL after IS, found " + shown(peek()), peek().pos);
                next();
                node->kind = negated ? Condition::Kind::IsNotNull : Condition::Kind::IsNull;
                return node;
            }
            node->op = comparisonOperator();
            if (startsColumn()) fail("comparison of two columns", peek().pos);
            node->constant = constant();
            return node;
        }
        if (first.kind == Tok::Word && isReserved(upper(first.text)) && !isConstantWord(upper(first.text)))
            fail("\"" + upper(first.text) + "\" is not supported", first.pos);
        if (first.kind == Tok::Word && peek(1).kind == Tok::LParen)
            fail("function \"" + first.text + "\" is not supported", first.pos);
        // constant op column: turned around so that the column comes first.
        node->constant = constant();
        const CompareOp op = comparisonOperator();
        if (!startsColumn()) fail("comparison of two constants", peek().pos);
        node->column = column({});
        switch (op) {
        case CompareOp::Less:
            node->op = CompareOp::Greater;
            break;
        case CompareOp::LessEqual:
            node->op = CompareOp::GreaterEqual;
            break;
        case CompareOp::Greater:
            node->op = CompareOp::Less;
            break;
        case CompareOp::GreaterEqual:
            node->op = CompareOp::LessEqual;
            break;
        default:
            node->op = op;
        }
        return node;
    }

    static bool isConstantWord(const std::string& up) {
        return up == "NULL" || up == "TRUE" || up == "FALSE" || up == "YES" || up == "NO";
    }

    CompareOp comparisonOperator() {
        const Token& t = peek();
        if (t.kind == Tok::Op) {
            next();
            if (t.text == "=") return CompareOp::Equal;
            if (t.text == "<>") return CompareOp::NotEqual;
            if (t.text == "<") return CompareOp::Less;
            if (t.text == "<=") return CompareOp::LessEqual;
            if (t.text == ">") return CompareOp::Greater;
            return CompareOp::GreaterEqual;
        }
        if (t.kind == Tok::Word && isReserved(upper(t.text)))
            fail("operator \"" + upper(t.text) + "\" is not supported", t.pos);
        fail("expected a comparison operator, found " + shown(t), t.pos);
    }

    Value constant() {
        Value v;
        const Token& t = peek();
        if (t.kind == Tok::Plus || t.kind == Tok::Minus) {
            const bool negative = t.kind == Tok::Minus;
            next();
            if (peek().kind != Tok::Number)
                fail("expected a number after the sign, found " + shown(peek()), peek().pos);
            return number(next(), negative);
        }
        switch (t.kind) {
        case Tok::Number:
            return number(next(), false);
        case Tok::String:
            v.data = fromUtf8(next().text);
            return v;
        case Tok::Date: {
            DateTime d;
            if (!parseDateText(t.text, d)) fail("invalid date constant " + shown(t), t.pos);
            next();
            v.data = d;
            return v;
        }
        case Tok::Hex: {
            std::string hex = next().text;
            if (hex.size() % 2) hex.insert(hex.begin(), '0');
            Bytes bytes;
            for (std::size_t i = 0; i < hex.size(); i += 2)
                bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            v.data = std::move(bytes);
            return v;
        }
        case Tok::Word: {
            const std::string up = upper(t.text);
            if (up == "NULL") {
                next();
                return v;
            }
            if (up == "TRUE" || up == "YES") {
                next();
                v.data = true;
                return v;
            }
            if (up == "FALSE" || up == "NO") {
                next();
                v.data = false;
                return v;
            }
            break;
        }
        default:
            break;
        }
        fail("expected a constant, found " + shown(t), t.pos);
    }

    // Whole numbers stay exact 64-bit integers as far as they fit (down to
    // -2^63); only larger ones, and decimals, become doubles.
    static Value number(const Token& t, bool negative) {
        Value v;
        if (t.text.find_first_of(".eE") == std::string::npos) {
            std::uint64_t magnitude = 0;
            const char* end = t.text.data() + t.text.size();
            const auto r = std::from_chars(t.text.data(), end, magnitude);
            constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            if (r.ec == std::errc() && r.ptr == end && magnitude <= kMax + (negative ? 1 : 0)) {
                v.data = negative ? static_cast<std::int64_t>(0 - magnitude)
                                  : static_cast<std::int64_t>(magnitude);
                return v;
            }
        }
        const double d = std::strtod(t.text.c_str(), nullptr);
        if (!std::isfinite(d)) fail("number out of range \"" + t.text + "\"", t.pos);
        v.data = negative ? -d : d;
        return v;
    }
};

// ---- printer ------------------------------------------------------------------

std::string bracket(const std::string& name) {
    std::string r = "[";
    for (char c : name) {
        r += c;
        if (c == ']') r += ']';
    }
    return r + "]";
}

std::string formatDouble(double d) {
    char buf[64];
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    return buf;
}

} // namespace

std::string constantText(const Value& v) {
    return std::visit(
        [&](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return "NULL";
            } else if constexpr (std::is_same_v<T, bool>) {
                return x ? "True" : "False";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(x);
            } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
                return formatDouble(x);
            } else if constexpr (std::is_same_v<T, DateTime>) {
                return "#" + x.toString() + "#";
            } else if constexpr (std::is_same_v<T, std::u16string>) {
                std::string r = "'";
                for (char c : toUtf8(x)) {
                    r += c;
                    if (c == '\'') r += '\'';
                }
                return r + "'";
            } else if constexpr (std::is_same_v<T, Bytes>) {
                static const char* hex = "0123456789abcdef";
                std::string r = "0x";
                for (std::uint8_t b : x) {
                    r += hex[b >> 4];
                    r += hex[b & 15];
                }
                return r;
            } else {
                return v.toText();
            }
        },
        v.data);
}

std::string toSql(const Condition& c) {
    switch (c.kind) {
    case Condition::Kind::Compare:
        return bracket(c.column) + " " + compareOpText(c.op) + " " + constantText(c.constant);
    case Condition::Kind::IsNull:
        return bracket(c.column) + " IS NULL";
    case Condition::Kind::IsNotNull:
        return bracket(c.column) + " IS NOT NULL";
    case Condition::Kind::And:
        return "(" + toSql(*c.left) + " AND " + toSql(*c.right) + ")";
    case Condition::Kind::Or:
        return "(" + toSql(*c.left) + " OR " + toSql(*c.right) + ")";
    case Condition::Kind::Not:
        return "(NOT " + toSql(*c.left) + ")";
    }
    return {};
}

std::string toSql(const SelectStatement& st) {
    std::string r = "SELECT ";
    switch (st.projection) {
    case SelectStatement::Projection::All:
        r += "*";
        break;
    case SelectStatement::Projection::Count:
        r += "COUNT(*)";
        break;
    case SelectStatement::Projection::Columns:
        for (std::size_t i = 0; i < st.columns.size(); ++i)
            r += (i ? ", " : "") + bracket(st.columns[i]);
        break;
    }
    r += " FROM " + bracket(st.table);
    if (st.where) r += " WHERE " + toSql(*st.where);
    for (std::size_t i = 0; i < st.orderBy.size(); ++i)
        r += (i ? ", " : " ORDER BY ") + bracket(st.orderBy[i].column) +
             (st.orderBy[i].ascending ? " ASC" : " DESC");
    return r;
}

SelectStatement parseSelect(std::string_view sql) {
    return Parser(sql).select();
}

std::unique_ptr<Condition> parseCondition(std::string_view text) {
    return Parser(text).conditionOnly();
}

// ---- binding and evaluation -------------------------------------------------------

namespace {

enum ColumnClass { kNumber, kBoolean, kText, kDate, kGuid, kBinary, kUnsupported };

ColumnClass classOf(const Column& col) {
    switch (col.type()) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::BigInt:
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::Currency:
    case ColumnType::Decimal:
        return kNumber;
    case ColumnType::Boolean:
        return kBoolean;
    case ColumnType::Text:
    case ColumnType::Memo:
        return kText;
    case ColumnType::DateTime:
    case ColumnType::DateTimeExtended:
        return kDate;
    case ColumnType::GUID:
        return kGuid;
    case ColumnType::Binary:
    case ColumnType::OLE:
        return kBinary;
    default:
        return kUnsupported;
    }
}

const char* className(ColumnClass c) {
    switch (c) {
    case kNumber:
        return "number";
    case kBoolean:
        return "Yes/No";
    case kText:
        return "text";
    case kDate:
        return "date/time";
    case kGuid:
        return "GUID";
    case kBinary:
        return "binary";
    default:
        return "attachment/multi-value";
    }
}

// Days from 0001-01-01 to 1899-12-30.
constexpr long double kExtendedEpochOffset = 693593.0L;

std::optional<long double> numberOf(const Value& v) {
    return std::visit(
        [](const auto& x) -> std::optional<long double> {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) {
                return x ? -1.0L : 0.0L;
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, float> ||
                                 std::is_same_v<T, double>) {
                return static_cast<long double>(x);
            } else if constexpr (std::is_same_v<T, Currency>) {
                return static_cast<long double>(x.scaled) / 10000.0L;
            } else if constexpr (std::is_same_v<T, Decimal>) {
                return std::strtold(x.toString().c_str(), nullptr);
            } else if constexpr (std::is_same_v<T, DateTime>) {
                return linearDays(x);
            } else if constexpr (std::is_same_v<T, DateTimeExtended>) {
                return static_cast<long double>(x.days) - kExtendedEpochOffset +
                       (static_cast<long double>(x.seconds) + static_cast<long double>(x.fraction) / 1e7L) /
                           86400.0L;
            } else {
                return std::nullopt;
            }
        },
        v.data);
}

// A number written as text, read as field assignments read it (ValueText.h).
std::optional<long double> numberFromText(const std::u16string& text) {
    const std::optional<DecimalText> x = parseNumberText(text);
    if (!x) return std::nullopt;
    if (x->isZero()) return 0.0L;
    const std::string written = (x->negative ? "-" : "") + x->digits + "e" + std::to_string(x->exponent);
    const long double d = std::strtold(written.c_str(), nullptr);
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// The stored byte behind each byte of a GUID's text: the first three groups
// are stored little-endian.
constexpr int kGuidTextOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

std::optional<std::array<std::uint8_t, 16>> guidFromText(const std::string& text) {
    std::string hex;
    for (char c : text) {
        if (c == '{' || c == '}' || c == '-' || std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        hex += c;
    }
    if (hex.size() != 32) return std::nullopt;
    std::array<std::uint8_t, 16> out{};
    for (int i = 0; i < 16; ++i)
        out[static_cast<std::size_t>(kGuidTextOrder[i])] =
            static_cast<std::uint8_t>(std::stoi(hex.substr(static_cast<std::size_t>(i) * 2, 2), nullptr, 16));
    return out;
}

// GUIDs order as their canonical text would.
std::vector<std::uint8_t> guidOrderBytes(const std::array<std::uint8_t, 16>& stored) {
    std::vector<std::uint8_t> r(16);
    for (int i = 0; i < 16; ++i)
        r[static_cast<std::size_t>(i)] = stored[static_cast<std::size_t>(kGuidTextOrder[i])];
    return r;
}

template <typename T> int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

// A bound condition: column positions resolved and constants converted.
struct BoundSelect::Node {
    Condition::Kind kind = Condition::Kind::Compare;
    std::size_t column = 0;
    ColumnClass cls = kNumber;
    CompareOp op = CompareOp::Equal;
    bool constantNull = false;
    long double number = 0;
    TextOrder order = TextOrder::General; // text: the column's own order
    TextSortKey text;
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<Node> left, right;
};

namespace {

enum class Truth { False, True, Unknown };

std::size_t findColumn(const TableDef& table, const std::string& name) {
    const std::u16string wanted = fromUtf8(name);
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        if (textEquals(fromUtf8(table.columns[i].name), wanted)) return i;
    throw SqlError("Unknown column [" + name + "] in table [" + table.name + "]");
}

[[noreturn]] void mismatch(const Column& col, ColumnClass cls, const Value& constant) {
    throw SqlError("Data type mismatch: column [" + col.name + "] holds " + className(cls) +
                   " values and cannot be compared with " + constantText(constant));
}

std::unique_ptr<BoundSelect::Node> bindNode(const Condition& c, const TableDef& table) {
    auto n = std::make_unique<BoundSelect::Node>();
    n->kind = c.kind;
    switch (c.kind) {
    case Condition::Kind::And:
    case Condition::Kind::Or:
        n->left = bindNode(*c.left, table);
        n->right = bindNode(*c.right, table);
        return n;
    case Condition::Kind::Not:
        n->left = bindNode(*c.left, table);
        return n;
    case Condition::Kind::IsNull:
    case Condition::Kind::IsNotNull:
        n->column = findColumn(table, c.column);
        return n;
    case Condition::Kind::Compare:
        break;
    }
    n->column = findColumn(table, c.column);
    const Column& col = table.columns[n->column];
    n->cls = classOf(col);
    n->op = c.op;
    if (c.constant.isNull()) {
        n->constantNull = true;
        return n;
    }
    const Value& k = c.constant;
    const auto* text = std::get_if<std::u16string>(&k.data);
    switch (n->cls) {
    case kNumber:
    case kBoolean: {
        std::optional<long double> x;
        if (text) {
            x = numberFromText(*text);
            if (!x && n->cls == kBoolean) {
                const std::string up = upper(toUtf8(*text));
                if (up == "TRUE" || up == "YES" || up == "ON") x = -1.0L;
                if (up == "FALSE" || up == "NO" || up == "OFF") x = 0.0L;
            }
        } else if (!std::holds_alternative<DateTime>(k.data)) {
            x = numberOf(k);
        }
        if (!x) mismatch(col, n->cls, k);
        n->number = *x;
        return n;
    }
    case kText:
        if (!text) mismatch(col, n->cls, k);
        n->order = col.textOrder;
        n->text = textSortKey(*text, n->order);
        return n;
    case kDate: {
        if (const auto* d = std::get_if<DateTime>(&k.data)) {
            n->number = linearDays(*d);
        } else if (text) {
            DateTime d2;
            if (!parseDateText(toUtf8(*text), d2)) mismatch(col, n->cls, k);
            n->number = linearDays(d2);
        } else if (std::holds_alternative<std::int64_t>(k.data) || std::holds_alternative<double>(k.data)) {
            n->number = *numberOf(k);
        } else {
            mismatch(col, n->cls, k);
        }
        return n;
    }
    case kGuid: {
        if (!text) mismatch(col, n->cls, k);
        auto g = guidFromText(toUtf8(*text));
        if (!g) mismatch(col, n->cls, k);
        n->bytes = guidOrderBytes(*g);
        return n;
    }
    case kBinary: {
        const auto* b = std::get_if<Bytes>(&k.data);
        if (!b) mismatch(col, n->cls, k);
        n->bytes = *b;
        return n;
    }
    case kUnsupported:
        break;
    }
    throw SqlError("Column [" + col.name + "] is an attachment or multi-value column and cannot be compared");
}

// The cell as the comparison classes see it; false when NULL.
bool cellOf(const Value& v, ColumnClass cls, BoundSelect::SortCell& out,
            TextOrder order = TextOrder::General) {
    if (v.isNull()) return false;
    switch (cls) {
    case kNumber:
    case kBoolean:
    case kDate: {
        auto x = numberOf(v);
        if (!x) return false;
        out.number = *x;
        return true;
    }
    case kText:
        if (const auto* s = std::get_if<std::u16string>(&v.data)) {
            out.text = textSortKey(*s, order);
            return true;
        }
        return false;
    case kGuid:
        if (const auto* g = std::get_if<Guid>(&v.data)) {
            out.bytes = guidOrderBytes(g->bytes);
            return true;
        }
        return false;
    case kBinary:
        if (const auto* b = std::get_if<Bytes>(&v.data)) {
            out.bytes = *b;
            return true;
        }
        return false;
    default:
        return false;
    }
}

Truth evaluate(const BoundSelect::Node& n, const RowView& row) {
    switch (n.kind) {
    case Condition::Kind::And: {
        const Truth a = evaluate(*n.left, row);
        if (a == Truth::False) return Truth::False;
        const Truth b = evaluate(*n.right, row);
        if (b == Truth::False) return Truth::False;
        return a == Truth::True && b == Truth::True ? Truth::True : Truth::Unknown;
    }
    case Condition::Kind::Or: {
        const Truth a = evaluate(*n.left, row);
        if (a == Truth::True) return Truth::True;
        const Truth b = evaluate(*n.right, row);
        if (b == Truth::True) return Truth::True;
        return a == Truth::False && b == Truth::False ? Truth::False : Truth::Unknown;
    }
    case Condition::Kind::Not: {
        const Truth a = evaluate(*n.left, row);
        return a == Truth::Unknown ? a : (a == Truth::True ? Truth::False : Truth::True);
    }
    case Condition::Kind::IsNull:
        return row.value(n.column).isNull() ? Truth::True : Truth::False;
    case Condition::Kind::IsNotNull:
        return row.value(n.column).isNull() ? Truth::False : Truth::True;
    case Condition::Kind::Compare:
        break;
    }
    if (n.constantNull) return Truth::Unknown;
    const Value& v = row.value(n.column);
    if (v.isNull()) return Truth::Unknown;
    int cmp = 0;
    switch (n.cls) {
    case kNumber:
    case kBoolean:
    case kDate: {
        auto x = numberOf(v);
        if (!x) return Truth::Unknown;
        cmp = threeWay(*x, n.number);
        break;
    }
    case kText: {
        const auto* s = std::get_if<std::u16string>(&v.data);
        if (!s) return Truth::Unknown;
        cmp = threeWay(textSortKey(*s, n.order), n.text);
        break;
    }
    default: {
        BoundSelect::SortCell cell;
        if (!cellOf(v, n.cls, cell)) return Truth::Unknown;
        cmp = threeWay(cell.bytes, n.bytes);
        break;
    }
    }
    bool r = false;
    switch (n.op) {
    case CompareOp::Equal:
        r = cmp == 0;
        break;
    case CompareOp::NotEqual:
        r = cmp != 0;
        break;
    case CompareOp::Less:
        r = cmp < 0;
        break;
    case CompareOp::LessEqual:
        r = cmp <= 0;
        break;
    case CompareOp::Greater:
        r = cmp > 0;
        break;
    case CompareOp::GreaterEqual:
        r = cmp >= 0;
        break;
    }
    return r ? Truth::True : Truth::False;
}

void collectEqualities(const Condition& c, const TableDef& table, std::vector<BoundSelect::Equality>& out,
                       bool& ok) {
    if (!ok) return;
    if (c.kind == Condition::Kind::And) {
        collectEqualities(*c.left, table, out, ok);
        collectEqualities(*c.right, table, out, ok);
        return;
    }
    if (c.kind != Condition::Kind::Compare || c.op != CompareOp::Equal || c.constant.isNull()) {
        ok = false;
        return;
    }
    out.push_back({findColumn(table, c.column), c.constant});
}

} // namespace

BoundSelect::BoundSelect(const SelectStatement& st, const TableDef& table) {
    count_ = st.projection == SelectStatement::Projection::Count;
    if (st.projection == SelectStatement::Projection::All) {
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            output_.push_back(i);
    } else if (st.projection == SelectStatement::Projection::Columns) {
        for (const auto& c : st.columns)
            output_.push_back(findColumn(table, c));
    }
    if (st.where) {
        where_ = bindNode(*st.where, table);
        bool ok = true;
        collectEqualities(*st.where, table, equalities_, ok);
        if (!ok) equalities_.clear();
    }
    for (const auto& k : st.orderBy) {
        const std::size_t col = findColumn(table, k.column);
        const ColumnClass cls = classOf(table.columns[col]);
        if (cls == kUnsupported)
            throw SqlError("Column [" + k.column +
                           "] is an attachment or multi-value column and cannot be sorted");
        order_.push_back({col, cls, k.ascending, table.columns[col].textOrder});
    }
}

BoundSelect::~BoundSelect() = default;
BoundSelect::BoundSelect(BoundSelect&&) noexcept = default;
BoundSelect& BoundSelect::operator=(BoundSelect&&) noexcept = default;

bool BoundSelect::hasWhere() const {
    return where_ != nullptr;
}

bool BoundSelect::matches(const RowView& row) const {
    return !where_ || evaluate(*where_, row) == Truth::True;
}

BoundSelect::SortKey BoundSelect::sortKey(const RowView& row) const {
    SortKey key(order_.size());
    for (std::size_t i = 0; i < order_.size(); ++i)
        key[i].null = !cellOf(row.value(order_[i].column), static_cast<ColumnClass>(order_[i].columnClass),
                              key[i], order_[i].textOrder);
    return key;
}

int BoundSelect::compareKeys(const SortKey& a, const SortKey& b) const {
    for (std::size_t i = 0; i < order_.size() && i < a.size() && i < b.size(); ++i) {
        int c = 0;
        if (a[i].null || b[i].null) {
            c = a[i].null == b[i].null ? 0 : (a[i].null ? -1 : 1);
        } else {
            switch (order_[i].columnClass) {
            case kText:
                c = threeWay(a[i].text, b[i].text);
                break;
            case kGuid:
            case kBinary:
                c = threeWay(a[i].bytes, b[i].bytes);
                break;
            default:
                c = threeWay(a[i].number, b[i].number);
            }
        }
        if (c != 0) return order_[i].ascending ? c : -c;
    }
    return 0;
}

} // namespace jet
