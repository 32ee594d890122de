// CVekExitDlg: the exit question.
#include "CVekExitDlg.h"

#include "ProgramConstants.h"

#include <QLabel>
#include <QStyle>

CVekExitDlg::CVekExitDlg(QWidget* parent) : CVekDialog(2650, parent) {
    ExchangeCheck(IDC_DONT_ASK, &m_dontAsk);
}

bool CVekExitDlg::OnInitDialog() {
    const bool result = CVekDialog::OnInitDialog();
    const QString title = QString::fromUtf16(quillon::kProductTitle);
    if (auto* icon = GetDlgItemAs<QLabel>(IDC_ICON)) {
        const int side = std::min(icon->width(), icon->height());
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(side, side));
    }
    setWindowTitle(title);
    // The static shows the template's text already read by the "&&" rule;
    // the title goes in as plain text, its "&" shown as it is spelled.
    QString question = GetDlgItemText(IDC_MESSAGE);
    question.replace(QStringLiteral("%s"), title);
    SetDlgItemText(IDC_MESSAGE, question);
    return result;
}
