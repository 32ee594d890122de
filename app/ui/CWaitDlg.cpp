// CWaitDlg: the platform latch decides; the window only shows it.
#include "CWaitDlg.h"

#include <QKeyEvent>

CWaitDlg::CWaitDlg(QWidget* parent) : CVekDialog(kTemplateId, parent) {}

int CWaitDlg::DoModal() {
    return tl::WaitDialog::DoModal();
}

int CWaitDlg::RunModal() {
    return CVekDialog::DoModal();
}

void CWaitDlg::OnCloseRequested() {
    // On the closing thread: hand the end to the dialog's own thread. The
    // latch is asked again there, so a close that Rearm has cleared since
    // ends nothing.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (IsCloseRequested() && isVisible()) EndDialog(1);
        },
        Qt::QueuedConnection);
}

bool CWaitDlg::PreTranslateMessage(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        return CVekDialog::PreTranslateMessage(event);
    }
}

void CWaitDlg::OnCancel() {
    // Only the worker's Close ends the wait.
}
