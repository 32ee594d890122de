// SqlParser: the recursive-descent parser of the single-table SELECT
// statements we answer, over the tokens of SqlLexer.
//
// Relies on: SqlLexer, SqlDate (date constants). Guarantees: see SqlParser.h.
// Input is never trusted: nesting depth and the number of operators are
// limited, and every failure is a SqlError naming what was found and where.
#include "sql/SqlParser.h"

#include "common/NameRule.h"
#include "sql/SqlLexer.h"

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

using namespace sql;

// All tokens are made in the constructor, so a lexical error is raised before any parsing. tokens_
// always ends with End. at_, pendingQualifiers_ and operators_ accumulate with no reset, so each
// instance serves one call, as the parse functions at the end of the file use it.
class Parser {
public:
    explicit Parser(std::string_view sql) : tokens_(tokenize(sql)) {}

    // The clauses are read in a fixed order. The table is known only after FROM, so qualifiers in
    // the select list are queued as pending, while ORDER BY columns are checked at once against
    // st.table.
    SelectStatement select() {
        SelectStatement st;
        expectWord("SELECT");
        projection(st);
        expectWord("FROM");
        st.table = name("table name");
        // A comma after the table name, which would be a comma join, is refused here with an
        // explicit message.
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
        // finish runs before checkQualifiers, so trailing text is reported before a wrong
        // qualifier.
        finish();
        // Qualifiers of the select list are checked now that the table is known.
        checkQualifiers(st.table);
        return st;
    }

    // The first word chooses the statement in any letter case, because isWord upper-cases the
    // token's text before comparing.
    Statement statement() {
        if (isWord("SELECT")) return select();
        if (isWord("INSERT")) return insert();
        if (isWord("UPDATE")) return update();
        if (isWord("DELETE")) return remove();
        const Token& t = peek();
        if (t.kind == Tok::Word) fail("\"" + upper(t.text) + "\" statements are not supported", t.pos);
        // fail never returns, so control cannot reach the end of this function without a value.
        fail("expected a statement, found " + shown(t), t.pos);
    }

    std::unique_ptr<Condition> conditionOnly() {
        auto c = condition(0);
        finish();
        return c;
    }

    // Unlike finish, this accepts no trailing ";": the constant must be followed directly by End.
    Value constantOnly() {
        Value v = constant();
        if (peek().kind != Tok::End) fail("unexpected " + shown(peek()), peek().pos);
        return v;
    }

private:
    // The column list is optional and the value list holds at least one constant. The count check
    // comes after finish and is reported at position 0, which the message shows as "position 1".
    // Without a column list, no count is compared here.
    InsertStatement insert() {
        InsertStatement st;
        expectWord("INSERT");
        expectWord("INTO");
        st.table = name("table name");
        if (peek().kind == Tok::LParen) {
            next();
            for (;;) {
                st.columns.push_back(column(st.table));
                if (peek().kind != Tok::Comma) break;
                next();
            }
            expect(Tok::RParen, ")");
        }
        if (isWord("SELECT")) fail("INSERT INTO ... SELECT is not supported", peek().pos);
        expectWord("VALUES");
        expect(Tok::LParen, "(");
        for (;;) {
            st.values.push_back(constant());
            if (peek().kind != Tok::Comma) break;
            next();
        }
        expect(Tok::RParen, ")");
        finish();
        if (!st.columns.empty() && st.columns.size() != st.values.size())
            fail(std::to_string(st.columns.size()) + " columns but " + std::to_string(st.values.size()) +
                     " values",
                 0);
        return st;
    }

    UpdateStatement update() {
        UpdateStatement st;
        expectWord("UPDATE");
        st.table = name("table name");
        if (peek().kind == Tok::Comma) fail("more than one table (" + shown(peek()) + ")", peek().pos);
        expectWord("SET");
        for (;;) {
            Assignment a;
            a.column = column(st.table);
            // Only an Op token whose text is exactly "=" is accepted, so "<=" after a SET column
            // is an error.
            if (peek().kind != Tok::Op || peek().text != "=")
                fail("expected \"=\", found " + shown(peek()), peek().pos);
            next();
            // A value that starts like a column or a function call gets a specific message instead
            // of "expected a constant". "SET a = b + 1" fails at b, while NULL, TRUE and YES are
            // reserved words that still reach constant().
            if (startsColumn() || (peek().kind == Tok::Word && peek(1).kind == Tok::LParen))
                fail("expressions in SET are not supported (" + shown(peek()) + ")", peek().pos);
            a.value = constant();
            st.assignments.push_back(std::move(a));
            if (peek().kind != Tok::Comma) break;
            next();
        }
        whereAndFinish(st.table, st.where);
        return st;
    }

    DeleteStatement remove() {
        DeleteStatement st;
        expectWord("DELETE");
        // Both "DELETE * FROM" and "DELETE FROM" are accepted.
        if (peek().kind == Tok::Star) next();
        expectWord("FROM");
        st.table = name("table name");
        if (peek().kind == Tok::Comma) fail("more than one table (" + shown(peek()) + ")", peek().pos);
        whereAndFinish(st.table, st.where);
        return st;
    }

    // Shared by UPDATE and DELETE. Columns in the condition are read with an empty table, so their
    // qualifiers are pending until checkQualifiers runs after finish.
    void whereAndFinish(const std::string& table, std::unique_ptr<Condition>& where) {
        if (isWord("WHERE")) {
            next();
            where = condition(0);
        }
        finish();
        checkQualifiers(table);
    }

    void checkQualifiers(const std::string& table) {
        // The entries are checked in parse order, so the error names the first qualifier that does
        // not match the table.
        for (auto& [col, qualifier, pos] : pendingQualifiers_)
            if (!sameName(qualifier, table))
                fail("column of another table [" + qualifier + "].[" + col + "]", pos);
    }

    void expect(Tok kind, const char* text) {
        if (peek().kind != kind)
            fail(std::string("expected \"") + text + "\", found " + shown(peek()), peek().pos);
        next();
    }

    std::vector<Token> tokens_;
    std::size_t at_ = 0;
    struct Qualified {
        std::string column, qualifier;
        std::size_t pos;
    };
    // Qualified columns read while the table was still unknown, in the select list and in
    // conditions.
    std::vector<Qualified> pendingQualifiers_;
    int operators_ = 0; // AND, OR and NOT nodes made so far

    // Counts the operator at the current token, which the caller is about to take.
    void countOperator() {
        // The count is incremented first, so the 501st AND/OR/NOT fails at its own token.
        if (++operators_ > kMaxOperators)
            fail("condition with more than " + std::to_string(kMaxOperators) + " AND/OR/NOT operators",
                 peek().pos);
    }

    const Token& peek(std::size_t ahead = 0) const {
        // The index is clamped to the last token (End), so reading past the end keeps returning
        // End instead of leaving the vector.
        return tokens_[std::min(at_ + ahead, tokens_.size() - 1)];
    }
    // The returned reference stays valid because tokens_ is never modified after construction. The
    // cursor never moves past End.
    const Token& next() {
        const Token& t = peek();
        if (at_ < tokens_.size() - 1) ++at_;
        return t;
    }
    // Only Word tokens can match, so a bracketed [Select] is a name and never a keyword.
    bool isWord(const char* w, std::size_t ahead = 0) const {
        return peek(ahead).kind == Tok::Word && upper(peek(ahead).text) == w;
    }
    void expectWord(const char* w) {
        if (!isWord(w)) fail(std::string("expected ") + w + ", found " + shown(peek()), peek().pos);
        next();
    }
    // At most one ";" may follow. In "...; DELETE ..." the second statement fails here with
    // "DELETE" is not supported.
    void finish() {
        if (peek().kind == Tok::Semicolon) next();
        if (peek().kind != Tok::End) {
            const Token& t = peek();
            if (t.kind == Tok::Word && isReserved(upper(t.text)))
                fail("\"" + upper(t.text) + "\" is not supported", t.pos);
            fail("unexpected " + shown(t), t.pos);
        }
    }

    // A bracketed name may be any text, including a reserved word; a bare word may not be
    // reserved.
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
        // The position of the first part is saved so that a qualifier error points at the whole
        // name.
        const std::size_t pos = peek().pos;
        std::string first = name("column name");
        if (peek().kind != Tok::Dot) return first;
        next();
        std::string second = name("column name");
        if (peek().kind == Tok::Dot) fail("name with more than two parts", peek().pos);
        if (table.empty()) {
            pendingQualifiers_.push_back({second, first, pos});
        } else if (!sameName(first, table)) {
            fail("column of another table [" + first + "].[" + second + "]", pos);
        }
        return second;
    }

    void projection(SelectStatement& st) {
        const Token& t = peek();
        if (t.kind == Tok::Word) {
            const std::string up = upper(t.text);
            // ALL is not in the reserved list, so it is refused here explicitly.
            if (up == "DISTINCT" || up == "DISTINCTROW" || up == "TOP" || up == "ALL")
                fail("\"" + up + "\" is not supported", t.pos);
            // COUNT is treated as the aggregate only when "(" follows. A bare COUNT is reserved,
            // so name() rejects it as a column.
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
            // A word followed by "(" is reported as a function before name() would misreport it.
            if (peek().kind == Tok::Word && peek(1).kind == Tok::LParen)
                fail("function \"" + peek().text + "\" is not supported", peek().pos);
            st.columns.push_back(column({}));
            if (isWord("AS")) fail("column aliases (AS) are not supported", peek().pos);
            if (peek().kind != Tok::Comma) break;
            next();
        }
    }

    // Precedence runs OR, then AND, then NOT, then comparisons and parentheses. The loops build
    // left-deep trees: a OR b OR c becomes Or(Or(a, b), c).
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

    // depth is passed unchanged. It grows only at NOT and "(", which are the only recursive
    // descents.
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

    // NOT binds tighter than AND: NOT a AND b is And(Not(a), b). Each NOT recurses one level
    // deeper, so NOT NOT x nests twice.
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
        // No node is made for parentheses; the inner condition is returned as is.
        if (peek().kind == Tok::LParen) {
            next();
            auto inner = condition(depth + 1);
            if (peek().kind != Tok::RParen) fail("expected \")\", found " + shown(peek()), peek().pos);
            next();
            return inner;
        }
        return comparison();
    }

    // A bracketed name or a non-reserved word. NULL, TRUE and the like are reserved, so a
    // comparison starting with them takes the constant path.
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
            // Only a constant may stand on the right, so [a] = [b] is refused.
            if (startsColumn()) fail("comparison of two columns", peek().pos);
            node->constant = constant();
            return node;
        }
        // A reserved word other than a constant word, such as SELECT or EXISTS, cannot open a
        // comparison.
        if (first.kind == Tok::Word && isReserved(upper(first.text)) && !isConstantWord(upper(first.text)))
            fail("\"" + upper(first.text) + "\" is not supported", first.pos);
        if (first.kind == Tok::Word && peek(1).kind == Tok::LParen)
            fail("function \"" + first.text + "\" is not supported", first.pos);
        // constant op column: turned around so that the column comes first.
        node->constant = constant();
        const CompareOp op = comparisonOperator();
        if (!startsColumn()) fail("comparison of two constants", peek().pos);
        node->column = column({});
        // The operator is mirrored so the column comes first: 5 < [a] becomes [a] > 5. = and <>
        // are symmetric and stay as they are.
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
            // The lexer produces only the six operator texts, so the last remaining one is ">=".
            return CompareOp::GreaterEqual;
        }
        // Reserved words such as LIKE, IN or BETWEEN in operator position get a "not supported"
        // message.
        if (t.kind == Tok::Word && isReserved(upper(t.text)))
            fail("operator \"" + upper(t.text) + "\" is not supported", t.pos);
        fail("expected a comparison operator, found " + shown(t), t.pos);
    }

    Value constant() {
        Value v;
        const Token& t = peek();
        // A sign is a separate token and applies only to a Number, so "- 5" is accepted while
        // "-'x'" and "-[a]" are refused.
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
            // A text constant is converted from the UTF-8 token text by fromUtf8.
            v.data = fromUtf8(next().text);
            return v;
        case Tok::Date: {
            DateTime d;
            // The date text is validated only here. An invalid #abc# fails at the position of its
            // "#".
            if (!parseDateText(t.text, d)) fail("invalid date constant " + shown(t), t.pos);
            next();
            v.data = d;
            return v;
        }
        case Tok::Hex: {
            std::string hex = next().text;
            // An odd number of digits gets a leading zero: 0xABC becomes 0ABC and then the bytes
            // 0x0A and 0xBC.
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
                // A Value left as constructed is returned for NULL.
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
        // Without ".", "e" or "E", the digits are read as an unsigned magnitude. It fits up to
        // 2^63-1, or up to 2^63 when negative, so -9223372036854775808 becomes the smallest int64,
        // while 9223372036854775808 falls through to a double. Decimals and exponents always
        // become doubles, and an overflowing one such as 1e400 gives infinity and fails.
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

} // namespace

// Each parse function below builds a fresh Parser and uses exactly one of its entry points.
SelectStatement parseSelect(std::string_view sql) {
    return Parser(sql).select();
}

Statement parseStatement(std::string_view sql) {
    return Parser(sql).statement();
}

std::unique_ptr<Condition> parseCondition(std::string_view text) {
    return Parser(text).conditionOnly();
}

Value parseConstant(std::string_view text) {
    return Parser(text).constantOnly();
}

} // namespace jet
