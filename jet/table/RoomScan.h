// Where a row writer finds a page with room for a row. Pages change only
// through the writer while it adds rows, so it remembers the free room of
// every page it has looked at (and of every page it put a row on): a row
// goes to the remembered page with the least room that fits it, else the
// writer looks at pages it has not looked at yet, in map order. Without this
// each look would read the pages the free-space map lists from the first
// again (nearly all of a table's pages, most too full for the row), and
// loading a table would take time growing with the square of its pages.
// Relies on: the standard library.
// Guarantees: fit() only names pages whose room was last seen to fit, and
// the writer checks the page itself before using it (a page that turns out
// fuller is seen again and left). The writer calls reset() whenever pages may
// have got room some other way (rows removed or shrunk), which forgets
// everything. Memory: two small entries per page remembered, at most
// kRememberedPages of them whatever the table's size: past that, the page
// with the least room is forgotten (the one least likely to fit a row; it is
// not looked at again until a reset).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace jet {

class RoomScan {
public:
    static constexpr std::size_t kRememberedPages = 1024;

    // The remembered page with the least room of at least `need` bytes.
    std::optional<std::uint32_t> fit(std::size_t need) const {
        const auto it = byRoom_.lower_bound({need, 0});
        if (it == byRoom_.end()) return std::nullopt;
        return it->second;
    }
    // Page `page` has `room` bytes free now.
    void saw(std::uint32_t page, std::size_t room) {
        const auto it = room_.find(page);
        if (it != room_.end()) {
            byRoom_.erase({it->second, page});
            it->second = room;
        } else {
            room_.emplace(page, room);
        }
        byRoom_.insert({room, page});
        if (byRoom_.size() > kRememberedPages) {
            const auto least = byRoom_.begin();
            room_.erase(least->second);
            byRoom_.erase(least);
        }
    }
    std::size_t remembered() const { return room_.size(); }
    // Pages below this one in map order have been looked at.
    std::uint32_t from() const { return from_; }
    void lookedUpTo(std::uint32_t page) { from_ = page; }
    // Pages may have got room: everything is forgotten.
    void reset() {
        from_ = 0;
        room_.clear();
        byRoom_.clear();
    }

private:
    std::uint32_t from_ = 0;
    std::unordered_map<std::uint32_t, std::size_t> room_;
    std::set<std::pair<std::size_t, std::uint32_t>> byRoom_;
};

} // namespace jet
