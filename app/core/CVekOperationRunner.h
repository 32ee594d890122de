// CVekOperationRunner: runs one synchronisation of the live session at a time
// on a thread of its own, writes the run's log file, and tells whoever
// listens (the windows, standard error of a headless run) what the engine
// says, through queued signals.
//
// Relies on the engine (CTesselCopy), the application state (settings, the
// live session and the settings store), RunLog for the log file and, in a
// command-line run, CVekPipeLink for the console helper's sockets.
// Guarantees, numbered so the code can point at them:
//  1. One run at a time: StartOperation while a run goes starts nothing.
//  2. The run thread is always joined: by Wait, by the next StartOperation
//     or by the destructor; an exception in the run ends it as failed (1),
//     never the process, and the sockets' thread is joined on every way out
//     of the run.
//  3. Log lines come whole, from the run thread and every engine worker
//     alike, and the log file lies inside the log folder (RunLog); a log
//     that cannot be made leaves a run whose lines still reach the
//     listeners, with an error line saying why.
//  4. Every folder level of the log folder is made when missing.
//  5. A stop asked for at any time during a run, and in a command-line run
//     also before it starts (a signal while the session is prepared), ends
//     the run as stopped (3); Stop only sets atomic flags, so a signal
//     handler may call it.
//  6. A run works on its own copy of the live session, taken by
//     StartOperation on the caller's thread: the windows may change or save
//     the live session while the run goes. The settings store belongs to
//     the run thread until Finished (the trigger versions are written to
//     it); TakeRunTriggerFlags then clears on the live session the
//     recreate-triggers flags the run has recorded.
//  7. Runs of one stored session never overlap, whichever processes start
//     them: a run whose session another run holds waits for that run's end
//     (saying so in its log), and a stop while it waits ends it as stopped
//     before anything is touched (quillon::SessionRunLock).
// Signals are emitted from the run thread and the engine's workers, never
// inside the log lock: receivers connect with queued connections (the
// default for a receiver of another thread) and never block the run.
#pragma once

#include "CString.h"
#include "CTesselCopy.h"
#include "CVekPipeLink.h"
#include "RunLog.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class CTLDatabaseConnectionInfo;
class CTLDatabaseInfo;
class CVekAppState;

class CVekOperationRunner : public QObject {
    Q_OBJECT

public:
    explicit CVekOperationRunner(CVekAppState& state, QObject* parent = nullptr);
    ~CVekOperationRunner() override;
    CVekOperationRunner(const CVekOperationRunner&) = delete;
    CVekOperationRunner& operator=(const CVekOperationRunner&) = delete;

    // Copies the live session, starts the run of the copy and returns at
    // once; false when a run is going (nothing is started). A command-line run also links to
    // the console helper through the pipe switches of the command line.
    bool StartOperation(bool commandLineRun);
    // Asks the run to stop; any thread, or a signal handler (guarantee 5).
    void Stop();
    bool IsRunning() const { return m_running.load(); }
    // Waits for the run thread to end and joins it; at once when none runs.
    void Wait();
    // The last run's OperationResult; the start-up of a command-line run
    // sets 1 when the session could not be prepared.
    int GetResult() const { return m_result.load(); }
    void SetResult(int result) { m_result = result; }
    // The current (or last) run's log file; empty when it has none.
    CString GetLogPath() const;
    // After Finished, on the thread that owns the live session: the
    // recreate-triggers flags the completed run has recorded are cleared on
    // the live session's connections too, so a session saved afterwards does
    // not recreate them again.
    void TakeRunTriggerFlags();

    // The pipe names of the command line ("/Pipe_Command:", "/Pipe_Status:"),
    // used by a command-line run.
    void SetPipeNames(const std::string& command, const std::string& status);

    // One dated line to the log file and, as given, to the listeners.
    void WriteLogLine(const CString& text);
    // A message of the run: to the status socket, the log and the listeners.
    void ReportMessage(const CString& text);
    // An error of the run: bare to the status socket, with "-- " in front to
    // the log and the listeners.
    void ReportError(const CString& text);

signals:
    // Percent of the current operation and of the whole run.
    void Progress(int operationPercent, int totalPercent);
    // A line of the log box: a message, or an error with "-- " in front.
    void LogLine(const QString& text);
    // The run is over; IsRunning is false and GetResult holds the result.
    void Finished(int result);

private:
    void OperationThread();
    void OpenLogFile();
    void RecordTriggerVersions();
    void PassStopToEngine();

    // The engine's callbacks reach the running runner through this.
    static std::atomic<CVekOperationRunner*> s_running;
    static void OnRunProgress(int& operationPercent, int& totalPercent);
    static void OnRunError(CString& text);
    static void OnRunOperation(CString& text);

    CVekAppState& m_state;
    // The run's copy of the live session (guarantee 6).
    std::unique_ptr<CTLDatabaseConnectionInfo> m_runSource;
    std::unique_ptr<CTLDatabaseConnectionInfo> m_runDestination;
    std::unique_ptr<CTLDatabaseInfo> m_runStructure;
    std::unique_ptr<CTLDatabaseInfo> m_runSourceStructure;
    CString m_runSessionName;
    CString m_runSessionsFolder;
    CString m_runLogFolder;
    CString m_runLogFileName;
    bool m_runLogPerRun = false;
    // Which of the copy's connections (bit 0 source, bit 1 destination) had
    // their trigger versions recorded; written by the run thread before
    // Finished, read after it.
    std::atomic<int> m_triggersRecorded{0};
    CTesselCopy m_engine;
    CVekPipeLink m_pipeLink;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_result{0};
    std::atomic<bool> m_stopAsked{false};
    bool m_commandLineRun = false;
    std::string m_pipeCommand;
    std::string m_pipeStatus;

    quillon::RunLog m_log;
};
