// The crash test of a write scenario, in the manner of SQLite's: the
// scenario runs once on an in-memory file system, recording the file after
// each of its commits; then once per write point of that run (every write,
// sync and truncation of the file and of its journal), failing there as a
// process crash and as a power loss (or as the scenario's faults say). After each failure the file is opened
// again (which replays or discards the journal): it must be exactly the
// state after the last commit that finished or after the one under way,
// and `check` is run on it with that state's number.
// Relies on: FaultyFileSystem, Pager, DatabaseImpl, GoogleTest.
#pragma once

#include "DatabaseImpl.h"
#include "FaultyFileSystem.h"
#include "storage/Pager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace jet::testing {

struct CrashScenario {
    std::string path = "/db/sample.mdb";
    faulty::Bytes original;
    // Runs the transactions on a connection opened for writing; calls
    // `committed` after each commit returns.
    std::function<void(Database& db, const std::function<void()>& committed)> run;
    // Checks the reopened file, in state `state` (0: as before the first commit).
    std::function<void(Database& db, std::size_t state)> check;
    // The clean run must pass more write points than this (a scenario that
    // writes little would prove little).
    std::size_t minPoints = 0;
    // Looks at the files after each commit of the clean run (states[0]: the
    // original), before any failure is tried.
    std::function<void(const std::vector<faulty::Bytes>& states)> inspectStates;
    // The write connection's bound on the pages a transaction holds in
    // memory (a small one makes transactions write pages ahead of commit).
    std::size_t spillPages = OpenOptions{}.spillPages;
    // How each write point is failed (see FaultyFileSystem.h).
    std::vector<faulty::Fault> faults = {faulty::Fault::ProcessCrash, faulty::Fault::PowerLoss};
};

inline std::unique_ptr<Database> openOn(faulty::FaultyFileSystem& fs, const std::string& path, bool write,
                                        std::size_t spillPages = OpenOptions{}.spillPages) {
    OpenOptions options;
    options.readOnly = !write;
    options.spillPages = spillPages;
    return DatabaseImpl::wrap(
        std::make_unique<DatabaseImpl>(path, options, Pager::open(fs, path, write), false));
}

inline void expectCrashSafe(const CrashScenario& s, std::size_t expectedCommits) {
    using namespace jet::faulty;
    // Runs the scenario until a write point fails; returns how many commits finished.
    const auto run = [&](FaultyFileSystem& fs, std::vector<Bytes>* states) {
        std::size_t committed = 0;
        try {
            auto db = openOn(fs, s.path, true, s.spillPages);
            if (states) states->push_back(fs.bytesOf(s.path));
            s.run(*db, [&] {
                ++committed;
                if (states) states->push_back(fs.bytesOf(s.path));
            });
        } catch (const Error&) {
            if (!fs.failed()) throw;
        }
        return committed;
    };
    FaultyFileSystem clean;
    clean.put(s.path, s.original);
    std::vector<Bytes> states;
    ASSERT_EQ(run(clean, &states), expectedCommits);
    const std::size_t points = clean.points().size();
    ASSERT_GT(points, 2 * expectedCommits);
    ASSERT_GT(points, s.minPoints);
    if (s.inspectStates) s.inspectStates(states);
    if (::testing::Test::HasFatalFailure()) return;
    for (Fault fault : s.faults) {
        for (std::size_t n = 1; n <= points; ++n) {
            SCOPED_TRACE((fault == Fault::PowerLoss ? "power loss at point "
                          : fault == Fault::PowerLossAfterWriteBack
                              ? "power loss after a write-back at point "
                          : fault == Fault::CallFails ? "failed call at point "
                                                      : "crash at point ") +
                         std::to_string(n));
            FaultyFileSystem fs;
            fs.put(s.path, s.original);
            fs.arm(static_cast<long>(n), fault);
            const std::size_t committed = run(fs, nullptr);
            ASSERT_TRUE(fs.failed());
            fs.reboot();
            { auto pager = Pager::open(fs, s.path, true); }
            const Bytes after = fs.bytesOf(s.path);
            std::size_t state = committed;
            if (after != states[committed]) {
                ASSERT_LT(committed + 1, states.size()) << "the file changed after the last commit";
                ASSERT_EQ(after, states[committed + 1]) << committed << " commits had finished";
                state = committed + 1;
            }
            auto db = openOn(fs, s.path, false);
            s.check(*db, state);
        }
    }
}

} // namespace jet::testing
