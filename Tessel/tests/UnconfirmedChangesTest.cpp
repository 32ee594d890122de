// The changes a row pass counted but the destination has not committed:
// after each change the connection says how many it has committed and holds
// back, and a failure then would take back exactly the changes still held,
// by kind, never one that a group committed for its age or by its size.
#include "UnconfirmedChanges.h"
#include "MinimalDriver.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A connection that holds back what the test says.
class GroupingConnection : public minimaldriver::Connection {
public:
    std::int64_t committed = 0;
    std::int64_t held = 0;
    std::int64_t GetPendingChanges() override { return held; }
    std::int64_t GetCommittedChanges() override { return committed; }
};

enum Counted { Insert, Update, Other }; // Other: a change the pass does not count

struct Step {
    Counted change;
    std::int64_t committedAfter;
    std::int64_t heldAfter;
};

TEST(UnconfirmedChanges, TakesBackOnlyTheChangesStillHeld) {
    const struct {
        const char* why;
        std::vector<Step> steps;
        std::int64_t inserted; // still held when the run fails
        std::int64_t updated;
    } cases[] = {
        {"each group committed for its age at the next change: only the last is held",
         {{Insert, 0, 1}, {Update, 1, 1}, {Insert, 2, 1}, {Update, 3, 1}},
         0,
         1},
        {"groups of three by size",
         {{Insert, 0, 1}, {Update, 0, 2}, {Insert, 3, 0}, {Update, 3, 1}, {Insert, 3, 2}},
         1,
         1},
        {"a change the pass does not count commits the counted ones",
         {{Insert, 0, 1}, {Update, 0, 2}, {Other, 2, 1}},
         0,
         0},
        {"an uncounted change held between counted ones",
         {{Insert, 0, 1}, {Other, 0, 2}, {Update, 2, 1}},
         0,
         1},
        {"every change committed when it returns", {{Insert, 1, 0}, {Update, 2, 0}}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        GroupingConnection connection;
        UnconfirmedChanges unconfirmed;
        for (const Step& step : c.steps) {
            connection.committed = step.committedAfter;
            connection.held = step.heldAfter;
            if (step.change == Other)
                unconfirmed.Confirm(&connection);
            else
                unconfirmed.Add(&connection, step.change == Insert ? UnconfirmedChanges::Inserted
                                                                   : UnconfirmedChanges::Updated);
        }
        EXPECT_EQ(unconfirmed.Count(UnconfirmedChanges::Inserted), c.inserted);
        EXPECT_EQ(unconfirmed.Count(UnconfirmedChanges::Updated), c.updated);
        unconfirmed.Clear();
        EXPECT_EQ(unconfirmed.Count(UnconfirmedChanges::Inserted) +
                      unconfirmed.Count(UnconfirmedChanges::Updated),
                  0);
    }
}

} // namespace
