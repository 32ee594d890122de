// CVekEditNameDlg: the name-replacement prompt (see the header).
#include "CVekEditNameDlg.h"

#include "QtText.h"
#include "WindowResources.h"

CVekEditNameDlg::CVekEditNameDlg(QWidget* parent) : CVekDialog(kTemplateId, parent) {
    ExchangeText(kName, &m_name);
    ExchangeText(kPrompt, &m_prompt);
}

void CVekEditNameDlg::SetNames(const CString& wrongName, const CString& proposedName) {
    // The name is an argument, never part of the format.
    m_prompt = quillon::FromQString(
        quillon::LoadWindowString(5080).replace(QStringLiteral("%s"), quillon::ToQString(wrongName)));
    m_name = proposedName;
}

bool CVekEditNameDlg::OnCommand(int id, int code) {
    if (id == kApplyAll && code == BN_CLICKED) {
        m_applyAll = 1;
        OnOK();
        return true;
    }
    return CVekDialog::OnCommand(id, code);
}
