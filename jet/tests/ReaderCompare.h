// Reading the CSV and listings that accessdump and the other readers print,
// and deciding whether two printed values are the same value.
// Relies on: the standard library. Guarantees: the comparison rules here are
// the normalisation described in OtherReadersTest.cpp's header; nothing here knows
// about particular files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace jet::readers {

// One CSV field; an unquoted empty field is NULL, a quoted one ("") is text.
struct Cell {
    std::string text;
    bool quoted = false;
    bool isNull() const { return !quoted && text.empty(); }
};
using CsvRow = std::vector<Cell>;

// RFC 4180, with LF or CRLF line ends and a final line end optional. Throws
// std::runtime_error on an unterminated quoted field.
std::vector<CsvRow> parseCsv(std::string_view text);

enum class Reader { MdbTools, MdbReader };
const char* readerName(Reader reader);

// Whether `theirs`, as printed by `reader`, is the same value as `ours` for a
// column of our type name `type` (accessdump's --columns names).
bool sameValue(std::string_view type, Reader reader, const Cell& ours, const Cell& theirs);

// Helpers shared with the test's quirk rules.
// Exact decimal text without sign noise, leading zeros or trailing fraction
// zeros ("-0012.500" -> "-12.5", "-0.0" -> "0"); "" when not a decimal number.
std::string canonicalDecimal(std::string_view text);
// `text` with every character outside the Basic Multilingual Plane (a 4-byte
// UTF-8 sequence) replaced by `replacement`.
std::string replaceNonBmp(std::string_view text, std::string_view replacement);
std::string toLower(std::string_view text);
// The string printed for a value with a tab-separated field list (--columns).
std::vector<std::string> splitFields(std::string_view line, char separator);

} // namespace jet::readers
