// TextCollation: builds sort keys for Access's General text order.
//
// Relies on: TextCollation.h only.
// Guarantees: see the header. The key has three parts, in this order, so that
// a lexicographic comparison of keys gives the General order:
//   1. one primary weight per character (letters case-folded, accents
//      removed, a few letters expanded: Æ -> AE, ß -> SS, Þ -> TH),
//   2. the accent weights, one per character that carries weights in part 1
//      (2 for "no accent"; trailing 2s dropped),
//   3. for each apostrophe, hyphen or control character: its position and
//      its own code.
// Parts are separated by the weight 1, which is below every real weight, so
// a text sorts before any longer text that begins with it.
#include "TextCollation.h"

#include <array>
#include <string_view>

namespace jet {
namespace {

enum class CharKind : std::uint8_t { Ignored, Weighted, Unprintable };

struct CharRule {
    CharKind kind = CharKind::Ignored;
    std::uint16_t primary = 0;  // first weight
    std::uint16_t primary2 = 0; // second weight of an expanded letter (0 = none)
    std::uint8_t accent = 2;    // accent weight (2 = none)
    std::uint8_t code = 0;      // code of an unprintable character
};

constexpr std::uint32_t kSeparator = 1;
constexpr std::uint8_t kNoAccent = 2;
// Accent weights: the accented form of a letter sorts after its plain form,
// and the accents among themselves in this order.
constexpr std::uint8_t kOrdinal = 0x03, kAcute = 0x0E, kGrave = 0x0F, kCircumflex = 0x12, kDiaeresis = 0x13,
                       kTilde = 0x19, kRing = 0x1A, kCedilla = 0x1C, kStroke = 0x21, kEth = 0x68;

// Primary weights by class: blanks < punctuation and symbols < C1 controls <
// digits < letters < everything beyond Latin-1.
constexpr std::uint16_t kBlankBase = 0x0100;
constexpr std::uint16_t kPunctBase = 0x0200;
constexpr std::uint16_t kC1Weight = 0x0400;
constexpr std::uint16_t kDigitBase = 0x0500; // '0' = base, fractions base+1, '1' = base+2, ...
constexpr std::uint16_t kLetterBase = 0x0600;
constexpr std::uint32_t kBeyondLatin1 = 0x10000;

constexpr std::uint16_t letter(char c) {
    return kLetterBase + static_cast<std::uint16_t>((c | 0x20) - 'a');
}
constexpr std::uint16_t digit(int d) {
    return d == 0 ? kDigitBase : static_cast<std::uint16_t>(kDigitBase + 1 + d);
}

struct Table {
    std::array<CharRule, 256> rules{};

    void weighted(char16_t c, std::uint16_t w, std::uint8_t accent = kNoAccent, std::uint16_t w2 = 0) {
        rules[c] = CharRule{CharKind::Weighted, w, w2, accent, 0};
    }
    void unprintable(char16_t c, std::uint8_t code) {
        rules[c] = CharRule{CharKind::Unprintable, 0, 0, 0, code};
    }

    Table() {
        // NUL and the soft hyphen do not take part at all (rules default to Ignored).
        std::uint8_t code = 3;
        for (char16_t c = 0x01; c <= 0x08; ++c)
            unprintable(c, code++);
        code = 0x0B;
        for (char16_t c = 0x0E; c <= 0x1F; ++c)
            unprintable(c, code++);
        unprintable(u'\'', 0x80);
        unprintable(u'-', 0x82);
        unprintable(0x7F, 0x1D);

        std::uint16_t w = kBlankBase;
        for (char16_t c : std::u16string_view(u" \u00A0\t\n\v\f\r"))
            weighted(c, w++);

        w = kPunctBase;
        for (char16_t c :
             std::u16string_view(u"!\"#$%&()*,./:;?@[\\]^_`{|}~\u00A1\u00A6\u00A8\u00AF\u00B4\u00B8\u00BF"
                                 u"\u00A2\u00A3\u00A4\u00A5+<=>\u00B1\u00AB\u00BB\u00D7\u00F7"
                                 u"\u00A7\u00A9\u00AC\u00AE\u00B0\u00B5\u00B6\u00B7"))
            weighted(c, w++);

        for (char16_t c = 0x80; c <= 0x9F; ++c)
            weighted(c, kC1Weight, static_cast<std::uint8_t>(0x1D + (c - 0x80)));

        for (int d = 0; d <= 9; ++d)
            weighted(static_cast<char16_t>(u'0' + d), digit(d));
        weighted(u'\u00B9', digit(1));
        weighted(u'\u00B2', digit(2));
        weighted(u'\u00B3', digit(3));
        weighted(u'\u00BC', kDigitBase + 1, 0xCE); // fractions below 1 sort between 0 and 1
        weighted(u'\u00BD', kDigitBase + 1, 0xD6);
        weighted(u'\u00BE', digit(3), 0xDE);

        for (char c = 'a'; c <= 'z'; ++c) {
            weighted(static_cast<char16_t>(c), letter(c));
            weighted(static_cast<char16_t>(c - 32), letter(c));
        }
        weighted(u'\u00AA', letter('a'), kOrdinal);
        weighted(u'\u00BA', letter('o'), kOrdinal);

        // Latin-1 letters, upper case block (0xC0-0xDE) and its lower case twin (+0x20).
        struct Accented {
            char16_t upper;
            char base;
            std::uint8_t accent;
        };
        static constexpr Accented accented[] = {
            {0xC0, 'a', kGrave},      {0xC1, 'a', kAcute},      {0xC2, 'a', kCircumflex},
            {0xC3, 'a', kTilde},      {0xC4, 'a', kDiaeresis},  {0xC5, 'a', kRing},
            {0xC7, 'c', kCedilla},    {0xC8, 'e', kGrave},      {0xC9, 'e', kAcute},
            {0xCA, 'e', kCircumflex}, {0xCB, 'e', kDiaeresis},  {0xCC, 'i', kGrave},
            {0xCD, 'i', kAcute},      {0xCE, 'i', kCircumflex}, {0xCF, 'i', kDiaeresis},
            {0xD0, 'd', kEth},        {0xD1, 'n', kTilde},      {0xD2, 'o', kGrave},
            {0xD3, 'o', kAcute},      {0xD4, 'o', kCircumflex}, {0xD5, 'o', kTilde},
            {0xD6, 'o', kDiaeresis},  {0xD8, 'o', kStroke},     {0xD9, 'u', kGrave},
            {0xDA, 'u', kAcute},      {0xDB, 'u', kCircumflex}, {0xDC, 'u', kDiaeresis},
            {0xDD, 'y', kAcute},
        };
        for (const auto& a : accented) {
            weighted(a.upper, letter(a.base), a.accent);
            weighted(static_cast<char16_t>(a.upper + 0x20), letter(a.base), a.accent);
        }
        weighted(0xFF, letter('y'), kDiaeresis);
        weighted(0xC6, letter('a'), kNoAccent, letter('e'));
        weighted(0xE6, letter('a'), kNoAccent, letter('e'));
        weighted(0xDE, letter('t'), kNoAccent, letter('h'));
        weighted(0xFE, letter('t'), kNoAccent, letter('h'));
        weighted(0xDF, letter('s'), kNoAccent, letter('s'));
    }
};

const Table& table() {
    static const Table t;
    return t;
}

// Base letters of U+0100..U+017F (Latin Extended-A), '.' where none applies.
constexpr std::string_view kLatinExtA =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi..JjKkkLlLlLlLlLlNnNnNnnNnOoOoOo.."
    "RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(kLatinExtA.size() == 0x80);

// Case folding for the letters beyond Latin-1 that have a simple twin.
char16_t foldBeyondLatin1(char16_t c) {
    if (c >= 0x391 && c <= 0x3A9) return static_cast<char16_t>(c + 0x20); // Greek
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20); // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
    if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 0x20); // full-width Latin
    return c;
}

} // namespace

TextSortKey textSortKey(std::u16string_view text) {
    const Table& t = table();
    TextSortKey primary;
    primary.reserve(text.size() + 8);
    std::vector<std::uint8_t> accents;
    std::vector<std::uint32_t> unprintables;
    std::uint32_t position = 0; // characters with primary weights so far

    auto addAccent = [&](std::uint8_t accent) {
        if (accent != kNoAccent && accents.size() < position) accents.resize(position, kNoAccent);
        if (accent != kNoAccent)
            accents.push_back(accent);
        else if (!accents.empty())
            accents.push_back(kNoAccent);
    };

    for (char16_t c : text) {
        if (c < 0x100) {
            const CharRule& r = t.rules[c];
            switch (r.kind) {
            case CharKind::Ignored:
                break;
            case CharKind::Unprintable:
                unprintables.push_back(0x8000u | (7u + 4u * position));
                unprintables.push_back(r.code);
                break;
            case CharKind::Weighted:
                primary.push_back(r.primary);
                if (r.primary2 != 0) primary.push_back(r.primary2);
                addAccent(r.accent);
                ++position;
                break;
            }
            continue;
        }
        if (c >= 0x100 && c < 0x100 + kLatinExtA.size() && kLatinExtA[c - 0x100] != '.') {
            primary.push_back(letter(kLatinExtA[c - 0x100]));
            // Distinct accent weights above those of Latin-1, stable by code.
            addAccent(static_cast<std::uint8_t>(0x80 + ((c - 0x100) >> 1)));
            ++position;
            continue;
        }
        primary.push_back(kBeyondLatin1 + foldBeyondLatin1(c));
        addAccent(kNoAccent);
        ++position;
    }

    while (!accents.empty() && accents.back() == kNoAccent)
        accents.pop_back();

    TextSortKey key = std::move(primary);
    key.push_back(kSeparator);
    key.insert(key.end(), accents.begin(), accents.end());
    if (!unprintables.empty()) {
        key.push_back(kSeparator);
        key.push_back(kSeparator);
        key.insert(key.end(), unprintables.begin(), unprintables.end());
    }
    key.push_back(0);
    return key;
}

int compareText(std::u16string_view a, std::u16string_view b) {
    const TextSortKey ka = textSortKey(a);
    const TextSortKey kb = textSortKey(b);
    if (ka < kb) return -1;
    if (kb < ka) return 1;
    return 0;
}

} // namespace jet
