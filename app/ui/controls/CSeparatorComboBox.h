// CSeparatorComboBox: a combo box whose drop-down list draws a line under
// chosen entries. The lines are drawn by the list's delegate, so the entries
// keep their indexes (a separator entry would shift them).
//
// Relies on Qt Widgets. A separator position may be negative: it then counts
// from the end as position + count - 1. No line is drawn under the last
// entry. The entries grow 3 px taller once the first separator is added and
// keep that height (ResetSeparators does not shrink them).
#pragma once

#include <QColor>
#include <QComboBox>
#include <vector>

class CSeparatorComboBox : public QComboBox {
    Q_OBJECT

public:
    static constexpr int kExtraHeight = 3;

    explicit CSeparatorComboBox(QWidget* parent = nullptr);

    void AddSeparator(int index);
    void ResetSeparators();
    // The entries of a list of `count` entries with a line under them.
    std::vector<int> SeparatorRows(int count) const;
    bool IsTaller() const { return m_taller; }

private:
    class Delegate;
    std::vector<int> m_positions;
    bool m_taller = false;
    int m_margin = 0;
    int m_offset = 2;
    int m_penWidth = 2;
    QColor m_penColour = QColor(0x40, 0x40, 0x40);
};
