// CVekUpdateDialog: the new-version notice (template 6360) with the change
// list, "Don't show this message again", Update (opens the product page) and
// Cancel; and StartNewVersionCheck, which runs the check for the main window
// and shows the notice when a newer version exists.
//
// Relies on CVekDialog, CVekVersionInfo, CVekAppState (the ShowAgain
// setting, changed in memory) and the shell seam. Whichever way the notice
// closes, the check box's state is stored first: checked means ShowAgain 0.
#pragma once

#include "CVekDialog.h"

#include <QUrl>

class CVekAppState;
class CVekVersionInfo;

class CVekUpdateDialog : public CVekDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 6360;

    CVekUpdateDialog(QWidget* parent, const QString& changeList, bool isNewer, CVekAppState* state);

    bool IsNewer() const { return m_isNewer; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;

private:
    void StoreShowAgain();

    QString m_changeList;
    bool m_isNewer;
    CVekAppState* m_state;
};

// Starts the new-version check unless ShowAgain is 0, and returns it (owned
// by `owner`; null when no check runs). When it finishes with a newer
// version, the notice runs modally; the check never blocks the caller.
CVekVersionInfo* StartNewVersionCheck(QObject* owner, CVekAppState* state, const QUrl& address = QUrl(),
                                      int timeoutMs = 10000);
