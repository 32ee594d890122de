// CString: the UTF-16 text string of the whole system.
//
// Holds char16_t code units in a std::u16string and offers the operations the
// model, the drivers and the engine use: search, slicing with the classic
// clamping rules, replace/remove/insert, trimming, ASCII-only case changes and
// comparisons, printf-style Format, and UTF-8 conversion at the edges.
//
// Guarantees: no operation reads outside the string; indexes out of range are
// clamped as documented per operation instead of failing. Case conversions and
// CompareNoCase change or fold ASCII letters only, whatever the locale.
// A CString is a value type; it is not shared between threads without a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class CString;

namespace tl {

// One argument of CString::Format. Built implicitly from the argument types
// the format directives accept, so a mismatch is a compile error rather than
// a crash: %d %i %x %X take integers, %f takes floating point, %s takes text.
struct FormatArg {
    enum class Kind { Signed, Unsigned, Floating, Text16, Text8 };
    Kind kind;
    long long i = 0;
    unsigned long long u = 0;
    double f = 0;
    std::u16string_view s16;
    std::string_view s8;

    // clang-format 14 mangles requires-clauses; keep these by hand.
    // clang-format off
    template <typename T>
        requires(std::is_integral_v<T> && std::is_signed_v<T>)
    FormatArg(T v) : kind(Kind::Signed), i(v) {}
    template <typename T>
        requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool> &&
                 !std::is_same_v<T, char16_t>)
    FormatArg(T v) : kind(Kind::Unsigned), u(v) {}
    // Enumerations format as their underlying integer.
    template <typename T>
        requires(std::is_enum_v<T>)
    FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
    // clang-format on
    FormatArg(bool v) : kind(Kind::Signed), i(v ? 1 : 0) {}
    FormatArg(char16_t c) : kind(Kind::Unsigned), u(c) {}
    FormatArg(double v) : kind(Kind::Floating), f(v) {}
    FormatArg(float v) : kind(Kind::Floating), f(v) {}
    FormatArg(const char16_t* s) : kind(Kind::Text16), s16(s ? s : u"") {}
    FormatArg(std::u16string_view s) : kind(Kind::Text16), s16(s) {}
    FormatArg(const std::u16string& s) : kind(Kind::Text16), s16(s) {}
    FormatArg(const char* s) : kind(Kind::Text8), s8(s ? s : "") {}
    FormatArg(std::string_view s) : kind(Kind::Text8), s8(s) {}
    FormatArg(const std::string& s) : kind(Kind::Text8), s8(s) {}
    FormatArg(const CString& s);
};

} // namespace tl

class CString {
public:
    CString() = default;
    CString(const char16_t* s) : m_str(s ? s : u"") {}
    CString(const char16_t* s, int length) : m_str(s ? s : u"", s && length > 0 ? length : 0) {}
    CString(std::u16string s) : m_str(std::move(s)) {}
    CString(std::u16string_view s) : m_str(s) {}
    CString(char16_t ch, int repeat = 1) : m_str(repeat > 0 ? repeat : 0, ch) {}
    // 8-bit text is taken as UTF-8 (plain ASCII is a subset).
    explicit CString(const char* utf8) { *this = FromUtf8(utf8 ? utf8 : ""); }
    explicit CString(const std::string& utf8) { *this = FromUtf8(utf8); }

    // Size and access.
    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    // Out-of-range GetAt gives 0; SetAt out of range does nothing.
    char16_t GetAt(int i) const { return i >= 0 && i < GetLength() ? m_str[i] : 0; }
    void SetAt(int i, char16_t ch) {
        if (i >= 0 && i < GetLength()) m_str[i] = ch;
    }
    char16_t operator[](int i) const { return GetAt(i); }
    const char16_t* GetString() const { return m_str.c_str(); }
    const std::u16string& str() const { return m_str; }
    std::u16string& str() { return m_str; }

    // Search: the index of the first match at or after start, or -1. A start
    // outside the text gives -1 (an empty sub matches at start <= length).
    int Find(char16_t ch, int start = 0) const;
    int Find(const CString& sub, int start = 0) const;
    int Find(const char16_t* sub, int start = 0) const { return Find(CString(sub), start); }
    int FindOneOf(const CString& chars) const;
    int ReverseFind(char16_t ch) const;

    // Slicing, clamped: a negative count or start counts as 0, a count past
    // the end stops at the end, a start past the end gives the empty text.
    CString Left(int count) const;
    CString Mid(int start) const;
    CString Mid(int start, int count) const;
    CString Right(int count) const;
    CString SpanIncluding(const CString& chars) const;
    CString SpanExcluding(const CString& chars) const;

    // Editing; each returns what the classic string returns.
    int Replace(char16_t oldCh, char16_t newCh);                 // number replaced
    int Replace(const CString& oldText, const CString& newText); // number replaced; empty old does nothing
    int Remove(char16_t ch);                                     // number removed
    int Insert(int index, char16_t ch);                          // new length; index clamped to [0, length]
    int Insert(int index, const CString& text);                  // new length
    int Delete(int index, int count = 1);                        // new length
    // Trim() and friends without argument remove ASCII white space
    // (blank, tab, LF, VT, FF, CR) only.
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim(char16_t ch);
    CString& TrimLeft(char16_t ch);
    CString& TrimRight(char16_t ch);
    CString& Trim(const CString& chars);
    CString& TrimLeft(const CString& chars);
    CString& TrimRight(const CString& chars);
    CString& MakeUpper(); // ASCII letters only
    CString& MakeLower(); // ASCII letters only
    CString& MakeReverse();

    // Comparison: Compare is ordinal on code units; CompareNoCase folds ASCII
    // letters only. Both return <0, 0 or >0.
    int Compare(const CString& other) const;
    int CompareNoCase(const CString& other) const;

    // printf-style formatting: %d %i %u %o %x %X %f %e %g %s %c %%, with flags
    // (- + 0 space #), width, precision ('*' takes an int argument) and the
    // sizes hh h l ll I32 I64. int and long are 32-bit here: %d and %ld use the
    // low 32 bits of the argument, %hd the low 16; %lld and %I64d use 64.
    // Always '.' as the decimal point, whatever the locale. An argument of
    // another kind is converted (a number for %s prints as %d or %g would,
    // text for a number directive counts as 0); a missing argument makes its
    // directive produce nothing. An unknown directive is copied as it stands.
    // Replaces the contents.
    template <typename... Args> void Format(const char16_t* fmt, const Args&... args) {
        const tl::FormatArg list[] = {tl::FormatArg(args)..., tl::FormatArg(0)};
        FormatList(fmt, list, sizeof...(Args));
    }
    template <typename... Args> void AppendFormat(const char16_t* fmt, const Args&... args) {
        CString tail;
        tail.Format(fmt, args...);
        m_str += tail.m_str;
    }
    void FormatList(const char16_t* fmt, const tl::FormatArg* args, int count);

    // UTF-8 at the edges. A bad UTF-8 byte is skipped (a lead byte without
    // enough continuation bytes, an overlong form, an encoded surrogate or a
    // code point past U+10FFFF too, one byte at a time); a four-byte sequence
    // gives a surrogate pair. A surrogate pair is written as four bytes, a
    // lone surrogate as "?". With replaceInvalid, each bad byte gives U+FFFD
    // instead of nothing.
    static CString FromUtf8(std::string_view utf8, bool replaceInvalid = false);
    std::string ToUtf8() const;

    // Concatenation.
    CString& operator+=(const CString& s) {
        m_str += s.m_str;
        return *this;
    }
    CString& operator+=(const char16_t* s) {
        if (s) m_str += s;
        return *this;
    }
    CString& operator+=(char16_t ch) {
        m_str += ch;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
    friend CString operator+(const CString& a, const char16_t* b) { return CString(a.m_str + (b ? b : u"")); }
    friend CString operator+(const char16_t* a, const CString& b) {
        return CString(std::u16string(a ? a : u"") + b.m_str);
    }
    friend CString operator+(const CString& a, char16_t b) { return CString(a.m_str + b); }
    friend CString operator+(char16_t a, const CString& b) { return CString(a + b.m_str); }

    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const char16_t* b) { return a.m_str == (b ? b : u""); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_str < b.m_str; }
    friend bool operator>(const CString& a, const CString& b) { return a.m_str > b.m_str; }
    friend bool operator<=(const CString& a, const CString& b) { return a.m_str <= b.m_str; }
    friend bool operator>=(const CString& a, const CString& b) { return a.m_str >= b.m_str; }

private:
    std::u16string m_str;
};

template <> struct std::hash<CString> {
    size_t operator()(const CString& s) const noexcept { return std::hash<std::u16string>()(s.str()); }
};

inline tl::FormatArg::FormatArg(const CString& s) : kind(Kind::Text16), s16(s.str()) {}

using CStringList = std::vector<CString>;

namespace tl {
// Whether the text equals one of the names, folding ASCII letters only (as
// CompareNoCase does): type names, keywords and function names, which the
// engines read without regard to case. Compared in place, without a copy:
// the Access recordset asks it for every value it writes.
bool IsOneOf(const CString& text, std::initializer_list<const char16_t*> names);
} // namespace tl
