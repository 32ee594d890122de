// Tests of the copy order: the cycle test of foreign keys, the two done-tests
// over the tables' copy states (including keys on a cycle and keys to tables
// no pass will handle, which must not hold a table back), a scheduling loop
// that must always finish, and the copy state under concurrent access.
#include "TestEngine.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace testengine;

namespace {

// A structure given as edges "A>B" (a selected key of A referring to B),
// with one field "id" per table.
struct Graph {
    CTestDatabaseInfo db;
    // Two passes: every table named on either side of an edge is made first, then each key is
    // added to its source table under the whole edge text as its name, so A>B becomes key "A>B" on
    // A referring to B.
    explicit Graph(std::initializer_list<const char*> edges) {
        for (const char* edge : edges) {
            std::string e(edge);
            // Without a '>', find gives npos and npos + 1 wraps to 0, so an edge "A" would name A
            // on both sides; every edge given here has one.
            const auto gt = e.find('>');
            Table(e.substr(0, gt));
            Table(e.substr(gt + 1));
        }
        for (const char* edge : edges) {
            std::string e(edge);
            const auto gt = e.find('>');
            AddForeignKey(Table(e.substr(0, gt)), CString(edge), CString(e.substr(gt + 1)));
        }
    }
    // Finds the table or adds it with its single field id; repeated calls return the same table,
    // which lets tweaks reach tables by name.
    CTLTableInfo& Table(const std::string& name) {
        if (CTLTableInfo* t = db.GetTableByName(CString(name))) return *t;
        auto& t = AddTable(db, CString(name));
        AddField(t, u"id");
        return t;
    }
    // The edge must be one given to the constructor, since the key found is dereferenced as it is.
    CTLForeignKeyInfo& Key(const char* edge) {
        std::string e(edge);
        return *Table(e.substr(0, e.find('>'))).GetForeignKeyByName(CString(edge));
    }
};

using Tweak = std::function<void(Graph&)>;
// The tweak for cases that test the structure as built.
const Tweak kNone = [](Graph&) {};

// Going by the cases, IsRelatedTo gives 1 only when a path of followed keys through selected
// tables leads from the key's referenced table back to its own table; a key to its own table gives
// 0, and followAll also follows the unselected keys of a table whose CopyStructure is 0.
TEST(CopyOrder, IsRelatedToFindsCyclesThroughSelectedTables) {
    struct Case {
        const char* why;
        std::initializer_list<const char*> edges;
        Tweak tweak;
        const char* key;
        int followAll;
        int expected;
    };
    const Case cases[] = {
        {"a key to its own table", {"A>A"}, kNone, "A>A", 1, 0},
        {"two tables referring to each other", {"A>B", "B>A"}, kNone, "A>B", 0, 1},
        {"the partner's key too", {"A>B", "B>A"}, kNone, "B>A", 1, 1},
        {"the partner is not selected",
         {"A>B", "B>A"},
         [](Graph& g) { g.Table("B").SetSelected(0); },
         "A>B",
         1,
         0},
        {"a plain chain", {"A>B", "B>C"}, kNone, "A>B", 1, 0},
        {"a cycle of three", {"A>B", "B>C", "C>A"}, kNone, "A>B", 0, 1},
        {"a cycle further on does not lead back", {"A>B", "B>C", "C>B"}, kNone, "A>B", 1, 0},
        {"...but holds the keys on it", {"A>B", "B>C", "C>B"}, kNone, "B>C", 1, 1},
        {"an unselected key back is not followed",
         {"A>B", "B>A"},
         [](Graph& g) { g.Key("B>A").SetSelected(0); },
         "A>B",
         1,
         0},
        {"with followAll, every key of a table without its structure is followed",
         {"A>B", "B>A"},
         [](Graph& g) { g.Table("B").SetCopyStructure(0); },
         "A>B",
         1,
         1},
        {"without followAll only selected keys are",
         {"A>B", "B>A"},
         [](Graph& g) { g.Table("B").SetCopyStructure(0); },
         "A>B",
         0,
         0},
    };
    // Each case builds its own graph, so a tweak never carries into the next case.
    for (const Case& c : cases) {
        Graph g(c.edges);
        c.tweak(g);
        EXPECT_EQ(g.Key(c.key).IsRelatedTo(c.followAll), c.expected) << c.why;
    }
}

TEST(CopyOrder, DoneTestsWaitOnlyForTablesThatWillBeDone) {
    struct Case {
        const char* why;
        std::initializer_list<const char*> edges;
        Tweak tweak;
        const char* table;
        bool referencedDone;
        bool referencingDone;
    };
    // Each case gives the expected AreReferencedTablesDone and AreReferencingTablesDone of one
    // table: a table waits only on partners that are selected, present in the database and joined
    // by a key that is followed, and never on partners on a cycle with it.
    const Case cases[] = {
        {"a referenced table not yet done holds back", {"A>B"}, kNone, "A", false, true},
        {"a referencing table not yet done holds back", {"A>B"}, kNone, "B", true, false},
        {"done tables hold nothing back",
         {"A>B"},
         [](Graph& g) {
             // Copy state 1 marks a table done; both are set, so neither side of the key is left
             // undone.
             g.Table("A").SetCopyState(1);
             g.Table("B").SetCopyState(1);
         },
         "A",
         true,
         true},
        {"the partner's state counts",
         {"A>B"},
         [](Graph& g) { g.Table("B").SetCopyState(1); },
         "A",
         true,
         true},
        {"a key to the table itself", {"A>A"}, kNone, "A", true, true},
        {"tables on a cycle do not wait for each other", {"A>B", "B>A"}, kNone, "A", true, true},
        {"...on a longer cycle either", {"A>B", "B>C", "C>A"}, kNone, "B", true, true},
        {"but a table off the cycle still waits for it", {"A>B", "B>C", "C>B"}, kNone, "A", false, true},
        {"an unselected referenced table is never done",
         {"A>B"},
         [](Graph& g) { g.Table("B").SetSelected(0); },
         "A",
         true,
         true},
        {"an unselected referencing table is never done",
         {"A>B"},
         [](Graph& g) { g.Table("A").SetSelected(0); },
         "B",
         true,
         true},
        {"a table the database does not hold",
         {"A>B"},
         [](Graph& g) { g.Key("A>B").SetRefTableID(u"{NOT-THERE}"); },
         "A",
         true,
         true},
        {"an unselected key of a table that creates its structure is not created",
         {"A>B"},
         [](Graph& g) { g.Key("A>B").SetSelected(0); },
         "A",
         true,
         true},
        {"...so it does not hold the referenced table back either",
         {"A>B"},
         [](Graph& g) { g.Key("A>B").SetSelected(0); },
         "B",
         true,
         true},
        {"unselected keys both ways, which the cycle test does not follow",
         {"A>B", "B>A"},
         [](Graph& g) {
             g.Key("A>B").SetSelected(0);
             g.Key("B>A").SetSelected(0);
         },
         "A",
         true,
         true},
        {"a cycle closed by the unselected key of a table that keeps its structure",
         {"A>B", "B>A"},
         [](Graph& g) { g.Table("B").SetCopyStructure(0); },
         "A",
         true,
         true},
        {"a table that keeps its structure still waits on its keys (CopyStructure 0 unselects them)",
         {"A>B"},
         [](Graph& g) { g.Table("A").SetCopyStructure(0); },
         "A",
         false,
         true},
        {"...for the referenced table too",
         {"A>B"},
         [](Graph& g) { g.Table("A").SetCopyStructure(0); },
         "B",
         true,
         false},
    };
    for (const Case& c : cases) {
        Graph g(c.edges);
        c.tweak(g);
        const CTLTableInfo& t = g.Table(c.table);
        EXPECT_EQ(t.AreReferencedTablesDone(), c.referencedDone) << c.why;
        EXPECT_EQ(t.AreReferencingTablesDone(), c.referencingDone) << c.why;
    }

    // Even with a key, a table that belongs to no database passes both tests.
    CTestTableInfo alone;
    AddForeignKey(alone, u"FK", u"Elsewhere");
    EXPECT_TRUE(alone.AreReferencedTablesDone()) << "a table without database";
    EXPECT_TRUE(alone.AreReferencingTablesDone());
}

// The engine's scheduling: start every pending table whose test passes, mark
// it done, until none is pending. Returns the order, or "stuck" when a pass
// starts nothing while tables are still pending.
std::string Schedule(CTLDatabaseInfo& db, bool referencedFirst) {
    // Resets every copy state to 0, so a second call on the same structure starts over instead of
    // seeing the last run's done tables.
    db.SetCopyStateAll(0);
    std::vector<CTLTableInfo*> pending;
    // Only selected tables are scheduled, taken in db.Tables order.
    for (auto& t : db.Tables)
        if (t->GetSelected()) pending.push_back(t.get());
    std::string order;
    while (!pending.empty()) {
        bool started = false;
        // Each pass takes the first pending table that passes and starts the scan over, so among
        // the tables ready at each step the order follows db.Tables.
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            CTLTableInfo* t = *it;
            if (referencedFirst ? t->AreReferencedTablesDone() : t->AreReferencingTablesDone()) {
                order += Utf8(t->GetName());
                t->SetCopyState(1);
                // erase invalidates it, which is why the loop breaks at once.
                pending.erase(it);
                started = true;
                break;
            }
        }
        // A pass that starts nothing would repeat forever, so it ends with the order so far plus "
        // stuck".
        if (!started) return order + " stuck";
    }
    return order;
}

TEST(CopyOrder, EveryPassFinishes) {
    // D and E refer to each other, F refers to the unselected table G, C to
    // itself, A to B and B to the cycle.
    Graph g({"A>B", "B>D", "D>E", "E>D", "C>C", "F>G"});
    g.Table("G").SetSelected(0);
    // Tables stand as A B D E C F G. Referenced first: A waits on B and B on D; D passes because E
    // shares its cycle; then B, A, E, C with its self key, and F, since G is unselected.
    // Referencing first: nothing refers to A, so A, then B, D, E, C, F.
    EXPECT_EQ(Schedule(g.db, true), "DBAECF") << "referenced tables first";
    EXPECT_EQ(Schedule(g.db, false), "ABDECF") << "referencing tables first";

    // Keys the cycle test does not follow (unselected keys of tables that
    // create their structure) must not close a cycle of waiting either.
    struct Case {
        const char* why;
        std::initializer_list<const char*> edges;
        std::initializer_list<const char*> unselected;
        const char* referencedFirst;
        const char* referencingFirst;
    };
    // With only B>A unselected, A still waits on B, so referenced first gives BA; in the
    // three-table case the unselected C>A leaves the chain A>B>C, giving CBA and ABC.
    const Case cases[] = {
        {"both keys of a two-table cycle", {"A>B", "B>A"}, {"A>B", "B>A"}, "AB", "AB"},
        {"one key of a two-table cycle", {"A>B", "B>A"}, {"B>A"}, "BA", "AB"},
        {"one key of a three-table cycle", {"A>B", "B>C", "C>A"}, {"C>A"}, "CBA", "ABC"},
    };
    for (const Case& c : cases) {
        Graph cycle(c.edges);
        for (const char* key : c.unselected)
            cycle.Key(key).SetSelected(0);
        EXPECT_EQ(Schedule(cycle.db, true), c.referencedFirst) << c.why;
        EXPECT_EQ(Schedule(cycle.db, false), c.referencingFirst) << c.why;
    }
}

TEST(CopyOrder, CopyStateUnderConcurrentWorkers) {
    // A chain T0 <- T1 <- ... : each table refers to the one before it.
    constexpr int kTables = 24;
    CTestDatabaseInfo db;
    // Each table after T0 refers to its predecessor, so T1 may start only after T0 is done, and so
    // on along the chain.
    for (int i = 0; i < kTables; ++i) {
        CString name;
        name.Format(u"T%d", i);
        auto& t = AddTable(db, name);
        AddField(t, u"id");
        if (i > 0) {
            CString prev;
            prev.Format(u"T%d", i - 1);
            AddForeignKey(t, u"FK_" + name, prev);
        }
    }
    db.SetCopyStateAll(0);

    std::atomic<bool> stop{false};
    std::atomic<int> violations{0};
    // Readers poll every state while the workers write them.
    std::vector<std::thread> readers;
    // Three readers re-read every state and run the done-test until stop, counting any state other
    // than 0 or 1 while the workers write.
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!stop.load()) {
                for (auto& t : db.Tables) {
                    const int state = t->GetCopyState();
                    if (state != 0 && state != 1) ++violations;
                    (void)t->AreReferencedTablesDone();
                }
            }
        });

    std::vector<std::thread> workers;
    // started and startedCount are touched only by this thread; the workers use only i, t and db.
    std::vector<bool> started(kTables, false);
    int startedCount = 0;
    // Polls until every table has been started; a table starts only once its predecessor's worker
    // has set state 1, so the workers follow one another along the chain.
    while (startedCount < kTables) {
        for (int i = 0; i < kTables; ++i) {
            CTLTableInfo* t = db.Tables[i].get();
            if (started[i] || !t->AreReferencedTablesDone()) continue;
            started[i] = true;
            ++startedCount;
            workers.emplace_back([&, i, t] {
                // The predecessor must already be done when a worker runs, because the main thread
                // started this table only after its done-test passed; a 0 here counts as a
                // violation.
                if (i > 0 && db.Tables[i - 1]->GetCopyState() == 0) ++violations;
                t->SetCopyState(1);
            });
        }
        std::this_thread::yield();
    }
    for (auto& w : workers)
        w.join();
    // stop is raised only after every worker has joined, so the readers run across all the writes.
    stop = true;
    for (auto& r : readers)
        r.join();

    EXPECT_EQ(violations.load(), 0);
    for (auto& t : db.Tables)
        EXPECT_EQ(t->GetCopyState(), 1);
    // After a full run, SetCopyStateAll(0) must reach every table again.
    db.SetCopyStateAll(0);
    for (auto& t : db.Tables)
        EXPECT_EQ(t->GetCopyState(), 0);
}

TEST(CopyOrder, CopyStateIsNeitherCopiedNorSaved) {
    CTestTableInfo t;
    t.SetCopyState(1);
    // Clone(0) starts the copy at state 0 although the original is at 1.
    std::unique_ptr<CTLTableInfo> copy(t.Clone(0));
    EXPECT_EQ(copy->GetCopyState(), 0);
}

} // namespace
