// CTLVariant: storage, conversion, comparison and persistence of one field
// value (see the header for the contract).
//
// Relies on CTLCharset for every charset conversion, on tl::StrToInt,
// tl::StrToInt64 and tl::StrToDouble for the C runtime's number reading, and
// on COleDateTime for date texts.
#include "CTLVariant.h"

#include "COleDateTime.h"
#include "CTLCharset.h"
#include "CTLSerializer.h"
#include "Numbers.h"

#include <algorithm>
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

// A whole-number text: optional blanks, an optional sign, digits, optional
// blanks; nothing else. Its canonical form (sign, digits without leading
// zeros; "-0" is "0") goes to digits.
bool WholeNumber(const CString& text, std::u16string& digits) {
    const char16_t* p = text.GetString();
    const char16_t* end = p + text.GetLength();
    while (p < end && (*p == u' ' || *p == u'\t'))
        ++p;
    while (end > p && (end[-1] == u' ' || end[-1] == u'\t'))
        --end;
    bool negative = false;
    if (p < end && (*p == u'+' || *p == u'-')) negative = *p++ == u'-';
    if (p == end) return false;
    for (const char16_t* q = p; q < end; ++q)
        if (*q < u'0' || *q > u'9') return false;
    while (p + 1 < end && *p == u'0')
        ++p;
    digits.assign(p, end);
    if (negative && digits != u"0") digits.insert(digits.begin(), u'-');
    return true;
}

} // namespace

CTLVariant::CTLVariant() = default;

// The payload stays behind on purpose: a copied value carries the text only.
CTLVariant::CTLVariant(const CTLVariant& other) {
    SetData(other.GetBytes(), other.m_length, other.m_type);
    m_charset = other.m_charset;
}

CTLVariant::CTLVariant(CTLVariant&& other) noexcept
    : m_text(std::move(other.m_text)), m_length(other.m_length), m_charset(other.m_charset),
      m_converted8(std::move(other.m_converted8)), m_converted16(std::move(other.m_converted16)),
      m_convertedCharset(other.m_convertedCharset), m_type(other.m_type),
      m_payload(std::move(other.m_payload)), m_payloadLength(other.m_payloadLength) {
    other.m_length = 0;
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
    m_length = other.m_length;
    m_charset = other.m_charset;
    m_converted8 = std::move(other.m_converted8);
    m_converted16 = std::move(other.m_converted16);
    m_convertedCharset = other.m_convertedCharset;
    m_type = other.m_type;
    m_payload = std::move(other.m_payload);
    m_payloadLength = other.m_payloadLength;
    other.m_length = 0;
    other.m_payloadLength = 0;
    return *this;
}

void CTLVariant::ClearText() {
    m_text.reset();
    m_converted8.reset();
    m_converted16.reset();
    m_length = 0;
}

// Copies length bytes and appends at least terminatorBytes zero bytes. The
// buffer is whole char16_t units and always holds one whole zero unit after
// the text, whatever the charset tag says: SetString may be given charset
// 1000 with an odd byte count, and the text must still end for every reader
// that takes it as UTF-16.
bool CTLVariant::StoreBytes(const void* bytes, int length, int terminatorBytes) {
    const size_t textUnits = (static_cast<size_t>(length) + 1) / 2;
    const size_t units =
        std::max(textUnits + 1, (static_cast<size_t>(length) + static_cast<size_t>(terminatorBytes) + 1) / 2);
    Buffer buffer = Allocate<char16_t>(units);
    if (!buffer) return false;
    char* raw = reinterpret_cast<char*>(buffer.get());
    std::memset(raw, 0, units * 2);
    if (length > 0) std::memcpy(raw, bytes, static_cast<size_t>(length));
    m_text = std::move(buffer);
    m_length = length;
    return true;
}

bool CTLVariant::SetData(const unsigned char* bytes, int length, int type) {
    ClearText();
    m_type = type;
    m_charset = CHARSET_US_ASCII;
    if (!bytes) return true;
    return StoreBytes(bytes, length < 0 ? 0 : length, 2);
}

bool CTLVariant::SetString(const char* text, int charset, int type) {
    ClearText();
    m_type = type;
    m_charset = charset;
    if (!text) return true;
    return StoreBytes(text, static_cast<int>(std::strlen(text)), 1);
}

bool CTLVariant::SetText(const char16_t* text, int type) {
    ClearText();
    m_type = type;
    m_charset = CHARSET_UTF16;
    if (!text) return true;
    const size_t units = std::char_traits<char16_t>::length(text);
    return StoreBytes(text, static_cast<int>(units * 2), 2);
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
    std::unique_ptr<char[]> ascii = CTLCharset::ConvertUTF16ToSingleByte(text.GetString(), CHARSET_US_ASCII);
    if (!ascii) return false;
    return SetString(ascii.get(), CHARSET_US_ASCII, type);
}

void CTLVariant::SetType(int type) {
    m_type = type;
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
        m_converted16 = m_charset == CHARSET_UTF8
                            ? CTLCharset::ConvertUTF8ToUTF16(TextBytes())
                            : CTLCharset::ConvertSingleByteToUTF16(TextBytes(), m_charset);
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
        m_converted8 = CTLCharset::ConvertCharset(TextBytes(), m_charset, charset);
        m_convertedCharset = charset;
    }
    return m_converted8.get();
}

const unsigned char* CTLVariant::GetData(int& length) const {
    length = m_length;
    return GetBytes();
}

const unsigned char* CTLVariant::GetBytes() const {
    return reinterpret_cast<const unsigned char*>(m_text.get());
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
    if (rewritten) m_converted8.reset(), m_converted16.reset();
    return tl::StrToDouble(NumberText(), false, endIndex);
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
    return static_cast<int>(CTLCharset::TextLength(text, charset));
}

// A numeric value compares by number unless both texts are empty or start
// with "E"/"e"; those compare as strings.
bool CTLVariant::ComparesAsNumbers(const CTLVariant& other) const {
    if (m_type != DATATYPE_NUMERIC) return false;
    const bool aWord = m_length == 0 || StartsWithE(GetBytes(), m_length, m_charset);
    const bool bWord = other.m_length == 0 || StartsWithE(other.GetBytes(), other.m_length, other.m_charset);
    return !(aWord && bWord);
}

// Steps 2 and 3 of both comparisons: b (other) is taken in a's terms.
bool CTLVariant::CompareBody(CTLVariant& other) {
    const char* otherText;
    int otherLength;
    if (ComparesAsNumbers(other)) {
        // Two whole numbers compare exactly: a double holds integers only up
        // to 2^53, and two large keys or counters that differ in their last
        // digits would otherwise be taken as equal, so a change to them
        // would never be synchronised. Anything else ("1" against
        // "1.000000") compares as double-precision numbers.
        std::u16string aDigits, bDigits;
        if (WholeNumber(NumberText(), aDigits) && WholeNumber(other.NumberText(), bDigits))
            return aDigits == bDigits;
        // A text is a number when the reading uses at least one character.
        int aEnd = 0, bEnd = 0;
        const double a = ReadDouble(&aEnd);
        const double b = other.ReadDouble(&bEnd);
        return aEnd > 0 && bEnd > 0 && a == b;
    }
    switch (m_type) {
    case DATATYPE_NUMERIC: // both texts are words: compared as strings
    case DATATYPE_STRING:
    case DATATYPE_BOOLEAN:
    case DATATYPE_DATETIME:
        otherText = other.GetText(m_charset);
        otherLength = other.m_charset == m_charset ? other.m_length : TextByteLength(otherText, m_charset);
        break;
    default:
        otherText = reinterpret_cast<const char*>(other.GetBytes());
        otherLength = other.m_length;
        break;
    }
    if (otherLength != m_length) return false;
    return m_length == 0 || std::memcmp(GetBytes(), otherText, static_cast<size_t>(m_length)) == 0;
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
    // Numbers compare by value alone; their payloads are not looked at. A
    // numeric value that compares as a string goes on to the payloads as a
    // string does.
    const bool byNumber = ComparesAsNumbers(other);
    if (!CompareBody(other)) return false;
    return byNumber || PayloadsMatch(other, false);
}

bool CTLVariant::operator==(CTLVariant& other) {
    if (IsNull() || other.IsNull()) return IsNull() && other.IsNull();
    if (m_type != other.m_type) return false;
    return CompareBody(other) && PayloadsMatch(other, true);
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
