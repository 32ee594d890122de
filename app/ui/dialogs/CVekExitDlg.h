// CVekExitDlg: asks before the program ends - "Are you sure you want to exit
// <product title>?" with Yes, No and "Don't ask me anymore".
//
// Relies on CVekDialog and template 2650. Guarantees: the question names
// the product exactly as it is spelled (its "&" shown as is); after Yes,
// GetDontAsk tells whether the box was checked. User-interface thread only.
#pragma once

#include "CVekDialog.h"

class CVekExitDlg : public CVekDialog {
    Q_OBJECT

public:
    enum ControlId { IDC_DONT_ASK = 2651, IDC_ICON = 2652, IDC_MESSAGE = 2653 };

    explicit CVekExitDlg(QWidget* parent = nullptr);

    bool GetDontAsk() const { return m_dontAsk != 0; }

protected:
    bool OnInitDialog() override;

private:
    int m_dontAsk = 0;
};
