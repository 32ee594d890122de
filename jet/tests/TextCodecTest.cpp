// Stored text decoded (Jet 4 / ACE): the compressed form, whose single
// bytes and two-byte units alternate at each 0x00, and plain UCS-2, case by
// case where runs cross the blocks a decoder may take at once, toggles fall
// on their edges, and the bytes end inside a unit.
// Relies on: jet/storage/TextCodec.h, GoogleTest.
#include "storage/TextCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using jet::Bytes;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes repeated(std::uint8_t byte, std::size_t n) {
    return Bytes(n, byte);
}

TEST(JetTextCodec, CompressedAndPlainUnits) {
    struct Case {
        Bytes stored;
        std::u16string text;
        const char* why;
    };
    const Bytes header = {0xFF, 0xFE};
    const std::vector<Case> cases = {
        {header, u"", "the header alone"},
        {header + Bytes{'h', 'i'}, u"hi", "single bytes"},
        {header + repeated('a', 40), std::u16string(40, u'a'), "a run longer than two blocks"},
        {header + repeated('a', 20) + Bytes{0x00, 0xAC, 0x20, 0x00, 'b', 'b', 'b'},
         std::u16string(20, u'a') + u"\u20ac" + u"bbb", "two-byte units between runs"},
        {header + repeated('a', 14) + Bytes{0x00, 0x41, 0x04, 0x00} + repeated('z', 18),
         std::u16string(14, u'a') + u"\u0441" + std::u16string(18, u'z'), "a toggle at the end of a block"},
        {header + repeated('q', 16) + Bytes{0x00, 0x3B, 0x26}, std::u16string(16, u'q') + u"\u263b",
         "a toggle just after a whole block"},
        {header + Bytes{0xE9, 0xFF, 0x80}, u"\u00e9\u00ff\u0080", "single bytes above ASCII"},
        {header + Bytes{'x', 0x00, 0x00, 0x01}, u"x\u0001", "a zero byte toggles in either mode"},
        {header + Bytes{'a', 0x00, 0x41}, u"a", "a dangling half unit carries no character"},
        {Bytes{'A', 0x00, 'B', 0x00}, u"AB", "plain UCS-2"},
        {Bytes{0x3D, 0xD8, 0x00, 0xDE}, u"\U0001F600", "plain surrogate pair"},
        {Bytes{'A', 0x00, 'B'}, u"A", "plain with an odd byte"},
        {Bytes{0xFF}, u"", "one byte alone"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jet::decodeUcs2Text(jet::ByteView(c.stored, "text")), c.text) << c.why;
        // Into a string that held a longer text: nothing of it is left.
        std::u16string into(100, u'#');
        jet::decodeUcs2TextInto(jet::ByteView(c.stored, "text"), into);
        EXPECT_EQ(into, c.text) << c.why << " (into a used string)";
    }
}

} // namespace
