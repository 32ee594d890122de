// One transfer run from the command line (see TransferRun.h).
#include "TransferRun.h"

#include "CTLAccessDatabaseConnectionInfo.h"
#include "CTLDatabaseConnection.h"
#include "CTLDatabaseInfo.h"
#include "CTLException.h"
#include "CTLMSSQLDatabaseConnectionInfo.h"
#include "CTLTableInfo.h"
#include "CTesselClassFactory.h"
#include "CTesselConvertDatabase.h"
#include "CTesselCopy.h"
#include "CTesselInfo.h"
#include "TesselEntry.h"

#include <atomic>
#include <future>
#include <iomanip>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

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
};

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
        for (const std::string& piece : SplitLines(text.ToUtf8())) {
            const std::string line = prefix + piece;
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

void OnProgress(int&, int&) {}
void OnError(CString& text) {
    Emit("-- ", text);
}
void OnMessage(CString& text) {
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

std::unique_ptr<CTLDatabaseConnectionInfo> MakeSettings(const DatabaseOptions& side, DBRoles role) {
    std::unique_ptr<CTLDatabaseConnectionInfo> settings(
        g_ClassFactory.CreateDatabaseConnectionInfo(KindOf(side.kind)));
    if (!settings) return nullptr;
    settings->SetDatabaseName(CString(side.database));
    settings->SetUserPass(CString(side.password));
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

void PrintSummary(const std::vector<TableSummary>& tables) {
    std::size_t width = 5;
    for (const TableSummary& table : tables)
        width = std::max(width, table.table.size());
    auto count = [](std::int64_t rows) { return rows < 0 ? std::string("?") : std::to_string(rows); };
    std::ostringstream text;
    text << std::left << std::setw(static_cast<int>(width)) << "Table"
         << "  " << std::right << std::setw(12) << "Source rows"
         << "  " << std::setw(16) << "Destination rows";
    Say("Summary:");
    Say(text.str());
    for (const TableSummary& table : tables) {
        std::ostringstream line;
        line << std::left << std::setw(static_cast<int>(width)) << table.table << "  " << std::right
             << std::setw(12) << count(table.sourceRows) << "  " << std::setw(16)
             << count(table.destinationRows);
        if (table.sourceRows >= 0 && table.destinationRows >= 0 && table.sourceRows != table.destinationRows)
            line << "  (differ)";
        Say(line.str());
    }
}

// The steps before the engine: settings, structures, conversion. A failure
// here is the run's failure (1), reported as an error line.
int Prepare(const Options& options, std::unique_ptr<CTLDatabaseConnectionInfo>& sourceSettings,
            std::unique_ptr<CTLDatabaseConnectionInfo>& destinationSettings,
            std::unique_ptr<CTLDatabaseInfo>& sourceStructure, std::unique_ptr<CTLDatabaseInfo>& customized) {
    sourceSettings = MakeSettings(options.source, ROLE_SOURCE);
    destinationSettings = MakeSettings(options.destination, ROLE_DESTINATION);
    if (!sourceSettings || !destinationSettings) {
        SayError("This build has no driver for one of the two engines.");
        return RESULT_FAILED;
    }
    CTesselInfo reader(nullptr);
    // A new Access file is made before the run, as the program's destination
    // step makes it: the run's connections open files that exist. A server
    // database is made by the run itself.
    if (options.destination.kind == EngineKind::Access &&
        !reader.CheckCreation(destinationSettings.get(), 0, nullptr)) {
        SayError("The destination file could not be made: " + reader.GetLastErrorString().ToUtf8());
        return RESULT_FAILED;
    }
    CTLDatabaseInfo* read = reader.GetDatabaseStructure(sourceSettings.get(), 0, nullptr, 0);
    if (!read) {
        SayError("The source database could not be read: " + reader.GetLastErrorString().ToUtf8());
        return RESULT_FAILED;
    }
    sourceStructure.reset(read->Clone(0));
    // A destination that does not exist yet is made by the run; its structure
    // is then the empty one of its engine.
    std::unique_ptr<CTLDatabaseInfo> destinationStructure;
    if (CTLDatabaseInfo* existing = reader.GetDatabaseStructure(destinationSettings.get(), 0, nullptr, 1))
        destinationStructure.reset(existing->Clone(0));
    else
        destinationStructure.reset(g_ClassFactory.CreateDatabaseInfo(KindOf(options.destination.kind)));
    if (!destinationStructure) {
        SayError("This build has no driver for the destination's engine.");
        return RESULT_FAILED;
    }
    // The conversion works on the structures it is given; the engine gets a
    // clean copy of the source as read.
    std::unique_ptr<CTLDatabaseInfo> toConvert(sourceStructure->Clone(0));
    try {
        customized.reset(CTesselConvertDatabase::Convert(toConvert.get(), destinationStructure.get()));
    } catch (const CString& text) {
        SayError("The structure could not be converted: " + text.ToUtf8());
        return RESULT_FAILED;
    }
    if (!customized) {
        SayError("The structure cannot be converted between these two engines.");
        return RESULT_FAILED;
    }
    ApplyOptions(options, *customized);
    return RESULT_COMPLETED;
}

} // namespace

int RunTransfer(const Options& options, std::ostream& out, RunReport* report, const LineHook& hook) {
    std::lock_guard run(RunLock());
    {
        Output& output = CurrentOutput();
        std::lock_guard lock(output.lock);
        output.out = &out;
        output.report = report;
        output.hook = hook;
    }
    struct Detach {
        ~Detach() {
            Output& output = CurrentOutput();
            std::lock_guard lock(output.lock);
            output.out = nullptr;
            output.report = nullptr;
            output.hook = nullptr;
        }
    } detach;

    if (!TesselInit(CString())) {
        SayError("The drivers could not be initialised.");
        if (report) report->result = RESULT_FAILED;
        return RESULT_FAILED;
    }
    std::unique_ptr<CTLDatabaseConnectionInfo> sourceSettings, destinationSettings;
    std::unique_ptr<CTLDatabaseInfo> sourceStructure, customized;
    int result = Prepare(options, sourceSettings, destinationSettings, sourceStructure, customized);
    if (result == RESULT_COMPLETED) {
        // One engine for the process: a stop request from a signal handler
        // never meets an engine that is gone.
        static CTesselCopy engine(nullptr);
        RunningEngine() = &engine;
        result = engine.OperationStart(sourceSettings.get(), destinationSettings.get(), customized.get(),
                                       sourceStructure.get(), OnProgress, OnError, OnMessage);
        RunningEngine() = nullptr;
        std::vector<TableSummary> tables =
            CountTables(*sourceSettings, *destinationSettings, *customized, *sourceStructure);
        PrintSummary(tables);
        if (report) report->tables = std::move(tables);
    }
    if (report) report->result = result;
    return result;
}

void StopRunningTransfer() {
    if (CTesselCopy* engine = RunningEngine().load()) engine->OperationStop();
}

} // namespace transfer
