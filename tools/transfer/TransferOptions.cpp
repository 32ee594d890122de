// The transfer tool's command line (see TransferOptions.h).
#include "TransferOptions.h"

#include "PasswordInput.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include <unistd.h>

namespace transfer {

namespace {

// Whole decimal numbers in a range; anything else is refused rather than
// read as far as it goes.
std::optional<int> ParseNumber(const std::string& text, int low, int high) {
    // Digits only, at most nine: "+5", " 7" and "12abc" are refused, "007" gives 7, and nine
    // digits (at most 999999999) always fit an int, so atoi cannot overflow.
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    const int value = std::atoi(text.c_str());
    // The range is inclusive at both ends: ParseNumber("16", 1, 16) gives 16, "17" gives nullopt.
    if (value < low || value > high) return std::nullopt;
    return value;
}

// Exact, case-sensitive names only: "Access" or "MSSQL" are refused.
std::optional<EngineKind> ParseKind(const std::string& text) {
    if (text == "access") return EngineKind::Access;
    if (text == "mssql") return EngineKind::SqlServer;
    if (text == "azure") return EngineKind::Azure;
    return std::nullopt;
}

// Checks one side once the whole line is read.
std::string CheckSide(const DatabaseOptions& side, const std::string& name) {
    // Only the database is required for an Access side; a server side also needs its login, host,
    // port and schema keeping their defaults.
    if (side.database.empty()) return "--" + name + "-database is missing";
    if (side.kind != EngineKind::Access && side.user.empty())
        return "--" + name + "-user is missing (a server needs a login)";
    return {};
}

} // namespace

// The same text ParseOptions hands back in its message when --help or -h is given.
std::string UsageText() {
    return "usage: transfer --source KIND --source-database NAME [side options]\n"
           "                --destination KIND --destination-database NAME [side options]\n"
           "                [--mode copy|sync|sync-keep] [--threads N] [--chunk-size ROWS]\n"
           "                [--scripts FOLDER] [--with-triggers [--keep-history]\n"
           "                [--triggers-on-source-only] [--recreate-triggers] [--two-way]]\n"
           "\n"
           "KIND is access, mssql or azure. For access, NAME is the file's path.\n"
           "Side options, each after --source- or --destination-:\n"
           "  host H (127.0.0.1), port P (1433), schema S (dbo), user U,\n"
           "  password-env VAR: the environment variable holding the password.\n"
           "A server's password is otherwise asked for at the terminal; it is never\n"
           "taken from the command line. An Access file's password is its database\n"
           "password: a new destination file is made with --destination-password-env's\n"
           "(an .accdb is then encrypted with it; an .mdb keeps it as its password).\n"
           "--mode copy (default) re-creates every table and copies its rows; sync\n"
           "inserts, updates and deletes rows so the destination equals the source;\n"
           "sync-keep inserts and updates only, keeping rows the source lacks.\n"
           "--threads N (1..16). --chunk-size ROWS splits a table only when it comes\n"
           "from an mssql or azure source, has a key, holds more than 40000 rows and\n"
           "--threads is 2 or more (never with --keep-history): into chunks of at\n"
           "most ROWS rows when it holds more than N x ROWS rows, else into at most N\n"
           "chunks of about equal size; the threads read the chunks side by side.\n"
           "Any other table is copied whole. --scripts FOLDER writes the diff and\n"
           "undiff scripts there.\n"
           "--with-triggers keeps a history_store table in both databases and insert,\n"
           "update and delete triggers on every keyed table that record each change by\n"
           "key (both sides mssql or azure). --keep-history keeps that history, so later\n"
           "runs apply only the recorded changes; without it the triggers are dropped\n"
           "and every run compares whole tables. --triggers-on-source-only drops the\n"
           "destination's triggers, --recreate-triggers makes every trigger again.\n"
           "--two-way (with --keep-history) applies the changes recorded on either\n"
           "side to the other; where both changed a row, the later change wins.\n"
           "Exit status: 0 completed, 1 failed, 2 completed with errors, 3 stopped,\n"
           "4 bad command line.\n";
}

ParseResult ParseOptions(const std::vector<std::string>& arguments) {
    // result.options stays empty until every check below has passed, so any early return leaves no
    // options.
    ParseResult result;
    Options options;
    bool haveSource = false, haveDestination = false;
    // Every refusal goes through here: empty options and the reason as message, with help left
    // false.
    auto refuse = [&result](const std::string& why) {
        result.options.reset();
        result.message = why;
        return result;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Help wins only where it is reached: an earlier argument already refused returns its own
        // reason first.
        if (argument == "--help" || argument == "-h") {
            result.help = true;
            result.message = UsageText();
            return result;
        }
        // A password on the command line would show in the process list and
        // the shell's history: refused whatever its spelling.
        if (argument.find("password") != std::string::npos &&
            argument.find("password-env") == std::string::npos)
            return refuse("passwords are not taken from the command line; use --source-password-env or "
                          "--destination-password-env, or answer the prompt");
        // Values are consumed with their option (the ++i below), so this test and the password
        // test above see only option names, never the value after them.
        if (argument.rfind("--", 0) != 0) return refuse("unexpected argument '" + argument + "'");
        // The switches of the trigger mode take no value.
        const std::pair<const char*, bool Options::*> switches[] = {
            {"--with-triggers", &Options::withTriggers},
            {"--keep-history", &Options::keepHistory},
            {"--triggers-on-source-only", &Options::triggersOnSourceOnly},
            {"--recreate-triggers", &Options::recreateTriggers},
            {"--two-way", &Options::twoWay},
        };
        bool isSwitch = false;
        for (const auto& [text, member] : switches)
            if (argument == text) {
                options.*member = true;
                isSwitch = true;
            }
        if (isSwitch) continue;
        // A value-taking option as the last argument is refused instead of reading past the end.
        if (i + 1 >= arguments.size()) return refuse(argument + " needs a value");
        const std::string& value = arguments[++i];
        // Drops the leading "--": "--source-host" becomes "source-host".
        const std::string name = argument.substr(2);

        // Repeating --source or --destination keeps the last kind given, as every repeated option
        // below does.
        if (name == "source" || name == "destination") {
            auto kind = ParseKind(value);
            if (!kind) return refuse("unknown engine '" + value + "' (access, mssql or azure)");
            (name == "source" ? options.source : options.destination).kind = *kind;
            (name == "source" ? haveSource : haveDestination) = true;
            continue;
        }
        if (name == "mode") {
            if (value == "copy")
                options.mode = Mode::Copy;
            else if (value == "sync")
                options.mode = Mode::Synchronise;
            else if (value == "sync-keep")
                options.mode = Mode::SynchroniseKeep;
            else
                return refuse("unknown mode '" + value + "' (copy, sync or sync-keep)");
            continue;
        }
        if (name == "threads") {
            auto threads = ParseNumber(value, 1, 16);
            if (!threads) return refuse("--threads takes a number from 1 to 16");
            options.threads = *threads;
            continue;
        }
        if (name == "chunk-size") {
            // Up to 100000000 rows, which nine digits hold, so ParseNumber's length limit never
            // cuts a valid size.
            auto rows = ParseNumber(value, 1, 100000000);
            if (!rows) return refuse("--chunk-size takes a number of rows from 1 to 100000000");
            options.chunkSize = *rows;
            continue;
        }
        if (name == "scripts") {
            if (value.empty()) return refuse("--scripts needs a folder");
            options.scriptsFolder = value;
            continue;
        }

        // "source-" is 7 characters and "destination-" 12, so field is what follows the side's
        // prefix; "--source-" alone gives an empty field and is refused as unknown.
        DatabaseOptions* side = nullptr;
        std::string field;
        if (name.rfind("source-", 0) == 0) {
            side = &options.source;
            field = name.substr(7);
        } else if (name.rfind("destination-", 0) == 0) {
            side = &options.destination;
            field = name.substr(12);
        }
        if (!side) return refuse("unknown option " + argument);
        if (field == "database") {
            // The database may be given empty here; CheckSide refuses it once the line is read, so
            // its message names the missing option.
            side->database = value;
        } else if (field == "host") {
            if (value.empty()) return refuse(argument + " needs a host");
            side->host = value;
        } else if (field == "port") {
            auto port = ParseNumber(value, 1, 65535);
            if (!port) return refuse(argument + " takes a port from 1 to 65535");
            side->port = *port;
        } else if (field == "schema") {
            // An empty schema or user is accepted here; a server side's empty user is refused
            // later by CheckSide.
            side->schema = value;
        } else if (field == "user") {
            side->user = value;
        } else if (field == "password-env") {
            if (value.empty()) return refuse(argument + " needs a variable name");
            side->passwordVariable = value;
        } else {
            return refuse("unknown option " + argument);
        }
    }
    // The trigger switches are checked only after the whole line, so their order on the line does
    // not matter: "--keep-history --with-triggers" is accepted.
    if (!options.withTriggers &&
        (options.keepHistory || options.triggersOnSourceOnly || options.recreateTriggers))
        return refuse(
            "--keep-history, --triggers-on-source-only and --recreate-triggers need --with-triggers");
    // Both ways only from the history: each side's triggers record its changes.
    if (options.twoWay && (!options.keepHistory || options.triggersOnSourceOnly))
        return refuse("--two-way needs --with-triggers --keep-history and triggers on both sides");
    // Both kinds are checked before the sides, so a missing --source is reported ahead of a
    // missing database.
    if (!haveSource) return refuse("--source is missing");
    if (!haveDestination) return refuse("--destination is missing");
    if (auto why = CheckSide(options.source, "source"); !why.empty()) return refuse(why);
    if (auto why = CheckSide(options.destination, "destination"); !why.empty()) return refuse(why);
    result.options = options;
    return result;
}

std::string ResolvePasswords(Options& options, const EnvironmentLookup& environment,
                             const PasswordPrompt& prompt) {
    // The source is resolved first; the first failure returns at once, so the destination is then
    // not asked for.
    for (auto* side : {&options.source, &options.destination}) {
        const std::string role = side == &options.source ? "source" : "destination";
        // Cleared first, so a second call never keeps a password from the one before.
        side->password.clear();
        if (!side->passwordVariable.empty()) {
            auto value = environment(side->passwordVariable);
            // A variable that is set but empty gives an empty password; only an unset one is
            // refused.
            if (!value) return "the environment variable " + side->passwordVariable + " is not set";
            side->password = *value;
            continue;
        }
        // An Access side without a variable gets no password and no prompt.
        if (side->kind == EngineKind::Access) continue;
        // The prompt names login, database and host for either server kind, so the user can tell
        // the two sides apart.
        auto answer = prompt("Password of " + side->user + " for the " + role + " database " +
                             side->database + " on " + side->host + ": ");
        if (!answer)
            return "no password for the " + role + " database: name a variable with --" + role +
                   "-password-env, or run at a terminal";
        side->password = *answer;
    }
    return {};
}

std::optional<std::string> ProcessEnvironment(const std::string& name) {
    // getenv returns null only for an unset name, so an empty value comes back as an empty string,
    // not nullopt.
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> TerminalPrompt(const std::string& prompt) {
    // Hands the prompt to tools::askTerminal; a nullopt answer makes ResolvePasswords refuse the
    // run with its hint.
    return tools::askTerminal(prompt);
}

} // namespace transfer
