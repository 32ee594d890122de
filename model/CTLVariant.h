// CTLVariant: one field value - a row value, a field's default, the value of
// a filter condition, a key of a recorded change.
//
// Relies on Charset for conversions between character sets, on the
// platform's C-runtime number reading and formatting, and on its OLE date
// type. A value is its text (bytes in one of the CharsetIds sets; no text
// means NULL), a type tag (DataTypes, chosen by whoever sets the value, never
// derived from the text) and an optional binary payload. Numbers and dates
// are kept as text in US-ASCII so values of every engine compare and copy
// without knowing the column type. The stored text always ends with a
// terminator that the length does not count.
//
// Ownership: the value owns its text, its conversion cache and its payload,
// and keeps a replaced text's buffer (up to 8 KiB) for the next text.
// Pointers returned by the getters stay valid until the next setter (or, for
// a converted text, the next conversion to another charset).
//
// Copies: the copy constructor leaves the payload (and the cache) behind on
// purpose; assignment copies the payload; the move operations carry
// everything, so containers that move values never lose a payload.
//
// Threads: one thread at a time. Getters and comparisons are not read-only:
// they fill the conversion cache and GetDouble rewrites decimal commas in
// place.
#pragma once

#include "CString.h"
#include "TLTypes.h"

#include <cstdint>
#include <memory>

class COleDateTime;
class CTLSerializer;

class CTLVariant {
public:
    CTLVariant();
    CTLVariant(const CTLVariant& other);
    CTLVariant(CTLVariant&& other) noexcept;
    CTLVariant(const unsigned char* bytes, int length, int type);
    CTLVariant(const char* text, int charset, int type);
    CTLVariant(const char16_t* text, int type);
    CTLVariant(char value, int type);
    CTLVariant(short value, int type);
    CTLVariant(int value, int type);
    CTLVariant(long value, int type);
    CTLVariant(float value, int type);
    CTLVariant(double value, int type);
    CTLVariant(const COleDateTime& value, int type);
    ~CTLVariant();

    CTLVariant& operator=(const CTLVariant& other);
    CTLVariant& operator=(CTLVariant&& other) noexcept;

    // Text setters replace the text, drop the cache, store type and charset
    // and keep the payload. They return false only when memory cannot be had.
    // SetData: raw bytes in charset 7 (null bytes give NULL).
    bool SetData(const unsigned char* bytes, int length, int type);
    // SetString: an 8-bit zero-terminated text in the given charset.
    bool SetString(const char* text, int charset, int type);
    // The same for a text of a known length in bytes that holds no zero byte
    // (a number or date a driver formatted itself): stored without
    // measuring it.
    bool SetString(const char* text, int length, int charset, int type);
    // SetText: a UTF-16 zero-terminated text, charset 1000.
    bool SetText(const char16_t* text, int type);
    // The same for a UTF-16 text of `units` code units, which may hold
    // U+0000 (a value read from a row keeps all of its characters).
    bool SetText(const char16_t* text, int units, int type);
    // The same as SetString(text, length, charset, type) for an 8-bit text
    // of at most `most` bytes, none of them zero, that `write(char* room)`
    // writes straight into the value's buffer and ends by returning the
    // pointer past its last byte (a number or date a driver formats for
    // every value of a table: no copy of it is made). `write` must not read
    // this value.
    template <typename Write> bool SetWritten(int most, int charset, int type, Write&& write) {
        m_type = type;
        m_charset = charset;
        char* room = TextRoom(most);
        if (!room) return false;
        EndText(room, static_cast<int>(write(room) - room));
        return true;
    }
    // SetWritten in charset 7 for a number's or a date's text, written by
    // `write(char* room, bool& plain)`, which sets `plain` when it vouches
    // that the text is a plain decimal: an optional "-", then digits with at
    // most one "." among them, at least one digit, at most 120 bytes. A
    // comparison then knows that the text reads as a number without looking
    // at it again (leaving `plain` false only costs that look).
    template <typename Write> bool SetWrittenNumber(int most, int type, Write&& write) {
        bool plain = false;
        const bool written =
            SetWritten(most, CHARSET_US_ASCII, type, [&](char* room) { return write(room, plain); });
        m_plainNumber = written && plain;
        return written;
    }
    // Numbers as printf formats them ("%d", "%hd", "%ld", "%I64d", "%f"),
    // in charset 7.
    bool SetBool(char value, int type);
    bool SetShort(short value, int type);
    bool SetInt(int value, int type);
    bool SetLong(long value, int type);
    bool SetInt64(std::int64_t value, int type);
    bool SetFloat(float value, int type);
    bool SetDouble(double value, int type);
    // "%Y-%m-%d %H:%M:%S" in charset 7; a NULL date gives an empty text (not
    // NULL), an invalid one "Invalid DateTime".
    bool SetDateTime(const COleDateTime& value, int type);
    // Inline: a driver tags every value it reads with its field's type.
    void SetType(int type) { m_type = type; }
    // Replaces the payload with a copy; null bytes remove it.
    void SetBinary(const unsigned char* bytes, int length);

    // The text as UTF-16 (converted and cached unless the charset is 1000),
    // nullptr for a NULL value.
    const char16_t* GetWideText();
    // The text in the given charset (converted and cached unless it is
    // already in it), nullptr for a NULL value. UTF-16 text comes back as its
    // bytes.
    const char* GetText(int charset);
    const unsigned char* GetData(int& length) const;
    const unsigned char* GetBytes() const { return reinterpret_cast<const unsigned char*>(m_text.get()); }
    int GetLength() const { return m_length; }
    int GetCharset() const { return m_charset; }
    int GetType() const { return m_type; }
    bool IsNull() const { return !m_text; }

    // The C runtime's reading of the text (leading blanks and sign, stop at
    // the first misfit, no number gives 0); a NULL value gives 0. GetDouble
    // first turns every decimal comma of the stored text into a point.
    char GetBool() const;
    short GetShort() const;
    int GetInt() const;
    long GetLong() const;
    std::int64_t GetInt64() const;
    float GetFloat() const;
    double GetDouble();
    // NULL status for a NULL value, invalid status for a text that is not a
    // date.
    COleDateTime GetDateTime();
    // The payload, nullptr when there is none.
    const unsigned char* GetBinary(int& length) const;

    // Loose equality: b is compared in a's terms (numbers as numbers,
    // strings in a's charset); payloads only when both have one. Two
    // whole-number texts compare exactly, digit by digit, so integers past
    // 2^53 that a double cannot tell apart still differ; other numbers
    // compare as doubles. The synchronisation engine is the only caller.
    bool IsEqual(CTLVariant& other);
    // Strict equality: also the type tags (unless both are NULL) and the
    // payloads (one with and one without never match).
    bool operator==(CTLVariant& other);
    bool operator!=(CTLVariant& other);

    // Writes "IsNULL", "Type" and, for a value that is not NULL, "Value" into
    // the serializer's current section.
    void Serialize(CTLSerializer* serializer);
    void UnSerialize(CTLSerializer* serializer);

    // The character-set maps and conversions under the value's own name, for
    // callers that convert texts without a value; Charset does the work
    // and states the contract.
    static const char16_t* GetCharsetMap(int id) { return Charset::GetCharsetMap(id); }
    static const unsigned char* GetReverseMap(int id) { return Charset::GetReverseMap(id); }
    static std::unique_ptr<char[]> ConvertCharset(const char* text, int from, int to) {
        return Charset::ConvertCharset(text, from, to);
    }
    static std::unique_ptr<char16_t[]> ConvertUTF8ToUTF16(const char* text) {
        return Charset::ConvertUTF8ToUTF16(text);
    }
    static std::unique_ptr<char[]> ConvertUTF8ToSingleByte(const char* text, int to) {
        return Charset::ConvertUTF8ToSingleByte(text, to);
    }
    static std::unique_ptr<char[]> ConvertUTF16ToUTF8(const char16_t* text) {
        return Charset::ConvertUTF16ToUTF8(text);
    }
    static std::unique_ptr<char[]> ConvertUTF16ToSingleByte(const char16_t* text, int to) {
        return Charset::ConvertUTF16ToSingleByte(text, to);
    }
    static std::unique_ptr<char[]> ConvertSingleByteToUTF8(const char* text, int from) {
        return Charset::ConvertSingleByteToUTF8(text, from);
    }
    static std::unique_ptr<char16_t[]> ConvertSingleByteToUTF16(const char* text, int from) {
        return Charset::ConvertSingleByteToUTF16(text, from);
    }
    static std::unique_ptr<char[]> ConvertSingleByteToSingleByte(const char* text, int from, int to) {
        return Charset::ConvertSingleByteToSingleByte(text, from, to);
    }

private:
    // Text storage is char16_t units so UTF-16 text is correctly typed and
    // aligned; 8-bit text uses the same buffer as bytes.
    using Buffer = std::unique_ptr<char16_t[]>;

    void ClearText();
    bool StoreBytes(const void* bytes, int length, int terminatorBytes);
    bool ReplaceText(const void* bytes, int length);
    // SetWritten's two halves: room for `most` bytes and the terminator, in
    // the current buffer when it holds them (as ReplaceText reuses it), the
    // caches dropped; nullptr when memory cannot be had (the value is then
    // NULL, as after a failed ReplaceText). EndText ends the text written.
    char* TextRoom(int most) {
        const int units = (most + 1) / 2 + 1;
        if (m_text && m_textUnits <= kSpareUnits && m_textUnits >= units) {
            if (m_converted8) m_converted8.reset();
            if (m_converted16) m_converted16.reset();
            return reinterpret_cast<char*>(m_text.get());
        }
        return NewTextRoom(most);
    }
    char* NewTextRoom(int most);
    // The zero bytes ReplaceText leaves after a text of this length: up to
    // the end of the whole unit after it.
    void EndText(char* room, int length) {
        room[length] = 0;
        room[length + 1] = 0;
        if (length & 1) room[length + 2] = 0;
        m_length = length;
        m_plainNumber = false;
    }
    bool SetFormatted(const CString& text, int type);
    const char* TextBytes() const { return reinterpret_cast<const char*>(m_text.get()); }
    // The text as a CString for number reading: UTF-16 as is, 8-bit text
    // byte by byte (only ASCII matters to a number).
    CString NumberText() const;
    // GetDouble, also giving the index just past the number (0: no number).
    double ReadDouble(int* endIndex);
    // A decimal comma anywhere in the stored text (which ReadDouble rewrites).
    bool HasComma() const;
    // Length in bytes of a zero-terminated text in charset.
    static int TextByteLength(const char* text, int charset);
    bool ComparesAsNumbers(const CTLVariant& other) const;
    bool CompareBody(CTLVariant& other, bool byNumber);
    bool SameStoredText(const CTLVariant& other) const;
    bool PlainDecimal() const;
    bool PayloadsMatch(const CTLVariant& other, bool requireBoth) const;

    // The largest buffer kept for reuse after its text is replaced (units).
    static constexpr int kSpareUnits = 4096;

    Buffer m_text;
    int m_textUnits = 0; // the buffer's size, at least the text and its terminator
    Buffer m_spare;      // a replaced text's buffer, reused by the next text that fits
    int m_spareUnits = 0;
    int m_length = 0;
    // The text was written by SetWrittenNumber: a plain decimal, known
    // without reading it. Every other change of the text clears it (each
    // one sets m_length).
    bool m_plainNumber = false;
    int m_charset = CHARSET_ISO_8859_1;
    std::unique_ptr<char[]> m_converted8;      // cache of an 8-bit conversion
    std::unique_ptr<char16_t[]> m_converted16; // cache of the UTF-16 conversion
    int m_convertedCharset = CHARSET_ISO_8859_1;
    int m_type = DATATYPE_NONE;
    std::unique_ptr<unsigned char[]> m_payload;
    int m_payloadLength = 0;
};
