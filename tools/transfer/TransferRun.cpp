// One transfer run from the command line (see TransferRun.h).
#include "TransferRun.h"

#include "AccessUnwrapNotes.h"
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessDatabaseConnectionInfo.h"
#include "CTLDatabaseConnection.h"
#include "CTLDatabaseInfo.h"
#include "CTLException.h"
#include "CTLMSSQLDatabaseConnection.h"
#include "CTLMSSQLDatabaseConnectionInfo.h"
#include "CTLTableInfo.h"
#include "CTesselClassFactory.h"
#include "CTesselCopy.h"
#include "CTesselInfo.h"
#include "NewDatabaseFile.h"
#include "NewFile.h"
#include "RunPreparation.h"
#include "SessionReuse.h"
#include "StructureCreate.h"
#include "TesselEntry.h"
#include "Utf8.h"
#include "VisibleText.h"
#include "ado/AdoConnection.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <iomanip>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <unistd.h>
#include <wchar.h>

namespace transfer {

namespace {

// The output of the run in hand. The engine calls its callbacks from the run
// thread and its workers, the error callback inside its output lock and the
// message callback without one, so lines are serialised here.
struct Output {
    std::mutex lock;
    std::ostream* out = nullptr;
    RunReport* report = nullptr;
    LineHook hook;
    // The progress line (a terminal's standard error), and whether it
    // stands on the screen now.
    std::ostream* progress = nullptr;
    bool progressShown = false;
    std::chrono::steady_clock::time_point started, progressAt;
};

// Erases a progress line that stands, so the next text starts a clean row.
// Under the output's lock.
void EraseProgress(Output& output) {
    if (!output.progressShown) return;
    *output.progress << "\r\033[K" << std::flush;
    output.progressShown = false;
}

Output& CurrentOutput() {
    static Output output;
    return output;
}

// One transfer at a time in the process (the callbacks reach this module's
// state, and the engine pointer serves StopRunningTransfer).
std::mutex& RunLock() {
    static std::mutex lock;
    return lock;
}

std::atomic<CTesselCopy*>& RunningEngine() {
    static std::atomic<CTesselCopy*> engine{nullptr};
    return engine;
}

// A stop asked for is kept until the run in hand ends: one asked before the
// engine starts (while the structures are read) is answered at the next
// step, and one that meets the engine as it starts is given to it again
// from its first callback, since the engine forgets earlier requests when
// it starts. Lock-free, so a signal handler may set it.
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

bool StopRequested() {
    return g_stopRequested.load();
}

void PassStopToEngine() {
    if (!StopRequested()) return;
    if (CTesselCopy* engine = RunningEngine().load()) engine->OperationStop();
}

// Engine texts may hold CR LF inside (the connection descriptions) and at
// their end: each piece becomes a line of its own, the trailing break none.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

void Emit(const std::string& prefix, const CString& text) {
    Output& output = CurrentOutput();
    std::vector<std::string> written;
    {
        std::lock_guard lock(output.lock);
        EraseProgress(output);
        for (const std::string& piece : SplitLines(text.ToUtf8())) {
            // Names from the databases reach a terminal: their control
            // characters are shown, never sent.
            const std::string line = prefix + base::visibleText(piece);
            if (output.out) *output.out << line << '\n';
            if (output.report) output.report->lines.push_back(line);
            written.push_back(line);
        }
        if (output.out) output.out->flush();
    }
    // The hook runs outside the lock: it may stop the run, which the engine
    // answers on this or another thread with further lines.
    if (output.hook)
        for (const std::string& line : written)
            output.hook(line);
}

// The engine calls it at each percent of a table's rows; the line is
// rewritten at most five times a second.
void OnProgress(int&, int& totalPercent) {
    PassStopToEngine();
    CTesselCopy* engine = RunningEngine().load();
    Output& output = CurrentOutput();
    std::lock_guard lock(output.lock);
    if (!output.progress || !engine) return;
    const std::int64_t rows = engine->GetRowsHandled();
    const auto now = std::chrono::steady_clock::now();
    if (rows == 0 || (output.progressShown && now - output.progressAt < std::chrono::milliseconds(200)))
        return;
    output.progressAt = now;
    *output.progress << "\r"
                     << ProgressText(totalPercent, rows,
                                     std::chrono::duration<double>(now - output.started).count())
                     << "\033[K" << std::flush;
    output.progressShown = true;
}
void OnError(CString& text) {
    Emit("-- ", text);
}
void OnMessage(CString& text) {
    PassStopToEngine();
    Emit("", text);
}

void Say(const std::string& text) {
    Emit("", CString(text));
}
void SayError(const std::string& text) {
    Emit("-- ", CString(text));
}

DBTypes KindOf(EngineKind kind) {
    switch (kind) {
    case EngineKind::Access:
        return DB_ACCESS;
    case EngineKind::SqlServer:
        return DB_MSSQL;
    case EngineKind::Azure:
        return DB_AZURE;
    }
    return DB_NONE;
}

std::unique_ptr<CTLDatabaseConnectionInfo> MakeSettings(const DatabaseOptions& side, DBRoles role,
                                                        bool recreateTriggers) {
    std::unique_ptr<CTLDatabaseConnectionInfo> settings(
        g_ClassFactory.CreateDatabaseConnectionInfo(KindOf(side.kind)));
    if (!settings) return nullptr;
    settings->SetDatabaseName(CString(side.database));
    settings->SetUserPass(CString(side.password));
    settings->SetRecreateTriggers(recreateTriggers ? 1 : 0);
    if (auto* server = dynamic_cast<CTLMSSQLDatabaseConnectionInfo*>(settings.get())) {
        server->SetHostName(CString(side.host));
        server->SetHostPort(side.port);
        server->SetSchema(CString(side.schema));
        server->SetUserName(CString(side.user));
        server->ConnRole(role == ROLE_SOURCE ? 0 : 1);
        // Azure is reached over the internet: the login goes only over an
        // encrypted connection with a checked certificate.
        if (auto* azure = dynamic_cast<CTLMSSQLAzureDatabaseConnectionInfo*>(server))
            azure->SetEncryptType(1);
    } else if (!side.user.empty()) {
        settings->SetUserName(CString(side.user));
    }
    return settings;
}

// The run options of the command line, put where the engine reads them.
void ApplyOptions(const Options& options, CTLDatabaseInfo& customized) {
    for (const auto& table : customized.Tables) {
        if (!table || !table->GetSelected()) continue;
        if (options.mode == Mode::Copy) {
            // Dropped and made anew, then every row inserted.
            table->SetOverwriteTable(1);
        } else {
            // Kept; missing rows inserted, changed rows updated, rows the
            // source no longer has deleted (unless asked to keep them).
            table->SetOverwriteTable(0);
            table->SetSyncInsert(1);
            table->SetSyncUpdate(1);
            table->SetSyncDrop(options.mode == Mode::Synchronise ? 1 : 0);
        }
        if (options.chunkSize > 0) table->SetChunkSize(options.chunkSize);
    }
    customized.SetThreadsCount(options.threads);
    customized.SetChunkTable(options.chunkSize > 0 ? 1 : 0);
    customized.SetWithTriggers(options.withTriggers ? 1 : 0);
    customized.SetCleanHistoryAfterUse(options.keepHistory ? 1 : 0);
    customized.SetUseTriggersOnlyMaster(options.triggersOnSourceOnly ? 1 : 0);
    customized.SetBidirectionalSync(options.twoWay ? 1 : 0);
    if (!options.scriptsFolder.empty()) {
        std::string folder = options.scriptsFolder;
        if (folder.back() != '/') folder.push_back('/');
        customized.SetOutputFolder(CString(folder));
        customized.SetCreateDiff(1);
        customized.SetCreateUndiff(1);
    }
}

CString DriverMessage(const CTLException& error) {
    return const_cast<CTLException&>(error).GetErrMessage();
}

// Each selected table's rows at both ends after the run, counted afresh.
// The two ends are counted at once, the destination on a thread of its own:
// each connection is used by one thread only, as the engine's workers use
// theirs, and a count walks the whole table, so the summary takes the time
// of the longer side instead of both.
std::vector<TableSummary> CountTables(CTLDatabaseConnectionInfo& sourceSettings,
                                      CTLDatabaseConnectionInfo& destinationSettings,
                                      CTLDatabaseInfo& customized, CTLDatabaseInfo& sourceStructure) {
    std::vector<TableSummary> tables;
    // Each end is connected on its own: a destination that cannot be reached
    // (its connection was lost in the run) still leaves the source's counts.
    std::unique_ptr<CTLDatabaseConnection> source, destination;
    for (auto [settings, connection] :
         {std::pair{&sourceSettings, &source}, {&destinationSettings, &destination}}) {
        try {
            connection->reset(g_ClassFactory.CreateDatabaseConnection(settings));
        } catch (const CTLException& error) {
            SayError("The rows could not be counted: " + DriverMessage(error).ToUtf8());
        }
    }
    if (!source && !destination) return tables;
    // The tables and their source structures are found before the counts
    // start, so that the threads only read them.
    std::vector<std::pair<CTLTableInfo*, CTLTableInfo*>> counted; // as written, as read
    for (const auto& table : customized.Tables) {
        if (!table || !table->GetSelected() || !table->GetCopyData()) continue;
        TableSummary summary;
        summary.table = table->GetName().ToUtf8();
        tables.push_back(summary);
        counted.emplace_back(table.get(), sourceStructure.GetTableBySrcName(table->GetSrcName()));
    }
    auto countDestination = [&] {
        for (std::size_t i = 0; i < counted.size(); ++i) {
            try {
                if (destination)
                    tables[i].destinationRows =
                        destination->GetRecordsCountTable(counted[i].first, ROLE_DESTINATION, nullptr);
            } catch (const CTLException&) {
            }
        }
    };
    std::future<void> destinationCounted;
    try {
        destinationCounted = std::async(std::launch::async, countDestination);
    } catch (const std::system_error&) {
        countDestination(); // no thread to be had: one side after the other
    }
    for (std::size_t i = 0; i < counted.size(); ++i) {
        try {
            if (counted[i].second && source)
                tables[i].sourceRows = source->GetRecordsCountTable(counted[i].second, ROLE_SOURCE, nullptr);
        } catch (const CTLException&) {
        }
    }
    if (destinationCounted.valid()) destinationCounted.get();
    return tables;
}

// The C library's character widths, read under a UTF-8 locale of this
// module's own: the process's locale (often "C" under a service or cron)
// does not change how a name lines up.
locale_t WidthLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

void PrintSummary(const std::vector<TableSummary>& tables) {
    Say("Summary:");
    for (const std::string& line : SummaryLines(tables))
        Say(line);
}

// The destination file of an Access run: whether this run made it, so that
// a run that fails before any table reached it takes it back (a file that
// was there before is never removed). A file the run makes is written under
// a temporary name beside the destination's ("<name>.transfer-XXXXXX.<ext>")
// and takes the destination's name only once the run has gone to its end
// (Publish), so a file under that name is always a whole run's: a run
// killed or stopped on a full disk leaves at most the temporary file.
struct DestinationFile {
    std::string path;
    std::string temporary; // where a file the run made is written until it is published
    bool made = false;
    bool journalThere = false; // a journal beside the name before the run: not ours
};

using tools::EntryExists;

// An Access connection's open database, or a driver message.
std::unique_ptr<CTLDatabaseConnection> OpenAccess(CTLDatabaseConnectionInfo& settings, std::string& why) {
    try {
        std::unique_ptr<CTLDatabaseConnection> connection(g_ClassFactory.CreateDatabaseConnection(&settings));
        if (connection && dynamic_cast<CTLAccessDatabaseConnection*>(connection.get())) return connection;
        why = "this build has no Access driver";
    } catch (const CTLException& error) {
        why = DriverMessage(error).ToUtf8();
    }
    return nullptr;
}

CTLAccessDatabaseConnection& AccessOf(CTLDatabaseConnection& connection) {
    return static_cast<CTLAccessDatabaseConnection&>(connection);
}

// Makes the new destination file as the program does (NewDatabaseFile.h):
// with the settings' password (an .accdb is then encrypted with it as a
// whole, an .mdb keeps it as its database password), for the user alone.
bool MakeAccessFile(const CTLDatabaseConnectionInfo& destinationSettings) {
    try {
        if (!MakeNewDatabaseFile(destinationSettings)) {
            SayError("The destination file could not be made: this build has no Access driver.");
            return false;
        }
    } catch (const CTLException& error) {
        SayError("The destination file could not be made: " + DriverMessage(error).ToUtf8());
        return false;
    }
    return true;
}

// An existing destination file the engine could only open for reading
// (marked read-only, not writable for this user, held by another program,
// or of a format only read) would fail every row the same way: refused once
// here instead.
bool RefuseReadOnlyDestination(CTLDatabaseConnectionInfo& destinationSettings) {
    std::string why;
    std::unique_ptr<CTLDatabaseConnection> connection = OpenAccess(destinationSettings, why);
    if (!connection) {
        SayError("The destination file could not be opened: " + why);
        return true;
    }
    if (AccessOf(*connection).IsWritable()) return false;
    SayError("The destination file " + destinationSettings.GetDatabaseName().ToUtf8() +
             " can only be opened for reading (it is marked read-only, cannot be written by this user, is in "
             "use by another program or is of a format that is only read); nothing was written.");
    return true;
}

// A source file kept secret (encrypted pages, or a database password)
// copied into a new file without a password leaves its rows readable by
// anyone who has the file: said in the log, with how to avoid it.
void WarnOfUnprotectedCopy(CTLDatabaseConnectionInfo& sourceSettings, const Options& options) {
    std::string why;
    std::unique_ptr<CTLDatabaseConnection> connection = OpenAccess(sourceSettings, why);
    if (!connection) return; // the structure was read; a later open that fails is the engine's to report
    const bool encrypted = AccessOf(*connection).IsEncrypted();
    if (!encrypted && options.source.password.empty()) return;
    Say("Note: the source file is " + std::string(encrypted ? "encrypted" : "protected by a password") +
        ", but the new destination file " + options.destination.database +
        " is made without a password, so it is neither encrypted nor protected; name its password with "
        "--destination-password-env (an .accdb is then encrypted with it).");
}

// Whether a new file of this name is made as an .mdb (the engine goes by the
// name's ending, in any case).
bool IsMdbName(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ending = path.substr(path.size() - 4);
    for (char& c : ending)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ending == ".mdb";
}

// A new .mdb made with a password is protected by it but not encrypted (an
// .mdb password does not encrypt the file's pages, which other readers read
// without it): said in the log, with where encryption is to be had.
void WarnOfUnencryptedMdb(CTLDatabaseConnectionInfo& sourceSettings, const Options& options) {
    bool encrypted = false;
    if (options.source.kind == EngineKind::Access) {
        std::string why;
        if (std::unique_ptr<CTLDatabaseConnection> connection = OpenAccess(sourceSettings, why))
            encrypted = AccessOf(*connection).IsEncrypted();
    }
    Say("Note: " + std::string(encrypted ? "the source file is encrypted, but " : "") +
        "the new destination file " + options.destination.database +
        " is protected by its password but not encrypted: an .mdb password does not encrypt the file's "
        "pages, so its rows can be read without the password; make the destination an .accdb to have it "
        "encrypted.");
}

// OLE Object values of the source are written as the object's own content
// (a picture's or a file's bytes without the OLE wrapping Access keeps around
// them), so their bytes differ from the source's: said once per column, with
// the count of such values the run read.
void NoteUnwrappedObjects(const CTLDatabaseConnectionInfo& sourceSettings) {
    for (const accessvalues::UnwrappedObjects& c : accessvalues::TakeUnwrappedObjects()) {
        if (c.file != sourceSettings.GetDatabaseName()) continue; // a destination's values, read to compare
        Say("Note: table " + c.table.ToUtf8() + ", column " + c.column.ToUtf8() + ": " +
            std::to_string(c.values) +
            " OLE Object value(s) taken as the object's own content, without the OLE wrapping the source "
            "keeps around it, so their bytes differ from the source's.");
    }
}

// Whether the Access file or server database holds no table (nothing of
// the run reached it, nor of anyone else's). An empty answer drops it, so
// it is read afresh, not as of the run's first read (a run beside this one
// may have filled it since), and on a server every user table of every
// schema counts, whatever schema and tables the settings name. False when
// the question cannot be asked.
bool HoldsNoTable(CTLDatabaseConnectionInfo& settings) {
    if (auto* server = dynamic_cast<CTLMSSQLDatabaseConnectionInfo*>(&settings)) {
        try {
            std::unique_ptr<CTLDatabaseConnection> made(g_ClassFactory.CreateDatabaseConnection(server));
            auto* connection = dynamic_cast<CTLMSSQLDatabaseConnection*>(made.get());
            if (!connection) return false;
            const mssql::OdbcResult result =
                connection->Run(u"SELECT TOP (1) 1 FROM sys.tables WHERE is_ms_shipped = 0");
            return result.Rows.empty();
        } catch (const CTLException&) {
            return false;
        }
    }
    CTesselInfo reader(nullptr);
    CTLDatabaseInfo* structure = reader.GetDatabaseStructure(&settings, 0, nullptr, 1);
    return structure && structure->Tables.empty();
}

void RemoveMadeFile(const DestinationFile& file) {
    std::error_code error;
    const std::string& made = file.temporary.empty() ? file.path : file.temporary;
    std::filesystem::remove(made, error);
    if (error) {
        SayError("The destination file " + made +
                 " made by this run could not be removed: " + error.message());
        return;
    }
    if (!file.journalThere || !file.temporary.empty()) std::filesystem::remove(made + "-journal", error);
    Say("The destination file " + file.path +
        " made by this run was removed, as nothing was copied into it.");
}

// Makes the new destination file under a free temporary name beside the
// destination's, and points the settings at it.
bool MakeTemporaryAccessFile(CTLDatabaseConnectionInfo& destinationSettings, DestinationFile& file) {
    const auto make = [&](const std::string& name) {
        destinationSettings.SetDatabaseName(CString(name));
        return MakeAccessFile(destinationSettings);
    };
    switch (
        tools::MakeUnderFreeName(tools::TemporaryNamePattern(file.path, "transfer"), make, file.temporary)) {
    case tools::MadeUnder::Made:
        // Nothing reads it under this name but the run, and it takes the
        // user's name only after BuildLeftIndexes: its new tables' plain
        // indexes are built after their rows, in key order.
        jet::markUnpublished(file.temporary);
        return true;
    case tools::MadeUnder::Refused:
        return false; // refused for a reason of its own, said already
    case tools::MadeUnder::NoFreeName:
        break;
    }
    SayError("The destination file could not be made: no free temporary name beside " + file.path);
    return false;
}

// Builds the indexes the engine left empty while the rows of the run's new
// tables arrived (jet::buildDeferredIndexes), whether the run went to its end
// or not: the file is published or kept only with every index holding every
// row. False, said, when one cannot be built: the file is then not fit to be
// kept, as a reader going by that index would miss rows.
bool BuildLeftIndexes(CTLDatabaseConnectionInfo& destinationSettings, const DestinationFile& file) {
    jet::forgetUnpublished(file.temporary);
    if (!jet::hasDeferredIndexes(file.temporary)) return true;
    std::string why;
    std::unique_ptr<CTLDatabaseConnection> connection = OpenAccess(destinationSettings, why);
    if (connection) {
        try {
            jet::buildDeferredIndexes(AccessOf(*connection).GetAdoConnection().database());
            return true;
        } catch (const std::exception& e) {
            why = e.what();
        }
    }
    SayError("The indexes of the destination file's new tables could not be built after their rows: " + why);
    return false;
}

// The run went to its end: the file it made takes the destination's name
// (tools::PublishFile: one rename that replaces nothing, made durable by a
// sync of the folder). False, said, when it cannot; the file then stays
// under its temporary name.
bool Publish(const DestinationFile& file) {
    std::string why;
    if (tools::PublishFile(file.temporary, file.path, why)) return true;
    SayError("The destination file " + file.path + " could not be given its name (" + why + ")" +
             (tools::EntryExists(file.temporary) ? "; the copy is kept as " + file.temporary + "."
                                                 : "; the copy could not be kept."));
    return false;
}

// A connection to the server itself, with the settings' login (null
// without a driver); a driver's failure is thrown.
std::unique_ptr<CTLDatabaseConnection> ServerConnectionOf(const CTLDatabaseConnectionInfo& settings) {
    std::unique_ptr<CTLDatabaseConnectionInfo> server(settings.Clone());
    server->SetDatabaseName(CString());
    return std::unique_ptr<CTLDatabaseConnection>(g_ClassFactory.CreateDatabaseConnection(server.get()));
}

// A server database this run made and left without a table, dropped.
void RemoveMadeDatabase(const CTLDatabaseConnectionInfo& destinationSettings) {
    const CString name = destinationSettings.GetDatabaseName();
    try {
        std::unique_ptr<CTLDatabaseConnection> connection = ServerConnectionOf(destinationSettings);
        if (!connection) return;
        connection->DeleteDB(name, 0);
    } catch (const CTLException& error) {
        SayError("The destination database " + name.ToUtf8() +
                 " made by this run could not be removed: " + DriverMessage(error).ToUtf8());
        return;
    }
    Say("The destination database " + name.ToUtf8() +
        " made by this run was removed, as nothing was copied into it.");
}

// Whether the server destination's database is there, asked of the server
// itself before the structure read: a login to a database not made yet is
// refused only after costing as much as a login, and the session opened
// here is the run's, which serves the read (moved into the database) or
// the run's making of the database. False when the server cannot be
// reached: the run's own connection then says why. Not for Azure SQL,
// where no session moves between databases.
bool ServerDatabaseThere(const CTLDatabaseConnectionInfo& destinationSettings) {
    try {
        std::unique_ptr<CTLDatabaseConnection> connection = ServerConnectionOf(destinationSettings);
        return !connection || connection->ExistDB(destinationSettings.GetDatabaseName()) != 0;
    } catch (const CTLException&) {
        return false;
    }
}

int Aborted() {
    Say(LoadCoreString(IDS_TESSEL_PROCESS_ABORTED).ToUtf8());
    return RESULT_ABORTED;
}

// The steps before the engine: settings, destination file, structures
// (RunPreparation.h). A failure here is the run's failure (1), reported as
// an error line; a stop asked for ends it between the steps (3).
int Prepare(const Options& options, std::unique_ptr<CTLDatabaseConnectionInfo>& sourceSettings,
            std::unique_ptr<CTLDatabaseConnectionInfo>& destinationSettings,
            std::unique_ptr<CTLDatabaseInfo>& sourceStructure, std::unique_ptr<CTLDatabaseInfo>& customized,
            DestinationFile& destinationFile) {
    sourceSettings = MakeSettings(options.source, ROLE_SOURCE, options.recreateTriggers);
    destinationSettings = MakeSettings(options.destination, ROLE_DESTINATION, options.recreateTriggers);
    if (!sourceSettings || !destinationSettings) {
        SayError("This build has no driver for one of the two engines.");
        return RESULT_FAILED;
    }
    if (StopRequested()) return Aborted();
    CTesselInfo reader(nullptr);
    // A new Access file is made before the run, as the program's destination
    // step makes it: the run's connections open files that exist. A server
    // database is made by the run itself.
    if (options.destination.kind == EngineKind::Access) {
        destinationFile.path = options.destination.database;
        destinationFile.journalThere = EntryExists(destinationFile.path + "-journal");
        if (EntryExists(destinationFile.path)) {
            if (RefuseReadOnlyDestination(*destinationSettings)) return RESULT_FAILED;
        } else {
            if (!MakeTemporaryAccessFile(*destinationSettings, destinationFile)) return RESULT_FAILED;
            destinationFile.made = true;
        }
        if (!reader.CheckCreation(destinationSettings.get(), 0, nullptr)) {
            SayError("The destination file could not be opened: " + reader.GetLastErrorString().ToUtf8());
            return RESULT_FAILED;
        }
    }
    if (StopRequested()) return Aborted();
    // A destination that does not exist yet is made by the run; its structure
    // is then the empty one of its engine.
    std::unique_ptr<CTLDatabaseInfo> destinationStructure;
    const bool mayBeThere =
        options.destination.kind != EngineKind::SqlServer || ServerDatabaseThere(*destinationSettings);
    if (CTLDatabaseInfo* existing =
            mayBeThere ? reader.GetDatabaseStructure(destinationSettings.get(), 0, nullptr, 1) : nullptr)
        destinationStructure.reset(existing->Clone(0));
    else
        destinationStructure.reset(g_ClassFactory.CreateDatabaseInfo(KindOf(options.destination.kind)));
    if (!destinationStructure) {
        SayError("This build has no driver for the destination's engine.");
        return RESULT_FAILED;
    }
    // Prepared as the program prepares a run; the command line is the
    // customization.
    RunPreparationInputs inputs;
    inputs.sourceSettings = sourceSettings.get();
    inputs.convertAgainst = destinationStructure.get();
    inputs.runOptions = [&options](CTLDatabaseInfo& structure) { ApplyOptions(options, structure); };
    PreparedRun prepared;
    CString why;
    if (PrepareRun(inputs, prepared, why) != RunPreparationOutcome::Prepared) {
        std::string text = why.ToUtf8();
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        SayError(text);
        return RESULT_FAILED;
    }
    sourceStructure = std::move(prepared.source);
    customized = std::move(prepared.customized);
    if (destinationFile.made && options.destination.password.empty() &&
        options.source.kind == EngineKind::Access)
        WarnOfUnprotectedCopy(*sourceSettings, options);
    if (destinationFile.made && !options.destination.password.empty() &&
        IsMdbName(options.destination.database))
        WarnOfUnencryptedMdb(*sourceSettings, options);
    if (StopRequested()) return Aborted();
    return RESULT_COMPLETED;
}

} // namespace

int DisplayWidth(const std::string& text) {
    const locale_t own = WidthLocale();
    const locale_t previous = own ? uselocale(own) : static_cast<locale_t>(0);
    int width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t code = base::decodeUtf8(text, i);
        if (code == base::kNotUtf8) {
            // A terminal shows a replacement mark for a byte that begins
            // no character.
            ++width;
            continue;
        }
        if (!own) {
            ++width;
            continue;
        }
        // Control characters take no column (wcwidth's -1).
        const int columns = ::wcwidth(static_cast<wchar_t>(code));
        if (columns > 0) width += columns;
    }
    if (own) uselocale(previous);
    return width;
}

std::vector<std::string> SummaryLines(const std::vector<TableSummary>& tables) {
    int width = 5;
    for (const TableSummary& table : tables)
        width = std::max(width, DisplayWidth(table.table));
    // Padded by the columns the name takes on a terminal, not its bytes.
    auto padded = [width](const std::string& name) {
        return name + std::string(static_cast<std::size_t>(std::max(0, width - DisplayWidth(name))), ' ');
    };
    auto count = [](std::int64_t rows) { return rows < 0 ? std::string("?") : std::to_string(rows); };
    std::vector<std::string> lines;
    std::ostringstream head;
    head << padded("Table") << "  " << std::right << std::setw(12) << "Source rows"
         << "  " << std::setw(16) << "Destination rows";
    lines.push_back(head.str());
    for (const TableSummary& table : tables) {
        std::ostringstream line;
        line << padded(table.table) << "  " << std::right << std::setw(12) << count(table.sourceRows) << "  "
             << std::setw(16) << count(table.destinationRows);
        if (table.sourceRows >= 0 && table.destinationRows >= 0 && table.sourceRows != table.destinationRows)
            line << "  (differ)";
        lines.push_back(line.str());
    }
    return lines;
}

std::string ProgressText(int totalPercent, std::int64_t rows, double seconds) {
    std::ostringstream text;
    text << totalPercent << "% - " << rows << " rows";
    if (seconds > 0)
        text << ", " << static_cast<std::int64_t>(static_cast<double>(rows) / seconds) << " rows/s";
    return text.str();
}

int RunTransfer(const Options& options, std::ostream& out, RunReport* report, const LineHook& hook,
                std::ostream* progress) {
    std::lock_guard run(RunLock());
    {
        Output& output = CurrentOutput();
        std::lock_guard lock(output.lock);
        output.out = &out;
        output.report = report;
        output.hook = hook;
        output.progress = progress;
        output.progressShown = false;
        output.started = std::chrono::steady_clock::now();
    }
    struct Detach {
        ~Detach() {
            Output& output = CurrentOutput();
            std::lock_guard lock(output.lock);
            if (output.progress) EraseProgress(output);
            output.progress = nullptr;
            output.out = nullptr;
            output.report = nullptr;
            output.hook = nullptr;
        }
    } detach;

    // The stop request belongs to this run: kept until it ends, then
    // cleared for the next run of the process.
    struct ForgetStop {
        ~ForgetStop() { g_stopRequested = false; }
    } forgetStop;
    // The run's server sessions are kept for its later steps (the
    // structures read, the engine's connections, the rows counted).
    const mssql::SessionReuse reuse;

    if (!TesselInit(CString())) {
        SayError("The drivers could not be initialised.");
        if (report) report->result = RESULT_FAILED;
        return RESULT_FAILED;
    }
    std::unique_ptr<CTLDatabaseConnectionInfo> sourceSettings, destinationSettings;
    std::unique_ptr<CTLDatabaseInfo> sourceStructure, customized;
    DestinationFile destinationFile;
    int result =
        Prepare(options, sourceSettings, destinationSettings, sourceStructure, customized, destinationFile);
    if (report && customized) report->prepared.reset(customized->Clone(0));
    bool engineRan = false;
    bool madeDatabase = false;
    if (result == RESULT_COMPLETED) {
        // One engine for the process: a stop request from a signal handler
        // never meets an engine that is gone.
        static CTesselCopy engine(nullptr);
        RunningEngine() = &engine;
        accessvalues::TakeUnwrappedObjects(); // counted by this run only
        result = engine.OperationStart(sourceSettings.get(), destinationSettings.get(), customized.get(),
                                       sourceStructure.get(), OnProgress, OnError, OnMessage);
        RunningEngine() = nullptr;
        engineRan = true;
        if (options.source.kind == EngineKind::Access) NoteUnwrappedObjects(*sourceSettings);
        madeDatabase = engine.MadeDestinationDatabase();
    }
    bool removed = false;
    if (destinationFile.made && !destinationFile.temporary.empty() &&
        !BuildLeftIndexes(*destinationSettings, destinationFile)) {
        // Rows are in the file that an index misses: neither published nor
        // kept, and the run has failed.
        result = RESULT_FAILED;
        std::error_code error;
        jet::dropDeferredIndexes(destinationFile.temporary);
        std::filesystem::remove(destinationFile.temporary, error);
        std::filesystem::remove(destinationFile.temporary + "-journal", error);
        Say("The destination file " + destinationFile.path + " was not made, as its indexes are not whole.");
        Say(LoadCoreString(IDS_TESSEL_PROCESS_FAILED).ToUtf8());
        removed = true;
    }
    const bool cutShort = result == RESULT_FAILED || result == RESULT_ABORTED;
    // A run that ended before any table reached the file or server
    // database it made takes it back, as if the run had never been.
    if (removed) {
        // said above
    } else if (destinationFile.made && cutShort && (!engineRan || HoldsNoTable(*destinationSettings))) {
        RemoveMadeFile(destinationFile);
        removed = true;
    } else if (madeDatabase && cutShort && HoldsNoTable(*destinationSettings)) {
        RemoveMadeDatabase(*destinationSettings);
    }
    if (destinationFile.made && !removed) {
        if (cutShort) {
            Say("The destination file " + destinationFile.path +
                " was not given its name, as the run did not go to its end; what it wrote is kept as " +
                destinationFile.temporary + ".");
        } else if (Publish(destinationFile)) {
            destinationSettings->SetDatabaseName(CString(destinationFile.path));
        } else {
            // The engine has said how its part ended; the run's last word
            // is that it failed, so the log never ends on a success.
            result = RESULT_FAILED;
            Say(LoadCoreString(IDS_TESSEL_PROCESS_FAILED).ToUtf8());
        }
    }
    if (engineRan && !removed) {
        std::vector<TableSummary> tables =
            CountTables(*sourceSettings, *destinationSettings, *customized, *sourceStructure);
        PrintSummary(tables);
        if (report) report->tables = std::move(tables);
    }
    if (report) report->result = result;
    return result;
}

void StopRunningTransfer() {
    g_stopRequested = true;
    if (CTesselCopy* engine = RunningEngine().load()) engine->OperationStop();
}

} // namespace transfer
