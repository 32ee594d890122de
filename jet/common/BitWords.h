// Bit counts and bitmaps: the bitmaps stored in pages (an index page's entry
// mask, a usage map), read eight bytes at a time, and any mask the engine
// counts (the text codec's vector compares among them): byte i's bit k is bit 8*i + k of the word, as the
// file numbers them. Set bits are counted by a 64-bit SWAR sum rather than
// std::popcount, which without the popcnt instruction (the baseline x86-64
// the program is built for) is a library call per use; the set bits are
// walked by their trailing zeros (bsf, in every x86-64).
// Relies on: the standard library only.
// Guarantees: reads only the bytes it is given; the same results on any byte
// order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace jet::bits {

// Bytes [p, p + n) as one little-endian word, n at most 8 (the missing high
// bytes are zero).
inline std::uint64_t wordAt(const std::uint8_t* p, std::size_t n) {
    std::uint64_t w = 0;
    if (n >= 8 && std::endian::native == std::endian::little) {
        std::memcpy(&w, p, 8); // one load; a copy of a variable length would be a call
        return w;
    }
    for (std::size_t i = 0; i < n && i < 8; ++i)
        w |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return w;
}

// The number of set bits of w.
constexpr unsigned count(std::uint64_t w) {
    w = w - ((w >> 1) & 0x5555555555555555ull);
    w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<unsigned>((w * 0x0101010101010101ull) >> 56);
}

// The set bits of bytes [p, p + n).
inline std::size_t count(const std::uint8_t* p, std::size_t n) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < n; i += 8)
        total += count(wordAt(p + i, n - i));
    return total;
}

// Calls f(bit) for each set bit of bytes [p, p + n) in ascending order; f
// returns false to stop the walk early (forEach then returns false too).
template <class F> bool forEach(const std::uint8_t* p, std::size_t n, F&& f) {
    for (std::size_t i = 0; i < n; i += 8)
        for (std::uint64_t w = wordAt(p + i, n - i); w != 0; w &= w - 1)
            if (!f(i * 8 + static_cast<std::size_t>(std::countr_zero(w)))) return false;
    return true;
}

} // namespace jet::bits
