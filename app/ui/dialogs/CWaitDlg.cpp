// CWaitDlg: the platform latch decides; the window only shows it.
#include "CWaitDlg.h"

#include <QKeyEvent>
#include <QTimer>

CWaitDlg::CWaitDlg(QWidget* parent) : CVekDialog(kTemplateId, parent) {}

int CWaitDlg::DoModal() {
    return tl::WaitDialog::DoModal();
}

int CWaitDlg::RunModal() {
    // The dialog's thread watches the latch itself: the closing thread only
    // sets it (under its lock) and touches no window or Qt object, so a
    // close needs no cross-thread hand-off. A close cleared by Rearm is
    // never seen here.
    QTimer watch;
    watch.setInterval(kWatchIntervalMs);
    connect(&watch, &QTimer::timeout, this, [this] {
        if (IsCloseRequested() && isVisible()) EndDialog(1);
    });
    watch.start();
    return CVekDialog::DoModal();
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

void CWaitDlg::AllowCancel(std::function<void()> onCancel) {
    m_onCancel = std::move(onCancel);
}

bool CWaitDlg::OnInitDialog() {
    const bool result = CVekDialog::OnInitDialog();
    QWidget* cancel = GetDlgItem(IDCANCEL);
    if (m_onCancel && cancel) {
        cancel->show();
        setFixedSize(width(), DluToPixelsY(kHeightWithCancel));
    }
    return result;
}

void CWaitDlg::OnCancel() {
    // Only a Close ends the wait: the worker's, or the caller's once it
    // gave its worker up.
    if (m_onCancel) m_onCancel();
}
