// CVekApp: start-up and the headless modes (see CVekApp.h).
//
// A session run's diff scripts go to the settings' Diffs folder: the folder
// is not stored with a session, and a run must never write where it happened
// to be started from.
#include "CVekApp.h"

#include "CTLDatabaseInfo.h"
#include "CTLException.h"
#include "CVekSessionManager.h"
#include "PrivateFolder.h"
#include "PrivateSocket.h"
#include "ProgramConstants.h"
#include "QtText.h"
#include "RunPreparation.h"
#include "SchedulerTick.h"
#include "TesselEntry.h"
#include "VisibleText.h"

#include <atomic>
#include <csignal>
#include <mutex>
#include <ostream>
#include <sstream>

namespace {

constexpr unsigned int kHelpTextId = 3502;

// The runner a signal asks to stop while a session runs.
std::atomic<CVekOperationRunner*> g_stopTarget{nullptr};
static_assert(std::atomic<CVekOperationRunner*>::is_always_lock_free);

extern "C" void AskRunToStop(int) {
    // Only atomic stores follow (CVekOperationRunner::Stop).
    if (CVekOperationRunner* runner = g_stopTarget.load()) runner->Stop();
}

// SIGINT and SIGTERM ask the runner to stop while the object lives; the
// handlers before it come back afterwards.
class StopOnSignals {
public:
    explicit StopOnSignals(CVekOperationRunner& runner) {
        g_stopTarget = &runner;
        struct sigaction action {};
        action.sa_handler = AskRunToStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &m_previousInt);
        sigaction(SIGTERM, &action, &m_previousTerm);
    }
    ~StopOnSignals() {
        sigaction(SIGINT, &m_previousInt, nullptr);
        sigaction(SIGTERM, &m_previousTerm, nullptr);
        g_stopTarget = nullptr;
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    struct sigaction m_previousInt {};
    struct sigaction m_previousTerm {};
};

} // namespace

CVekApp::CVekApp()
    : m_state(std::make_unique<CVekAppState>()), m_runner(std::make_unique<CVekOperationRunner>(*m_state)) {}

CVekApp::~CVekApp() {
    m_runner.reset();
    m_state.reset();
    m_resources.Free();
}

int CVekApp::ExitInstance() const {
    return m_sessionMode ? m_runner->GetResult() : 0;
}

bool CVekApp::StartUp(CString& why) {
    const bool usable = m_state->TryLoadSettings(why);
    m_state->SetSessionVersion(quillon::kSessionVersionHi, quillon::kSessionVersionLo);
    if (m_state->Language.IsEmpty()) {
        m_resources.Load(CString(), CString());
        TesselInit(CString());
    } else {
        const CString folder = m_state->LanguagesFolder + m_state->Language;
        m_resources.Load(CVekResourceLibrary::LanguageLibrary(folder, u"Trove"),
                         CVekResourceLibrary::LanguageLibrary(folder, quillon::kProgramStem));
        TesselInit(folder);
    }
    return usable;
}

bool CVekApp::PrepareSession(const CString& name, CString& why) {
    CVekAppState& state = *m_state;
    try {
        state.LoadSession(name);
        if (!state.SourceConnection || !state.DestinationConnection || !state.Structure) {
            why = u"the session holds no complete transfer";
            return false;
        }
        // No destination is read: the stored structure stands in for it and
        // gives its customization.
        RunPreparationInputs inputs;
        inputs.sourceSettings = state.SourceConnection.get();
        inputs.convertAgainst = state.Structure.get();
        inputs.customization = state.Structure.get();
        inputs.scriptsFolder = state.GetDiffFolder();
        PreparedRun prepared;
        if (PrepareRun(inputs, prepared, why) != RunPreparationOutcome::Prepared) return false;
        state.SourceStructure = std::move(prepared.source);
        state.Structure = std::move(prepared.customized);
        return true;
    } catch (const CVekSessionManagerException& e) {
        why = e.GetFullMessage();
    } catch (CTLException& e) {
        why = e.GetErrMessage();
    } catch (const CString& text) {
        why = text;
    } catch (const std::exception& e) {
        why = CString(e.what());
    }
    return false;
}

int CVekApp::RunSession(const quillon::CommandLine& line, std::ostream& err) {
    m_sessionMode = 1;
    // Asked from here on: a stop while the session is prepared ends the run
    // as soon as it starts.
    StopOnSignals stopOnSignals(*m_runner);
    const std::string shown = base::visibleText("/Session:" + line.Session.ToUtf8());
    CString why;
    if (!StartUp(why)) {
        err << quillon::kProgramStemUtf8 << ": " << shown << ": " << base::visibleText(why.ToUtf8())
            << std::endl;
        m_runner->SetResult(RESULT_FAILED);
        return ExitInstance();
    }
    for (const CString& problem : m_state->GetSettingsProblems())
        err << quillon::kProgramStemUtf8 << ": " << problem.ToUtf8() << std::endl;
    if (!PrepareSession(line.Session, why)) {
        // A line each, every one marked as the program's own, its controls
        // shown visibly. A name the freshly read list does not hold is the
        // reason: its first line carries the message's number, which the
        // console helper reads to add its hint whatever the text's language.
        static_assert(IDS_SESSION_NOT_FOUND == tl::kSessionNotFoundMessage);
        const CVekSessionManager* store = m_state->GetSessionManager();
        std::string tag = store && store->HasSessionList() && store->FindSessionFile(line.Session).IsEmpty()
                              ? tl::MessageNumberTag(IDS_SESSION_NOT_FOUND)
                              : std::string();
        std::istringstream lines(why.ToUtf8());
        for (std::string text; std::getline(lines, text); tag.clear())
            err << quillon::kProgramStemUtf8 << ": " << shown << ": " << tag << base::visibleText(text)
                << std::endl;
        m_runner->SetResult(RESULT_FAILED);
        return ExitInstance();
    }
    // Standard error is written on the thread that has the line, one line
    // at a time: headless, no thread waits for another to print, and the
    // main thread only waits for the run to end.
    std::mutex errLock;
    QObject::connect(
        m_runner.get(), &CVekOperationRunner::LogLine, m_runner.get(),
        [&err, &errLock](const QString& text) {
            // Line by line as the log has them, each shown as the log
            // shows it: names from the databases drive no terminal.
            std::string lines = text.toStdString();
            for (size_t at = 0; (at = lines.find('\r', at)) != std::string::npos;)
                lines.replace(at, at + 1 < lines.size() && lines[at + 1] == '\n' ? 2 : 1, "\n");
            std::lock_guard lock(errLock);
            err << base::visibleText(lines, true) << std::endl;
        },
        Qt::DirectConnection);
    m_runner->SetPipeNames(line.PipeCommand, line.PipeStatus);
    if (!m_runner->StartOperation(true)) {
        err << quillon::kProgramStemUtf8 << ": " << shown << ": the run could not be started" << std::endl;
        m_runner->SetResult(RESULT_FAILED);
        return ExitInstance();
    }
    m_runner->Wait();
    QObject::disconnect(m_runner.get(), &CVekOperationRunner::LogLine, m_runner.get(), nullptr);
    return ExitInstance();
}

int CVekApp::RunHeadless(const quillon::CommandLine& line, std::ostream& out, std::ostream& err) {
    switch (line.Mode) {
    case quillon::StartMode::Session:
        return RunSession(line, err);
    case quillon::StartMode::Install: {
        CString why;
        StartUp(why);
        if (!m_state->SaveSettings()) {
            for (const CString& problem : m_state->GetSettingsProblems())
                err << quillon::kProgramStemUtf8 << ": " << problem.ToUtf8() << std::endl;
            return 1;
        }
        return 0;
    }
    case quillon::StartMode::Uninstall:
        // The survey asks a person and opens a web page: without windows
        // there is nobody to ask, so nothing is opened.
        err << quillon::kProgramStemUtf8
            << ": /Uninstall: the uninstall survey needs the windows; nothing done" << std::endl;
        return 0;
    case quillon::StartMode::Help: {
        CString help;
        m_resources.Load(CString(), CString());
        m_resources.LoadString(help, kHelpTextId);
        out << help.ToUtf8() << std::endl;
        return 0;
    }
    case quillon::StartMode::Tick:
        return RunSchedulerTick(line.Startup, err);
    case quillon::StartMode::Supervise:
        return RunSchedulerSupervisor(line.Task, line.KillAt, err);
    case quillon::StartMode::Refused:
        err << quillon::kProgramStemUtf8 << ": " << base::visibleText(line.Error) << std::endl;
        return quillon::kExitRefused;
    case quillon::StartMode::Interactive:
        break;
    }
    err << quillon::kProgramStemUtf8 << ": the windows are not started here" << std::endl;
    return 1;
}
