// accessdump as a program: the --null text that tells NULL from the empty
// string, a non-zero exit when the catalog could be printed only in part,
// messages about a damaged table that name it, and the saved queries as SQL
// (--queries), compared with mdbtools' mdb-queries where both print the same
// clause.
// Relies on: accessdump in TESSEL_BINARY_DIR/bin, ReaderProcess (child
// processes), the engine (to find where to damage a copy), the sample files
// under TESSEL_FIXTURES_DIR (skipped when absent).
// Guarantees: damaged files are copies in a temporary folder, removed after
// the test; the samples are never written.
#include "Database.h"
#include "Fixtures.h"
#include "ReaderProcess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

using namespace jet;
using jet::readers::ProcessResult;
using jet::readers::runProcess;
using jet::readers::splitLines;
namespace fs = std::filesystem;

const std::string kAccessDump = std::string(TESSEL_BINARY_DIR) + "/bin/accessdump";
const std::string kSample = jet::testing::fixture("jackcess/V2003/testV2003.mdb");

#define REQUIRE_SAMPLE()                                                                                     \
    do {                                                                                                     \
        REQUIRE_FIXTURE(kSample);                                                                            \
        ASSERT_TRUE(fs::exists(kAccessDump)) << kAccessDump << " is missing: build the accessdump target";   \
    } while (0)

std::string describe(const ProcessResult& r) {
    return "exit " + std::to_string(r.exitCode) + ", stderr: " + r.err;
}

// A copy of the sample in a folder of its own, removed with the object.
struct DamagedCopy {
    tessel::testing::TempFolder folder{"accessdump-test"};
    fs::path file = folder.dir() / "damaged.mdb";
    std::vector<std::uint8_t> bytes;
    DamagedCopy() {
        std::ifstream in(kSample, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    void write() const { folder.write(file.filename().string(), bytes); }
};

TEST(AccessDump, NullTextTellsNullFromEmpty) {
    REQUIRE_SAMPLE();
    const ProcessResult plain = runProcess({kAccessDump, kSample, "MSysObjects"});
    const ProcessResult marked = runProcess({kAccessDump, "--null", "<NULL>", kSample, "MSysObjects"});
    ASSERT_TRUE(plain.ok()) << describe(plain);
    ASSERT_TRUE(marked.ok()) << describe(marked);
    EXPECT_NE(marked.out.find("<NULL>"), std::string::npos) << "the catalog table has NULL cells";
    // Apart from the marks, the same cells: NULL is otherwise printed empty.
    std::string unmarked = marked.out;
    for (std::size_t at; (at = unmarked.find("<NULL>")) != std::string::npos;)
        unmarked.erase(at, 6);
    EXPECT_EQ(unmarked, plain.out);
    const ProcessResult missing = runProcess({kAccessDump, kSample, "--null"});
    EXPECT_EQ(missing.exitCode, 2) << "--null without its text is bad usage";
}

TEST(AccessDump, AnUnreadableTableFailsTheCatalogAndIsNamed) {
    REQUIRE_SAMPLE();
    DamagedCopy copy;
    std::uint32_t tdefPage = 0;
    {
        auto db = Database::open(kSample);
        tdefPage = db->findTable("Table2")->tdefPage;
    }
    copy.bytes[static_cast<std::size_t>(tdefPage) * 4096] = 0x01; // no longer a table definition page
    copy.write();
    const ProcessResult r = runProcess({kAccessDump, copy.file.string()});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_NE(r.out.find("Table Table3"), std::string::npos) << "the rest of the catalog is still printed";
    ASSERT_EQ(splitLines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("table 'Table2'"), std::string::npos) << r.err;
}

TEST(AccessDump, ADamagedRowNamesItsTable) {
    REQUIRE_SAMPLE();
    DamagedCopy copy;
    RowLocation first;
    {
        auto db = Database::open(kSample);
        auto cursor = db->openCursor("Table1");
        ASSERT_TRUE(cursor->next());
        first = cursor->location();
    }
    // Jet 4: the slot words follow the row count at 12; a row ends where the
    // row before it starts (row 0 at the end of the page). It starts with its
    // column count and ends with its null mask; before the mask sits the count
    // of variable columns, which is made far too large.
    const std::size_t page = static_cast<std::size_t>(first.page) * 4096;
    auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(copy.bytes[at] | (copy.bytes[at + 1] << 8));
    };
    auto slot = [&](std::size_t row) { return u16(page + 14 + 2 * row) & 0x1FFF; };
    const std::size_t start = slot(first.row);
    const std::size_t end = first.row == 0 ? 4096 : slot(first.row - 1);
    const std::size_t maskLength = (u16(page + start) + 7) / 8;
    copy.bytes[page + end - maskLength - 2] = 0xFF;
    copy.bytes[page + end - maskLength - 1] = 0x7F;
    copy.write();
    const ProcessResult r = runProcess({kAccessDump, copy.file.string(), "Table1"});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_NE(r.err.find("table 'Table1': row has too many variable columns"), std::string::npos) << r.err;
}

// The queries as `accessdump --queries` prints them: name -> (kind, SQL lines).
std::map<std::string, std::pair<std::string, std::vector<std::string>>> parseQueries(const std::string& out) {
    std::map<std::string, std::pair<std::string, std::vector<std::string>>> queries;
    std::string current;
    for (const std::string& line : splitLines(out)) {
        if (line.rfind("Query: ", 0) == 0) {
            const std::size_t open = line.rfind(" [");
            current = line.substr(7, open - 7);
            queries[current].first = line.substr(open + 2, line.size() - open - 3);
        } else if (!line.empty() && !current.empty()) {
            queries[current].second.push_back(line);
        }
    }
    return queries;
}

// The text of a clause: the SQL line starting with `keyword`, without it and
// without the closing ";".
std::string clauseOf(const std::vector<std::string>& sql, const std::string& keyword) {
    for (std::string line : sql)
        if (line.rfind(keyword + " ", 0) == 0) {
            if (!line.empty() && line.back() == ';') line.pop_back();
            return line.substr(keyword.size() + 1);
        }
    return "";
}

// mdb-queries prints one line per query: SELECT columns FROM tables [WHERE
// condition] [ORDER BY items]. The clause after `keyword`, up to the next of
// those keywords.
std::string mdbClause(const std::string& line, const std::string& keyword) {
    const std::size_t at = line.find(" " + keyword + " ");
    if (at == std::string::npos) return "";
    std::string rest = line.substr(at + keyword.size() + 2);
    for (const char* next : {" WHERE ", " ORDER BY "})
        if (const std::size_t end = rest.find(next); end != std::string::npos) rest.erase(end);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\n' || rest.back() == '\r'))
        rest.pop_back();
    return rest;
}

TEST(AccessDump, SavedQueriesAsSqlWithTheirKinds) {
    const char* const files[] = {"jackcess/V2003/queryTestV2003.mdb", "jackcess/V2010/queryTestV2010.accdb"};
    // The samples name each query after its kind.
    const std::map<std::string, std::string> kinds{
        {"SelectQuery", "Select"},
        {"UpdateQuery", "Update"},
        {"AppendQuery", "Append"},
        {"DeleteQuery", "Delete"},
        {"MakeTableQuery", "MakeTable"},
        {"CrosstabQuery", "Crosstab"},
        {"UnionQuery", "Union"},
        {"PassthroughQuery", "PassThrough"},
        {"DataDefinitionQuery", "DataDefinition"},
    };
    const std::string mdbQueries = jet::readers::findInPath("mdb-queries");
    for (const char* rel : files) {
        const std::string file = jet::testing::fixture(rel);
        SCOPED_TRACE(file);
        REQUIRE_FIXTURE(file);
        ASSERT_TRUE(fs::exists(kAccessDump)) << kAccessDump << " is missing: build the accessdump target";
        const ProcessResult r = runProcess({kAccessDump, "--queries", file});
        ASSERT_TRUE(r.ok()) << describe(r);
        const auto queries = parseQueries(r.out);
        ASSERT_EQ(queries.size(), kinds.size()) << r.out;
        for (const auto& [name, kind] : kinds) {
            SCOPED_TRACE(name);
            const auto q = queries.find(name);
            ASSERT_NE(q, queries.end()) << r.out;
            EXPECT_EQ(q->second.first, kind);
            ASSERT_FALSE(q->second.second.empty());
            EXPECT_EQ(q->second.second.back().back(), ';') << "the text ends with its statement";
        }
        EXPECT_EQ(queries.at("DataDefinitionQuery").second.front(),
                  "CREATE TABLE Table5 (col1 CHAR, col2 CHAR);");
        EXPECT_EQ(queries.at("UpdateQuery").second.at(1), "UPDATE Table1");
        if (mdbQueries.empty()) continue; // mdbtools not installed: the rest compares with it
        // mdbtools lists the same queries, and writes the stored WHERE and ORDER BY
        // expressions of the select, delete and crosstab queries as we do.
        const ProcessResult list = runProcess({mdbQueries, "-L", "-1", file});
        ASSERT_TRUE(list.ok()) << list.err;
        std::vector<std::string> listed = splitLines(list.out);
        listed.erase(std::remove(listed.begin(), listed.end(), ""), listed.end());
        EXPECT_EQ(listed.size(), queries.size()) << list.out;
        for (const std::string& name : listed)
            EXPECT_EQ(queries.count(name), 1u) << name;
        for (const char* name : {"SelectQuery", "DeleteQuery", "CrosstabQuery"}) {
            SCOPED_TRACE(name);
            const ProcessResult theirs = runProcess({mdbQueries, file, name});
            ASSERT_TRUE(theirs.ok()) << theirs.err;
            const auto& ours = queries.at(name).second;
            for (const char* clause : {"WHERE", "ORDER BY"})
                EXPECT_EQ(clauseOf(ours, clause), mdbClause(theirs.out, clause))
                    << clause << ": " << theirs.out;
        }
    }
}

} // namespace

// The password of a file reaches accessdump and accesscheck through the
// environment, never on the command line (where other users see it), for a
// Jet 4 password file and an encrypted .accdb alike.
TEST(AccessDump, PasswordsComeFromTheEnvironmentNotTheCommandLine) {
    const std::string accessCheck = std::string(TESSEL_BINARY_DIR) + "/bin/accesscheck";
    const std::string encrypted = jet::testing::fixture("mdb-reader/encryption/data/office-agile-4.4.accdb");
    const std::string jet4 = jet::testing::fixture("mdb-reader/password/data/V2003_with-password.mdb");
    REQUIRE_FIXTURE(encrypted);
    REQUIRE_FIXTURE(jet4);
    ASSERT_TRUE(fs::exists(kAccessDump) && fs::exists(accessCheck)) << "build accessdump and accesscheck";
    const struct {
        std::vector<std::string> args; // after the program
        std::string variable;          // TOOL_PW's value; "" leaves it unset
        int exit;
        const char* part; // of stdout (exit 0) or stderr
        const char* why;
    } cases[] = {
        {{"--password-env", "TOOL_PW", "--tables", encrypted},
         "password",
         0,
         "Table1",
         "encrypted, from the variable"},
        {{"--password-env", "TOOL_PW", "--tables", jet4},
         "password",
         0,
         "Table1",
         "Jet 4, from the variable"},
        {{"--password-env", "TOOL_PW", "--tables", encrypted},
         "Geheim-7",
         1,
         "wrong database password",
         "a wrong password"},
        {{"--password-env", "TOOL_PW", "--tables", encrypted},
         "",
         2,
         "TOOL_PW is not set",
         "the variable unset"},
        {{"--password", "Geheim-7", "--tables", encrypted},
         "",
         2,
         "not taken from the command line",
         "a password in the arguments"},
        {{"--password=Geheim-7", "--tables", encrypted},
         "",
         2,
         "not taken from the command line",
         "a password in the arguments"},
    };
    for (const auto& c : cases) {
        for (const std::string& program : {kAccessDump, accessCheck}) {
            std::vector<std::string> argv{program};
            for (const std::string& a : c.args)
                if (program != accessCheck || a != "--tables") argv.push_back(a);
            SCOPED_TRACE(program + ": " + c.why);
            std::vector<std::string> env;
            if (!c.variable.empty()) env.push_back("TOOL_PW=" + c.variable);
            const ProcessResult r = runProcess(argv, std::chrono::seconds(60), env);
            // accesscheck reports an unreadable file with 2, and prints its report, not table names.
            const int exit = program == accessCheck && c.exit == 1 ? 2 : c.exit;
            EXPECT_EQ(r.exitCode, exit) << describe(r);
            if (program == kAccessDump || c.exit != 0) {
                EXPECT_NE((c.exit == 0 ? r.out : r.err).find(c.part), std::string::npos) << r.out << r.err;
            }
            EXPECT_EQ((r.out + r.err).find("Geheim-7"), std::string::npos) << "the password was echoed";
        }
    }
}
