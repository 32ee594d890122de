// Evaluation of bound statements over rows: three-valued conditions (a
// comparison with NULL is unknown), and ORDER BY keys computed once per row.
// Relies on: BoundNode.h, TextCollation. Guarantees: pure over the row;
// bound statements may be shared between threads.
#include "sql/BoundNode.h"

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

// Days from 0001-01-01 to 1899-12-30.
constexpr long double kExtendedEpochOffset = 693593.0L;

std::optional<long double> numberOf(const Value& v) {
    // Each cell kind read on one number line; text, bytes, GUIDs and other kinds have none, and
    // comparisons treat them as unknown.
    return std::visit(
        [](const auto& x) -> std::optional<long double> {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) {
                // A true Yes/No reads as -1, the value a bound TRUE or YES constant gets.
                return x ? -1.0L : 0.0L;
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, float> ||
                                 std::is_same_v<T, double>) {
                return static_cast<long double>(x);
            } else if constexpr (std::is_same_v<T, Currency>) {
                // Currency is stored scaled by 10000: a scaled value of 123400 reads as 12.34.
                return static_cast<long double>(x.scaled) / 10000.0L;
            } else if constexpr (std::is_same_v<T, Decimal>) {
                // Decimal is read from its own digits so exact values such as 12.34 match
                // constants read by exactDecimalOf.
                return std::strtold(x.toString().c_str(), nullptr);
            } else if constexpr (std::is_same_v<T, DateTime>) {
                return linearDays(x);
            } else if constexpr (std::is_same_v<T, DateTimeExtended>) {
                // Days counted from 0001-01-01, less kExtendedEpochOffset, count from 1899-12-30;
                // the seconds and the fraction, in units of 1e-7 seconds, are then added as a part
                // of a day.
                return static_cast<long double>(x.days) - kExtendedEpochOffset +
                       (static_cast<long double>(x.seconds) + static_cast<long double>(x.fraction) / 1e7L) /
                           86400.0L;
            } else {
                return std::nullopt;
            }
        },
        v.data);
}

std::vector<std::uint8_t> guidOrderBytes(const std::array<std::uint8_t, 16>& stored) {
    // Stored bytes are turned into the order of the GUID's text, so comparing byte vectors follows
    // that order for both constants and cells.
    const base::GuidBytes text = Guid{stored}.textOrder();
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The cell as the comparison classes see it; false when NULL.
bool cellOf(const Value& v, ColumnClass cls, BoundSelect::SortCell& out, TextOrder order) {
    // False means NULL, or a cell whose kind does not fit the class; sortKey marks both as a null
    // key cell.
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
        // Three-valued AND: False wins even over Unknown, so Unknown AND False is False, while
        // Unknown AND True is Unknown; the right side is evaluated whenever the left side is not
        // False.
        const Truth a = evaluate(*n.left, row);
        if (a == Truth::False) return Truth::False;
        const Truth b = evaluate(*n.right, row);
        if (b == Truth::False) return Truth::False;
        return a == Truth::True && b == Truth::True ? Truth::True : Truth::Unknown;
    }
    case Condition::Kind::Or: {
        // Three-valued OR: True wins even over Unknown, so Unknown OR True is True, while Unknown
        // OR False is Unknown.
        const Truth a = evaluate(*n.left, row);
        if (a == Truth::True) return Truth::True;
        const Truth b = evaluate(*n.right, row);
        if (b == Truth::True) return Truth::True;
        return a == Truth::False && b == Truth::False ? Truth::False : Truth::Unknown;
    }
    case Condition::Kind::Not: {
        const Truth a = evaluate(*n.left, row);
        // NOT leaves Unknown as it is, so NOT (x = NULL) still matches no row.
        return a == Truth::Unknown ? a : (a == Truth::True ? Truth::False : Truth::True);
    }
    case Condition::Kind::IsNull:
        // Null tests are never unknown; they are the only way to match NULL cells.
        return row.value(n.column).isNull() ? Truth::True : Truth::False;
    case Condition::Kind::IsNotNull:
        return row.value(n.column).isNull() ? Truth::False : Truth::True;
    case Condition::Kind::Compare:
        break;
    }
    // A NULL constant makes every comparison unknown, <> included, so x <> NULL matches no row.
    if (n.constantNull) return Truth::Unknown;
    const Value& v = row.value(n.column);
    if (v.isNull()) return Truth::Unknown;
    int cmp = 0;
    switch (n.cls) {
    case kNumber:
    case kBoolean:
    case kDate: {
        // A whole number, the stored form of most keys, is read without the
        // visit numberOf makes (the same number).
        if (const auto* whole = std::get_if<std::int64_t>(&v.data)) {
            cmp = threeWay(static_cast<long double>(*whole), n.number);
            break;
        }
        auto x = numberOf(v);
        // A cell with no number, such as text in a number column, makes the comparison unknown
        // rather than false.
        if (!x) return Truth::Unknown;
        cmp = threeWay(*x, n.number);
        break;
    }
    case kText: {
        const auto* s = std::get_if<std::u16string>(&v.data);
        if (!s) return Truth::Unknown;
        // The row's text is keyed by the same order the constant was keyed with at bind time.
        cmp = threeWay(textSortKey(*s, n.order), n.text);
        break;
    }
    default: {
        BoundSelect::SortCell cell;
        // GUID and binary cells are compared as bytes with the bound constant's bytes.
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

} // namespace sql

using namespace sql;

bool BoundSelect::hasWhere() const {
    return where_ != nullptr;
}

bool BoundSelect::matches(const RowView& row) const {
    // No WHERE matches every row; Unknown is rejected like False.
    return !where_ || evaluate(*where_, row) == Truth::True;
}

BoundSelect::SortKey BoundSelect::sortKey(const RowView& row) const {
    // One cell per ORDER BY key, built once per row so a sort compares keys without reading or
    // converting the row again.
    SortKey key(order_.size());
    for (std::size_t i = 0; i < order_.size(); ++i)
        key[i].null = !cellOf(row.value(order_[i].column), static_cast<ColumnClass>(order_[i].columnClass),
                              key[i], order_[i].textOrder);
    return key;
}

int BoundSelect::compareKeys(const SortKey& a, const SortKey& b) const {
    // Stops at the shortest of the ordering and the two keys, so keys of different lengths compare
    // equal over their shared part.
    for (std::size_t i = 0; i < order_.size() && i < a.size() && i < b.size(); ++i) {
        int c = 0;
        if (a[i].null || b[i].null) {
            // NULL sorts before any value; the sign is flipped after this for descending keys, so
            // NULLs then come last.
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
        // The first key that differs decides; rows equal on every key compare as 0.
        if (c != 0) return order_[i].ascending ? c : -c;
    }
    return 0;
}

} // namespace jet
