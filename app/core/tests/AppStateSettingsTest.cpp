// Settings of CVekAppState: every value's default, name and round trip
// through the settings file, the folders derived from them, values of the
// wrong type, a file that cannot be parsed, and the modes of what is written.
#include "CVekAppState.h"
#include "Profile.h"
#include "QtText.h"
#include "SettingsFileProfile.h"
#include "TempFolder.h"
#include "TestText.h"

#include <QFile>
#include <QSettings>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using tessel::testing::TempFolder;
using namespace std::literals;

// Points the user's config and data folders at a test's own folder.
class SettingsTest : public ::testing::Test {
protected:
    // Both variables are set again before each test, so the settings file and the default log,
    // session and diff folders all resolve under this test's own temporary folder. IniPath,
    // DataFolder and the config paths built in later tests depend on this having run first.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", m_root.path("config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", m_root.path("data").c_str(), 1);
    }
    // Asks the profile class for its path instead of building one, so the tests follow whatever
    // location it derives from XDG_CONFIG_HOME.
    std::string IniPath() const { return SettingsFileProfile::DefaultPath().toStdString(); }
    std::string DataFolder() const {
        // The expected root of the default writable folders under the data home. It ends in a
        // slash so the tests can append "LOG/", "Quillon Sessions/" and "Quillon Diffs/" to it
        // directly.
        return m_root.path("data") + "/Vorlane Technologies/Mirrant x64 for MS Access & MS SQL/";
    }
    // The parent folders are created first because nothing exists yet under a fresh temporary
    // folder. The binary mode keeps each "\n" exactly as given.
    void WriteIni(const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(IniPath()).parent_path());
        std::ofstream(IniPath(), std::ios::binary) << text;
    }
    TempFolder m_root{"appstate"};
};

// One setting: where it is stored, its value after reading an empty store,
// and a value of another kind that must come back from the file unchanged.
struct Setting {
    const char* section;
    const char* entry;
    // Each row sets exactly one of the two accessors. The loops test `number` first and otherwise
    // call `text`, so a row with neither would fail when called.
    std::function<CString&(CVekAppState&)> text; // a text setting, or
    std::function<int&(CVekAppState&)> number;   // a number setting
    // For number rows this is nullptr. It is never dereferenced for them, because the default
    // check reads it only when `number` is empty.
    const char* defaultText;                     // "" for defaults made of folders (checked apart)
    int defaultNumber;
    // The text values carry commas, double quotes, a semicolon, a hash, a backslash, an emoji, CR
    // LF, an embedded NUL, and leading and trailing blanks. These characters mean something in INI
    // text, so an exact round trip proves the writer escapes them.
    std::u16string_view otherText;
    // In every row the other value differs from the default (for example 1 against -7 for
    // ShowSafeTypes). A setting that was never written would therefore fail the read-back instead
    // of passing on its default.
    int otherNumber;
};

// A function-local static, built on the first call and shared by the tests. The `sv` suffix keeps
// the NUL inside the LastSession value. Without it, a view made from a plain char16_t pointer
// would stop at the NUL.
const std::vector<Setting>& Settings() {
    static const std::vector<Setting> table = {
        {"Common",
         "ConfirmExit",
         {},
         [](CVekAppState& s) -> int& { return s.ConfirmExit; },
         nullptr,
         1,
         u""sv,
         0},
        {"Logger",
         "Directory",
         [](CVekAppState& s) -> CString& { return s.LogFolder; },
         {},
         "",
         0,
         u"/var/tmp/logs, \"quoted\"; #not a comment/",
         0},
        {"Logger",
         "LogFileName",
         [](CVekAppState& s) -> CString& { return s.LogFileName; },
         {},
         "Quillon.log",
         0,
         u"@run=1 \\ \U0001F600.log",
         0},
        {"SessionManager",
         "Directory",
         [](CVekAppState& s) -> CString& { return s.SessionsFolder; },
         {},
         "",
         0,
         u"/srv/sessions with spaces/",
         0},
        {"SessionManager",
         "LastSession",
         [](CVekAppState& s) -> CString& { return s.LastSession; },
         {},
         "",
         0,
         u"  lead\0and trail  "sv,
         0},
        {"SessionManager",
         "AutoStore",
         {},
         [](CVekAppState& s) -> int& { return s.AutoStore; },
         nullptr,
         1,
         u""sv,
         0},
        {"SessionManager",
         "AutoLoad",
         {},
         [](CVekAppState& s) -> int& { return s.AutoLoad; },
         nullptr,
         0,
         u""sv,
         1},
        {"SessionManager",
         "LogSavedEachCommit",
         {},
         [](CVekAppState& s) -> int& { return s.LogPerRun; },
         nullptr,
         0,
         u""sv,
         1},
        {"SessionManager",
         "HideCommandLineWindow",
         {},
         [](CVekAppState& s) -> int& { return s.HideCommandLineWindow; },
         nullptr,
         0,
         u""sv,
         1},
        {"SessionManager",
         "SkipReadDestStructure",
         {},
         [](CVekAppState& s) -> int& { return s.SkipReadDestStructure; },
         nullptr,
         1,
         u""sv,
         0},
        {"Language",
         "Language2",
         [](CVekAppState& s) -> CString& { return s.Language; },
         {},
         "",
         0,
         u"Deutsch",
         0},
        {"SkinEngine",
         "Skin2",
         [](CVekAppState& s) -> CString& { return s.Skin; },
         {},
         "Rather Dark.skf",
         0,
         u"line\r\nbreak=\"x\"",
         0},
        {"UpdateAndExpiration",
         "ShowAgain",
         {},
         [](CVekAppState& s) -> int& { return s.ShowAgain; },
         nullptr,
         1,
         u""sv,
         0},
        {"TypeMappingSettings",
         "ShowSafeTypes",
         {},
         [](CVekAppState& s) -> int& { return s.ShowSafeTypes; },
         nullptr,
         1,
         u""sv,
         -7},
    };
    return table;
}

// The first state lives in a block, so it is destroyed after saving and before the file is
// inspected. The second state has only the file to read from.
TEST_F(SettingsTest, EverySettingHasItsDefaultAndComesBackFromTheFile) {
    {
        CVekAppState state;
        // No settings file exists yet, so this checks that a missing file loads, reports no
        // problems and leaves every value at its default.
        ASSERT_TRUE(state.LoadSettings());
        EXPECT_TRUE(state.GetSettingsProblems().empty());
        for (const Setting& s : Settings()) {
            SCOPED_TRACE(std::string(s.section) + "\\" + s.entry);
            if (s.number) {
                EXPECT_EQ(s.number(state), s.defaultNumber);
            } else if (*s.defaultText) {
                EXPECT_EQ(U8(s.text(state)), s.defaultText);
            }
        }
        // The folders the program writes into default to the user's data folder.
        EXPECT_EQ(U8(state.LogFolder), DataFolder() + "LOG/");
        EXPECT_EQ(U8(state.SessionsFolder), DataFolder() + "Quillon Sessions/");
        EXPECT_EQ(U8(state.GetDiffFolder()), DataFolder() + "Quillon Diffs/");
        EXPECT_EQ(U8(state.LastSession), "");
        EXPECT_EQ(U8(state.Language), "");

        // Every setting is switched to its other value, so each one must be written by
        // SaveSettings and read back by LoadSettings.
        for (const Setting& s : Settings()) {
            if (s.number)
                s.number(state) = s.otherNumber;
            else
                s.text(state) = CString(s.otherText);
        }
        // The diff folder is reached only through its setter and getter, so it is set outside the
        // table. The comma and the space also test escaping.
        state.SetDiffFolder(u"/d/i,f f/");
        // When the save fails, the first reported problem is printed.
        ASSERT_TRUE(state.SaveSettings())
            << U8(state.GetSettingsProblems().empty() ? CString() : state.GetSettingsProblems()[0]);
    }
    // Each value lies under its own section and name.
    QSettings file(QString::fromStdString(IniPath()), QSettings::IniFormat);
    // QSettings joins a section and an entry with "/", so "Logger/Directory" names the Directory
    // entry of [Logger].
    for (const Setting& s : Settings())
        EXPECT_TRUE(file.contains(QString("%1/%2").arg(s.section, s.entry))) << s.section << "\\" << s.entry;
    // These four keys have no row in the table, yet the save must still write them.
    for (const char* key : {"Common/HomeDir", "Language/Directory", "SkinEngine/Directory", "Diff/Directory"})
        EXPECT_TRUE(file.contains(key)) << key;

    // A fresh object, so every value compared below can only have come from the file.
    CVekAppState again;
    ASSERT_TRUE(again.LoadSettings());
    EXPECT_TRUE(again.GetSettingsProblems().empty());
    for (const Setting& s : Settings()) {
        SCOPED_TRACE(std::string(s.section) + "\\" + s.entry);
        if (s.number)
            EXPECT_EQ(s.number(again), s.otherNumber);
        else
            EXPECT_EQ(s.text(again).str(), s.otherText);
    }
    EXPECT_EQ(U8(again.GetDiffFolder()), "/d/i,f f/");
}

// The stored Language and SkinEngine folders are ignored. The stored Logger folder is used, but it
// gains a trailing slash.
TEST_F(SettingsTest, FoldersComeFromTheProgramFolderAndEndWithASlash) {
    WriteIni(
        "[Logger]\nDirectory=/var/log/q\n[Language]\nDirectory=/elsewhere/\n[SkinEngine]\nDirectory=/x/\n");
    CVekAppState state;
    state.LoadSettings();
    // The home folder is expected to be the folder holding the running test binary, found through
    // the Linux /proc/self/exe link.
    const std::string home = std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(U8(state.HomeFolder), home);
    // weakly_canonical folds the ".." even though the share folder need not exist, so the expected
    // path has the same form that the state computes.
    const std::string share =
        std::filesystem::weakly_canonical(std::filesystem::path(home) / "../share/Quillon").string() + "/";
    EXPECT_EQ(U8(state.ShareFolder), share);
    // Languages and skins always lie in the read-only share folder, whatever is stored.
    EXPECT_EQ(U8(state.LanguagesFolder), share + "Languages/");
    EXPECT_EQ(U8(state.SkinsFolder), share + "Skins/");
    EXPECT_EQ(U8(state.HelpFile), share + "help");
    // The file stores "/var/log/q" without a slash; it is read back with one.
    EXPECT_EQ(U8(state.LogFolder), "/var/log/q/");
}

TEST_F(SettingsTest, RelativeFoldersAreTakenFromTheConfigurationFolder) {
    // Started in a folder of its own: nothing may land there.
    const std::string started = m_root.path("started");
    std::filesystem::create_directories(started);
    const std::string before = std::filesystem::current_path().string();
    // The process moves into an empty folder, so any file or folder created relative to the
    // current folder would show up there. It is checked at the end.
    ASSERT_EQ(::chdir(started.c_str()), 0);
    // "./s/../Sessions" must be normalised to "Sessions/" under the configuration folder, while
    // "d/" keeps a single slash.
    WriteIni("[Logger]\nDirectory=logs\n[SessionManager]\nDirectory=./s/../Sessions\n[Diff]\nDirectory=d/\n");
    CVekAppState state;
    state.LoadSettings();
    const std::string config =
        m_root.path("config") + "/Vorlane Technologies/Mirrant x64 for MS Access & MS SQL/";
    EXPECT_EQ(U8(state.LogFolder), config + "logs/");
    EXPECT_EQ(U8(state.SessionsFolder), config + "Sessions/");
    EXPECT_EQ(U8(state.GetDiffFolder()), config + "d/");
    // Three stored values are relative, and each adds one problem.
    EXPECT_EQ(state.GetSettingsProblems().size(), 3u) << "each is reported";
    EXPECT_TRUE(std::filesystem::is_directory(config + "Sessions")) << "the store opened its folder there";
    EXPECT_TRUE(std::filesystem::is_empty(started));
    // The current folder belongs to the whole process, so it is restored for the tests that
    // follow.
    ASSERT_EQ(::chdir(before.c_str()), 0);
}

// An empty stored value falls back to its default for the folders and the log file name, but not
// for Skin2.
TEST_F(SettingsTest, AnEmptyStoredFolderOrNameTakesTheDefault) {
    WriteIni("[Logger]\nDirectory=\nLogFileName=\n[SessionManager]\nDirectory=\n[Diff]\nDirectory=\n"
             "[SkinEngine]\nSkin2=\n");
    CVekAppState state;
    state.LoadSettings();
    EXPECT_EQ(U8(state.LogFolder), DataFolder() + "LOG/");
    EXPECT_EQ(U8(state.LogFileName), "Quillon.log");
    EXPECT_EQ(U8(state.SessionsFolder), DataFolder() + "Quillon Sessions/");
    EXPECT_EQ(U8(state.GetDiffFolder()), DataFolder() + "Quillon Diffs/");
    // A skin stored empty is a choice, not a missing value.
    EXPECT_EQ(U8(state.Skin), "");
}

// "yes please" is not a number, and 99999999999 does not fit in an int, so both take their
// defaults (1 and 0). QSettings reads the comma in "Dark, Light" as a list, not a single text, so
// the default skin is used.
TEST_F(SettingsTest, AValueOfTheWrongTypeTakesItsDefaultAndIsNamed) {
    WriteIni("[Common]\nConfirmExit=yes please\n[SessionManager]\nAutoLoad=99999999999\nAutoStore= 0 \n"
             "[SkinEngine]\nSkin2=Dark, Light\n");
    CVekAppState state;
    state.LoadSettings();
    EXPECT_EQ(state.ConfirmExit, 1);
    EXPECT_EQ(state.AutoLoad, 0);
    EXPECT_EQ(state.AutoStore, 0); // blanks around a number are no fault
    EXPECT_EQ(U8(state.Skin), "Rather Dark.skf");
    const CStringList& problems = state.GetSettingsProblems();
    // There are exactly three problems; the blanks around " 0 " are not counted.
    ASSERT_EQ(problems.size(), 3u);
    for (const char* value :
         {"ConfirmExit = \"yes please\"", "AutoLoad = \"99999999999\"", "Skin2 = \"Dark, Light\""}) {
        bool named = false;
        for (const CString& p : problems)
            named |= U8(p).find(value) != std::string::npos && U8(p).find(IniPath()) == 0;
        EXPECT_TRUE(named) << value;
    }
    // Writing keeps the file as the user left it, beside the new one.
    std::ifstream before(IniPath(), std::ios::binary);
    const std::string original{std::istreambuf_iterator<char>(before), {}};
    // The save must first copy the file as the user left it to a ".old" file beside it, byte for
    // byte.
    ASSERT_TRUE(state.SaveSettings());
    std::ifstream kept(IniPath() + ".old", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), original);
    struct stat st;
    ASSERT_EQ(::stat((IniPath() + ".old").c_str(), &st), 0);
    // The kept copy is private to the user, like the settings file itself.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // After the save, the problems list holds a single entry that points the user to the ".old"
    // copy.
    ASSERT_EQ(state.GetSettingsProblems().size(), 1u);
    EXPECT_NE(U8(state.GetSettingsProblems()[0]).find(".old"), std::string::npos);
}

TEST_F(SettingsTest, ASettingsFileThatCannotBeParsedIsNeverWrittenOver) {
    // The "[Logger" line has no closing bracket, so the file cannot be parsed.
    const std::string damaged = "[Common]\nConfirmExit=0\n[Logger\nDirectory=/keep/\n";
    WriteIni(damaged);
    CVekAppState state;
    state.LoadSettings();
    ASSERT_FALSE(state.GetSettingsProblems().empty());
    EXPECT_NE(U8(state.GetSettingsProblems()[0]).find(IniPath()), std::string::npos);
    // The save refuses, and the damaged file must stay exactly as it was.
    EXPECT_FALSE(state.SaveSettings());
    std::ifstream in(IniPath(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
}

TEST_F(SettingsTest, TheSettingsFileIsPrivateInPrivateFolders) {
    CVekAppState state;
    state.LoadSettings();
    ASSERT_TRUE(state.SaveSettings());
    struct stat st;
    ASSERT_EQ(::stat(IniPath().c_str(), &st), 0);
    // The settings file is readable and writable only by its owner.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Both levels made for it (the maker's folder and the config folder) are 0700.
    for (const std::string& folder :
         {m_root.path("config"), m_root.path("config") + "/Vorlane Technologies"}) {
        ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
}

TEST_F(SettingsTest, ASettingsFileThatCannotBeWrittenIsReported) {
    // The maker's folder is taken by a file.
    std::filesystem::create_directories(m_root.path("config"));
    // A plain file stands where the maker's folder should be, so creating the settings folder
    // fails.
    std::ofstream(m_root.path("config") + "/Vorlane Technologies") << "x";
    CVekAppState state;
    state.LoadSettings();
    EXPECT_FALSE(state.SaveSettings());
    ASSERT_EQ(state.GetSettingsProblems().size(), 1u);
    // The one problem must name the path part that could not be made.
    EXPECT_NE(U8(state.GetSettingsProblems()[0]).find("Vorlane Technologies"), std::string::npos);
}

} // namespace
