// Tests of the page cache: the number of pages it holds never exceeds its
// capacity whatever is read, evicted pages come back with the same bytes,
// pages past the end are errors, and readers on several threads each get the
// right page, whether they read pages alone or with the pages around them.
// A page let go of first is the next one to go. The pages are generated
// here: each byte names its page.
#include "storage/PageCache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

constexpr std::size_t kPageSize = 512;
constexpr std::uint32_t kPages = 100;

std::uint8_t ByteOf(std::uint32_t page, std::size_t offset) {
    return static_cast<std::uint8_t>(page * 7 + offset);
}

std::unique_ptr<jet::PageCache> MakeCache(std::size_t capacity) {
    std::vector<std::uint8_t> bytes(kPageSize * kPages);
    for (std::uint32_t p = 0; p < kPages; ++p)
        for (std::size_t i = 0; i < kPageSize; ++i)
            bytes[p * kPageSize + i] = ByteOf(p, i);
    return std::make_unique<jet::PageCache>(jet::memorySource(std::move(bytes)), kPageSize, capacity);
}

bool PageIsRight(const jet::PageRef& page, std::uint32_t number) {
    if (!page || page->size() != kPageSize) return false;
    for (std::size_t i = 0; i < kPageSize; i += 61)
        if ((*page)[i] != ByteOf(number, i)) return false;
    return true;
}

TEST(PageCache, HoldsNoMoreThanItsCapacity) {
    struct Case {
        std::size_t capacity;
        const char* why;
    } cases[] = {
        {8, "far smaller than the file"},
        {kPages, "exactly the file"},
        {4 * kPages, "larger than the file"},
    };
    // Read alone, and with the pages after or before each miss (or both)
    // read with it (a scan's read-ahead, a long value's chain: bounded by
    // the capacity, and by the file's ends).
    const std::pair<std::uint32_t, std::uint32_t> reaches[] = {{0, 0},    {3, 0}, {1000, 0},   {0, 3},
                                                               {0, 1000}, {2, 5}, {1000, 1000}};
    for (const auto& [ahead, behind] : reaches)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.why) + ", reading ahead " + std::to_string(ahead) + " and behind " +
                         std::to_string(behind));
            auto cache = MakeCache(c.capacity);
            // Two forward passes, then a backward one: every page is read after
            // the small caches have evicted it.
            for (int pass = 0; pass < 3; ++pass) {
                for (std::uint32_t i = 0; i < kPages; ++i) {
                    std::uint32_t p = pass == 2 ? kPages - 1 - i : i;
                    ASSERT_TRUE(PageIsRight(cache->page(p, nullptr, ahead, behind), p)) << "page " << p;
                    ASSERT_LE(cache->cachedPages(), std::min<std::size_t>(c.capacity, kPages));
                }
            }
            EXPECT_EQ(cache->cachedPages(), std::min<std::size_t>(c.capacity, kPages));
            // What was read ahead is what a read alone gives.
            for (std::uint32_t p = 0; p < kPages; ++p)
                ASSERT_TRUE(PageIsRight(cache->page(p), p)) << "page " << p;
        }
}

TEST(PageCache, APageLetGoFirstIsTheNextToGo) {
    // The generated pages behind a source that counts its reads, so that a
    // page read again after it was let go shows.
    struct CountingSource : jet::PageSource {
        std::unique_ptr<jet::PageSource> bytes;
        int* reads;
        std::uint64_t size() const override { return bytes->size(); }
        void read(std::uint64_t offset, std::uint8_t* out, std::size_t n) override {
            ++*reads;
            bytes->read(offset, out, n);
        }
    };
    std::vector<std::uint8_t> bytes(kPageSize * kPages);
    for (std::uint32_t p = 0; p < kPages; ++p)
        for (std::size_t i = 0; i < kPageSize; ++i)
            bytes[p * kPageSize + i] = ByteOf(p, i);
    int reads = 0;
    auto source = std::make_unique<CountingSource>();
    source->bytes = jet::memorySource(std::move(bytes));
    source->reads = &reads;
    jet::PageCache cache(std::move(source), kPageSize, 8);
    for (std::uint32_t p = 0; p < 8; ++p)
        cache.page(p);
    cache.letGoFirst(5);
    cache.letGoFirst(50); // not held: nothing happens
    ASSERT_TRUE(PageIsRight(cache.page(8), 8)) << "takes the room of page 5, not of page 0";
    reads = 0;
    for (std::uint32_t p : {0u, 1u, 2u, 3u, 4u, 6u, 7u, 8u})
        ASSERT_TRUE(PageIsRight(cache.page(p), p));
    EXPECT_EQ(reads, 0) << "every page but the one let go is still held";
    ASSERT_TRUE(PageIsRight(cache.page(5), 5));
    EXPECT_EQ(reads, 1) << "the page let go is read again";
}

TEST(PageCache, PagePastTheEndIsAnError) {
    auto cache = MakeCache(8);
    EXPECT_THROW(cache->page(kPages), jet::Error);
    EXPECT_THROW(cache->page(0xFFFFFFFFu), jet::Error);
    EXPECT_TRUE(PageIsRight(cache->page(kPages - 1), kPages - 1));
}

TEST(PageCache, ReadersOnSeveralThreadsGetTheirPages) {
    auto cache = MakeCache(8);
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                std::uint32_t p = static_cast<std::uint32_t>((round * 13 + t * 29) % kPages);
                // Some threads read ahead, as scans do, some behind and
                // ahead, as a scan's long values do.
                const std::uint32_t ahead = t % 2 ? 4 : 0, behind = t % 4 == 3 ? 3 : 0;
                if (!PageIsRight(cache->page(p, nullptr, ahead, behind), p)) ++wrong[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
    EXPECT_LE(cache->cachedPages(), 8u);
}

} // namespace
