// The values the engine reads from rows and properties: one variant over the
// stored kinds, and the text forms of each (Value.cpp). Relies on: the standard
// library only. Guarantees: the text forms are total and do not depend on the
// locale.
#pragma once

#include "GuidText.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace jet {

struct Currency {
    std::int64_t scaled = 0;      // value * 10^4
    std::string toString() const; // plain decimal, trailing zeros trimmed ("12.5", "0", "-3.1234")
};

struct Decimal {
    bool negative = false;
    std::uint8_t precision = 0;
    std::uint8_t scale = 0;
    std::uint64_t high = 0;       // upper 64 bits of the 128-bit unscaled magnitude
    std::uint64_t low = 0;        // lower 64 bits
    std::string toString() const; // exact plain decimal ("-12.340" keeps the scale's digits)
};

// Classic Date/Time: days since 1899-12-30 with the time as the fraction
// (the sign applies to the day part only, as the file stores it).
struct DateTime {
    double days = 0;
    // "YYYY-MM-DD HH:MM:SS", seconds rounded to the nearest second.
    std::string toString() const;
};

// Extended Date/Time (ACE 16+): stored as text; kept verbatim and decoded.
struct DateTimeExtended {
    std::string raw;            // the stored text (ASCII)
    std::int64_t days = 0;      // days since 0001-01-01
    std::int64_t seconds = 0;   // seconds into the day
    std::uint32_t fraction = 0; // 100 ns units (7 digits)
    int precision = 7;          // fractional digits the value was stored with
    // "YYYY-MM-DD HH:MM:SS", followed by ".fffffff" (trailing zeros trimmed) when fraction != 0.
    std::string toString() const;
};

struct Guid {
    std::array<std::uint8_t, 16> bytes{}; // as stored (Data1..3 little-endian)
    std::string toString() const;         // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (base/GuidText.h)
    // The bytes in the order the text shows them, and back.
    base::GuidBytes textOrder() const;
    static Guid fromTextOrder(const base::GuidBytes& text);
};

// Placeholder for an attachment or multi-value column: the values live in a
// hidden child table; the row holds the key that links to it.
struct ComplexRef {
    std::int32_t id = 0;
    bool attachment = false;
};

using Bytes = std::vector<std::uint8_t>;

struct Value {
    // monostate = NULL. float holds Single, double holds Double.
    std::variant<std::monostate, bool, std::int64_t, float, double, Currency, Decimal, DateTime,
                 DateTimeExtended, std::u16string, Bytes, Guid, ComplexRef>
        data;

    bool isNull() const { return data.index() == 0; }
    // The value as CSV cell text (the accessdump convention, see FORMAT.md).
    std::string toText() const;
    // The same text appended to `out`: an export that formats row after row
    // into one buffer spends no allocation per value.
    void appendText(std::string& out) const;
};

std::string toUtf8(const std::u16string& s);
// s as UTF-8 appended to `out`.
void appendUtf8(std::string& out, std::u16string_view s);
std::u16string fromUtf8(std::string_view s);

namespace detail {
// For tests: whether the UTF-8 writer takes the fastest path the processor
// allows (the default) or the one every x86-64 processor has; returns
// whether it took the fastest before. Not to be called while other threads
// convert text.
bool useFastestUtf8(bool fastest);
} // namespace detail

} // namespace jet
