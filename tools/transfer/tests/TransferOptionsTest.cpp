// The transfer tool's command line: what it accepts, what it refuses (a
// password above all), and where passwords come from.
#include "TransferOptions.h"

#include <gtest/gtest.h>

#include <map>

using namespace transfer;

namespace {

// Splits only at single spaces and drops the empty words that runs of spaces leave; nothing is
// quoted, so "--source-port 14 33" becomes three words, which the refused lines below rely on to
// give an unexpected argument.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (c == ' ') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// The least a line needs for two server sides, with no password options; the trailing space keeps
// an appended option a separate word, as in kServers + "--mode sync-keep".
const std::string kServers = "--source mssql --source-database a --source-user u "
                             "--destination mssql --destination-database b --destination-user u ";

} // namespace

TEST(TransferOptions, AWholeLineIsReadIntoBothSidesAndTheRunOptions) {
    ParseResult parsed =
        ParseOptions(Split("--source access --source-database /tmp/a.mdb --source-password-env SRCPW "
                           "--destination azure --destination-database shop --destination-host db.example "
                           "--destination-port 14330 --destination-schema sales --destination-user ann "
                           "--mode sync --threads 4 --chunk-size 5000 --scripts /tmp/out"));
    ASSERT_TRUE(parsed.options) << parsed.message;
    const Options& o = *parsed.options;
    EXPECT_EQ(o.source.kind, EngineKind::Access);
    EXPECT_EQ(o.source.database, "/tmp/a.mdb");
    EXPECT_EQ(o.source.passwordVariable, "SRCPW");
    EXPECT_EQ(o.destination.kind, EngineKind::Azure);
    EXPECT_EQ(o.destination.host, "db.example");
    EXPECT_EQ(o.destination.port, 14330);
    EXPECT_EQ(o.destination.schema, "sales");
    EXPECT_EQ(o.destination.user, "ann");
    EXPECT_EQ(o.mode, Mode::Synchronise);
    EXPECT_EQ(o.threads, 4);
    EXPECT_EQ(o.chunkSize, 5000);
    EXPECT_EQ(o.scriptsFolder, "/tmp/out");

    // With only the required options, every other setting takes the parser's default, checked here
    // on the source side.
    ParseResult defaults = ParseOptions(Split(kServers));
    ASSERT_TRUE(defaults.options);
    EXPECT_EQ(defaults.options->mode, Mode::Copy);
    EXPECT_EQ(defaults.options->threads, 1);
    EXPECT_EQ(defaults.options->chunkSize, 0);
    EXPECT_EQ(defaults.options->source.host, "127.0.0.1");
    EXPECT_EQ(defaults.options->source.port, 1433);
    EXPECT_EQ(defaults.options->source.schema, "dbo");

    // sync-keep is a mode of its own and, read alone, leaves the trigger mode off.
    ParseResult keep = ParseOptions(Split(kServers + "--mode sync-keep"));
    ASSERT_TRUE(keep.options) << keep.message;
    EXPECT_EQ(keep.options->mode, Mode::SynchroniseKeep);
    EXPECT_FALSE(keep.options->withTriggers);
}

// The trigger mode's switches take no value, so they stand anywhere.
TEST(TransferOptions, TheTriggerSwitchesAreReadWithoutValues) {
    struct Case {
        std::string line;
        bool with, keep, sourceOnly, recreate, twoWay;
    } cases[] = {
        {"--with-triggers", true, false, false, false, false},
        {"--with-triggers --keep-history --mode sync", true, true, false, false, false},
        {"--recreate-triggers --with-triggers --triggers-on-source-only", true, false, true, true, false},
        {"--two-way --with-triggers --keep-history --mode sync", true, true, false, false, true},
    };
    // Each case's switches come before kServers, so they are read ahead of the required options as
    // well as after them.
    for (const Case& c : cases) {
        ParseResult parsed = ParseOptions(Split(c.line + " " + kServers));
        ASSERT_TRUE(parsed.options) << c.line << " -> " << parsed.message;
        EXPECT_EQ(parsed.options->withTriggers, c.with) << c.line;
        EXPECT_EQ(parsed.options->keepHistory, c.keep) << c.line;
        EXPECT_EQ(parsed.options->triggersOnSourceOnly, c.sourceOnly) << c.line;
        EXPECT_EQ(parsed.options->recreateTriggers, c.recreate) << c.line;
        EXPECT_EQ(parsed.options->twoWay, c.twoWay) << c.line;
    }
    // Every trigger switch must also be named in the usage text.
    const std::string usage = UsageText();
    for (const char* name : {"--with-triggers", "--keep-history", "--triggers-on-source-only",
                             "--recreate-triggers", "--two-way"})
        EXPECT_NE(usage.find(name), std::string::npos) << name;
}

TEST(TransferOptions, BadLinesAreRefusedWithTheReason) {
    struct Case {
        std::string line;
        std::string reasonHolds;
    };
    // Each line must be refused, and its message need only contain reasonHolds as a piece;
    // "--threads 4x" gets the range message, so the 4 before the x is not taken.
    const std::vector<Case> cases = {
        // A password on the command line shows in the process list.
        {kServers + "--source-password secret", "passwords are not taken"},
        {kServers + "--destination-password=secret", "passwords are not taken"},
        {kServers + "--password secret", "passwords are not taken"},
        {"--source-database a --destination mssql --destination-database b --destination-user u",
         "--source is missing"},
        {"--source access --source-database a", "--destination is missing"},
        {"--source access --destination access --destination-database b", "--source-database is missing"},
        {"--source access --source-database a --destination mssql --destination-database b",
         "--destination-user is missing"},
        {"--source oracle --source-database a", "unknown engine"},
        {kServers + "--mode mirror", "unknown mode"},
        {kServers + "--threads 0", "1 to 16"},
        {kServers + "--threads 17", "1 to 16"},
        {kServers + "--threads 4x", "1 to 16"},
        {kServers + "--chunk-size -5", "--chunk-size"},
        {kServers + "--source-port 70000", "port"},
        {kServers + "--source-port 14 33", "unexpected argument"},
        {kServers + "--threads", "needs a value"},
        {kServers + "--source-colour red", "unknown option"},
        {kServers + "--verbose yes", "unknown option"},
        {kServers + "--keep-history", "need --with-triggers"},
        {kServers + "--recreate-triggers", "need --with-triggers"},
        {kServers + "--two-way --with-triggers", "--two-way needs"},
        {kServers + "--two-way --with-triggers --keep-history --triggers-on-source-only", "--two-way needs"},
    };
    // A refused line gives no options at all, only the message.
    for (const Case& c : cases) {
        ParseResult parsed = ParseOptions(Split(c.line));
        EXPECT_FALSE(parsed.options) << c.line;
        EXPECT_NE(parsed.message.find(c.reasonHolds), std::string::npos)
            << c.line << " -> " << parsed.message;
    }
}

TEST(TransferOptions, PasswordsComeFromTheNamedVariableOrThePromptNeverElsewhere) {
    // EMPTYPW is set to the empty text, so it stands apart from a name that is not set at all.
    std::map<std::string, std::string> environment = {{"SRCPW", "from-env"}, {"EMPTYPW", ""}};
    // A name missing from the map answers nullopt, as an unset variable does.
    auto lookup = [&](const std::string& name) -> std::optional<std::string> {
        auto it = environment.find(name);
        if (it == environment.end()) return std::nullopt;
        return it->second;
    };
    std::vector<std::string> prompts;
    // Records each text it shows and always answers "typed", so a test can count the prompts and
    // see which side was asked.
    auto prompt = [&](const std::string& text) -> std::optional<std::string> {
        prompts.push_back(text);
        return std::string("typed");
    };
    // Answers nothing, as when no terminal can be asked.
    auto noTerminal = [&](const std::string&) -> std::optional<std::string> { return std::nullopt; };

    // A server side without a variable is asked; the variable wins otherwise.
    Options servers = *ParseOptions(Split(kServers + "--source-password-env SRCPW")).options;
    // An empty return means every password was found; the source takes its variable and only the
    // destination, which has none, is prompted, once.
    EXPECT_EQ(ResolvePasswords(servers, lookup, prompt), "");
    EXPECT_EQ(servers.source.password, "from-env");
    EXPECT_EQ(servers.destination.password, "typed");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find("destination"), std::string::npos);

    // An empty variable is an empty password; a missing one is an error,
    // never an empty password.
    Options empty = *ParseOptions(Split(kServers + "--source-password-env EMPTYPW --destination-password-env "
                                                   "EMPTYPW"))
                         .options;
    // Both sides name EMPTYPW and noTerminal would refuse if asked, so success shows the empty
    // value was taken without a prompt.
    EXPECT_EQ(ResolvePasswords(empty, lookup, noTerminal), "");
    EXPECT_EQ(empty.source.password, "");
    Options missing = *ParseOptions(Split(kServers + "--source-password-env NOSUCHPW")).options;
    // The prompt is at hand yet not used: a named variable that is unset is an error naming it.
    EXPECT_NE(ResolvePasswords(missing, lookup, prompt).find("NOSUCHPW is not set"), std::string::npos);

    // No terminal and no variable: refused before any connection.
    Options unattended = *ParseOptions(Split(kServers)).options;
    // Neither side names a variable and nothing can be asked, so the source, the first side
    // resolved, is the one refused.
    EXPECT_NE(ResolvePasswords(unattended, lookup, noTerminal).find("no password for the source"),
              std::string::npos);

    // An Access file is opened without a password unless a variable names one.
    prompts.clear();
    Options files = *ParseOptions(Split("--source access --source-database a.mdb --destination access "
                                        "--destination-database b.mdb"))
                         .options;
    // Access sides without variables resolve with no prompt and keep the empty password.
    EXPECT_EQ(ResolvePasswords(files, lookup, prompt), "");
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(files.source.password, "");
}
