// Little-endian writes into a byte buffer, for the encoders of the Access
// file engine (internal header): the counterpart of ByteView's reads.
// ByteWriter builds a buffer by appending, or fills a zeroed block of a
// given size at named offsets; put16/put32/put64 store into a buffer owned
// elsewhere; storeLE stores at a pointer into memory whose size the caller
// has made sure of (the pager's journal records).
// Relies on: nothing but the standard library. Guarantees: a store at an
// offset never writes outside the buffer (std::out_of_range instead); every
// value is written least significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace jet {

// Stores the `n` low bytes of `v` at `to`, least significant byte first;
// `to` must hold them.
inline void storeLE(std::uint8_t* to, std::uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        to[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Stores `v` at `at` in `b`, least significant byte first; std::out_of_range
// when `b` does not hold the bytes.
inline void putBytesLE(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, std::size_t n) {
    if (at > b.size() || n > b.size() - at)
        throw std::out_of_range(std::to_string(n) + " bytes at offset " + std::to_string(at) +
                                " lie beyond a buffer of " + std::to_string(b.size()));
    storeLE(b.data() + at, v, n);
}
inline void put8(std::vector<std::uint8_t>& b, std::size_t at, std::uint8_t v) {
    putBytesLE(b, at, v, 1);
}
inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    putBytesLE(b, at, v, 2);
}
inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    putBytesLE(b, at, v, 4);
}
inline void put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    putBytesLE(b, at, v, 8);
}

class ByteWriter {
public:
    ByteWriter() = default;
    // A block of `size` zero bytes, to be filled at offsets.
    explicit ByteWriter(std::size_t size) : b_(size, 0) {}

    // Appending.
    void u8(std::uint8_t v) { b_.push_back(v); }
    void u16(std::uint16_t v) { append(v, 2); }
    void u32(std::uint32_t v) { append(v, 4); }
    void zeros(std::size_t n) { b_.insert(b_.end(), n, 0); }
    void bytes(const std::vector<std::uint8_t>& v) { b_.insert(b_.end(), v.begin(), v.end()); }

    // At an offset of what is written so far.
    void u8At(std::size_t at, std::uint8_t v) { put8(b_, at, v); }
    void u16At(std::size_t at, std::uint16_t v) { put16(b_, at, v); }
    void u32At(std::size_t at, std::uint32_t v) { put32(b_, at, v); }

    std::size_t size() const { return b_.size(); }
    std::vector<std::uint8_t>& bytes() { return b_; }
    std::vector<std::uint8_t> take() { return std::move(b_); }

private:
    void append(std::uint32_t v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            b_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    std::vector<std::uint8_t> b_;
};

} // namespace jet
