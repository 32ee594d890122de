// Tests of the Access driver library: its texts, built in or from a language
// folder, the entry points, and the exception's numbers, texts and message
// box.
//
// Relies on the library's test hook to forget the remembered folder, and on
// the platform's message hook to see the box without a window.
#include "CTLAccessException.h"
#include "MessageHook.h"
#include "TesselAccess.h"
#include "TesselAccessTestHooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Every test starts from the built-in texts.
class AccessLibrary : public ::testing::Test {
protected:
    // The library remembers a language folder between calls, so it is forgotten first; otherwise
    // an init with an empty folder could reload a folder another test left behind instead of the
    // built-in texts.
    void SetUp() override {
        tesselaccess_testing::ForgetLanguageFolder();
        ASSERT_TRUE(TLAccessInit(CString()));
    }
    void TearDown() override {
        tesselaccess_testing::ForgetLanguageFolder();
        // Initialising again after forgetting the folder leaves built-in texts for later tests;
        // the result goes unchecked because nothing is asserted after teardown.
        TLAccessInit(CString());
        // The error_code overload of remove_all keeps a missing or half-removed folder from
        // throwing out of TearDown.
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }
    // A language folder whose file holds the given text.
    CString LanguageFolder(const std::string& contents) {
        // The process id keeps test processes running at once apart; repeated calls within one
        // process reuse the same path.
        folder = fs::temp_directory_path() / ("tesselaccess-lang-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the folder reaches TLAccessInit.
        std::ofstream(folder / "TesselAccess_Res.strings") << contents;
        return CString(folder.string());
    }
    fs::path folder;
};

TEST_F(AccessLibrary, BuiltInTextsAndEntryPoints) {
    EXPECT_EQ(TLAccessGetVer(), u"Tidemark. AccessADO library 1.6 (Unicode).");
    EXPECT_EQ(TLEngineName(), u"MS Access");
    // Each id is paired with its built-in text; 999 stands for an id with no text, which loads as
    // empty.
    const struct {
        unsigned id;
        const char16_t* text;
    } texts[] = {
        {102, u"Error %d: %s"},
        {103, u"Error: %s"},
        {104, u"-- Access database --\r\nUser: %s\r\nPassword: %s\r\nDatabase: %s"},
        {105, u"-- Access database --\r\nUser: %s\r\nPassword: %s\r\nSys User: %s\r\nSys Password: %s\r\n"
              u"Database: %s"},
        {110, u"Memory allocation error."},
        {111, u"Unknown error."},
        {120, u"MFC could not initialize the Microsoft Jet database engine."},
        {121, u"Can't delete database"},
        {122, u"Can't create table: no fields defined"},
        {123, u"Can't set field auto-increment. Possibly table is not empty."},
        {124, u"Wrong database type"},
        {200, u"Yes"},
        {201, u"No"},
        {999, u""},
    };
    for (const auto& t : texts)
        EXPECT_EQ(LoadAccessString(t.id), t.text) << t.id;

    // After destroy the version reads empty, as the texts are gone, while the engine name is still
    // returned.
    TLAccessDestroy();
    EXPECT_EQ(TLAccessGetVer(), u"") << "no texts after destroy";
    EXPECT_EQ(TLEngineName(), u"MS Access");
}

TEST_F(AccessLibrary, LanguageFolderIsRememberedAndABadFileServesNothing) {
    // Each line of the file is an id, a tab and the text; the escaped \r\n in the text for 104 is
    // turned into a real carriage return and line feed.
    const CString folderText = LanguageFolder("101\tVersion de langue\n103\tErreur : %s\n104\tA\\r\\nB\n");
    ASSERT_TRUE(TLAccessInit(folderText));
    EXPECT_EQ(TLAccessGetVer(), u"Version de langue");
    EXPECT_EQ(LoadAccessString(104), u"A\r\nB") << "carriage returns through the file's escape";
    EXPECT_EQ(LoadAccessString(121), u"") << "an id the file lacks is empty, not English";

    ASSERT_TRUE(TLAccessInit(CString())) << "an empty folder keeps the folder given before";
    EXPECT_EQ(TLAccessGetVer(), u"Version de langue");

    // An init with an empty folder re-reads the remembered folder, so this bad line makes the next
    // init fail and leaves no texts at all.
    std::ofstream(folder / "TesselAccess_Res.strings") << "not a line of the format\n";
    EXPECT_FALSE(TLAccessInit(CString()));
    EXPECT_EQ(TLAccessGetVer(), u"");
    fs::remove(folder / "TesselAccess_Res.strings");
    // Passing the folder explicitly after its file is gone also fails, and lookups then return
    // empty.
    EXPECT_FALSE(TLAccessInit(folderText)) << "missing file";
    EXPECT_EQ(LoadAccessString(103), u"");
}

TEST_F(AccessLibrary, ExceptionNumbersAndTexts) {
    const struct {
        int number;
        const char16_t* string;
    } cases[] = {
        {-100, u"Unknown error."},
        {-3, u"Memory allocation error."},
        {1, u"MFC could not initialize the Microsoft Jet database engine."},
        {2, u"Can't delete database"},
        {3, u"Can't create table: no fields defined"},
        {4, u"Can't set field auto-increment. Possibly table is not empty."},
        {5, u"Wrong database type"},
        {200, u"Yes"}, // any other number: the text of that id
        {7, u""},
        {-7, u""},
    };
    // Numbers 1 to 5 map to ids 120 to 124, -3 to 110 and -100 to 111; any other number takes the
    // text of that id, so 200 gives "Yes" and 7 or -7 give empty. The message always adds the
    // "Error: " prefix, and the code is always -1.
    for (const auto& c : cases) {
        CTLAccessException e(c.number);
        EXPECT_EQ(e.GetErrNumber(), c.number);
        EXPECT_EQ(e.GetErrString(), c.string) << c.number;
        EXPECT_EQ(e.GetErrMessage(), CString(u"Error: ") + c.string) << c.number;
        EXPECT_EQ(e.GetErrCode(), -1);
    }

    // An engine error carries number -48 and the engine's own text; an empty text still gets the
    // prefix.
    CTLAccessException engine = CTLAccessException::FromEngineError(u"There is no table named 'x'.");
    EXPECT_EQ(engine.GetErrNumber(), -48);
    EXPECT_EQ(engine.GetErrMessage(), u"Error: There is no table named 'x'.");
    EXPECT_EQ(CTLAccessException::FromEngineError(CString()).GetErrMessage(), u"Error: ");

    CTLAccessException framework = CTLAccessException::FromFrameworkError();
    EXPECT_EQ(framework.GetErrNumber(), -2);
    EXPECT_EQ(framework.GetErrString(), u"");
    EXPECT_EQ(framework.GetErrMessage(), u"");
    EXPECT_EQ(framework.GetErrCode(), -1);

    // A copy keeps both the number and the text of its source.
    CTLAccessException copy = engine;
    EXPECT_EQ(copy.GetErrNumber(), -48);
    EXPECT_EQ(copy.GetErrString(), engine.GetErrString());
}

TEST_F(AccessLibrary, ExceptionThrownByValueCaughtAsDriverException) {
    // Thrown as the driver's exception and caught by reference to its base class, so the number
    // and message are read through the base's interface.
    try {
        throw CTLAccessException(ACCESS_ERR_WRONG_ENGINE);
    } catch (CTLException& e) {
        EXPECT_EQ(e.GetErrNumber(), 5);
        EXPECT_EQ(e.GetErrMessage(), u"Error: Wrong database type");
    }
}

TEST_F(AccessLibrary, MessageBoxShowsMessageUnderVersionCaption) {
    CString seenText, seenCaption;
    unsigned seenStyle = 0;
    HWND seenParent = nullptr;
    // The hook stands in for the platform's message box and answers IDOK, so no window opens; the
    // previous hook is put back before any checks.
    auto previous =
        tl::SetMessageHook([&](HWND parent, const CString& text, const CString& caption, unsigned style) {
            seenParent = parent;
            seenText = text;
            seenCaption = caption;
            seenStyle = style;
            return static_cast<int>(tl::IDOK);
        });
    // The address of a local int serves as the owner, since the test only checks that it is passed
    // through unchanged as the parent.
    int owner = 0;
    CTLAccessException(ACCESS_ERR_DELETE_DATABASE).DoMessageBox(&owner);
    tl::SetMessageHook(previous);
    EXPECT_EQ(seenParent, &owner);
    EXPECT_EQ(seenText, u"Error: Can't delete database");
    EXPECT_EQ(seenCaption, u"Tidemark. AccessADO library 1.6 (Unicode).");
    EXPECT_EQ(seenStyle, static_cast<unsigned>(tl::MB_ICONERROR | tl::MB_OK));
}

} // namespace
