// TextCollation: the text orders of Access databases - the order in which
// Access's own text indexes keep their entries and in which its queries
// compare and sort text. Three generations exist: "General" of Access 97
// databases, "General" of Access 2000-2007 (called "General - Legacy" since
// 2010) and the "General" order of Access 2010 and later.
//
// Relies on: nothing but the standard library.
// Guarantees: case never matters (A = a; beyond Latin-1 a few pairs whose
// capital and small letter Access's own codes tell apart are told apart here
// too, such as U+0462/U+0463 in General - Legacy); accents matter only after
// the letters themselves (e < é < f); apostrophes, hyphens and control
// characters matter only after letters and accents ("coop" < "co-op" <
// "copy"); trailing blanks (U+0020) do not matter at all ("x " = "x", as in
// Access's indexes), inner ones do. The order is total and deterministic; two
// texts compare equal only when their sort keys are equal. Where Access's
// index code of every character is known (U+0001-U+00FF in all three orders,
// U+0000 in Access 97's; in the General and General - Legacy orders also
// U+0100 up to Lao and U+1E00-U+214F: Latin Extended, IPA, combining marks,
// Greek, Cyrillic, Armenian, Hebrew, Arabic, Indic scripts, Thai, General
// Punctuation, currency and letterlike symbols; CJK punctuation, kana,
// bopomofo, Hangul jamo, the CJK ideographs and Hangul syllables; in General
// also the symbol and CJK blocks from U+2AD9, Yi, the compatibility
// ideographs, presentation, halfwidth and fullwidth forms; in both, every
// UTF-16 surrogate half, so characters outside the BMP, each half on its own,
// which General - Legacy ignores; see TextIndexCodes.txt) the sort key is
// exactly the byte string Access's index stores for that text, so ordering
// and equality agree with Access's own indexes. Other characters are our own extension: they sort after all
// known codes by their case-folded code. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace jet {

enum class TextOrder : std::uint8_t {
    General,       // Access 2010 and later
    GeneralLegacy, // Access 2000-2007 ("General - Legacy")
    General97,     // Access 97
};

// A sort key: compare two keys lexicographically to compare their texts.
using TextSortKey = std::vector<std::uint32_t>;

TextSortKey textSortKey(std::u16string_view text, TextOrder order = TextOrder::General);

// <0, 0, >0 as a sorts before, equal to, after b.
int compareText(std::u16string_view a, std::u16string_view b, TextOrder order = TextOrder::General);

// Equality as Access's criteria see it: the order finds no difference.
inline bool textEquals(std::u16string_view a, std::u16string_view b, TextOrder order = TextOrder::General) {
    return compareText(a, b, order) == 0;
}

// The bytes an ascending Access text index stores for `text` (without the
// leading entry flag; trailing blanks leave no code): false when a
// character's index code is not known (`unknown`, when given, receives the
// first such character, else nothing; NUL beyond Access 97 is one, and so is a
// combining mark whose addend would leave the accent byte), when one of its
// Access 97 codes carries accent nibbles, or when the text is longer than an
// index keeps.
bool textIndexBytes(std::u16string_view text, TextOrder order, std::vector<std::uint8_t>& out,
                    std::optional<char16_t>* unknown = nullptr);

} // namespace jet
