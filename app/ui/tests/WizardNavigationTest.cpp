// WizardNavigation and the step order: which step calls a move makes and in
// what order (a step is asked before it is left, a refusal keeps it shown
// and activates nothing again, backward asks nothing), what Next does on
// each step, and the step order with and without a stored session.
#include "WizardNavigation.h"
#include "WizardSteps.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

using quillon::WizardNavigation;
using quillon::WizardStepKind;

// Records each call as C<n> (CanLeave), L<n> (OnLeave) and A<n> (OnActivate).
class RecordingSteps : public quillon::WizardStepCalls {
public:
    // Logs the ask, then refuses only the steps listed in `refusing`. It also expects every ask to
    // be a forward one, so a backward move that called CanLeave would fail here.
    bool CanLeave(int step, bool forward) override {
        Add("C", step);
        EXPECT_TRUE(forward);
        return refusing.count(step) == 0;
    }
    void OnLeave(int step) override { Add("L", step); }
    void OnActivate(int step) override { Add("A", step); }
    // Joins the entries with single spaces, so three calls read "C2 L2 A3" and no calls leave the
    // log empty, matching the `calls` strings of the table below.
    void Add(const char* what, int step) {
        log += (log.empty() ? "" : " ") + std::string(what) + std::to_string(step);
    }
    std::set<int> refusing;
    std::string log;
};

// Next moves only when GetNextAction says Move, Back shows the current step minus one as a
// backward move, and Side shows `target` as a forward move.
enum class Move { Next, Back, Side };

// `from` is shown silently before the move, `refusing` applies only to the move itself, and
// `calls` and `shown` are the expected log and the step current afterwards.
struct NavigationCase {
    const char* why;
    int steps;
    int from;
    std::set<int> refusing;
    Move move;
    int target; // for Side
    std::string calls;
    int shown;
};

// Seven steps: 0 Welcome, 1 Sessions, 2 Source, 3 Destination,
// 4 Customization, 5 Execution, 6 Scheduling.
const NavigationCase kNavigation[] = {
    {"Next asks, then leaves, then activates", 7, 2, {}, Move::Next, 0, "C2 L2 A3", 3},
    {"a refused Next neither leaves nor activates the step again", 7, 4, {4}, Move::Next, 0, "C4", 4},
    {"a forward jump asks each step in order up to the refusing one",
     7,
     2,
     {3},
     Move::Side,
     5,
     "C2 C3 L2 A3",
     3},
    {"a forward jump with every step willing shows the target", 7, 2, {}, Move::Side, 5, "C2 C3 C4 L2 A5", 5},
    {"a jump refused by the shown step changes nothing", 7, 2, {2}, Move::Side, 5, "C2", 2},
    {"Back never asks, even a step that would refuse", 7, 4, {4}, Move::Back, 0, "L4 A3", 3},
    {"Back on the first step does nothing", 7, 0, {}, Move::Back, 0, "", 0},
    {"a side button to an earlier step asks nothing", 7, 4, {4}, Move::Side, 1, "L4 A1", 1},
    {"the side button of the shown step does nothing", 7, 3, {}, Move::Side, 3, "", 3},
    {"Next on the Execution step commits and moves nowhere", 7, 5, {}, Move::Next, 0, "", 5},
    {"Next on the last step does nothing", 7, 6, {}, Move::Next, 0, "", 6},
    {"without Sessions, Next on Execution still commits", 6, 4, {}, Move::Next, 0, "", 4},
    {"a target out of range does nothing", 7, 2, {}, Move::Side, 7, "", 2},
};

TEST(WizardNavigationTest, EachMoveMakesItsStepCallsInOrder) {
    for (const NavigationCase& c : kNavigation) {
        SCOPED_TRACE(c.why);
        RecordingSteps steps;
        WizardNavigation nav(steps);
        nav.SetStepCount(c.steps);
        // The starting step is shown as a backward move, so CanLeave is not called; clearing the
        // log afterwards drops its activation from the comparison.
        ASSERT_TRUE(nav.ShowStep(c.from, false));
        steps.log.clear();
        // The refusals are set only now, so the start is never refused even when `from` is listed.
        steps.refusing = c.refusing;
        switch (c.move) {
        case Move::Next:
            // On Commit or None nothing is shown, which is why the Execution and last-step cases
            // expect an empty log and an unchanged step.
            if (nav.GetNextAction() == WizardNavigation::NextAction::Move)
                nav.ShowStep(nav.GetCurrent() + 1, true);
            break;
        case Move::Back:
            // On step 0 this asks for step -1, which must log nothing and keep step 0 shown.
            nav.ShowStep(nav.GetCurrent() - 1, false);
            break;
        case Move::Side:
            nav.ShowStep(c.target, true);
            break;
        }
        EXPECT_EQ(steps.log, c.calls);
        EXPECT_EQ(nav.GetCurrent(), c.shown);
    }
}

// Before SetStepCount no step exists, so showing step 0 fails; afterwards the first step shown
// logs only A0, because no step was shown before it to ask or leave.
TEST(WizardNavigationTest, TheFirstStepShownIsActivatedOnly) {
    RecordingSteps steps;
    WizardNavigation nav(steps);
    EXPECT_FALSE(nav.ShowStep(0, false)) << "no steps yet";
    nav.SetStepCount(6);
    EXPECT_TRUE(nav.ShowStep(0, false));
    EXPECT_EQ(steps.log, "A0");
}

struct ButtonCase {
    int steps;
    int shown;
    bool back;
    WizardNavigation::NextAction next;
};

TEST(WizardNavigationTest, BackAndNextFollowTheShownStep) {
    using A = WizardNavigation::NextAction;
    // With 7 steps, Commit falls on step 5 and None on step 6; with 6 steps they fall on steps 4
    // and 5. Back is off only on step 0, and Next is enabled exactly when the action is not None.
    const ButtonCase cases[] = {
        {7, 0, false, A::Move}, {7, 4, true, A::Move},   {7, 5, true, A::Commit}, {7, 6, true, A::None},
        {6, 0, false, A::Move}, {6, 4, true, A::Commit}, {6, 5, true, A::None},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.steps) + " steps, step " + std::to_string(c.shown));
        RecordingSteps steps;
        WizardNavigation nav(steps);
        nav.SetStepCount(c.steps);
        nav.ShowStep(c.shown, false);
        EXPECT_EQ(nav.IsBackEnabled(), c.back);
        EXPECT_EQ(nav.GetNextAction(), c.next);
        EXPECT_EQ(nav.IsNextEnabled(), c.next != A::None);
    }
}

TEST(WizardNavigationTest, StepOrderHasSessionsOnlyWithAStoredSession) {
    using K = WizardStepKind;
    const struct {
        bool stored;
        std::vector<K> order;
    } cases[] = {
        {true,
         {K::Welcome, K::Sessions, K::Source, K::Destination, K::Customization, K::Execution, K::Scheduling}},
        {false, {K::Welcome, K::Source, K::Destination, K::Customization, K::Execution, K::Scheduling}},
    };
    for (const auto& c : cases) {
        auto order = quillon::WizardStepOrder(c.stored);
        EXPECT_EQ(order, c.order) << "stored session: " << c.stored;
        // Next turns into Commit on the step before the last: it must be Execution.
        ASSERT_GE(order.size(), 2u);
        // Next turns into Commit on the second-to-last step, so with 7 steps it is index 5 and
        // with 6 it is index 4.
        EXPECT_EQ(order[order.size() - 2], K::Execution);
    }
}

} // namespace
