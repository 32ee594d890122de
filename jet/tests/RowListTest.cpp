// The recordset's row list kept as runs gives back exactly the rows it was
// given, in their order, whatever runs they form and whichever way they are
// reached, and keeps that through removals anywhere in a run.
#include "ado/RowList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using jet::RowLocation;
using jet::ado::RowList;

void ExpectSame(const std::vector<RowLocation>& want, const RowList& have, const char* what) {
    ASSERT_EQ(want.size(), have.size()) << what;
    // Forwards, backwards, and by far jumps: the hint and the kept starts.
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(want[i], have[i]) << what << " forwards at " << i;
    for (std::size_t i = want.size(); i-- > 0;)
        ASSERT_EQ(want[i], have[i]) << what << " backwards at " << i;
    std::mt19937 pick(7);
    for (int n = 0; n < 500 && !want.empty(); ++n) {
        const std::size_t i = pick() % want.size();
        ASSERT_EQ(want[i], have[i]) << what << " jumping to " << i;
    }
}

TEST(RowListTest, GivesBackItsRowsThroughRunsAndRemovals) {
    struct Case {
        const char* what;
        std::vector<RowLocation> rows;
    };
    std::vector<Case> cases;
    {
        Case appended{"rows appended page after page", {}};
        for (std::uint32_t page = 10; page < 400; ++page)
            for (std::uint32_t row = 0; row < 1 + page % 13; ++row)
                appended.rows.push_back({page, row});
        cases.push_back(std::move(appended));
    }
    {
        Case scattered{"scattered rows (an ORDER BY)", {}};
        std::mt19937 pick(3);
        for (int n = 0; n < 3000; ++n)
            scattered.rows.push_back(
                {static_cast<std::uint32_t>(pick() % 50), static_cast<std::uint32_t>(pick() % 255)});
        cases.push_back(std::move(scattered));
    }
    {
        // Gaps (deleted rows), repeats, a page met again, the highest row.
        Case mixed{"gaps, repeats and a page met again",
                   {{5, 0},
                    {5, 1},
                    {5, 3},
                    {5, 3},
                    {6, 0},
                    {5, 4},
                    {5, 5},
                    {7, 254},
                    {7, 255},
                    {0xFFFFFF, 0},
                    {0xFFFFFF, 1}}};
        cases.push_back(std::move(mixed));
    }
    for (const Case& c : cases) {
        RowList list;
        for (const RowLocation& at : c.rows)
            list.push_back(at);
        ExpectSame(c.rows, list, c.what);

        // Removals at a run's first, last and middle row and of whole runs,
        // each followed by reads from anywhere and by more rows added.
        std::vector<RowLocation> want = c.rows;
        std::mt19937 pick(11);
        for (int n = 0; n < 60 && !want.empty(); ++n) {
            const std::size_t i = n % 3 == 0 ? 0 : n % 3 == 1 ? want.size() - 1 : pick() % want.size();
            want.erase(want.begin() + static_cast<std::ptrdiff_t>(i));
            list.erase(i);
            ASSERT_EQ(want.size(), list.size()) << c.what;
            if (want.empty()) continue;
            const std::size_t j = pick() % want.size();
            ASSERT_EQ(want[j], list[j]) << c.what << " at " << j << " after removing " << i;
        }
        ExpectSame(want, list, c.what);
        const RowLocation more{0xFFFFFE, 9};
        want.push_back(more);
        list.push_back(more);
        ExpectSame(want, list, c.what);

        list.assign(c.rows);
        ExpectSame(c.rows, list, c.what);
        list.clear();
        EXPECT_TRUE(list.empty());
    }
}

} // namespace
