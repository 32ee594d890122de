// accesscopy's command line, and what happens around a copy: a file in the
// way is never written over, a copy that fails leaves no destination, the
// program shows progress and a summary and says how it went in its exit
// status. The copies themselves are compared in RoundTripTest.
//
// Relies on: AccessCopy, CopyOptions, the sample database (tools/sample),
// the accesscopy program and its test build with pause points
// (accesscopy_paused) in TESSEL_BINARY_DIR/bin, ReaderProcess (to run
// it). Files are made in a temporary folder of each test's own.
#include "AccessCopy.h"
#include "Check.h"
#include "CopyOptions.h"
#include "Database.h"
#include "DatabaseImpl.h"
#include "NewDatabase.h"
#include "PropertyBlobWriter.h"
#include "StructureCommon.h"
#include "StructureCreate.h"

#include "ReaderProcess.h"
#include "SampleDatabase.h"
#include "TempFolderTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kProgram = std::string(TESSEL_BINARY_DIR) + "/bin/accesscopy";
// The test build of the program, which can pause at a chosen moment.
const std::string kPausedProgram = std::string(TESSEL_BINARY_DIR) + "/bin/accesscopy_paused";

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class AccessCopyTest : public accesscopy::testing::TempFolderTest {
protected:
    // A sample made by our own engine: rows, indexes and long values.
    fs::path sample(const std::string& name, int customers, int orders) {
        const fs::path path = dir_ / name;
        sample::SampleOptions options;
        options.customers = customers;
        options.orders = orders;
        sample::writeSampleDatabase(path.string(), options);
        return path;
    }
};

// The names in `folder` but `except`, sorted.
std::vector<std::string> namesIn(const fs::path& folder, const std::string& except) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != except) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A temporary file of a copy into `destination`: its documented pattern,
// and the journal beside it.
bool temporaryOf(const std::string& name, const fs::path& destination) {
    const std::string pattern = fs::path(accesscopy::temporaryNamePattern(destination.string())).filename();
    const std::size_t at = pattern.find("XXXXXX");
    const std::regex re(
        std::regex_replace(pattern.substr(0, at), std::regex(R"([.])"), R"(\.)") + "[A-Za-z0-9]{6}" +
        std::regex_replace(pattern.substr(at + 6), std::regex(R"([.])"), R"(\.)") + "(-journal)?");
    return std::regex_match(name, re);
}

// Runs accesscopy's test build with ACCESSCOPY_TEST_PAUSE=`pauseAt`, sends `signal` once
// it says it paused, and gives its wait status and standard error. A child
// that never pauses runs to its end; one that outlives the guard is killed
// (the test then fails on its status, never hangs).
struct SignalledRun {
    bool paused = false;
    int status = 0;
    std::string err;
};
SignalledRun runAndSignal(const std::vector<std::string>& argv, const std::string& pauseAt, int signal) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ACCESSCOPY_TEST_PAUSE=", 22) != 0) env.emplace_back(*e);
    env.push_back("ACCESSCOPY_TEST_PAUSE=" + pauseAt);
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int err[2];
    SignalledRun run;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return run;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err[1], 2);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(err[1]);
    char buffer[4096];
    for (;;) {
        pollfd p{err[0], POLLIN, 0};
        if (::poll(&p, 1, 120'000) <= 0) { // a guard against a hang, not a measurement
            ::kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = ::read(err[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.err.append(buffer, static_cast<std::size_t>(n));
        if (!run.paused && run.err.find("accesscopy: paused") != std::string::npos) {
            run.paused = true;
            ::kill(pid, signal);
        }
    }
    ::close(err[0]);
    ::waitpid(pid, &run.status, 0);
    return run;
}

TEST(CopyOptionsTest, ReadsTheLine) {
    using Progress = accesscopy::CopyOptions::Progress;
    struct Case {
        std::vector<std::string> line;
        bool accepted;
        Progress progress;
        const char* why;
    };
    const Case cases[] = {
        {{"a.mdb", "b.accdb"}, true, Progress::Auto, "two files"},
        {{"--progress", "a.mdb", "b.mdb"}, true, Progress::Always, "progress even without a terminal"},
        {{"a.mdb", "--quiet", "b.mdb"}, true, Progress::Never, "options anywhere"},
        {{"--", "-a.mdb", "b.mdb"}, true, Progress::Auto, "a file name after -- may start with -"},
        {{"a.mdb"}, false, Progress::Auto, "no destination"},
        {{"a.mdb", "b.mdb", "c.mdb"}, false, Progress::Auto, "a third file"},
        {{"--password", "x", "a.mdb", "b.mdb"}, false, Progress::Auto, "a password on the line"},
        {{"--new-password=x", "a.mdb", "b.mdb"}, false, Progress::Auto, "a new password on the line"},
        {{"--password-env", "P", "--new-password-prompt", "a.accdb", "b.accdb"},
         true,
         Progress::Auto,
         "passwords from a variable and the terminal"},
        {{"a.mdb", "b.mdb", "--password-env"}, false, Progress::Auto, "a variable not named"},
        {{"--password-env", "P", "--password-prompt", "a.mdb", "b.mdb"},
         false,
         Progress::Auto,
         "two sources of one password"},
        {{"--bogus", "a.mdb", "b.mdb"}, false, Progress::Auto, "an option not known"},
        {{"a.mdb", ""}, false, Progress::Auto, "an empty name"},
    };
    for (const Case& c : cases) {
        const accesscopy::ParseResult r = accesscopy::parseCopyOptions(c.line);
        EXPECT_EQ(r.options.has_value(), c.accepted) << c.why;
        if (!r.options) {
            EXPECT_NE(r.message.find("usage"), std::string::npos) << c.why;
            continue;
        }
        EXPECT_EQ(r.options->progress, c.progress) << c.why;
        EXPECT_EQ(r.options->destination, c.line.back()) << c.why;
    }
    EXPECT_TRUE(accesscopy::parseCopyOptions({"--help"}).help);
    const auto withPasswords =
        accesscopy::parseCopyOptions({"--password-env", "P", "--new-password-prompt", "a.accdb", "b.accdb"});
    ASSERT_TRUE(withPasswords.options);
    EXPECT_EQ(withPasswords.options->sourcePasswordFrom.variable, "P");
    EXPECT_FALSE(withPasswords.options->sourcePasswordFrom.prompt);
    EXPECT_TRUE(withPasswords.options->destinationPasswordFrom.prompt);
    EXPECT_EQ(withPasswords.options->source, "a.accdb");
}

// A copy takes the source's password and gives the copy its own, or none:
// a plain sample copied into an encrypted .accdb and a Jet 4 file with a
// header password, and each back into a file without one. A copy opened
// without its password, or with the wrong one, is refused. The summary
// notes a copy that keeps less secrecy than its source or than a password
// suggests: a protected source copied without a password, a new .mdb with a
// password (not encrypted), an encrypted source copied into one.
TEST_F(AccessCopyTest, PasswordsAreSetChangedAndRemovedByCopying) {
    auto notes = [](const accesscopy::CopySummary& summary) {
        std::string all;
        for (const std::string& n : summary.notes)
            all += n + "\n";
        EXPECT_NE(summary.text().find(all.empty() ? "" : "note: " + summary.notes.front()),
                  std::string::npos);
        return all;
    };
    const fs::path plain = sample("plain.accdb", 20, 60);
    const struct {
        const char* name;
        const char* made;       // what the note of the copy with a password holds ("" none)
        const char* copiedBack; // ... of the copy back without one
    } cases[] = {
        {"secret.accdb", "", "the source file is encrypted, but the copy is made without a password"},
        {"secret.mdb", "the copy, an .mdb, is protected by its password but not encrypted",
         "the source file is protected by a password, but the copy is made without a password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path secret = dir_ / c.name;
        accesscopy::CopyOptions options;
        options.source = plain.string();
        options.destination = secret.string();
        options.destinationPassword = "s3cret;pw";
        const accesscopy::CopySummary made = accesscopy::copyDatabase(options);
        EXPECT_EQ(made.rows, 80u);
        EXPECT_EQ(made.notes.size(), *c.made ? 1u : 0u) << notes(made);
        EXPECT_NE(notes(made).find(c.made), std::string::npos) << notes(made);
        for (const char* wrong : {"", "other"}) {
            jet::OpenOptions open;
            open.password = wrong;
            EXPECT_ANY_THROW(jet::Database::open(secret.string(), open)) << wrong;
        }
        accesscopy::CopyOptions back;
        back.source = secret.string();
        back.destination = (dir_ / (std::string("open-") + c.name)).string();
        back.sourcePassword = "s3cret;pw";
        const accesscopy::CopySummary copiedBack = accesscopy::copyDatabase(back);
        EXPECT_EQ(copiedBack.rows, 80u);
        EXPECT_EQ(copiedBack.notes.size(), 1u) << notes(copiedBack);
        EXPECT_NE(notes(copiedBack).find(c.copiedBack), std::string::npos) << notes(copiedBack);
        EXPECT_NO_THROW(jet::Database::open(back.destination, jet::OpenOptions{}));
    }
    // An encrypted source copied into a new .mdb with a password: the note
    // says the copy is not encrypted and where encryption is to be had.
    accesscopy::CopyOptions intoMdb;
    intoMdb.source = (dir_ / "secret.accdb").string();
    intoMdb.sourcePassword = "s3cret;pw";
    intoMdb.destination = (dir_ / "password.mdb").string();
    intoMdb.destinationPassword = "other;pw";
    const std::string said = notes(accesscopy::copyDatabase(intoMdb));
    EXPECT_NE(
        said.find("the source file is encrypted, but the copy, an .mdb, is protected by its password but "
                  "not encrypted"),
        std::string::npos)
        << said;
    EXPECT_NE(said.find("copy to an .accdb to have the copy encrypted"), std::string::npos) << said;
}

// Neither a file of the destination's name nor a journal an earlier file
// of that name left behind (it would be played back into the new file) is
// touched.
TEST_F(AccessCopyTest, NeverWritesOverAFileOrBesideAJournal) {
    const fs::path source = sample("source.mdb", 5, 10);
    for (const char* name : {"taken.accdb", "taken.accdb-journal"}) {
        SCOPED_TRACE(name);
        const fs::path inTheWay = dir_ / name;
        std::ofstream(inTheWay) << "someone else's";
        accesscopy::CopyOptions options;
        options.source = source.string();
        options.destination = (dir_ / "taken.accdb").string();
        EXPECT_ANY_THROW(accesscopy::copyDatabase(options));
        EXPECT_EQ(readAll(inTheWay), "someone else's");
        fs::remove(inTheWay);
        EXPECT_FALSE(fs::exists(options.destination));
    }
}

// The file-size limit stands in for a full disk: the destination is made,
// then a write of the rows is refused. Nothing of the copy may stay.
TEST_F(AccessCopyTest, FailedCopyLeavesNoDestination) {
    const fs::path source = sample("source.mdb", 200, 2000); // about 800 KB copied
    const fs::path destination = dir_ / "copy.mdb";
    struct Limit {
        rlimit before{};
        void (*handler)(int) = nullptr;
        Limit() {
            ::getrlimit(RLIMIT_FSIZE, &before);
            rlimit small = before;
            small.rlim_cur = 300 * 1024; // a new file is 64 KB
            ::setrlimit(RLIMIT_FSIZE, &small);
            handler = std::signal(SIGXFSZ, SIG_IGN);
        }
        ~Limit() {
            ::setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, handler);
        }
    };
    accesscopy::CopyOptions options;
    options.source = source.string();
    options.destination = destination.string();
    {
        Limit limit;
        EXPECT_ANY_THROW(accesscopy::copyDatabase(options));
    }
    EXPECT_TRUE(namesIn(dir_, "source.mdb").empty()) << ::testing::PrintToString(namesIn(dir_, "source.mdb"));
    // With room the same copy succeeds.
    EXPECT_EQ(accesscopy::copyDatabase(options).rows, 2200u);
}

// The program stopped at several moments - at the end of its first table,
// in the middle of its second, and once the copy is complete under its
// temporary name - by kill -9, Ctrl+C, SIGTERM and SIGHUP. Nothing is ever
// under the destination's name; a stop signal removes the temporary file
// and exits 128 + the signal; a kill leaves only files of the documented
// temporary name, which do not stand in the way of the next run.
TEST_F(AccessCopyTest, ProgramStoppedOrKilledLeavesNothingUnderTheName) {
    ASSERT_TRUE(fs::exists(kProgram)) << kProgram << " is missing: build the accesscopy target";
    ASSERT_TRUE(fs::exists(kPausedProgram))
        << kPausedProgram << " is missing: build the accesscopy_paused target";
    const fs::path source = sample("source.mdb", 20, 1200);
    for (const char* moment : {"20", "520", "written"})
        for (const int signal : {SIGKILL, SIGINT, SIGTERM, SIGHUP}) {
            const fs::path destination = dir_ / (std::string(moment) == "520" ? "copy.accdb" : "copy.mdb");
            SCOPED_TRACE(std::string("at ") + moment + ", signal " + std::to_string(signal));
            const SignalledRun run = runAndSignal(
                {kPausedProgram, "--quiet", source.string(), destination.string()}, moment, signal);
            ASSERT_TRUE(run.paused) << run.err;
            EXPECT_FALSE(fs::exists(destination));
            EXPECT_FALSE(fs::exists(destination.string() + "-journal"));
            const std::vector<std::string> left = namesIn(dir_, "source.mdb");
            if (signal == SIGKILL) {
                EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL) << run.status;
                EXPECT_FALSE(left.empty()) << "the copy was under way";
                for (const std::string& name : left)
                    EXPECT_TRUE(temporaryOf(name, destination)) << name;
                // A leftover is in nobody's way; then it is cleared.
                const jet::readers::ProcessResult again =
                    jet::readers::runProcess({kProgram, "--quiet", source.string(), destination.string()});
                EXPECT_EQ(again.exitCode, 0) << again.err;
                EXPECT_TRUE(fs::exists(destination));
                for (const std::string& name : left)
                    fs::remove(dir_ / name);
            } else {
                EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 128 + signal)
                    << run.status << " " << run.err;
                EXPECT_NE(run.err.find("stopped"), std::string::npos) << run.err;
                EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
            }
            fs::remove(destination);
        }
}

// In the copy itself: while rows are copied and once it is written, only
// a temporary file is there, never the destination's name; a stop asked for
// at any of those moments throws CopyStopped and leaves the folder empty
// but for the source.
TEST_F(AccessCopyTest, CopyIsBuiltUnderATemporaryNameAndStopsClean) {
    const fs::path source = sample("source.mdb", 20, 1200);
    const fs::path destination = dir_ / "copy.mdb";
    struct Watch : accesscopy::CopyProgress {
        fs::path dir, destination;
        int calls = 0, stopAt = -1;
        void look() {
            ++calls;
            EXPECT_FALSE(fs::exists(destination));
            const std::vector<std::string> names = namesIn(dir, "source.mdb");
            EXPECT_FALSE(names.empty());
            for (const std::string& name : names)
                EXPECT_TRUE(temporaryOf(name, destination)) << name;
        }
        bool stopRequested() override { return calls == stopAt; }
        void written() override { look(); }
        void tableStarted(const std::string&, std::size_t, std::size_t, std::uint64_t) override { look(); }
        void rowsCopied(std::uint64_t) override { look(); }
    };
    accesscopy::CopyOptions options;
    options.source = source.string();
    options.destination = destination.string();
    Watch all;
    all.dir = dir_;
    all.destination = destination;
    EXPECT_EQ(accesscopy::copyDatabase(options, &all).rows, 1220u);
    EXPECT_EQ(namesIn(dir_, "source.mdb"), std::vector<std::string>{"copy.mdb"});
    fs::remove(destination);
    for (int stopAt = 1; stopAt <= all.calls; ++stopAt) {
        SCOPED_TRACE(stopAt);
        Watch watch;
        watch.dir = dir_;
        watch.destination = destination;
        watch.stopAt = stopAt;
        EXPECT_THROW(accesscopy::copyDatabase(options, &watch), accesscopy::CopyStopped);
        EXPECT_TRUE(namesIn(dir_, "source.mdb").empty())
            << ::testing::PrintToString(namesIn(dir_, "source.mdb"));
    }
}

TEST_F(AccessCopyTest, ProgramShowsProgressSummaryAndStatus) {
    ASSERT_TRUE(fs::exists(kProgram)) << kProgram << " is missing: build the accesscopy target";
    const fs::path source = sample("source.accdb", 20, 600);
    const fs::path destination = dir_ / "copy.mdb";
    jet::readers::ProcessResult r =
        jet::readers::runProcess({kProgram, "--progress", source.string(), destination.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("table 1/2 Customers: 20/20 rows"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("table 2/2 Orders: 500/600 rows"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("table 2/2 Orders: 600/600 rows"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("2 tables, 620 rows"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0 items skipped"), std::string::npos) << r.out;

    // The same destination again: refused, the copy made before untouched.
    const std::string before = readAll(destination);
    r = jet::readers::runProcess({kProgram, "--quiet", source.string(), destination.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(destination.string()), std::string::npos) << r.err;
    EXPECT_EQ(readAll(destination), before);

    r = jet::readers::runProcess({kProgram, source.string()});
    EXPECT_EQ(r.exitCode, 2);
    r = jet::readers::runProcess({kProgram, (dir_ / "absent.mdb").string(), (dir_ / "x.mdb").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir_ / "x.mdb"));
}

} // namespace

namespace {

// A column of a link's catalog row set as given, as another writer may
// have left it (the engine itself writes only the flags it knows, and no
// remote details).
void setCatalogValue(const std::string& path, const std::string& name, const std::string& column,
                     const jet::Value& value) {
    jet::OpenOptions open;
    open.readOnly = false;
    auto db = jet::Database::open(path, open);
    const std::int32_t id = db->findTable(name)->objectId;
    std::optional<jet::RowLocation> at;
    std::vector<jet::Value> values;
    auto rows = db->openCursor("MSysObjects");
    const jet::TableDef& def = rows->definition();
    while (rows->next())
        if (rows->value(def.column("Id")->position).toText() == std::to_string(id)) {
            at = rows->location();
            for (std::size_t i = 0; i < def.columns.size(); ++i)
                values.push_back(rows->value(i));
        }
    ASSERT_TRUE(at);
    values[static_cast<std::size_t>(def.column(column)->position)] = value;
    rows.reset();
    jet::DatabaseImpl& d = jet::DatabaseImpl::of(*db);
    jet::runStructureChange(d, [&] { jet::tableWriter(d, "MSysObjects").update(*at, values); });
}

// Links are copied as links - to an Access file whose password is in the
// connection text, to an ODBC source with its saved password - never
// followed (neither target exists), with the relationships that name them
// and one nothing enforces between two tables; a link whose flags hold a
// bit of unknown meaning, or that holds remote details, is listed. The password is in the copy, as data,
// but in nothing the program prints; the copy checks clean, and a row
// breaking the unenforced relationship is written.
TEST_F(AccessCopyTest, LinksAndUnenforcedRelationshipsCopiedPasswordNeverShown) {
    const std::string secret = "Open-Sesame-42";
    const fs::path source = dir_ / "links.mdb";
    jet::createDatabase(source.string());
    {
        jet::OpenOptions open;
        open.readOnly = false;
        auto db = jet::Database::open(source.string(), open);
        jet::TableSpec orders;
        orders.name = "Orders";
        jet::ColumnSpec id, customer;
        id.column.name = "ID";
        id.column.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Long);
        customer.column.name = "Customer";
        customer.column.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Long);
        orders.columns = {id, customer};
        orders.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, false, false, false}};
        jet::createTable(*db, orders);
        jet::TableSpec notes = orders;
        notes.name = "Notes";
        jet::createTable(*db, notes);
        db->insertRow("Orders", {jet::Value{std::int64_t{1}}, jet::Value{std::int64_t{7}}});
        jet::NewLinkedTable customers;
        customers.name = "Customers";
        customers.database = "\\\\server\\share\\customers.mdb";
        customers.connect = ";PWD=" + secret;
        customers.foreignName = "Customers";
        customers.flags = 0x00200000;
        customers.properties = {
            jet::makeProperty("Description", 0x0A, jet::Value{jet::fromUtf8("theirs")}, false)};
        jet::createLinkedTable(*db, customers);
        jet::NewLinkedTable ledger;
        ledger.name = "Ledger";
        ledger.kind = jet::TableKind::LinkedOdbc;
        ledger.connect = "ODBC;DSN=books;UID=clerk;PWD=" + secret + ";";
        ledger.foreignName = "dbo.Ledger";
        ledger.flags = 0x00020000;
        jet::createLinkedTable(*db, ledger);
        jet::NewLinkedTable odd = ledger;
        odd.name = "Odd";
        jet::createLinkedTable(*db, odd);
        odd.name = "Remote";
        jet::createLinkedTable(*db, odd);
        jet::createRelationship(
            *db,
            {"CustomersOrders", "Orders", "Customers", {{"Customer", "ID"}}, false, false, false, false});
        jet::createRelationship(
            *db, {"OrdersNotes", "Notes", "Orders", {{"ID", "ID"}}, false, false, false, false, false, true});
        jet::createRelationship(
            *db, {"OddOrders", "Orders", "Odd", {{"Customer", "ID"}}, false, false, false, false});
    }
    setCatalogValue(source.string(), "Odd", "Flags", jet::Value{std::int64_t{0x00240000}});
    setCatalogValue(source.string(), "Remote", "RmtInfoShort", jet::Value{jet::Bytes{1, 2, 3}});

    for (const char* name : {"copy.mdb", "copy.accdb"}) {
        SCOPED_TRACE(name);
        const fs::path destination = dir_ / name;
        const jet::readers::ProcessResult r =
            jet::readers::runProcess({kProgram, "--progress", source.string(), destination.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ((r.out + r.err).find(secret), std::string::npos) << r.out << r.err;
        EXPECT_NE(r.out.find("2 links, 2 relationships"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("skipped linked table 'Odd': its catalog flags hold bits of unknown meaning "
                             "(0x00040000)"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("skipped relationship 'OddOrders': table 'Odd' is not copied"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("skipped linked table 'Remote': it holds remote-source details"),
                  std::string::npos)
            << r.out;

        auto copy = jet::Database::open(destination.string());
        const jet::TableInfo* customers = copy->findTable("Customers");
        const jet::TableInfo* ledger = copy->findTable("Ledger");
        ASSERT_TRUE(customers && ledger);
        EXPECT_EQ(customers->kind, jet::TableKind::Linked);
        EXPECT_EQ(customers->connect, ";PWD=" + secret);
        EXPECT_EQ(customers->linkDatabase, "\\\\server\\share\\customers.mdb");
        EXPECT_EQ(ledger->kind, jet::TableKind::LinkedOdbc);
        EXPECT_EQ(ledger->connect, "ODBC;DSN=books;UID=clerk;PWD=" + secret + ";");
        EXPECT_EQ(ledger->flags, 0x00020000u);
        EXPECT_EQ(jet::linkedTableProperties(*copy, "Customers").properties.at(0).value.toText(), "theirs");
        std::map<std::string, std::string> rels;
        for (const jet::Relationship& rel : copy->relationships())
            rels[rel.name] = rel.table + "->" + rel.referencedTable + (rel.enforced ? " enforced" : "") +
                             (rel.rightJoin ? " right" : "");
        EXPECT_EQ(rels, (std::map<std::string, std::string>{{"CustomersOrders", "Orders->Customers"},
                                                            {"OrdersNotes", "Notes->Orders right"}}));
        const jet::CheckReport check = jet::checkDatabase(*copy);
        EXPECT_TRUE(check.clean()) << check.text();
        copy.reset();

        jet::OpenOptions open;
        open.readOnly = false;
        copy = jet::Database::open(destination.string(), open);
        EXPECT_NO_THROW(copy->insertRow("Notes", {jet::Value{std::int64_t{99}}, jet::Value{}}))
            << "no order 99, and nothing enforces it";
    }
}

} // namespace

namespace {

// Rows a source holds that break their own table's rules (Required, Allow
// Zero Length; a file may hold them when the rule came after the rows, and
// our engine writes them so only when told to keep them as stored): the copy
// holds them exactly, rules and all, names each by its table and key (or
// place, without a primary key), and reports the count; the rest of the
// copy goes on and the copy checks clean.
TEST_F(AccessCopyTest, RowsBreakingTheirTablesRulesAreCopiedAsHeldAndNamed) {
    const fs::path source = dir_ / "rules.mdb";
    jet::createDatabase(source.string());
    using jet::Value;
    const Value null;
    const auto text = [](const char* s) { return Value{jet::fromUtf8(s)}; };
    const auto number = [](std::int64_t n) { return Value{n}; };
    {
        jet::OpenOptions open;
        open.readOnly = false;
        auto db = jet::Database::open(source.string(), open);
        jet::ColumnSpec id, name, note;
        id.column.name = "ID";
        id.column.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Long);
        name.column.name = "Name";
        name.column.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Text);
        name.required = true;
        note.column.name = "Note";
        note.column.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Text);
        jet::TableSpec people;
        people.name = "People";
        people.columns = {id, name, note};
        people.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, false, false, false}};
        jet::createTable(*db, people);
        jet::TableSpec loose;
        loose.name = "Loose";
        loose.columns = {name};
        jet::createTable(*db, loose);
        const struct {
            const char* table;
            std::vector<Value> row;
        } rows[] = {
            {"People", {number(1), text("Ann"), null}},
            {"People", {number(2), null, text("no name")}},
            {"People", {number(3), text("Bo"), text("")}},
            {"Loose", {text("a")}},
            {"Loose", {null}},
        };
        for (const auto& r : rows)
            db->insertRow(r.table, r.row, jet::ColumnRules::AsStored);
        EXPECT_THROW(db->insertRow("People", {number(4), null, null}), jet::Error) << "the rule holds";
    }

    const fs::path destination = dir_ / "copy.accdb";
    const jet::readers::ProcessResult r =
        jet::readers::runProcess({kProgram, "--quiet", source.string(), destination.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("2 tables, 5 rows"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 rows break a rule of their table (copied as held)"), std::string::npos) << r.out;
    for (const char* named : {"table 'People', row ID = 2: column 'Name': a value is required",
                              "table 'People', row ID = 3: column 'Note': a zero-length text is not allowed",
                              "table 'Loose', row 2 (the table has no primary key): column 'Name': a value "
                              "is required"})
        EXPECT_NE(r.out.find(named), std::string::npos) << named << "\n" << r.out;

    auto from = jet::Database::open(source.string());
    auto copy = jet::Database::open(destination.string());
    for (const char* table : {"People", "Loose"}) {
        std::vector<std::vector<std::string>> held, copied;
        for (auto* rows : {&held, &copied}) {
            auto cursor = (rows == &held ? from : copy)->openCursor(table);
            while (cursor->next()) {
                rows->emplace_back();
                for (std::size_t i = 0; i < cursor->definition().columns.size(); ++i)
                    rows->back().push_back(cursor->value(i).isNull() ? "NULL"
                                                                     : "'" + cursor->value(i).toText() + "'");
            }
        }
        EXPECT_EQ(copied, held) << table;
        EXPECT_TRUE(copy->tableDef(table).column("Name")->required()) << table << ": the rule is kept";
    }
    const jet::CheckReport check = jet::checkDatabase(*copy);
    EXPECT_TRUE(check.clean()) << check.text();
}

} // namespace
