// Tests of the page table and the page buffer pool under the page cache and
// the pager: the table against an ordinary map through long random runs of
// inserts, erases and clears (erasing moves entries back, the part most
// likely to lose one), and buffers coming back to the pool only when the
// last reference is gone, also from another thread.
#include "storage/PageMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <thread>

namespace {

using jet::PageBuffers;
using jet::PageBytes;
using jet::PageTable;

TEST(PageTable, AgreesWithAMapThroughRandomChanges) {
    // Key ranges: dense numbers (appended pages), a few colliding ones, and
    // numbers spread over the whole range a row pointer can name.
    const std::uint32_t ranges[] = {64, 5000, 0xFFFFFF};
    for (const std::uint32_t range : ranges) {
        SCOPED_TRACE(range);
        std::mt19937 random(range);
        PageTable<int> table;
        std::map<std::uint32_t, int> model;
        for (int step = 0; step < 60000; ++step) {
            const std::uint32_t number = random() % range;
            const int op = static_cast<int>(random() % 100);
            if (op < 55) {
                bool added = false;
                table.at(number, &added) = step;
                EXPECT_EQ(added, model.count(number) == 0);
                model[number] = step;
            } else if (op < 99) {
                EXPECT_EQ(table.erase(number), model.erase(number) == 1);
            } else if (op == 99 && step % 7 == 0) {
                table.clear();
                model.clear();
            }
            const int* found = table.find(number);
            auto it = model.find(number);
            ASSERT_EQ(found != nullptr, it != model.end());
            if (found) {
                ASSERT_EQ(*found, it->second);
            }
            ASSERT_EQ(table.size(), model.size());
        }
        // Every entry is still found, and only those.
        for (const auto& [number, value] : model)
            ASSERT_TRUE(table.find(number) && *table.find(number) == value) << number;
        std::vector<std::uint32_t> expected;
        for (const auto& entry : model)
            expected.push_back(entry.first);
        EXPECT_EQ(table.sortedNumbers(), expected);
        std::size_t visited = 0;
        table.forEach([&](std::uint32_t number, int& value) {
            ++visited;
            EXPECT_EQ(model.at(number), value);
        });
        EXPECT_EQ(visited, model.size());
    }
}

TEST(PageTable, ClearAfterGrowingStartsEmptyAndKeepsWorking) {
    PageTable<int> table;
    for (std::uint32_t n = 0; n < 5000; ++n)
        table[n] = static_cast<int>(n);
    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.find(10), nullptr);
    for (std::uint32_t n = 0; n < 3; ++n)
        table[n * 1000] = 1;
    table.clear(); // a small table is swept, not replaced
    EXPECT_TRUE(table.empty());
    table[7] = 7;
    EXPECT_EQ(*table.find(7), 7);
}

TEST(PageBuffers, ABufferComesBackOnlyWhenItsLastReferenceGoes) {
    auto pool = PageBuffers::make(4096, 4);
    jet::PageBytes bytes = pool->take();
    ASSERT_EQ(bytes.size(), 4096u);
    bytes[0] = 42;
    const std::uint8_t* memory = bytes.data();
    jet::SharedPage first = pool->share(std::move(bytes));
    jet::SharedPage second = first;
    first.reset();
    // Still referenced: a new buffer must be another one.
    jet::PageBytes other = pool->take();
    EXPECT_NE(other.data(), memory);
    // Dropped in another thread, it is handed out again.
    std::thread([page = std::move(second)]() mutable { page.reset(); }).join();
    jet::PageBytes again = pool->take();
    EXPECT_EQ(again.data(), memory);
    // A copy is exact, and a buffer of another size is not kept.
    const jet::PageBytes copy = pool->copyOf(again.data());
    EXPECT_EQ(copy, again);
    pool->give(jet::PageBytes(100));
    EXPECT_EQ(pool->take().size(), 4096u);
}

TEST(PageBuffers, OutlivesItsOwnerWhilePagesAreHeld) {
    // A page shared from a pool keeps the pool alive, so dropping the page
    // after the pool's owner has gone gives its buffer back to a live pool;
    // the last page dropped frees the pool.
    jet::SharedPage page;
    std::weak_ptr<PageBuffers> watch;
    {
        auto pool = PageBuffers::make(512);
        watch = pool;
        PageBytes bytes = pool->take();
        std::fill(bytes.data(), bytes.data() + 512, std::uint8_t{0xA5});
        page = pool->share(std::move(bytes));
    }
    EXPECT_FALSE(watch.expired()) << "the held page lost its pool";
    EXPECT_EQ(page->data()[0], 0xA5);
    EXPECT_EQ(page->data()[511], 0xA5);
    page.reset();
    EXPECT_TRUE(watch.expired()) << "the pool outlived its last page";
}

} // namespace
