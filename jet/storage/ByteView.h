// Bounds-checked little-endian reads over a byte range, for the decoders of
// the Access file engine (internal header).
// Relies on: nothing but the standard library. Guarantees: no read ever leaves
// the range; a read that would throws CorruptData naming what was being read.
// The view does not own its bytes: the owner (a cached page, a row buffer)
// must outlive it.
#pragma once

#include "common/Error.h"
#include "common/Value.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace jet {

class ByteView {
public:
    ByteView() = default;
    ByteView(const std::uint8_t* data, std::size_t size, const char* what = "data")
        : data_(data), size_(size), what_(what) {}
    // The whole of `bytes`, which must outlive the view.
    explicit ByteView(const Bytes& bytes, const char* what = "data")
        : ByteView(bytes.data(), bytes.size(), what) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::uint8_t* data() const { return data_; }
    const char* what() const { return what_; }

    bool has(std::size_t pos, std::size_t len) const { return pos <= size_ && len <= size_ - pos; }

    // Every read checks here, so the check stays small enough to inline and
    // the message is built out of line, on the cold path.
    void need(std::size_t pos, std::size_t len) const {
        if (!has(pos, len)) [[unlikely]]
            beyondEnd(pos, len);
    }
    std::uint8_t u8(std::size_t pos) const {
        need(pos, 1);
        return data_[pos];
    }
    std::uint16_t u16(std::size_t pos) const {
        need(pos, 2);
        return static_cast<std::uint16_t>(data_[pos] | (data_[pos + 1] << 8));
    }
    std::uint32_t u24(std::size_t pos) const {
        need(pos, 3);
        return static_cast<std::uint32_t>(data_[pos]) | (static_cast<std::uint32_t>(data_[pos + 1]) << 8) |
               (static_cast<std::uint32_t>(data_[pos + 2]) << 16);
    }
    std::uint32_t u32(std::size_t pos) const {
        need(pos, 4);
        return static_cast<std::uint32_t>(data_[pos]) | (static_cast<std::uint32_t>(data_[pos + 1]) << 8) |
               (static_cast<std::uint32_t>(data_[pos + 2]) << 16) |
               (static_cast<std::uint32_t>(data_[pos + 3]) << 24);
    }
    std::uint64_t u64(std::size_t pos) const {
        need(pos, 8);
        return static_cast<std::uint64_t>(u32(pos)) | (static_cast<std::uint64_t>(u32(pos + 4)) << 32);
    }
    std::int16_t i16(std::size_t pos) const { return static_cast<std::int16_t>(u16(pos)); }
    std::int32_t i32(std::size_t pos) const { return static_cast<std::int32_t>(u32(pos)); }
    std::int64_t i64(std::size_t pos) const { return static_cast<std::int64_t>(u64(pos)); }
    float f32(std::size_t pos) const {
        std::uint32_t v = u32(pos);
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    double f64(std::size_t pos) const {
        std::uint64_t v = u64(pos);
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
    ByteView sub(std::size_t pos, std::size_t len) const {
        need(pos, len);
        return ByteView(data_ + pos, len, what_);
    }
    Bytes copy(std::size_t pos, std::size_t len) const {
        need(pos, len);
        return Bytes(data_ + pos, data_ + pos + len);
    }

private:
    [[noreturn, gnu::cold, gnu::noinline]] void beyondEnd(std::size_t pos, std::size_t len) const {
        corrupt(std::string(what_) + ": " + std::to_string(len) + " bytes at offset " + std::to_string(pos) +
                " lie beyond its end (" + std::to_string(size_) + " bytes)");
    }

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    const char* what_ = "data";
};

} // namespace jet
