// CVekOperationRunner: the run thread and the engine's callbacks (see
// CVekOperationRunner.h for the guarantees).
#include "CVekOperationRunner.h"

#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CVekAppState.h"
#include "Profile.h"
#include "QtText.h"
#include "SessionRunLock.h"
#include "TesselEntry.h"

using quillon::FromQString;
using quillon::ToQString;

std::atomic<CVekOperationRunner*> CVekOperationRunner::s_running{nullptr};

namespace {

// A stop must be answerable from a signal handler.
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr char16_t kModifiedTriggers[] = u"ModifiedTriggers";

} // namespace

CVekOperationRunner::CVekOperationRunner(CVekAppState& state, QObject* parent)
    : QObject(parent), m_state(state), m_engine(nullptr) {}

CVekOperationRunner::~CVekOperationRunner() {
    // The engine must not go while it runs: a run still going is stopped and
    // waited for (guarantee 2).
    if (m_thread.joinable()) {
        Stop();
        m_thread.join();
    }
}

bool CVekOperationRunner::StartOperation(bool commandLineRun) {
    if (m_running.load()) return false;
    if (m_thread.joinable()) m_thread.join();
    CVekOperationRunner* expected = nullptr;
    // The engine's callbacks are plain functions: one runner runs at a time
    // in the process.
    if (!s_running.compare_exchange_strong(expected, this)) return false;
    m_commandLineRun = commandLineRun;
    // A stop asked for before a command-line run starts came while its
    // session was prepared and belongs to it; one before a start from the
    // windows belongs to a run already over.
    if (!commandLineRun) m_stopAsked = false;
    // The copy is taken here, on the thread that owns the live session
    // (guarantee 6); the engine makes its own copies later, on the run thread.
    auto cloneConnection = [](const std::unique_ptr<CTLDatabaseConnectionInfo>& info) {
        return std::unique_ptr<CTLDatabaseConnectionInfo>(info ? info->Clone() : nullptr);
    };
    auto cloneStructure = [](const std::unique_ptr<CTLDatabaseInfo>& structure) {
        return std::unique_ptr<CTLDatabaseInfo>(structure ? structure->Clone(0) : nullptr);
    };
    m_runSource = cloneConnection(m_state.SourceConnection);
    m_runDestination = cloneConnection(m_state.DestinationConnection);
    m_runStructure = cloneStructure(m_state.Structure);
    m_runSourceStructure = cloneStructure(m_state.SourceStructure);
    m_runSessionName = m_state.GetSessionName();
    m_runSessionsFolder = m_state.SessionsFolder;
    m_runLogFolder = m_state.LogFolder;
    m_runLogFileName = m_state.LogFileName;
    m_runLogPerRun = m_state.LogPerRun != 0;
    m_triggersRecorded = 0;
    m_running = true;
    try {
        m_thread = std::thread(&CVekOperationRunner::OperationThread, this);
    } catch (const std::system_error&) {
        m_running = false;
        s_running = nullptr;
        m_result = RESULT_FAILED;
        return false;
    }
    return true;
}

void CVekOperationRunner::Stop() {
    m_stopAsked = true;
    m_engine.OperationStop();
}

void CVekOperationRunner::Wait() {
    if (m_thread.joinable()) m_thread.join();
}

CString CVekOperationRunner::GetLogPath() const {
    return m_log.Path();
}

void CVekOperationRunner::TakeRunTriggerFlags() {
    const int recorded = m_triggersRecorded.exchange(0);
    if ((recorded & 1) && m_state.SourceConnection) m_state.SourceConnection->SetRecreateTriggers(0);
    if ((recorded & 2) && m_state.DestinationConnection)
        m_state.DestinationConnection->SetRecreateTriggers(0);
}

void CVekOperationRunner::SetPipeNames(const std::string& command, const std::string& status) {
    m_pipeCommand = command;
    m_pipeStatus = status;
}

void CVekOperationRunner::PassStopToEngine() {
    // The engine forgets a stop asked for before it started; the runner's
    // own flag gives it again at the engine's first word.
    if (m_stopAsked.load()) m_engine.OperationStop();
}

void CVekOperationRunner::OnRunProgress(int& operationPercent, int& totalPercent) {
    CVekOperationRunner* runner = s_running.load();
    if (!runner) return;
    runner->PassStopToEngine();
    emit runner->Progress(operationPercent, totalPercent);
    runner->m_pipeLink.SendProgress(totalPercent);
}

void CVekOperationRunner::OnRunError(CString& text) {
    if (CVekOperationRunner* runner = s_running.load()) runner->ReportError(text);
}

void CVekOperationRunner::OnRunOperation(CString& text) {
    CVekOperationRunner* runner = s_running.load();
    if (!runner) return;
    runner->PassStopToEngine();
    runner->ReportMessage(text);
}

void CVekOperationRunner::ReportMessage(const CString& text) {
    m_pipeLink.SendOperation(text);
    WriteLogLine(text);
}

void CVekOperationRunner::ReportError(const CString& text) {
    m_pipeLink.SendError(text);
    WriteLogLine(CString(u"-- ") + text);
}

void CVekOperationRunner::WriteLogLine(const CString& text) {
    m_log.WriteLine(text);
    // Outside the log's lock: a receiver is never called under it.
    emit LogLine(ToQString(text));
}

void CVekOperationRunner::OpenLogFile() {
    CString why, note;
    if (!m_log.Open(m_runLogFolder, m_runLogFileName, m_runLogPerRun, m_runSessionName, why, note)) {
        ReportError(CString(u"The run has no log file: ") + why);
        return;
    }
    if (!note.IsEmpty()) ReportError(note);
}

void CVekOperationRunner::RecordTriggerVersions() {
    bool written = false;
    int role = 0;
    for (CTLDatabaseConnectionInfo* info : {m_runSource.get(), m_runDestination.get()}) {
        const int bit = 1 << role++;
        if (!info || !info->GetRecreateTriggers()) continue;
        CString entry;
        entry.Format(u"%d", static_cast<int>(info->GetDBType()));
        m_state.GetProfile().WriteProfileInt(kModifiedTriggers, entry, info->GetTriggersVersion());
        info->SetRecreateTriggers(0);
        m_triggersRecorded |= bit;
        written = true;
    }
    // Written at once: a command-line run never saves the settings, and
    // the next run must know the triggers it finds.
    if (written && !m_state.GetProfile().Flush())
        for (const CString& problem : m_state.GetProfile().Problems())
            ReportError(problem);
}

void CVekOperationRunner::OperationThread() {
    int result = RESULT_FAILED;
    // The sockets are closed, and their thread joined, however the run ends.
    struct ClosePipes {
        CVekPipeLink& link;
        ~ClosePipes() { link.ClosePipes(); }
    } closePipes{m_pipeLink};
    try {
        // The sockets first: the console helper then hears why a run has
        // no log file.
        std::string problem;
        if (m_commandLineRun) {
            m_pipeLink.ConnectPipes(m_pipeCommand, m_pipeStatus, [this] { Stop(); });
            problem = m_pipeLink.GetConnectProblem();
        }
        OpenLogFile();
        if (!problem.empty()) WriteLogLine(CString(problem));
        // Held to the end of the run (guarantee 7).
        quillon::SessionRunLock sessionLock;
        if (!m_stopAsked.load()) {
            std::string why;
            const auto taken = sessionLock.Take(
                m_runSessionsFolder, m_runSessionName, [this] { return m_stopAsked.load(); },
                [this] {
                    ReportMessage(CString(u"Another run of session '") + m_runSessionName +
                                  u"' is going; this run waits for its end.");
                },
                why);
            if (taken == quillon::SessionRunLock::Outcome::Unavailable)
                ReportError(CString(u"Runs of this session are not kept apart: ") + CString(why));
        }
        if (m_stopAsked.load()) {
            // Asked before the engine started (guarantee 5).
            ReportMessage(LoadCoreString(IDS_TESSEL_PROCESS_ABORTED));
            result = RESULT_ABORTED;
        } else {
            result = m_engine.OperationStart(m_runSource.get(), m_runDestination.get(), m_runStructure.get(),
                                             m_runSourceStructure.get(), OnRunProgress, OnRunError,
                                             OnRunOperation);
        }
        if (result == RESULT_COMPLETED) RecordTriggerVersions();
    } catch (const std::exception& e) {
        ReportError(CString(e.what()));
        result = RESULT_FAILED;
    } catch (...) {
        ReportError(LoadCoreString(IDS_TESSEL_NO_DRIVER));
        result = RESULT_FAILED;
    }
    m_pipeLink.ClosePipes();
    m_log.Close();
    m_result = result;
    m_stopAsked = false;
    s_running = nullptr;
    m_running = false;
    emit Finished(result);
}
