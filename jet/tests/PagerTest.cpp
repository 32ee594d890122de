// Crash tests of the pager. A scenario of several write transactions runs on
// an in-memory file system that fails one chosen write point (every write,
// truncation, sync, removal and folder sync of the file and its journal) in
// one of three ways: the process dies and the system keeps what was written;
// the power fails and everything not synced is lost (folder entries too); or
// the call just fails and the program goes on. Reopening (for reading or for
// writing) must then give exactly the file before or after the interrupted
// transaction. A full disk must leave the file as before and the pager usable.
// Relies on: the pager and the file seam (FileIo.h), GoogleTest.
#include "storage/Pager.h"
#include "FaultyFileSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using namespace jet::faulty;

constexpr std::size_t kPagerPageSize = 1024;
const std::string kPath = "/db/file.mdb";

Bytes pageOf(int transaction, std::uint32_t page) {
    Bytes b(kPagerPageSize);
    for (std::size_t i = 0; i < kPagerPageSize; ++i)
        b[i] = static_cast<std::uint8_t>(transaction * 31 + page * 7 + i);
    return b;
}

Bytes initialFile() {
    Bytes b;
    for (std::uint32_t p = 0; p < 8; ++p) {
        Bytes page = pageOf(0, p);
        b.insert(b.end(), page.begin(), page.end());
    }
    b.push_back(0x5A); // a partial page at the end, which a rollback must keep
    return b;
}

// The journal of a transaction that has spilled (the second changed page
// goes out ahead of the commit, so the journal is whole first): the
// originals of pages 1 and 3 of the initial file.
Bytes spilledJournal() {
    FaultyFileSystem base;
    base.put(kPath, initialFile());
    auto pager = jet::Pager::open(base, kPath, true);
    pager->setSpillPages(1);
    pager->begin(kPagerPageSize);
    pager->writePage(1, pageOf(1, 1).data());
    pager->writePage(3, pageOf(1, 3).data());
    const Bytes journal = base.bytesOf(jet::Pager::journalPathOf(kPath));
    pager->rollback();
    return journal;
}

// The scenario's transactions: (page, or -1 to append) per step.
const std::vector<std::vector<int>> kScenario = {
    {1, 3},          // change two pages
    {-1, -1, -1, 0}, // grow the file over its partial page, then change page 0
    {2, 2, 9, -1},   // one page twice, a page added by the one before, grow
    {4, 5, 6, 7},    // many pages
};

// Runs the scenario until a call fails; returns the number of the
// transaction that was interrupted (kScenario.size() when none was).
std::size_t runScenario(FaultyFileSystem& fs, std::vector<Bytes>* snapshots) {
    std::unique_ptr<jet::Pager> pager;
    std::size_t t = 0;
    try {
        pager = jet::Pager::open(fs, kPath, true);
        if (snapshots) snapshots->push_back(fs.bytesOf(kPath));
        for (; t < kScenario.size(); ++t) {
            pager->begin(kPagerPageSize);
            for (int step : kScenario[t]) {
                const std::uint32_t page = step < 0 ? pager->pageCount() : static_cast<std::uint32_t>(step);
                pager->writePage(page, pageOf(static_cast<int>(t) + 1, page).data());
            }
            pager->commit();
            if (snapshots) snapshots->push_back(fs.bytesOf(kPath));
        }
    } catch (const jet::Error&) {
        if (!fs.failed()) throw;
        if (pager && pager->inTransaction()) pager->rollback();
    }
    return t;
}

// The transaction a write point belongs to, and whether it lies after that
// transaction's commit point (the removal of its journal).
struct PointPlace {
    std::size_t transaction;
    bool afterCommitPoint;
};

std::vector<PointPlace> placesOf(const std::vector<FaultyFileSystem::Point>& points) {
    std::vector<PointPlace> places;
    std::size_t t = 0;
    bool after = false;
    for (const auto& p : points) {
        places.push_back({t, after});
        if (p.what == "remove" && p.path == jet::Pager::journalPathOf(kPath)) {
            after = true;
        } else if (p.what == "syncFolder" && after) { // the commit's last step
            ++t;
            after = false;
        }
    }
    return places;
}

TEST(PagerCrash, EveryWritePointLeavesTheFileBeforeOrAfter) {
    FaultyFileSystem clean;
    clean.put(kPath, initialFile());
    std::vector<Bytes> states;
    ASSERT_EQ(runScenario(clean, &states), kScenario.size());
    ASSERT_EQ(states.size(), kScenario.size() + 1);
    const auto points = clean.points();
    const auto places = placesOf(points);
    ASSERT_GT(points.size(), 30u);
    EXPECT_FALSE(clean.exists(jet::Pager::journalPathOf(kPath)));
    EXPECT_EQ(states[1].size(), initialFile().size()) << "a rollback must restore the partial page too";

    const std::pair<Fault, const char*> faults[] = {
        {Fault::ProcessCrash, "the process dies"},
        {Fault::PowerLoss, "the power fails"},
        {Fault::CallFails, "the call fails"},
    };
    for (const auto& [fault, name] : faults) {
        for (std::size_t n = 1; n <= points.size(); ++n) {
            const auto& place = places[n - 1];
            SCOPED_TRACE(std::string(name) + " at write point " + std::to_string(n) + " (" +
                         points[n - 1].what + " " + points[n - 1].path + ", transaction " +
                         std::to_string(place.transaction + 1) + ")");
            FaultyFileSystem fs;
            fs.put(kPath, initialFile());
            fs.arm(static_cast<long>(n), fault);
            const std::size_t stopped = runScenario(fs, nullptr);
            ASSERT_TRUE(fs.failed());
            ASSERT_EQ(stopped, place.transaction);
            // The program went on: the pager undid what it could at once.
            const int before = static_cast<int>(stopped), after = before + 1;
            if (fault == Fault::CallFails) {
                const int now = stateOf(fs.bytesOf(kPath), states);
                EXPECT_TRUE(now == before || now == after) << "state " << now;
            }
            fs.reboot();
            const bool forWriting = n % 2 == 0;
            auto pager = jet::Pager::open(fs, kPath, forWriting);
            const Bytes reopened = fs.bytesOf(kPath);
            const int state = stateOf(reopened, states);
            // Before the commit point the transaction never happened; after it,
            // it stands unless the power took the journal's removal back.
            if (!place.afterCommitPoint)
                EXPECT_EQ(state, before) << "expected the state before the transaction";
            else if (fault == Fault::PowerLoss)
                EXPECT_TRUE(state == before || state == after) << "state " << state;
            else
                EXPECT_EQ(state, after) << "expected the state after the transaction";
            EXPECT_FALSE(fs.exists(jet::Pager::journalPathOf(kPath)))
                << "the journal is played back and removed";
            // The pager reads what the file holds and, opened for writing, works on.
            Bytes read(reopened.size());
            pager->read(0, read.data(), read.size());
            EXPECT_TRUE(read == reopened);
            if (forWriting) {
                pager->begin(kPagerPageSize);
                pager->writePage(0, pageOf(9, 0).data());
                pager->commit();
                const Bytes now = fs.bytesOf(kPath);
                EXPECT_EQ(Bytes(now.begin(), now.begin() + kPagerPageSize), pageOf(9, 0));
            }
        }
    }
}

TEST(PagerCrash, FullDiskLeavesTheFileAsBeforeAndThePagerUsable) {
    FaultyFileSystem fs;
    fs.put(kPath, initialFile());
    const Bytes before = initialFile();
    auto pager = jet::Pager::open(fs, kPath, true);
    struct Case {
        std::uint64_t space;
        const char* why;
    } cases[] = {
        {0, "the journal cannot be started"},
        {600, "the journal's header fits, no record does"},
        {512 + 2 * (kPagerPageSize + 12) + 100, "the journal fits, the file cannot grow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fs.limitSpace(c.space);
        bool refused = false;
        try {
            pager->begin(kPagerPageSize);
            pager->writePage(1, pageOf(1, 1).data());
            pager->writePage(2, pageOf(1, 2).data());
            for (int i = 0; i < 4; ++i)
                pager->writePage(pager->pageCount(), pageOf(1, 20).data());
            pager->commit();
        } catch (const jet::Error& e) {
            refused = true;
            EXPECT_NE(std::string(e.what()).find("No space left"), std::string::npos) << e.what();
            EXPECT_EQ(e.kind(), jet::ErrorKind::Io) << "a full disk is not a damaged file";
            if (pager->inTransaction()) pager->rollback();
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ(fs.bytesOf(kPath), before);
        EXPECT_FALSE(fs.exists(jet::Pager::journalPathOf(kPath)));
    }
    // With room again the same pager commits.
    fs.limitSpace(~std::uint64_t{0});
    pager->begin(kPagerPageSize);
    pager->writePage(1, pageOf(2, 1).data());
    pager->commit();
    pager.reset();
    pager = jet::Pager::open(fs, kPath, false);
    Bytes page(kPagerPageSize);
    pager->read(kPagerPageSize, page.data(), kPagerPageSize);
    EXPECT_EQ(page, pageOf(2, 1));
}

// The first form of the journal ("TSLJRNL1"), which a crash of an earlier
// build may have left: the same layout with byte-wise FNV-1a checksums.
// Made from a journal of the present form by rewriting its magic and sums.
std::uint64_t fnv1a(std::uint64_t seed, const std::uint8_t* data, std::size_t n) {
    std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= data[i];
        h *= 0x100000001b3ull;
    }
    return h;
}
void putLE64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
Bytes inFirstForm(Bytes journal, std::size_t pageSize) {
    std::memcpy(journal.data(), "TSLJRNL1", 8);
    putLE64(journal.data() + 28, fnv1a(0, journal.data(), 28));
    std::uint64_t nonce = 0;
    for (int i = 7; i >= 0; --i)
        nonce = nonce << 8 | journal[12 + i];
    const std::size_t record = 4 + pageSize + 8;
    for (std::size_t at = 512; at + record <= journal.size(); at += record)
        putLE64(journal.data() + at + 4 + pageSize, fnv1a(nonce, journal.data() + at, 4 + pageSize));
    return journal;
}

TEST(PagerJournal, TornJournalsArePlayedUpToTheirLastWholeRecord) {
    // A crash after the file was written: the journal is whole. Then cut it at
    // every length: a cut header means the file was never touched for it (the
    // journal goes, the file stays); a cut record ends the playback there.
    // Both forms of the journal: the one written now and the first one.
    const Bytes journal = spilledJournal();
    ASSERT_EQ(journal.size(), 512 + 2 * (4 + kPagerPageSize + 8));
    EXPECT_EQ(std::string(journal.begin(), journal.begin() + 8), "TSLJRNL2");
    const struct {
        const char* form;
        Bytes journal;
    } forms[] = {{"word-wise checksums", journal}, {"the first form", inFirstForm(journal, kPagerPageSize)}};

    Bytes changed = initialFile();
    std::copy_n(pageOf(1, 1).begin(), kPagerPageSize, changed.begin() + kPagerPageSize);
    std::copy_n(pageOf(1, 3).begin(), kPagerPageSize, changed.begin() + 3 * kPagerPageSize);
    changed.insert(changed.end(), kPagerPageSize, 0xEE); // and a page appended
    const std::size_t record = 4 + kPagerPageSize + 8;
    for (const auto& [form, whole] : forms) {
        // Each journal as the crash may leave it: its header whole or not,
        // and how many records check out.
        struct Left {
            std::string how;
            Bytes bytes;
            bool header;
            int records;
        };
        std::vector<Left> lefts;
        for (std::size_t cut : {std::size_t{0}, std::size_t{100}, std::size_t{512}, 512 + record - 1,
                                512 + record, 512 + 2 * record - 9, whole.size()})
            lefts.push_back({"cut at " + std::to_string(cut), Bytes(whole.begin(), whole.begin() + cut),
                             cut >= 512, static_cast<int>(cut < 512 ? 0 : (cut - 512) / record)});
        Bytes torn = whole;
        torn[512 + record + 4 + 500] ^= 0x10; // the second record's page written in part
        lefts.push_back({"second record torn", torn, true, 1});
        Bytes tornHeader = whole;
        tornHeader[14] ^= 0x01; // its nonce
        lefts.push_back({"header torn", tornHeader, false, 0});
        for (const Left& left : lefts) {
            SCOPED_TRACE(std::string(form) + ": " + left.how);
            FaultyFileSystem fs;
            fs.put(kPath, changed);
            fs.put(jet::Pager::journalPathOf(kPath), left.bytes);
            auto reopened = jet::Pager::open(fs, kPath, false);
            Bytes expected = changed;
            if (left.header) {
                expected.resize(initialFile().size());
                if (left.records >= 1)
                    std::copy_n(pageOf(0, 1).begin(), kPagerPageSize, expected.begin() + kPagerPageSize);
                if (left.records >= 2)
                    std::copy_n(pageOf(0, 3).begin(), kPagerPageSize, expected.begin() + 3 * kPagerPageSize);
            }
            EXPECT_EQ(fs.bytesOf(kPath), expected);
            EXPECT_FALSE(fs.exists(jet::Pager::journalPathOf(kPath)));
        }
    }
}

// A folder others may write to (a shared one with the sticky bit, a group's)
// can hold a "journal" another account made beside the user's file. Played
// back, it would write that account's pages into a file it cannot write: it
// is played only when its owner can write the file (the file's owner, root,
// a member of its group while the group may write it, an account its ACL
// lets write, anyone while others may write it), and never through a link.
// Otherwise the file is not opened, and file and journal stay as they are.
TEST(PagerJournal, AJournalOfAnAccountThatCannotWriteTheFileIsNeverPlayedBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting for another account (nobody) needs root";
    const Bytes journal = spilledJournal();
    Bytes changed = initialFile();
    std::copy_n(pageOf(1, 1).begin(), kPagerPageSize, changed.begin() + kPagerPageSize);

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tessel-foreign-journal-" + std::to_string(::getpid()));
    const std::string file = (folder / "file.mdb").string();
    const std::string journalPath = jet::Pager::journalPathOf(file);
    const auto write = [](const std::string& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    };
    constexpr uid_t kNobody = 65534;
    const passwd* nobody = ::getpwuid(kNobody);
    if (!nobody) GTEST_SKIP() << "no account " << kNobody << " to act for";
    const gid_t nobodysGroup = nobody->pw_gid; // root's group (0) is not nobody's
    constexpr uid_t kUnlisted = 54329;
    ASSERT_EQ(::getpwuid(kUnlisted), nullptr) << "account " << kUnlisted << " is a listed account here";
    // An access ACL naming nobody with read and write (the mask too), the
    // group and others reading: version 2, then (tag, permissions, id) each.
    const std::uint8_t namingNobody[] = {2,    0,    0,    0,    1,    0,    6,    0,    0xFF, 0xFF, 0xFF,
                                         0xFF, 2,    0,    6,    0,    0xFE, 0xFF, 0,    0,    4,    0,
                                         4,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0,    6,    0,    0xFF,
                                         0xFF, 0xFF, 0xFF, 0x20, 0,    4,    0,    0xFF, 0xFF, 0xFF, 0xFF};
    const struct {
        const char* why;
        uid_t journalOwner;
        mode_t fileMode;
        gid_t fileGroup;
        bool acl;
        bool link;
        bool played;
    } cases[] = {
        {"the file's owner", 0, 0644, 0, false, false, true},
        {"another account, the file its owner's alone", kNobody, 0644, 0, false, false, false},
        {"another account, the file its group's too", kNobody, 0664, 0, false, false, false},
        {"a member of the file's group, which may write it", kNobody, 0664, nobodysGroup, false, false, true},
        {"a member of the file's group, which may only read it", kNobody, 0644, nobodysGroup, false, false,
         false},
        {"another account, anyone may write the file", kNobody, 0666, 0, false, false, true},
        {"an account the file's ACL lets write", kNobody, 0644, 0, true, false, true},
        {"an account the account database does not know (another's container, say)", kUnlisted, 0664, 0,
         false, false, false},
        {"a link to the owner's journal", 0, 0644, 0, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        write(file, changed);
        ::chmod(file.c_str(), c.fileMode);
        ASSERT_EQ(::chown(file.c_str(), 0, c.fileGroup), 0);
        if (c.acl &&
            ::setxattr(file.c_str(), "system.posix_acl_access", namingNobody, sizeof namingNobody, 0) != 0) {
            std::cout << "[ SKIPPED  ] " << c.why << ": no ACLs in " << folder << "\n";
            continue;
        }
        const std::string made = c.link ? (folder / "elsewhere").string() : journalPath;
        write(made, journal);
        ASSERT_EQ(::chown(made.c_str(), c.journalOwner, 0), 0);
        if (c.link) std::filesystem::create_symlink(made, journalPath);
        if (c.played) {
            jet::Pager::open(jet::osFileSystem(), file, false);
            EXPECT_EQ(read(file), initialFile());
            EXPECT_FALSE(std::filesystem::exists(journalPath));
        } else {
            EXPECT_THROW(jet::Pager::open(jet::osFileSystem(), file, false), jet::Error);
            EXPECT_EQ(read(file), changed);
            EXPECT_TRUE(std::filesystem::is_symlink(journalPath) || std::filesystem::exists(journalPath));
        }
    }

    // The account's own journal, where a group it holds here (not in the
    // account database) lets it write the file: its run was killed, and its
    // next open plays the journal back.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0777);
    write(file, changed);
    write(journalPath, journal);
    constexpr gid_t kHeldHere = 54321;
    ASSERT_EQ(::getgrgid(kHeldHere), nullptr) << "group " << kHeldHere << " is a listed group here";
    ASSERT_EQ(::chown(file.c_str(), 0, kHeldHere), 0);
    ::chmod(file.c_str(), 0664);
    ASSERT_EQ(::chown(journalPath.c_str(), kNobody, nobodysGroup), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const gid_t held[] = {kHeldHere};
        if (::setgroups(1, held) != 0 || ::setgid(nobodysGroup) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        try {
            jet::Pager::open(jet::osFileSystem(), file, false);
        } catch (const jet::Error&) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the account's own journal was refused";
    EXPECT_EQ(read(file), initialFile());
    EXPECT_FALSE(std::filesystem::exists(journalPath));
    std::filesystem::remove_all(folder);
}

TEST(PagerTransactions, OneWriterAtATimeAndReadersSeeItsPages) {
    FaultyFileSystem fs;
    fs.put(kPath, initialFile());
    auto pager = jet::Pager::open(fs, kPath, true);
    pager->begin(kPagerPageSize);
    try {
        pager->begin(kPagerPageSize);
        ADD_FAILURE() << "a second transaction was begun";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.kind(), jet::ErrorKind::Locked);
    }
    pager->writePage(2, pageOf(5, 2).data());
    Bytes page(kPagerPageSize);
    pager->read(2 * kPagerPageSize, page.data(), kPagerPageSize);
    EXPECT_EQ(page, pageOf(5, 2)) << "the transaction reads its own page";
    EXPECT_EQ(fs.bytesOf(kPath), initialFile()) << "nothing reaches the file before commit";
    pager->rollback();
    pager->read(2 * kPagerPageSize, page.data(), kPagerPageSize);
    EXPECT_EQ(page, pageOf(0, 2));

    fs.put("/db/other.mdb", initialFile());
    auto reader = jet::Pager::open(fs, "/db/other.mdb", false);
    EXPECT_THROW(reader->begin(kPagerPageSize), jet::Error);
}

// Readers on several threads read pages through the cache while one thread
// commits and rolls back transactions over the same pages: every page a
// reader gets is one whole version of it, never a mix, and the cache ends
// with the last committed versions.
TEST(PagerTransactions, ReadersOnOtherThreadsSeeWholePages) {
    constexpr std::uint32_t kPages = 8;
    auto constant = [](int version, std::uint32_t page) {
        return Bytes(kPagerPageSize, static_cast<std::uint8_t>(version * 13 + page));
    };
    FaultyFileSystem fs;
    Bytes file;
    for (std::uint32_t p = 0; p < kPages; ++p) {
        Bytes page = constant(0, p);
        file.insert(file.end(), page.begin(), page.end());
    }
    fs.put(kPath, file);
    jet::PageCache cache(jet::Pager::open(fs, kPath, true), kPagerPageSize, 8);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            for (int round = 0; !done.load(); ++round) {
                const std::uint32_t p = static_cast<std::uint32_t>((round * 7 + t * 3) % kPages);
                jet::PageRef page = cache.page(p);
                if (std::count(page->begin(), page->end(), (*page)[0]) != static_cast<long>(kPagerPageSize))
                    ++torn;
            }
        });
    }
    for (int version = 1; version <= 60; ++version) {
        cache.beginWrite();
        for (std::uint32_t p = static_cast<std::uint32_t>(version) % 3; p < kPages; p += 2)
            cache.writePage(p, constant(version, p));
        if (version % 5 == 0)
            cache.rollback();
        else
            cache.commit();
    }
    done = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(torn.load(), 0);
    for (std::uint32_t p = 0; p < kPages; ++p) {
        int last = 0;
        for (int version = 1; version <= 60; ++version)
            if (version % 5 != 0 && p >= static_cast<std::uint32_t>(version) % 3 &&
                (p - static_cast<std::uint32_t>(version) % 3) % 2 == 0)
                last = version;
        EXPECT_EQ(*cache.page(p), constant(last, p)) << "page " << p;
        const Bytes now = fs.bytesOf(kPath);
        const Bytes stored(now.begin() + p * kPagerPageSize, now.begin() + (p + 1) * kPagerPageSize);
        EXPECT_EQ(stored, constant(last, p)) << "page " << p << " in the file";
    }
}

} // namespace

namespace {

TEST(PagerJournal, AFailedWriteOfWaitingRecordsFailsTheWholeTransaction) {
    // Journal records wait in memory and go out together. When that write
    // fails, records of pages already changed are lost, so the transaction
    // must refuse everything but its rollback, and the file stays as it was.
    FaultyFileSystem fs;
    Bytes file;
    for (std::uint32_t p = 0; p < 100; ++p) {
        const Bytes page = pageOf(0, p);
        file.insert(file.end(), page.begin(), page.end());
    }
    fs.put(kPath, file);
    auto pager = jet::Pager::open(fs, kPath, true);
    fs.limitSpace(512 + 10 * (4 + kPagerPageSize + 8)); // the header and a few records
    pager->begin(kPagerPageSize);
    std::uint32_t failedAt = 0;
    for (std::uint32_t p = 1; p < 100 && failedAt == 0; ++p) {
        try {
            pager->writePage(p, pageOf(1, p).data());
        } catch (const jet::Error&) {
            failedAt = p;
        }
    }
    ASSERT_NE(failedAt, 0u) << "the records never went out";
    EXPECT_THROW(pager->writePage(1, pageOf(2, 1).data()), jet::Error);
    EXPECT_THROW(pager->commit(), jet::Error); // ends the failed transaction
    EXPECT_EQ(fs.bytesOf(kPath), file);
    EXPECT_FALSE(fs.exists(jet::Pager::journalPathOf(kPath)));
    // The pager goes on with the next transaction.
    fs.limitSpace(~std::uint64_t{0});
    pager->begin(kPagerPageSize);
    pager->writePage(1, pageOf(3, 1).data());
    pager->commit();
    std::copy_n(pageOf(3, 1).begin(), kPagerPageSize, file.begin() + kPagerPageSize);
    EXPECT_EQ(fs.bytesOf(kPath), file);
}

} // namespace

namespace {

TEST(PagerStates, AFailedSpillLeavesFailedOrBrokenAsItsPlaybackGoes) {
    // A spill's write into the file fails. When the journal then plays back,
    // the transaction is Failed: it refuses all but its rollback, after which
    // the pager goes on. When the playback fails too (the machine is down),
    // the pager is Broken: no transaction is open and every further call is
    // refused, since the file may hold half a transaction.
    struct Case {
        Fault fault;
        bool openAfterFailure;
        const char* refusal;
        bool usableAfterRollback;
        const char* why;
    } cases[] = {
        {Fault::CallFails, true, "can only be rolled back", true, "the playback succeeds"},
        {Fault::ProcessCrash, false, "could not be undone", false, "the playback fails too"},
    };
    // The write point of the spill's first write into the file.
    long spillWrite = 0;
    {
        FaultyFileSystem probe;
        probe.put(kPath, initialFile());
        auto pager = jet::Pager::open(probe, kPath, true);
        pager->setSpillPages(1);
        pager->begin(kPagerPageSize);
        pager->writePage(1, pageOf(1, 1).data());
        pager->writePage(3, pageOf(1, 3).data());
        const auto& points = probe.points();
        for (std::size_t i = 0; i < points.size() && spillWrite == 0; ++i)
            if (points[i].what == "write" && points[i].path == kPath) spillWrite = static_cast<long>(i) + 1;
        pager->rollback();
    }
    ASSERT_NE(spillWrite, 0) << "the transaction never spilled";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FaultyFileSystem fs;
        fs.put(kPath, initialFile());
        auto pager = jet::Pager::open(fs, kPath, true);
        pager->setSpillPages(1);
        fs.arm(spillWrite, c.fault);
        pager->begin(kPagerPageSize);
        pager->writePage(1, pageOf(1, 1).data());
        EXPECT_THROW(pager->writePage(3, pageOf(1, 3).data()), jet::Error);
        EXPECT_EQ(pager->inTransaction(), c.openAfterFailure);
        try {
            pager->writePage(2, pageOf(1, 2).data());
            ADD_FAILURE() << "a write after the failure was taken";
        } catch (const jet::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
        pager->rollback();
        EXPECT_FALSE(pager->inTransaction());
        if (c.usableAfterRollback) {
            pager->begin(kPagerPageSize);
            pager->writePage(1, pageOf(2, 1).data());
            pager->commit();
            Bytes expected = initialFile();
            std::copy_n(pageOf(2, 1).begin(), kPagerPageSize, expected.begin() + kPagerPageSize);
            EXPECT_EQ(fs.bytesOf(kPath), expected);
        } else {
            try {
                pager->begin(kPagerPageSize);
                ADD_FAILURE() << "a broken pager began a transaction";
            } catch (const jet::Error& e) {
                EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
            }
            Bytes page(kPagerPageSize);
            EXPECT_THROW(pager->read(0, page.data(), kPagerPageSize), jet::Error);
            // The journal stays and the next open plays it back.
            pager.reset();
            fs.reboot();
            EXPECT_TRUE(fs.exists(jet::Pager::journalPathOf(kPath)));
            pager = jet::Pager::open(fs, kPath, false);
            EXPECT_EQ(fs.bytesOf(kPath), initialFile());
        }
    }
}

} // namespace
