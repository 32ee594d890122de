// The rows a recordset holds, in its order, kept as runs of rows that follow
// each other on one page: a table scan, and the rows a recordset adds (a
// copy adds millions through one recordset), then cost a few bytes per page
// instead of a location per row, and a list of scattered rows (an ORDER BY)
// costs what a plain list of locations would. Runs live in a deque, so the
// list grows without copying what it holds.
// Relies on: RowLocation (storage/RowPointer.h).
// Guarantees: the operations of a vector of locations the recordset uses, in
// the same order; reaching the next or the same position again is constant
// time, any other position logarithmic in the runs plus a short walk.
#pragma once

#include "storage/RowPointer.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace jet::ado {

class RowList {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear();
    void push_back(RowLocation at);
    RowLocation operator[](std::size_t i) const;
    // Removes the row at position i; those after it move up by one.
    void erase(std::size_t i);
    // Replaces the rows with `rows`, in their order.
    void assign(const std::vector<RowLocation>& rows);

private:
    // Rows page:row, page:row+1, ... (`count` of them). A row number is a
    // place in its page's table of two-byte row offsets, so it fits in 16
    // bits on any page the engine reads.
    struct Run {
        std::uint32_t page = 0;
        std::uint16_t row = 0;
        std::uint16_t count = 0;
    };
    static constexpr std::size_t kStride = 64; // runs between two kept starts

    // The run holding position i and the position of its first row.
    std::size_t find(std::size_t i, std::size_t& start) const;
    void rebuildStarts() const;

    std::deque<Run> runs_;
    std::size_t size_ = 0;
    // The position of the first row of every kStride-th run; rebuilt when
    // an erase leaves it stale.
    mutable std::vector<std::size_t> starts_;
    mutable bool startsStale_ = false;
    // The run the last look-up found, and its first row's position.
    mutable std::size_t hintRun_ = 0;
    mutable std::size_t hintStart_ = 0;
};

} // namespace jet::ado
