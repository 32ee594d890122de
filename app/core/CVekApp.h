// CVekApp: the program's application object - its resource libraries, its
// settings and live session, its operation runner - and the start-ups that
// need no window: a headless run of a stored session, "/Install",
// "/Uninstall", "/?", and the scheduled tasks' tick and run supervisor.
//
// Relies on a QCoreApplication made by the caller, the core library's entry
// points, the session store and the runner; a session run prints the run's
// lines on standard error from the thread that has them. Guarantees: a session run's exit code is the run's
// OperationResult (0 completed, 1 failed, 2 completed with errors, 3
// stopped), and 1 with the reason on standard error when the session cannot
// be loaded or prepared (nothing is then written: no log, no settings, no
// session file). SIGINT and SIGTERM during a session run ask it to stop; the
// previous handlers come back when the run ends. Used by the main thread.
#pragma once

#include "CString.h"
#include "CVekAppState.h"
#include "CVekOperationRunner.h"
#include "CVekResourceLibrary.h"
#include "CommandLine.h"

#include <iosfwd>

class CVekApp {
public:
    CVekApp();
    // Destroys the runner (waiting for a run still going), then the state,
    // then frees the resource libraries.
    ~CVekApp();
    CVekApp(const CVekApp&) = delete;
    CVekApp& operator=(const CVekApp&) = delete;

    // Every mode but the interactive one; the process's exit code. Lines for
    // a person go to out (help) and err (reasons, the run's log lines).
    int RunHeadless(const quillon::CommandLine& line, std::ostream& out, std::ostream& err);

    // Reads the settings, loads the resource libraries of the chosen
    // language and initialises the core library; false (with the reason)
    // when the settings' folders cannot be used.
    bool StartUp(CString& why);
    // Loads the named session and makes its structures ready for the run
    // (RunPreparation.h): the source read afresh and converted against the
    // stored structure, which gives its customization; the scripts go to
    // the settings' Diffs folder. False with the reason; the live session
    // is then not to be run.
    bool PrepareSession(const CString& name, CString& why);

    CVekAppState& GetState() { return *m_state; }
    CVekOperationRunner& GetRunner() { return *m_runner; }
    CVekResourceLibrary& GetResources() { return m_resources; }
    // 1 in a command-line session run.
    int GetSessionMode() const { return m_sessionMode; }
    // The exit code: the runner's result in a session run, else 0.
    int ExitInstance() const;

private:
    int RunSession(const quillon::CommandLine& line, std::ostream& err);

    CVekResourceLibrary m_resources;
    std::unique_ptr<CVekAppState> m_state;
    std::unique_ptr<CVekOperationRunner> m_runner;
    int m_sessionMode = 0;
};
