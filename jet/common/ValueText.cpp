// ValueText: the number grammar of texts (see ValueText.h).
//
// Relies on: ValueText.h.
// Guarantees: see ValueText.h; the exponent is read up to a bound far beyond
// every numeric type, so no text can overflow it.
#include "common/ValueText.h"

namespace jet {
namespace {

bool blank(char16_t ch) {
    return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n';
}

bool digit(char16_t ch) {
    return ch >= u'0' && ch <= u'9';
}

} // namespace

std::optional<DecimalText> parseNumberText(std::u16string_view t) {
    while (!t.empty() && blank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && blank(t.back()))
        t.remove_suffix(1);
    const std::size_t n = t.size();
    std::size_t i = 0;
    DecimalText x;
    if (i < n && (t[i] == u'+' || t[i] == u'-')) x.negative = t[i++] == u'-';
    std::string digits;
    bool separator = false;
    std::int64_t fractionDigits = 0;
    for (; i < n; ++i) {
        if (digit(t[i])) {
            digits += static_cast<char>(t[i]);
            if (separator) ++fractionDigits;
        } else if ((t[i] == u'.' || t[i] == u',') && !separator) {
            separator = true;
        } else {
            break;
        }
    }
    if (digits.empty()) return std::nullopt;
    std::int64_t exponent = 0;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (t[i] == u'+' || t[i] == u'-')) negativeExponent = t[i++] == u'-';
        bool any = false;
        for (; i < n && digit(t[i]); ++i) {
            // Beyond this the value is far outside every type anyway.
            if (exponent < 100000) exponent = exponent * 10 + (t[i] - u'0');
            any = true;
        }
        if (!any) return std::nullopt;
        if (negativeExponent) exponent = -exponent;
    }
    if (i != n) return std::nullopt;
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return DecimalText{};
    digits.erase(0, first);
    x.exponent = exponent - fractionDigits;
    while (digits.back() == '0') {
        digits.pop_back();
        ++x.exponent;
    }
    x.digits = std::move(digits);
    return x;
}

} // namespace jet
