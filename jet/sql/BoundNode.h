// The bound form of a condition and what binding and evaluation share
// (internal header of sql/): the comparison class of a column, a bound node,
// and the readings of values as numbers, GUIDs and sort cells.
// Relies on: SqlParser.h. Guarantees: pure functions.
#pragma once

#include "sql/SqlParser.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jet {
namespace sql {

enum ColumnClass { kNumber, kBoolean, kText, kDate, kGuid, kBinary, kUnsupported };

ColumnClass classOf(const Column& col);
const char* className(ColumnClass c);

// A value as a number on the comparison line (booleans -1/0, dates as days); nullopt for others.
std::optional<long double> numberOf(const Value& v);
// A number written as text, read as field assignments read it (ValueText.h).
std::optional<long double> numberFromText(const std::u16string& text);
// GUIDs order as their canonical text would.
std::vector<std::uint8_t> guidOrderBytes(const std::array<std::uint8_t, 16>& stored);

template <typename T> int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

enum class Truth { False, True, Unknown };

} // namespace sql

// A bound condition: column positions resolved and constants converted.
struct BoundSelect::Node {
    Condition::Kind kind = Condition::Kind::Compare;
    std::size_t column = 0;
    sql::ColumnClass cls = sql::kNumber;
    CompareOp op = CompareOp::Equal;
    bool constantNull = false;
    long double number = 0;
    TextOrder order = TextOrder::General; // text: the column's own order
    TextSortKey text;
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<Node> left, right;
};

namespace sql {

// The cell as the comparison classes see it; false when NULL.
bool cellOf(const Value& v, ColumnClass cls, BoundSelect::SortCell& out,
            TextOrder order = TextOrder::General);
Truth evaluate(const BoundSelect::Node& n, const RowView& row);

} // namespace sql
} // namespace jet
