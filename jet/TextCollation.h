// TextCollation: the "General" text order of Access databases, the order in
// which Access's own text indexes keep their entries and in which its queries
// compare and sort text.
//
// Relies on: nothing but the standard library.
// Guarantees: case never matters (A = a); accents matter only after the
// letters themselves (e < é < f); apostrophes, hyphens and control characters
// matter only after letters and accents ("coop" < "co-op" < "copy"). The order
// is total and deterministic; two texts compare equal only when their sort
// keys are equal. Characters outside Latin-1 are ordered after all Latin-1
// letters by their (case-folded) code, with the basic Latin Extended-A letters
// folded onto their base letter. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace jet {

// A sort key: compare two keys lexicographically to compare their texts.
using TextSortKey = std::vector<std::uint32_t>;

TextSortKey textSortKey(std::u16string_view text);

// <0, 0, >0 as a sorts before, equal to, after b.
int compareText(std::u16string_view a, std::u16string_view b);

// Equality as Access's criteria see it: the General order finds no difference.
inline bool textEquals(std::u16string_view a, std::u16string_view b) {
    return compareText(a, b) == 0;
}

} // namespace jet
