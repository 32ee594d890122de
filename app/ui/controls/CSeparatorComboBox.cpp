// CSeparatorComboBox: the delegate asks the box where the lines go.
#include "CSeparatorComboBox.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

// Paints each row as usual, then draws a line under the rows the box reports as separator rows.
class CSeparatorComboBox::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(CSeparatorComboBox* box) : QStyledItemDelegate(box), m_box(box) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        // Recomputes the separator rows from the model's current row count on every paint, so
        // negative positions follow entries being added or removed.
        const std::vector<int> rows = m_box->SeparatorRows(index.model()->rowCount());
        if (std::find(rows.begin(), rows.end(), index.row()) == rows.end()) return;
        painter->save();
        painter->setPen(QPen(m_box->m_penColour, m_box->m_penWidth, Qt::SolidLine));
        const QRect r = option.rect;
        // Draws the line m_offset pixels above the row's bottom edge. With the default offset of
        // 2, a row spanning y 0 to 19 gets its line at 19 + 1 - 2 = 18.
        const int y = r.bottom() + 1 - m_box->m_offset;
        painter->drawLine(r.left() + m_box->m_margin, y, r.right() + 1 - m_box->m_margin, y);
        painter->restore();
    }

    // Once any separator has been added, every row is kExtraHeight pixels taller, not only the
    // rows with a line.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (m_box->m_taller) size.rheight() += kExtraHeight;
        return size;
    }

private:
    CSeparatorComboBox* m_box;
};

CSeparatorComboBox::CSeparatorComboBox(QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new Delegate(this));
}

// Stores the position without checking it; out-of-range positions are filtered out later, at paint
// time, by SeparatorRows.
void CSeparatorComboBox::AddSeparator(int index) {
    m_taller = true;
    m_positions.push_back(index);
}

void CSeparatorComboBox::ResetSeparators() {
    m_positions.clear();
}

// Resolves each stored position against the count and drops any row that is not strictly before
// the last entry. With 5 entries, -1 gives row 3 (under the fourth entry), 4 is dropped, and -5
// gives -1, which is also dropped.
std::vector<int> CSeparatorComboBox::SeparatorRows(int count) const {
    std::vector<int> rows;
    for (int p : m_positions) {
        const int row = p < 0 ? p + count - 1 : p;
        if (row >= 0 && row < count - 1) rows.push_back(row);
    }
    return rows;
}
