// The rows a recordset holds, as runs (see RowList.h).
#include "ado/RowList.h"

#include <algorithm>
#include <limits>

namespace jet::ado {

void RowList::clear() {
    runs_.clear();
    starts_.clear();
    size_ = 0;
    // With no runs, starts_ is empty and no longer stale, so push_back can resume recording starts
    // from run 0.
    startsStale_ = false;
    hintRun_ = hintStart_ = 0;
}

void RowList::push_back(RowLocation at) {
    if (!runs_.empty()) {
        Run& last = runs_.back();
        // This extends the last run when the row directly follows it on the same page. For
        // example, a run at 5:10 with count 3 covers rows 10 to 12, and 5:13 joins it. The count
        // stops at 65535 so it cannot wrap.
        if (last.page == at.page && static_cast<std::uint32_t>(last.row) + last.count == at.row &&
            last.count < std::numeric_limits<std::uint16_t>::max()) {
            ++last.count;
            ++size_;
            return;
        }
    }
    // The first row position of each kStride-th run (runs 0, 64, 128 and so on) is recorded as the
    // run is created. While starts_ is stale, nothing is added, because rebuildStarts recomputes
    // every start.
    if (!startsStale_ && runs_.size() % kStride == 0) starts_.push_back(size_);
    runs_.push_back(Run{at.page, static_cast<std::uint16_t>(at.row), 1});
    ++size_;
}

void RowList::rebuildStarts() const {
    starts_.clear();
    std::size_t start = 0;
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        if (r % kStride == 0) starts_.push_back(start);
        start += runs_[r].count;
    }
    startsStale_ = false;
}

std::size_t RowList::find(std::size_t i, std::size_t& start) const {
    // The hinted run, or the one after it: a recordset moves one row at a time.
    if (hintRun_ < runs_.size() && !startsStale_) {
        if (i >= hintStart_ && i < hintStart_ + runs_[hintRun_].count) {
            start = hintStart_;
            return hintRun_;
        }
        const std::size_t next = hintStart_ + runs_[hintRun_].count;
        if (hintRun_ + 1 < runs_.size() && i >= next && i < next + runs_[hintRun_ + 1].count) {
            hintRun_ += 1;
            hintStart_ = next;
            start = next;
            return hintRun_;
        }
    }
    if (startsStale_) rebuildStarts();
    // The upper bound is the first kept start above i, and the entry before it is the last start
    // at or below i. starts_[0] is 0, so for i < size_ that entry exists. For example, with starts
    // {0, 500} and i = 600, r is 64 and start is 500.
    const auto above = std::upper_bound(starts_.begin(), starts_.end(), i);
    std::size_t r = static_cast<std::size_t>(above - starts_.begin() - 1) * kStride;
    start = starts_[r / kStride];
    // The walk is at most kStride - 1 runs; i must be below size_, or it runs past the last run.
    while (i >= start + runs_[r].count) {
        start += runs_[r].count;
        ++r;
    }
    // The run found becomes the hint, so the next look-up of the same or the following position
    // skips the search.
    hintRun_ = r;
    hintStart_ = start;
    return r;
}

RowLocation RowList::operator[](std::size_t i) const {
    std::size_t start = 0;
    const Run& run = runs_[find(i, start)];
    // The offset into the run is added to its first row: for a run at 5:10 starting at position
    // 100, i = 102 gives 5:12.
    return RowLocation{run.page, static_cast<std::uint32_t>(run.row + (i - start))};
}

void RowList::erase(std::size_t i) {
    std::size_t start = 0;
    const std::size_t r = find(i, start);
    Run& run = runs_[r];
    const std::size_t offset = i - start;
    if (run.count == 1) {
        runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(r));
    } else if (offset == 0) {
        // Erasing the first row makes the run start one row later.
        ++run.row;
        --run.count;
    } else if (offset + 1 == run.count) {
        --run.count;
    } else {
        // Split: the rows after the erased one make a run of their own.
        const Run after{run.page, static_cast<std::uint16_t>(run.row + offset + 1),
                        static_cast<std::uint16_t>(run.count - offset - 1)};
        // For example, a run at row 10 with count 5 (rows 10 to 14), erasing offset 2, keeps rows
        // 10 and 11, and rows 13 and 14 become a new run after it.
        run.count = static_cast<std::uint16_t>(offset);
        runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(r + 1), after);
    }
    --size_;
    // An erase shifts the starts of later runs and may change run indices, so the kept starts are
    // marked stale and the hint is dropped.
    startsStale_ = true;
    hintRun_ = hintStart_ = 0;
}

void RowList::assign(const std::vector<RowLocation>& rows) {
    clear();
    // Going through push_back merges consecutive rows into runs and records the starts.
    for (const RowLocation& at : rows)
        push_back(at);
}

} // namespace jet::ado
