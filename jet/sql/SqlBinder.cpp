// Binding: a parsed statement resolved against its table - names become
// column positions once, by the engine's name rule, and constants are
// converted once to the type of the column they meet (SqlError otherwise).
// Relies on: BoundNode.h, the calendar and number texts (ValueText.h).
#include "sql/BoundNode.h"

#include "common/NameRule.h"
#include "common/ValueText.h"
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
namespace sql {

// Maps a column's storage type to the class that decides how a constant is converted and how cells
// are compared; all eight numeric types, Currency and Decimal included, share kNumber, and any
// type not listed here becomes kUnsupported, which binding and sorting reject.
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

// Class names used in error messages; kUnsupported and any other value read as
// attachment/multi-value.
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

// A number written as text, read as field assignments read it (ValueText.h).
std::optional<long double> numberFromText(const std::u16string& text) {
    // The text is split into sign, digits and exponent by the same reader field assignments use,
    // so a constant and an assigned value are read alike.
    const std::optional<DecimalText> x = parseNumberText(text);
    if (!x) return std::nullopt;
    // Zero is returned directly, without building a string for strtold.
    if (x->isZero()) return 0.0L;
    // Rebuilt as scientific text so strtold does the rounding once: negative digits "1234" with
    // exponent -2 become "-1234e-2", read as -12.34.
    const std::string written = (x->negative ? "-" : "") + x->digits + "e" + std::to_string(x->exponent);
    const long double d = std::strtold(written.c_str(), nullptr);
    // A value too large for long double becomes infinity; it counts as no number, so the caller
    // reports a type mismatch rather than comparing with infinity.
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

namespace {

// A double as the decimal its shortest round-trip text writes, at long
// double precision.
std::optional<long double> exactDecimalOf(double d) {
    char buf[64];
    // to_chars with no format writes the shortest text that reads back as the same double, so
    // 12.34 gives "12.34"; strtold then reads that text at long double precision, nearer to 12.34
    // than the double itself.
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    // A failed conversion yields no value, which bindCompare turns into a mismatch.
    if (r.ec != std::errc()) return std::nullopt;
    return std::strtold(std::string(buf, r.ptr).c_str(), nullptr);
}

// A GUID constant: its text read leniently (base/GuidText.h), as stored bytes.
std::optional<std::array<std::uint8_t, 16>> guidFromText(const std::string& text) {
    const auto t = base::parseGuid(text, false);
    // Text that does not read as a GUID yields no value, which the caller reports as a mismatch.
    if (!t) return std::nullopt;
    // Reordered into stored byte order; bindCompare turns it back into text order with
    // guidOrderBytes, the same form the evaluator builds from stored cells.
    return Guid::fromTextOrder(*t).bytes;
}

std::size_t findColumn(const TableDef& table, const std::string& name) {
    // The first column matching by the engine's name rule wins, so an unknown name fails once at
    // bind time and never per row.
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        if (sameName(table.columns[i].name, name)) return i;
    throw SqlError("Unknown column [" + name + "] in table [" + table.name + "]");
}

// Marked noreturn so bindCompare can write "if (!x) mismatch(...)" and then dereference x safely.
[[noreturn]] void mismatch(const Column& col, ColumnClass cls, const Value& constant) {
    throw SqlError("Data type mismatch: column [" + col.name + "] holds " + className(cls) +
                   " values and cannot be compared with " + constantText(constant));
}

// The comparison's class and its constant converted for the column; every
// field a comparison's evaluation reads is set, so a node bound before is
// bound again the same way.
void bindCompare(BoundSelect::Node& n, const Column& col, CompareOp op, const Value& k) {
    n.cls = classOf(col);
    n.op = op;
    // Reset first because a node may be bound again (rebindNode, rebindTerm) with a non-NULL
    // constant after a NULL one.
    n.constantNull = false;
    // A NULL constant makes the comparison unknown for every row, so nothing is converted; the
    // node's other constant fields keep their earlier values and are never read.
    if (k.isNull()) {
        n.constantNull = true;
        return;
    }
    // The text pointer is shared by the number, Yes/No, text, date and GUID cases below.
    const auto* text = std::get_if<std::u16string>(&k.data);
    switch (n.cls) {
    case kNumber:
    case kBoolean: {
        std::optional<long double> x;
        if (const auto* whole = std::get_if<std::int64_t>(&k.data)) {
            x = static_cast<long double>(*whole); // as numberOf reads it
        } else if (text) {
            x = numberFromText(*text);
            // Only a Yes/No column accepts words, and only when the text is not a number: 'yes'
            // becomes "YES" and -1, the value numberOf gives true; 'maybe' on the same column
            // stays empty and is a mismatch.
            if (!x && n.cls == kBoolean) {
                const std::string up = upper(toUtf8(*text));
                if (up == "TRUE" || up == "YES" || up == "ON") x = -1.0L;
                if (up == "FALSE" || up == "NO" || up == "OFF") x = 0.0L;
            }
        } else if (const auto* d = std::get_if<double>(&k.data);
                   d && (col.type() == ColumnType::Currency || col.type() == ColumnType::Decimal)) {
            // Currency and Decimal columns hold exact decimals, which the
            // evaluator reads from their digits; a literal such as 12.34 is
            // read the same way (from the shortest text of the double it was
            // parsed into), or it would never equal the stored 12.34.
            x = exactDecimalOf(*d);
        } else if (!std::holds_alternative<DateTime>(k.data)) {
            // Any remaining kind (bool, float, or a double on a non-exact column) is read as
            // numberOf reads cells; a date literal is excluded, so a date against a number column
            // is a mismatch.
            x = numberOf(k);
        }
        if (!x) mismatch(col, n.cls, k);
        n.number = *x;
        return;
    }
    case kText:
        if (!text) mismatch(col, n.cls, k);
        // The column's text order is kept on the node so each row's text is keyed the same way;
        // the constant's key is built once here.
        n.order = col.textOrder;
        n.text = textSortKey(*text, n.order);
        return;
    case kDate: {
        if (const auto* d = std::get_if<DateTime>(&k.data)) {
            // Dates are compared on the straight day line, the same number numberOf gives a stored
            // date.
            n.number = linearDays(*d);
        } else if (text) {
            DateTime d2;
            if (!parseDateText(toUtf8(*text), d2)) mismatch(col, n.cls, k);
            n.number = linearDays(d2);
        } else if (std::holds_alternative<std::int64_t>(k.data) || std::holds_alternative<double>(k.data)) {
            // A bare number is taken as days on that line; numberOf always has a value for a whole
            // number or a double, so the dereference holds.
            n.number = *numberOf(k);
        } else {
            mismatch(col, n.cls, k);
        }
        return;
    }
    case kGuid: {
        if (!text) mismatch(col, n.cls, k);
        auto g = guidFromText(toUtf8(*text));
        if (!g) mismatch(col, n.cls, k);
        n.bytes = guidOrderBytes(*g);
        return;
    }
    case kBinary: {
        const auto* b = std::get_if<Bytes>(&k.data);
        if (!b) mismatch(col, n.cls, k);
        // Binary constants are compared byte by byte against the stored bytes.
        n.bytes = *b;
        return;
    }
    case kUnsupported:
        // Breaks out to the throw below, the only path that reaches it.
        break;
    }
    throw SqlError("Column [" + col.name + "] is an attachment or multi-value column and cannot be compared");
}

std::unique_ptr<BoundSelect::Node> bindNode(const Condition& c, const TableDef& table) {
    // The node tree mirrors the condition tree; column names are resolved here, so any unknown
    // column in any branch fails the whole bind.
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
        // A null test needs only the column; it converts no constant.
        n->column = findColumn(table, c.column);
        return n;
    case Condition::Kind::Compare:
        break;
    }
    n->column = findColumn(table, c.column);
    bindCompare(*n, table.columns[n->column], c.op, c.constant);
    return n;
}

// The constants of `c` bound into `n`, a node bound from a condition of the
// same shape and columns over the same definition.
void rebindNode(BoundSelect::Node& n, const Condition& c, const TableDef& table) {
    // Requires `c` to have the same shape as the tree `n` was bound from: children are followed in
    // step and columns are not looked up again, so only the constants of comparisons change.
    switch (c.kind) {
    case Condition::Kind::And:
    case Condition::Kind::Or:
        rebindNode(*n.left, *c.left, table);
        rebindNode(*n.right, *c.right, table);
        return;
    case Condition::Kind::Not:
        rebindNode(*n.left, *c.left, table);
        return;
    case Condition::Kind::IsNull:
    case Condition::Kind::IsNotNull:
        return;
    case Condition::Kind::Compare:
        bindCompare(n, table.columns[n.column], c.op, c.constant);
        return;
    }
}

// Gathers column = constant pairs from a WHERE that is nothing but ANDs of non-NULL equalities;
// any other leaf (OR, NOT, a null test, <, = NULL) sets ok to false and the caller discards the
// list. a = 1 AND b = 'x' gives two pairs; a = 1 OR b = 2 gives none.
void collectEqualities(const Condition& c, const TableDef& table, std::vector<BoundSelect::Equality>& out,
                       bool& ok) {
    // Stops walking once a leaf has failed.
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
    // The constant is kept as written, not converted to the column's type.
    out.push_back({findColumn(table, c.column), c.constant});
}

// Unlike collectEqualities, leaves that do not qualify are skipped rather than spoiling the rest,
// though only AND is descended: a = 1 AND b > 2 can yield the pair for a, while an OR at the top
// yields nothing.
void collectNarrowing(const Condition& c, const TableDef& table, std::vector<BoundSelect::Equality>& out) {
    if (c.kind == Condition::Kind::And) {
        collectNarrowing(*c.left, table, out);
        collectNarrowing(*c.right, table, out);
        return;
    }
    if (c.kind != Condition::Kind::Compare || c.op != CompareOp::Equal) return;
    const std::size_t at = findColumn(table, c.column);
    if (BoundSelect::narrows(table.columns[at], c.constant)) out.push_back({at, c.constant});
}

} // namespace
} // namespace sql

using namespace sql;

BoundSelect::BoundSelect(const SelectStatement& st, const TableDef& table) {
    // count_ is set apart from output_: a COUNT projection leaves output_ empty, as any projection
    // other than All or Columns does.
    count_ = st.projection == SelectStatement::Projection::Count;
    if (st.projection == SelectStatement::Projection::All) {
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            output_.push_back(i);
    } else if (st.projection == SelectStatement::Projection::Columns) {
        for (const auto& c : st.columns)
            output_.push_back(findColumn(table, c));
    }
    if (st.where) bindWhere(*st.where, table);
    for (const auto& k : st.orderBy) {
        const std::size_t col = findColumn(table, k.column);
        const ColumnClass cls = classOf(table.columns[col]);
        // Unsortable columns are refused here so sortKey and compareKeys never meet kUnsupported.
        if (cls == kUnsupported)
            throw SqlError("Column [" + k.column +
                           "] is an attachment or multi-value column and cannot be sorted");
        order_.push_back({col, cls, k.ascending, table.columns[col].textOrder});
    }
}

// A statement bound for its WHERE alone: no output columns and no ordering.
BoundSelect BoundSelect::whereOnly(const Condition* where, const TableDef& table) {
    BoundSelect bound;
    if (where) bound.bindWhere(*where, table);
    return bound;
}

bool BoundSelect::narrows(const Column& column, const Value& constant) {
    // Only a whole-number constant on an integer column, or a text constant on a text column,
    // narrows; a double against a Long column, or any Currency or date column, does not.
    switch (column.type()) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::BigInt:
        return std::holds_alternative<std::int64_t>(constant.data);
    case ColumnType::Text:
    case ColumnType::Memo:
        return std::holds_alternative<std::u16string>(constant.data);
    default:
        return false;
    }
}

namespace {

// The comparisons of a chain of ANDs, left to right; false (and `out` left
// partly filled) when some leaf of the chain is not a comparison.
bool collectTerms(BoundSelect::Node& n, std::vector<BoundSelect::Node*>& out) {
    // && stops at the first non-comparison, leaving `out` partly filled: a = 1 AND (b = 2 OR c =
    // 3) adds the node for a, then returns false.
    if (n.kind == Condition::Kind::And) return collectTerms(*n.left, out) && collectTerms(*n.right, out);
    if (n.kind != Condition::Kind::Compare) return false;
    out.push_back(&n);
    return true;
}

} // namespace

void BoundSelect::bindWhere(const Condition& where, const TableDef& table) {
    // The tree is built first because terms_ holds pointers into its nodes; they stay valid while
    // where_ keeps this tree, since rebinding changes nodes in place.
    where_ = bindNode(where, table);
    terms_.clear();
    // terms_ is kept only when the whole WHERE is a chain of ANDed comparisons; otherwise it stays
    // empty and termColumn and rebindTerm throw out_of_range.
    if (!collectTerms(*where_, terms_)) terms_.clear();
    bool ok = true;
    // Appends to equalities_ without clearing it first.
    collectEqualities(where, table, equalities_, ok);
    if (!ok) equalities_.clear();
    collectNarrowing(where, table, narrowing_);
}

void BoundSelect::rebindWhere(const Condition& where, const TableDef& table) {
    if (!where_) {
        bindWhere(where, table);
        return;
    }
    // The existing nodes, and so terms_, are reused; only constants are converted again, while the
    // equality and narrowing lists are rebuilt because they hold the new constants unconverted.
    rebindNode(*where_, where, table);
    equalities_.clear();
    narrowing_.clear();
    bool ok = true;
    collectEqualities(where, table, equalities_, ok);
    if (!ok) equalities_.clear();
    collectNarrowing(where, table, narrowing_);
}

std::size_t BoundSelect::termColumn(std::size_t term) const {
    // at() throws for a term index past the collected comparisons, including when terms_ is empty.
    return terms_.at(term)->column;
}

void BoundSelect::rebindTerm(std::size_t term, const Value& constant, const TableDef& table) {
    // Rebinds one comparison with a new constant, keeping its column and operator; equalities_ and
    // narrowing_ are left as they were.
    Node& n = *terms_.at(term);
    bindCompare(n, table.columns[n.column], n.op, constant);
}

BoundSelect::~BoundSelect() = default;
BoundSelect::BoundSelect(BoundSelect&&) noexcept = default;
BoundSelect& BoundSelect::operator=(BoundSelect&&) noexcept = default;

} // namespace jet
