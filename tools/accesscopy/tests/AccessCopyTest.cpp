// accesscopy's command line, and what happens around a copy: a file in the
// way is never written over, a copy that fails leaves no destination, the
// program shows progress and a summary and says how it went in its exit
// status. The copies themselves are compared in RoundTripTest.
//
// Relies on: AccessCopy, CopyOptions, the sample database (tools/sample),
// the accesscopy program in TESSEL_BINARY_DIR/bin, OracleProcess (to run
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

#include "OracleProcess.h"
#include "SampleDatabase.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kProgram = std::string(TESSEL_BINARY_DIR) + "/bin/accesscopy";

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
// without its password, or with the wrong one, is refused.
TEST_F(AccessCopyTest, PasswordsAreSetChangedAndRemovedByCopying) {
    const fs::path plain = sample("plain.accdb", 20, 60);
    for (const char* protectedName : {"secret.accdb", "secret.mdb"}) {
        const fs::path secret = dir_ / protectedName;
        accesscopy::CopyOptions options;
        options.source = plain.string();
        options.destination = secret.string();
        options.destinationPassword = "s3cret;pw";
        EXPECT_EQ(accesscopy::copyDatabase(options).rows, 80u) << protectedName;
        for (const char* wrong : {"", "other"}) {
            jet::OpenOptions open;
            open.password = wrong;
            EXPECT_ANY_THROW(jet::Database::open(secret.string(), open)) << protectedName << " " << wrong;
        }
        accesscopy::CopyOptions back;
        back.source = secret.string();
        back.destination = (dir_ / (std::string("open-") + protectedName)).string();
        back.sourcePassword = "s3cret;pw";
        EXPECT_EQ(accesscopy::copyDatabase(back).rows, 80u) << protectedName;
        EXPECT_NO_THROW(jet::Database::open(back.destination, jet::OpenOptions{})) << protectedName;
    }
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
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_FALSE(fs::exists(destination.string() + "-journal"));
    // With room the same copy succeeds.
    EXPECT_EQ(accesscopy::copyDatabase(options).rows, 2200u);
}

TEST_F(AccessCopyTest, ProgramShowsProgressSummaryAndStatus) {
    ASSERT_TRUE(fs::exists(kProgram)) << kProgram << " is missing: build the accesscopy target";
    const fs::path source = sample("source.accdb", 20, 600);
    const fs::path destination = dir_ / "copy.mdb";
    jet::oracle::ProcessResult r =
        jet::oracle::runProcess({kProgram, "--progress", source.string(), destination.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("table 1/2 Customers: 20/20 rows"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("table 2/2 Orders: 500/600 rows"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("table 2/2 Orders: 600/600 rows"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("2 tables, 620 rows"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0 items skipped"), std::string::npos) << r.out;

    // The same destination again: refused, the copy made before untouched.
    const std::string before = readAll(destination);
    r = jet::oracle::runProcess({kProgram, "--quiet", source.string(), destination.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(destination.string()), std::string::npos) << r.err;
    EXPECT_EQ(readAll(destination), before);

    r = jet::oracle::runProcess({kProgram, source.string()});
    EXPECT_EQ(r.exitCode, 2);
    r = jet::oracle::runProcess({kProgram, (dir_ / "absent.mdb").string(), (dir_ / "x.mdb").string()});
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
        jet::NewTableSpec orders;
        orders.name = "Orders";
        jet::NewTableColumn id, customer;
        id.column.name = "ID";
        id.column.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Long);
        customer.column.name = "Customer";
        customer.column.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Long);
        orders.columns = {id, customer};
        orders.indexes = {jet::NewIndexSpec{"PrimaryKey", {{"ID", true}}, true, false, false, false}};
        jet::createTable(*db, orders);
        jet::NewTableSpec notes = orders;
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
        const jet::oracle::ProcessResult r =
            jet::oracle::runProcess({kProgram, "--progress", source.string(), destination.string()});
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
