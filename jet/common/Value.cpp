// Value formatting and names for the Access file engine: CSV cell text of
// every value kind, decimal/currency/date/GUID text forms, error kind and
// format names. Relies on the standard library (std::to_chars for floating point).
// Guarantees: total functions; no locale dependence.
#include "common/Value.h"

#include "common/Error.h"
#include "common/Format.h"
#include "common/ValueText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace jet {

// Each Format enumerator maps to a fixed name. A value outside the listed cases, such as an
// integer cast to Format, leaves the switch and gets "?".
const char* formatName(Format f) {
    switch (f) {
    case Format::Jet3:
        return "Jet3";
    case Format::Jet4:
        return "Jet4";
    case Format::Ace12:
        return "ACE12";
    case Format::Ace14:
        return "ACE14";
    case Format::Ace15:
        return "ACE15";
    case Format::Ace16:
        return "ACE16";
    case Format::Ace17:
        return "ACE17";
    }
    return "?";
}

// Gives a fixed lower-case phrase for each ErrorKind, and "?" for a value outside the switch's
// cases.
const char* errorKindName(ErrorKind k) {
    switch (k) {
    case ErrorKind::FileNotFound:
        return "file not found";
    case ErrorKind::NotAccessFile:
        return "not an Access file";
    case ErrorKind::WrongPassword:
        return "wrong password";
    case ErrorKind::Encrypted:
        return "encrypted";
    case ErrorKind::Locked:
        return "locked";
    case ErrorKind::Corrupt:
        return "corrupt";
    case ErrorKind::Unsupported:
        return "unsupported";
    case ErrorKind::NotFound:
        return "not found";
    case ErrorKind::LinkUnreachable:
        return "link unreachable";
    case ErrorKind::InvalidArgument:
        return "invalid argument";
    case ErrorKind::Io:
        return "input/output failure";
    case ErrorKind::Integrity:
        return "referential integrity";
    }
    return "?";
}

namespace {

// Trailing zeros of a fraction go; an all-zero fraction goes with its point.
std::string withFraction(std::string digits, std::size_t scale, bool negative, bool trim) {
    // Left-pads with zeros so the integer part keeps at least one digit. For example, digits "5"
    // with scale 3 become "0005", which splits into "0" and "005" and gives "0.005". Digits "1234"
    // with scale 2 give "12.34".
    if (digits.size() <= scale) digits.insert(0, scale - digits.size() + 1, '0');
    std::string intPart = digits.substr(0, digits.size() - scale);
    std::string frac = digits.substr(digits.size() - scale);
    if (trim)
        while (!frac.empty() && frac.back() == '0')
            frac.pop_back();
    std::string out = intPart;
    if (!frac.empty()) out += "." + frac;
    // A result made only of zeros and a point gets no minus sign. A negative zero magnitude
    // therefore prints as "0" or "0.00", never "-0".
    bool zero = out.find_first_not_of("0.") == std::string::npos;
    if (negative && !zero) out.insert(0, "-");
    return out;
}

void appendCivil(std::string& out, std::int64_t daysSince1970, std::int64_t secondOfDay) {
    std::int64_t y;
    unsigned m, d;
    civilFromDays(daysSince1970, y, m, d);
    // The fast path needs a four-digit year and a second inside the day. Its buffer has no room
    // for a terminator, so all 19 characters are appended.
    if (y >= 0 && y <= 9999 && secondOfDay >= 0 && secondOfDay < 86400) {
        // Every date a file holds in practice: the digits are written directly,
        // as a text export of a table with dates spends its time here.
        char text[19];
        base::writeDateTimeText(text, static_cast<unsigned>(y), m, d, static_cast<unsigned>(secondOfDay));
        out.append(text, sizeof text);
        return;
    }
    // Years below 0 or above 9999 take this path. %04lld counts the sign in its width, so year -50
    // prints as "-050".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                  static_cast<long long>(secondOfDay / 3600), static_cast<long long>(secondOfDay / 60 % 60),
                  static_cast<long long>(secondOfDay % 60));
    out += buf;
}

std::string formatCivil(std::int64_t daysSince1970, std::int64_t secondOfDay) {
    std::string out;
    appendCivil(out, daysSince1970, secondOfDay);
    return out;
}

// DateTime::toString's text appended to `out`.
void appendDateTime(std::string& out, const DateTime& date) {
    const double days = date.days;
    // NaN and infinities are rejected. The 3e6-day bound, about 8,200 years either way, keeps the
    // int64 cast and the civil year within range.
    if (!std::isfinite(days) || std::fabs(days) > 3e6) {
        out += "invalid date";
        return;
    }
    double whole = std::trunc(days);
    // The fraction is taken as an absolute value because the sign belongs to the day part only.
    // For example, -1.25 gives day -1 and fraction 0.25, which is 21600 seconds, so 06:00:00 on
    // the day before day zero.
    double frac = std::fabs(days - whole);
    std::int64_t day = static_cast<std::int64_t>(whole);
    std::int64_t secs = std::llround(frac * 86400.0);
    // Rounding can reach a full day: 0.9999999 of a day rounds to 86400 seconds. That becomes
    // midnight of the following day rather than 24:00:00.
    if (secs >= 86400) {
        secs -= 86400;
        day += 1;
    }
    // kOleEpoch moves the file's day count onto the origin that civilFromDays takes.
    appendCivil(out, day + kOleEpoch, secs);
}

} // namespace

std::string Currency::toString() const {
    // Written into one buffer (a text export formats one per row): the whole
    // part, then the four places with their trailing zeros trimmed.
    const bool neg = scaled < 0;
    // Unsigned negation also handles the most negative int64, whose magnitude has no signed form.
    const std::uint64_t mag =
        neg ? (0 - static_cast<std::uint64_t>(scaled)) : static_cast<std::uint64_t>(scaled);
    char buf[32];
    char* p = buf;
    if (neg) *p++ = '-';
    p = std::to_chars(p, buf + sizeof buf, mag / 10000).ptr;
    // For example, scaled 125000 gives whole part 12 and places 5000. The trim loop then keeps one
    // digit, giving "12.5". Scaled -31234 gives "-3.1234".
    unsigned places = static_cast<unsigned>(mag % 10000);
    if (places != 0) {
        char digits[4];
        int kept = 4;
        for (int i = 3; i >= 0; --i, places /= 10)
            digits[i] = static_cast<char>('0' + places % 10);
        // This loop stops because places is nonzero, so at least one of the four digits is
        // nonzero.
        while (digits[kept - 1] == '0')
            --kept;
        *p++ = '.';
        for (int i = 0; i < kept; ++i)
            *p++ = digits[i];
    }
    return std::string(buf, p);
}

std::string Decimal::toString() const {
    // Rebuilds the 128-bit magnitude and writes its decimal digits, up to 39 of them, by repeated
    // division by ten.
    unsigned __int128 v = (static_cast<unsigned __int128>(high) << 64) | low;
    std::string digits;
    if (v == 0) digits = "0";
    while (v > 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    }
    // Trimming is off, so every digit of the scale stays. For example, magnitude 12340 with scale
    // 3 gives "12.340".
    return withFraction(digits, scale, negative, false);
}

std::string DateTime::toString() const {
    std::string out;
    appendDateTime(out, *this);
    return out;
}

std::string DateTimeExtended::toString() const {
    // Decoded parts outside these bounds fall back to the stored text verbatim. 3660000 days is a
    // little over 10,000 years.
    if (days < 0 || days > 3660000 || seconds < 0 || seconds >= 86400) return raw;
    std::string out = formatCivil(days + kExtendedEpoch, seconds);
    if (fraction != 0) {
        char buf[16];
        // Zero-padding to seven digits keeps the place values. Fraction 1234500 becomes "1234500"
        // and then ".12345"; fraction 1 becomes ".0000001".
        std::snprintf(buf, sizeof buf, "%07u", fraction);
        std::string f = buf;
        while (!f.empty() && f.back() == '0')
            f.pop_back();
        out += "." + f;
    }
    return out;
}

namespace {
// The stored byte behind each byte of a GUID's text: the first three groups
// are stored little-endian.
constexpr int kGuidTextOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
} // namespace

// The table reverses the first four bytes, then each of the next two pairs, and keeps the last
// eight as stored. fromTextOrder applies the same table in the other direction, so the two
// functions undo each other.
base::GuidBytes Guid::textOrder() const {
    base::GuidBytes t{};
    for (std::size_t i = 0; i < 16; ++i)
        t[i] = bytes[static_cast<std::size_t>(kGuidTextOrder[i])];
    return t;
}

Guid Guid::fromTextOrder(const base::GuidBytes& text) {
    Guid g;
    for (std::size_t i = 0; i < 16; ++i)
        g.bytes[static_cast<std::size_t>(kGuidTextOrder[i])] = text[i];
    return g;
}

std::string Guid::toString() const {
    return base::formatGuid(textOrder());
}

std::string Value::toText() const {
    std::string out;
    appendText(out);
    return out;
}

namespace {
// A number's shortest exact text (std::to_chars) appended to `out`.
template <typename Number> void appendNumber(std::string& out, Number x) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    out.append(buf, r.ptr);
}
} // namespace

void Value::appendText(std::string& out) const {
    // Each alternative appends its text to the caller's string. NULL (monostate) appends nothing,
    // which gives an empty cell. A bool gives "1" or "0".
    struct Visitor {
        std::string& out;
        void operator()(std::monostate) const {}
        void operator()(bool b) const { out.push_back(b ? '1' : '0'); }
        void operator()(std::int64_t i) const { appendNumber(out, i); }
        void operator()(float f) const { appendNumber(out, f); }
        void operator()(double d) const { appendNumber(out, d); }
        void operator()(const Currency& c) const { out += c.toString(); }
        void operator()(const Decimal& d) const { out += d.toString(); }
        void operator()(const DateTime& d) const { appendDateTime(out, d); }
        void operator()(const DateTimeExtended& d) const { out += d.toString(); }
        void operator()(const std::u16string& s) const { appendUtf8(out, s); }
        // Writes lowercase hex, two characters per byte, so bytes {0x0a, 0xff} give "0aff". The
        // reserve call sizes the buffer once for the whole run.
        void operator()(const Bytes& b) const {
            static const char* hex = "0123456789abcdef";
            out.reserve(out.size() + b.size() * 2);
            for (std::uint8_t x : b) {
                out.push_back(hex[x >> 4]);
                out.push_back(hex[x & 15]);
            }
        }
        void operator()(const Guid& g) const { out += g.toString(); }
        // A complex column shows only a tag for its kind; its id is not written.
        void operator()(const ComplexRef& c) const { out += c.attachment ? "<attachment>" : "<complex>"; }
    };
    std::visit(Visitor{out}, data);
}

} // namespace jet
