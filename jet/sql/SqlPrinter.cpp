// The canonical text of parsed statements and conditions: names in
// brackets, keywords in upper case, every AND/OR/NOT group in parentheses,
// so that parsing the text gives the same tree (see SqlParser.h).
// Relies on: SqlParser.h. Guarantees: total over every parsed tree.
#include "sql/SqlParser.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace jet {

// Gives the symbol for each comparison operator, with "?" for a value outside the enumeration.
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

// Doubles each closing bracket inside the name so the bracket that ends the name stays
// unambiguous, e.g. a]b becomes [a]]b].
std::string bracket(const std::string& name) {
    std::string r = "[";
    for (char c : name) {
        r += c;
        if (c == ']') r += ']';
    }
    return r + "]";
}

// Tries 15, 16 and then 17 significant digits and stops at the first text that strtod reads back
// as exactly d. For example, 0.1 stops at 15 digits as "0.1". When no precision matches, such as
// for NaN, buf keeps the 17-digit text.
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
                // Booleans print as the words True and False.
                return x ? "True" : "False";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(x);
            } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
                return formatDouble(x);
            } else if constexpr (std::is_same_v<T, DateTime>) {
                return "#" + x.toString() + "#";
            } else if constexpr (std::is_same_v<T, std::u16string>) {
                // The string is converted to UTF-8, and each single quote is doubled, so it's
                // prints as 'it''s'.
                std::string r = "'";
                for (char c : toUtf8(x)) {
                    r += c;
                    if (c == '\'') r += '\'';
                }
                return r + "'";
            } else if constexpr (std::is_same_v<T, Bytes>) {
                // Each byte becomes two lowercase hex digits, high nibble first, so {0x0A, 0xFF}
                // gives 0x0aff and an empty value gives 0x.
                static const char* hex = "0123456789abcdef";
                std::string r = "0x";
                for (std::uint8_t b : x) {
                    r += hex[b >> 4];
                    r += hex[b & 15];
                }
                return r;
            } else {
                // Any other alternative of the variant falls back to the value's own text.
                return v.toText();
            }
        },
        v.data);
}

// Parentheses are added around every AND, OR and NOT, so nesting needs no precedence. For example,
// And(a=1, Or(b=2, c IS NULL)) prints as ([a] = 1 AND ([b] = 2 OR [c] IS NULL)). NOT reads only
// its left child.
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
    // A kind outside the enumeration gives an empty string.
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
    // The WHERE clause is written only when the statement has a condition.
    if (st.where) r += " WHERE " + toSql(*st.where);
    // The first key gets the " ORDER BY " prefix and later keys get ", ". Every key is written
    // with an explicit ASC or DESC.
    for (std::size_t i = 0; i < st.orderBy.size(); ++i)
        r += (i ? ", " : " ORDER BY ") + bracket(st.orderBy[i].column) +
             (st.orderBy[i].ascending ? " ASC" : " DESC");
    return r;
}

} // namespace jet
