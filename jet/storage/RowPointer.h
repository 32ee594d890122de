// Row locations and the row pointers that store them: four bytes, the row
// number in the low byte and the page number in the three above it. Every
// place that packs or unpacks a row pointer goes through RowPointer.
// Relies on: the standard library only.
#pragma once

#include <compare>
#include <cstdint>

namespace jet {

// Where a row lives: its data page and row slot. A row that outgrew its page
// keeps the location of its first slot (which then holds a pointer to where
// the row went); that is also what the table's indexes point at.
struct RowLocation {
    std::uint32_t page = 0;
    std::uint32_t row = 0;
    auto operator<=>(const RowLocation&) const = default;
};

class RowPointer {
public:
    static constexpr unsigned kRowBits = 8;
    static constexpr std::uint32_t kMaxRow = (1u << kRowBits) - 1; // rows a page can number
    static constexpr std::uint32_t kMaxPage = 0xFFFFFFu;           // pages a pointer can name

    constexpr explicit RowPointer(std::uint32_t stored) : stored_(stored) {}
    constexpr explicit RowPointer(RowLocation at) : stored_((at.page << kRowBits) | (at.row & kMaxRow)) {}

    constexpr std::uint32_t stored() const { return stored_; }
    constexpr std::uint32_t page() const { return stored_ >> kRowBits; }
    constexpr std::uint32_t row() const { return stored_ & kMaxRow; }
    constexpr RowLocation location() const { return RowLocation{page(), row()}; }
    constexpr bool isNull() const { return stored_ == 0; }

private:
    std::uint32_t stored_;
};

} // namespace jet
