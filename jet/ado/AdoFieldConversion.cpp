// AdoFieldConversion: the conversions of an assigned value to a column's
// type. Numbers go through an exact decimal form (digits and a power of ten)
// so that rounding to a whole number, to currency's 4 decimals or to a
// decimal column's scale is exact and half to even; floating-point results
// come from the same digits.
//
// Relies on: AdoFieldConversion.h, AdoError.h, Database.h value types,
// ValueText.h (the number grammar and the calendar).
// Guarantees: see the header.
#include "ado/AdoFieldConversion.h"

#include "DecimalText.h"
#include "ado/AdoError.h"
#include "common/DateText.h"
#include "common/ValueText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace jet::ado {
namespace {

using u128 = unsigned __int128;

[[noreturn]] void refuse(const Column& c, const std::string& why) {
    throw AdoError(ErrorCode::InvalidValue, c.name, why);
}

bool blank(char16_t ch) {
    return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n';
}

std::u16string trim(const std::u16string& t) {
    std::size_t b = 0, e = t.size();
    while (b < e && blank(t[b]))
        ++b;
    while (e > b && blank(t[e - 1]))
        --e;
    return t.substr(b, e - b);
}

// The value as a message shows it: texts quoted and cut short.
std::string describe(const Variant& v) {
    if (v.type() != VarType::BStr) return v.toString();
    const std::u16string& t = v.text();
    constexpr std::size_t kShown = 40;
    if (t.size() <= kShown) return "\"" + toUtf8(t) + "\"";
    return "\"" + toUtf8(t.substr(0, kShown)) + "...\"";
}

// ---- exact numbers ----------------------------------------------------------------------

using Exact = DecimalText;

Exact exactFromAscii(const std::string& s) {
    return *parseNumberText(fromUtf8(s));
}

std::string shortest(double d) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// The number a variant stands for; texts must be numbers.
Exact exactOf(const Variant& v, const Column& c) {
    switch (v.type()) {
    case VarType::Bool:
    case VarType::I2:
    case VarType::I4:
    case VarType::I8:
    case VarType::UI1:
        return exactFromAscii(std::to_string(v.asInt()));
    case VarType::R4:
    case VarType::R8:
    case VarType::Date: {
        const double d = v.asDouble();
        if (!std::isfinite(d)) refuse(c, describe(v) + " is not a finite number");
        return exactFromAscii(v.type() == VarType::R4 ? shortest(static_cast<float>(d)) : shortest(d));
    }
    case VarType::Currency: {
        Exact x = exactFromAscii(std::to_string(v.currencyScaled()));
        if (!x.isZero()) x.exponent -= 4;
        return x;
    }
    case VarType::Decimal:
        return exactFromAscii(v.decimal().toString());
    case VarType::BStr:
        if (auto x = parseNumberText(v.text())) return *x;
        refuse(c, describe(v) + " is not a number");
    default:
        refuse(c, "a byte array is not a number");
    }
}

// ---- plain decimals ----------------------------------------------------------------------
// A row copied from another file brings its numbers as the plain texts a
// reader writes (base::isPlainDecimal: an optional "-", digits, at most one
// "." among them). Such a text is answered here without the exact decimal
// form whenever the answer is plainly the same - a whole number that fits,
// an amount of at most 4 nonzero decimals, a real read straight from the
// text - and left to the general conversion otherwise (rounding, a value
// out of range, zero of a real, anything longer).

// The digits of a plain decimal text of at most kMostPlain characters.
struct PlainDecimal {
    bool negative = false;
    std::u16string_view whole;    // the digits before the point, maybe none
    std::u16string_view fraction; // the digits after it, maybe none
};

constexpr std::size_t kMostPlain = 40;

std::optional<PlainDecimal> plainDecimal(const std::u16string& t) {
    if (t.size() > kMostPlain || !base::isPlainDecimal(std::u16string_view(t))) return std::nullopt;
    PlainDecimal p;
    p.negative = t[0] == u'-';
    const std::u16string_view digits = std::u16string_view(t).substr(p.negative ? 1 : 0);
    const std::size_t point = digits.find(u'.');
    p.whole = digits.substr(0, point);
    p.fraction = point == std::u16string_view::npos ? std::u16string_view() : digits.substr(point + 1);
    return p;
}

// The plain decimal's whole digits and its first `decimals` fraction digits
// as one number (the value times 10^decimals, sign apart), when the fraction
// holds nothing past them but zeros and the number has at most 18 digits.
std::optional<std::uint64_t> plainScaled(const PlainDecimal& p, std::size_t decimals) {
    for (std::size_t i = decimals; i < p.fraction.size(); ++i)
        if (p.fraction[i] != u'0') return std::nullopt;
    std::uint64_t n = 0;
    std::size_t digits = 0;
    auto take = [&](char16_t ch) {
        if (n == 0 && ch == u'0') return true; // a leading zero
        if (++digits > 18) return false;
        n = n * 10 + static_cast<unsigned>(ch - u'0');
        return true;
    };
    for (char16_t ch : p.whole)
        if (!take(ch)) return std::nullopt;
    for (std::size_t i = 0; i < decimals; ++i)
        if (!take(i < p.fraction.size() ? p.fraction[i] : u'0')) return std::nullopt;
    return n;
}

std::optional<std::int64_t> plainWhole(const Variant& v, std::int64_t lo, std::int64_t hi) {
    if (v.type() != VarType::BStr) return std::nullopt;
    const std::optional<PlainDecimal> p = plainDecimal(v.text());
    const std::optional<std::uint64_t> m = p ? plainScaled(*p, 0) : std::nullopt;
    if (!m) return std::nullopt;
    const std::int64_t n = p->negative ? -static_cast<std::int64_t>(*m) : static_cast<std::int64_t>(*m);
    if (n < lo || n > hi) return std::nullopt;
    return n;
}

// A nonzero plain decimal read as the nearest double: the same reading as
// the exact form's, both rounding the same value once.
std::optional<double> plainReal(const Variant& v, double max) {
    if (v.type() != VarType::BStr) return std::nullopt;
    const std::u16string& t = v.text();
    if (!plainDecimal(t)) return std::nullopt;
    char ascii[kMostPlain];
    for (std::size_t i = 0; i < t.size(); ++i)
        ascii[i] = static_cast<char>(t[i]);
    double d = 0;
    const auto r = std::from_chars(ascii, ascii + t.size(), d);
    if (r.ec != std::errc() || r.ptr != ascii + t.size() || d == 0 || std::fabs(d) > max) return std::nullopt;
    return d;
}

// |x| * 10^scale rounded half to even; nullopt beyond 38 digits.
std::optional<u128> scaledMagnitude(const Exact& x, int scale) {
    if (x.isZero()) return u128{0};
    constexpr std::int64_t kMaxDigits = 38;
    const std::int64_t e = x.exponent + scale;
    const auto length = static_cast<std::int64_t>(x.digits.size());
    std::string keep;
    bool up = false;
    if (e >= 0) {
        if (length + e > kMaxDigits) return std::nullopt;
        keep = x.digits + std::string(static_cast<std::size_t>(e), '0');
    } else {
        const std::int64_t kept = length + e;
        if (kept < 0) return u128{0}; // below half a unit
        if (kept > kMaxDigits) return std::nullopt;
        keep = x.digits.substr(0, static_cast<std::size_t>(kept));
        const char next = x.digits[static_cast<std::size_t>(kept)];
        const bool more =
            x.digits.find_first_not_of('0', static_cast<std::size_t>(kept) + 1) != std::string::npos;
        if (next > '5' || (next == '5' && more))
            up = true;
        else if (next == '5')
            up = !keep.empty() && (keep.back() - '0') % 2 == 1;
    }
    u128 m = 0;
    for (char d : keep)
        m = m * 10 + static_cast<unsigned>(d - '0');
    return up ? m + 1 : m;
}

std::int64_t wholeNumber(const Variant& v, const Column& c, std::int64_t lo, std::int64_t hi,
                         const char* typeName) {
    if (const std::optional<std::int64_t> n = plainWhole(v, lo, hi)) return *n;
    const Exact x = exactOf(v, c);
    const std::optional<u128> m = scaledMagnitude(x, 0);
    // The largest magnitude allowed: -lo computed without overflowing for the 64-bit minimum.
    const u128 limit = !x.negative ? static_cast<u128>(hi) : (lo == 0 ? 0 : static_cast<u128>(-(lo + 1)) + 1);
    if (!m || *m > limit)
        refuse(c, describe(v) + " is outside the range of " + typeName + " (" + std::to_string(lo) + " to " +
                      std::to_string(hi) + ")");
    if (!x.negative) return static_cast<std::int64_t>(*m);
    if (*m == static_cast<u128>(std::numeric_limits<std::int64_t>::max()) + 1)
        return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(*m);
}

double floating(const Variant& v, const Column& c, double max, const char* typeName) {
    if (const std::optional<double> d = plainReal(v, max)) return *d;
    const Exact x = exactOf(v, c);
    if (x.isZero()) return 0.0;
    const std::int64_t magnitude = static_cast<std::int64_t>(x.digits.size()) + x.exponent;
    const auto tooLarge = [&] { refuse(c, describe(v) + " is too large for " + typeName); };
    if (magnitude < -400) return 0.0; // underflows to zero, as a conversion rounds it
    if (magnitude > 400) tooLarge();
    const std::string s = (x.negative ? "-" : "") + x.digits + "e" + std::to_string(x.exponent);
    double d = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
        if (magnitude < 0) return 0.0;
        tooLarge();
    }
    // A Single takes every number that rounds to a finite Single: the
    // shortest text of its largest value ("3.4028235e+38") reads as a double
    // a little above it.
    const bool single = max == static_cast<double>(std::numeric_limits<float>::max());
    if (std::fabs(d) > max && !(single && std::isfinite(static_cast<float>(d)))) tooLarge();
    return d;
}

Variant currency(const Variant& v, const Column& c) {
    if (v.type() == VarType::BStr)
        if (const std::optional<PlainDecimal> p = plainDecimal(v.text()))
            if (const std::optional<std::uint64_t> m = plainScaled(*p, 4))
                return Variant::fromCurrency(p->negative ? -static_cast<std::int64_t>(*m)
                                                         : static_cast<std::int64_t>(*m));
    const Exact x = exactOf(v, c);
    const std::optional<u128> m = scaledMagnitude(x, 4);
    const u128 limit = static_cast<u128>(std::numeric_limits<std::int64_t>::max()) + (x.negative ? 1 : 0);
    if (!m || *m > limit) refuse(c, describe(v) + " is outside the range of Currency");
    if (!x.negative) return Variant::fromCurrency(static_cast<std::int64_t>(*m));
    if (*m == limit) return Variant::fromCurrency(std::numeric_limits<std::int64_t>::min());
    return Variant::fromCurrency(-static_cast<std::int64_t>(*m));
}

Variant decimal(const Variant& v, const Column& c) {
    constexpr int kMaxPrecision = 28;
    const int precision = c.precision > 0 && c.precision <= kMaxPrecision ? c.precision : kMaxPrecision;
    const int scale = c.scale < 0 ? 0 : (c.scale > precision ? precision : c.scale);
    const Exact x = exactOf(v, c);
    const std::optional<u128> m = scaledMagnitude(x, scale);
    u128 limit = 1;
    for (int i = 0; i < precision; ++i)
        limit *= 10;
    if (!m || *m >= limit)
        refuse(c, describe(v) + " does not fit a decimal of precision " + std::to_string(precision) +
                      " and scale " + std::to_string(scale));
    Decimal d;
    d.negative = x.negative && *m != 0;
    d.precision = static_cast<std::uint8_t>(precision);
    d.scale = static_cast<std::uint8_t>(scale);
    d.high = static_cast<std::uint64_t>(*m >> 64);
    d.low = static_cast<std::uint64_t>(*m);
    return Variant::fromDecimal(d);
}

bool equalsIgnoringCase(const std::u16string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char16_t ch = a[i];
        if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
        if (ch != static_cast<unsigned char>(b[i])) return false;
    }
    return i == a.size() && !b[i];
}

Variant boolean(const Variant& v, const Column& c) {
    if (v.type() == VarType::BStr) {
        if (const std::optional<PlainDecimal> p = plainDecimal(v.text())) {
            const auto nonzero = [](std::u16string_view digits) {
                return digits.find_first_not_of(u'0') != std::u16string_view::npos;
            };
            return Variant::fromBool(nonzero(p->whole) || nonzero(p->fraction));
        }
        const std::u16string t = trim(v.text());
        if (equalsIgnoringCase(t, "true")) return Variant::fromBool(true);
        if (equalsIgnoringCase(t, "false")) return Variant::fromBool(false);
        if (auto x = parseNumberText(t)) return Variant::fromBool(!x->isZero());
        refuse(c, describe(v) + " is not True, False or a number");
    }
    return Variant::fromBool(!exactOf(v, c).isZero());
}

// ---- dates --------------------------------------------------------------------------------

constexpr std::int64_t kTicksPerDay = 864000000000; // 100 ns units

// A date text as field assignments read it (DateText.h, strict).
std::optional<DateTextParts> parseDate(const std::u16string& text) {
    return readDateText(toUtf8(trim(text)), true);
}

std::int64_t dayNumber(const DateTextParts& p) {
    return daysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day));
}

std::int64_t ticksOfDay(const DateTextParts& p) {
    return p.secondsOfDay() * 10000000LL + static_cast<std::int64_t>(p.fraction);
}

// OLE day number of the parts: whole days from 1899-12-30, the time of day
// as the fraction, which points away from zero before that day.
double oleDays(const DateTextParts& p) {
    const std::int64_t day = dayNumber(p) - kOleEpoch;
    const double fraction = static_cast<double>(ticksOfDay(p)) / static_cast<double>(kTicksPerDay);
    return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

Variant oleDate(const Variant& v, const Column& c) {
    constexpr double first = static_cast<double>(daysFromCivil(100, 1, 1) - kOleEpoch);
    constexpr double end = static_cast<double>(daysFromCivil(10000, 1, 1) - kOleEpoch);
    if (v.type() == VarType::BStr) {
        const auto p = parseDate(v.text());
        if (!p) refuse(c, describe(v) + " is not a date (YYYY-MM-DD [HH:MM[:SS]] or HH:MM[:SS])");
        if (p->year < 100) refuse(c, describe(v) + " is before the year 100");
        return Variant::fromDouble(VarType::Date, oleDays(*p));
    }
    const double d = v.type() == VarType::Date ? v.asDouble()
                                               : floating(v, c, std::numeric_limits<double>::max(), "a date");
    if (!std::isfinite(d) || std::trunc(d) < first || d >= end)
        refuse(c, describe(v) + " is outside the dates from 100-01-01 to 9999-12-31");
    return Variant::fromDouble(VarType::Date, d);
}

Variant extendedDate(const Variant& v, const Column& c) {
    DateTimeExtended x;
    if (v.type() == VarType::BStr) {
        const auto p = parseDate(v.text());
        if (!p) refuse(c, describe(v) + " is not a date (YYYY-MM-DD [HH:MM[:SS[.fffffff]]])");
        if (p->year < 1) refuse(c, describe(v) + " is before the year 1");
        x.days = dayNumber(*p) - kExtendedEpoch;
        x.seconds = ticksOfDay(*p) / 10000000;
        x.fraction = p->fraction;
    } else {
        const Variant date = oleDate(v, c);
        const double d = date.asDouble();
        const double whole = std::trunc(d);
        // Classic dates carry milliseconds at best; more digits would be noise.
        std::int64_t ms = std::llround(std::fabs(d - whole) * 86400000.0);
        std::int64_t day = static_cast<std::int64_t>(whole);
        if (ms >= 86400000) {
            ms -= 86400000;
            ++day;
        }
        x.days = day + kOleEpoch - kExtendedEpoch;
        x.seconds = ms / 1000;
        x.fraction = static_cast<std::uint32_t>(ms % 1000 * 10000);
    }
    return Variant::fromText(fromUtf8(x.toString()));
}

// ---- text, bytes, GUIDs -------------------------------------------------------------------

// A text for a Text column is refused when longer than the column holds.
void checkTextLength(const std::u16string& t, const Variant& v, const Column& c) {
    if (c.type() == ColumnType::Text && c.charLength > 0 && t.size() > static_cast<std::size_t>(c.charLength))
        refuse(c, describe(v) + " has " + std::to_string(t.size()) + " characters; the field holds at most " +
                      std::to_string(c.charLength));
}

Variant text(const Variant& v, const Column& c) {
    std::u16string t;
    switch (v.type()) {
    case VarType::BStr:
        t = v.text();
        break;
    case VarType::Bool:
        t = v.asInt() != 0 ? u"True" : u"False";
        break;
    case VarType::ByteArray:
        refuse(c, "a byte array is not text");
    default:
        t = fromUtf8(v.toString());
    }
    checkTextLength(t, v, c);
    return Variant::fromText(std::move(t));
}

} // namespace

std::optional<base::GuidBytes> parseBracedGuid(std::u16string_view text) {
    // The braced form is ASCII alone: a text with any other character is
    // refused as base::parseGuid refuses its UTF-8 form.
    constexpr std::size_t kBraced = 38;
    if (text.size() != kBraced) return std::nullopt;
    char ascii[kBraced];
    for (std::size_t i = 0; i < kBraced; ++i) {
        if (text[i] >= 0x80) return std::nullopt;
        ascii[i] = static_cast<char>(text[i]);
    }
    return base::parseGuid(std::string_view(ascii, kBraced), true);
}

namespace {

int hexValue(char16_t ch) {
    if (ch >= u'0' && ch <= u'9') return ch - u'0';
    if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
    return -1;
}

Variant bytes(const Variant& v, const Column& c) {
    std::vector<std::uint8_t> b;
    if (v.type() == VarType::ByteArray) {
        b = v.bytes();
    } else if (v.type() == VarType::BStr) {
        const std::u16string t = trim(v.text());
        bool ok = t.size() % 2 == 0;
        for (std::size_t i = 0; ok && i < t.size(); i += 2) {
            const int hi = hexValue(t[i]), lo = hexValue(t[i + 1]);
            ok = hi >= 0 && lo >= 0;
            if (ok) b.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        }
        if (!ok) refuse(c, describe(v) + " is not a sequence of hex digit pairs");
    } else {
        refuse(c, describe(v) + " is not a byte array");
    }
    if (c.type() == ColumnType::Binary && c.size > 0 && b.size() > static_cast<std::size_t>(c.size))
        refuse(c, "the value has " + std::to_string(b.size()) + " bytes; the field holds at most " +
                      std::to_string(c.size));
    return Variant::fromBytes(std::move(b));
}

Variant guid(const Variant& v, const Column& c) {
    if (v.type() != VarType::BStr) refuse(c, describe(v) + " is not a GUID text");
    const auto g = parseBracedGuid(trim(v.text()));
    if (!g) refuse(c, describe(v) + " is not a GUID ({XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX})");
    const std::string text = base::formatGuid(*g);
    return Variant::fromText(std::u16string(text.begin(), text.end())); // ASCII
}

} // namespace

Variant convertForColumn(const Variant& v, const Column& c) {
    const ColumnType type = c.type();
    if (type == ColumnType::Complex || type == ColumnType::Attachment)
        throw AdoError(ErrorCode::NotSupportedYet, "Writing attachment and multi-value fields");
    if (v.isNull()) {
        if (type == ColumnType::Boolean) refuse(c, "a Yes/No field cannot hold NULL");
        return Variant::null();
    }
    switch (type) {
    case ColumnType::Boolean:
        return boolean(v, c);
    case ColumnType::Byte:
        return Variant::fromInt(VarType::UI1, wholeNumber(v, c, 0, 255, "a Byte"));
    case ColumnType::Integer:
        return Variant::fromInt(VarType::I2, wholeNumber(v, c, -32768, 32767, "an Integer"));
    case ColumnType::Long:
        return Variant::fromInt(VarType::I4, wholeNumber(v, c, std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max(), "a Long"));
    case ColumnType::BigInt:
        return Variant::fromInt(VarType::I8,
                                wholeNumber(v, c, std::numeric_limits<std::int64_t>::min(),
                                            std::numeric_limits<std::int64_t>::max(), "a BigInt"));
    case ColumnType::Single:
        return Variant::fromDouble(
            VarType::R4, static_cast<float>(floating(v, c, std::numeric_limits<float>::max(), "a Single")));
    case ColumnType::Double:
        return Variant::fromDouble(VarType::R8,
                                   floating(v, c, std::numeric_limits<double>::max(), "a Double"));
    case ColumnType::Currency:
        return currency(v, c);
    case ColumnType::Decimal:
        return decimal(v, c);
    case ColumnType::DateTime:
        return oleDate(v, c);
    case ColumnType::DateTimeExtended:
        return extendedDate(v, c);
    case ColumnType::GUID:
        return guid(v, c);
    case ColumnType::Text:
    case ColumnType::Memo:
        return text(v, c);
    case ColumnType::Binary:
    case ColumnType::OLE:
        return bytes(v, c);
    default:
        throw AdoError(ErrorCode::NotSupportedYet, "Writing fields of type " + columnTypeName(c.typeCode));
    }
}

Variant convertForColumn(Variant&& v, const Column& c) {
    // A text is held as it was given (a text variant carries nothing else).
    const ColumnType type = c.type();
    if (v.type() == VarType::BStr && (type == ColumnType::Text || type == ColumnType::Memo)) {
        checkTextLength(v.text(), v, c);
        return std::move(v);
    }
    return convertForColumn(static_cast<const Variant&>(v), c);
}

Value storedValue(const Variant& v, const Column& column) {
    Value out;
    switch (v.type()) {
    case VarType::Empty:
    case VarType::Null:
        break;
    case VarType::Bool:
        out.data = v.asInt() != 0;
        break;
    case VarType::I2:
    case VarType::I4:
    case VarType::I8:
    case VarType::UI1:
        out.data = v.asInt();
        break;
    case VarType::R4:
        out.data = static_cast<float>(v.asDouble());
        break;
    case VarType::R8:
        out.data = v.asDouble();
        break;
    case VarType::Currency:
        out.data = Currency{v.currencyScaled()};
        break;
    case VarType::Decimal:
        out.data = v.decimal();
        break;
    case VarType::Date:
        out.data = DateTime{v.asDouble()};
        break;
    case VarType::BStr:
        if (column.type() == ColumnType::GUID) {
            const auto bytes = parseBracedGuid(v.text());
            if (!bytes) throw AdoError(ErrorCode::InvalidValue, column.name, "not a GUID");
            out.data = Guid::fromTextOrder(*bytes);
        } else {
            out.data = v.text();
        }
        break;
    case VarType::ByteArray:
        out.data = v.bytes();
        break;
    }
    return out;
}

} // namespace jet::ado
