// RunMainWindow: the interactive start (see the header).
#include "MainWindowStart.h"

#include "CVekAppState.h"
#include "CVekMainDlg.h"
#include "CVekOperationRunner.h"
#include "CVekResourceLibrary.h"
#include "OperationRunControl.h"
#include "ProgramConstants.h"
#include "QtText.h"
#include "TesselEntry.h"
#include "WindowResources.h"

#include "MessageHook.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>

namespace {

// Message boxes of every layer, shown by the windows. The owner handle is
// the QWidget the caller passed, or none. A box asked for on another thread
// is shown on the user-interface thread, the caller waiting for the answer.
int ShowMessageBox(HWND owner, const CString& text, const CString& caption, unsigned style) {
    auto show = [&]() -> int {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        switch (style & 0xF0u) {
        case tl::MB_ICONERROR:
            icon = QMessageBox::Critical;
            break;
        case tl::MB_ICONQUESTION:
            icon = QMessageBox::Question;
            break;
        case tl::MB_ICONWARNING:
            icon = QMessageBox::Warning;
            break;
        case tl::MB_ICONINFORMATION:
            icon = QMessageBox::Information;
            break;
        default:
            break;
        }
        const unsigned kind = style & 0x0Fu;
        const QMessageBox::StandardButtons buttons = kind == tl::MB_YESNO ? QMessageBox::Yes | QMessageBox::No
                                                     : kind == tl::MB_OKCANCEL
                                                         ? QMessageBox::Ok | QMessageBox::Cancel
                                                         : QMessageBox::Ok;
        QMessageBox box(icon, quillon::ToQString(caption), quillon::ToQString(text), buttons,
                        static_cast<QWidget*>(owner));
        box.setTextFormat(Qt::PlainText);
        switch (box.exec()) {
        case QMessageBox::Yes:
            return tl::IDYES;
        case QMessageBox::No:
            return tl::IDNO;
        case QMessageBox::Cancel:
            return tl::IDCANCEL;
        default:
            return tl::IDOK;
        }
    };
    if (QThread::currentThread() == qApp->thread()) return show();
    int answer = tl::IDCANCEL;
    QMetaObject::invokeMethod(
        qApp, [&] { answer = show(); }, Qt::BlockingQueuedConnection);
    return answer;
}

} // namespace

int RunMainWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf16(quillon::kProductTitle));

    CVekAppState state;
    // A sessions folder that cannot be used stops nothing: the window says
    // why and starts without stored sessions.
    CString startProblem;
    state.TryLoadSettings(startProblem);
    state.SetSessionVersion(quillon::kSessionVersionHi, quillon::kSessionVersionLo);
    for (const CString& problem : state.GetSettingsProblems())
        std::fprintf(stderr, "%s\n", quillon::ToQString(problem).toLocal8Bit().constData());

    // Without a language the built-in texts and dialogs answer; a language's
    // folder lacking a file falls back to them id for id.
    CVekResourceLibrary library;
    if (state.Language.IsEmpty()) {
        library.Load(CString(), CString());
        TesselInit(CString());
    } else {
        const CString folder = state.LanguagesFolder + state.Language;
        library.Load(CVekResourceLibrary::LanguageLibrary(folder, CString(u"Trove")),
                     CVekResourceLibrary::LanguageLibrary(folder, CString(u"Quillon")));
        TesselInit(folder);
    }
    quillon::SetWindowLibrary(&library);
    const tl::MessageHookFunction previousHook = tl::SetMessageHook(ShowMessageBox);

    if (startProblem.IsEmpty() && state.AutoLoad == 1 && !state.LastSession.IsEmpty()) {
        try {
            state.LoadSession(state.LastSession);
        } catch (const std::exception&) {
            // A last session that no longer loads leaves the new unnamed
            // one: the wizard starts empty, as on a first start.
        }
    }

    int exitCode = 0;
    {
        // The runner outlives the window: it waits for a run still going.
        CVekOperationRunner runner(state);
        OperationRunControl runControl(runner);
        CVekMainDlg mainWindow(&state);
        mainWindow.SetRunControl(&runControl);
        mainWindow.SetStartProblem(startProblem);
        mainWindow.DoModal();
    }
    if (!state.SaveSettings()) {
        for (const CString& problem : state.GetSettingsProblems())
            std::fprintf(stderr, "%s\n", quillon::ToQString(problem).toLocal8Bit().constData());
        exitCode = 1;
    }
    tl::SetMessageHook(previousHook);
    quillon::SetWindowLibrary(nullptr);
    return exitCode;
}
