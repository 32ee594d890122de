// CXTabCtrl: tabs that show and hide their pages (see the header).
#include "CXTabCtrl.h"

#include <stdexcept>

// Tabs keep their text width instead of stretching across the bar. Every change of the current tab
// goes through OnCurrentChanged.
CXTabCtrl::CXTabCtrl(QWidget* parent) : QTabBar(parent) {
    setExpanding(false);
    connect(this, &QTabBar::currentChanged, this, &CXTabCtrl::OnCurrentChanged);
}

// The page is placed at the bar's left edge just below it, and only the first page starts visible.
// The image argument is unused.
void CXTabCtrl::AddTab(QWidget* page, const QString& text, int) {
    const bool first = m_pages.empty();
    m_pages.push_back(page);
    m_enabled.push_back(1);
    if (page) {
        page->move(x(), y() + height());
        page->setVisible(first);
    }
    // The first tab becomes current here, which shows its page once more.
    addTab(text);
    if (first) m_lastSelected = 0;
}

// An unchanged state returns early, so setTabEnabled runs only on a real change.
void CXTabCtrl::EnableTab(int index, bool enable) {
    if (index < 0 || index >= static_cast<int>(m_enabled.size()))
        throw std::out_of_range("CXTabCtrl::EnableTab: no tab " + std::to_string(index));
    if (m_enabled[static_cast<size_t>(index)] == static_cast<int>(enable)) return;
    m_enabled[static_cast<size_t>(index)] = enable ? 1 : 0;
    setTabEnabled(index, enable);
}

// The current tab reports true even when disabled. An index that is out of range or disabled
// returns false and changes nothing.
bool CXTabCtrl::SelectTab(int index) {
    if (index == currentIndex()) return true;
    if (index < 0 || index >= static_cast<int>(m_enabled.size()) || !m_enabled[static_cast<size_t>(index)])
        return false;
    setCurrentIndex(index);
    return true;
}

QWidget* CXTabCtrl::GetPage(int index) const {
    return index >= 0 && index < static_cast<int>(m_pages.size()) ? m_pages[static_cast<size_t>(index)]
                                                                  : nullptr;
}

// Landing on a disabled tab switches back to the last selected one; m_reselecting drops the
// currentChanged that this setCurrentIndex emits in turn. Otherwise the old page is hidden and the
// new one shown.
void CXTabCtrl::OnCurrentChanged(int index) {
    if (m_reselecting || index < 0) return;
    if (index < static_cast<int>(m_enabled.size()) && !m_enabled[static_cast<size_t>(index)]) {
        m_reselecting = true;
        setCurrentIndex(m_lastSelected);
        m_reselecting = false;
        return;
    }
    if (QWidget* before = GetPage(m_lastSelected); before && m_lastSelected != index) before->hide();
    if (QWidget* page = GetPage(index)) page->show();
    m_lastSelected = index;
}
