// The command line of the transfer tool: which two databases (an Access file,
// or an SQL Server / Azure SQL database given by host, port, database,
// schema and user), copy or synchronise, threads, chunking, the folder of
// the difference scripts and the trigger mode.
//
// Relies on nothing but the standard library. Guarantees: a password never
// comes from the command line; only the name of an environment variable that
// holds it does, or it is asked for at the terminal (see ResolvePasswords).
// Everything is checked here, before any connection is made; a bad line gives
// a message and no options.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace transfer {

enum class EngineKind { Access, SqlServer, Azure };
// Synchronise inserts, updates and deletes; SynchroniseKeep inserts and
// updates only, keeping the destination rows the source lacks.
enum class Mode { Copy, Synchronise, SynchroniseKeep };

struct DatabaseOptions {
    EngineKind kind = EngineKind::Access;
    // The file path for Access; the database name for the servers.
    std::string database;
    std::string host = "127.0.0.1";
    int port = 1433;
    std::string schema = "dbo";
    std::string user;
    // The environment variable holding the password; empty: ask at the
    // terminal (servers) or no password (Access). An Access destination file
    // the run makes new is made with this password.
    std::string passwordVariable;
    // Filled by ResolvePasswords, never by the parser.
    std::string password;
};

struct Options {
    DatabaseOptions source;
    DatabaseOptions destination;
    Mode mode = Mode::Copy;
    int threads = 1;
    // 0: tables are not split; otherwise the rows per chunk.
    int chunkSize = 0;
    // Empty: no difference scripts.
    std::string scriptsFolder;
    // Trigger mode: a history table in both databases and triggers that
    // record every change by key (both sides must be servers).
    bool withTriggers = false;
    // The history is kept for later runs, which apply only the recorded
    // changes; without it the triggers are dropped and each run compares.
    bool keepHistory = false;
    // Triggers on the source only; the destination's are dropped.
    bool triggersOnSourceOnly = false;
    // Every table's three triggers are made again.
    bool recreateTriggers = false;
    // The changes recorded on either side go to the other (the later change
    // of a row wins).
    bool twoWay = false;
};

struct ParseResult {
    std::optional<Options> options;
    // Why the line was refused, or the usage text when help was asked for.
    std::string message;
    bool help = false;
};

ParseResult ParseOptions(const std::vector<std::string>& arguments);
std::string UsageText();

// Asks for one password; the text is the prompt. Returns nullopt when no
// answer can be had (no terminal).
using PasswordPrompt = std::function<std::optional<std::string>(const std::string& prompt)>;
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Fills both passwords: from the named environment variable when one is
// named (a variable that is not set is an error, not an empty password);
// else, for a server, from the prompt; else (Access) none. Empty on
// success, else the reason.
std::string ResolvePasswords(Options& options, const EnvironmentLookup& environment,
                             const PasswordPrompt& prompt);

// The real sources: getenv, and the controlling terminal with echo off.
std::optional<std::string> ProcessEnvironment(const std::string& name);
std::optional<std::string> TerminalPrompt(const std::string& prompt);

} // namespace transfer
