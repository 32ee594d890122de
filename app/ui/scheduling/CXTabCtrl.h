// CXTabCtrl: the task editor's tab bar. Each tab carries the page it shows;
// the pages lie below the bar in the bar's parent window, and exactly the
// selected tab's page is visible. A tab may be disabled: clicking it keeps
// the tab that was selected before.
//
// Relies on Qt's tab bar, whose own drawing stands for the original owner
// drawing (enabled tabs in the button text colour, disabled ones grey).
// Guarantees: EnableTab outside the tabs throws std::out_of_range; a page
// is shown and hidden only through this control. User-interface thread only.
#pragma once

#include <QString>
#include <QTabBar>
#include <vector>

class CXTabCtrl : public QTabBar {
    Q_OBJECT

public:
    explicit CXTabCtrl(QWidget* parent = nullptr);

    // Appends a tab for the page, places the page below the bar (its size
    // kept), shows it when it is the first tab and hides it otherwise.
    void AddTab(QWidget* page, const QString& text, int image = -1);
    void EnableTab(int index, bool enable);
    // True when the tab is (now) the selected one; false for a disabled tab.
    bool SelectTab(int index);
    QWidget* GetPage(int index) const;

private:
    void OnCurrentChanged(int index);

    std::vector<QWidget*> m_pages;
    std::vector<int> m_enabled;
    int m_lastSelected = -1;
    bool m_reselecting = false;
};
