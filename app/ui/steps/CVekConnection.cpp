// CVekConnection: what every connection panel shares - its keys, its
// messages and the worker behind the wait dialog.
#include "CVekConnection.h"

#include "CTLException.h"
#include "CVekWizardStep.h"
#include "CWaitDlg.h"
#include "MessageHook.h"
#include "WindowResources.h"

#include <QKeyEvent>
#include <exception>
#include <thread>

CVekConnection::CVekConnection(int templateId, CVekWizardStep* parentStep, int role)
    : CVekDialog(templateId, parentStep), m_parentStep(parentStep), m_role(role) {}

bool CVekConnection::OnCommand(int id, int code) {
    // A panel has no Cancel of its own: whatever sends it, the panel stays.
    if (id == IDCANCEL) return true;
    return CVekDialog::OnCommand(id, code);
}

bool CVekConnection::PreTranslateMessage(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) return true;
    return CVekDialog::PreTranslateMessage(event);
}

int CVekConnection::Message(const CString& text, unsigned style) {
    return tl::MessageBox(static_cast<QWidget*>(this), text, quillon::ProgramCaptionText(), style);
}

int CVekConnection::Message(unsigned stringId, unsigned style) {
    return Message(quillon::LoadWindowText(stringId), style);
}

void CVekConnection::FocusControl(int id) {
    if (QWidget* control = GetDlgItem(id)) control->setFocus();
}

bool CVekConnection::RunWhileWaiting(const std::function<void()>& work, CString& error) {
    CWaitDlg wait;
    wait.Rearm();
    bool ok = false;
    CString failure;
    // The worker's last act is the dialog's close, so the join below waits
    // only for a thread that is already ending.
    std::thread worker([&] {
        try {
            work();
            ok = true;
        } catch (CTLException& e) {
            failure = e.GetErrMessage();
        } catch (const std::exception& e) {
            failure = CString(e.what());
        } catch (...) {
            failure = CString(u"Unknown error.");
        }
        wait.Close();
    });
    wait.DoModal();
    worker.join();
    error = failure;
    return ok;
}
