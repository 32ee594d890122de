// The transfer tool between Access files when a run cannot go as asked: a
// run that fails or stops before any table leaves no new file behind (and
// never touches one that was there), and one that fails or stops later
// leaves what it wrote under a temporary name only (a new file takes its
// name when the run has gone to its end); a stop asked for before the engine
// starts ends the run (3) and is then forgotten; an encrypted or
// password-protected source copied into a new file without a password says
// so, and a destination password encrypts the new file; an existing file
// that would open for reading only is refused once, before anything
// starts; a destination disk that fills up while rows are inserted,
// updated or deleted fails the run, the counts show only what reached the
// file, and the file stays consistent (on a small tmpfs the test mounts,
// skipped when it cannot).
#include "Check.h"
#include "Database.h"
#include "DatabasePassword.h"
#include "NewDatabase.h"
#include "SampleDatabase.h"
#include "StructureCreate.h"
#include "TLTypes.h"
#include "TransferRun.h"
#include "TransferTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <sys/mount.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace transfer;
using namespace transfertest;

namespace {

const char* const kAborted = "Process aborted by user.";
const char* const kCompleted = "Process completed successfully.";

bool LogHas(const RunReport& report, const std::string& text) {
    for (const std::string& line : report.lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// The files a run made under a temporary name beside `destination` and
// left there ("<stem>.transfer-XXXXXX<ext>").
std::vector<std::string> KeptTemporaries(const std::string& destination) {
    const fs::path path(destination);
    const std::string prefix = path.stem().string() + ".transfer-";
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(path.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && entry.path().extension() == path.extension())
            kept.push_back(entry.path().string());
    }
    return kept;
}

// The run's error lines that give the driver's message of a full disk.
int SpaceErrors(const RunReport& report) {
    int errors = 0;
    for (const std::string& line : report.lines)
        errors += line.rfind("-- ", 0) == 0 && line.find("No space left on device") != std::string::npos;
    return errors;
}

int ErrorLines(const RunReport& report) {
    int errors = 0;
    for (const std::string& line : report.lines)
        errors += line.rfind("-- ", 0) == 0;
    return errors;
}

std::size_t RowCount(const std::string& path, const char* table, const std::string& password = {}) {
    jet::OpenOptions open;
    open.password = password;
    auto db = jet::Database::open(path, open);
    return static_cast<std::size_t>(db->rowCount(table));
}

class TransferFailure : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::temp_directory_path() / ("tessel-transfer-failure-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }

    // The sample, small: the runs here are about how they end.
    std::string Sample(const std::string& name, int customers = 20, int orders = 60) const {
        const std::string path = (Dir / name).string();
        sample::SampleOptions sizes;
        sizes.customers = customers;
        sizes.orders = orders;
        sample::writeSampleDatabase(path, sizes);
        return path;
    }
    static Options Between(const std::string& source, const std::string& destination,
                           Mode mode = Mode::Copy) {
        Options options;
        options.source.database = source;
        options.destination.database = destination;
        options.mode = mode;
        return options;
    }

    fs::path Dir;
};

} // namespace

TEST_F(TransferFailure, ARunThatFailsBeforeCopyingLeavesNoNewFileAndKeepsAnOldOne) {
    const std::string encrypted = Sample("encrypted.accdb");
    jet::changeDatabasePassword(encrypted, {"", "Geheim-1", jet::crypto::Variant::Agile});
    const std::string existing = (Dir / "existing.mdb").string();
    jet::createDatabase(existing, {});
    const std::string existingBytes = Bytes(existing);
    struct Case {
        const char* why;
        std::string source, sourcePassword, destination;
        bool destinationWasThere;
    };
    const std::vector<Case> cases = {
        {"a source that is not there", (Dir / "absent.mdb").string(), "", (Dir / "new1.mdb").string(), false},
        {"a wrong source password", encrypted, "wrong", (Dir / "new2.accdb").string(), false},
        {"a destination that was there before", (Dir / "absent.mdb").string(), "", existing, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Options options = Between(c.source, c.destination);
        options.source.password = c.sourcePassword;
        const RunReport report = RunTool(options);
        EXPECT_EQ(report.result, RESULT_FAILED) << Log(report);
        EXPECT_TRUE(LogHas(report, "-- The source database could not be read")) << Log(report);
        EXPECT_FALSE(LogHas(report, kCompleted));
        if (c.destinationWasThere) {
            EXPECT_EQ(Bytes(c.destination), existingBytes) << "the file that was there is untouched";
        } else {
            EXPECT_FALSE(fs::exists(c.destination)) << Log(report);
            EXPECT_FALSE(fs::exists(c.destination + "-journal"));
        }
    }
}

// A stop asked for before the engine starts (a Ctrl+C while the structures
// are read), as the engine starts, and while rows are copied: each ends the
// run as stopped; the file the run made is removed unless a table reached
// it. The request is forgotten with its run: the next run completes.
TEST_F(TransferFailure, AStopAskedForAtAnyPointEndsTheRunAsStoppedAndIsForgottenAfterIt) {
    const std::string source = Sample("source.mdb");
    struct Case {
        const char* why;
        const char* stopAtLine; // nullptr: asked before the run
        bool fileKept;          // under its temporary name: the destination's name is a whole run's only
    };
    const std::vector<Case> cases = {
        {"before the run", nullptr, false},
        {"as the engine starts", "Process started.", false},
        {"while rows are copied", "Copying data for table", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string destination = (Dir / ("stopped" + std::to_string(++n) + ".mdb")).string();
        LineHook hook;
        if (c.stopAtLine) {
            const std::string at = c.stopAtLine;
            hook = [at](const std::string& line) {
                if (line.find(at) != std::string::npos) StopRunningTransfer();
            };
        } else {
            StopRunningTransfer();
        }
        const RunReport report = RunTool(Between(source, destination), hook);
        EXPECT_EQ(report.result, RESULT_ABORTED) << Log(report);
        EXPECT_TRUE(LogHas(report, kAborted)) << Log(report);
        EXPECT_FALSE(LogHas(report, kCompleted));
        EXPECT_FALSE(fs::exists(destination)) << Log(report);
        EXPECT_EQ(KeptTemporaries(destination).size(), c.fileKept ? 1u : 0u) << Log(report);
        EXPECT_EQ(LogHas(report, "was not given its name"), c.fileKept) << Log(report);
    }
    // A run that goes to its end writes under a temporary name, which the
    // destination's name replaces only then.
    const std::string destination = (Dir / "after.mdb").string();
    bool nameSeen = false;
    std::size_t temporariesSeen = 0;
    const RunReport after = RunTool(Between(source, destination), [&](const std::string& line) {
        if (line.find("Copying data for table") == std::string::npos) return;
        nameSeen = nameSeen || fs::exists(destination);
        temporariesSeen = std::max(temporariesSeen, KeptTemporaries(destination).size());
    });
    EXPECT_EQ(after.result, RESULT_COMPLETED) << Log(after);
    EXPECT_FALSE(nameSeen) << "the destination's name was there before the run ended";
    EXPECT_EQ(temporariesSeen, 1u);
    EXPECT_TRUE(KeptTemporaries(destination).empty());
    EXPECT_EQ(RowCount(destination, sample::kOrders), 60u);
}

// Runs side by side into one new file: the one that finds the name taken
// when it ends keeps its copy under the temporary name and fails, and its
// last word on the run says so (the engine's own end came before).
TEST_F(TransferFailure, ANewFileWhoseNameIsTakenAtTheEndFailsTheRunAndSaysSoLast) {
    const std::string source = Sample("source.mdb");
    const std::string destination = (Dir / "taken.mdb").string();
    const RunReport report = RunTool(Between(source, destination), [&](const std::string& line) {
        if (line.find("Closing connections.") != std::string::npos)
            std::ofstream(destination) << "another run's";
    });
    EXPECT_EQ(report.result, RESULT_FAILED) << Log(report);
    std::string verdict;
    for (const std::string& line : report.lines)
        if (line.rfind("Process ", 0) == 0) verdict = line;
    EXPECT_EQ(verdict, "Process failed.") << Log(report);
    EXPECT_EQ(Bytes(destination), "another run's");
    const std::vector<std::string> kept = KeptTemporaries(destination);
    ASSERT_EQ(kept.size(), 1u) << Log(report);
    EXPECT_EQ(RowCount(kept[0], sample::kOrders), 60u);
}

// A protected source copied into a new file: without a destination
// password the log says the copy is not protected; with one the new file
// is made with it (an .accdb encrypted as a whole, an .mdb with it as its
// database password) and holds every row. A new .mdb with a password is
// not encrypted, which the log says too (and that the source was, when it
// was), pointing to an .accdb.
TEST_F(TransferFailure, AProtectedSourceIsNamedAndADestinationPasswordProtectsTheNewFile) {
    struct Case {
        const char* why;
        std::string source, sourcePassword, destination, destinationPassword;
        bool noted;
        const char* mdbNote = ""; // how the note on an unencrypted new .mdb begins ("": none)
    };
    const std::string unencrypted =
        " is protected by its password but not encrypted: an .mdb password does not "
        "encrypt the file's pages, so its rows can be read without the password; "
        "make the destination an .accdb to have it encrypted.";
    const std::string accdb = Sample("encrypted.accdb");
    jet::changeDatabasePassword(accdb, {"", "Geheim-1", jet::crypto::Variant::Agile});
    const std::string mdb = Sample("password.mdb");
    jet::changeDatabasePassword(mdb, {"", "Alt-3", jet::crypto::Variant::Agile});
    const std::string plain = Sample("plain.mdb");
    const std::vector<Case> cases = {
        {"encrypted .accdb into a new .accdb without a password", accdb, "Geheim-1", "c1.accdb", "", true},
        {"encrypted .accdb into a new .accdb with a password", accdb, "Geheim-1", "c2.accdb", "Neu-2", false},
        {".mdb with a password into a new .mdb without one", mdb, "Alt-3", "c3.mdb", "", true},
        {".mdb with a password into a new .mdb with one", mdb, "Alt-3", "c4.mdb", "Neu-4", false,
         "Note: the new destination file "},
        // A name holding terminal controls is shown, never sent.
        {"plain .mdb into a new .mdb", plain, "", "c5\x1B]0;x\x07.mdb", "", false},
        {"encrypted .accdb into a new .mdb with a password", accdb, "Geheim-1", "c6.mdb", "Neu-6", false,
         "Note: the source file is encrypted, but the new destination file "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string destination = (Dir / c.destination).string();
        Options options = Between(c.source, destination);
        options.source.password = c.sourcePassword;
        options.destination.password = c.destinationPassword;
        const RunReport report = RunTool(options);
        ASSERT_EQ(report.result, RESULT_COMPLETED) << Log(report);
        EXPECT_EQ(LogHas(report, "is made without a password, so it is neither encrypted nor protected"),
                  c.noted)
            << Log(report);
        EXPECT_EQ(LogHas(report, unencrypted), *c.mdbNote != 0) << Log(report);
        if (*c.mdbNote) {
            EXPECT_TRUE(LogHas(report, c.mdbNote + destination + unencrypted)) << Log(report);
        }
        EXPECT_EQ(RowCount(destination, sample::kOrders, c.destinationPassword),
                  RowCount(c.source, sample::kOrders, c.sourcePassword));
        EXPECT_EQ(fs::status(destination).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << "the new file is the user's alone";
        EXPECT_EQ(Log(report).find_first_of("\x1B\x07"), std::string::npos) << Log(report);
        if (c.destination.find('\x1B') != std::string::npos) {
            EXPECT_TRUE(LogHas(report, "c5\\x1B]0;x\\x07.")) << Log(report);
        }
        if (c.destinationPassword.empty()) {
            EXPECT_FALSE(jet::Database::open(destination)->pagesEncoded());
            continue;
        }
        EXPECT_THROW(jet::Database::open(destination), jet::Error)
            << "the new file opens without its password";
        jet::OpenOptions open;
        open.password = c.destinationPassword;
        auto db = jet::Database::open(destination, open);
        if (db->format() != jet::Format::Jet4) {
            EXPECT_TRUE(db->pagesEncoded()) << "an .accdb is encrypted with its password";
        }
    }
}

// An OLE Object value as Access stores an embedded object: the object
// header, then the OLE 1.0 object of class Paint.Picture holding `content`.
std::vector<std::uint8_t> WrappedObject(const std::vector<std::uint8_t>& content) {
    std::vector<std::uint8_t> b;
    auto put16 = [&](unsigned v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    auto text = [&](const std::string& t) { b.insert(b.end(), t.c_str(), t.c_str() + t.size() + 1); };
    const std::string name = "Object", kind = "Paint.Picture";
    put16(0x1C15);                                                        // the object header
    put16(static_cast<unsigned>(20 + name.size() + 1 + kind.size() + 1)); // its size
    put32(2);
    put16(static_cast<unsigned>(name.size() + 1));
    put16(static_cast<unsigned>(kind.size() + 1));
    put16(20);
    put16(static_cast<unsigned>(20 + name.size() + 1));
    put32(0xFFFFFFFF);
    text(name);
    text(kind);
    put32(0x0501); // OLE 1.0, embedded
    put32(2);
    put32(static_cast<std::uint32_t>(kind.size() + 1));
    text(kind);
    put32(0); // no topic
    put32(0); // no item
    put32(static_cast<std::uint32_t>(content.size()));
    b.insert(b.end(), content.begin(), content.end());
    return b;
}

// OLE Object values of an Access source are written as the object's own
// content: the log says so once per column, with the count of such values
// (a value stored as plain bytes is not one), and the destination holds the
// content. A synchronisation that reads them again says it again, counting
// each row's value once however often it was read.
TEST_F(TransferFailure, UnwrappedOleObjectsAreNotedOncePerColumnWithTheirCount) {
    const std::string source = Sample("objects.mdb", 5, 20);
    {
        jet::OpenOptions open;
        open.readOnly = false;
        auto db = jet::Database::open(source, open);
        for (std::int64_t id : {2, 5, 7}) {
            const jet::RowLocation at =
                db->findRows(sample::kOrders, {{"OrderID", jet::Value{id}}}).rows.at(0);
            std::vector<jet::Value> row = db->readRow(sample::kOrders, at);
            row[10] = jet::Value{WrappedObject({0x42, 0x4D, static_cast<std::uint8_t>(id)})};
            db->updateRow(sample::kOrders, at, row);
        }
    }
    const std::string destination = (Dir / "objects-copy.mdb").string();
    const std::string note =
        "Note: table Orders, column Scan: 3 OLE Object value(s) taken as the object's own "
        "content, without the OLE wrapping the source keeps around it, so their bytes "
        "differ from the source's.";
    for (Mode mode : {Mode::Copy, Mode::Synchronise}) {
        SCOPED_TRACE(mode == Mode::Copy ? "copy" : "sync");
        const RunReport report = RunTool(Between(source, destination, mode));
        ASSERT_EQ(report.result, RESULT_COMPLETED) << Log(report);
        int notes = 0;
        for (const std::string& line : report.lines)
            notes += line.find("OLE Object value(s)") != std::string::npos;
        EXPECT_EQ(notes, 1) << Log(report);
        EXPECT_TRUE(LogHas(report, note)) << Log(report);
    }
    auto copied = jet::Database::open(destination);
    const jet::RowLocation at =
        copied->findRows(sample::kOrders, {{"OrderID", jet::Value{std::int64_t{5}}}}).rows.at(0);
    EXPECT_EQ(std::get<jet::Bytes>(copied->readRow(sample::kOrders, at).at(10).data),
              (jet::Bytes{0x42, 0x4D, 5}));
}

// An existing destination the engine would open for reading only: marked
// read-only (the permission bits, which hold even for root), or immutable
// (chattr +i, when the file system has it). Refused with one error before
// anything starts; the file is untouched.
TEST_F(TransferFailure, AnExistingDestinationThatOpensOnlyForReadingIsRefusedOnceBeforeAnythingStarts) {
    const std::string source = Sample("source.mdb");
    struct Case {
        const char* why;
        std::string lock, unlock; // shell commands on the file; empty: the permission bits
    };
    const std::vector<Case> cases = {
        {"no write permission", "", ""},
        {"immutable", "chattr +i", "chattr -i"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string destination = (Dir / ("locked" + std::to_string(++n) + ".mdb")).string();
        RunReport copy = RunTool(Between(source, destination));
        ASSERT_EQ(copy.result, RESULT_COMPLETED) << Log(copy);
        const std::string before = Bytes(destination);
        const std::string quoted = "'" + destination + "'";
        if (c.lock.empty()) {
            fs::permissions(destination,
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        } else if (std::system((c.lock + " " + quoted + " 2>/dev/null").c_str()) != 0) {
            std::cout << "[  SKIPPED ] " << c.why << ": " << c.lock << " is not available here\n";
            continue;
        }
        const RunReport refused = RunTool(Between(source, destination));
        if (c.lock.empty())
            fs::permissions(destination, fs::perms::owner_write, fs::perm_options::add);
        else
            EXPECT_EQ(std::system((c.unlock + " " + quoted).c_str()), 0);
        EXPECT_EQ(refused.result, RESULT_FAILED) << Log(refused);
        EXPECT_EQ(ErrorLines(refused), 1) << Log(refused);
        EXPECT_TRUE(LogHas(refused, "can only be opened for reading")) << Log(refused);
        EXPECT_FALSE(LogHas(refused, "Process started.")) << "refused before the engine starts";
        EXPECT_EQ(Bytes(destination), before);
    }
}

namespace {

// A folder on a small file system of its own (tmpfs), so a destination in
// it runs out of space; mounted as root, taken away again at the end.
class SmallDisk {
public:
    SmallDisk(fs::path folder, std::size_t bytes) : Folder(std::move(folder)) {
        fs::create_directories(Folder);
        const std::string size = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", Folder.c_str(), "tmpfs", 0, size.c_str()) == 0)
            Mounted = true;
        else
            Why = std::string("a tmpfs cannot be mounted here: ") + std::strerror(errno);
    }
    ~SmallDisk() {
        if (Mounted) ::umount2(Folder.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    fs::path Folder;
    bool Mounted = false;
    std::string Why;
};

// A clock for the Access engine's group commit whose every reading is half
// a second after the one before: every change finds the group it joins as
// old as the engine's normal age (500 ms), so the group is committed at the
// start of that change, and the connection holds just that change from then
// on. Put in place for one case, the steady clock back after it.
std::chrono::steady_clock::time_point HalfSecondSteps() {
    static std::atomic<std::int64_t> readings{0};
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(500) * ++readings);
}

class GroupClockInPlace {
public:
    explicit GroupClockInPlace(jet::Database::GroupClock clock)
        : Before(jet::Database::replaceGroupClock(clock)) {}
    ~GroupClockInPlace() { jet::Database::replaceGroupClock(Before); }
    GroupClockInPlace(const GroupClockInPlace&) = delete;
    GroupClockInPlace& operator=(const GroupClockInPlace&) = delete;

private:
    jet::Database::GroupClock Before;
};

// A clock that moves on half a second every 300th reading: groups of a few
// hundred changes are committed for their age, well below the size bound,
// so a table's rows are several groups and the disk fills in a later one.
std::chrono::steady_clock::time_point HalfSecondEveryFewHundred() {
    static std::atomic<std::int64_t> readings{0};
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(500) * (++readings / 300));
}

// How the destination's groups are committed while the disk fills: each
// table's rows in one group (the run outpaces the age, and a group is
// bounded by the pages it changes, which these rows do not reach), in
// groups of a few hundred changes, or each change alone for its age at the
// start of the next one.
const struct {
    const char* why;
    jet::Database::GroupClock clock;
    bool ordersCommittedBefore; // some orders' groups committed before the disk filled
} kGroupCommits[] = {
    {"a table's rows held in one group", nullptr, false},
    {"groups of a few hundred changes committed for their age", HalfSecondEveryFewHundred, true},
    {"each group committed for its age at the next change", HalfSecondSteps, true},
};

// Each table's " Inserted: N" line of a one-thread run, by the table it
// follows.
std::map<std::string, long> InsertedByTable(const RunReport& report) {
    std::map<std::string, long> counts;
    std::string table;
    for (const std::string& line : report.lines) {
        const std::string start = "Copying data for table '";
        if (line.rfind(start, 0) == 0)
            table = line.substr(start.size(), line.find('\'', start.size()) - start.size());
        if (line.rfind(" Inserted: ", 0) == 0) counts[table] = std::stol(line.substr(11));
    }
    return counts;
}

} // namespace

// The destination's disk fills up while the rows are copied: the run fails
// with the driver's message once (no row after it is tried), and each
// table's count is the rows the file holds, never rows that were lost with
// their uncommitted group nor rows committed with an earlier one.
TEST_F(TransferFailure, ADestinationDiskThatFillsUpFailsTheRunAndCountsOnlyRowsWritten) {
    const std::string source = Sample("source.mdb", 200, 3000);
    // The room: what a new file takes and half of what the rows add.
    const std::string full = (Dir / "full.mdb").string();
    const RunReport whole = RunTool(Between(source, full));
    ASSERT_EQ(whole.result, RESULT_COMPLETED) << Log(whole);
    const std::string empty = (Dir / "empty.mdb").string();
    jet::createDatabase(empty, {});
    const std::size_t room = fs::file_size(empty) + (fs::file_size(full) - fs::file_size(empty)) / 2;

    int n = 0;
    for (const auto& commits : kGroupCommits) {
        SCOPED_TRACE(commits.why);
        SmallDisk disk(Dir / ("small" + std::to_string(++n)), room);
        if (!disk.Mounted) GTEST_SKIP() << disk.Why;
        std::string destination = (disk.Folder / "destination.mdb").string();
        RunReport report;
        {
            GroupClockInPlace clock(commits.clock);
            report = RunTool(Between(source, destination));
        }
        EXPECT_EQ(report.result, RESULT_FAILED) << Log(report);
        EXPECT_FALSE(LogHas(report, kCompleted));
        EXPECT_EQ(SpaceErrors(report), 1) << "the driver's message, once" << Log(report);

        // The failed run's file keeps its temporary name.
        EXPECT_FALSE(fs::exists(destination)) << Log(report);
        const std::vector<std::string> kept = KeptTemporaries(destination);
        ASSERT_EQ(kept.size(), 1u) << Log(report);
        destination = kept.front();
        const std::map<std::string, long> inserted = InsertedByTable(report);
        EXPECT_FALSE(inserted.empty()) << Log(report);
        for (const auto& [table, count] : inserted)
            EXPECT_EQ(count, static_cast<long>(RowCount(destination, table.c_str()))) << table << "\n"
                                                                                      << Log(report);
        if (commits.ordersCommittedBefore)
            EXPECT_GT(RowCount(destination, sample::kOrders), 0u) << "the disk filled in a later group";
        for (const TableSummary& table : report.tables) {
            if (table.destinationRows < 0) continue;
            EXPECT_EQ(table.destinationRows,
                      static_cast<std::int64_t>(RowCount(destination, table.table.c_str())))
                << table.table;
        }
    }
}

namespace {

// Fills the file system of `folder` but for about `left` bytes.
void FillBut(const fs::path& folder, std::size_t left) {
    const fs::path filler = folder / "filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(65536, '\0');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
    }
    const std::uintmax_t size = fs::file_size(filler);
    fs::resize_file(filler, size > left ? size - left : 0);
}

} // namespace

// The disk fills up while a synchronisation deletes rows: the deletes the
// file held back are lost with their group, and the count says so.
TEST_F(TransferFailure, ADestinationDiskThatFillsUpDuringDeletesCountsOnlyRowsDeleted) {
    const std::string source = Sample("source.mdb", 200, 3000);
    SmallDisk disk(Dir / "small", 8u << 20);
    if (!disk.Mounted) GTEST_SKIP() << disk.Why;
    const std::string destination = (disk.Folder / "destination.mdb").string();
    const RunReport copy = RunTool(Between(source, destination));
    ASSERT_EQ(copy.result, RESULT_COMPLETED) << Log(copy);
    {
        jet::OpenOptions open;
        open.readOnly = false;
        auto db = jet::Database::open(source, open);
        for (std::int64_t customer = 1; customer <= 100; ++customer)
            for (const jet::RowLocation& order :
                 db->findRows(sample::kOrders, {{"CustomerID", jet::Value{customer}}}).rows)
                db->deleteRow(sample::kOrders, order);
    }
    const std::size_t before = RowCount(destination, sample::kOrders);
    ASSERT_GT(before, RowCount(source, sample::kOrders) + 1000) << "over a thousand orders to delete";
    FillBut(disk.Folder, 16384);

    const RunReport report = RunTool(Between(source, destination, Mode::Synchronise));
    EXPECT_EQ(report.result, RESULT_FAILED) << Log(report);
    long deleted = 0; // only orders are deleted at the source: the lines' sum
    for (const std::string& line : report.lines)
        if (line.rfind(" Deleted: ", 0) == 0) deleted += std::stol(line.substr(10));
    EXPECT_EQ(SpaceErrors(report), 1) << "the driver's message, once" << Log(report);
    const std::size_t after = RowCount(destination, sample::kOrders);
    EXPECT_LE(after, before);
    EXPECT_EQ(deleted, static_cast<long>(before - after)) << Log(report);
}

namespace {

const char* const kParts = "Parts";

// The key of part i: a number, or a text (which the synchronisation finds
// row by row, opening the destination by key for each).
jet::Value PartKey(bool textKey, int i) {
    if (!textKey) return jet::Value{std::int64_t{i}};
    return jet::Value{jet::fromUtf8("P" + std::to_string(100000 + i))};
}

// Part i's note as first written, and as changed: every other one grows
// well past its row's room, the others keep their size, so a change that
// fits may follow one that did not.
jet::Value FirstNote(int i) {
    return jet::Value{jet::fromUtf8("n" + std::to_string(i))};
}
jet::Value ChangedNote(int i) {
    if (i % 2) return jet::Value{std::u16string(200, u'a' + i % 26)};
    return jet::Value{jet::fromUtf8("m" + std::to_string(i))};
}

// A new file with the table Parts: parts 1 to `rows`, a key and a note
// each, stored in key order.
void WriteParts(const std::string& path, bool textKey, int rows, jet::Value (*noteOf)(int)) {
    jet::createDatabase(path);
    jet::OpenOptions open;
    open.readOnly = false;
    auto db = jet::Database::open(path, open);
    jet::TableSpec parts;
    parts.name = kParts;
    jet::ColumnSpec key, note;
    key.column.name = "Key";
    key.column.typeCode = static_cast<std::uint8_t>(textKey ? jet::ColumnType::Text : jet::ColumnType::Long);
    key.column.size = textKey ? 2 * 20 : 4;
    note.column.name = "Note";
    note.column.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Text);
    note.column.size = 2 * 255;
    parts.columns = {key, note};
    jet::IndexSpec primary;
    primary.name = "PrimaryKey";
    primary.primary = true;
    primary.columns.push_back({"Key", true});
    parts.indexes.push_back(primary);
    jet::createTable(*db, parts);
    db->beginTransaction();
    for (int i = 1; i <= rows; ++i)
        db->insertRow(kParts, {PartKey(textKey, i), noteOf(i)});
    db->commit();
}

// The notes of a file's parts by their key's text (a number's in key
// order too).
std::map<std::u16string, std::u16string> PartNotes(const std::string& path) {
    auto db = jet::Database::open(path);
    std::map<std::u16string, std::u16string> notes;
    auto rows = db->openCursor(kParts);
    while (rows->next()) {
        const jet::Value& key = rows->value(0);
        const std::u16string text =
            std::holds_alternative<std::u16string>(key.data)
                ? std::get<std::u16string>(key.data)
                : jet::fromUtf8(std::to_string(1000000 + std::get<std::int64_t>(key.data)));
        notes[text] = std::get<std::u16string>(rows->value(1).data);
    }
    return notes;
}

// The sum of a run's " <label> N" counts (one table here).
long CountOf(const RunReport& report, const std::string& label) {
    long sum = 0;
    for (const std::string& line : report.lines)
        if (const std::size_t at = line.find(label); at != std::string::npos)
            sum += std::stol(line.substr(at + label.size()));
    return sum;
}

} // namespace

// The disk fills up while a synchronisation updates or deletes rows of an
// Access destination, found by key (a number: the destination read once in
// key order; a text: opened by key row by row): the run fails with the
// driver's message once, never says it completed, counts only the changes
// the file holds, and leaves the file consistent.
TEST_F(TransferFailure, ADestinationDiskThatFillsUpDuringUpdatesOrDeletesFailsTheRun) {
    constexpr int kRows = 3000;
    const struct {
        const char* why;
        bool textKey;
        bool deletes;                    // else every note grows, so every row is updated
        jet::Database::GroupClock clock; // how the changes are committed (see kGroupCommits)
        std::size_t room;                // left on the disk before the run
    } cases[] = {
        {"updates found by a numeric key", false, false, HalfSecondEveryFewHundred, 256u << 10},
        {"updates found by a text key", true, false, nullptr, 256u << 10},
        {"deletes of rows with a text key", true, true, nullptr, 16u << 10},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string first = (Dir / ("first" + std::to_string(++n) + ".mdb")).string();
        WriteParts(first, c.textKey, kRows, FirstNote);
        // The source as changed, written anew so that it is read in key
        // order: deletes keep a tenth of the rows.
        const std::string source = (Dir / ("source" + std::to_string(n) + ".mdb")).string();
        WriteParts(source, c.textKey, c.deletes ? kRows / 10 : kRows, c.deletes ? FirstNote : ChangedNote);
        SmallDisk disk(Dir / ("small" + std::to_string(n)), 8u << 20);
        if (!disk.Mounted) {
            GTEST_SKIP() << disk.Why;
        }
        const std::string destination = (disk.Folder / "destination.mdb").string();
        const RunReport copy = RunTool(Between(first, destination));
        ASSERT_EQ(copy.result, RESULT_COMPLETED) << Log(copy);
        const std::map<std::u16string, std::u16string> wanted = PartNotes(source);
        const std::map<std::u16string, std::u16string> before = PartNotes(destination);
        FillBut(disk.Folder, c.room);

        RunReport report;
        {
            GroupClockInPlace clock(c.clock);
            report = RunTool(Between(source, destination, Mode::Synchronise));
        }
        EXPECT_EQ(report.result, RESULT_FAILED) << Log(report);
        EXPECT_FALSE(LogHas(report, kCompleted)) << Log(report);
        EXPECT_EQ(SpaceErrors(report), 1) << "the driver's message, once" << Log(report);

        // The space the user then frees lets the file be read as it is.
        fs::remove(disk.Folder / "filler");
        const std::map<std::u16string, std::u16string> after = PartNotes(destination);
        // The rows are synchronised in key order: the changes made are the
        // first ones, none after the one that failed.
        long changed = 0, changedAfterOneLeft = 0;
        bool oneLeft = false;
        for (const auto& [key, note] : before) {
            const auto now = after.find(key);
            const bool toDelete = c.deletes && !wanted.count(key);
            ASSERT_TRUE(now != after.end() || toDelete) << "no row is lost";
            if (c.deletes && !toDelete) continue;
            const bool done = toDelete ? now == after.end() : now->second != note;
            if (done && !toDelete) {
                EXPECT_EQ(now->second, wanted.at(key)) << "a row half changed";
            }
            changed += done;
            changedAfterOneLeft += done && oneLeft;
            oneLeft = oneLeft || !done;
        }
        EXPECT_TRUE(oneLeft) << "the disk filled before every change was made";
        EXPECT_EQ(changedAfterOneLeft, 0) << "no change is tried after the one that failed";
        EXPECT_EQ(CountOf(report, c.deletes ? " Deleted: " : " Updated: "), changed) << Log(report);
        auto db = jet::Database::open(destination);
        const jet::CheckReport check = jet::checkDatabase(*db);
        EXPECT_TRUE(check.clean()) << check.text();
    }
}

// The destination's disk is full once the engine has copied every row, as
// the indexes it left for after the rows are built: the run fails and says
// why, and no file is left, under the destination's name or the temporary
// one, whose indexes miss rows, nor are its rows counted as copied.
TEST_F(TransferFailure, ADiskFullAtTheIndexBuildAfterTheRowsFailsTheRunAndKeepsNoFile) {
    const std::string source = Sample("source.mdb", 200, 3000);
    SmallDisk disk(Dir / "small", 64 << 20);
    if (!disk.Mounted) GTEST_SKIP() << disk.Why;
    const std::string destination = (disk.Folder / "destination.mdb").string();
    const RunReport report = RunTool(Between(source, destination), [&](const std::string& line) {
        if (line == kCompleted) FillBut(disk.Folder, 0);
    });
    EXPECT_EQ(report.result, RESULT_FAILED) << Log(report);
    EXPECT_TRUE(LogHas(report, "could not be built after their rows")) << Log(report);
    EXPECT_EQ(report.lines.back(), "Process failed.") << Log(report);
    EXPECT_FALSE(fs::exists(destination)) << Log(report);
    EXPECT_TRUE(KeptTemporaries(destination).empty()) << Log(report);
    EXPECT_TRUE(report.tables.empty()) << "no rows are counted in a file that is gone";
}
