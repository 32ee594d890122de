// CTLVariant: storage, conversion, comparison and persistence of one field
// value (see the header for the contract).
//
// Relies on Charset for every charset conversion, on tl::StrToInt,
// tl::StrToInt64 and tl::StrToDouble for the C runtime's number reading, and
// on COleDateTime for date texts.
#include "CTLVariant.h"

#include "COleDateTime.h"
#include "CTLSerializer.h"
#include "Charset.h"
#include "Numbers.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <string>

namespace {

// Copies of caller bytes go through nothrow allocation so that a setter can
// report a failed allocation as false instead of throwing.
template <typename T> std::unique_ptr<T[]> Allocate(size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

bool StartsWithE(const unsigned char* text, int length, int charset) {
    if (length <= 0) return false;
    if (charset == CHARSET_UTF16) {
        const char16_t first = reinterpret_cast<const char16_t*>(text)[0];
        return first == u'E' || first == u'e';
    }
    return text[0] == 'E' || text[0] == 'e';
}

// A value's text as a number reads it, without a copy: UTF-16 units as they
// are, 8-bit text byte by byte up to its first zero byte (only ASCII matters
// to a number). Comparisons read numbers through it for every row of a
// synchronisation, so they build no texts.
struct Units {
    const unsigned char* bytes = nullptr;
    const char16_t* wide = nullptr;
    int length = 0;
    char16_t operator[](int i) const { return wide ? wide[i] : bytes[i]; }
};

Units UnitsOf(const unsigned char* raw, int length, int charset) {
    Units units;
    if (!raw) return units;
    if (charset == CHARSET_UTF16) {
        units.wide = reinterpret_cast<const char16_t*>(raw);
        units.length = length / 2;
        return units;
    }
    units.bytes = raw;
    while (units.length < length && raw[units.length] != 0)
        ++units.length;
    return units;
}

// Byte equality of two stored texts of the same length. Both texts of the
// usual pair - a field of the source's row and of the destination's - are a
// few bytes long, so they are compared here by whole words, the last word
// overlapping the one before it, without a call; reads stay within the
// `length` bytes of each text. A long text goes to memcmp.
bool SameBytes(const unsigned char* a, const unsigned char* b, size_t length) {
    auto word8 = [](const unsigned char* at) {
        std::uint64_t w;
        std::memcpy(&w, at, sizeof w);
        return w;
    };
    auto word4 = [](const unsigned char* at) {
        std::uint32_t w;
        std::memcpy(&w, at, sizeof w);
        return w;
    };
    if (length >= 8) {
        if (length > 32) return std::memcmp(a, b, length) == 0;
        for (size_t i = 0; i + 8 < length; i += 8)
            if (word8(a + i) != word8(b + i)) return false;
        return word8(a + length - 8) == word8(b + length - 8);
    }
    if (length >= 4) return word4(a) == word4(b) && word4(a + length - 4) == word4(b + length - 4);
    for (size_t i = 0; i < length; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The C runtime's blanks, as the number reading skips them.
bool IsBlank(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// A whole-number text: optional blanks, an optional sign, digits, optional
// blanks; nothing else. Its canonical form is the sign and the digits
// [first, end) without leading zeros; "-0" is "0".
struct Whole {
    bool negative = false;
    int first = 0, end = 0;
};

bool WholeNumber(const Units& text, Whole& whole) {
    int p = 0, end = text.length;
    while (p < end && (text[p] == u' ' || text[p] == u'\t'))
        ++p;
    while (end > p && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    bool negative = false;
    if (p < end && (text[p] == u'+' || text[p] == u'-')) negative = text[p++] == u'-';
    if (p == end) return false;
    for (int q = p; q < end; ++q)
        if (!IsDigit(text[q])) return false;
    while (p + 1 < end && text[p] == u'0')
        ++p;
    whole.negative = negative && !(end - p == 1 && text[p] == u'0');
    whole.first = p;
    whole.end = end;
    return true;
}

bool SameWhole(const Units& a, const Whole& x, const Units& b, const Whole& y) {
    if (x.negative != y.negative || x.end - x.first != y.end - y.first) return false;
    for (int i = 0; i < x.end - x.first; ++i)
        if (a[x.first + i] != b[y.first + i]) return false;
    return true;
}

// The number at the start of a text read as tl::StrToDouble reads it
// (blanks, one sign, digits with at most one point, an exponent only with
// digits; no decimal comma, no infinity, NaN or hex form). None: no digit,
// so no number. Slow: a reading this one leaves to tl::StrToDouble (a text
// too long for the buffer, or a value out of a double's range), which the
// caller then makes.
enum class Reading { None, Number, Slow };

// With value nullptr only the kind of reading is wanted: a text without an
// exponent then needs no conversion, as at most 128 characters of plain
// digits and one point always lie within a double's range.
Reading ReadNumber(const Units& text, double* value) {
    char buffer[128];
    int n = 0;
    auto put = [&](char16_t c) {
        if (n < static_cast<int>(sizeof buffer)) buffer[n] = static_cast<char>(c);
        ++n;
    };
    int i = 0;
    const int length = text.length;
    while (i < length && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int digits = 0;
    for (; i < length && IsDigit(text[i]); ++i, ++digits)
        put(text[i]);
    if (i < length && text[i] == u'.') {
        int j = i + 1;
        while (j < length && IsDigit(text[j]))
            ++j;
        const int fraction = j - (i + 1);
        // A lone point is no number; "5." is 5 and ".5" is 0.5.
        if (fraction > 0) {
            if (digits == 0) put(u'0');
            put(u'.');
            for (int k = i + 1; k < j; ++k)
                put(text[k]);
            digits += fraction;
        }
        if (digits > 0) i = j;
    }
    if (digits == 0) return Reading::None;
    bool exponent = false;
    if (i < length && (text[i] == u'e' || text[i] == u'E')) {
        int j = i + 1;
        const bool signed_ = j < length && (text[j] == u'+' || text[j] == u'-');
        if (signed_) ++j;
        const int first = j;
        while (j < length && IsDigit(text[j]))
            ++j;
        if (j > first) {
            exponent = true;
            put(u'e');
            if (signed_) put(text[first - 1]);
            for (int k = first; k < j; ++k)
                put(text[k]);
        }
    }
    if (n > static_cast<int>(sizeof buffer)) return Reading::Slow;
    if (!value && !exponent) return Reading::Number;
    double read = 0;
    const std::from_chars_result r = std::from_chars(buffer, buffer + n, read);
    if (r.ec != std::errc() || r.ptr != buffer + n) return Reading::Slow;
    if (value) *value = negative ? -read : read;
    return Reading::Number;
}

// A sign, digits and at most one point with at least one digit, short
// enough that ReadNumber's buffer holds it (a "0" may be put before the
// point): a text whose reading is always a number, without an exponent, a
// blank or a misfit after it.
template <typename Unit> bool PlainDecimalUnits(const Unit* text, int count) {
    if (!text || count <= 0 || count > 120) return false;
    int i = text[0] == '-' ? 1 : 0;
    bool digit = false, point = false;
    for (; i < count; ++i) {
        const Unit c = text[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

} // namespace

CTLVariant::CTLVariant() = default;

// The payload stays behind on purpose: a copied value carries the text only.
CTLVariant::CTLVariant(const CTLVariant& other) {
    SetData(other.GetBytes(), other.m_length, other.m_type);
    m_charset = other.m_charset;
}

CTLVariant::CTLVariant(CTLVariant&& other) noexcept
    : m_text(std::move(other.m_text)), m_textUnits(other.m_textUnits), m_spare(std::move(other.m_spare)),
      m_spareUnits(other.m_spareUnits), m_length(other.m_length), m_plainNumber(other.m_plainNumber),
      m_charset(other.m_charset), m_converted8(std::move(other.m_converted8)),
      m_converted16(std::move(other.m_converted16)), m_convertedCharset(other.m_convertedCharset),
      m_type(other.m_type), m_payload(std::move(other.m_payload)), m_payloadLength(other.m_payloadLength) {
    other.m_textUnits = 0;
    other.m_spareUnits = 0;
    other.m_length = 0;
    other.m_plainNumber = false;
    other.m_payloadLength = 0;
}

CTLVariant::CTLVariant(const unsigned char* bytes, int length, int type) {
    SetData(bytes, length, type);
}
CTLVariant::CTLVariant(const char* text, int charset, int type) {
    SetString(text, charset, type);
}
CTLVariant::CTLVariant(const char16_t* text, int type) {
    SetText(text, type);
}
CTLVariant::CTLVariant(char value, int type) {
    SetBool(value, type);
}
CTLVariant::CTLVariant(short value, int type) {
    SetShort(value, type);
}
CTLVariant::CTLVariant(int value, int type) {
    SetInt(value, type);
}
CTLVariant::CTLVariant(long value, int type) {
    SetLong(value, type);
}
CTLVariant::CTLVariant(float value, int type) {
    SetFloat(value, type);
}
CTLVariant::CTLVariant(double value, int type) {
    SetDouble(value, type);
}
CTLVariant::CTLVariant(const COleDateTime& value, int type) {
    SetDateTime(value, type);
}

CTLVariant::~CTLVariant() = default;

CTLVariant& CTLVariant::operator=(const CTLVariant& other) {
    if (this == &other) return *this;
    SetData(other.GetBytes(), other.m_length, other.m_type);
    m_charset = other.m_charset;
    SetBinary(other.m_payload.get(), other.m_payloadLength);
    return *this;
}

CTLVariant& CTLVariant::operator=(CTLVariant&& other) noexcept {
    if (this == &other) return *this;
    m_text = std::move(other.m_text);
    m_textUnits = other.m_textUnits;
    m_spare = std::move(other.m_spare);
    m_spareUnits = other.m_spareUnits;
    m_length = other.m_length;
    m_plainNumber = other.m_plainNumber;
    m_charset = other.m_charset;
    m_converted8 = std::move(other.m_converted8);
    m_converted16 = std::move(other.m_converted16);
    m_convertedCharset = other.m_convertedCharset;
    m_type = other.m_type;
    m_payload = std::move(other.m_payload);
    m_payloadLength = other.m_payloadLength;
    other.m_textUnits = 0;
    other.m_spareUnits = 0;
    other.m_length = 0;
    other.m_plainNumber = false;
    other.m_payloadLength = 0;
    return *this;
}

// The text's buffer is kept as the spare of the next text (up to
// kSpareUnits), so a value that is set again and again - a recordset's
// holder read for every field of every row, a lookup filter's value set for
// every row - reuses one buffer instead of allocating one per setter.
void CTLVariant::ClearText() {
    if (m_text && m_textUnits <= kSpareUnits && m_textUnits >= m_spareUnits) {
        m_spare = std::move(m_text);
        m_spareUnits = m_textUnits;
    }
    m_text.reset();
    m_textUnits = 0;
    m_converted8.reset();
    m_converted16.reset();
    m_length = 0;
    m_plainNumber = false;
}

// Copies length bytes and appends at least terminatorBytes zero bytes. The
// buffer is whole char16_t units and always holds one whole zero unit after
// the text, whatever the charset tag says: SetString may be given charset
// 1000 with an odd byte count, and the text must still end for every reader
// that takes it as UTF-16. The spare buffer serves when it is large enough
// and the bytes are not its own.
bool CTLVariant::StoreBytes(const void* bytes, int length, int terminatorBytes) {
    const size_t textUnits = (static_cast<size_t>(length) + 1) / 2;
    const size_t units =
        std::max(textUnits + 1, (static_cast<size_t>(length) + static_cast<size_t>(terminatorBytes) + 1) / 2);
    const char* spare = reinterpret_cast<const char*>(m_spare.get());
    const char* given = static_cast<const char*>(bytes);
    const bool overlaps =
        spare && given && given < spare + static_cast<size_t>(m_spareUnits) * 2 && given + length > spare;
    Buffer buffer;
    size_t capacity = units;
    if (m_spare && static_cast<size_t>(m_spareUnits) >= units && !overlaps) {
        buffer = std::move(m_spare);
        capacity = static_cast<size_t>(m_spareUnits);
        m_spareUnits = 0;
    } else {
        buffer = Allocate<char16_t>(units);
        if (!buffer) return false;
    }
    char* raw = reinterpret_cast<char*>(buffer.get());
    if (length > 0) std::memcpy(raw, bytes, static_cast<size_t>(length));
    std::memset(raw + length, 0, units * 2 - static_cast<size_t>(length));
    m_text = std::move(buffer);
    m_textUnits = static_cast<int>(capacity);
    m_length = length;
    m_plainNumber = false;
    return true;
}

// The setters' common step: the text becomes length bytes. The current
// buffer is written over when it holds them and is within the size kept for
// reuse (the bytes may be its own: they are moved, not copied, and the
// conversion caches go only after the copy, so a text given from one of them
// is read before it is freed); otherwise the buffer goes as a cleared text's
// does and StoreBytes finds another. This is the path of a holder read for
// every field of every row.
bool CTLVariant::ReplaceText(const void* bytes, int length) {
    const size_t units = (static_cast<size_t>(length) + 1) / 2 + 1;
    if (m_text && m_textUnits <= kSpareUnits && static_cast<size_t>(m_textUnits) >= units) {
        char* raw = reinterpret_cast<char*>(m_text.get());
        if (length > 0) std::memmove(raw, bytes, static_cast<size_t>(length));
        EndText(raw, length); // the zero bytes up to units * 2, without a call
        m_converted8.reset();
        m_converted16.reset();
        return true;
    }
    // Whatever the bytes may be read from - a text too large to keep, a
    // conversion - stays alive until they are copied.
    Buffer large = m_textUnits > kSpareUnits ? std::move(m_text) : Buffer();
    std::unique_ptr<char[]> converted8 = std::move(m_converted8);
    std::unique_ptr<char16_t[]> converted16 = std::move(m_converted16);
    ClearText();
    return StoreBytes(bytes, length, 2);
}

char* CTLVariant::NewTextRoom(int most) {
    Buffer large = m_textUnits > kSpareUnits ? std::move(m_text) : Buffer();
    ClearText();
    // The room as StoreBytes makes it for a text of `most` bytes (the spare
    // buffer when it is large enough); the text written is never longer.
    const size_t units = (static_cast<size_t>(most) + 1) / 2 + 1;
    Buffer buffer;
    size_t capacity = units;
    if (m_spare && static_cast<size_t>(m_spareUnits) >= units) {
        buffer = std::move(m_spare);
        capacity = static_cast<size_t>(m_spareUnits);
        m_spareUnits = 0;
    } else {
        buffer = Allocate<char16_t>(units);
        if (!buffer) return nullptr;
    }
    m_text = std::move(buffer);
    m_textUnits = static_cast<int>(capacity);
    return reinterpret_cast<char*>(m_text.get());
}

bool CTLVariant::SetData(const unsigned char* bytes, int length, int type) {
    m_type = type;
    m_charset = CHARSET_US_ASCII;
    if (!bytes) {
        ClearText();
        return true;
    }
    return ReplaceText(bytes, length < 0 ? 0 : length);
}

bool CTLVariant::SetString(const char* text, int charset, int type) {
    return SetString(text, text ? static_cast<int>(std::strlen(text)) : 0, charset, type);
}

bool CTLVariant::SetString(const char* text, int length, int charset, int type) {
    m_type = type;
    m_charset = charset;
    if (!text) {
        ClearText();
        return true;
    }
    return ReplaceText(text, length < 0 ? 0 : length);
}

bool CTLVariant::SetText(const char16_t* text, int type) {
    m_type = type;
    m_charset = CHARSET_UTF16;
    if (!text) {
        ClearText();
        return true;
    }
    const size_t units = std::char_traits<char16_t>::length(text);
    return ReplaceText(text, static_cast<int>(units * 2));
}

bool CTLVariant::SetText(const char16_t* text, int units, int type) {
    m_type = type;
    m_charset = CHARSET_UTF16;
    if (!text) {
        ClearText();
        return true;
    }
    return ReplaceText(text, units * 2);
}

bool CTLVariant::SetFormatted(const CString& text, int type) {
    // Formatted numbers are plain ASCII, so the UTF-8 form is the US-ASCII one.
    const std::string ascii = text.ToUtf8();
    return SetString(ascii.c_str(), CHARSET_US_ASCII, type);
}

bool CTLVariant::SetBool(char value, int type) {
    CString text;
    text.Format(u"%d", static_cast<int>(static_cast<signed char>(value)));
    return SetFormatted(text, type);
}

bool CTLVariant::SetShort(short value, int type) {
    CString text;
    text.Format(u"%hd", value);
    return SetFormatted(text, type);
}

bool CTLVariant::SetInt(int value, int type) {
    CString text;
    text.Format(u"%d", value);
    return SetFormatted(text, type);
}

bool CTLVariant::SetLong(long value, int type) {
    CString text;
    text.Format(u"%ld", value);
    return SetFormatted(text, type);
}

bool CTLVariant::SetInt64(std::int64_t value, int type) {
    CString text;
    text.Format(u"%I64d", static_cast<long long>(value));
    return SetFormatted(text, type);
}

bool CTLVariant::SetFloat(float value, int type) {
    CString text;
    text.Format(u"%f", static_cast<double>(value));
    return SetFormatted(text, type);
}

bool CTLVariant::SetDouble(double value, int type) {
    CString text;
    text.Format(u"%f", value);
    return SetFormatted(text, type);
}

bool CTLVariant::SetDateTime(const COleDateTime& value, int type) {
    // Format gives "" for a NULL date (an empty text, not a NULL value) and
    // "Invalid DateTime" for an invalid one.
    const CString text = value.Format(u"%Y-%m-%d %H:%M:%S");
    std::unique_ptr<char[]> ascii = Charset::ConvertUTF16ToSingleByte(text.GetString(), CHARSET_US_ASCII);
    if (!ascii) return false;
    return SetString(ascii.get(), CHARSET_US_ASCII, type);
}

void CTLVariant::SetBinary(const unsigned char* bytes, int length) {
    if (!bytes || length < 0) {
        m_payload.reset();
        m_payloadLength = 0;
        return;
    }
    auto copy = Allocate<unsigned char>(length > 0 ? static_cast<size_t>(length) : 1);
    if (!copy) throw std::bad_alloc();
    if (length > 0) std::memcpy(copy.get(), bytes, static_cast<size_t>(length));
    m_payload = std::move(copy);
    m_payloadLength = length;
}

const char16_t* CTLVariant::GetWideText() {
    if (!m_text) return nullptr;
    if (m_charset == CHARSET_UTF16) return m_text.get();
    if (!m_converted16 || m_convertedCharset != CHARSET_UTF16) {
        m_converted8.reset();
        m_converted16 = m_charset == CHARSET_UTF8 ? Charset::ConvertUTF8ToUTF16(TextBytes())
                                                  : Charset::ConvertSingleByteToUTF16(TextBytes(), m_charset);
        m_convertedCharset = CHARSET_UTF16;
    }
    return m_converted16.get();
}

const char* CTLVariant::GetText(int charset) {
    if (!m_text) return nullptr;
    if (charset == m_charset) return TextBytes();
    if (charset == CHARSET_UTF16) return reinterpret_cast<const char*>(GetWideText());
    if (!m_converted8 || m_convertedCharset != charset) {
        m_converted16.reset();
        m_converted8 = Charset::ConvertCharset(TextBytes(), m_charset, charset);
        m_convertedCharset = charset;
    }
    return m_converted8.get();
}

const unsigned char* CTLVariant::GetData(int& length) const {
    length = m_length;
    return GetBytes();
}

CString CTLVariant::NumberText() const {
    if (!m_text) return CString();
    if (m_charset == CHARSET_UTF16) return CString(m_text.get(), m_length / 2);
    std::u16string text;
    text.reserve(static_cast<size_t>(m_length));
    const unsigned char* bytes = GetBytes();
    for (int i = 0; i < m_length && bytes[i] != 0; ++i)
        text += static_cast<char16_t>(bytes[i]);
    return CString(std::move(text));
}

char CTLVariant::GetBool() const {
    return static_cast<char>(GetInt());
}
short CTLVariant::GetShort() const {
    return static_cast<short>(GetInt());
}
int CTLVariant::GetInt() const {
    return m_text ? tl::StrToInt(NumberText()) : 0;
}
// The system's long is 32-bit, so it reads (and saturates) as an int.
long CTLVariant::GetLong() const {
    return m_text ? tl::StrToInt(NumberText()) : 0;
}
std::int64_t CTLVariant::GetInt64() const {
    return m_text ? tl::StrToInt64(NumberText()) : 0;
}
float CTLVariant::GetFloat() const {
    return m_text ? static_cast<float>(tl::StrToDouble(NumberText())) : 0.0f;
}

double CTLVariant::GetDouble() {
    return ReadDouble(nullptr);
}

double CTLVariant::ReadDouble(int* endIndex) {
    if (endIndex) *endIndex = 0;
    if (!m_text) return 0;
    bool rewritten = false;
    if (m_charset == CHARSET_UTF16) {
        char16_t* units = m_text.get();
        for (int i = 0; i < m_length / 2; ++i)
            if (units[i] == u',') units[i] = u'.', rewritten = true;
    } else {
        char* bytes = reinterpret_cast<char*>(m_text.get());
        for (int i = 0; i < m_length; ++i)
            if (bytes[i] == ',') bytes[i] = '.', rewritten = true;
    }
    // A cached conversion of the old text would now disagree with the text.
    if (rewritten) m_converted8.reset(), m_converted16.reset(), m_plainNumber = false;
    return tl::StrToDouble(NumberText(), false, endIndex);
}

bool CTLVariant::HasComma() const {
    if (!m_text) return false;
    if (m_charset == CHARSET_UTF16)
        return std::char_traits<char16_t>::find(m_text.get(), static_cast<size_t>(m_length / 2), u',') !=
               nullptr;
    return std::memchr(m_text.get(), ',', static_cast<size_t>(m_length)) != nullptr;
}

COleDateTime CTLVariant::GetDateTime() {
    COleDateTime date;
    if (!m_text) {
        date.SetStatus(COleDateTime::null);
        return date;
    }
    if (!date.ParseDateTime(CString(GetWideText()))) date.SetStatus(COleDateTime::invalid);
    return date;
}

const unsigned char* CTLVariant::GetBinary(int& length) const {
    length = m_payloadLength;
    return m_payload.get();
}

int CTLVariant::TextByteLength(const char* text, int charset) {
    return static_cast<int>(Charset::TextLength(text, charset));
}

// A numeric value compares by number unless both texts are empty or start
// with "E"/"e"; those compare as strings.
bool CTLVariant::ComparesAsNumbers(const CTLVariant& other) const {
    if (m_type != DATATYPE_NUMERIC) return false;
    const bool aWord = m_length == 0 || StartsWithE(GetBytes(), m_length, m_charset);
    const bool bWord = other.m_length == 0 || StartsWithE(other.GetBytes(), other.m_length, other.m_charset);
    return !(aWord && bWord);
}

// Steps 2 and 3 of both comparisons: b (other) is taken in a's terms;
// byNumber is ComparesAsNumbers(other).
bool CTLVariant::CompareBody(CTLVariant& other, bool byNumber) {
    const char* otherText;
    int otherLength;
    if (byNumber) {
        // Two whole numbers compare exactly: a double holds integers only up
        // to 2^53, and two large keys or counters that differ in their last
        // digits would otherwise be taken as equal, so a change to them
        // would never be synchronised. Anything else ("1" against
        // "1.000000") compares as double-precision numbers. Both readings
        // work on the stored texts in place: this runs for every field of
        // every row a synchronisation compares.
        // The same stored text on both sides (the usual case of an unchanged
        // row) is equal exactly when it reads as a number, and only the kind
        // of its reading is needed: a whole number or a plain decimal text
        // is, a text without digits is not. A decimal comma (rewritten by
        // the reading) and a reading the short one leaves take the general
        // path below.
        const bool same = SameStoredText(other);
        if (same && PlainDecimal()) return true;
        const Units aText = UnitsOf(GetBytes(), m_length, m_charset);
        if (same && !HasComma()) {
            Whole whole;
            if (WholeNumber(aText, whole)) return true;
            const Reading reading = ReadNumber(aText, nullptr);
            if (reading != Reading::Slow) return reading == Reading::Number;
        }
        const Units bText = UnitsOf(other.GetBytes(), other.m_length, other.m_charset);
        Whole aWhole, bWhole;
        if (WholeNumber(aText, aWhole) && WholeNumber(bText, bWhole))
            return SameWhole(aText, aWhole, bText, bWhole);
        // A decimal comma is read as the point by rewriting the stored text
        // (GetDouble's rule), and a reading the short one leaves is made by
        // the full one; both take the general path.
        double a = 0, b = 0;
        const Reading aReading = HasComma() ? Reading::Slow : ReadNumber(aText, &a);
        const Reading bReading = other.HasComma() ? Reading::Slow : ReadNumber(bText, &b);
        if (aReading == Reading::Slow || bReading == Reading::Slow) {
            // A text is a number when the reading uses at least one character.
            int aEnd = 0, bEnd = 0;
            a = ReadDouble(&aEnd);
            b = other.ReadDouble(&bEnd);
            return aEnd > 0 && bEnd > 0 && a == b;
        }
        return aReading == Reading::Number && bReading == Reading::Number && a == b;
    }
    switch (m_type) {
    case DATATYPE_NUMERIC: // both texts are words: compared as strings
    case DATATYPE_STRING:
    case DATATYPE_BOOLEAN:
    case DATATYPE_DATETIME:
        if (other.m_charset == m_charset) {
            otherText = other.TextBytes();
            otherLength = other.m_length;
        } else {
            otherText = other.GetText(m_charset);
            otherLength = TextByteLength(otherText, m_charset);
        }
        break;
    default:
        otherText = reinterpret_cast<const char*>(other.GetBytes());
        otherLength = other.m_length;
        break;
    }
    if (otherLength != m_length) return false;
    return m_length == 0 || std::memcmp(GetBytes(), otherText, static_cast<size_t>(m_length)) == 0;
}

// The stored text is a sign, digits and at most one point, with a digit,
// all within the number reader's buffer: a reading that is always a number.
bool CTLVariant::PlainDecimal() const {
    if (m_charset == CHARSET_UTF16)
        return PlainDecimalUnits(reinterpret_cast<const char16_t*>(m_text.get()), m_length / 2);
    return PlainDecimalUnits(GetBytes(), m_length);
}

// Numbers read 8-bit texts byte by byte whatever their charset, so two
// texts read alike when both are 8-bit or both UTF-16 and their bytes agree.
bool CTLVariant::SameStoredText(const CTLVariant& other) const {
    if ((m_charset == CHARSET_UTF16) != (other.m_charset == CHARSET_UTF16) || m_length != other.m_length)
        return false;
    return m_length == 0 || std::memcmp(GetBytes(), other.GetBytes(), static_cast<size_t>(m_length)) == 0;
}

bool CTLVariant::PayloadsMatch(const CTLVariant& other, bool requireBoth) const {
    const bool mine = m_payload != nullptr;
    const bool theirs = other.m_payload != nullptr;
    if (!mine || !theirs) return requireBoth ? mine == theirs : true;
    if (m_payloadLength != other.m_payloadLength) return false;
    return m_payloadLength == 0 ||
           std::memcmp(m_payload.get(), other.m_payload.get(), static_cast<size_t>(m_payloadLength)) == 0;
}

bool CTLVariant::IsEqual(CTLVariant& other) {
    if (IsNull() || other.IsNull()) return IsNull() && other.IsNull();
    // The usual case of an unchanged row first: the same bytes in the same
    // charset. Taken as a string (any type but a number, or a number's text
    // that is a word on both sides) they are equal and the payloads decide;
    // as a number a plain decimal text always reads, so it equals itself.
    // Any other number text takes the general path below.
    if (m_charset == other.m_charset && m_length == other.m_length &&
        SameBytes(GetBytes(), other.GetBytes(), static_cast<size_t>(m_length))) {
        if (m_type != DATATYPE_NUMERIC || m_length == 0 || StartsWithE(GetBytes(), m_length, m_charset))
            return PayloadsMatch(other, false);
        if (m_plainNumber || PlainDecimal()) return true;
    }
    // Numbers compare by value alone; their payloads are not looked at. A
    // numeric value that compares as a string goes on to the payloads as a
    // string does.
    const bool byNumber = ComparesAsNumbers(other);
    if (!CompareBody(other, byNumber)) return false;
    return byNumber || PayloadsMatch(other, false);
}

bool CTLVariant::operator==(CTLVariant& other) {
    if (IsNull() || other.IsNull()) return IsNull() && other.IsNull();
    if (m_type != other.m_type) return false;
    return CompareBody(other, ComparesAsNumbers(other)) && PayloadsMatch(other, true);
}

bool CTLVariant::operator!=(CTLVariant& other) {
    return !(*this == other);
}

void CTLVariant::Serialize(CTLSerializer* serializer) {
    serializer->WriteInt(u"IsNULL", IsNull() ? 1 : 0);
    serializer->WriteInt(u"Type", m_type);
    if (!IsNull()) serializer->WriteString(u"Value", CString(GetWideText()), 0);
}

void CTLVariant::UnSerialize(CTLSerializer* serializer) {
    const int isNull = serializer->ReadInt(u"IsNULL", 0);
    const int type = serializer->ReadInt(u"Type", -1);
    if (type == 0) {
        // Type 0 is no type at all: whatever else is stored, the value is NULL.
        SetData(nullptr, 0, DATATYPE_NONE);
    } else if (isNull) {
        SetData(nullptr, 0, type);
    } else {
        const CString text = serializer->ReadString(u"Value", CString(), 0);
        SetText(text.GetString(), type);
    }
}
