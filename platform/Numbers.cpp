// Locale-free number reading with the C runtime's rules (see Numbers.h).
//
// Relies on strtod_l under a private "C" locale for the final conversion of
// the digits that were accepted, so rounding is the C library's correct
// rounding and the decimal point never depends on the process locale.
#include "Numbers.h"

#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace tl {
namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

template <typename T> T ReadInteger(const CString& text, int* endIndex) {
    const std::u16string& s = text.str();
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    using U = std::make_unsigned_t<T>;
    const U limit = negative ? U(std::numeric_limits<T>::max()) + 1 : U(std::numeric_limits<T>::max());
    U value = 0;
    bool overflow = false;
    const size_t firstDigit = i;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        const U d = U(s[i] - u'0');
        if (!overflow && (value > (limit - d) / 10)) overflow = true;
        if (!overflow) value = value * 10 + d;
    }
    if (i == firstDigit) {
        if (endIndex) *endIndex = 0;
        return 0;
    }
    if (endIndex) *endIndex = static_cast<int>(i);
    if (overflow) value = limit;
    // Negating in the unsigned type keeps the smallest value representable.
    return negative ? static_cast<T>(U(0) - value) : static_cast<T>(value);
}

locale_t CLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

} // namespace

int StrToInt(const CString& text, int* endIndex) {
    return ReadInteger<int>(text, endIndex);
}

long long StrToInt64(const CString& text, int* endIndex) {
    return ReadInteger<long long>(text, endIndex);
}

double StrToDouble(const CString& text, bool allowDecimalComma, int* endIndex) {
    const std::u16string& s = text.str();
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    std::string ascii;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ascii += static_cast<char>(s[i++]);
    size_t digits = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i, ++digits)
        ascii += static_cast<char>(s[i]);
    if (i < s.size() && (s[i] == u'.' || (allowDecimalComma && s[i] == u','))) {
        // A lone point with no digit on either side is not a number.
        size_t j = i + 1;
        std::string frac;
        for (; j < s.size() && IsDigit(s[j]); ++j)
            frac += static_cast<char>(s[j]);
        if (digits > 0 || !frac.empty()) {
            ascii += '.';
            ascii += frac;
            digits += frac.size();
            i = j;
        }
    }
    if (digits == 0) {
        if (endIndex) *endIndex = 0;
        return 0.0;
    }
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        size_t j = i + 1;
        std::string exp = "e";
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-')) exp += static_cast<char>(s[j++]);
        const size_t first = j;
        for (; j < s.size() && IsDigit(s[j]); ++j)
            exp += static_cast<char>(s[j]);
        if (j > first) {
            ascii += exp;
            i = j;
        }
    }
    if (endIndex) *endIndex = static_cast<int>(i);
    const locale_t c = CLocale();
    if (c) return strtod_l(ascii.c_str(), nullptr, c);
    // newlocale(C) does not fail in practice; should it, the text is already
    // plain ASCII and only the point could be misread.
    return std::strtod(ascii.c_str(), nullptr);
}

CString IntToText(long long value) {
    CString s;
    s.Format(u"%I64d", value);
    return s;
}

CString DoubleToText(double value) {
    CString s;
    s.Format(u"%f", value);
    return s;
}

} // namespace tl
