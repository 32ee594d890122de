// CString operations: search, slicing, editing, trimming, ASCII case rules,
// printf-style Format and UTF-8 conversion.
//
// Relies on the C library's snprintf for the digits of floating-point numbers,
// run under a private "C" locale (uselocale) so the decimal point is always
// '.', even after the program has switched the process locale. Integers are
// formatted here, so the 32-bit int/long sizes are applied exactly.
// Guarantees: no read outside a string or outside the argument list; every
// format text, whatever its directives, gives a defined result.
#include "CString.h"

#include "Utf8.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <locale.h>

namespace {

bool IsAsciiSpace(char16_t c) {
    // Tab through CR covers tab, LF, VT, FF and CR; with the blank these are the only units that
    // count, no non-ASCII space does.
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}
char16_t AsciiUpper(char16_t c) {
    // Lower and upper ASCII letters are 32 apart; every other unit, accented letters included,
    // comes back unchanged.
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}
char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// A linear search of the set; an empty set matches nothing, so TrimLeft with empty chars removes
// nothing and SpanIncluding gives the empty text.
bool InSet(char16_t c, const std::u16string& set) {
    return set.find(c) != std::u16string::npos;
}

} // namespace

// ---------------------------------------------------------------- search

int CString::Find(char16_t ch, int start) const {
    // A start equal to the length gives -1 here, while the substring overload allows it so that an
    // empty sub can match at the end.
    if (start < 0 || start >= GetLength()) return -1;
    auto pos = m_str.find(ch, static_cast<size_t>(start));
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(const CString& sub, int start) const {
    if (start < 0 || start > GetLength()) return -1;
    auto pos = m_str.find(sub.m_str, static_cast<size_t>(start));
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::FindOneOf(const CString& chars) const {
    if (chars.IsEmpty()) return -1;
    auto pos = m_str.find_first_of(chars.m_str);
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(char16_t ch) const {
    auto pos = m_str.rfind(ch);
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

// ---------------------------------------------------------------- slicing

CString CString::Left(int count) const {
    if (count <= 0) return CString();
    return CString(m_str.substr(0, static_cast<size_t>(std::min(count, GetLength()))));
}

CString CString::Mid(int start) const {
    // The full length as count always reaches the end, because the two-argument Mid cuts the count
    // to length minus start.
    return Mid(start, GetLength());
}

CString CString::Mid(int start, int count) const {
    // As the framework does: a negative start counts as 0 without shortening
    // the count.
    if (start < 0) start = 0;
    if (count < 0) count = 0;
    const int len = GetLength();
    if (start >= len || count == 0) return CString();
    // Example: for "hello", Mid(3, 10) cuts the count to 2 and gives "lo"; Mid(-2, 2) gives "he".
    if (count > len - start) count = len - start;
    return CString(m_str.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
    if (count <= 0) return CString();
    const int len = GetLength();
    // A count of at least the length copies the whole text.
    if (count >= len) return *this;
    return CString(m_str.substr(static_cast<size_t>(len - count)));
}

CString CString::SpanIncluding(const CString& chars) const {
    size_t n = 0;
    while (n < m_str.size() && InSet(m_str[n], chars.m_str))
        ++n;
    return CString(m_str.substr(0, n));
}

CString CString::SpanExcluding(const CString& chars) const {
    size_t n = 0;
    while (n < m_str.size() && !InSet(m_str[n], chars.m_str))
        ++n;
    return CString(m_str.substr(0, n));
}

// ---------------------------------------------------------------- editing

int CString::Replace(char16_t oldCh, char16_t newCh) {
    // Equal units change nothing, so 0 is returned without counting matches.
    if (oldCh == newCh) return 0;
    int n = 0;
    for (auto& c : m_str) {
        if (c == oldCh) {
            c = newCh;
            ++n;
        }
    }
    return n;
}

int CString::Replace(const CString& oldText, const CString& newText) {
    if (oldText.IsEmpty()) return 0;
    std::u16string out;
    int n = 0;
    size_t pos = 0;
    for (;;) {
        // Matches do not overlap and the inserted text is not searched again: replacing "aa" by
        // "b" in "aaa" gives "ba" and returns 1.
        size_t hit = m_str.find(oldText.m_str, pos);
        if (hit == std::u16string::npos) break;
        out.append(m_str, pos, hit - pos);
        out += newText.m_str;
        pos = hit + oldText.m_str.size();
        ++n;
    }
    // With no match the text is left as it was.
    if (n == 0) return 0;
    out.append(m_str, pos, std::u16string::npos);
    m_str = std::move(out);
    return n;
}

int CString::Remove(char16_t ch) {
    const size_t before = m_str.size();
    // std::erase removes every occurrence; the count is the drop in size.
    std::erase(m_str, ch);
    return static_cast<int>(before - m_str.size());
}

int CString::Insert(int index, char16_t ch) {
    return Insert(index, CString(ch));
}

int CString::Insert(int index, const CString& text) {
    // Insert(-5, text) prepends and Insert(99, text) appends.
    index = std::clamp(index, 0, GetLength());
    m_str.insert(static_cast<size_t>(index), text.m_str);
    return GetLength();
}

int CString::Delete(int index, int count) {
    if (index < 0) index = 0;
    const int len = GetLength();
    // A count of zero or less, or an index at or past the end, deletes nothing; "hello" with
    // Delete(3, 10) gives "hel" and returns 3.
    if (count > 0 && index < len) {
        count = std::min(count, len - index);
        m_str.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    }
    return GetLength();
}

CString& CString::TrimLeft() {
    size_t n = 0;
    while (n < m_str.size() && IsAsciiSpace(m_str[n]))
        ++n;
    m_str.erase(0, n);
    return *this;
}

CString& CString::TrimRight() {
    size_t n = m_str.size();
    while (n > 0 && IsAsciiSpace(m_str[n - 1]))
        --n;
    m_str.resize(n);
    return *this;
}

CString& CString::Trim() {
    return TrimRight().TrimLeft();
}

// The single-unit overloads make a one-unit set and share the set code.
CString& CString::TrimLeft(char16_t ch) {
    return TrimLeft(CString(ch));
}
CString& CString::TrimRight(char16_t ch) {
    return TrimRight(CString(ch));
}
CString& CString::Trim(char16_t ch) {
    return Trim(CString(ch));
}

CString& CString::TrimLeft(const CString& chars) {
    size_t n = 0;
    while (n < m_str.size() && InSet(m_str[n], chars.m_str))
        ++n;
    m_str.erase(0, n);
    return *this;
}

CString& CString::TrimRight(const CString& chars) {
    size_t n = m_str.size();
    while (n > 0 && InSet(m_str[n - 1], chars.m_str))
        --n;
    m_str.resize(n);
    return *this;
}

CString& CString::Trim(const CString& chars) {
    return TrimRight(chars).TrimLeft(chars);
}

CString& CString::MakeUpper() {
    for (auto& c : m_str)
        c = AsciiUpper(c);
    return *this;
}

CString& CString::MakeLower() {
    for (auto& c : m_str)
        c = AsciiLower(c);
    return *this;
}

CString& CString::MakeReverse() {
    std::reverse(m_str.begin(), m_str.end());
    return *this;
}

// ---------------------------------------------------------------- comparison

int CString::Compare(const CString& other) const {
    int r = m_str.compare(other.m_str);
    // compare may return any negative or positive value; it is narrowed to -1, 0 or 1.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const CString& other) const {
    // Folds to lower case, so letters order against '_' and '[' as the
    // classic case-insensitive compare does.
    const size_t n = std::min(m_str.size(), other.m_str.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t a = AsciiLower(m_str[i]);
        const char16_t b = AsciiLower(other.m_str[i]);
        // Example: "A" against "_" folds to 'a' (0x61) against '_' (0x5F) and gives 1.
        if (a != b) return a < b ? -1 : 1;
    }
    if (m_str.size() == other.m_str.size()) return 0;
    // Equal up to the shorter length: the shorter text orders first, so "ab" comes before "abc".
    return m_str.size() < other.m_str.size() ? -1 : 1;
}

bool tl::IsOneOf(const CString& text, std::initializer_list<const char16_t*> names) {
    const std::u16string& t = text.str();
    for (const char16_t* name : names) {
        size_t i = 0;
        // Stops at the end of the text, the end of the name, or the first unit that differs after
        // folding.
        while (i < t.size() && name[i] != 0 && AsciiLower(t[i]) == AsciiLower(name[i]))
            ++i;
        // Both must end together, so u"int" matches "Int" but not "integer" or "in".
        if (i == t.size() && name[i] == 0) return true;
    }
    return false;
}

// ---------------------------------------------------------------- UTF-8

CString CString::FromUtf8(std::string_view utf8, bool replaceInvalid) {
    return CString(base::utf8ToUtf16(utf8, replaceInvalid ? u'\uFFFD' : u'\0'));
}

std::string CString::ToUtf8() const {
    return base::utf16ToUtf8(m_str, base::LoneSurrogate::Question);
}

// ---------------------------------------------------------------- Format

namespace {

using tl::FormatArg;
using Kind = FormatArg::Kind;

// The parsed settings of one directive, filled by FormatList and read by the Format helpers.
struct Spec {
    bool left = false, plus = false, space = false, zero = false, alt = false;
    int width = 0;
    int precision = -1; // -1: none given
    int bits = 32;      // integer size: 8, 16, 32 or 64
    // Set when take found no argument left; the directive then writes nothing.
    bool missing = false;
};

// Large enough for any sensible text, small enough that a stray "%999999999d"
// cannot exhaust memory.
constexpr int kMaxWidth = 1 << 20;

bool IsText(const FormatArg& a) {
    return a.kind == Kind::Text16 || a.kind == Kind::Text8;
}

// The argument's value as 64 two's-complement bits.
unsigned long long IntBits(const FormatArg& a) {
    // Integers pass their bits through. A double is cut toward zero: NaN gives 0, values at or
    // below the lowest long long give only the top bit, values at or past the unsigned limit give
    // all ones; the top half of the unsigned range converts as unsigned and the rest through long
    // long, so -1.0 gives all 64 bits set.
    switch (a.kind) {
    case Kind::Signed:
        return static_cast<unsigned long long>(a.i);
    case Kind::Unsigned:
        return a.u;
    case Kind::Floating: {
        const double f = a.f;
        if (std::isnan(f)) return 0;
        if (f <= -9223372036854775808.0) return 1ull << 63;
        if (f >= 18446744073709551616.0) return ~0ull;
        if (f >= 9223372036854775808.0) return static_cast<unsigned long long>(f);
        return static_cast<unsigned long long>(static_cast<long long>(f));
    }
    default:
        return 0;
    }
}

double FloatValue(const FormatArg& a) {
    switch (a.kind) {
    case Kind::Floating:
        return a.f;
    case Kind::Signed:
        return static_cast<double>(a.i);
    case Kind::Unsigned:
        return static_cast<double>(a.u);
    default:
        return 0.0;
    }
}

std::u16string TextValue(const FormatArg& a) {
    if (a.kind == Kind::Text16) return std::u16string(a.s16);
    // 8-bit text is read as UTF-8 without replaceInvalid.
    return CString::FromUtf8(a.s8).str();
}

void Pad(std::u16string& out, const Spec& sp, const std::u16string& body) {
    const int len = static_cast<int>(body.size());
    // A width at or below the body's length adds nothing; the width never cuts text.
    const int pad = sp.width > len ? sp.width - len : 0;
    if (!sp.left) out.append(static_cast<size_t>(pad), u' ');
    out += body;
    if (sp.left) out.append(static_cast<size_t>(pad), u' ');
}

// Sign/prefix, then zero padding to the width (when asked and no precision
// was given), then the digits.
void EmitNumber(std::u16string& out, const Spec& sp, const std::u16string& prefix, std::u16string digits,
                bool zeroPadAllowed) {
    // '-' overrides '0'. Example: %05d of -42 has prefix "-" and digits "42", length 3, so two
    // zeros go after the sign: "-0042".
    if (sp.zero && !sp.left && zeroPadAllowed) {
        const int len = static_cast<int>(prefix.size() + digits.size());
        if (sp.width > len) digits.insert(0, static_cast<size_t>(sp.width - len), u'0');
    }
    Pad(out, sp, prefix + digits);
}

std::u16string Digits(unsigned long long v, unsigned base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::u16string d;
    // A do-while so that 0 still gives "0"; digits come least significant first and are then
    // reversed: 255 in base 16 gives "ff".
    do {
        d += static_cast<char16_t>(set[v % base]);
        v /= base;
    } while (v != 0);
    std::reverse(d.begin(), d.end());
    return d;
}

void FormatInteger(std::u16string& out, const Spec& sp, char16_t conv, const FormatArg& a) {
    const unsigned long long bits = IntBits(a);
    // Only d and i are signed; u, o, x, X and p read the bits as unsigned.
    const bool isSigned = conv == u'd' || conv == u'i';
    unsigned long long mag = 0;
    bool negative = false;
    if (isSigned) {
        long long v = 0;
        // The bits are cut to the size and then sign-extended: %hhd of 200 keeps the byte 0xC8 and
        // prints -56.
        switch (sp.bits) {
        case 8:
            v = static_cast<signed char>(bits & 0xFF);
            break;
        case 16:
            v = static_cast<short>(bits & 0xFFFF);
            break;
        case 32:
            v = static_cast<int>(bits & 0xFFFFFFFFu);
            break;
        default:
            v = static_cast<long long>(bits);
        }
        negative = v < 0;
        // 0ull minus the value gives the magnitude even for the lowest long long, whose negation
        // would overflow in signed arithmetic.
        mag = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    } else {
        // Unsigned sizes mask the bits: %hu of 70000 gives 70000 & 0xFFFF = 4464.
        mag = sp.bits >= 64 ? bits : bits & ((1ull << sp.bits) - 1);
    }
    const unsigned base = (conv == u'x' || conv == u'X' || conv == u'p') ? 16 : (conv == u'o' ? 8 : 10);
    std::u16string digits;
    // As in printf, a zero precision with the value 0 prints no digits: %.0d of 0 gives the empty
    // text.
    if (!(sp.precision == 0 && mag == 0)) digits = Digits(mag, base, conv == u'X' || conv == u'p');
    // Precision is a minimum digit count: %.5d of 42 gives "00042".
    if (sp.precision > static_cast<int>(digits.size()))
        digits.insert(0, static_cast<size_t>(sp.precision) - digits.size(), u'0');
    std::u16string prefix;
    if (isSigned) {
        if (negative)
            prefix = u"-";
        else if (sp.plus)
            prefix = u"+";
        else if (sp.space)
            prefix = u" ";
    } else if (sp.alt && mag != 0 && (conv == u'x' || conv == u'X')) {
        // Only a nonzero value gets the 0x prefix: %#x of 255 gives "0xff", of 0 gives "0".
        prefix = conv == u'x' ? u"0x" : u"0X";
    } else if (sp.alt && conv == u'o' && (digits.empty() || digits[0] != u'0')) {
        // Octal '#' adds one leading zero unless the digits already start with one: %#o of 8 gives
        // "010".
        digits.insert(0, 1, u'0');
    }
    // Zero padding is allowed only without a precision, so %05.3d of 7 pads with blanks: "  007".
    EmitNumber(out, sp, prefix, digits, sp.precision < 0);
}

locale_t ClassicLocale() {
    // A function-local static, made once on the first call; when newlocale fails it stays null and
    // FormatFloating runs under the current locale.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

void FormatFloating(std::u16string& out, const Spec& sp, char16_t conv, double v) {
    // Rebuilds a printf format from the Spec; size prefixes are dropped because the value is
    // always a double.
    std::string f = "%";
    if (sp.left) f += '-';
    if (sp.plus) f += '+';
    if (sp.space) f += ' ';
    if (sp.zero) f += '0';
    if (sp.alt) f += '#';
    if (sp.width > 0) f += std::to_string(sp.width);
    // The precision is capped here; the width was already capped while parsing.
    if (sp.precision >= 0) f += '.' + std::to_string(std::min(sp.precision, kMaxWidth));
    f += static_cast<char>(conv);

    const locale_t c = ClassicLocale();
    // uselocale changes only the calling thread's locale, and the old one is restored right after,
    // so other threads keep theirs.
    const locale_t old = c ? uselocale(c) : static_cast<locale_t>(nullptr);
    std::string buf(64, '\0');
    int n = std::snprintf(buf.data(), buf.size(), f.c_str(), v);
    // snprintf returns the length it needed; when that does not fit, the buffer grows to it plus
    // the terminator and the call runs again.
    if (n >= static_cast<int>(buf.size())) {
        buf.assign(static_cast<size_t>(n) + 1, '\0');
        n = std::snprintf(buf.data(), buf.size(), f.c_str(), v);
    }
    if (c) uselocale(old);
    // A negative result is an output error and appends nothing.
    if (n < 0) return;
    buf.resize(static_cast<size_t>(n));
    // Guard against a C library that ignored the private locale.
    if (!c) std::replace(buf.begin(), buf.end(), ',', '.');
    out.append(buf.begin(), buf.end());
}

void FormatOne(std::u16string& out, const Spec& sp, char16_t conv, const FormatArg& a) {
    switch (conv) {
    case u'd':
    case u'i':
    case u'u':
    case u'o':
    case u'x':
    case u'X':
        FormatInteger(out, sp, conv, a);
        return;
    case u'p': {
        Spec p = sp;
        p.bits = 64;
        // %p uses 64 bits and, without a precision, 16 upper-case hex digits: 0x1A prints as
        // "000000000000001A".
        if (p.precision < 0) p.precision = 16;
        FormatInteger(out, p, conv, a);
        return;
    }
    case u'f':
    case u'F':
    case u'e':
    case u'E':
    case u'g':
    case u'G':
    case u'a':
    case u'A':
        FormatFloating(out, sp, conv, FloatValue(a));
        return;
    case u'c':
    case u'C': {
        char16_t ch = 0;
        // Text for %c gives its first unit, or 0 for empty text; a number gives its low 16 bits.
        if (IsText(a)) {
            const std::u16string t = TextValue(a);
            ch = t.empty() ? 0 : t[0];
        } else {
            ch = static_cast<char16_t>(IntBits(a) & 0xFFFF);
        }
        Pad(out, sp, std::u16string(1, ch));
        return;
    }
    case u's':
    case u'S': {
        std::u16string t;
        if (IsText(a)) {
            t = TextValue(a);
        } else {
            // A number where text was expected prints as a number would.
            Spec n;
            // The number is formatted with a default Spec, so the directive's flags do not reach
            // it; its width still applies in the Pad below and its precision cuts the digits: %.2s
            // of 12345 gives "12".
            if (a.kind == Kind::Floating)
                FormatFloating(t, n, u'g', a.f);
            else
                FormatInteger(t, Spec{.bits = 64}, a.kind == Kind::Signed ? u'd' : u'u', a);
        }
        if (sp.precision >= 0 && static_cast<size_t>(sp.precision) < t.size())
            t.resize(static_cast<size_t>(sp.precision));
        Pad(out, sp, t);
        return;
    }
    default:
        return;
    }
}

} // namespace

void CString::FormatList(const char16_t* fmt, const tl::FormatArg* args, int count) {
    std::u16string out;
    if (!fmt) {
        m_str.clear();
        return;
    }
    int next = 0;
    // Hands out arguments in order; each '*' and each conversion take one, and once they run out
    // every later directive is marked missing.
    auto take = [&](Spec& sp) -> const FormatArg* {
        if (next < count) return &args[next++];
        sp.missing = true;
        return nullptr;
    };
    const char16_t* p = fmt;
    while (*p) {
        if (*p != u'%') {
            out += *p++;
            continue;
        }
        const char16_t* start = p++;
        // "%%" writes one '%' and takes no argument.
        if (*p == u'%') {
            out += u'%';
            ++p;
            continue;
        }
        Spec sp;
        for (;; ++p) {
            if (*p == u'-')
                sp.left = true;
            else if (*p == u'+')
                sp.plus = true;
            else if (*p == u' ')
                sp.space = true;
            else if (*p == u'0')
                sp.zero = true;
            else if (*p == u'#')
                sp.alt = true;
            else
                break;
        }
        auto number = [&]() {
            int v = 0;
            while (*p >= u'0' && *p <= u'9') {
                // Capped at every step, so the int never overflows: "%99999999999d" gets the width
                // 1 << 20.
                v = std::min(v * 10 + (*p - u'0'), kMaxWidth);
                ++p;
            }
            return v;
        };
        if (*p == u'*') {
            ++p;
            if (const FormatArg* a = take(sp)) {
                // The low 32 bits are read as an int, as C reads a '*' argument.
                int w = static_cast<int>(IntBits(*a) & 0xFFFFFFFFu);
                if (w < 0) {
                    sp.left = true;
                    // A negative width means left alignment as in printf; INT32_MIN has no
                    // positive int, so it takes the cap.
                    w = w == INT32_MIN ? kMaxWidth : -w;
                }
                sp.width = std::min(w, kMaxWidth);
            }
        } else {
            sp.width = number();
        }
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                ++p;
                if (const FormatArg* a = take(sp)) {
                    const int v = static_cast<int>(IntBits(*a) & 0xFFFFFFFFu);
                    // A negative precision counts as none given.
                    sp.precision = v < 0 ? -1 : std::min(v, kMaxWidth);
                }
            } else {
                sp.precision = number();
            }
        }
        // Size prefixes. long is 32-bit, as on the platform the texts come from.
        for (bool more = true; more;) {
            switch (*p) {
            case u'h':
                sp.bits = (p[1] == u'h') ? 8 : 16;
                p += (p[1] == u'h') ? 2 : 1;
                break;
            case u'l':
                sp.bits = (p[1] == u'l') ? 64 : 32;
                p += (p[1] == u'l') ? 2 : 1;
                break;
            case u'I':
                if (p[1] == u'6' && p[2] == u'4') {
                    sp.bits = 64;
                    p += 3;
                } else if (p[1] == u'3' && p[2] == u'2') {
                    sp.bits = 32;
                    p += 3;
                } else {
                    sp.bits = 64;
                    ++p;
                }
                break;
            case u'j':
            case u'z':
            case u't':
            case u'q':
                sp.bits = 64;
                ++p;
                break;
            // L and w are read past without changing the size.
            case u'L':
            case u'w':
                ++p;
                break;
            default:
                more = false;
            }
        }
        const char16_t conv = *p;
        static const std::u16string kConversions = u"diuoxXpfFeEgGaAcCsSn";
        // A conversion unit of 0 means the format ended inside the directive.
        if (conv == 0 || kConversions.find(conv) == std::u16string::npos) {
            // Not a directive: keep the text as written.
            out.append(start, conv == 0 ? p : p + 1);
            // Example: "%5k" is copied as "%5k", and a trailing "%5" as "%5"; an argument already
            // taken by '*' stays taken.
            if (conv != 0) ++p;
            continue;
        }
        ++p;
        const FormatArg* a = take(sp);
        // %n takes its argument and writes nothing, neither into the text nor through the
        // argument.
        if (sp.missing || conv == u'n') continue;
        FormatOne(out, sp, conv, *a);
    }
    m_str = std::move(out);
}
