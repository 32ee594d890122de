// CVekOperationRunner: the run thread and the engine's callbacks (see
// CVekOperationRunner.h for the guarantees).
#include "CVekOperationRunner.h"

#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CVekAppState.h"
#include "Profile.h"
#include "QtText.h"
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
}

void CVekOperationRunner::OnRunError(CString& text) {
    CVekOperationRunner* runner = s_running.load();
    if (!runner) return;
    runner->WriteLogLine(CString(u"-- ") + text);
}

void CVekOperationRunner::OnRunOperation(CString& text) {
    CVekOperationRunner* runner = s_running.load();
    if (!runner) return;
    runner->PassStopToEngine();
    runner->WriteLogLine(text);
}

void CVekOperationRunner::WriteLogLine(const CString& text) {
    m_log.WriteLine(text);
    // Outside the log's lock: a receiver is never called under it.
    emit LogLine(ToQString(text));
}

void CVekOperationRunner::OpenLogFile() {
    CString why, note;
    if (!m_log.Open(m_state.LogFolder, m_state.LogFileName, m_state.LogPerRun != 0, m_state.GetSessionName(),
                    why, note)) {
        WriteLogLine(CString(u"-- The run has no log file: ") + why);
        return;
    }
    if (!note.IsEmpty()) WriteLogLine(CString(u"-- ") + note);
}

void CVekOperationRunner::RecordTriggerVersions() {
    bool written = false;
    for (CTLDatabaseConnectionInfo* info :
         {m_state.SourceConnection.get(), m_state.DestinationConnection.get()}) {
        if (!info || !info->GetRecreateTriggers()) continue;
        CString entry;
        entry.Format(u"%d", static_cast<int>(info->GetDBType()));
        m_state.GetProfile().WriteProfileInt(kModifiedTriggers, entry, info->GetTriggersVersion());
        info->SetRecreateTriggers(0);
        written = true;
    }
    // Written at once: a command-line run never saves the settings, and
    // the next run must know the triggers it finds.
    if (written && !m_state.GetProfile().Flush())
        for (const CString& problem : m_state.GetProfile().Problems())
            WriteLogLine(CString(u"-- ") + problem);
}

void CVekOperationRunner::OperationThread() {
    int result = RESULT_FAILED;
    try {
        OpenLogFile();
        if (m_stopAsked.load()) {
            // Asked before the engine started (guarantee 5).
            WriteLogLine(LoadCoreString(IDS_TESSEL_PROCESS_ABORTED));
            result = RESULT_ABORTED;
        } else {
            result = m_engine.OperationStart(
                m_state.SourceConnection.get(), m_state.DestinationConnection.get(), m_state.Structure.get(),
                m_state.SourceStructure.get(), OnRunProgress, OnRunError, OnRunOperation);
        }
        if (result == RESULT_COMPLETED) RecordTriggerVersions();
    } catch (const std::exception& e) {
        WriteLogLine(CString(u"-- ") + CString(e.what()));
        result = RESULT_FAILED;
    } catch (...) {
        WriteLogLine(CString(u"-- ") + LoadCoreString(IDS_TESSEL_NO_DRIVER));
        result = RESULT_FAILED;
    }
    m_log.Close();
    m_result = result;
    m_stopAsked = false;
    s_running = nullptr;
    m_running = false;
    emit Finished(result);
}
