// The node reader asked through its server answers exactly as its command
// line does: output, failure status and message, passwords, and file names
// relative to the asking process's folder. Every comparison with mdb-reader
// relies on that.
// Relies on: ReaderProcess, node and tools/nodereader/node_modules, the
// sample files (read only). Skips, saying why, when any is missing.
#include "ReaderProcess.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using jet::readers::ProcessResult;

namespace {

const fs::path kDumpScript = fs::path(TESSEL_SOURCE_DIR) / "tools" / "nodereader" / "dump.mjs";

// Changes the working folder for one scope.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(before_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path before_;
};

TEST(NodeReaderServer, AnswersAsTheCommandLine) {
    REQUIRE_FIXTURES();
    if (const std::string why = jet::readers::whyNoNodeReader(); !why.empty()) GTEST_SKIP() << why;
    const std::string node = jet::readers::findInPath("node");
    const fs::path data = jet::testing::fixture("mdb-reader/data/V2010");
    const fs::path password = jet::testing::fixture("mdb-reader/password/data");
    if (!fs::exists(data / "numeric.accdb") || !fs::exists(password / "V2010_with-password.accdb"))
        GTEST_SKIP() << "sample files absent";

    struct Case {
        std::vector<std::string> args;
        fs::path folder; // the asking process's working folder
        bool ok;
        const char* why;
    };
    const std::vector<Case> cases = {
        {{"--tables", (data / "numeric.accdb").string()}, data, true, "a listing"},
        {{"--columns", (data / "numeric.accdb").string(), "test"}, data, true, "tab-separated fields"},
        {{(data / "numeric.accdb").string(), "test"}, data, true, "rows as CSV with CRLF line ends"},
        {{"--count", "numeric.accdb", "test"}, data, true, "a name relative to the asker's folder"},
        {{"--password", "password", (password / "V2010_with-password.accdb").string(), "Table1"},
         password,
         true,
         "an encrypted file opened with its password"},
        {{(data / "numeric.accdb").string(), "no such table"}, data, false, "a failure: status 1, message"},
        {{"--columns", (data / "no such file.accdb").string(), "test"}, data, false, "an unreadable file"},
        {{"--bogus", "x"}, data, false, "a bad command line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        InFolder in(c.folder);
        std::vector<std::string> argv{node, kDumpScript.string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult expected = jet::readers::runProcess(argv);
        const ProcessResult answered = jet::readers::runNodeReader(c.args);
        EXPECT_EQ(expected.ok(), c.ok) << expected.err;
        EXPECT_EQ(answered.exitCode, expected.exitCode) << answered.err;
        EXPECT_FALSE(answered.timedOut);
        EXPECT_EQ(answered.out, expected.out);
        EXPECT_EQ(answered.err, expected.err);
        if (c.ok) {
            EXPECT_FALSE(answered.out.empty());
        }
    }
}

} // namespace
