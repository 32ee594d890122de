// The line file: reading lines in both modes, the bytes of both writers in
// both modes, appending, and a write that cannot reach the device.
#include "FakeDriver.h"

#include "CVekStdioFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test gets its own scratch folder under the system temp directory, named from the process ID
// and the test's name, so different test programs and different tests do not share files.
class LineFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tessel-linefile-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing first clears anything an earlier run with the same process ID and test name
        // left behind, and create_directories also makes any missing parent.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    CString Path(const char* name) const { return CString((dir / name).string()); }
    // Reads the whole file in binary, so no newline translation happens and tests compare the
    // exact bytes the writers produced.
    static std::string Bytes(const CString& path) {
        std::ifstream in(path.ToUtf8(), std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Replaces any earlier file of that name. The temporary stream closes at the end of the
    // statement, so the file is complete before the next open.
    static void Put(const CString& path, const std::string& bytes) {
        std::ofstream(path.ToUtf8(), std::ios::binary) << bytes;
    }
    // The text as UTF-16LE bytes.
    static std::string Utf16(const std::u16string& text) {
        // Low byte first, then high: u"é" (0x00E9) becomes "\xE9\x00". Each UTF-16 unit is written
        // on its own, so a surrogate pair becomes its two units in order.
        std::string out;
        for (char16_t unit : text) {
            out += static_cast<char>(unit & 0xFF);
            out += static_cast<char>(unit >> 8);
        }
        return out;
    }
    // A failed open is recorded as a test failure, but reading still runs. Lines are collected
    // until ReadString returns false.
    static std::vector<CString> ReadAll(const CString& path, unsigned mode) {
        CVekStdioFile file;
        EXPECT_TRUE(file.Open(path, CStdioFile::modeRead | mode));
        std::vector<CString> lines;
        for (CString line; file.ReadString(line);)
            lines.push_back(line);
        return lines;
    }

    fs::path dir;
};

} // namespace

TEST_F(LineFile, ReadsTrimmedLinesWithoutCarriageReturnsInBothModes) {
    struct Case {
        const char* why;
        std::u16string content;
        std::vector<CString> lines;
    } cases[] = {
        {"blanks and CR", u"  abc\r\n", {u"abc"}},
        {"blanks only", u"   \r\nx\r\n", {u"", u"x"}},
        {"inner CR", u"a\rb\n", {u"ab"}},
        {"last line without end", u"one\r\ntwo", {u"one", u"two"}},
        {"empty file", u"", {}},
        {"LF alone and tabs", u"\tp q \nr", {u"p q", u"r"}},
    };
    // Each case is written twice, as UTF-8 for text mode and as UTF-16LE for binary mode, and both
    // reads must give the same lines. Blanks and tabs are trimmed at both ends, every CR is
    // dropped even inside a line ("a\rb" gives "ab"), a last line without an end is kept, and an
    // empty file gives no lines.
    for (const Case& c : cases) {
        // The same two names are reused by every case; Put overwrites them.
        const CString text = Path("text.txt"), binary = Path("binary.dat");
        Put(text, CString(c.content).ToUtf8());
        Put(binary, Utf16(c.content));
        EXPECT_EQ(ReadAll(text, CStdioFile::typeText), c.lines) << "text mode: " << c.why;
        EXPECT_EQ(ReadAll(binary, CStdioFile::typeBinary), c.lines) << "binary mode: " << c.why;
    }
}

TEST_F(LineFile, BothWritersBytesInBothModes) {
    struct Case {
        const char* why;
        unsigned mode;
        bool ansi;
        std::string bytes;
    } cases[] = {
        {"WriteLine, text", CStdioFile::typeText, false, "x\xC3\xA9\r\n"},
        {"WriteLine, binary", CStdioFile::typeBinary, false, Utf16(u"x\u00e9\r\n")},
        {"WriteLineAnsi, text", CStdioFile::typeText, true, "x\xC3\xA9\r\n"},
        {"WriteLineAnsi, binary", CStdioFile::typeBinary, true, "x\xC3\xA9\n"},
    };
    // Expected bytes: WriteLine gives UTF-8 with CRLF in text mode and UTF-16LE with CRLF in
    // binary mode. WriteLineAnsi gives the same bytes as WriteLine in text mode, but only an LF in
    // binary mode.
    for (const Case& c : cases) {
        const CString path = Path("out");
        CVekStdioFile file;
        ASSERT_TRUE(file.Open(path, CStdioFile::modeCreate | CStdioFile::modeWrite | c.mode)) << c.why;
        const CString line = u"x\u00e9";
        if (c.ansi)
            file.WriteLineAnsi(line);
        else
            file.WriteLine(line);
        EXPECT_EQ(line, u"x\u00e9") << "the caller's text is not changed";
        file.Close();
        EXPECT_EQ(Bytes(path), c.bytes) << c.why;
    }

    // A character the code page cannot hold becomes "?".
    const CString path = Path("lone");
    CVekStdioFile file;
    // No type flag is passed here, and the expected bytes end in CRLF, like the text-mode cases
    // above.
    ASSERT_TRUE(file.Open(path, CStdioFile::modeCreate | CStdioFile::modeWrite));
    file.WriteLineAnsi(CString(u"a") + char16_t(0xD800) + u"b");
    file.Close();
    EXPECT_EQ(Bytes(path), "a?b\r\n");
}

TEST_F(LineFile, AppendingKeepsWhatIsThere) {
    const CString path = Path("log.txt");
    for (const char* text : {"first", "second"}) {
        CVekStdioFile file;
        ASSERT_TRUE(
            file.Open(path, CStdioFile::modeCreate | CStdioFile::modeNoTruncate | CStdioFile::modeWrite));
        // modeNoTruncate keeps the earlier content, and SeekToEnd moves the write position past
        // it, so the second pass lands after "first\r\n".
        file.SeekToEnd();
        file.WriteLineAnsi(CString(text));
        file.Close();
    }
    EXPECT_EQ(Bytes(path), "first\r\nsecond\r\n");
    EXPECT_EQ(ReadAll(path, CStdioFile::typeText), (std::vector<CString>{u"first", u"second"}));

    // Without no-truncate the file starts again.
    CVekStdioFile file;
    ASSERT_TRUE(file.Open(path, CStdioFile::modeCreate | CStdioFile::modeWrite));
    file.WriteLine(u"new");
    file.Close();
    EXPECT_EQ(Bytes(path), "new\r\n");
}

TEST_F(LineFile, AWriteToAFullDeviceFails) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    CVekStdioFile file;
    ASSERT_TRUE(file.Open(u"/dev/full", CStdioFile::modeWrite));
    // 65536 characters written 64 times is over four million bytes, far more than a stdio buffer
    // usually holds, so the writes have to reach /dev/full, which fails them. The exception may
    // come from a write or from Close flushing what is left, so both calls sit inside
    // EXPECT_THROW.
    const CString line(u'x', 1 << 16);
    EXPECT_THROW(
        {
            for (int i = 0; i < 64; ++i)
                file.WriteLine(line);
            file.Close();
        },
        CFileException);
}
