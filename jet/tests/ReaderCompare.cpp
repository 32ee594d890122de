// Value normalisation for the reader comparison tests (see ReaderCompare.h and
// the rules in OtherReadersTest.cpp's header comment).
// Relies on: the standard library; strtod in the "C" locale.
// Guarantees: a comparison never throws on odd text; it just says "different".
#include "ReaderCompare.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace jet::readers {

// Walks the text once with index i. A cell is finished only when a comma or line end arrives, and
// fieldStarted records whether the current field has any content yet. For example, `a,"b""c"`
// followed by LF gives one row with the cells "a" and quoted `b"c`.
std::vector<CsvRow> parseCsv(std::string_view text) {
    std::vector<CsvRow> rows;
    CsvRow row;
    Cell cell;
    std::size_t i = 0;
    bool fieldStarted = false;
    auto endField = [&] {
        row.push_back(std::move(cell));
        cell = Cell{};
        fieldStarted = false;
    };
    auto endRow = [&] {
        endField();
        rows.push_back(std::move(row));
        row.clear();
    };
    while (i < text.size()) {
        char c = text[i];
        // A quote opens a quoted field only at the start of a field. A quote after other text
        // falls through to the plain-character branch and is kept as text.
        if (!fieldStarted && c == '"') {
            cell.quoted = true;
            fieldStarted = true;
            ++i;
            for (;;) {
                if (i >= text.size()) throw std::runtime_error("CSV: unterminated quoted field");
                if (text[i] == '"') {
                    // A doubled quote inside a quoted field stands for one literal quote.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        cell.text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cell.text += text[i++];
            }
            // Anything after the closing quote and before the next comma or line end is appended
            // to the same cell, because fieldStarted stays true.
            continue;
        }
        if (c == ',') {
            endField();
            ++i;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            endRow();
            i += 2;
        } else if (c == '\n') {
            endRow();
            ++i;
        } else {
            cell.text += c;
            fieldStarted = true;
            ++i;
        }
    }
    // Emits a last line that has no line end. A trailing line end adds no empty row, and empty
    // input gives no rows. A trailing comma at the end of the text still adds a final NULL cell.
    if (fieldStarted || !row.empty()) endRow();
    return rows;
}

const char* readerName(Reader reader) {
    switch (reader) {
    case Reader::MdbTools:
        return "mdbtools";
    case Reader::MdbReader:
        return "mdb-reader";
    }
    // Reached only for a value outside the two enumerators.
    return "?";
}

std::string toLower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values,
    // which would be undefined.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Adjacent separators give empty strings, so n separators always give n+1 fields; an empty line
// gives one empty field.
std::vector<std::string> splitFields(std::string_view line, char separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = line.find(separator, start);
        fields.emplace_back(
            line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return fields;
}

// Traced: "-0012.500" splits into whole "0012" and fraction "500", which trim to "12" and "5",
// giving "-12.5". A second dot or an exponent fails the digit check, and "." alone gives "".
std::string canonicalDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    std::size_t point = text.find('.');
    std::string whole(text.substr(0, point));
    std::string fraction(point == std::string_view::npos ? std::string_view{} : text.substr(point + 1));
    if (whole.empty() && fraction.empty()) return "";
    for (char c : whole + fraction)
        if (!std::isdigit(static_cast<unsigned char>(c))) return "";
    // find_first_not_of returns npos for all zeros; clamping to size erases the whole run.
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    if (whole.empty()) whole.push_back('0');
    std::string out = whole;
    if (!fraction.empty()) out += "." + fraction;
    // The sign is dropped when the value is zero, so "-.0" becomes "0".
    if (negative && out != "0") out = "-" + out;
    return out;
}

std::string replaceNonBmp(std::string_view text, std::string_view replacement) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Lead bytes 0xF0–0xF7 start a 4-byte sequence; the continuation bytes are not checked. A
        // sequence cut short at the end is copied byte by byte.
        if ((c & 0xF8) == 0xF0 && i + 4 <= text.size()) {
            out += replacement;
            i += 4;
        } else {
            out += text[i++];
        }
    }
    return out;
}

namespace {

bool parseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole string must be consumed, so "1.5x" fails. strtod itself accepts leading
    // whitespace.
    return end == text.c_str() + text.size();
}

bool sameFloat(const std::string& a, const std::string& b, bool single, Reader reader) {
    double x = 0, y = 0;
    if (!parseNumber(a, x) || !parseNumber(b, y)) return false;
    // Two NaNs count as the same, unlike with ==.
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    // An infinity matches only an infinity of the same sign.
    if (std::isinf(x) || std::isinf(y)) return x == y;
    if (reader == Reader::MdbReader) {
        // Both print the shortest text that reads back as the stored value.
        return single ? static_cast<float>(x) == static_cast<float>(y) : x == y;
    }
    // mdbtools prints FLT_DIG / DBL_DIG significant digits.
    const double relative = single ? 1e-6 : 1e-13;
    // The tolerance scales with the larger magnitude. Single 1.0 against 1.0000005 differs by
    // 5e-7, which is within 1e-6, so they match. Two zeros match.
    return std::fabs(x - y) <= relative * std::max(std::fabs(x), std::fabs(y));
}

bool sameExtendedDate(const std::string& a, const std::string& b) {
    auto split = [](const std::string& s, std::string& base, std::string& fraction) {
        std::size_t dot = s.find('.');
        base = s.substr(0, dot);
        fraction = dot == std::string::npos ? "" : s.substr(dot + 1);
        // Pads the fraction to nine digits, so ".5" equals ".500000000". Digits past the ninth are
        // cut off and do not affect the result.
        fraction.resize(9, '0');
    };
    std::string baseA, fracA, baseB, fracB;
    split(a, baseA, fracA);
    split(b, baseB, fracB);
    return baseA == baseB && fracA == fracB;
}

std::string stripBraces(const std::string& s) {
    // Removes one pair of braces, and only when both are present.
    if (s.size() >= 2 && s.front() == '{' && s.back() == '}') return s.substr(1, s.size() - 2);
    return s;
}

} // namespace

bool sameValue(std::string_view type, Reader reader, const Cell& ours, const Cell& theirs) {
    // NULL matches only NULL.
    if (ours.isNull() || theirs.isNull()) return ours.isNull() == theirs.isNull();
    const std::string& a = ours.text;
    const std::string& b = theirs.text;
    if (type == "Single" || type == "Double") return sameFloat(a, b, type == "Single", reader);
    if (type == "Currency" || type == "Decimal" || type == "Byte" || type == "Integer" || type == "Long" ||
        type == "BigInt") {
        std::string x = canonicalDecimal(a);
        // Requiring a non-empty result stops two non-numbers from matching through "" == "".
        return !x.empty() && x == canonicalDecimal(b);
    }
    if (type == "DateTimeExtended") return sameExtendedDate(a, b);
    if (type == "GUID") return toLower(stripBraces(a)) == toLower(stripBraces(b));
    if (type == "Binary" || type == "OLE") return toLower(a) == toLower(b);
    // Every other type must match as exact text.
    return a == b;
}

} // namespace jet::readers
