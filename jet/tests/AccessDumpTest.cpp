// accessdump as a program: the --null text that tells NULL from the empty
// string, a non-zero exit when the catalog could be printed only in part, and
// messages about a damaged table that name it.
// Relies on: accessdump in TESSEL_BINARY_DIR/bin, OracleProcess (child
// processes), the engine (to find where to damage a copy), the sample files
// under TESSEL_FIXTURES_DIR (skipped when absent).
// Guarantees: damaged files are copies in a temporary folder, removed after
// the test; the samples are never written.
#include "Database.h"
#include "Fixtures.h"
#include "OracleProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace jet;
using jet::oracle::ProcessResult;
using jet::oracle::runProcess;
using jet::oracle::splitLines;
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
    fs::path dir, file;
    std::vector<std::uint8_t> bytes;
    DamagedCopy() {
        static int serial = 0;
        dir = fs::temp_directory_path() /
              ("accessdump-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::create_directories(dir);
        file = dir / "damaged.mdb";
        std::ifstream in(kSample, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    void write() const {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~DamagedCopy() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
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

} // namespace
