// The plain decimal text, the form readers write numbers in: an optional
// "-", then digits with at most one "." among them, at least one digit
// ("5.", ".5", "-0" and "007" are plain; "", "-", ".", "+1", " 1", "1e5" and
// "1,5" are not). Layers that pass such a text on unchanged, or read it
// without their general number parser, share this one definition of it.
//
// Relies on: the standard library only. Guarantees: a pure function of the
// text's code units (any character type), safe from any thread.
#pragma once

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

} // namespace base
