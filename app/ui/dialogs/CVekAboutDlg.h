// CVekAboutDlg: the About dialog (template 2550): the product's title and
// version, the maker's web-site and e-mail links, and picture buttons for the
// web site and OK, on the background picture.
//
// Relies on CVekDialog, the custom controls, WindowResources (pictures) and
// ShellSeams (web site, help). A picture missing from the libraries leaves
// the plain control in its place. The language setting (for the web-site
// link) is read from the application state when one is given.
#pragma once

#include "CVekDialog.h"

#include <QPixmap>

class CVekAppState;

class CVekAboutDlg : public CVekDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2550;
    // The help topic of the About dialog.
    static constexpr int kHelpTopic = 131106;

    explicit CVekAboutDlg(QWidget* parent = nullptr, CVekAppState* state = nullptr);

    // The title as the static shows it: the product title without its
    // processor tag ("x64 " or "x86 ").
    static QString ProductTitleWithoutTag();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool PreTranslateMessage(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CVekAppState* m_state;
    QPixmap m_background;
};
