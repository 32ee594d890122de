// The little-endian writer against the reader it mirrors: what ByteWriter
// and put16/put32 write, ByteView reads back at the same place, and a store
// that would leave the buffer is refused instead of writing past it.
// Relies on: ByteWriter, ByteView, GoogleTest.
#include "storage/ByteWriter.h"
#include "storage/ByteView.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using jet::ByteView;
using jet::ByteWriter;

TEST(ByteWriter, WritesWhatByteViewReadsBack) {
    struct Case {
        std::size_t width; // 1, 2 or 4 bytes
        std::uint32_t value;
        const char* why;
    };
    const Case cases[] = {
        {1, 0xA5, "a byte"},
        {2, 0xBEEF, "two bytes, low byte first"},
        {2, 0x00FF, "a high byte of zero is still written"},
        {4, 0x12345678, "four bytes, low byte first"},
        {4, 0xFFFFFFFF, "every bit"},
    };
    for (const Case& c : cases) {
        // Appended after one byte (so no field starts at 0), and stored at
        // offset 3 of a zeroed block and of a buffer owned elsewhere.
        ByteWriter appended;
        appended.u8(0x77);
        ByteWriter block(8);
        std::vector<std::uint8_t> owned(8, 0);
        if (c.width == 1) {
            appended.u8(static_cast<std::uint8_t>(c.value));
            block.u8At(3, static_cast<std::uint8_t>(c.value));
            jet::put8(owned, 3, static_cast<std::uint8_t>(c.value));
        } else if (c.width == 2) {
            appended.u16(static_cast<std::uint16_t>(c.value));
            block.u16At(3, static_cast<std::uint16_t>(c.value));
            jet::put16(owned, 3, static_cast<std::uint16_t>(c.value));
        } else {
            appended.u32(c.value);
            block.u32At(3, c.value);
            jet::put32(owned, 3, c.value);
        }
        const auto read = [&](const std::vector<std::uint8_t>& b, std::size_t at) -> std::uint32_t {
            const ByteView v(b);
            return c.width == 1 ? v.u8(at) : c.width == 2 ? v.u16(at) : v.u32(at);
        };
        ASSERT_EQ(appended.size(), 1 + c.width) << c.why;
        EXPECT_EQ(appended.bytes()[0], 0x77) << c.why;
        EXPECT_EQ(read(appended.bytes(), 1), c.value) << c.why;
        EXPECT_EQ(read(block.bytes(), 3), c.value) << c.why;
        EXPECT_EQ(read(owned, 3), c.value) << c.why;
        // Nothing around the field changes.
        EXPECT_EQ(block.bytes()[2], 0) << c.why;
        EXPECT_EQ(block.bytes()[3 + c.width], 0) << c.why;
        EXPECT_EQ(owned[2], 0) << c.why;
        EXPECT_EQ(owned[3 + c.width], 0) << c.why;
    }
}

TEST(ByteWriter, StoresBeyondTheBufferAreRefused) {
    std::vector<std::uint8_t> b(6, 0);
    EXPECT_NO_THROW(jet::put16(b, 4, 1)); // the last two bytes
    EXPECT_THROW(jet::put16(b, 5, 1), std::out_of_range);
    EXPECT_THROW(jet::put32(b, 3, 1), std::out_of_range);
    EXPECT_THROW(jet::put8(b, 6, 1), std::out_of_range);
    EXPECT_THROW(jet::put32(b, static_cast<std::size_t>(-2), 1), std::out_of_range); // no wrap-around
    EXPECT_EQ(b, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0})); // the refused stores wrote nothing
    ByteWriter block(4);
    EXPECT_THROW(block.u32At(1, 1), std::out_of_range);
}

} // namespace
