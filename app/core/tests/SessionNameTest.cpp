// The one session-name rule, walked through every place a name is taken:
// the rule itself, the command line, the session store and a scheduled
// task's command file. A name one of them takes, all of them take, so a
// session saved under any name can be run by it and scheduled.
#include "SessionName.h"
#include "CSchedulerBatchFile.h"
#include "CVekSessionManager.h"
#include "CommandLine.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using quillon::SessionNameFault;

// Each row pairs a name with the fault the rule must report for it; why is shown through
// SCOPED_TRACE, so a failing row says which case broke.
struct NameCase {
    std::string name; // UTF-8, as a command line gives it
    SessionNameFault fault;
    const char* why;
};

// Rows whose fault is None must pass every check below, and all others must be refused everywhere.
// The length rows mark the edge: 200 bytes is accepted and 201 is TooLong.
const NameCase kNames[] = {
    {"Shop", SessionNameFault::None, "a plain name"},
    {"Nightly [Mirrant__Shop] 100% 'x' $(y)", SessionNameFault::None, "brackets, quotes, shell signs"},
    {"\xEF\xBB\xBFShop", SessionNameFault::None, "a leading U+FEFF is a character like others"},
    {"Сессия №2 東京 \xF0\x9F\x98\x80", SessionNameFault::None, "any script, an astral character"},
    {" lead and trail ", SessionNameFault::None, "blanks"},
    {".hidden", SessionNameFault::None, "a leading dot"},
    {std::string(200, 'n'), SessionNameFault::None, "the longest: its temporary file fits a file name"},
    {std::string(201, 'n'), SessionNameFault::TooLong, "one byte longer"},
    {"", SessionNameFault::Empty, "empty"},
    {".", SessionNameFault::DotName, "the folder itself"},
    {"..", SessionNameFault::DotName, "the folder above"},
    {"a/b", SessionNameFault::FileNameCharacter, "a path separator"},
    {"a\\b", SessionNameFault::FileNameCharacter, "a backslash"},
    {"say \"hi\"", SessionNameFault::FileNameCharacter, "the command line's quote"},
    {"a:b", SessionNameFault::FileNameCharacter, "a colon"},
    {"a*b?c<d>e|f", SessionNameFault::FileNameCharacter, "the others of the nine"},
    {"tab\there", SessionNameFault::ControlCharacter, "a tab"},
    {"two\nlines", SessionNameFault::ControlCharacter, "a line feed"},
    {"cr\rhere", SessionNameFault::ControlCharacter, "a carriage return"},
    {"esc\x1B[31m", SessionNameFault::ControlCharacter, "ESC: a terminal escape"},
    {"del\x7F", SessionNameFault::ControlCharacter, "DEL"},
    {"c1\xC2\x9B", SessionNameFault::ControlCharacter, "U+009B, the one-character CSI"},
    {std::string("nul\0x", 5), SessionNameFault::ControlCharacter, "NUL"},
};

// A refused control character is named by its code, whichever it is.
TEST(SessionName, ARefusedControlCharacterIsNamedByItsCode) {
    // Each expected code is "U+" followed by four upper-case hex digits, and it closes the
    // message.
    const struct {
        std::string name;
        const char* code;
    } cases[] = {
        {"tab\there", "U+0009"}, {"esc\x1B[2J", "U+001B"}, {"c1\xC2\x9B", "U+009B"}, {"del\x7F", "U+007F"}};
    // Each case shows that the refusal text is built from the character's own code, not from a
    // fixed list of names.
    for (const auto& c : cases)
        EXPECT_EQ(quillon::SessionNameRefusal(CString::FromUtf8(c.name)),
                  std::string("the session name holds the control character ") + c.code);
}

// For every row, five outcomes must agree with the row's fault: the fault itself, the refusal
// text, parsing /Session:, storing and loading, and writing the task command file.
TEST(SessionName, OneRuleForTheStoreTheCommandLineAndTheTaskCommandFile) {
    tessel::testing::TempFolder temp("session-names");
    CVekSessionManager store;
    // The version and folders match those SessionStoreTest uses, so this store writes the same
    // kind of file.
    store.SetVersion(4, 1);
    store.SetSecretKeyFile(temp.path("data/session.key"));
    store.SetSessionFolder(CString(temp.path("sessions")));
    const std::string helper = temp.path("bin/Quillon_Cons");
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.why);
        const CString name = CString::FromUtf8(c.name);
        // Every check below compares against this one flag, so a single place that takes or
        // refuses a name on its own makes the test fail.
        const bool accepted = c.fault == SessionNameFault::None;
        EXPECT_EQ(quillon::SessionNameFaultOf(name), c.fault);
        // The refusal text is empty exactly when the name is accepted; on a mismatch the text
        // itself is printed.
        EXPECT_EQ(quillon::SessionNameRefusal(name).empty(), accepted) << quillon::SessionNameRefusal(name);

        // The name arrives the way it would from a real command line: one argument, glued to the
        // /Session: switch.
        const quillon::CommandLine line = quillon::ParseCommandLine({"/Session:" + c.name});
        EXPECT_EQ(line.Mode == quillon::StartMode::Session, accepted) << line.Error;
        if (accepted) {
            EXPECT_EQ(line.Session, name);
        }

        // (The store takes an empty name for "the name the session has".)
        bool stored = false;
        // An exception from the store counts the same as a false return, so a refused name may
        // fail either way. The empty name is never passed in, since the store would read it as the
        // current session's name.
        try {
            stored = !name.IsEmpty() && store.StoreSessionFile(name, 0, nullptr, nullptr) != 0;
        } catch (const CVekSessionManagerException&) {
        }
        EXPECT_EQ(stored, accepted);
        if (accepted) {
            // Loading the name again checks that the stored file is found under exactly this name.
            EXPECT_NO_THROW(store.LoadSessionFile(name)) << "stored, so found again by its name";
        }

        CSchedulerBatchFile file;
        // Every row writes to the same task.sh, so each Write replaces the last. On refusal, Write
        // returns false and fills why, which is printed on failure.
        file.Set(temp.path("data/tasks/task.sh"), name, helper);
        std::string why;
        EXPECT_EQ(file.Write(why), accepted) << why;
    }
}

TEST(SessionName, BytesThatAreNotTextAndLoneSurrogatesAreRefused) {
    // Each byte string must be refused in two places: CheckSessionName's message contains "not
    // UTF-8", and the command line ends in StartMode::Refused.
    for (const std::string bytes : {"a\xFF", "\xC0\xAF", "\xED\xA0\x80", "cut\xE2\x82"}) {
        SCOPED_TRACE(bytes);
        EXPECT_NE(quillon::CheckSessionName(bytes).find("not UTF-8"), std::string::npos);
        EXPECT_EQ(quillon::ParseCommandLine({"/Session:" + bytes}).Mode, quillon::StartMode::Refused);
    }
    // These names are built directly as UTF-16, so the lone surrogates reach the rule without any
    // UTF-8 decoding in between. One has a high surrogate at the end, the other a low surrogate at
    // the start.
    EXPECT_EQ(quillon::SessionNameFaultOf(CString(std::u16string(u"a\xD800"))), SessionNameFault::NotText);
    EXPECT_EQ(quillon::SessionNameFaultOf(CString(std::u16string(u"\xDC00z"))), SessionNameFault::NotText);
}

} // namespace
