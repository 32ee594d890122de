// TextCollation: sort keys for Access's General text orders, built from the
// code each character gets in Access's text indexes.
//
// Relies on: TextCollation.h, TextIndexCodes.h (the generated codes beyond
// U+00FF).
// Guarantees: see the header. A text index entry (and so our sort key) is
// built, after the text's trailing blanks are dropped, in parts:
//   1. the characters' primary codes: one to several bytes per character
//      (letters case-folded, accents removed, a few letters expanded such as
//      Æ -> AE), nothing for ignored characters;
//   2. the byte 01;
//   3. the accent codes: for every character with primary codes, 02 when it
//      has no accent, else its accent code (one or two bytes); a combining
//      mark adds its value to the accent of the character before it; trailing
//      02s are dropped;
//   4. when the text holds kana or unprintables: 01 01, then
//      a. for kana: their flags (02 small kana, 03 other kana) packed three
//         to a byte under the mark 80 (two bits each, first in the high
//         bits), trailing 03s left out, then FF 02 80 FF 80 - and FF when
//         unprintables follow;
//      b. for apostrophes, hyphens and control characters ("unprintables",
//         which have no primary code): 01, then for each of them a big-
//         endian 16-bit position (0x8000 | (7 + 4 x n)), the byte 06 and its
//         code; n counts the characters with primary codes before it, or,
//         once an accent or combining mark has been seen, the accent bytes
//         so far plus the characters still without an accent entry, less a
//         combining mark's addend that opened the accent part;
//   5. the byte 00.
// Two kinds of characters are left without codes on purpose: marks that
// repeat or lengthen the character before them (the ideographic and kana
// iteration marks, the prolonged sound mark), which Access keys by their
// neighbours, and texts with more than seven kana, whose flag part's ending
// the published codes do not settle (it is known for up to seven).
// Access 97 keeps only part 1 followed by 00 for texts of characters without
// accents; its accent codes are packed in half-bytes (not reproduced exactly
// here, see textIndexBytes).
#include "common/TextCollation.h"

#include "common/TextIndexCodes.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string_view>

namespace jet {
namespace {

// Modifier: a combining mark; Kana: a kana with its flag (both only beyond
// U+00FF).
enum class Kind : std::uint8_t { Ignored, Simple, Unprintable, International, Modifier, Kana };
constexpr Kind X = Kind::Ignored, S = Kind::Simple, U = Kind::Unprintable, I = Kind::International;

struct CharCode {
    Kind kind;
    std::uint8_t length;   // number of primary code bytes
    std::uint8_t bytes[4]; // primary code bytes
    std::uint8_t extra;    // accent code (International) or unprintable code (Unprintable)
};

// Codes of U+0000-U+00FF per order, as Access writes them into its indexes:
// the facts published as index code tables by the Jackcess project (Apache
// License 2.0), restated in our own layout and checked against the index
// entries of the sample files.
// clang-format off
constexpr CharCode kGeneralLegacy[256] = {
    /* 00 */ {X, 0, {}, 0x00}, {U, 0, {}, 0x03}, {U, 0, {}, 0x04}, {U, 0, {}, 0x05},
    /* 04 */ {U, 0, {}, 0x06}, {U, 0, {}, 0x07}, {U, 0, {}, 0x08}, {U, 0, {}, 0x09},
    /* 08 */ {U, 0, {}, 0x0A}, {S, 2, {0x08, 0x03}, 0x00}, {S, 2, {0x08, 0x04}, 0x00}, {S, 2, {0x08, 0x05}, 0x00},
    /* 0C */ {S, 2, {0x08, 0x06}, 0x00}, {S, 2, {0x08, 0x07}, 0x00}, {U, 0, {}, 0x0B}, {U, 0, {}, 0x0C},
    /* 10 */ {U, 0, {}, 0x0D}, {U, 0, {}, 0x0E}, {U, 0, {}, 0x0F}, {U, 0, {}, 0x10},
    /* 14 */ {U, 0, {}, 0x11}, {U, 0, {}, 0x12}, {U, 0, {}, 0x13}, {U, 0, {}, 0x14},
    /* 18 */ {U, 0, {}, 0x15}, {U, 0, {}, 0x16}, {U, 0, {}, 0x17}, {U, 0, {}, 0x18},
    /* 1C */ {U, 0, {}, 0x19}, {U, 0, {}, 0x1A}, {U, 0, {}, 0x1B}, {U, 0, {}, 0x1C},
    /* 20 */ {S, 1, {0x07}, 0x00}, {S, 1, {0x09}, 0x00}, {S, 1, {0x0A}, 0x00}, {S, 1, {0x0C}, 0x00},
    /* 24 */ {S, 1, {0x0E}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x12}, 0x00}, {U, 0, {}, 0x80},
    /* 28 */ {S, 1, {0x14}, 0x00}, {S, 1, {0x16}, 0x00}, {S, 1, {0x18}, 0x00}, {S, 1, {0x2C}, 0x00},
    /* 2C */ {S, 1, {0x1A}, 0x00}, {U, 0, {}, 0x82}, {S, 1, {0x1C}, 0x00}, {S, 1, {0x1E}, 0x00},
    /* 30 */ {S, 1, {0x36}, 0x00}, {S, 1, {0x38}, 0x00}, {S, 1, {0x3A}, 0x00}, {S, 1, {0x3C}, 0x00},
    /* 34 */ {S, 1, {0x3E}, 0x00}, {S, 1, {0x40}, 0x00}, {S, 1, {0x42}, 0x00}, {S, 1, {0x44}, 0x00},
    /* 38 */ {S, 1, {0x46}, 0x00}, {S, 1, {0x48}, 0x00}, {S, 1, {0x20}, 0x00}, {S, 1, {0x22}, 0x00},
    /* 3C */ {S, 1, {0x2E}, 0x00}, {S, 1, {0x30}, 0x00}, {S, 1, {0x32}, 0x00}, {S, 1, {0x24}, 0x00},
    /* 40 */ {S, 1, {0x26}, 0x00}, {S, 1, {0x4A}, 0x00}, {S, 1, {0x4C}, 0x00}, {S, 1, {0x4D}, 0x00},
    /* 44 */ {S, 1, {0x4F}, 0x00}, {S, 1, {0x51}, 0x00}, {S, 1, {0x53}, 0x00}, {S, 1, {0x55}, 0x00},
    /* 48 */ {S, 1, {0x57}, 0x00}, {S, 1, {0x59}, 0x00}, {S, 1, {0x5B}, 0x00}, {S, 1, {0x5C}, 0x00},
    /* 4C */ {S, 1, {0x5E}, 0x00}, {S, 1, {0x60}, 0x00}, {S, 1, {0x62}, 0x00}, {S, 1, {0x64}, 0x00},
    /* 50 */ {S, 1, {0x66}, 0x00}, {S, 1, {0x68}, 0x00}, {S, 1, {0x69}, 0x00}, {S, 1, {0x6B}, 0x00},
    /* 54 */ {S, 1, {0x6D}, 0x00}, {S, 1, {0x6F}, 0x00}, {S, 1, {0x71}, 0x00}, {S, 1, {0x73}, 0x00},
    /* 58 */ {S, 1, {0x75}, 0x00}, {S, 1, {0x76}, 0x00}, {S, 1, {0x78}, 0x00}, {S, 1, {0x27}, 0x00},
    /* 5C */ {S, 1, {0x29}, 0x00}, {S, 1, {0x2A}, 0x00}, {S, 2, {0x2B, 0x02}, 0x00}, {S, 2, {0x2B, 0x03}, 0x00},
    /* 60 */ {S, 2, {0x2B, 0x07}, 0x00}, {S, 1, {0x4A}, 0x00}, {S, 1, {0x4C}, 0x00}, {S, 1, {0x4D}, 0x00},
    /* 64 */ {S, 1, {0x4F}, 0x00}, {S, 1, {0x51}, 0x00}, {S, 1, {0x53}, 0x00}, {S, 1, {0x55}, 0x00},
    /* 68 */ {S, 1, {0x57}, 0x00}, {S, 1, {0x59}, 0x00}, {S, 1, {0x5B}, 0x00}, {S, 1, {0x5C}, 0x00},
    /* 6C */ {S, 1, {0x5E}, 0x00}, {S, 1, {0x60}, 0x00}, {S, 1, {0x62}, 0x00}, {S, 1, {0x64}, 0x00},
    /* 70 */ {S, 1, {0x66}, 0x00}, {S, 1, {0x68}, 0x00}, {S, 1, {0x69}, 0x00}, {S, 1, {0x6B}, 0x00},
    /* 74 */ {S, 1, {0x6D}, 0x00}, {S, 1, {0x6F}, 0x00}, {S, 1, {0x71}, 0x00}, {S, 1, {0x73}, 0x00},
    /* 78 */ {S, 1, {0x75}, 0x00}, {S, 1, {0x76}, 0x00}, {S, 1, {0x78}, 0x00}, {S, 2, {0x2B, 0x09}, 0x00},
    /* 7C */ {S, 2, {0x2B, 0x0B}, 0x00}, {S, 2, {0x2B, 0x0D}, 0x00}, {S, 2, {0x2B, 0x0F}, 0x00}, {U, 0, {}, 0x1D},
    /* 80 */ {U, 0, {}, 0x1E}, {U, 0, {}, 0x1F}, {U, 0, {}, 0x20}, {U, 0, {}, 0x21},
    /* 84 */ {U, 0, {}, 0x22}, {U, 0, {}, 0x23}, {U, 0, {}, 0x24}, {U, 0, {}, 0x25},
    /* 88 */ {U, 0, {}, 0x26}, {U, 0, {}, 0x27}, {U, 0, {}, 0x28}, {U, 0, {}, 0x29},
    /* 8C */ {U, 0, {}, 0x2A}, {U, 0, {}, 0x2B}, {U, 0, {}, 0x2C}, {U, 0, {}, 0x2D},
    /* 90 */ {U, 0, {}, 0x2E}, {U, 0, {}, 0x2F}, {U, 0, {}, 0x30}, {U, 0, {}, 0x31},
    /* 94 */ {U, 0, {}, 0x32}, {U, 0, {}, 0x33}, {U, 0, {}, 0x34}, {U, 0, {}, 0x35},
    /* 98 */ {U, 0, {}, 0x36}, {U, 0, {}, 0x37}, {U, 0, {}, 0x38}, {U, 0, {}, 0x39},
    /* 9C */ {U, 0, {}, 0x3A}, {U, 0, {}, 0x3B}, {U, 0, {}, 0x3C}, {U, 0, {}, 0x3D},
    /* A0 */ {S, 2, {0x08, 0x02}, 0x00}, {S, 2, {0x2B, 0x10}, 0x00}, {S, 2, {0x34, 0xA6}, 0x00}, {S, 2, {0x34, 0xA7}, 0x00},
    /* A4 */ {S, 2, {0x34, 0xA8}, 0x00}, {S, 2, {0x34, 0xA9}, 0x00}, {S, 2, {0x2B, 0x11}, 0x00}, {S, 2, {0x34, 0xAA}, 0x00},
    /* A8 */ {S, 2, {0x2B, 0x12}, 0x00}, {S, 2, {0x34, 0xAB}, 0x00}, {I, 1, {0x4A}, 0x03}, {S, 2, {0x33, 0x05}, 0x00},
    /* AC */ {S, 2, {0x34, 0xAC}, 0x00}, {U, 0, {}, 0x83}, {S, 2, {0x34, 0xAD}, 0x00}, {S, 2, {0x2B, 0x13}, 0x00},
    /* B0 */ {S, 2, {0x34, 0xAE}, 0x00}, {S, 2, {0x33, 0x04}, 0x00}, {S, 1, {0x3A}, 0x00}, {S, 1, {0x3C}, 0x00},
    /* B4 */ {S, 2, {0x2B, 0x14}, 0x00}, {S, 2, {0x34, 0xAF}, 0x00}, {S, 2, {0x34, 0xB0}, 0x00}, {S, 2, {0x34, 0xB1}, 0x00},
    /* B8 */ {S, 2, {0x2B, 0x15}, 0x00}, {S, 1, {0x38}, 0x00}, {I, 1, {0x64}, 0x03}, {S, 2, {0x33, 0x07}, 0x00},
    /* BC */ {S, 2, {0x37, 0x12}, 0x00}, {S, 2, {0x37, 0x16}, 0x00}, {S, 2, {0x37, 0x1A}, 0x00}, {S, 2, {0x2B, 0x16}, 0x00},
    /* C0 */ {I, 1, {0x4A}, 0x0F}, {I, 1, {0x4A}, 0x0E}, {I, 1, {0x4A}, 0x12}, {I, 1, {0x4A}, 0x19},
    /* C4 */ {I, 1, {0x4A}, 0x13}, {I, 1, {0x4A}, 0x1A}, {S, 2, {0x4A, 0x51}, 0x00}, {I, 1, {0x4D}, 0x1C},
    /* C8 */ {I, 1, {0x51}, 0x0F}, {I, 1, {0x51}, 0x0E}, {I, 1, {0x51}, 0x12}, {I, 1, {0x51}, 0x13},
    /* CC */ {I, 1, {0x59}, 0x0F}, {I, 1, {0x59}, 0x0E}, {I, 1, {0x59}, 0x12}, {I, 1, {0x59}, 0x13},
    /* D0 */ {I, 1, {0x4F}, 0x68}, {I, 1, {0x62}, 0x19}, {I, 1, {0x64}, 0x0F}, {I, 1, {0x64}, 0x0E},
    /* D4 */ {I, 1, {0x64}, 0x12}, {I, 1, {0x64}, 0x19}, {I, 1, {0x64}, 0x13}, {S, 2, {0x33, 0x09}, 0x00},
    /* D8 */ {I, 1, {0x64}, 0x21}, {I, 1, {0x6F}, 0x0F}, {I, 1, {0x6F}, 0x0E}, {I, 1, {0x6F}, 0x12},
    /* DC */ {I, 1, {0x6F}, 0x13}, {I, 1, {0x76}, 0x0E}, {S, 2, {0x6D, 0x57}, 0x00}, {S, 2, {0x6B, 0x6B}, 0x00},
    /* E0 */ {I, 1, {0x4A}, 0x0F}, {I, 1, {0x4A}, 0x0E}, {I, 1, {0x4A}, 0x12}, {I, 1, {0x4A}, 0x19},
    /* E4 */ {I, 1, {0x4A}, 0x13}, {I, 1, {0x4A}, 0x1A}, {S, 2, {0x4A, 0x51}, 0x00}, {I, 1, {0x4D}, 0x1C},
    /* E8 */ {I, 1, {0x51}, 0x0F}, {I, 1, {0x51}, 0x0E}, {I, 1, {0x51}, 0x12}, {I, 1, {0x51}, 0x13},
    /* EC */ {I, 1, {0x59}, 0x0F}, {I, 1, {0x59}, 0x0E}, {I, 1, {0x59}, 0x12}, {I, 1, {0x59}, 0x13},
    /* F0 */ {I, 1, {0x4F}, 0x68}, {I, 1, {0x62}, 0x19}, {I, 1, {0x64}, 0x0F}, {I, 1, {0x64}, 0x0E},
    /* F4 */ {I, 1, {0x64}, 0x12}, {I, 1, {0x64}, 0x19}, {I, 1, {0x64}, 0x13}, {S, 2, {0x33, 0x0A}, 0x00},
    /* F8 */ {I, 1, {0x64}, 0x21}, {I, 1, {0x6F}, 0x0F}, {I, 1, {0x6F}, 0x0E}, {I, 1, {0x6F}, 0x12},
    /* FC */ {I, 1, {0x6F}, 0x13}, {I, 1, {0x76}, 0x0E}, {S, 2, {0x6D, 0x57}, 0x00}, {I, 1, {0x76}, 0x13},
};

constexpr CharCode kGeneral[256] = {
    /* 00 */ {X, 0, {}, 0x00}, {U, 0, {}, 0x03}, {U, 0, {}, 0x04}, {U, 0, {}, 0x05},
    /* 04 */ {U, 0, {}, 0x06}, {U, 0, {}, 0x07}, {U, 0, {}, 0x08}, {U, 0, {}, 0x09},
    /* 08 */ {U, 0, {}, 0x0A}, {S, 2, {0x07, 0x05}, 0x00}, {S, 2, {0x07, 0x06}, 0x00}, {S, 2, {0x07, 0x07}, 0x00},
    /* 0C */ {S, 2, {0x07, 0x08}, 0x00}, {S, 2, {0x07, 0x09}, 0x00}, {U, 0, {}, 0x0B}, {U, 0, {}, 0x0C},
    /* 10 */ {U, 0, {}, 0x0D}, {U, 0, {}, 0x0E}, {U, 0, {}, 0x0F}, {U, 0, {}, 0x10},
    /* 14 */ {U, 0, {}, 0x11}, {U, 0, {}, 0x12}, {U, 0, {}, 0x13}, {U, 0, {}, 0x14},
    /* 18 */ {U, 0, {}, 0x15}, {U, 0, {}, 0x16}, {U, 0, {}, 0x17}, {U, 0, {}, 0x18},
    /* 1C */ {U, 0, {}, 0x19}, {U, 0, {}, 0x1A}, {U, 0, {}, 0x1B}, {U, 0, {}, 0x1C},
    /* 20 */ {S, 2, {0x07, 0x02}, 0x00}, {S, 2, {0x07, 0x1C}, 0x00}, {S, 2, {0x07, 0x1D}, 0x00}, {S, 2, {0x07, 0x1F}, 0x00},
    /* 24 */ {S, 2, {0x07, 0x21}, 0x00}, {S, 2, {0x07, 0x23}, 0x00}, {S, 2, {0x07, 0x25}, 0x00}, {U, 0, {}, 0x80},
    /* 28 */ {S, 2, {0x07, 0x27}, 0x00}, {S, 2, {0x07, 0x2A}, 0x00}, {S, 2, {0x07, 0x2D}, 0x00}, {S, 2, {0x08, 0x03}, 0x00},
    /* 2C */ {S, 2, {0x07, 0x2F}, 0x00}, {U, 0, {}, 0x82}, {S, 2, {0x07, 0x33}, 0x00}, {S, 2, {0x07, 0x35}, 0x00},
    /* 30 */ {S, 2, {0x0D, 0x17}, 0x00}, {S, 2, {0x0D, 0x19}, 0x00}, {S, 2, {0x0D, 0x1A}, 0x00}, {S, 2, {0x0D, 0x1B}, 0x00},
    /* 34 */ {S, 2, {0x0D, 0x1C}, 0x00}, {S, 2, {0x0D, 0x1D}, 0x00}, {S, 2, {0x0D, 0x1E}, 0x00}, {S, 2, {0x0D, 0x1F}, 0x00},
    /* 38 */ {S, 2, {0x0D, 0x20}, 0x00}, {S, 2, {0x0D, 0x21}, 0x00}, {S, 2, {0x07, 0x37}, 0x00}, {S, 2, {0x07, 0x3A}, 0x00},
    /* 3C */ {S, 2, {0x08, 0x0E}, 0x00}, {S, 2, {0x08, 0x12}, 0x00}, {S, 2, {0x08, 0x14}, 0x00}, {S, 2, {0x07, 0x3C}, 0x00},
    /* 40 */ {S, 2, {0x07, 0x3E}, 0x00}, {S, 2, {0x0E, 0x02}, 0x00}, {S, 2, {0x0E, 0x09}, 0x00}, {S, 2, {0x0E, 0x0A}, 0x00},
    /* 44 */ {S, 2, {0x0E, 0x1A}, 0x00}, {S, 2, {0x0E, 0x21}, 0x00}, {S, 2, {0x0E, 0x23}, 0x00}, {S, 2, {0x0E, 0x25}, 0x00},
    /* 48 */ {S, 2, {0x0E, 0x2C}, 0x00}, {S, 2, {0x0E, 0x32}, 0x00}, {S, 2, {0x0E, 0x35}, 0x00}, {S, 2, {0x0E, 0x36}, 0x00},
    /* 4C */ {S, 2, {0x0E, 0x48}, 0x00}, {S, 2, {0x0E, 0x51}, 0x00}, {S, 2, {0x0E, 0x70}, 0x00}, {S, 2, {0x0E, 0x7C}, 0x00},
    /* 50 */ {S, 2, {0x0E, 0x7E}, 0x00}, {S, 2, {0x0E, 0x89}, 0x00}, {S, 2, {0x0E, 0x8A}, 0x00}, {S, 2, {0x0E, 0x91}, 0x00},
    /* 54 */ {S, 2, {0x0E, 0x99}, 0x00}, {S, 2, {0x0E, 0x9F}, 0x00}, {S, 2, {0x0E, 0xA2}, 0x00}, {S, 2, {0x0E, 0xA4}, 0x00},
    /* 58 */ {S, 2, {0x0E, 0xA6}, 0x00}, {S, 2, {0x0E, 0xA7}, 0x00}, {S, 2, {0x0E, 0xA9}, 0x00}, {S, 2, {0x07, 0x3F}, 0x00},
    /* 5C */ {S, 2, {0x07, 0x41}, 0x00}, {S, 2, {0x07, 0x42}, 0x00}, {S, 2, {0x07, 0x43}, 0x00}, {S, 2, {0x07, 0x44}, 0x00},
    /* 60 */ {S, 2, {0x07, 0x48}, 0x00}, {S, 2, {0x0E, 0x02}, 0x00}, {S, 2, {0x0E, 0x09}, 0x00}, {S, 2, {0x0E, 0x0A}, 0x00},
    /* 64 */ {S, 2, {0x0E, 0x1A}, 0x00}, {S, 2, {0x0E, 0x21}, 0x00}, {S, 2, {0x0E, 0x23}, 0x00}, {S, 2, {0x0E, 0x25}, 0x00},
    /* 68 */ {S, 2, {0x0E, 0x2C}, 0x00}, {S, 2, {0x0E, 0x32}, 0x00}, {S, 2, {0x0E, 0x35}, 0x00}, {S, 2, {0x0E, 0x36}, 0x00},
    /* 6C */ {S, 2, {0x0E, 0x48}, 0x00}, {S, 2, {0x0E, 0x51}, 0x00}, {S, 2, {0x0E, 0x70}, 0x00}, {S, 2, {0x0E, 0x7C}, 0x00},
    /* 70 */ {S, 2, {0x0E, 0x7E}, 0x00}, {S, 2, {0x0E, 0x89}, 0x00}, {S, 2, {0x0E, 0x8A}, 0x00}, {S, 2, {0x0E, 0x91}, 0x00},
    /* 74 */ {S, 2, {0x0E, 0x99}, 0x00}, {S, 2, {0x0E, 0x9F}, 0x00}, {S, 2, {0x0E, 0xA2}, 0x00}, {S, 2, {0x0E, 0xA4}, 0x00},
    /* 78 */ {S, 2, {0x0E, 0xA6}, 0x00}, {S, 2, {0x0E, 0xA7}, 0x00}, {S, 2, {0x0E, 0xA9}, 0x00}, {S, 2, {0x07, 0x4A}, 0x00},
    /* 7C */ {S, 2, {0x07, 0x4C}, 0x00}, {S, 2, {0x07, 0x4E}, 0x00}, {S, 2, {0x07, 0x50}, 0x00}, {U, 0, {}, 0x1D},
    /* 80 */ {I, 2, {0x0C, 0xFA}, 0x1D}, {I, 2, {0x0C, 0xFA}, 0x1E}, {I, 2, {0x0C, 0xFA}, 0x1F}, {I, 2, {0x0C, 0xFA}, 0x20},
    /* 84 */ {I, 2, {0x0C, 0xFA}, 0x21}, {I, 2, {0x0C, 0xFA}, 0x22}, {I, 2, {0x0C, 0xFA}, 0x23}, {I, 2, {0x0C, 0xFA}, 0x24},
    /* 88 */ {I, 2, {0x0C, 0xFA}, 0x25}, {I, 2, {0x0C, 0xFA}, 0x26}, {I, 2, {0x0C, 0xFA}, 0x27}, {I, 2, {0x0C, 0xFA}, 0x28},
    /* 8C */ {I, 2, {0x0C, 0xFA}, 0x29}, {I, 2, {0x0C, 0xFA}, 0x2A}, {I, 2, {0x0C, 0xFA}, 0x2B}, {I, 2, {0x0C, 0xFA}, 0x2C},
    /* 90 */ {I, 2, {0x0C, 0xFA}, 0x2D}, {I, 2, {0x0C, 0xFA}, 0x2E}, {I, 2, {0x0C, 0xFA}, 0x2F}, {I, 2, {0x0C, 0xFA}, 0x30},
    /* 94 */ {I, 2, {0x0C, 0xFA}, 0x31}, {I, 2, {0x0C, 0xFA}, 0x32}, {I, 2, {0x0C, 0xFA}, 0x33}, {I, 2, {0x0C, 0xFA}, 0x34},
    /* 98 */ {I, 2, {0x0C, 0xFA}, 0x35}, {I, 2, {0x0C, 0xFA}, 0x36}, {I, 2, {0x0C, 0xFA}, 0x37}, {I, 2, {0x0C, 0xFA}, 0x38},
    /* 9C */ {I, 2, {0x0C, 0xFA}, 0x39}, {I, 2, {0x0C, 0xFA}, 0x3A}, {I, 2, {0x0C, 0xFA}, 0x3B}, {I, 2, {0x0C, 0xFA}, 0x3C},
    /* A0 */ {S, 2, {0x07, 0x04}, 0x00}, {S, 2, {0x07, 0x51}, 0x00}, {S, 2, {0x07, 0x97}, 0x00}, {S, 2, {0x07, 0x98}, 0x00},
    /* A4 */ {S, 2, {0x07, 0x99}, 0x00}, {S, 2, {0x07, 0x9A}, 0x00}, {S, 2, {0x07, 0x52}, 0x00}, {S, 2, {0x0A, 0x06}, 0x00},
    /* A8 */ {S, 2, {0x07, 0x53}, 0x00}, {S, 2, {0x0A, 0x07}, 0x00}, {I, 2, {0x0E, 0x02}, 0x03}, {S, 2, {0x08, 0x18}, 0x00},
    /* AC */ {S, 2, {0x0A, 0x08}, 0x00}, {X, 0, {}, 0x00}, {S, 2, {0x0A, 0x09}, 0x00}, {S, 2, {0x07, 0x54}, 0x00},
    /* B0 */ {S, 2, {0x0A, 0x0A}, 0x00}, {S, 2, {0x08, 0x17}, 0x00}, {S, 2, {0x0D, 0x1A}, 0x00}, {S, 2, {0x0D, 0x1B}, 0x00},
    /* B4 */ {S, 2, {0x07, 0x55}, 0x00}, {S, 2, {0x0A, 0x0B}, 0x00}, {S, 2, {0x0A, 0x0C}, 0x00}, {S, 2, {0x0A, 0x0D}, 0x00},
    /* B8 */ {S, 2, {0x07, 0x56}, 0x00}, {S, 2, {0x0D, 0x19}, 0x00}, {I, 2, {0x0E, 0x7C}, 0x03}, {S, 2, {0x08, 0x1A}, 0x00},
    /* BC */ {I, 2, {0x0D, 0x18}, 0xCE}, {I, 2, {0x0D, 0x18}, 0xD6}, {I, 2, {0x0D, 0x1B}, 0xDE}, {S, 2, {0x07, 0x57}, 0x00},
    /* C0 */ {I, 2, {0x0E, 0x02}, 0x0F}, {I, 2, {0x0E, 0x02}, 0x0E}, {I, 2, {0x0E, 0x02}, 0x12}, {I, 2, {0x0E, 0x02}, 0x19},
    /* C4 */ {I, 2, {0x0E, 0x02}, 0x13}, {I, 2, {0x0E, 0x02}, 0x1A}, {S, 4, {0x0E, 0x02, 0x0E, 0x21}, 0x00}, {I, 2, {0x0E, 0x0A}, 0x1C},
    /* C8 */ {I, 2, {0x0E, 0x21}, 0x0F}, {I, 2, {0x0E, 0x21}, 0x0E}, {I, 2, {0x0E, 0x21}, 0x12}, {I, 2, {0x0E, 0x21}, 0x13},
    /* CC */ {I, 2, {0x0E, 0x32}, 0x0F}, {I, 2, {0x0E, 0x32}, 0x0E}, {I, 2, {0x0E, 0x32}, 0x12}, {I, 2, {0x0E, 0x32}, 0x13},
    /* D0 */ {I, 2, {0x0E, 0x1A}, 0x68}, {I, 2, {0x0E, 0x70}, 0x19}, {I, 2, {0x0E, 0x7C}, 0x0F}, {I, 2, {0x0E, 0x7C}, 0x0E},
    /* D4 */ {I, 2, {0x0E, 0x7C}, 0x12}, {I, 2, {0x0E, 0x7C}, 0x19}, {I, 2, {0x0E, 0x7C}, 0x13}, {S, 2, {0x08, 0x1C}, 0x00},
    /* D8 */ {I, 2, {0x0E, 0x7C}, 0x21}, {I, 2, {0x0E, 0x9F}, 0x0F}, {I, 2, {0x0E, 0x9F}, 0x0E}, {I, 2, {0x0E, 0x9F}, 0x12},
    /* DC */ {S, 4, {0x0E, 0x9F, 0x0E, 0x21}, 0x00}, {I, 2, {0x0E, 0xA7}, 0x0E}, {S, 4, {0x0E, 0x99, 0x0E, 0x2C}, 0x00}, {S, 4, {0x0E, 0x91, 0x0E, 0x91}, 0x00},
    /* E0 */ {I, 2, {0x0E, 0x02}, 0x0F}, {I, 2, {0x0E, 0x02}, 0x0E}, {I, 2, {0x0E, 0x02}, 0x12}, {I, 2, {0x0E, 0x02}, 0x19},
    /* E4 */ {I, 2, {0x0E, 0x02}, 0x13}, {I, 2, {0x0E, 0x02}, 0x1A}, {S, 4, {0x0E, 0x02, 0x0E, 0x21}, 0x00}, {I, 2, {0x0E, 0x0A}, 0x1C},
    /* E8 */ {I, 2, {0x0E, 0x21}, 0x0F}, {I, 2, {0x0E, 0x21}, 0x0E}, {I, 2, {0x0E, 0x21}, 0x12}, {I, 2, {0x0E, 0x21}, 0x13},
    /* EC */ {I, 2, {0x0E, 0x32}, 0x0F}, {I, 2, {0x0E, 0x32}, 0x0E}, {I, 2, {0x0E, 0x32}, 0x12}, {I, 2, {0x0E, 0x32}, 0x13},
    /* F0 */ {I, 2, {0x0E, 0x1A}, 0x68}, {I, 2, {0x0E, 0x70}, 0x19}, {I, 2, {0x0E, 0x7C}, 0x0F}, {I, 2, {0x0E, 0x7C}, 0x0E},
    /* F4 */ {I, 2, {0x0E, 0x7C}, 0x12}, {I, 2, {0x0E, 0x7C}, 0x19}, {I, 2, {0x0E, 0x7C}, 0x13}, {S, 2, {0x08, 0x1D}, 0x00},
    /* F8 */ {I, 2, {0x0E, 0x7C}, 0x21}, {I, 2, {0x0E, 0x9F}, 0x0F}, {I, 2, {0x0E, 0x9F}, 0x0E}, {I, 2, {0x0E, 0x9F}, 0x12},
    /* FC */ {S, 4, {0x0E, 0x9F, 0x0E, 0x21}, 0x00}, {I, 2, {0x0E, 0xA7}, 0x0E}, {S, 4, {0x0E, 0x99, 0x0E, 0x2C}, 0x00}, {I, 2, {0x0E, 0xA7}, 0x13},
};

constexpr CharCode kGeneral97[256] = {
    /* 00 */ {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00},
    /* 04 */ {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00},
    /* 08 */ {S, 1, {0x10}, 0x00}, {S, 1, {0x11}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00},
    /* 0C */ {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00},
    /* 10 */ {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00},
    /* 14 */ {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00},
    /* 18 */ {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00},
    /* 1C */ {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00},
    /* 20 */ {S, 1, {0x11}, 0x00}, {S, 1, {0x12}, 0x00}, {S, 1, {0x13}, 0x00}, {S, 1, {0x14}, 0x00},
    /* 24 */ {S, 1, {0x15}, 0x00}, {S, 1, {0x16}, 0x00}, {S, 1, {0x17}, 0x00}, {S, 1, {0x18}, 0x00},
    /* 28 */ {S, 1, {0x19}, 0x00}, {S, 1, {0x1A}, 0x00}, {S, 1, {0x1B}, 0x00}, {S, 1, {0x1C}, 0x00},
    /* 2C */ {S, 1, {0x1D}, 0x00}, {S, 1, {0x1E}, 0x00}, {S, 1, {0x1F}, 0x00}, {S, 1, {0x20}, 0x00},
    /* 30 */ {S, 1, {0x56}, 0x00}, {S, 1, {0x57}, 0x00}, {S, 1, {0x58}, 0x00}, {S, 1, {0x59}, 0x00},
    /* 34 */ {S, 1, {0x5A}, 0x00}, {S, 1, {0x5B}, 0x00}, {S, 1, {0x5C}, 0x00}, {S, 1, {0x5D}, 0x00},
    /* 38 */ {S, 1, {0x5E}, 0x00}, {S, 1, {0x5F}, 0x00}, {S, 1, {0x21}, 0x00}, {S, 1, {0x22}, 0x00},
    /* 3C */ {S, 1, {0x23}, 0x00}, {S, 1, {0x24}, 0x00}, {S, 1, {0x25}, 0x00}, {S, 1, {0x26}, 0x00},
    /* 40 */ {S, 1, {0x27}, 0x00}, {S, 1, {0x60}, 0x00}, {S, 1, {0x61}, 0x00}, {S, 1, {0x62}, 0x00},
    /* 44 */ {S, 1, {0x64}, 0x00}, {S, 1, {0x66}, 0x00}, {S, 1, {0x67}, 0x00}, {S, 1, {0x68}, 0x00},
    /* 48 */ {S, 1, {0x69}, 0x00}, {S, 1, {0x6A}, 0x00}, {S, 1, {0x6B}, 0x00}, {S, 1, {0x6C}, 0x00},
    /* 4C */ {S, 1, {0x6D}, 0x00}, {S, 1, {0x6F}, 0x00}, {S, 1, {0x70}, 0x00}, {S, 1, {0x72}, 0x00},
    /* 50 */ {S, 1, {0x73}, 0x00}, {S, 1, {0x74}, 0x00}, {S, 1, {0x75}, 0x00}, {S, 1, {0x76}, 0x00},
    /* 54 */ {S, 1, {0x77}, 0x00}, {S, 1, {0x78}, 0x00}, {S, 1, {0x7A}, 0x00}, {S, 1, {0x7B}, 0x00},
    /* 58 */ {S, 1, {0x7C}, 0x00}, {S, 1, {0x7D}, 0x00}, {S, 1, {0x7E}, 0x00}, {S, 1, {0x28}, 0x00},
    /* 5C */ {S, 1, {0x29}, 0x00}, {S, 1, {0x2A}, 0x00}, {S, 1, {0x2B}, 0x00}, {S, 1, {0x2C}, 0x00},
    /* 60 */ {S, 1, {0x2D}, 0x00}, {S, 1, {0x60}, 0x00}, {S, 1, {0x61}, 0x00}, {S, 1, {0x62}, 0x00},
    /* 64 */ {S, 1, {0x64}, 0x00}, {S, 1, {0x66}, 0x00}, {S, 1, {0x67}, 0x00}, {S, 1, {0x68}, 0x00},
    /* 68 */ {S, 1, {0x69}, 0x00}, {S, 1, {0x6A}, 0x00}, {S, 1, {0x6B}, 0x00}, {S, 1, {0x6C}, 0x00},
    /* 6C */ {S, 1, {0x6D}, 0x00}, {S, 1, {0x6F}, 0x00}, {S, 1, {0x70}, 0x00}, {S, 1, {0x72}, 0x00},
    /* 70 */ {S, 1, {0x73}, 0x00}, {S, 1, {0x74}, 0x00}, {S, 1, {0x75}, 0x00}, {S, 1, {0x76}, 0x00},
    /* 74 */ {S, 1, {0x77}, 0x00}, {S, 1, {0x78}, 0x00}, {S, 1, {0x7A}, 0x00}, {S, 1, {0x7B}, 0x00},
    /* 78 */ {S, 1, {0x7C}, 0x00}, {S, 1, {0x7D}, 0x00}, {S, 1, {0x7E}, 0x00}, {S, 1, {0x2E}, 0x00},
    /* 7C */ {S, 1, {0x2F}, 0x00}, {S, 1, {0x30}, 0x00}, {S, 1, {0x31}, 0x00}, {S, 1, {0x10}, 0x00},
    /* 80 */ {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x18}, 0x00}, {S, 1, {0x32}, 0x00},
    /* 84 */ {S, 1, {0x13}, 0x00}, {S, 1, {0x33}, 0x00}, {S, 1, {0x34}, 0x00}, {S, 1, {0x35}, 0x00},
    /* 88 */ {S, 1, {0x36}, 0x00}, {S, 1, {0x37}, 0x00}, {I, 1, {0x76}, 0xA0}, {S, 1, {0x18}, 0x00},
    /* 8C */ {S, 2, {0x72, 0x66}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00},
    /* 90 */ {S, 1, {0x10}, 0x00}, {S, 1, {0x18}, 0x00}, {S, 1, {0x18}, 0x00}, {S, 1, {0x13}, 0x00},
    /* 94 */ {S, 1, {0x13}, 0x00}, {S, 1, {0x38}, 0x00}, {S, 1, {0x1E}, 0x00}, {S, 1, {0x1E}, 0x00},
    /* 98 */ {S, 1, {0x39}, 0x00}, {S, 1, {0x3A}, 0x00}, {I, 1, {0x76}, 0xA0}, {S, 1, {0x18}, 0x00},
    /* 9C */ {S, 2, {0x72, 0x66}, 0x00}, {S, 1, {0x10}, 0x00}, {S, 1, {0x10}, 0x00}, {I, 1, {0x7D}, 0x60},
    /* A0 */ {S, 1, {0x11}, 0x00}, {S, 1, {0x3B}, 0x00}, {S, 1, {0x3C}, 0x00}, {S, 1, {0x3D}, 0x00},
    /* A4 */ {S, 1, {0x3E}, 0x00}, {S, 1, {0x3F}, 0x00}, {S, 1, {0x40}, 0x00}, {S, 1, {0x41}, 0x00},
    /* A8 */ {S, 1, {0x42}, 0x00}, {S, 1, {0x43}, 0x00}, {S, 1, {0x44}, 0x00}, {S, 1, {0x13}, 0x00},
    /* AC */ {S, 1, {0x45}, 0x00}, {S, 1, {0x1E}, 0x00}, {S, 1, {0x46}, 0x00}, {S, 1, {0x47}, 0x00},
    /* B0 */ {S, 1, {0x48}, 0x00}, {S, 1, {0x49}, 0x00}, {S, 1, {0x58}, 0x00}, {S, 1, {0x59}, 0x00},
    /* B4 */ {S, 1, {0x4A}, 0x00}, {S, 1, {0x4B}, 0x00}, {S, 1, {0x4C}, 0x00}, {S, 1, {0x4D}, 0x00},
    /* B8 */ {S, 1, {0x4E}, 0x00}, {S, 1, {0x57}, 0x00}, {S, 1, {0x4F}, 0x00}, {S, 1, {0x13}, 0x00},
    /* BC */ {S, 1, {0x50}, 0x00}, {S, 1, {0x51}, 0x00}, {S, 1, {0x52}, 0x00}, {S, 1, {0x53}, 0x00},
    /* C0 */ {I, 1, {0x60}, 0x30}, {I, 1, {0x60}, 0x40}, {I, 1, {0x60}, 0x50}, {I, 1, {0x60}, 0x70},
    /* C4 */ {I, 1, {0x60}, 0x60}, {I, 1, {0x60}, 0x80}, {S, 2, {0x60, 0x66}, 0x00}, {I, 1, {0x62}, 0x90},
    /* C8 */ {I, 1, {0x66}, 0x30}, {I, 1, {0x66}, 0x40}, {I, 1, {0x66}, 0x50}, {I, 1, {0x66}, 0x60},
    /* CC */ {I, 1, {0x6A}, 0x30}, {I, 1, {0x6A}, 0x40}, {I, 1, {0x6A}, 0x50}, {I, 1, {0x6A}, 0x60},
    /* D0 */ {S, 1, {0x65}, 0x00}, {I, 1, {0x70}, 0x70}, {I, 1, {0x72}, 0x30}, {I, 1, {0x72}, 0x40},
    /* D4 */ {I, 1, {0x72}, 0x50}, {I, 1, {0x72}, 0x70}, {I, 1, {0x72}, 0x60}, {S, 1, {0x54}, 0x00},
    /* D8 */ {S, 1, {0x81}, 0x00}, {I, 1, {0x78}, 0x30}, {I, 1, {0x78}, 0x40}, {I, 1, {0x78}, 0x50},
    /* DC */ {I, 1, {0x78}, 0x60}, {I, 1, {0x7D}, 0x40}, {S, 1, {0x7F}, 0x00}, {S, 2, {0x76, 0x76}, 0x00},
    /* E0 */ {I, 1, {0x60}, 0x30}, {I, 1, {0x60}, 0x40}, {I, 1, {0x60}, 0x50}, {I, 1, {0x60}, 0x70},
    /* E4 */ {I, 1, {0x60}, 0x60}, {I, 1, {0x60}, 0x80}, {S, 2, {0x60, 0x66}, 0x00}, {I, 1, {0x62}, 0x90},
    /* E8 */ {I, 1, {0x66}, 0x30}, {I, 1, {0x66}, 0x40}, {I, 1, {0x66}, 0x50}, {I, 1, {0x66}, 0x60},
    /* EC */ {I, 1, {0x6A}, 0x30}, {I, 1, {0x6A}, 0x40}, {I, 1, {0x6A}, 0x50}, {I, 1, {0x6A}, 0x60},
    /* F0 */ {S, 1, {0x65}, 0x00}, {I, 1, {0x70}, 0x70}, {I, 1, {0x72}, 0x30}, {I, 1, {0x72}, 0x40},
    /* F4 */ {I, 1, {0x72}, 0x50}, {I, 1, {0x72}, 0x70}, {I, 1, {0x72}, 0x60}, {S, 1, {0x55}, 0x00},
    /* F8 */ {S, 1, {0x81}, 0x00}, {I, 1, {0x78}, 0x30}, {I, 1, {0x78}, 0x40}, {I, 1, {0x78}, 0x50},
    /* FC */ {I, 1, {0x78}, 0x60}, {I, 1, {0x7D}, 0x40}, {S, 1, {0x7F}, 0x00}, {I, 1, {0x7D}, 0x60},
};

// clang-format on

constexpr std::uint32_t kEndText = 0x01;
constexpr std::uint32_t kEndExtra = 0x00;
constexpr std::uint8_t kNoAccent = 0x02;
constexpr std::uint8_t kUnprintableMid = 0x06;
// The kana flag part: flags packed under this mark, two bits each.
constexpr std::uint8_t kFlagMark = 0x80;
constexpr std::uint8_t kPlainKanaFlag = 0x03; // trailing ones are left out
constexpr std::uint8_t kFlagsEnd[] = {0xFF, 0x02, 0x80, 0xFF, 0x80};
constexpr std::uint8_t kFlagsThenUnprintables = 0xFF;
// Beyond this many kana in one text the flag part's ending is not known.
constexpr std::size_t kMaxKana = 7;
// A counting run's last two code bytes step through low bytes 02-FF.
constexpr unsigned kLowSteps = 254;
constexpr std::uint32_t kBeyondKnown = 0x10000;
// Access indexes keep at most this many characters of a text.
constexpr std::size_t kMaxIndexedChars = 255;
// Dropped from the end of a text before it is keyed (only U+0020).
constexpr char16_t kBlank = u' ';

const CharCode* tableOf(TextOrder order) {
    switch (order) {
    case TextOrder::General:
        return kGeneral;
    case TextOrder::GeneralLegacy:
        return kGeneralLegacy;
    case TextOrder::General97:
        return kGeneral97;
    }
    return kGeneral;
}

// One character's codes, whichever table they come from.
struct Codes {
    Kind kind = Kind::Ignored;
    const std::uint8_t* primary = nullptr;
    std::size_t primaryLength = 0;
    const std::uint8_t* accent = nullptr; // accent code, unprintable code or accent addend
    std::size_t accentLength = 0;
    std::uint8_t flag = 0;        // a kana's flag
    std::uint8_t counted[8] = {}; // the primary code of a counting run's character
};

Kind collationKindOf(indexcodes::CodeKind k) {
    switch (k) {
    case indexcodes::CodeKind::Simple:
        return Kind::Simple;
    case indexcodes::CodeKind::International:
        return Kind::International;
    case indexcodes::CodeKind::Unprintable:
        return Kind::Unprintable;
    case indexcodes::CodeKind::Modifier:
        return Kind::Modifier;
    case indexcodes::CodeKind::Kana:
        return Kind::Kana;
    case indexcodes::CodeKind::Ignored:
        break;
    }
    return Kind::Ignored;
}

// False when the order has no known code for `c`.
bool codesOf(char16_t c, TextOrder order, Codes& out) {
    // NUL: the published tables call it ignored in every order, yet an
    // Access 97 index codes it like the other control characters (0x10, as
    // tabled above). For the later orders no index entry holding one has been
    // seen, so its code there is taken as not known rather than as ignored.
    if (c == 0 && order != TextOrder::General97) return false;
    if (c < 0x100) {
        const CharCode& code = tableOf(order)[c];
        out = Codes{code.kind, code.bytes, code.length, &code.extra, code.kind == Kind::Simple ? 0u : 1u};
        return true;
    }
    const indexcodes::CodeRun* begin = nullptr;
    const indexcodes::CodeRun* end = nullptr;
    if (order == TextOrder::GeneralLegacy) {
        begin = std::begin(indexcodes::kGeneralLegacyRuns);
        end = std::end(indexcodes::kGeneralLegacyRuns);
    } else if (order == TextOrder::General) {
        begin = std::begin(indexcodes::kGeneralRuns);
        end = std::end(indexcodes::kGeneralRuns);
    } else {
        return false; // Access 97's codes beyond Latin-1 are not known
    }
    const auto* run =
        std::upper_bound(begin, end, c, [](char16_t x, const indexcodes::CodeRun& r) { return x < r.first; });
    if (run == begin) return false;
    --run;
    if (c > run->last) return false;
    out = Codes{collationKindOf(run->kind), run->primary, run->primaryLength, run->accent,
                run->accentLength,          run->flag};
    if (run->counting) {
        // The run's first character has the run's code; each next one (or
        // each next group of `perCode`) the next value of its last two bytes
        // (the generator checks they fit). In a group the first character
        // has the code alone, each next one the code and its own accent.
        const std::size_t n = run->primaryLength;
        std::copy(run->primary, run->primary + n, out.counted);
        const unsigned offset = c - run->first;
        const unsigned inGroup = offset % run->perCode;
        if (run->perCode > 1) {
            out.kind = inGroup == 0 ? Kind::Simple : Kind::International;
            out.accent = inGroup == 0 ? nullptr : run->accent + (inGroup - 1);
            out.accentLength = inGroup == 0 ? 0 : 1;
        }
        const unsigned step =
            run->primary[n - 2] * kLowSteps + (run->primary[n - 1] - 2u) + offset / run->perCode;
        out.counted[n - 2] = static_cast<std::uint8_t>(step / kLowSteps);
        out.counted[n - 1] = static_cast<std::uint8_t>(step % kLowSteps + 2);
        out.primary = out.counted;
    }
    return true;
}

// Case folding for the characters without known codes, so that our own
// order of them still ignores case where a simple twin exists.
char16_t foldUnknown(char16_t c) {
    if (c >= 0x391 && c <= 0x3AB) return static_cast<char16_t>(c + 0x20); // Greek, with dialytika
    if (c == 0x386) return 0x3AC;                                         // Greek capitals with tonos
    if (c >= 0x388 && c <= 0x38A) return static_cast<char16_t>(c + 0x25);
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return static_cast<char16_t>(c + 0x3F);
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20); // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
    if (c == 0x4C0) return 0x4CF;
    // Cyrillic letters that come in capital/small pairs: the capital is even,
    // except in U+04C1-U+04CE where it is odd.
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x4FF))
        return static_cast<char16_t>(c | 1);
    if (c >= 0x4C1 && c <= 0x4CE) return static_cast<char16_t>(c + (c & 1));
    if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 0x20); // full-width Latin
    return c;
}

// Builds the key; `exact` tells whether it is the index's own byte string,
// `unknown` receives the first character without a known code (none if all
// are known; U+0000 can be one).
TextSortKey buildKey(std::u16string_view text, TextOrder order, bool& exact,
                     std::optional<char16_t>& unknown) {
    // Trailing blanks are not part of a key (inner ones are): Access stores
    // "x " under the key of "x", so the two are one value to a unique index.
    while (!text.empty() && text.back() == kBlank)
        text.remove_suffix(1);
    exact = text.size() <= kMaxIndexedChars;
    unknown.reset();
    TextSortKey key;
    key.reserve(text.size() + 4);
    // The accent part: one entry per character with primary codes up to the
    // last accented one (02 for none; an accent code may be two bytes).
    std::vector<std::uint8_t> accents;
    std::uint32_t accentChars = 0; // characters the accent part accounts for
    std::size_t accentPrefix = 0;  // a combining mark's addend written before any character
    bool accentsBegun = false;     // an accent or combining mark has been seen
    std::vector<std::uint8_t> unprintables;
    std::vector<std::uint8_t> kanaFlags;
    std::uint32_t position = 0; // characters with primary codes so far

    auto accountFor = [&](std::uint32_t characters) {
        for (; accentChars < characters; ++accentChars)
            accents.push_back(kNoAccent);
    };
    for (char16_t c : text) {
        Codes code;
        if (!codesOf(c, order, code)) {
            // Our extension: after all known codes, by case-folded character.
            key.push_back(kBeyondKnown + foldUnknown(c));
            ++position;
            exact = false;
            if (!unknown) unknown = c;
            continue;
        }
        switch (code.kind) {
        case Kind::Ignored:
            break;
        case Kind::Simple:
            key.insert(key.end(), code.primary, code.primary + code.primaryLength);
            ++position;
            break;
        case Kind::Kana:
            // A kana is a letter (its accent, when it has one, marks the
            // voiced and half-voiced forms) with a flag of its own.
            kanaFlags.push_back(code.flag);
            if (kanaFlags.size() > kMaxKana) exact = false; // no single character to blame
            if (code.accentLength == 0) {
                key.insert(key.end(), code.primary, code.primary + code.primaryLength);
                ++position;
                break;
            }
            [[fallthrough]];
        case Kind::International:
            key.insert(key.end(), code.primary, code.primary + code.primaryLength);
            accountFor(position);
            accents.insert(accents.end(), code.accent, code.accent + code.accentLength);
            ++accentChars;
            accentsBegun = true;
            ++position;
            // Access 97 packs accents in half-bytes; our key only approximates that.
            if (order == TextOrder::General97) exact = false;
            break;
        case Kind::Modifier:
            // A combining mark adds to the accent of the character before
            // it (e + U+0301 gets the accent of é); standing first, its addend
            // opens the accent part without counting as a character's.
            accountFor(position);
            if (accents.empty()) {
                accents.push_back(code.accent[0]);
                accentPrefix = 1;
            } else if (accents.back() + code.accent[0] > 0xFF) {
                // What Access writes when the sum leaves the byte is not known:
                // such a key is refused rather than guessed.
                accents.back() = 0xFF;
                exact = false;
                if (!unknown) unknown = c;
            } else {
                accents.back() = static_cast<std::uint8_t>(accents.back() + code.accent[0]);
            }
            accentsBegun = true;
            break;
        case Kind::Unprintable: {
            // Its place counts accent bytes (written or still to come as 02s),
            // not characters, once an accent has been seen.
            std::uint32_t at = position;
            if (accentsBegun)
                at = static_cast<std::uint32_t>(accents.size() + (position - accentChars) - accentPrefix);
            const std::uint32_t pos = 0x8000u | (7u + 4u * at);
            unprintables.push_back(static_cast<std::uint8_t>(pos >> 8));
            unprintables.push_back(static_cast<std::uint8_t>(pos & 0xFF));
            unprintables.push_back(kUnprintableMid);
            unprintables.insert(unprintables.end(), code.accent, code.accent + code.accentLength);
            break;
        }
        }
    }
    while (!accents.empty() && accents.back() <= kNoAccent)
        accents.pop_back();

    if (order == TextOrder::General97) {
        // Approximation of the half-byte accent stream: a 00 ends plain texts.
        key.push_back(kEndExtra);
        key.insert(key.end(), accents.begin(), accents.end());
        return key;
    }
    key.push_back(kEndText);
    key.insert(key.end(), accents.begin(), accents.end());
    if (!kanaFlags.empty() || !unprintables.empty()) {
        key.push_back(kEndText);
        key.push_back(kEndText);
        if (!kanaFlags.empty()) {
            while (!kanaFlags.empty() && kanaFlags.back() == kPlainKanaFlag)
                kanaFlags.pop_back();
            std::uint8_t packed = kFlagMark;
            std::size_t inByte = 0;
            for (std::uint8_t f : kanaFlags) {
                packed = static_cast<std::uint8_t>(packed | (f << (2 * (2 - inByte))));
                if (++inByte == 3) {
                    key.push_back(packed);
                    packed = kFlagMark;
                    inByte = 0;
                }
            }
            if (inByte > 0) key.push_back(packed);
            key.insert(key.end(), std::begin(kFlagsEnd), std::end(kFlagsEnd));
            if (!unprintables.empty()) key.push_back(kFlagsThenUnprintables);
        }
        if (!unprintables.empty()) {
            key.push_back(kEndText);
            key.insert(key.end(), unprintables.begin(), unprintables.end());
        }
    }
    key.push_back(kEndExtra);
    return key;
}

} // namespace

TextSortKey textSortKey(std::u16string_view text, TextOrder order) {
    bool exact = false;
    std::optional<char16_t> unknown;
    return buildKey(text, order, exact, unknown);
}

int compareText(std::u16string_view a, std::u16string_view b, TextOrder order) {
    const TextSortKey ka = textSortKey(a, order);
    const TextSortKey kb = textSortKey(b, order);
    if (ka < kb) return -1;
    if (kb < ka) return 1;
    return 0;
}

bool textIndexBytes(std::u16string_view text, TextOrder order, std::vector<std::uint8_t>& out,
                    std::optional<char16_t>* unknown) {
    bool exact = false;
    std::optional<char16_t> first;
    const TextSortKey key = buildKey(text, order, exact, first);
    if (unknown) *unknown = first;
    if (!exact) return false;
    for (std::uint32_t k : key)
        out.push_back(static_cast<std::uint8_t>(k));
    return true;
}

} // namespace jet
