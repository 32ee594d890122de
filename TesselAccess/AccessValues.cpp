// The Access driver's value conversions (see AccessValues.h).
#include "AccessValues.h"

#include "AccessTextRules.h"

#include "COleDateTime.h"
#include "CTLAccessException.h"
#include "CTLDateTimeParser.h"
#include "Calendar.h"
#include "DateTextReader.h"
#include "DecimalText.h"
#include "Numbers.h"
#include "ado/AdoVariant.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <variant>

namespace accessvalues {

namespace {

using jet::ado::Variant;
using jet::ado::VarType;
using tl::IsOneOf;

[[noreturn]] void Refuse(const CString& field, const CString& text, const char16_t* what) {
    throw CTLAccessException::FromValueError(field, u"'" + text + u"' " + what);
}

// ---- OLE objects. Every read checks that its bytes lie inside the array.

class ByteReader {
public:
    ByteReader(const std::uint8_t* bytes, std::size_t length) : bytes_(bytes), length_(length) {}
    std::size_t Remaining() const { return length_ - at_; }
    std::size_t Position() const { return at_; }
    bool U16(std::uint16_t& out) {
        if (Remaining() < 2) return false;
        out = static_cast<std::uint16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
        at_ += 2;
        return true;
    }
    bool U32(std::uint32_t& out) {
        if (Remaining() < 4) return false;
        out = static_cast<std::uint32_t>(bytes_[at_]) | static_cast<std::uint32_t>(bytes_[at_ + 1]) << 8 |
              static_cast<std::uint32_t>(bytes_[at_ + 2]) << 16 |
              static_cast<std::uint32_t>(bytes_[at_ + 3]) << 24;
        at_ += 4;
        return true;
    }
    bool Skip(std::size_t count) {
        if (Remaining() < count) return false;
        at_ += count;
        return true;
    }
    // A text ended by a NUL byte (the NUL is passed, not kept).
    bool TextToNul(std::string& out) {
        const void* nul = std::memchr(bytes_ + at_, 0, Remaining());
        if (!nul) return false;
        const std::size_t end = static_cast<const std::uint8_t*>(nul) - bytes_;
        out.assign(reinterpret_cast<const char*>(bytes_ + at_), end - at_);
        at_ = end + 1;
        return true;
    }
    // A text of the EmbeddedObject form: a 4-byte length that counts the
    // terminating NUL, then the characters.
    bool LengthPrefixedText(std::string& out) {
        std::uint32_t length = 0;
        if (!U32(length) || Remaining() < length) return false;
        out.clear();
        if (length == 0) return true;
        if (bytes_[at_ + length - 1] != 0) return false;
        out.assign(reinterpret_cast<const char*>(bytes_ + at_), length - 1);
        at_ += length;
        return true;
    }
    const std::uint8_t* Here() const { return bytes_ + at_; }

private:
    const std::uint8_t* bytes_;
    std::size_t length_;
    std::size_t at_ = 0;
};

constexpr std::uint16_t kOleSignature = 0x1C15;
constexpr std::size_t kOleHeaderMinimum = 20;
constexpr std::uint32_t kOleEmbedded = 2;
constexpr std::uint16_t kOleNoExtent = 0xFFFF;
constexpr std::uint32_t kOle1Version = 0x0501;
constexpr std::uint32_t kOle1Embedded = 2;
constexpr std::uint16_t kPackageSignature = 2;
constexpr std::uint16_t kPackageLinkedFile = 1;
constexpr std::uint16_t kPackageEmbeddedFile = 3;

struct Span {
    const std::uint8_t* data;
    std::size_t length;
};

// The header's size when the bytes open with a valid object header.
std::optional<std::size_t> ObjectHeaderSize(const std::uint8_t* bytes, std::size_t length) {
    if (length < kOleHeaderMinimum) return std::nullopt;
    ByteReader r(bytes, length);
    std::uint16_t signature = 0, headerSize = 0, nameLength = 0, classLength = 0, nameOffset = 0,
                  classOffset = 0, width = 0, height = 0;
    std::uint32_t objectType = 0;
    r.U16(signature);
    r.U16(headerSize);
    r.U32(objectType);
    r.U16(nameLength);
    r.U16(classLength);
    r.U16(nameOffset);
    r.U16(classOffset);
    r.U16(width);
    r.U16(height);
    if (signature != kOleSignature || headerSize > length || length - headerSize < 8) return std::nullopt;
    if (objectType != kOleEmbedded || width != kOleNoExtent || height != kOleNoExtent) return std::nullopt;
    auto textFits = [&](std::size_t offset, std::size_t size) {
        return offset < headerSize && size > 0 && offset + size <= headerSize &&
               bytes[offset + size - 1] == 0;
    };
    if (!textFits(nameOffset, nameLength) || !textFits(classOffset, classLength)) return std::nullopt;
    return headerSize;
}

// Reads a linked package's file; nullopt when it is not a regular file of
// 1..limit bytes or cannot be read whole. Opened without following a FIFO's
// wait, and checked on the open file itself, so what is checked is what is
// read.
std::optional<std::vector<std::uint8_t>> ReadLinkedFile(const std::string& path, std::uint64_t limit) {
    if (path.empty()) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        static_cast<std::uint64_t>(info.st_size) > limit)
        return std::nullopt;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return data;
}

// ---- texts of numbers and dates, as the model's setters write them ("%d",
// "%I64d", "%f", "%Y-%m-%d %H:%M:%S" in US-ASCII), made without the general
// formatter: a whole table passes through here value by value. Each text is
// written straight into the value's own buffer (it holds no zero byte), as
// SetString would store it, with no copy made on the way, and each writer
// says whether its text is a plain decimal (CTLVariant::SetWrittenNumber),
// so that comparing it need not look at it again.

// The longest texts written here: a 64-bit integer, a currency amount, a
// double's or a single's shortest text.
constexpr int kMostIntegerText = 20;
constexpr int kMostCurrencyText = 24;
constexpr int kMostRealText = 32;
// "YYYY-MM-DD HH:MM:SS.mmm".
constexpr int kDateTimeText = 23;

// "00" to "99": two digits written as one pair.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* TwoDigits(char* at, unsigned value) {
    std::memcpy(at, kDigitPairs + 2 * value, 2);
    return at + 2;
}

template <typename Write> void SetAscii(CTLVariant& value, int most, int type, Write&& write) {
    value.SetWrittenNumber(most, type, std::forward<Write>(write));
}

// ---- the last text written of each kind, per thread. A synchronisation
// compares a row by reading each field of the source's row and then the same
// field of the destination's: for an unchanged row the second conversion is
// the first one again. Each thread keeps, per kind of conversion, the exact
// bits of the last input and the text written for it, and an input of that
// kind with the same bits is given that text. This is exact: the text is a
// function of the kind and the bits alone (the type tag is set apart by the
// caller), and bits that differ - 0.0 and -0.0, two NaNs - never share a
// text; a single and a double are kept apart. Per thread, so nothing is
// locked or shared. Only the reals and the dates are kept: an integer's or
// an amount's text is written faster than it would be looked up.

enum class TextKind { Single, Double, Date, Count };

struct LastText {
    std::uint64_t bits = 0;
    bool held = false;
    bool plain = false; // the text is a plain decimal
    int length = 0;
    char text[kMostRealText] = {}; // room for the longest text of every kind
};

// Reached for every real and date read, so without a call into the dynamic
// loader for the thread's block: the library is loaded with the program,
// and one loaded later still finds these few bytes in the loader's reserve.
constexpr int kTextKinds = static_cast<int>(TextKind::Count);
__attribute__((tls_model("initial-exec"))) thread_local LastText tLastTexts[kTextKinds];

// SetAscii for a conversion of `kind` whose text depends only on `bits`:
// the last text of that kind when the bits are the same, else `write`'s,
// kept for the next. Whole rooms are copied (`most` bytes, which the value's
// room and the kept text both hold): a copy of a known size takes no call.
template <int most, typename Write>
void SetRemembered(CTLVariant& value, TextKind kind, std::uint64_t bits, int type, Write&& write) {
    static_assert(most <= kMostRealText);
    LastText& last = tLastTexts[static_cast<int>(kind)];
    if (last.held && last.bits == bits) {
        SetAscii(value, most, type, [&](char* room, bool& plain) {
            std::memcpy(room, last.text, static_cast<std::size_t>(most));
            plain = last.plain;
            return room + last.length;
        });
        return;
    }
    SetAscii(value, most, type, [&](char* room, bool& plain) {
        char* const end = write(room, plain);
        last.plain = plain;
        last.length = static_cast<int>(end - room);
        std::memcpy(last.text, room, static_cast<std::size_t>(most));
        last.bits = bits;
        last.held = true;
        return end;
    });
}

template <typename T> std::uint64_t BitsOf(T number) {
    static_assert(sizeof(T) <= sizeof(std::uint64_t) && std::is_trivially_copyable_v<T>);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof number);
    return bits;
}

void SetInteger(CTLVariant& value, std::int64_t number, int type) {
    SetAscii(value, kMostIntegerText, type, [&](char* room, bool& plain) {
        plain = true;
        return std::to_chars(room, room + kMostIntegerText, number).ptr;
    });
}

// A currency amount (scaled by 10^4) with six decimals, from its exact
// digits: the amount never passes through a double, so amounts past a
// double's 15 digits keep every digit.
void SetCurrency(CTLVariant& value, std::int64_t scaled, int type) {
    const bool negative = scaled < 0;
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-(scaled + 1)) + 1 : static_cast<std::uint64_t>(scaled);
    SetAscii(value, kMostCurrencyText, type, [&](char* room, bool& plain) {
        plain = true;
        char* at = room;
        if (negative) *at++ = '-';
        at = std::to_chars(at, room + kMostCurrencyText, magnitude / 10000).ptr;
        const unsigned fraction = static_cast<unsigned>(magnitude % 10000);
        *at++ = '.';
        at = TwoDigits(at, fraction / 100);
        at = TwoDigits(at, fraction % 100);
        *at++ = '0';
        *at++ = '0';
        return at;
    });
}

// The shortest text that reads back as the same double, exactly as
// std::to_chars writes it, made without its general algorithm for the
// usual amounts: a decimal of at most 15 significant digits and at most 9
// decimals. Such a decimal is the only one of at most 15 significant digits
// that reads as the double (a double keeps 15 digits: two such decimals
// reading alike would print back alike), so it is the shortest text, and
// to_chars writes it in the fixed form when that is not longer than the
// scientific one. Anything else - other values, a scientific form that is
// shorter, zero, NaN, infinities - takes std::to_chars. A decimal reads as
// the double exactly when its whole digits divided by its power of ten do:
// both are that quotient rounded once. `plain`: the text is a plain decimal
// (set for the usual amounts only).
char* ShortestDoubleText(char* out, char* last, double number, bool& plain) {
    static constexpr double kTens[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    constexpr int kMostDecimals = 9;
    const double magnitude = std::fabs(number);
    if (magnitude >= 1e-9 && magnitude < 1e15) {
        for (int decimals = 0; decimals <= kMostDecimals; ++decimals) {
            // The nearest whole number, any one that passes the check will
            // do (below 10^15 it is exact as a double).
            const double scaled = magnitude * kTens[decimals] + 0.5;
            if (!(scaled < 1e15)) break;
            std::uint64_t whole = static_cast<std::uint64_t>(scaled);
            if (static_cast<double>(whole) / kTens[decimals] != magnitude) continue;
            int places = decimals;
            while (places > 0 && whole % 10 == 0) {
                whole /= 10;
                --places;
            }
            char digits[24];
            const int count =
                static_cast<int>(std::to_chars(digits, digits + sizeof digits, whole).ptr - digits);
            int significant = count;
            while (significant > 1 && digits[significant - 1] == '0')
                --significant;
            const int exponent = count - 1 - places; // of the scientific form
            const int scientific =
                significant + (significant > 1 ? 1 : 0) + 2 + (exponent >= 100 || exponent <= -100 ? 3 : 2);
            const int fixed = places == 0 ? count : count > places ? count + 1 : 2 + places;
            if (fixed > scientific || last - out < fixed + 1) break;
            char* at = out;
            if (std::signbit(number)) *at++ = '-';
            if (places == 0) {
                std::memcpy(at, digits, static_cast<std::size_t>(count));
                at += count;
            } else if (count > places) {
                std::memcpy(at, digits, static_cast<std::size_t>(count - places));
                at += count - places;
                *at++ = '.';
                std::memcpy(at, digits + count - places, static_cast<std::size_t>(places));
                at += places;
            } else {
                *at++ = '0';
                *at++ = '.';
                for (int i = count; i < places; ++i)
                    *at++ = '0';
                std::memcpy(at, digits, static_cast<std::size_t>(count));
                at += count;
            }
            plain = true;
            return at;
        }
    }
    return std::to_chars(out, last, number).ptr;
}

// A single's and a double's shortest texts, as numbers.
void SetSingle(CTLVariant& value, float number) {
    SetRemembered<kMostRealText>(
        value, TextKind::Single, BitsOf(number), DATATYPE_NUMERIC,
        [&](char* room, bool&) { return std::to_chars(room, room + kMostRealText, number).ptr; });
}

void SetDouble(CTLVariant& value, double number) {
    SetRemembered<kMostRealText>(value, TextKind::Double, BitsOf(number), DATATYPE_NUMERIC,
                                 [&](char* room, bool& plain) {
                                     return ShortestDoubleText(room, room + kMostRealText, number, plain);
                                 });
}

// OLE days of 0100-01-01 and 9999-12-31, the dates that split into parts.
constexpr double kFirstOleDay = -657434;
constexpr double kLastOleDay = 2958466;

// Before day 0 the time of day counts away from the day, so the first
// day's times lie between kFirstOleDay and the day before it.
bool PlainDateDays(double days) {
    return days > kFirstOleDay - 1 && days < kLastOleDay;
}

// A date's time of day is kept to the millisecond. The stored double holds
// what other engines write there (a time to the millisecond), and both the
// server's date types and the text form every driver reads carry a
// fraction: rounding it to the second changed such a value on its way
// anywhere, without a word. Nearer than a millisecond a day's double does
// not hold a time exactly (its last bit is a few hundredths of one in the
// year 9999), so the nearest millisecond is the value the file means.
constexpr std::int64_t kMillisecondsPerDay = 86400000;

// A time of day rounded up to a whole day moves into the next day; the
// last day has no next one to round into (its year would be 10000, which no
// text form holds), so it keeps its last millisecond. Reading and writing
// share it, so a value read and written again keeps its day.
void CarryIntoNextDay(std::int64_t& day, std::int64_t& millisecond) {
    if (millisecond < kMillisecondsPerDay) return;
    if (day + 1 >= static_cast<std::int64_t>(kLastOleDay)) {
        millisecond = kMillisecondsPerDay - 1;
    } else {
        millisecond -= kMillisecondsPerDay;
        day += 1;
    }
}

void SetDate(CTLVariant& value, double days, int type) {
    if (!PlainDateDays(days)) {
        value.SetDateTime(COleDateTime(days), type); // "Invalid DateTime" outside
        return;
    }
    SetRemembered<kDateTimeText>(value, TextKind::Date, BitsOf(days), type, [&](char* text, bool&) {
        // The day's sign is the date's; the fraction is the time of day
        // either way, rounded to the nearest millisecond (half of one rounds
        // up, into the next day when it must). A time on the second is
        // written "YYYY-MM-DD HH:MM:SS" as ever; any other gets ".f", the
        // milliseconds without their trailing zeros, as the server driver
        // writes a fraction it reads.
        std::int64_t day = 0, millisecond = 0;
        base::oleDayAndMillisecond(days, day, millisecond);
        CarryIntoNextDay(day, millisecond);
        std::int64_t year = 0;
        unsigned month = 0, dayOfMonth = 0;
        base::civilFromDays(day + base::kOleEpoch, year, month, dayOfMonth);
        char* end = base::writeDateTimeText(text, static_cast<unsigned>(year), month, dayOfMonth,
                                            static_cast<unsigned>(millisecond / 1000));
        unsigned fraction = static_cast<unsigned>(millisecond % 1000);
        if (fraction == 0) return end;
        *end++ = '.';
        *end++ = static_cast<char>('0' + fraction / 100);
        fraction %= 100;
        if (fraction != 0) {
            *end++ = static_cast<char>('0' + fraction / 10);
            fraction %= 10;
            if (fraction != 0) *end++ = static_cast<char>('0' + fraction);
        }
        return end;
    });
}

// A date of the form SetDate writes ("YYYY-MM-DD HH:MM:SS": nineteen
// characters, the strict form of base/DateTextReader.h with a date and a
// time, no fraction, zone or 'T'), read as the date parser and the platform
// reader would read it, without them: dates of a whole table pass here. To
// the parser such a text is its own date-and-time text, and the platform
// reader takes it as year, month, day, hour, minute and second in this
// order, so setting the parts gives the same date, or the same refusal (the
// parts are not checked here). nullopt for a text of another form, which
// takes the general path.
template <typename Unit> std::optional<COleDateTime> PlainDate(std::basic_string_view<Unit> s) {
    if (s.size() != 19 || s.find(Unit('T')) != s.npos) return std::nullopt;
    const std::optional<base::DateTextParts> p = base::readDateText(s, base::DateTextForm::Iso);
    if (!p || !p->hasDate || !p->hasTime || p->fractionDigits > 0 || p->hasZone) return std::nullopt;
    COleDateTime date;
    date.SetDateTime(p->year, p->month, p->day, p->hour, p->minute, p->second);
    return date;
}

// The day of a date text with a fraction of a second, "YYYY-MM-DD
// HH:MM:SS.f" (the form SetDate writes for a time off the second, and the
// server driver for its fractions; a time alone is on day 0 and a zone is
// cut, as the general path does), to the millisecond Access keeps: the
// fraction is rounded to the nearest one (half up). A time that is then on
// the second is made as COleDateTime makes it, the same double a text
// without the fraction gives; any other is the one nearest the exact
// number of milliseconds (one rounding, as other engines write it), which
// SetDate reads back as the same text, so a value read and written again
// keeps its double. nullopt for a text of another form or outside Access's
// years: it takes the general path.
std::optional<double> FractionDateDays(std::u16string_view s) {
    const std::optional<base::DateTextParts> p = base::readDateText(s, base::DateTextForm::Iso);
    if (!p || !p->hasTime || p->fractionDigits == 0 || !base::validDateParts(*p) ||
        (p->hasDate && (p->year < 100 || p->year > 9999)))
        return std::nullopt;
    std::int64_t day = p->hasDate ? base::daysFromCivil(p->year, static_cast<unsigned>(p->month),
                                                        static_cast<unsigned>(p->day)) -
                                        base::kOleEpoch
                                  : 0;
    std::int64_t millisecond = p->secondsOfDay() * 1000 + (p->fraction + 5000) / 10000;
    CarryIntoNextDay(day, millisecond); // as SetDate reads it
    if (millisecond % 1000 == 0) {
        const double time = static_cast<double>(millisecond / 1000) / 86400.0;
        return day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
    }
    const std::int64_t total =
        day >= 0 ? day * kMillisecondsPerDay + millisecond : day * kMillisecondsPerDay - millisecond;
    return static_cast<double>(total) / static_cast<double>(kMillisecondsPerDay);
}

std::optional<COleDateTime> PlainDate(const CString& text) {
    return PlainDate(std::u16string_view(text.str()));
}

// The same for a value's text when it is US-ASCII, as a reader writes a
// date (nullopt for any other charset).
std::optional<COleDateTime> PlainAsciiDate(const CTLVariant& value) {
    if (value.GetCharset() != CHARSET_US_ASCII || !value.GetBytes()) return std::nullopt;
    return PlainDate(std::string_view(reinterpret_cast<const char*>(value.GetBytes()),
                                      static_cast<std::size_t>(value.GetLength())));
}

} // namespace

std::optional<std::vector<std::uint8_t>> UnwrapOleObjectField(const std::uint8_t* bytes, std::size_t length,
                                                              std::uint64_t linkedLimit) {
    Span result{bytes, length};
    auto done = [&]() -> std::optional<std::vector<std::uint8_t>> {
        return std::vector<std::uint8_t>(result.data, result.data + result.length);
    };
    if (!bytes) return std::vector<std::uint8_t>();

    const std::optional<std::size_t> headerSize = ObjectHeaderSize(bytes, length);
    if (!headerSize) return done();

    // The OLE 1.0 embedded object after the header.
    ByteReader object(bytes + *headerSize, length - *headerSize);
    std::uint32_t version = 0, format = 0, nativeSize = 0;
    std::string className, topic, item;
    if (!object.U32(version) || version != kOle1Version || !object.U32(format) || format != kOle1Embedded ||
        !object.LengthPrefixedText(className) || !object.LengthPrefixedText(topic) ||
        !object.LengthPrefixedText(item) || !object.U32(nativeSize) || object.Remaining() < nativeSize)
        return done();
    result = Span{object.Here(), nativeSize};
    if (className != "Package") return done();

    ByteReader package(result.data, result.length);
    std::uint16_t signature = 0, reserved = 0, kind = 0;
    std::string label, filePath;
    if (!package.U16(signature) || signature != kPackageSignature || !package.TextToNul(label) ||
        !package.TextToNul(filePath) || package.Remaining() < 4 || !package.U16(reserved) || reserved != 0 ||
        !package.U16(kind))
        return done();
    if (kind == kPackageEmbeddedFile) {
        std::uint32_t pathLength = 0, dataSize = 0;
        if (!package.U32(pathLength) || !package.Skip(pathLength) || !package.U32(dataSize) ||
            package.Remaining() < dataSize)
            return done();
        result = Span{package.Here(), dataSize};
        return done();
    }
    if (kind == kPackageLinkedFile) {
        std::uint16_t marker = 0;
        if (!package.U16(marker) || marker == 0) return done();
        return ReadLinkedFile(filePath, linkedLimit);
    }
    return done();
}

CString CheckedNumberText(const CString& text) {
    return CString(base::checkedNumberText(std::u16string_view(text.str())));
}

CString ShortestNumberText(double value, bool singlePrecision) {
    char buffer[64];
    const std::to_chars_result r =
        singlePrecision ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value))
                        : std::to_chars(buffer, buffer + sizeof buffer, value);
    return CString::FromUtf8(std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer)));
}

void ReadFieldValue(const Variant& field, CTLVariant& value, bool* unwrapped) {
    switch (field.type()) {
    case VarType::Empty:
    case VarType::Null:
        value.SetData(nullptr, 0, DATATYPE_NONE);
        return;
    case VarType::I2:
    case VarType::I4:
    case VarType::UI1:
    case VarType::I8:
        SetInteger(value, field.asInt(), DATATYPE_NUMERIC);
        return;
    case VarType::R4:
    case VarType::R8: {
        const double number = field.asDouble();
        if (field.type() == VarType::R4)
            SetSingle(value, static_cast<float>(number));
        else
            SetDouble(value, number);
        return;
    }
    case VarType::Currency:
        SetCurrency(value, field.currencyScaled(), DATATYPE_NUMERIC);
        return;
    case VarType::Date:
        SetDate(value, field.asDouble(), DATATYPE_DATETIME);
        return;
    case VarType::BStr:
        value.SetText(field.text().data(), static_cast<int>(field.text().size()), DATATYPE_STRING);
        return;
    case VarType::Bool:
        SetInteger(value, field.asInt() != 0 ? 1 : 0, DATATYPE_BOOLEAN);
        return;
    case VarType::Decimal:
        // Its exact digits, "." as the point (there is no user locale here).
        value.SetString(field.decimal().toString().c_str(), CHARSET_US_ASCII, DATATYPE_NUMERIC);
        return;
    case VarType::ByteArray: {
        const std::vector<std::uint8_t>& raw = field.bytes();
        const std::optional<std::vector<std::uint8_t>> kept = UnwrapOleObjectField(raw.data(), raw.size());
        if (unwrapped) *unwrapped = kept && *kept != raw;
        if (!kept) {
            value.SetData(nullptr, 0, DATATYPE_BINARY);
            return;
        }
        // An empty array is an empty value, not NULL.
        static const unsigned char kNoBytes = 0;
        value.SetData(kept->empty() ? &kNoBytes : kept->data(), static_cast<int>(kept->size()),
                      DATATYPE_BINARY);
        return;
    }
    }
    value.SetData(nullptr, 0, DATATYPE_NONE);
}

// Each kind read here as ReadFieldValue reads the variant Variant::fromValue
// makes of it; the kinds read rarely (decimals, extended dates, GUIDs, bytes)
// go through the variant itself.
namespace {

// The position of a kind among a stored value's alternatives, for a switch.
using StoredData = decltype(jet::Value::data);
template <typename T, std::size_t I = 0> constexpr std::size_t KindOf() {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, StoredData>, T>)
        return I;
    else
        return KindOf<T, I + 1>();
}

} // namespace

bool ReadPlainStoredValue(const jet::Value& stored, const jet::Column& column, CTLVariant& value) {
    const auto& data = stored.data;
    // One jump on the kind held.
    switch (data.index()) {
    case KindOf<std::monostate>(): // NULL
        value.SetData(nullptr, 0, DATATYPE_NONE);
        return true;
    case KindOf<bool>():
        SetInteger(value, *std::get_if<bool>(&data) ? 1 : 0, DATATYPE_BOOLEAN);
        return true;
    case KindOf<std::int64_t>(): {
        const std::int64_t whole = *std::get_if<std::int64_t>(&data);
        if (column.type() == jet::ColumnType::Boolean)
            SetInteger(value, whole != 0 ? 1 : 0, DATATYPE_BOOLEAN);
        else
            SetInteger(value, whole, DATATYPE_NUMERIC);
        return true;
    }
    case KindOf<float>():
        SetSingle(value, *std::get_if<float>(&data));
        return true;
    case KindOf<double>():
        SetDouble(value, *std::get_if<double>(&data));
        return true;
    case KindOf<jet::Currency>():
        SetCurrency(value, std::get_if<jet::Currency>(&data)->scaled, DATATYPE_NUMERIC);
        return true;
    case KindOf<jet::DateTime>(): {
        // A date outside the plain range takes the date type's own text,
        // which is made by the general formatter.
        const double days = std::get_if<jet::DateTime>(&data)->days;
        if (!PlainDateDays(days)) return false;
        SetDate(value, days, DATATYPE_DATETIME);
        return true;
    }
    case KindOf<std::u16string>(): {
        const std::u16string& text = *std::get_if<std::u16string>(&data);
        value.SetText(text.data(), static_cast<int>(text.size()), DATATYPE_STRING);
        return true;
    }
    default:
        return false;
    }
}

bool SameReadValue(const jet::Value& a, const jet::Column& aColumn, const jet::Value& b,
                   const jet::Column& bColumn, int type) {
    const auto& x = a.data;
    const auto& y = b.data;
    if (x.index() != y.index() || aColumn.type() != bColumn.type()) return false;
    // Bits, not values: 0.0 and -0.0 read as different texts.
    auto sameBits = [](const auto& p, const auto& q) {
        static_assert(std::is_trivially_copyable_v<std::decay_t<decltype(p)>>);
        return std::memcmp(&p, &q, sizeof p) == 0;
    };
    switch (x.index()) {
    case KindOf<std::monostate>(): // NULL both: equal whatever the tag
        return true;
    case KindOf<bool>(): // "0" or "1", as whole numbers are: plain decimals
        return *std::get_if<bool>(&x) == *std::get_if<bool>(&y);
    case KindOf<std::int64_t>():
        return *std::get_if<std::int64_t>(&x) == *std::get_if<std::int64_t>(&y);
    case KindOf<jet::Currency>():
        return std::get_if<jet::Currency>(&x)->scaled == std::get_if<jet::Currency>(&y)->scaled;
    // The shortest text of a finite real always reads as a number, so it
    // equals itself under any tag; NaN's and the infinities' do not.
    case KindOf<float>(): {
        const float p = *std::get_if<float>(&x);
        return std::isfinite(p) && sameBits(p, *std::get_if<float>(&y));
    }
    case KindOf<double>(): {
        const double p = *std::get_if<double>(&x);
        return std::isfinite(p) && sameBits(p, *std::get_if<double>(&y));
    }
    // A date's or a text's characters are not a number: tagged numeric they
    // would be compared as one.
    case KindOf<jet::DateTime>(): {
        const double p = std::get_if<jet::DateTime>(&x)->days;
        return type != DATATYPE_NUMERIC && PlainDateDays(p) &&
               sameBits(p, std::get_if<jet::DateTime>(&y)->days);
    }
    case KindOf<std::u16string>():
        return type != DATATYPE_NUMERIC &&
               *std::get_if<std::u16string>(&x) == *std::get_if<std::u16string>(&y);
    default:
        return false;
    }
}

void ReadStoredValue(const jet::Value& stored, const jet::Column& column, CTLVariant& value,
                     bool* unwrapped) {
    if (ReadPlainStoredValue(stored, column, value)) return;
    if (const jet::DateTime* date = std::get_if<jet::DateTime>(&stored.data))
        SetDate(value, date->days, DATATYPE_DATETIME);
    else
        ReadFieldValue(Variant::fromValue(stored, column), value, unwrapped);
}

WriteKind WriteKindOf(const CString& typeName) {
    if (IsOneOf(typeName, {u"LONGBINARY", u"BINARY", u"VARBINARY"})) return WriteKind::Bytes;
    if (IsOneOf(typeName, {u"DATETIME", u"SMALLDATETIME", u"TIME", u"TIMESTAMP", u"DATE"}))
        return WriteKind::Date;
    if (IsOneOf(typeName, {u"BOOLEAN", u"BIT"})) return WriteKind::Boolean;
    if (IsOneOf(typeName,
                {u"DECIMAL", u"NUMERIC", u"REAL", u"FLOAT", u"SINGLE", u"DOUBLE", u"TINYINT",
                 u"UNSIGNEDTINYINT", u"BYTE", u"SMALLINT", u"SHORT", u"UNSIGNEDSMALLINT", u"INTEGER", u"LONG",
                 u"COUNTER", u"UNSIGNEDINT", u"BIGINT", u"UNSIGNEDBIGINT", u"CURRENCY"}))
        return WriteKind::Number;
    if (IsOneOf(typeName, {u"GUID"})) return WriteKind::Guid;
    return WriteKind::Text;
}

Variant WriteFieldValue(CTLVariant& value, const CString& typeName, const CString& fieldName) {
    return WriteFieldValue(value, WriteKindOf(typeName), fieldName);
}

namespace {

// A number's text as a reader writes it - US-ASCII, a plain decimal
// (base::isPlainDecimal: an optional "-", digits, at most one "." among
// them) - is its own checked text (CheckedNumberText keeps it as it is): its
// characters are taken as they stand, without the general check. nullopt
// for any other text.
std::optional<std::u16string> PlainNumberText(const CTLVariant& value) {
    if (value.GetCharset() != CHARSET_US_ASCII) return std::nullopt;
    const int length = value.GetLength();
    const unsigned char* bytes = value.GetBytes();
    if (length <= 0 || !bytes) return std::nullopt;
    if (!base::isPlainDecimal(
            std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length))))
        return std::nullopt;
    return std::u16string(bytes, bytes + length);
}

} // namespace

Variant WriteFieldValue(CTLVariant& value, WriteKind kind, const CString& fieldName) {
    if (value.IsNull()) return value.GetType() == DATATYPE_BOOLEAN ? Variant::fromBool(false) : Variant();

    if (kind == WriteKind::Bytes) {
        int length = 0;
        const unsigned char* bytes = value.GetData(length);
        return Variant::fromBytes(std::vector<std::uint8_t>(bytes, bytes + length));
    }
    if (kind == WriteKind::Number)
        if (std::optional<std::u16string> plain = PlainNumberText(value))
            return Variant::fromText(std::move(*plain));

    // A UTF-16 text is taken by its length: U+0000 inside it is a character.
    const char16_t* wide = value.GetWideText();
    if (kind == WriteKind::Text) {
        // The text as it stands, without a CString on the way.
        if (!wide) return Variant::fromText(std::u16string());
        return Variant::fromText(
            value.GetCharset() == CHARSET_UTF16
                ? std::u16string(wide, static_cast<std::size_t>(std::max(value.GetLength() / 2, 0)))
                : std::u16string(wide));
    }
    // A real date as NormaliseDateTimeValue leaves a reader's, without a
    // CString on the way.
    if (kind == WriteKind::Date && wide && value.GetCharset() == CHARSET_UTF16)
        if (const std::optional<COleDateTime> plain = PlainDate(
                std::u16string_view(wide, static_cast<std::size_t>(std::max(value.GetLength() / 2, 0))));
            plain && plain->GetStatus() == COleDateTime::valid)
            return Variant::fromDouble(VarType::Date, static_cast<double>(*plain));
    const CString text =
        value.GetCharset() == CHARSET_UTF16 ? CString(wide, value.GetLength() / 2) : CString(wide);
    switch (kind) {
    case WriteKind::Date: {
        // To the millisecond, as reading gives the value back: a finer
        // fraction is rounded to it (the row writers count and report such
        // values); a zone is cut.
        if (const std::optional<double> days = FractionDateDays(std::u16string_view(text.str())))
            return Variant::fromDouble(VarType::Date, *days);
        if (const std::optional<COleDateTime> plain = PlainDate(text)) {
            if (plain->GetStatus() != COleDateTime::valid) Refuse(fieldName, text, u"is no date");
            return Variant::fromDouble(VarType::Date, static_cast<double>(*plain));
        }
        CTLDateTimeParser parts(text);
        COleDateTime date;
        if (!date.ParseDateTime(parts.DateTimeText.IsEmpty() ? text : parts.DateTimeText))
            Refuse(fieldName, text, u"is no date");
        return Variant::fromDouble(VarType::Date, static_cast<double>(date));
    }
    case WriteKind::Boolean: {
        CString word = text;
        word.Trim();
        if (IsOneOf(word, {u"true", u"yes", u"on"})) return Variant::fromBool(true);
        if (IsOneOf(word, {u"false", u"no", u"off"})) return Variant::fromBool(false);
        const CString number = CheckedNumberText(word);
        if (number.IsEmpty()) Refuse(fieldName, text, u"is no boolean");
        return Variant::fromBool(tl::StrToDouble(number) != 0);
    }
    case WriteKind::Number: {
        const CString number = CheckedNumberText(text);
        if (number.IsEmpty()) Refuse(fieldName, text, u"is no number");
        return Variant::fromText(number.str());
    }
    case WriteKind::Guid: {
        CString guid = text;
        guid.Trim();
        if (guid.GetLength() == 36 && guid.Find(u'{') < 0) guid = u"{" + guid + u"}";
        return Variant::fromText(guid.str());
    }
    case WriteKind::Bytes:
    case WriteKind::Text:
        break;
    }
    return Variant::fromText(text.str());
}

void NormaliseDateTimeValue(CTLVariant& value, const CString& fieldName) {
    if (value.IsNull()) return;
    // A number is a date as Access takes one: days since 1899-12-30, the
    // fraction the time of day (after the whole day, before it too). One
    // the file holds no date for, NaN or an infinity is refused: read as a
    // text it would have become midnight of day 0.
    if (value.GetType() == DATATYPE_NUMERIC) {
        const CString text(value.GetWideText());
        const CString number = CheckedNumberText(text);
        if (number.IsEmpty()) Refuse(fieldName, text, u"is no date");
        const double days = tl::StrToDouble(number);
        if (!std::isfinite(days) || !PlainDateDays(days))
            Refuse(fieldName, text, u"is outside the dates of the file");
        SetDate(value, days, DATATYPE_DATETIME);
        return;
    }
    // A real date as a reader writes it, in US-ASCII: the same text in
    // UTF-16, made without a CString on the way.
    if (const std::optional<COleDateTime> plain = PlainAsciiDate(value);
        plain && plain->GetStatus() == COleDateTime::valid) {
        char16_t wide[20];
        const unsigned char* bytes = value.GetBytes();
        for (int i = 0; i < 19; ++i)
            wide[i] = bytes[i];
        wide[19] = 0;
        value.SetText(wide, DATATYPE_DATETIME);
        return;
    }
    CString text(value.GetWideText());
    // A real date of the form SetDate writes has a year, month and day to
    // the parser (its year is at least 100), so it stays as it is.
    const std::optional<COleDateTime> plain = PlainDate(text);
    if (plain && plain->GetStatus() == COleDateTime::valid) {
        value.SetText(text.GetString(), DATATYPE_DATETIME);
        return;
    }
    CTLDateTimeParser parts(text);
    if (!(parts.Year != 0 && parts.Month != 0 && parts.Day != 0))
        text = parts.TimePart.IsEmpty() ? CString(u"00:00:00") : parts.TimePart;
    value.SetText(text.GetString(), DATATYPE_DATETIME);
}

} // namespace accessvalues
