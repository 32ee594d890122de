// The synchronisation engine: run entry, progress and output, scripts and
// run steps (see CTesselCopy.h for the numbered invariants). The table loop
// lives in CTesselCopyTables.cpp, the connections in
// CTesselCopyConnections.cpp and the per-slot caches in
// CTesselCopySlotCaches.cpp.
#include "CTesselCopy.h"

#include "CTLDatabaseConnection.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLException.h"
#include "CTLQueryInfo.h"
#include "CTLRecordset.h"
#include "CTLTable.h"
#include "CTLTableInfo.h"
#include "CTLTableSet.h"
#include "CTesselClassFactory.h"
#include "CVekStdioFile.h"
#include "CopySteps.h"
#include "EngineEntry.h"
#include "NewDatabaseFile.h"
#include "PrivateFolder.h"
#include "SessionReuse.h"
#include "TableSteps.h"
#include "TesselEntry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <exception>
#include <vector>

namespace {

// The engine's own steps keep no state (what they keep per run lives in
// the engine), so one instance serves every engine.
TableSteps& DefaultSteps() {
    static TableSteps steps;
    return steps;
}

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The local time as the C library's "%c" writes it, with "/" and ":" made
// into "." so the text can be part of a file name.
CString MakeRunStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char buffer[128] = {};
    if (!localtime_r(&now, &local) || std::strftime(buffer, sizeof buffer, "%c", &local) == 0)
        return CString();
    CString stamp(buffer);
    stamp.Replace(u'/', u'.');
    stamp.Replace(u':', u'.');
    return stamp;
}

// The file behind a path as device and inode; false when it cannot be read.
bool FileIdentity(const CString& path, dev_t& device, ino_t& inode) {
    struct stat info {};
    if (path.IsEmpty() || ::stat(path.ToUtf8().c_str(), &info) != 0) return false;
    device = info.st_dev;
    inode = info.st_ino;
    return true;
}

bool IsFileKind(const CTLDatabaseConnectionInfo& settings) {
    return settings.GetDBType() == DB_ACCESS || settings.IsFileWriter();
}

} // namespace

CTesselCopy::CTesselCopy(HWND window) : m_window(window), m_steps(&DefaultSteps()) {}

// Caches before connections: a cached driver object may use its connection
// while it goes.
CTesselCopy::~CTesselCopy() {
    ReleaseConnections();
}

void CTesselCopy::SetCopySteps(CopySteps* steps) {
    m_steps = steps ? steps : &DefaultSteps();
}

// ---- run entry -------------------------------------------------------------

OperationResult CTesselCopy::OperationStart(CTLDatabaseConnectionInfo* source,
                                            CTLDatabaseConnectionInfo* destination,
                                            CTLDatabaseInfo* customized, CTLDatabaseInfo* sourceStructure,
                                            ProgressCallback progress, ErrorCallback error,
                                            MessageCallback message) {
    if (!source || !destination || !customized || !sourceStructure || !progress || !error || !message) {
        if (error) {
            CString text = LoadCoreString(IDS_TESSEL_BAD_RUN_ARGUMENTS);
            error(text);
        }
        return RESULT_FAILED;
    }
    bool idle = false;
    if (!m_running.compare_exchange_strong(idle, true)) {
        // The running run owns the engine's members and the output lock's
        // callback; this call only answers its own caller.
        CString text = LoadCoreString(IDS_TESSEL_RUN_GOING);
        error(text);
        return RESULT_FAILED;
    }
    struct RunningGuard {
        std::atomic<bool>& flag;
        ~RunningGuard() { flag = false; }
    } runningGuard{m_running};
    // The run's server sessions are kept between its steps (one login per
    // side and worker; within a caller's own run, the caller's).
    const mssql::SessionReuse reuse;

    const std::int64_t start = NowSeconds();
    m_stop = 0;
    m_runFailure = RunFailure::None;
    m_madeDatabase = false;

    m_sourceStructure.reset(sourceStructure->Clone(0));
    m_customized.reset(customized->Clone(0));
    m_sourceSettings.reset(source->Clone());
    m_destinationSettings.reset(destination->Clone());
    // Invariant 2.
    m_threadsCount = m_customized->GetThreadsCount();
    if (m_threadsCount < 2 || m_threadsCount > kMaxSlots) m_threadsCount = 1;
    m_slotCount = m_threadsCount;
    m_chunkMode = m_customized->GetChunkTable();
    m_progress = progress;
    m_error = error;
    m_message = message;

    // An existing folder is the usual case; a folder that cannot be made
    // shows later, when a script cannot be written. Levels made here are
    // the user's alone (0700); the scripts are private by themselves, so
    // the folder may be a shared one such as /tmp/.
    const CString folder = m_customized->GetOutputFolder();
    if (!folder.IsEmpty()) {
        std::string ignored;
        tl::MakePrivateFolder(folder.ToUtf8(), ignored, tl::SharedFolder::Allowed);
    }
    m_runStamp = MakeRunStamp();
    m_missingReported.clear();
    for (SlotRowState& state : m_rowStates)
        state = SlotRowState();
    {
        std::lock_guard lock(m_outputLock);
        m_failedScripts.clear();
        m_scriptStamp = m_runStamp;
        m_scriptNamesClaimed = false;
    }
    m_scriptFailed = false;

    OperationResult result;
    try {
        CopyStart();
        result = Copy();
    } catch (...) {
        WriteError(LoadCoreString(IDS_TESSEL_NO_DRIVER));
        try {
            CopyDisconnect();
        } catch (...) {
            ReleaseConnections();
        }
        result = RESULT_FAILED;
    }
    // A script that could not be written is a loss the run must not hide.
    if (result == RESULT_COMPLETED && m_scriptFailed) result = RESULT_COMPLETED_WITH_ERRORS;
    // The stop a lost connection raised is no user's stop: the run failed.
    if (IsConnectionLost()) result = RESULT_FAILED;
    CopyFinish(result);
    WriteMessage(FormatElapsedLine(NowSeconds() - start));
    return result;
}

CString CTesselCopy::FormatElapsedLine(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const std::int64_t hours = seconds / 3600 - (seconds / 86400) * 24; // hours within the day
    const std::int64_t minutes = seconds / 60 - (seconds / 3600) * 60;
    CString text;
    text.Format(u"Total time elapsed - %.2d:%.2d:%.2d", hours, minutes, seconds % 60);
    return text;
}

void CTesselCopy::OperationStop() {
    m_stop = 1;
}

int CTesselCopy::GetStopRequest() const {
    return m_stop.load() || HasRunFailed() ? 1 : 0;
}

void CTesselCopy::SetDestinationWriteFailed() {
    RaiseRunFailure(RunFailure::DestinationWriteFailed);
}

CTesselCopy::RunFailure CTesselCopy::RaiseRunFailure(RunFailure failure) {
    RunFailure before = m_runFailure.load();
    while (before < failure && !m_runFailure.compare_exchange_weak(before, failure)) {
    }
    return before;
}

void CTesselCopy::SetStopRequest(int stop) {
    m_stop = stop;
}

// ---- output ----------------------------------------------------------------

void CTesselCopy::WriteDriverError(CTLException& e) {
    WriteDriverError(e, e.GetErrMessage());
}

void CTesselCopy::WriteDriverError(CTLException& e, const CString& text) {
    if (!e.IsConnectionLost()) {
        WriteError(text);
        return;
    }
    if (RaiseRunFailure(RunFailure::ConnectionLost) != RunFailure::ConnectionLost)
        WriteError(e.GetErrMessage());
    m_stop = 1;
}

void CTesselCopy::WriteError(CString& text) {
    std::lock_guard lock(m_outputLock);
    if (m_error) m_error(text);
}

void CTesselCopy::WriteError(const CString& text) {
    CString copy = text;
    WriteError(copy);
}

void CTesselCopy::WriteMessage(const CString& text) {
    if (!m_message) return;
    CString copy = text;
    m_message(copy);
}

void CTesselCopy::PublishProgress(int operationPercent, int totalPercent) {
    // Invariant 4: copies, outside the lock.
    if (m_progress) m_progress(operationPercent, totalPercent);
}

void CTesselCopy::SetProgressTotalRange(int low, int high) {
    std::lock_guard lock(m_outputLock);
    m_totalLow = low;
    m_totalHigh = high;
}

void CTesselCopy::GetProgressTotalRange(int& low, int& high) {
    std::lock_guard lock(m_outputLock);
    low = m_totalLow;
    high = m_totalHigh;
}

void CTesselCopy::SetProgressOperationRange(int low, int high) {
    std::lock_guard lock(m_outputLock);
    m_operationLow = low;
    m_operationHigh = high;
}

void CTesselCopy::SetProgressOperation(int percent) {
    int operation, total;
    {
        std::lock_guard lock(m_outputLock);
        m_operationPercent = m_operationLow + (m_operationHigh - m_operationLow) * percent / 100;
        m_totalPercent = m_totalLow + (m_totalHigh - m_totalLow) * m_operationPercent / 100;
        operation = m_operationPercent;
        total = m_totalPercent;
    }
    PublishProgress(operation, total);
}

void CTesselCopy::SetProgressOperation() {
    int next;
    {
        std::lock_guard lock(m_outputLock);
        next = m_operationPercent + 1;
    }
    SetProgressOperation(next);
}

// The lock is taken with one thread too: it costs little, and a step that
// counts on the run thread while a worker still runs stays safe.
void CTesselCopy::AddCountInsertedDst(std::int64_t rows) {
    std::lock_guard lock(m_counterLock);
    m_insertedDst += rows;
}

void CTesselCopy::AddCountUpdatedDst(std::int64_t rows) {
    std::lock_guard lock(m_counterLock);
    m_updatedDst += rows;
}

std::int64_t CTesselCopy::GetCountInsertedDst() {
    std::lock_guard lock(m_counterLock);
    return m_insertedDst;
}

std::int64_t CTesselCopy::GetCountUpdatedDst() {
    std::lock_guard lock(m_counterLock);
    return m_updatedDst;
}

void CTesselCopy::ResetCountsDst() {
    std::lock_guard lock(m_counterLock);
    m_insertedDst = 0;
    m_updatedDst = 0;
}

void CTesselCopy::SetSourceRecordCounts(std::int64_t total, std::int64_t filtered) {
    std::lock_guard lock(m_counterLock);
    m_totalSourceRecords = total;
    m_filteredSourceRecords = filtered;
}

std::int64_t CTesselCopy::GetTotalSourceRecords() {
    std::lock_guard lock(m_counterLock);
    return m_totalSourceRecords;
}

std::int64_t CTesselCopy::GetFilteredSourceRecords() {
    std::lock_guard lock(m_counterLock);
    return m_filteredSourceRecords;
}

// ---- scripts ---------------------------------------------------------------

CString CTesselCopy::GetScriptPath(ScriptKind kind) const {
    const CString folder = m_customized ? m_customized->GetOutputFolder() : CString();
    return folder + (kind == ScriptKind::Diff ? u"diff[" : u"undiff[") + m_scriptStamp + u"].sql";
}

// Runs started in one second (tasks due in one minute, runs side by side)
// share a stamp: at its first entry a run makes its scripts new (O_EXCL,
// 0600, never through a link), and where a script of that stamp is there
// already (another run's, or a file someone else put there) it takes the
// next " (N)" for all its scripts. A script that cannot be made for another
// reason keeps its name; its first write reports it.
void CTesselCopy::ClaimScriptNames() {
    m_scriptNamesClaimed = true;
    std::vector<ScriptKind> kinds;
    if (m_customized && m_customized->GetCreateDiff()) kinds.push_back(ScriptKind::Diff);
    if (m_customized && m_customized->GetCreateUndiff()) kinds.push_back(ScriptKind::Undiff);
    constexpr int kNamesTried = 100;
    for (int n = 1; n <= kNamesTried; ++n) {
        m_scriptStamp = m_runStamp;
        if (n > 1) m_scriptStamp += u" (" + CString(std::to_string(n)) + u")";
        std::vector<std::string> made;
        bool taken = false;
        for (ScriptKind kind : kinds) {
            const std::string path = GetScriptPath(kind).ToUtf8();
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
                made.push_back(path);
                continue;
            }
            taken = errno == EEXIST;
            break;
        }
        if (!taken) return;
        for (const std::string& path : made)
            ::unlink(path.c_str());
    }
    m_scriptStamp = m_runStamp;
}

// The file is opened and closed for every entry, so no script stays open
// between entries and a run that ends at any point leaves whole entries.
void CTesselCopy::AppendScript(ScriptKind kind, const std::function<CString()>& statement) {
    CString path = GetScriptPath(kind);
    std::unique_lock lock(m_outputLock);
    if (!m_scriptNamesClaimed) {
        ClaimScriptNames();
        path = GetScriptPath(kind);
    }
    if (m_failedScripts.count(path)) return;
    const CString text = statement(); // a driver exception leaves the lock here
    bool written = false;
    {
        CVekStdioFile file;
        // Scripts hold row data: 0600, never through a link or into a file
        // someone else made at the name.
        if (file.Open(path, CStdioFile::modeReadWrite | CStdioFile::modeCreate | CStdioFile::modeNoTruncate |
                                CStdioFile::typeText | CStdioFile::modePrivate)) {
            try {
                file.SeekToEnd();
                file.WriteLine(CString());
                file.SeekToEnd();
                file.WriteLine(text);
                file.Close();
                written = true;
            } catch (CFileException&) {
            }
        }
    }
    if (written) return;
    m_failedScripts.insert(path);
    m_scriptFailed = true;
    lock.unlock();
    CString message;
    message.Format(LoadCoreString(IDS_TESSEL_SCRIPT_NOT_WRITTEN).GetString(), path);
    WriteError(message);
}

void CTesselCopy::CopyStart() {
    m_rowsHandled = 0;
    {
        std::lock_guard lock(m_outputLock);
        m_operationPercent = 0;
        m_totalPercent = 0;
    }
    PublishProgress(0, 0);
    WriteMessage(LoadCoreString(IDS_TESSEL_PROCESS_STARTED));
    WriteMessage(LoadCoreString(IDS_TESSEL_SOURCE_DATABASE) + m_sourceSettings->GetDatabaseConnectionInfo() +
                 u"\r\n");
    WriteMessage(LoadCoreString(IDS_TESSEL_DESTINATION_DATABASE) +
                 m_destinationSettings->GetDatabaseConnectionInfo() + u"\r\n");
}

void CTesselCopy::CopyFinish(OperationResult result) {
    // A run that went through to its end stays at 100 (a bar that fell
    // back to 0 would read as a run that never got anywhere); a failed or
    // stopped run shows 0 as it did at its start.
    const bool done = result == RESULT_COMPLETED || result == RESULT_COMPLETED_WITH_ERRORS;
    const int end = done ? 100 : 0;
    {
        std::lock_guard lock(m_outputLock);
        m_operationPercent = end;
        m_totalPercent = end;
    }
    PublishProgress(end, end);
    switch (result) {
    case RESULT_COMPLETED:
        WriteMessage(LoadCoreString(IDS_TESSEL_PROCESS_COMPLETED));
        break;
    case RESULT_FAILED:
        WriteMessage(LoadCoreString(IDS_TESSEL_PROCESS_FAILED));
        break;
    case RESULT_COMPLETED_WITH_ERRORS:
        WriteMessage(LoadCoreString(IDS_TESSEL_PROCESS_WITH_ERRORS));
        break;
    case RESULT_ABORTED:
        WriteMessage(LoadCoreString(IDS_TESSEL_PROCESS_ABORTED));
        break;
    default:
        WriteMessage(CString());
        break;
    }
}

// ---- run steps -------------------------------------------------------------

// Two settings reach the same database when they are of one engine and name
// the same file (by device and inode, so other spellings of the path count),
// or the same server, database and schema. Copying a database onto itself
// would drop the source before reading it.
bool CTesselCopy::IsSameDatabase() const {
    const CTLDatabaseConnectionInfo& src = *m_sourceSettings;
    const CTLDatabaseConnectionInfo& dst = *m_destinationSettings;
    if (src.GetDBType() != dst.GetDBType()) return false;
    if (IsFileKind(src) || IsFileKind(dst)) {
        dev_t srcDevice, dstDevice;
        ino_t srcInode, dstInode;
        if (FileIdentity(src.GetDatabaseName(), srcDevice, srcInode) &&
            FileIdentity(dst.GetDatabaseName(), dstDevice, dstInode))
            return srcDevice == dstDevice && srcInode == dstInode;
        // A file that does not exist yet is the same only by its name.
        return !src.GetDatabaseName().IsEmpty() && src.GetDatabaseName() == dst.GetDatabaseName();
    }
    CString srcServer = src.GetServerIdentity();
    CString dstServer = dst.GetServerIdentity();
    if (srcServer.IsEmpty() && dstServer.IsEmpty()) {
        srcServer = src.GetDatabaseConnectionInfo();
        dstServer = dst.GetDatabaseConnectionInfo();
    }
    if (srcServer.CompareNoCase(dstServer) != 0 ||
        src.GetDatabaseName().CompareNoCase(dst.GetDatabaseName()) != 0)
        return false;
    // Two schemas of one database are two destinations. A side that names
    // no schema (the login's default, whichever it is) may be the other.
    if (!src.GetSchema().IsEmpty() && !dst.GetSchema().IsEmpty())
        return src.GetSchema().CompareNoCase(dst.GetSchema()) == 0;
    return m_sourceStructure->GetSchemaName().CompareNoCase(m_customized->GetSchemaName()) == 0;
}

OperationResult CTesselCopy::Copy() {
    // A step that stopped because the destination could not take a write
    // (or a connection was lost) failed; one stopped on request was aborted.
    auto stopped = [this] { return HasRunFailed() ? RESULT_FAILED : RESULT_ABORTED; };
    m_customized->SetOperationKind(2);
    if (IsSameDatabase()) {
        WriteError(LoadCoreString(IDS_TESSEL_SAME_DATABASE));
        return RESULT_FAILED;
    }

    // The option outlives a change of engine (a side switched to a file
    // database keeps it): a side without triggers would record nothing, so
    // every later run would trust an empty history. Refused before the
    // destination is made or opened.
    if (m_customized->GetWithTriggers()) {
        const CTLDatabaseConnectionInfo* sides[2] = {m_sourceSettings.get(), m_destinationSettings.get()};
        for (int side = 0; side < 2; ++side) {
            std::unique_ptr<CTLDatabaseInfo> kind(
                g_ClassFactory.CreateDatabaseInfo(sides[side]->GetDBType()));
            if (kind && kind->GetHaveTriggers()) continue;
            CString text;
            text.Format(LoadCoreString(IDS_TESSEL_NO_TRIGGERS).GetString(),
                        side == 0 ? u"source" : u"destination", sides[side]->GetDatabaseNameShort());
            WriteError(text);
            return RESULT_FAILED;
        }
    }

    SetProgressTotalRange(0, 5);
    if (CopyCreateDatabase() != RESULT_COMPLETED) return RESULT_FAILED;
    if (GetStopRequest()) return stopped();

    SetProgressTotalRange(5, 10);
    OperationResult step = CopyConnect();
    if (step == RESULT_FAILED || step == RESULT_COMPLETED_WITH_ERRORS) {
        CopyDisconnect();
        return step;
    }
    if (GetStopRequest()) {
        CopyDisconnect();
        return stopped();
    }

    int tableLow = 10;
    if (m_customized->GetWithTriggers()) {
        SetProgressTotalRange(10, 15);
        step = m_steps->CreateHistoryStoreEx(*this);
        if (step == RESULT_FAILED || step == RESULT_COMPLETED_WITH_ERRORS) {
            CopyDisconnect();
            return step;
        }
        if (GetStopRequest() || step == RESULT_ABORTED) {
            CopyDisconnect();
            return stopped();
        }
        tableLow = 15;
    }

    OperationResult result = RESULT_COMPLETED;
    SetProgressTotalRange(tableLow, 95);
    step = CopyTablesThreadEx();
    if (step == RESULT_FAILED) {
        CopyDisconnect();
        return RESULT_FAILED;
    }
    if (step == RESULT_COMPLETED_WITH_ERRORS) result = RESULT_COMPLETED_WITH_ERRORS;
    if (GetStopRequest() || step == RESULT_ABORTED) {
        CopyDisconnect();
        return stopped();
    }

    bool anyView = false;
    for (const auto& view : m_customized->Queries)
        if (view && view->GetSelected()) anyView = true;
    if (anyView) m_steps->CopyFunctions(*this); // its result does not count
    step = m_steps->CopyQuerys(*this);
    if (step == RESULT_FAILED) {
        CopyDisconnect();
        return RESULT_FAILED;
    }
    if (step == RESULT_COMPLETED_WITH_ERRORS) result = RESULT_COMPLETED_WITH_ERRORS;
    if (GetStopRequest() || step == RESULT_ABORTED) {
        CopyDisconnect();
        return stopped();
    }

    SetProgressTotalRange(95, 100);
    CopyDisconnect();
    return result;
}

OperationResult CTesselCopy::CopyCreateDatabase() {
    SetProgressOperationRange(0, 100);
    SetProgressOperation(0);

    const CTLDatabaseConnectionInfo& settings = *m_destinationSettings;
    const CString name = settings.GetDatabaseName();
    std::unique_ptr<CTLDatabaseConnectionInfo> serverSettings(settings.Clone());
    // A server connection is made to the server, not to the database that
    // may not exist yet; a file engine's name is the file itself.
    const DBTypes kind = settings.GetDBType();
    switch (static_cast<int>(kind)) {
    case 2:
    case 4:
    case 5:
    case 10:
    case 12:
    case 13:
    case 14:
    case 16:
    case 18:
    case 21:
        break;
    default:
        serverSettings->SetDatabaseName(CString());
        break;
    }

    // A file database that is not there is made before its connection opens
    // it, with the destination's password. The session chose or made the
    // file when it was set up, so one that is missing now has been moved or
    // deleted since: the log says so plainly. One that goes between that
    // check and the open is made anew once more; any other failure stops
    // the run.
    const auto makeIfGone = [&] {
        return MakeNewDatabaseFileIfMissing(settings, [&] {
            WriteMessage(FormatCoreString(IDS_TESSEL_DESTINATION_FILE_GONE, name));
            WriteMessage(FormatCoreString(IDS_TESSEL_CREATING_DATABASE, settings.GetDatabaseNameShort()));
        });
    };
    std::unique_ptr<CTLDatabaseConnection> connection;
    bool made = false;
    try {
        made = makeIfGone();
        connection.reset(g_ClassFactory.CreateDatabaseConnection(serverSettings.get()));
    } catch (CTLException& e) {
        try {
            made = makeIfGone();
            if (made) connection.reset(g_ClassFactory.CreateDatabaseConnection(serverSettings.get()));
        } catch (CTLException&) {
            // The first failure is the one reported.
        }
        if (!connection) {
            WriteError(e.GetErrMessage());
            return RESULT_FAILED;
        }
    }
    serverSettings.reset();
    if (!connection) return RESULT_FAILED;

    const int fileWriter = settings.IsFileWriter();
    bool replaced = false; // a database of that name was there: never "made" by this run alone
    try {
        if (!made && m_customized->GetOverwriteDatabase() && (connection->ExistDB(name) || fileWriter)) {
            WriteMessage(FormatCoreString(IDS_TESSEL_REMOVING_DATABASE, name));
            connection->DeleteDB(name, m_customized->GetCloseExistingConnections());
            replaced = true;
        }
        SetProgressOperation(50);
        if (!connection->ExistDB(name) || fileWriter) {
            WriteMessage(FormatCoreString(IDS_TESSEL_CREATING_DATABASE, settings.GetDatabaseNameShort()));
            if (!fileWriter || m_customized->GetOverwriteDatabase()) {
                connection->NewDB(name);
                m_madeDatabase = !IsFileKind(settings) && !replaced;
            }
        }
        SetProgressOperation(100);
    } catch (CTLException& e) {
        WriteError(e.GetErrMessage());
        return RESULT_FAILED;
    }
    return RESULT_COMPLETED;
}

// ---- source structure ----------------------------------------------------

CTLTableInfo* CTesselCopy::FindTableInfoSrc(CTLTableInfo* table) const {
    if (!table || !m_sourceStructure) return nullptr;
    const CString name = table->GetSrcName();
    for (const auto& candidate : m_sourceStructure->Tables)
        if (candidate && candidate->GetSrcName().CompareNoCase(name) == 0) return candidate.get();
    return nullptr;
}

void CTesselCopy::ReportNotFound(CTLTableInfo* table) {
    if (!m_missingReported.insert(table).second) return;
    WriteError(FormatCoreString(IDS_TESSEL_SOURCE_TABLE_MISSING, table->GetSrcName()));
}

// ---- workers' entry points -------------------------------------------------

// A worker's step that throws still fails only its table, as any worker's
// failure does; the line says why, so the failure is never silent.
template <typename Step> OperationResult CTesselCopy::RunWorkerStep(Step step) {
    try {
        return step();
    } catch (CTLException& e) {
        WriteError(e.GetErrMessage());
    } catch (...) {
        WriteError(LoadCoreString(IDS_TESSEL_NO_DRIVER));
    }
    return RESULT_FAILED;
}

OperationResult CTesselCopy::CopyTableData(CTLTableInfo* table, int threadIndex, int chunk,
                                           std::int64_t offset, int count, CString orderBy) {
    return RunWorkerStep(
        [&] { return m_steps->CopyTableData(*this, table, threadIndex, chunk, offset, count, orderBy); });
}

OperationResult CTesselCopy::DropTableData(CTLTableInfo* table, int threadIndex) {
    return RunWorkerStep([&] { return m_steps->DropTableData(*this, table, threadIndex); });
}
