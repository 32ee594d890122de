// CVekEditNameDlg: asks for the replacement of one object name that holds
// characters the destination does not accept (template 1580), and offers
// to replace all further names the same way without asking ("Apply All").
//
// Relies on CVekDialog. User-interface thread only.
#pragma once

#include "CString.h"
#include "CVekDialog.h"

class CVekEditNameDlg : public CVekDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 1580;
    static constexpr int kName = 1581;
    static constexpr int kApplyAll = 1582;
    static constexpr int kPrompt = 1583;

    explicit CVekEditNameDlg(QWidget* parent = nullptr);

    // The prompt names the wrong name; the edit starts with the proposal.
    void SetNames(const CString& wrongName, const CString& proposedName);
    CString GetName() const { return m_name; }
    int GetApplyAll() const { return m_applyAll; }

protected:
    bool OnCommand(int id, int code) override;

private:
    CString m_name;
    CString m_prompt;
    int m_applyAll = 0;
};
