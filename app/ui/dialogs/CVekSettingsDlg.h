// CVekSettingsDlg: the Settings dialog (template 2600): the skin and
// language boxes (shown, not changeable), the work folder and five check
// boxes of the program settings.
//
// Relies on CVekDialog, CVekAppState (changed in memory on OK only; the
// settings are written when the program ends), the message hook and the
// folder-picker seam. The work folder is a folder path: the log, sessions
// and diff folders are joined to it, and a new sessions folder is handed to
// the session store at once. Cancel changes nothing.
#pragma once

#include "CString.h"
#include "CVekDialog.h"

#include <vector>

class CVekAppState;

class CVekSettingsDlg : public CVekDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2600;

    struct CSkinInfo {
        QString fileName, displayName;
    };
    struct CLanguageInfo {
        QString folderName, displayName;
    };

    CVekSettingsDlg(QWidget* parent, CVekAppState* state);

    // The work folder the dialog shows for a log folder ("…/LOG/" cut off).
    static QString WorkFolderOf(const QString& logFolder);
    // A folder joined with a sub-folder name, ending with '/'.
    static QString JoinFolder(const QString& folder, const QString& name);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnOK() override;

private:
    CVekAppState* m_state;
    std::vector<CSkinInfo> m_skins;
    std::vector<CLanguageInfo> m_languages;
    QString m_shownFolder; // the work folder at start
    int m_confirmExit = 0, m_autoLoad = 0, m_logPerRun = 0, m_hideWindow = 0, m_skipReadDest = 0;
};
