// Memory for pages in the page cache and the pager (internal header): a map
// from page number to a value that finds a page in constant time (open
// addressing), and a pool of page buffers that lets a page's memory be used
// again once the last reference to it is gone instead of going back to the
// allocator, since every row written takes and drops several whole pages.
// Relies on: the standard library only.
// Guarantees: PageTable is used by one thread at a time (its owner locks);
// PageBuffers is safe from any thread: a page reference may be dropped by
// whichever thread held it last, and the pool lives as long as any page it
// handed out. A buffer from the pool has unspecified contents.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace jet {

// Page number -> T. Linear probing over a power-of-two table kept at most
// half full; erasing shifts the following entries back, so no tombstones
// pile up in a table whose pages come and go all transaction long.
template <class T> class PageTable {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    T* find(std::uint32_t number) {
        if (size_ == 0) return nullptr;
        for (std::size_t i = slotOf(number);; i = (i + 1) & mask()) {
            Slot& s = slots_[i];
            if (!s.used) return nullptr;
            if (s.number == number) return &s.value;
        }
    }
    const T* find(std::uint32_t number) const { return const_cast<PageTable*>(this)->find(number); }
    bool contains(std::uint32_t number) const { return find(number) != nullptr; }

    // The value for `number`, default-made when new; `added` tells which.
    T& at(std::uint32_t number, bool* added = nullptr) {
        if ((size_ + 1) * 2 > slots_.size()) grow();
        for (std::size_t i = slotOf(number);; i = (i + 1) & mask()) {
            Slot& s = slots_[i];
            if (!s.used) {
                s.used = true;
                s.number = number;
                ++size_;
                if (added) *added = true;
                return s.value;
            }
            if (s.number == number) {
                if (added) *added = false;
                return s.value;
            }
        }
    }
    T& operator[](std::uint32_t number) { return at(number); }

    bool erase(std::uint32_t number) {
        if (size_ == 0) return false;
        std::size_t i = slotOf(number);
        for (;; i = (i + 1) & mask()) {
            if (!slots_[i].used) return false;
            if (slots_[i].number == number) break;
        }
        // Move back each following entry that may sit in the freed slot.
        for (std::size_t j = (i + 1) & mask(); slots_[j].used; j = (j + 1) & mask()) {
            const std::size_t home = slotOf(slots_[j].number);
            if (((j - home) & mask()) >= ((j - i) & mask())) {
                slots_[i].number = slots_[j].number;
                slots_[i].value = std::move(slots_[j].value);
                i = j;
            }
        }
        slots_[i].used = false;
        slots_[i].value = T();
        --size_;
        return true;
    }

    void clear() {
        if (size_ == 0) return;
        // A table that once grew large and now holds a few entries (a
        // savepoint's pages, cleared every row) starts small again rather
        // than be swept whole each time.
        if (slots_.size() > 64 && size_ * 8 < slots_.size()) {
            slots_.assign(16, Slot{});
            size_ = 0;
            return;
        }
        for (Slot& s : slots_)
            if (s.used) {
                s.used = false;
                s.value = T();
            }
        size_ = 0;
    }

    // Calls fn(number, value&) for every entry, in no particular order.
    template <class F> void forEach(F&& fn) {
        for (Slot& s : slots_)
            if (s.used) fn(s.number, s.value);
    }
    // The page numbers held, in ascending order.
    std::vector<std::uint32_t> sortedNumbers() const;

private:
    struct Slot {
        std::uint32_t number = 0;
        bool used = false;
        T value{};
    };

    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t slotOf(std::uint32_t number) const {
        // Fibonacci hashing: neighbouring page numbers land apart.
        return static_cast<std::size_t>((number * 0x9E3779B97F4A7C15ull) >> 32) & mask();
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        size_ = 0;
        for (Slot& s : old)
            if (s.used) at(s.number) = std::move(s.value);
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

template <class T> std::vector<std::uint32_t> PageTable<T>::sortedNumbers() const {
    std::vector<std::uint32_t> numbers;
    numbers.reserve(size_);
    for (const Slot& s : slots_)
        if (s.used) numbers.push_back(s.number);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

using PageBytes = std::vector<std::uint8_t>;
using SharedPage = std::shared_ptr<const PageBytes>;

// Page buffers of one size, handed out and taken back. At most `keep` free
// buffers are held; the rest go back to the allocator.
class PageBuffers : public std::enable_shared_from_this<PageBuffers> {
public:
    static std::shared_ptr<PageBuffers> make(std::size_t pageSize, std::size_t keep = 256) {
        return std::shared_ptr<PageBuffers>(new PageBuffers(pageSize, keep));
    }
    std::size_t pageSize() const { return pageSize_; }

    // A buffer of one page (contents unspecified).
    PageBytes take() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                PageBytes bytes = std::move(free_.back());
                free_.pop_back();
                return bytes;
            }
        }
        return PageBytes(pageSize_);
    }
    // A copy of `page` (pageSize bytes) in a buffer of the pool.
    PageBytes copyOf(const std::uint8_t* page) {
        PageBytes bytes = take();
        std::copy_n(page, pageSize_, bytes.data());
        return bytes;
    }
    // Takes a buffer back (one of another size is simply freed).
    void give(PageBytes&& bytes) {
        if (bytes.size() != pageSize_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_.size() < keep_) free_.push_back(std::move(bytes));
    }
    // Shares `bytes` read-only; the buffer comes back to the pool when the
    // last reference is dropped.
    SharedPage share(PageBytes&& bytes) {
        auto* held = new PageBytes(std::move(bytes));
        std::shared_ptr<PageBuffers> self = shared_from_this();
        return SharedPage(held, [self = std::move(self)](const PageBytes* p) {
            PageBytes* owned = const_cast<PageBytes*>(p);
            self->give(std::move(*owned));
            delete owned;
        });
    }

private:
    PageBuffers(std::size_t pageSize, std::size_t keep) : pageSize_(pageSize), keep_(keep) {}

    const std::size_t pageSize_;
    const std::size_t keep_;
    std::mutex mutex_;
    std::vector<PageBytes> free_;
};

} // namespace jet
