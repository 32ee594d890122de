// The number texts of the system, in two forms:
//  - strict, the plain decimal text (isPlainDecimal), the form readers
//    write numbers in: an optional "-", then digits with at most one "."
//    among them, at least one digit ("5.", ".5", "-0" and "007" are plain;
//    "", "-", ".", "+1", " 1", "1e5" and "1,5" are not). Layers that pass
//    such a text on unchanged, or read it without their general number
//    parser, share this one definition of it (the Access driver's copy of
//    plain values).
//  - lenient, the number text (isNumberText, checkedNumberText), what a
//    user or another engine may write: an optional sign, digits with at
//    most one "." or "," among them, at least one digit, an optional
//    exponent ("e" or "E", an optional sign, digits). Both drivers check a
//    text with it before writing it to a numeric column, and decimalFit
//    reads the same grammar.
//
// decimalFit tells how a number's text fits a decimal column of a given
// precision and scale: exactly, only rounded (more decimals than the scale
// keeps), not at all (more whole digits than precision - scale), or not
// told (no number text). heldAsRounded tells whether one number text is
// exactly another rounded to a scale.
//
// Relies on: the standard library only. Guarantees: pure functions of the
// text's code units (any character type), safe from any thread.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

template <typename Unit> constexpr bool isPlainDecimal(std::basic_string_view<Unit> text) {
    bool digit = false, point = false;
    for (std::size_t i = !text.empty() && text[0] == Unit('-') ? 1 : 0; i < text.size(); ++i) {
        if (text[i] >= Unit('0') && text[i] <= Unit('9'))
            digit = true;
        else if (text[i] == Unit('.') && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

enum class DecimalFit { Exact, Rounded, TooLarge, NotANumber };

// The text: the lenient number text above.
template <typename Unit>
constexpr DecimalFit decimalFit(std::basic_string_view<Unit> text, int precision, int scale) {
    std::size_t i = !text.empty() && (text[0] == Unit('-') || text[0] == Unit('+')) ? 1 : 0;
    // The significant digits (no leading zeros) and the power of ten of the
    // last one.
    std::int64_t significant = 0, exponent = 0, trailingZeros = 0;
    bool digit = false, point = false;
    for (; i < text.size(); ++i) {
        const Unit c = text[i];
        if (c >= Unit('0') && c <= Unit('9')) {
            digit = true;
            if (point) --exponent;
            if (c == Unit('0')) {
                if (significant > 0) ++trailingZeros;
                continue;
            }
            significant += trailingZeros + 1;
            trailingZeros = 0;
        } else if ((c == Unit('.') || c == Unit(',')) && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digit) return DecimalFit::NotANumber;
    if (i < text.size()) {
        if (text[i] != Unit('e') && text[i] != Unit('E')) return DecimalFit::NotANumber;
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == Unit('-') || text[i] == Unit('+')))
            negative = text[i++] == Unit('-');
        std::int64_t power = 0;
        bool any = false;
        for (; i < text.size() && text[i] >= Unit('0') && text[i] <= Unit('9'); ++i) {
            any = true;
            if (power < 100000) power = power * 10 + (text[i] - Unit('0'));
        }
        if (!any || i < text.size()) return DecimalFit::NotANumber;
        exponent += negative ? -power : power;
    }
    if (significant == 0) return DecimalFit::Exact; // zero
    // The last significant digit's power of ten (trailing zeros dropped).
    const std::int64_t last = exponent + trailingZeros;
    const std::int64_t whole = significant + last; // digits before the point
    if (whole > precision - scale) return DecimalFit::TooLarge;
    return -last > scale ? DecimalFit::Rounded : DecimalFit::Exact;
}

// A number text's exact value: its significant digits (no leading or
// trailing zeros) times ten to the exponent; zero has no digits and no
// sign. Nothing for a text that is not a number text.
struct ExactDecimal {
    bool negative = false;
    std::string digits;
    std::int64_t exponent = 0;
    bool operator==(const ExactDecimal& other) const {
        return negative == other.negative && digits == other.digits && exponent == other.exponent;
    }
};

template <typename Unit> std::optional<ExactDecimal> exactDecimal(std::basic_string_view<Unit> text) {
    if (decimalFit(text, INT_MAX, 0) == DecimalFit::NotANumber) return std::nullopt;
    ExactDecimal value;
    std::size_t i = 0;
    if (!text.empty() && (text[0] == Unit('-') || text[0] == Unit('+')))
        value.negative = text[i++] == Unit('-');
    bool point = false;
    for (; i < text.size(); ++i) {
        const Unit c = text[i];
        if (c >= Unit('0') && c <= Unit('9')) {
            if (!(value.digits.empty() && c == Unit('0'))) value.digits += static_cast<char>(c);
            if (point) --value.exponent;
        } else if (c == Unit('.') || c == Unit(',')) {
            point = true;
        } else {
            break;
        }
    }
    if (i < text.size()) { // the exponent, as decimalFit read it
        ++i;
        bool negative = false;
        if (text[i] == Unit('-') || text[i] == Unit('+')) negative = text[i++] == Unit('-');
        std::int64_t power = 0;
        for (; i < text.size(); ++i)
            if (power < 100000) power = power * 10 + (text[i] - Unit('0'));
        value.exponent += negative ? -power : power;
    }
    while (!value.digits.empty() && value.digits.back() == '0') {
        value.digits.pop_back();
        ++value.exponent;
    }
    if (value.digits.empty()) value = ExactDecimal{};
    return value;
}

// How an engine rounds a number whose dropped part is exactly half.
enum class TieRounding {
    Unknown,      // not told: a tie is never taken as held
    AwayFromZero, // 1.125 -> 1.13, -1.125 -> -1.13
    ToEven,       // 1.125 -> 1.12, 1.135 -> 1.14
};

// Whether the number text `held` is exactly the number text `text` rounded
// to `scale` decimals. A text whose dropped part is exactly half is taken
// as held only by the neighbour `ties` names: engines round such a tie
// differently, so which neighbour a column holds cannot be told without it.
template <typename Unit>
bool heldAsRounded(std::basic_string_view<Unit> text, std::basic_string_view<Unit> held, int scale,
                   TieRounding ties = TieRounding::Unknown) {
    std::optional<ExactDecimal> value = exactDecimal(text);
    const std::optional<ExactDecimal> kept = exactDecimal(held);
    if (!value || !kept) return false;
    const std::int64_t length = static_cast<std::int64_t>(value->digits.size());
    // The digits at a power of ten of at least -scale.
    const std::int64_t keep = value->exponent + length + scale;
    if (keep < length) {
        bool up = keep >= 0 && value->digits[static_cast<std::size_t>(keep)] >= '5';
        std::string digits =
            keep > 0 ? value->digits.substr(0, static_cast<std::size_t>(keep)) : std::string();
        if (keep >= 0 && value->digits[static_cast<std::size_t>(keep)] == '5' && keep == length - 1) {
            // A tie: the digit kept last decides to even (no digit kept
            // is a 0).
            if (ties == TieRounding::Unknown) return false;
            if (ties == TieRounding::ToEven) up = !digits.empty() && (digits.back() - '0') % 2 == 1;
        }
        if (up) {
            std::size_t at = digits.size();
            while (at > 0 && digits[at - 1] == '9')
                digits[--at] = '0';
            if (at == 0)
                digits.insert(digits.begin(), '1');
            else
                ++digits[at - 1];
        }
        ExactDecimal rounded;
        rounded.negative = value->negative;
        rounded.exponent = -scale;
        rounded.digits = digits;
        while (!rounded.digits.empty() && rounded.digits.back() == '0') {
            rounded.digits.pop_back();
            ++rounded.exponent;
        }
        if (rounded.digits.empty()) rounded = ExactDecimal{};
        value = rounded;
    }
    return *value == *kept;
}

// Lenient: true for a number text (see above).
template <typename Unit> constexpr bool isNumberText(std::basic_string_view<Unit> text) {
    return decimalFit(text, INT_MAX, 0) != DecimalFit::NotANumber;
}

// A number text as a driver passes it on: blanks around (space, TAB to CR)
// cut and a decimal comma made a point; empty when what is left is not a
// number text.
template <typename Unit> std::basic_string<Unit> checkedNumberText(std::basic_string_view<Unit> text) {
    const auto blank = [](Unit c) { return c == Unit(' ') || (c >= Unit('\t') && c <= Unit('\r')); };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (!isNumberText(text)) return {};
    std::basic_string<Unit> checked(text);
    for (Unit& c : checked)
        if (c == Unit(',')) c = Unit('.'); // the one decimal separator there is
    return checked;
}

} // namespace base
