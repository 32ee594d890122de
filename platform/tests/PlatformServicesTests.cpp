// Tests of the services the layers above call up through: the message hook,
// the wait dialog's latched close, language files of the string table, and
// the buffered line file in both modes.
#include "CStdioFile.h"
#include "MessageHook.h"
#include "StringTable.h"
#include "TempFolder.h"
#include "WaitDialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A temporary folder whose files are named as the platform layer takes them.
struct TempDir : tessel::testing::TempFolder {
    TempDir() : TempFolder("tessel-platform") {}
    // Turns the path made from name into the CString the file class opens.
    CString File(const char* name) const { return CString(path(name)); }
};

// Binary mode shows the bytes as stored, so the line-end and UTF-8 checks below see what
// CStdioFile wrote.
std::string ReadBytes(const CString& path) {
    std::ifstream in(path.ToUtf8(), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Writes the bytes unchanged, so a test can place bad UTF-8 and lone CRs on disk.
void WriteBytes(const CString& path, const std::string& bytes) {
    std::ofstream out(path.ToUtf8(), std::ios::binary);
    out << bytes;
}

} // namespace

TEST(MessageHook, HookReceivesTheBoxAndIsReplacedAndRemoved) {
    struct Seen {
        HWND parent = nullptr;
        CString text, caption;
        unsigned style = 0;
    } seen;
    int marker = 0;
    // SetMessageHook returns the hook it replaces; it is kept so the end of the test can put it
    // back.
    auto previous =
        tl::SetMessageHook([&](HWND parent, const CString& text, const CString& caption, unsigned style) {
            seen = {parent, text, caption, style};
            return tl::IDCANCEL;
        });
    // The address of a local int stands in as the parent, and the hook must get that same pointer
    // unchanged.
    EXPECT_EQ(tl::MessageBox(&marker, u"text", u"caption", tl::MB_ICONERROR), tl::IDCANCEL);
    EXPECT_EQ(seen.parent, &marker);
    EXPECT_EQ(seen.text, u"text");
    EXPECT_EQ(seen.caption, u"caption");
    EXPECT_EQ(seen.style, unsigned(tl::MB_ICONERROR));

    // Putting the previous hook back returns the one this test set, which is non-empty.
    auto mine = tl::SetMessageHook(previous);
    EXPECT_TRUE(static_cast<bool>(mine));
    // An empty function removes the hook.
    tl::SetMessageHook({});
    // Without a hook the box is logged and answered OK.
    EXPECT_EQ(tl::MessageBox(nullptr, u"logged", u"headless", tl::MB_OK), tl::IDOK);
    // Restores whatever hook was in place before the test, for the tests that run after it.
    tl::SetMessageHook(previous);
}

namespace {

// Overrides the two points where WaitDialog calls out, counting how often each runs; result lets a
// test choose what RunModal returns.
class CountingDialog : public tl::WaitDialog {
public:
    int runs = 0;
    int result = 1;
    int closeCalls = 0;

protected:
    int RunModal() override {
        ++runs;
        return result;
    }
    void OnCloseRequested() override { ++closeCalls; }
};

} // namespace

TEST(WaitDialog, CloseIsLatchedUntilRearmed) {
    CountingDialog dialog;
    // Close calls OnCloseRequested once and latches the request, so a later DoModal sees it.
    dialog.Close();
    EXPECT_TRUE(dialog.IsCloseRequested());
    EXPECT_EQ(dialog.closeCalls, 1);
    // Closed before it ran: returns at once without showing.
    EXPECT_EQ(dialog.DoModal(), 0);
    EXPECT_EQ(dialog.runs, 0);

    // Rearm clears the latch, so the next DoModal reaches RunModal.
    dialog.Rearm();
    EXPECT_FALSE(dialog.IsCloseRequested());
    dialog.result = -1; // cannot show
    // DoModal passes RunModal's result through, so -1 shows that the dialog could not be shown.
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(dialog.runs, 1);
}

TEST(WaitDialog, BlockingDialogReturnsAfterAnEarlierClose) {
    tl::BlockingWaitDialog dialog;
    dialog.Close();
    // The close came before DoModal, so DoModal returns 0 instead of waiting.
    EXPECT_EQ(dialog.DoModal(), 0);
}

TEST(StringTable, LanguageFilePathJoinsFolderAndName) {
    EXPECT_EQ(tl::StringTable::LanguageFilePath(u"/lang/de", "Tessel_Res"), "/lang/de/Tessel_Res.strings");
    // A trailing separator on the folder is not doubled in the joined path.
    EXPECT_EQ(tl::StringTable::LanguageFilePath(u"/lang/de/", "Tessel_Res"), "/lang/de/Tessel_Res.strings");
}

// In text mode each LF is stored as CR LF. A CR that ends one call and an LF that starts the next
// still make a single pair, and é is stored as UTF-8 C3 A9.
TEST(CStdioFile, TextModeStoresEachLineEndAsCrLfOnce) {
    TempDir dir;
    const CString path = dir.File("text.txt");
    CStdioFile file;
    ASSERT_TRUE(file.Open(path, CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeText));
    file.WriteString(u"a\n");       // bare LF
    file.WriteString(u"b\r\n");     // already CR LF
    file.WriteString(u"c\r");       // CR here ...
    file.WriteString(u"\nd\u00e9"); // ... LF in the next call
    // Raw bytes from Write also pass through the line-end conversion: "\ne" is stored as "\r\ne".
    const char raw[] = "\ne";
    file.Write(raw, 2);
    file.Close();
    EXPECT_EQ(ReadBytes(path), "a\r\nb\r\nc\r\nd\xC3\xA9\r\ne");
}

TEST(CStdioFile, TextModeReadsCrLfAndReplacesInvalidUtf8) {
    TempDir dir;
    const CString path = dir.File("in.txt");
    // The bytes hold a CR LF end, a lone CR, the invalid FF, a lead byte C3 cut off by LF, the
    // three-byte euro sign, a four-byte emoji, and a last line with no line end.
    WriteBytes(path, "one\r\ntwo\rx\n\xFF\xC3\n\xE2\x82\xAC\xF0\x9F\x98\x80 last");
    CStdioFile file;
    ASSERT_TRUE(file.Open(path, CStdioFile::modeRead | CStdioFile::typeText));
    CString line;
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, u"one");
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, u"two\rx"); // a lone CR stays
    ASSERT_TRUE(file.ReadString(line));
    // FF and the truncated C3 each become one U+FFFD.
    EXPECT_EQ(line, u"\uFFFD\uFFFD");
    ASSERT_TRUE(file.ReadString(line));
    // The four-byte sequence becomes a surrogate pair, and the last line is returned although no
    // line end follows it.
    EXPECT_EQ(line, u"\u20AC\U0001F600 last");
    // Past the end of the file, ReadString returns false.
    EXPECT_FALSE(file.ReadString(line));
}

// Binary mode stores each UTF-16 unit as two little-endian bytes, with no line-end conversion: é
// is E9 00.
TEST(CStdioFile, BinaryModeWorksOnUtf16Units) {
    TempDir dir;
    const CString path = dir.File("bin.dat");
    CStdioFile file;
    ASSERT_TRUE(file.Open(path, CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeBinary));
    file.WriteString(u"A\r\n\u00e9");
    file.Close();
    EXPECT_EQ(ReadBytes(path), std::string("A\0\r\0\n\0\xE9\0", 8));

    // A closed object can be opened again on the same path.
    ASSERT_TRUE(file.Open(path, CStdioFile::modeRead | CStdioFile::typeBinary));
    CString line;
    ASSERT_TRUE(file.ReadString(line));
    // Binary mode splits lines at the LF unit only and keeps the CR before it.
    EXPECT_EQ(line, u"A\r"); // binary keeps the CR
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, u"\u00e9");
    EXPECT_FALSE(file.ReadString(line));
}

TEST(CStdioFile, OpenFlagsTruncateOrKeepAndSeek) {
    TempDir dir;
    const CString path = dir.File("flags.txt");
    CStdioFile file;
    EXPECT_FALSE(file.Open(path, CStdioFile::modeRead)); // missing file
    WriteBytes(path, "old");
    // modeNoTruncate keeps the three existing bytes, so SeekToEnd returns 3.
    ASSERT_TRUE(file.Open(path, CStdioFile::modeCreate | CStdioFile::modeNoTruncate | CStdioFile::modeWrite));
    // Open fails on an object that already has a file open.
    EXPECT_FALSE(file.Open(path, CStdioFile::modeRead)); // already open
    EXPECT_EQ(file.SeekToEnd(), 3);
    file.WriteString(u"+new");
    EXPECT_EQ(file.Seek(0, CStdioFile::begin), 0);
    // Writing at offset 0 overwrites 'o' with 'O', which turns "old+new" into "Old+new".
    file.WriteString(u"O");
    file.Close();
    EXPECT_EQ(ReadBytes(path), "Old+new");

    // modeCreate without modeNoTruncate empties the file.
    ASSERT_TRUE(file.Open(path, CStdioFile::modeCreate | CStdioFile::modeWrite));
    file.Close();
    EXPECT_EQ(ReadBytes(path), "");
}

// Every write to /dev/full fails. Five bytes stay in the buffer until Close, which throws and
// still leaves the file closed. A 1 MiB binary write makes Write itself throw. Writing with no
// file open also throws.
TEST(CStdioFile, WriteToAFullDeviceThrows) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    {
        CStdioFile file;
        ASSERT_TRUE(file.Open(u"/dev/full", CStdioFile::modeWrite));
        file.WriteString(u"short");
        EXPECT_THROW(file.Close(), CFileException);
        EXPECT_FALSE(file.IsOpen());
    }
    {
        CStdioFile file;
        ASSERT_TRUE(file.Open(u"/dev/full", CStdioFile::modeWrite | CStdioFile::typeBinary));
        const std::string big(1 << 20, 'x');
        EXPECT_THROW(file.Write(big.data(), big.size()), CFileException);
    }
    CStdioFile closed;
    EXPECT_THROW(closed.WriteString(u"x"), CFileException);
}
