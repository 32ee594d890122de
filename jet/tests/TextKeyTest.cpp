// Text index keys beyond Latin-1: the bytes the collation gives Greek,
// Cyrillic, Latin Extended, Armenian, Hebrew, Arabic, Indic and Thai letters,
// kana, Hangul, ideographs, symbols and fullwidth forms and combining marks in
// the General - Legacy and General orders, worked out by hand from the key
// format and the published index codes (a combining mark adds to the accent of
// the letter before it; an unprintable's position counts accent bytes once an
// accent is seen); characters without known codes refused. Such keys written
// into copies of Access's own files and into new databases: the index walk
// gives the rows in the order expected, our ORDER BY gives the same order and
// an equality finds each row through the index, the files pass the
// consistency check, the other readers read the rows back, and a key holding
// a character without a known code is refused with the file left as it was.
// Trailing blanks count in no comparison, and a lookup with them finds the
// rows of Access 97's own index that have none.
// Relies on: TextCollation, TableWriter, NewDatabase, the test helpers beside
// it (scratch copies, consistency check, other readers), GoogleTest.
#include "CheckClean.h"
#include "Database.h"
#include "DatabaseImpl.h"
#include "NewDatabase.h"
#include "ReadBack.h"
#include "WriteScratch.h"
#include "ado/AdoConnection.h"
#include "ado/AdoRecordset.h"
#include "common/TextCollation.h"
#include "table/TableWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

using namespace jet::testing;
using jet::TextOrder;
using jet::Value;

std::string hexText(const std::vector<std::uint8_t>& b) {
    std::string s;
    char buf[4];
    for (std::uint8_t x : b) {
        std::snprintf(buf, sizeof buf, "%s%02X", s.empty() ? "" : " ", x);
        s += buf;
    }
    return s;
}

TEST(JetTextKeys, BeyondLatin1AsTheFormatWritesThem) {
    constexpr TextOrder L = TextOrder::GeneralLegacy, G = TextOrder::General;
    const struct {
        TextOrder order;
        std::u16string text;
        const char* expected; // nullptr: refused
        char16_t unknown;     // the character named when refused
        const char* why;
    } cases[] = {
        {L, u"\u03B1", "79 0C 01 00", 0, "Greek small alpha"},
        {L, u"\u0391", "79 0C 01 00", 0, "Greek capital alpha: case does not matter"},
        {L, u"\u0386", "79 0C 01 05 00", 0, "alpha with tonos: an accent"},
        {L, u"\u03A9\u03C9", "79 23 79 23 01 00", 0, "omega, capital and small"},
        {L, u"\u0401\u0436", "79 36 79 38 01 13 00", 0, "Cyrillic Io: E with an accent, then zhe"},
        {L, u"e\u0301", "51 01 0E 00", 0, "e and a combining acute: the bytes of \u00e9"},
        {L, u"\u00e9", "51 01 0E 00", 0, "\u00e9 itself"},
        {L, u"\u0301a", "4A 01 0C 00", 0, "a combining mark first opens the accent part"},
        {L, u"a-\u0301", "4A 01 0E 01 01 01 80 0B 06 82 00", 0, "the mark reaches past the hyphen"},
        {L, u"\u0301-a", "4A 01 0C 01 01 01 80 07 06 82 00", 0, "a leading mark's addend is not counted"},
        {L, u"\u01E3", "4A 51 01 17 17 00", 0, "ae with macron: two primary and two accent bytes"},
        {L, u"\u01E3-a", "4A 51 4A 01 17 17 01 01 01 80 0F 06 82 00", 0,
         "a hyphen after a two-byte accent: its position counts accent bytes"},
        {L, u"a\u0378b", "4A 4C 01 00", 0, "an ignored character"},
        {L, u"a\u1F76b", "4A 4C 01 00", 0, "Greek Extended: ignored in this order"},
        {L, u"x\u2019y", "75 2B 38 76 01 00", 0, "a right single quotation mark"},
        {L, u"a\u2013b", "4A 4C 01 01 01 01 80 0B 06 89 00", 0, "an en dash: unprintable, as the hyphen"},
        {L, u"\u20AC", "35 A1 01 00", 0, "the euro sign"},
        {L, u"\u1EA1", "4A 01 59 00", 0, "Latin Extended Additional: a with dot below"},
        {G, u"\u03B1", "0F 02 01 00", 0, "General: Greek small alpha"},
        {G, u"\u0401\u0436", "10 14 10 1B 01 13 00", 0, "General: Cyrillic Io and zhe"},
        {G, u"e\u0301", "0E 21 01 0E 00", 0, "General: e and a combining acute"},
        {G, u"\u01E3-a", "0E 02 0E 21 0E 02 01 17 17 01 01 01 80 0F 06 82 00", 0,
         "General: a hyphen after a two-byte accent"},
        {L, u"\u4E2D\u6587", "9F 3D B6 F6 01 00", 0, "CJK: two bytes each, from counting runs"},
        {L, u"\u4E00", "9F 02 01 00", 0, "the first ideograph"},
        {L, u"\u98FE\u98FF", "EA FF EB 02 01 00", 0, "a counting run steps over the low bytes 00 and 01"},
        {L, u"\u9FA5", "F1 B4 01 00", 0, "the last ideograph"},
        {L, u"a\u3000b", "4A 07 4C 01 00", 0, "the ideographic space is a space"},
        {L, u"\u304B", "7F 0A 01 01 01 FF 02 80 FF 80 00", 0,
         "a kana: its plain flag is left out, the flag part's ending stays"},
        {L, u"\u30AB", "7F 0A 01 01 01 FF 02 80 FF 80 00", 0, "katakana keys as hiragana"},
        {L, u"\u304C", "7F 0A 01 03 01 01 FF 02 80 FF 80 00", 0, "a voiced kana: an accent"},
        {L, u"\u304B\u3099", "7F 0A 01 03 01 01 FF 02 80 FF 80 00", 0,
         "a kana and the combining voiced mark: the bytes of the voiced kana"},
        {L, u"\u3041", "7F 02 01 01 01 A0 FF 02 80 FF 80 00", 0, "a small kana: flag 02 in the high bits"},
        {L, u"\u3042\u3043", "7F 02 7F 03 01 01 01 B8 FF 02 80 FF 80 00", 0,
         "flags 03 02 packed into one byte"},
        {L, u"\u3041\u3041\u3041\u3041", "7F 02 7F 02 7F 02 7F 02 01 01 01 AA A0 FF 02 80 FF 80 00", 0,
         "four flags take a second byte"},
        {L, u"\u304B-", "7F 0A 01 01 01 FF 02 80 FF 80 FF 01 80 0B 06 82 00", 0,
         "kana then a hyphen: FF between the flag part and the unprintables"},
        {L, u"\uAC00\uB098", "81 03 85 A8 01 00", 0, "Hangul syllables: 85 A8 follows the codes of the jamo"},
        {L, u"\uD7A3", "AD C0 01 00", 0, "the last Hangul syllable"},
        {L, u"\u6F22\u304B\u3058", "C0 B6 7F 0A 7F 13 01 02 02 03 01 01 FF 02 80 FF 80 00", 0,
         "an ideograph, a kana and a voiced kana"},
        {L, u"\u3042\u3044\u3046\u3048\u304A\u304B\u304D\u304F", nullptr, 0,
         "eight kana: the flag part's ending is not known"},
        {L, u"\u30AB\u30FC", nullptr, 0x30FC, "the prolonged sound mark: keyed by its neighbours"},
        {L, u"\u4EBA\u3005", nullptr, 0x3005, "the ideographic iteration mark: keyed by its neighbours"},
        {L, u"\u2192\u2200\u2605\u2606", "34 82 33 0E 34 D9 34 D8 01 03 00", 0,
         "an arrow, a math sign and the stars"},
        {L, u"\u2460\u2474", "38 38 01 EE F3 00", 0,
         "circled and parenthesized one: the code of 1 with accents"},
        {L, u"\u2153", "37 13 01 00", 0, "a vulgar fraction"},
        {L, u"a\u2801", "4A 01 00", 0, "Braille is ignored in this order"},
        {L, u"\uF900\uFA2D", "F1 B5 F2 E4 01 00", 0,
         "compatibility ideographs count on after the ideographs"},
        {L, u"\uFF76\uFF9E", "7F 0A 01 03 01 01 FF 02 80 FF 80 00", 0,
         "halfwidth ka and the halfwidth voiced mark: the bytes of \u30AC"},
        {L, u"\uFE7C", nullptr, 0xFE7C, "a shadda form, keyed by its neighbours"},
        {L, u"\uFF70", nullptr, 0xFF70, "the halfwidth prolonged sound mark"},
        {L, u"a\u3400\uA000", "4A 01 00", 0, "extension A and Yi are ignored in this order"},
        {L, u"\u3260\u3280\u3300", "81 02 9F 04 7F A8 01 0C 00", 0,
         "a circled jamo, a circled ideograph, a squared word"},
        {L, u"\u0ED1\u0EDC", "39 0E 7D B9 01 45 00", 0,
         "a Lao digit (a digit's code and an accent), then ho no"},
        {L, u"a\u0EF0b", "4A 7D BB 4C 01 00", 0, "a code of its own at U+0EF0, where Unicode has none"},
        {L, u"a\u0F40\u0FBFb", "4A 4C 01 00", 0, "Tibetan is ignored in this order"},
        {L, u"\u1000\u1021", "7D C0 7D E1 01 00", 0, "Myanmar ka and a"},
        {L, u"\u1000\u1041", "7D C0 39 0F 01 02 46 00", 0, "Myanmar ka and digit one"},
        {L, u"\u10A0\u10D0\u10C1\u10A7", "7D EF 7D EF 7D F6 7D F7 01 00", 0,
         "Georgian capital and small an alike; he (U+10C1) between zen and tan"},
        {L, u"\u10F6\u10FB", "7E 1B 2B 9A 01 00", 0, "Georgian fi, then the paragraph separator"},
        {L, u"\u1100\u1161\u11A8", "81 02 9A D6 81 02 01 00", 0,
         "Hangul jamo: the codes of the compatibility jamo, a final as its initial"},
        {L, u"\u115F\u11F9", "AD C7 AD C2 01 00", 0, "the initial filler and the last final"},
        {L, u"a\u11FA\u1200\u13A0\u1401\u1680\u16A0\u1780\u1820\u1D00b", "4A 4C 01 00", 0,
         "Ethiopic, Cherokee, syllabics, Ogham, Runic, Khmer, Mongolian, phonetic extensions: ignored"},
        {L, u"\uE000\uF8FF", "E6 02 FF 33 01 00", 0, "private use: counted from E6 02 to FF 33"},
        {L, u"\uE000", "E6 02 01 00", 0, "the first private use character..."},
        {L, u"\u940A", "E6 02 01 00", 0, "...keys as the ideograph with the same code"},
        {L, u"a\U0001F600\U00020000b", "4A 4C 01 00", 0,
         "outside the BMP (surrogate pairs): no weight in this order, ignored"},
        {G, u"a\U0001F600a", "0E 02 B0 3F B6 FC 0E 02 01 02 3F 3F 00", 0,
         "General: an emoji, each half a counted code with accent 3F (as Access keys them)"},
        {G, u"\U00020000\U0002FFFF", "FE 02 B4 F8 FE 41 B8 FF 01 3E 3F 3E 3F 00", 0,
         "General: plane 2 - its high halves from FE 02 with accent 3E"},
        {G, u"\U00030000", "B4 F8 01 3F 00", 0, "General: planes 3 to 14 - the high half ignored"},
        {G, u"\U000F0000\U0010FFFF", "FF 02 B4 F8 FF 81 B8 FF 01 3E 3F 3E 3F 00", 0,
         "General: planes 15 and 16 (private use) - high halves from FF 02"},
        {G, std::u16string{char16_t(0xDC07), char16_t(0xDC08), char16_t(0xD83D)},
         "B4 FF B5 02 B0 3F 01 3F 3F 3F 00", 0,
         "General: lone halves keyed each on its own; the low halves' count skips low bytes 00 and 01"},
        {G, u"x\u2019y", "0E A6 07 7A 0E A7 01 00", 0, "General: a right single quotation mark"},
        {G, u"\u1F76", "0F 12 01 0F 00", 0, "General: Greek Extended iota with varia"},
        {G, u"\u20AC", "07 A9 01 00", 0, "General: the euro sign"},
        {G, u"\u3058", "7F 13 01 03 01 01 FF 02 80 FF 80 00", 0,
         "General: a voiced kana, as in General - Legacy"},
        {G, u"\u3041", "7F 02 01 01 01 A0 FF 02 80 FF 80 00", 0, "General: a small kana"},
        {G, u"\uFF76\uFF9E", "7F 0A 01 03 01 01 FF 02 80 FF 80 00", 0,
         "General: halfwidth ka and the halfwidth voiced mark: the bytes of \u30AC"},
        {G, u"\u31F0", "7F 0C 01 03 01 01 A0 FF 02 80 FF 80 00", 0,
         "General: small ku of the phonetic extensions"},
        {G, u"\u4E00", "FD FF 3C 6A 01 00", 0, "General: ideographs are four bytes, in Unicode order"},
        {G, u"\u4E2D\u4EBA", "FD FF 3C 97 FD FF 3D 26 01 00", 0,
         "General: the count skips low bytes 00 and 01"},
        {G, u"\u9FA5", "FD FF 8E B3 01 00", 0, "General: the last ideograph of the first block"},
        {G, u"\u3400", "FD FF 8F 02 01 00", 0, "General: extension A follows the unified ideographs"},
        {G, u"\u2F08", "FD FF 3D 26 01 00", 0, "General: a Kangxi radical keys as its ideograph"},
        {G, u"\uF900", "FD FF 7B 30 01 00", 0, "General: a compatibility ideograph keys as its twin"},
        {G, u"\uAC00\uB098", "C0 03 C4 AA 01 00", 0, "General: Hangul syllables count around the jamo codes"},
        {G, u"\uB2E4", "C7 08 01 03 00", 0, "General: a Hangul syllable with an accent"},
        {G, u"\uD55C", "EA 4C 01 00", 0, "General: a syllable after a gap in the count"},
        {G, u"\uD7A3", "EC 98 01 00", 0, "General: the last Hangul syllable"},
        {G, u"\u3131\u3200", "C0 02 C0 02 01 02 03 00", 0, "General: a jamo and a parenthesized jamo"},
        {G, u"\u33A3", "0E 51 0F 18 0E 48 01 02 02 04 00", 0,
         "General: a square unit with a three-byte accent"},
        {G, u"\uFF21\uFF42\uFF10", "0E 02 0E 09 0D 17 01 00", 0, "General: fullwidth letters and digits"},
        {G, u"\uA000", "56 02 01 00", 0, "General: a Yi syllable"},
        {G, u"\u2153\u216B", "0D 18 0D B6 01 D0 E8 00", 0, "General: a vulgar fraction and a Roman numeral"},
        {G, u"\u2192\u2200\u2300", "09 DB 08 21 09 38 01 03 02 36 00", 0,
         "General: an arrow, a math sign, a technical sign"},
        {G, u"\u2460\u2474", "0D 19 0D 19 01 02 E9 00", 0,
         "General: circled one keys as 1, parenthesized one with an accent"},
        {G, u"\u2500\u2605\u2606", "09 E5 0A 35 0A 34 01 03 00", 0, "General: box drawing and the stars"},
        {G, u"\u2801\u28FF", "A6 FB A7 FC 01 00", 0, "General: Braille, counted past a skipped code"},
        {G, u"\u30AB\u30FC", nullptr, 0x30FC, "General: the prolonged sound mark, keyed by its neighbours"},
        {G, u"\u3005", nullptr, 0x3005, "General: the ideographic iteration mark"},
        {G, u"\uA015", nullptr, 0xA015, "General: the Yi iteration mark"},
        {G, u"\uE000", "A9 02 01 00", 0,
         "General: private use, the first of a group of four: the code alone"},
        {G, u"\uE000\uE001", "A9 02 A9 02 01 02 43 00", 0,
         "General: the group's second: the code and accent 43"},
        {G, u"\uE003\uE004", "A9 02 A9 03 01 C5 00", 0,
         "General: the group's last (accent C5), the next group's first"},
        {G, u"\uF8FC\uF8FF", "AF 4D AF 4D 01 02 C5 00", 0, "General: the last group"},
        {G, u"\u3042\u3044\u3046\u3048\u304A\u304B\u304D\u304F", nullptr, 0,
         "General: eight kana, as in General - Legacy"},
        {L, u"\u0531\u0561", "79 6E 79 6E 01 00", 0, "Armenian capital and small ayb: no case accent"},
        {L, u"\u05E9\u05DC\u05D5\u05DD", "79 A8 79 9F 79 99 79 A0 01 00", 0,
         "Hebrew: final mem sorts as mem"},
        {G, u"\u05E9\u05DC\u05D5\u05DD", "28 1B 28 0E 28 07 28 0F 01 00", 0, "General: Hebrew"},
        {L, u"\u0633\u0644\u0627\u0645", "79 B9 79 C5 79 AB 79 C6 01 08 08 08 08 00", 0,
         "Arabic letters carry an accent in this order"},
        {G, u"\u0633\u0644\u0627\u0645", "29 68 29 A7 29 0B 29 AA 01 00", 0, "General: Arabic"},
        {L, u"\u0628\u0651", nullptr, 0x0651, "Arabic shadda: no known code in this order"},
        {G, u"\u05F1\u05B4", nullptr, 0x05B4, "a mark whose addend would leave the accent byte"},
        {L, u"\u0958", "7A 3F 01 07 00", 0, "Devanagari qa"},
        {L, u"\u0915\u093C", "7A 3F 01 07 00", 0, "ka and nukta: the bytes of qa"},
        {G, u"\u0958", "32 53 01 08 00", 0, "General: Devanagari qa"},
        {G, u"\u0915\u093C", "32 53 01 08 00", 0, "General: ka and nukta"},
        {L, u"\u0915\u0967", "7A 3F 39 04 01 02 3A 00", 0,
         "a Devanagari digit: a digit's code and an accent"},
        {L, u"\u0E01", "7C 98 01 03 00", 0, "Thai ko kai"},
        {G, u"\u0E01", "3C 07 01 03 00", 0, "General: Thai ko kai"},
        {G, u"\u0ED1\u0EDC", "0D 19 41 6E 01 10 00", 0,
         "General: a Lao digit (a digit's code and an accent), ho no"},
        {G, u"\u0F40\u0F71", "40 03 01 0F 00", 0, "General: Tibetan ka and the combining vowel sign aa"},
        {G, u"\u0F43", "40 0E 40 FC 01 00", 0, "General: Tibetan gha, four primary bytes"},
        {G, u"a\u0F0Bb", "0E 02 07 02 0E 09 01 02 50 00", 0, "General: the Tibetan tsheg between letters"},
        {G, u"\u1000\u1041", "3E 03 0D 19 01 02 13 00", 0, "General: Myanmar ka and digit one"},
        {G, u"\u10A0\u10D0", "12 65 12 01 01 00", 0,
         "General: Georgian capital and small an differ (the legacy order keys them alike)"},
        {G, u"\u1100\u1161\u11A8", "C0 02 ED A0 C0 02 01 00", 0,
         "General: Hangul jamo with the codes of the compatibility jamo, a final as its initial"},
        {G, u"\u1200\u1203", "52 02 52 02 01 02 08 00", 0, "General: Ethiopic ha and haa"},
        {G, u"\u13A0\u1401", "47 03 0F 18 0E A4 01 00", 0, "General: Cherokee a and a Canadian syllable"},
        {G, u"\u1680\u1681\u16A0", "07 02 49 04 48 05 01 49 00", 0,
         "General: the Ogham space mark (an accent), Ogham beith, Runic fehu"},
        {G, u"\u1780\u17E1", "43 0A 0D 19 01 02 15 00", 0, "General: Khmer ka and digit one"},
        {G, u"\u1820\u1810", "3F 0A 0D 17 01 02 16 00", 0, "General: Mongolian a and digit zero"},
        {G, u"\u1B3B", "07 53 01 01 02 0C 00", 0, "General: a Balinese vowel sign, two accent bytes"},
        {G, u"\u1D00", "0E 02 01 00", 0, "General: a small capital A keys as a"},
        {G, u"a\u1DC0", "0E 02 01 7C 00", 0, "General: a combining mark of the supplement"},
        {G, u"a\u1A20\u1B7D\u1DCBb", "0E 02 0E 09 01 00", 0,
         "General: characters the table ignores (unassigned in its Unicode version)"},
        {TextOrder::General97, u"\u03B1", nullptr, 0x03B1, "Access 97: none beyond Latin-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::uint8_t> bytes;
        std::optional<char16_t> unknown = u'?';
        const bool known = jet::textIndexBytes(c.text, c.order, bytes, &unknown);
        ASSERT_EQ(known, c.expected != nullptr);
        EXPECT_EQ(static_cast<unsigned>(unknown.value_or(0)), static_cast<unsigned>(c.unknown));
        if (known) {
            EXPECT_EQ(hexText(bytes), c.expected);
        }
    }
    // A cross-check inside both tables: every fullwidth ASCII form keys exactly
    // as its ASCII twin.
    for (TextOrder order : {L, G})
        for (char16_t c = 0x21; c <= 0x7E; ++c) {
            std::vector<std::uint8_t> ascii, full;
            ASSERT_TRUE(jet::textIndexBytes(std::u16string(1, c), order, ascii));
            ASSERT_TRUE(
                jet::textIndexBytes(std::u16string(1, static_cast<char16_t>(c + 0xFEE0)), order, full));
            EXPECT_EQ(hexText(full), hexText(ascii)) << "U+" << std::hex << (c + 0xFEE0);
        }
    // In both orders every conjoining Hangul jamo keys as its compatibility
    // twin - initials, vowels and finals - except the final rieul-hieuh
    // (U+11B6) of General - Legacy, which the published table gives 8F 0C
    // where U+3140 has 8F 0D.
    const char16_t initials[] = u"\u3131\u3132\u3134\u3137\u3138\u3139\u3141\u3142\u3143\u3145"
                                u"\u3146\u3147\u3148\u3149\u314A\u314B\u314C\u314D\u314E";
    const char16_t finals[] = u"\u3131\u3132\u3133\u3134\u3135\u3136\u3137\u3139\u313A\u313B"
                              u"\u313C\u313D\u313E\u313F\u3140\u3141\u3142\u3144\u3145\u3146"
                              u"\u3147\u3148\u314A\u314B\u314C\u314D\u314E";
    std::vector<std::pair<char16_t, char16_t>> jamo;
    for (int i = 0; i < 19; ++i)
        jamo.emplace_back(static_cast<char16_t>(0x1100 + i), initials[i]);
    for (int i = 0; i < 21; ++i)
        jamo.emplace_back(static_cast<char16_t>(0x1161 + i), static_cast<char16_t>(0x314F + i));
    for (int i = 0; i < 27; ++i)
        jamo.emplace_back(static_cast<char16_t>(0x11A8 + i), finals[i]);
    for (TextOrder order : {L, G})
        for (const auto& [conjoining, twin] : jamo) {
            if (order == L && conjoining == 0x11B6) continue;
            std::vector<std::uint8_t> a, b;
            ASSERT_TRUE(jet::textIndexBytes(std::u16string(1, conjoining), order, a));
            ASSERT_TRUE(jet::textIndexBytes(std::u16string(1, twin), order, b));
            EXPECT_EQ(hexText(a), hexText(b)) << "U+" << std::hex << unsigned(conjoining);
        }
    // In the General order the digits of Lao, Tibetan, Myanmar, Khmer,
    // Mongolian, Limbu, New Tai Lue and Balinese key as the ASCII digits, each
    // script with one accent of its own.
    const struct {
        char16_t zero;
        std::uint8_t accent;
    } digits[] = {{0x0ED0, 0x10}, {0x0F20, 0x11}, {0x1040, 0x13}, {0x17E0, 0x15},
                  {0x1810, 0x16}, {0x1946, 0x17}, {0x19D0, 0x1A}, {0x1B50, 0x1C}};
    for (const auto& d : digits)
        for (int i = 0; i < 10; ++i) {
            std::vector<std::uint8_t> ascii, script;
            ASSERT_TRUE(jet::textIndexBytes(std::u16string(1, static_cast<char16_t>(u'0' + i)), G, ascii));
            ASSERT_TRUE(jet::textIndexBytes(std::u16string(1, static_cast<char16_t>(d.zero + i)), G, script));
            ascii.back() = d.accent; // the accent part replaces the final 00 ...
            ascii.push_back(0x00);   // ... and the key ends as before
            EXPECT_EQ(hexText(script), hexText(ascii)) << "U+" << std::hex << unsigned(d.zero + i);
        }
    // Queries compare as the index sorts: a combining mark is its accent.
    EXPECT_TRUE(jet::textEquals(u"Cafe\u0301", u"caf\u00c9", TextOrder::GeneralLegacy));
    EXPECT_LT(jet::compareText(u"\u03C9", u"\u0430", TextOrder::General), 0); // Greek before Cyrillic
    // Kana compare as the index keys them: katakana equals hiragana, a voiced
    // kana equals the plain one with the combining voiced mark; ideographs and
    // Hangul by their codes (한 between 中 and 日), not by Unicode order.
    EXPECT_TRUE(jet::textEquals(u"\u30AB\u30BF", u"\u304B\u305F", TextOrder::GeneralLegacy));
    EXPECT_TRUE(jet::textEquals(u"\u304B\u3099", u"\u304C", TextOrder::GeneralLegacy));
    EXPECT_LT(jet::compareText(u"\u3041", u"\u3042", TextOrder::GeneralLegacy), 0);
    EXPECT_LT(jet::compareText(u"\u4E2D", u"\uD55C", TextOrder::GeneralLegacy), 0);
    EXPECT_LT(jet::compareText(u"\uD55C", u"\u65E5", TextOrder::GeneralLegacy), 0);
}

// The texts, in the order an ascending index keeps them in both orders:
// accents after letters, Latin before Greek before Cyrillic, then Armenian,
// Hebrew, Arabic, Devanagari (with a virama and a vowel sign) and Thai (a
// leading vowel); then kana (a small kana before its plain twin, a voiced one
// after it, katakana as hiragana). In General - Legacy Myanmar and Georgian
// between Thai and the kana, then the Hangul jamo, Hangul and ideographs by
// their codes, not their Unicode order (한 between 中 and 日, 日 before 漢, 漢か
// before 漢字), and private use after the compatibility ideographs. In General
// Georgian after Armenian, the scripts from Myanmar to Ethiopic after Thai, a
// halfwidth kana with the halfwidth voiced mark as its voiced twin, private
// use, emoji (outside the BMP), then the Hangul jamo and syllables, a
// parenthesized ideograph just before the ideographs, the ideographs in
// Unicode order and an ideograph of plane 2. In General - Legacy a
// character outside the BMP leaves nothing in the key.
const std::vector<std::u16string>& inIndexOrder(TextOrder order) {
    static const std::vector<std::u16string> common = {
        u"\u2605\u2192",
        u"cafe",
        u"cafe\u0301",
        u"cafes",
        u"zeta",
        u"\u03B1\u03B2\u03B3",
        u"\u0386\u03B2\u03B3",
        u"\u0391\u0392\u0394",
        u"\u03C9\u03BC\u03AD\u03B3\u03B1",
        u"\u0410\u0437",
        u"\u0415\u0436",
        u"\u0401\u0436",
        u"\u0531\u0562",
        u"\u05E9\u05DC\u05D5\u05DD",
        u"\u0633\u0644\u0627\u0645",
        u"\u0928\u092E\u0938\u094D\u0924\u0947",
        u"\u0E44\u0E17\u0E22",
        u"\u3041\u304B",
        u"\u3042\u304B",
        u"\u30A2\u30AC",
    };
    auto with = [](std::initializer_list<const char16_t*> more) {
        std::vector<std::u16string> t = common;
        for (const char16_t* m : more)
            t.push_back(m);
        return t;
    };
    // Myanmar and Georgian fall between Thai and the kana, the Hangul jamo just
    // before the syllables.
    static const std::vector<std::u16string> legacy = [&] {
        auto t = with({u"\uFF76\uFF9E", u"\u1100\u1161", u"\uAC00\uB098", u"\u4E00", u"\u4E2D\u6587",
                       u"\uD55C\uAD6D\uC5B4", u"\u65E5\u672C\u8A9E", u"\u6F22\u304B\u3058", u"\u6F22\u5B57",
                       u"\uF900", u"\uF8FF"});
        const auto thai = std::find(t.begin(), t.end(), std::u16string(u"\u0E44\u0E17\u0E22"));
        t.insert(thai + 1, {u"\u1000\u1041", u"\u10D0\u10D1"});
        // A character outside the BMP has no weight in this order: the text
        // keys as "kappa".
        const auto zeta = std::find(t.begin(), t.end(), std::u16string(u"zeta"));
        t.insert(zeta, u"ka\U0001F600ppa");
        return t;
    }();
    // Georgian small letters before capitals (their codes differ in this
    // order); Myanmar, Tibetan, Khmer, Cherokee, Ethiopic by their codes.
    static const std::vector<std::u16string> general = [&] {
        auto t = with({u"\uFF76\uFF9E", u"\uE000\uE001", u"\U0001F600", u"\U0001F64F", u"\u1100\u1161",
                       u"\uAC00\uB098", u"\uD55C\uAD6D\uC5B4", u"\u3231", u"\u4E00", u"\u4E2D\u6587",
                       u"\u65E5\u672C\u8A9E", u"\u6F22\u304B\u3058", u"\u6F22\u5B57", u"\U00020000"});
        const auto armenian = std::find(t.begin(), t.end(), std::u16string(u"\u0531\u0562"));
        t.insert(armenian + 1, {u"\u10D4\u10DC\u10D0", u"\u10A0\u10D1"});
        const auto thai = std::find(t.begin(), t.end(), std::u16string(u"\u0E44\u0E17\u0E22"));
        t.insert(thai + 1, {u"\u1019\u103C\u1014\u103A", u"\u0F56\u0F7C\u0F51",
                            u"\u1781\u17D2\u1798\u17C2\u179A", u"\u13A0\u13A9", u"\u12A0\u121B\u122D\u129B"});
        const auto cafe = std::find(t.begin(), t.end(), std::u16string(u"cafe"));
        t.insert(cafe, u"a\U0001F600");
        return t;
    }();
    return order == TextOrder::GeneralLegacy ? legacy : general;
}

// The rows' shuffled order of insertion: every text once, the stride prime
// to the count.
std::vector<std::u16string> shuffled(TextOrder order) {
    std::vector<std::u16string> out;
    const auto& texts = inIndexOrder(order);
    const std::size_t stride = texts.size() % 7 == 0 ? 11 : 7;
    for (std::size_t i = 0; i < texts.size(); ++i)
        out.push_back(texts[(i * stride + 3) % texts.size()]);
    return out;
}

// Our texts as the index walk meets them (other rows left out).
std::vector<std::u16string> walked(const std::string& path, const std::string& table,
                                   const std::string& index, std::size_t column, TextOrder order) {
    auto db = jet::Database::open(path);
    std::vector<std::u16string> out;
    const auto& ours = inIndexOrder(order);
    for (auto walk = db->openIndex(table, index); walk->next();) {
        const Value v = db->readRow(table, walk->location())[column];
        if (const auto* t = std::get_if<std::u16string>(&v.data))
            if (std::find(ours.begin(), ours.end(), *t) != ours.end()) out.push_back(*t);
    }
    return out;
}

std::string utf8(const std::u16string& s) {
    return Value{s}.toText();
}

// Every text appears in mdb-export's lines, so mdbtools decodes what we wrote.
// mdbtools decodes text as UCS-2, each half of a surrogate pair as "?": a
// text outside the BMP is looked for so (mdb-reader reads it exactly).
void expectExported(const std::string& path, const std::string& table, TextOrder order) {
    if (!haveMdbTools()) return;
    std::string all;
    for (const std::string& line : mdbExport(path, table))
        all += line + "\n";
    for (std::u16string t : inIndexOrder(order)) {
        std::replace_if(
            t.begin(), t.end(), [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }, u'?');
        EXPECT_NE(all.find("\"" + utf8(t) + "\""), std::string::npos) << utf8(t) << "\n" << all;
    }
}

// Our SQL agrees with the index: ORDER BY gives our texts in index order, and
// each text's equality finds exactly its own row through the index.
void expectSqlAgrees(const std::string& path, const std::string& table, const std::string& column,
                     TextOrder order) {
    jet::ado::Connection conn;
    conn.open("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=" + path);
    const auto& ours = inIndexOrder(order);
    std::vector<std::u16string> sorted;
    {
        jet::ado::Recordset rs;
        rs.open("SELECT [" + column + "] FROM [" + table + "] ORDER BY [" + column + "]", conn);
        for (; !rs.eof(); rs.moveNext())
            for (const std::u16string& o : ours)
                if (utf8(o) == rs.field(0).toString()) sorted.push_back(o);
    }
    EXPECT_EQ(sorted, ours);
    for (const std::u16string& text : ours) {
        SCOPED_TRACE(utf8(text));
        jet::ado::Recordset rs;
        rs.open("SELECT [" + column + "] FROM [" + table + "] WHERE [" + column + "] = '" + utf8(text) + "'",
                conn);
        EXPECT_TRUE(rs.usedIndex());
        ASSERT_FALSE(rs.eof());
        EXPECT_EQ(rs.field(0).toString(), utf8(text));
        rs.moveNext();
        EXPECT_TRUE(rs.eof());
    }
}

// Our text equality and order see what the index sees: trailing blanks do
// not count, in every order; other blanks and spaces do.
TEST(JetTextKeys, TrailingBlanksDoNotCountInComparisons) {
    constexpr TextOrder L = TextOrder::GeneralLegacy, G = TextOrder::General, A97 = TextOrder::General97;
    const struct {
        std::u16string a, b;
        int expected; // the sign of compareText(a, b) in every order
        const char* why;
    } cases[] = {
        {u"x", u"x ", 0, "a trailing blank"},
        {u"Frankfurt a.M. ", u"FRANKFURT A.M.   ", 0, "blanks of different counts, and case"},
        {u" ", u"", 0, "blanks only equal the empty text"},
        {u" x", u"x", -1, "a leading blank counts (it sorts before letters)"},
        {u"a b", u"ab", -1, "an inner blank counts (it sorts before letters)"},
        {u"x ", u"xa", -1, "a text with a trailing blank still sorts before a longer one"},
        {u"x\u00A0", u"x", 1, "a no-break space is not a blank"},
        {u"x\t", u"x", 1, "nor is a tab"},
    };
    for (TextOrder order : {L, G, A97})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.why) + ", order " + std::to_string(static_cast<int>(order)));
            const int got = jet::compareText(c.a, c.b, order);
            EXPECT_EQ((got > 0) - (got < 0), c.expected);
            EXPECT_EQ(jet::textEquals(c.a, c.b, order), c.expected == 0);
        }
}

// A lookup of a text with trailing blanks in Access 97's own index finds the
// rows Access stored without them, through the index; the rows read back as
// stored.
TEST(JetTextKeys, Access97LookupsIgnoreTrailingBlanks) {
    REQUIRE_FIXTURES();
    auto db = jet::Database::open(fixture("mdb-reader/data/V1997/test.mdb"));
    const jet::TableDef& def = db->tableDef("Table1");
    std::size_t looked = 0;
    for (const jet::Index& ix : def.indexes) {
        const jet::Column* c = nullptr;
        for (const jet::Column& col : def.columns)
            if (col.columnNumber == ix.columns.at(0).columnNumber) c = &col;
        ASSERT_TRUE(c);
        if (c->type() != jet::ColumnType::Text) continue;
        SCOPED_TRACE("index " + ix.name + " over " + c->name);
        auto cursor = db->openCursor("Table1");
        while (cursor->next()) {
            const Value stored = cursor->value(static_cast<std::size_t>(c->position));
            const auto* text = std::get_if<std::u16string>(&stored.data);
            if (!text) continue;
            const jet::KeyLookup plain = db->findRows("Table1", {{c->name, stored}});
            const jet::KeyLookup blanks = db->findRows("Table1", {{c->name, Value{*text + u"   "}}});
            EXPECT_TRUE(blanks.usedIndex()) << blanks.scanReason;
            EXPECT_EQ(blanks.rows, plain.rows);
            EXPECT_NE(std::find(blanks.rows.begin(), blanks.rows.end(), cursor->location()),
                      blanks.rows.end());
            EXPECT_EQ(
                db->readRow("Table1", cursor->location()).at(static_cast<std::size_t>(c->position)).toText(),
                stored.toText());
            ++looked;
        }
    }
    EXPECT_GT(looked, 0u);
}

struct Writing {
    std::unique_ptr<jet::Database> db;
    jet::PageFile* file = nullptr;
    jet::TableDef def;
    Writing(const std::string& path, const std::string& table) : db(openForWriting(path)) {
        file = &jet::DatabaseImpl::of(*db).file;
        def = db->tableDef(table);
    }
};

// Column A is a text primary key, B an indexed text column, in the General -
// Legacy order (Jet 4) and the General order (ACE 14).
TEST(JetTextKeys, WrittenIntoAccessFilesInIndexOrder) {
    REQUIRE_FIXTURES();
    for (const char* sample : {"jackcess/V2003/testV2003.mdb", "jackcess/V2010/testV2010.accdb"}) {
        SCOPED_TRACE(sample);
        Scratch scratch("jet-textkey");
        const std::string path = scratch.copy(sample);
        TextOrder order = TextOrder::General97;
        {
            Writing w(path, "Table1");
            ASSERT_EQ(w.def.columns[1].name, "B");
            order = w.def.columns[1].textOrder;
            jet::WriteTransaction tx(*w.file);
            jet::TableWriter writer(*w.file, w.def);
            int n = 0;
            for (const std::u16string& text : shuffled(order)) {
                std::vector<Value> row(w.def.columns.size());
                row[0] = Value{u"k" + std::u16string(1, static_cast<char16_t>(u'a' + n++)) + u"\u03BA"};
                row[1] = Value{text};
                writer.insert(row);
            }
            tx.commit();
        }
        EXPECT_EQ(walked(path, "Table1", "B", 1, order), inIndexOrder(order));
        expectSqlAgrees(path, "Table1", "B", order);
        expectClean(path);
        expectExported(path, "Table1", order);
        EXPECT_EQ(differenceFromMdbReader(path, "Table1"), "");

        // A key with a character whose code is not known: refused, nothing written.
        const auto before = readFile(path);
        {
            Writing w(path, "Table1");
            jet::WriteTransaction tx(*w.file);
            jet::TableWriter writer(*w.file, w.def);
            std::vector<Value> row(w.def.columns.size());
            row[0] = Value{std::u16string(u"new")};
            row[1] = Value{std::u16string(u"\u30FC\u5B57")};
            try {
                writer.insert(row);
                ADD_FAILURE() << "accepted";
            } catch (const jet::Error& e) {
                EXPECT_EQ(e.kind(), jet::ErrorKind::Unsupported) << e.what();
                EXPECT_NE(std::string(e.what()).find("U+30FC"), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("index 'B'"), std::string::npos) << e.what();
            }
            tx.commit();
        }
        EXPECT_EQ(readFile(path), before);
    }
}

// A new database's indexed text column: half the rows made with the file,
// half written into it afterwards.
// New Jet 4 and ACE 12 databases keep their text in General - Legacy.
TEST(JetTextKeys, WrittenIntoNewDatabasesInIndexOrder) {
    constexpr TextOrder order = TextOrder::GeneralLegacy;
    const auto texts = shuffled(order);
    const std::size_t half = texts.size() / 2;
    for (jet::Format format : {jet::Format::Jet4, jet::Format::Ace12}) {
        const std::string name = format == jet::Format::Jet4 ? "words.mdb" : "words.accdb";
        SCOPED_TRACE(name);
        jet::FileTableSpec t;
        t.name = "Words";
        t.columns = {jet::Column("ID", jet::ColumnType::Long),
                     jet::Column("Word", jet::ColumnType::Text, 2 * 40)};
        t.columns[0].autoNumber = true;
        jet::IndexColumn id, word;
        id.columnNumber = 0;
        word.columnNumber = 1;
        t.indexes = {jet::FileIndexSpec{"PrimaryKey", {id}, true, true, false, true},
                     jet::FileIndexSpec{"Word", {word}, false, false, false, false}};
        for (std::size_t i = 0; i < half; ++i)
            t.rows.push_back({Value{}, Value{texts[i]}});
        Scratch scratch("jet-textkey");
        const std::string path = scratch.path(name);
        {
            const auto bytes = jet::newDatabaseImage(format, {}, 46000.0, {t});
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        {
            Writing w(path, "Words");
            ASSERT_EQ(w.def.columns[1].textOrder, order);
            jet::WriteTransaction tx(*w.file);
            jet::TableWriter writer(*w.file, w.def);
            for (std::size_t i = half; i < texts.size(); ++i)
                writer.insert({Value{}, Value{texts[i]}});
            tx.commit();
        }
        EXPECT_EQ(walked(path, "Words", "Word", 1, order), inIndexOrder(order));
        expectSqlAgrees(path, "Words", "Word", order);
        expectClean(path);
        expectExported(path, "Words", order);
        EXPECT_EQ(differenceFromMdbReader(path, "Words"), "");
    }
}

} // namespace
