// CVekStepConfigTree: the structure tree of the customization step. Each
// item shows one element: a check mark (the state image, drawn left of the
// node's picture), the picture of its kind and status, and its label. Items
// are made lazily - a node's children get items when it is expanded, only
// the first child before - and Redraw touches only the items whose element
// changed, so a large structure neither fills nor refreshes slowly.
//
// Relies on the elements (CVekStepConfigTreeElement), which own everything
// the items show, and WindowResources for icons 6050-6082. Guarantees: an
// item's element is found through the item (FindByItem); a click on a check
// mark changes the model and refreshes the whole tree; a change of the
// selection may be refused by the host (the selection then stays).
// User-interface thread only.
#pragma once

#include <QIcon>
#include <QTreeWidget>
#include <functional>
#include <map>

class CVekStepConfigTreeElement;

class CVekStepConfigTree : public QTreeWidget {
    Q_OBJECT

public:
    static constexpr int kControlId = 501;

    explicit CVekStepConfigTree(QWidget* parent = nullptr);

    void SetRoot(CVekStepConfigTreeElement* root) { m_root = root; }
    CVekStepConfigTreeElement* GetRoot() const { return m_root; }
    void SetFilling(bool filling) { m_filling = filling; }
    bool IsFilling() const { return m_filling; }
    void SetSourceDbType(int dbType) { m_sourceDbType = dbType; }
    int GetSourceDbType() const { return m_sourceDbType; }

    // Makes the element's item as the last child of its parent's item.
    QTreeWidgetItem* InsertItem(CVekStepConfigTreeElement* element);
    // Gives every child of the element that has none its item, in order.
    void InsertChildren(CVekStepConfigTreeElement* element);
    // Draws the dirty items of the element (null: the root) and, with
    // recursive, of everything below it.
    void Redraw(CVekStepConfigTreeElement* element, bool recursive);
    // Refreshes every element from the model and redraws what changed.
    void RefreshAll();
    // The element an item shows (the same as the root's FindByItem, without
    // the walk); null for none.
    static CVekStepConfigTreeElement* ElementOf(const QTreeWidgetItem* item);
    // The check mark's place in the item's row (where a click toggles it).
    QRect StateImageRect(QTreeWidgetItem* item) const;
    // What a click on the element's check mark does; false when refused
    // (an object that cannot be indexed).
    bool ToggleCheck(CVekStepConfigTreeElement* element);

    // Asked before the selection moves to another item; false keeps it.
    std::function<bool(CVekStepConfigTreeElement*)> canChangeSelection;
    // Told after the selection moved.
    std::function<void(CVekStepConfigTreeElement*)> selectionChanged;
    // Told after a check mark changed the model.
    std::function<void()> checksChanged;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void OnCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    // The item's icon: check mark and node picture side by side.
    QIcon ItemIcon(int checkState, int image);
    void DrawItem(CVekStepConfigTreeElement* element);

    CVekStepConfigTreeElement* m_root = nullptr;
    bool m_filling = false;
    bool m_reverting = false;
    int m_sourceDbType = 0;
    std::map<int, QIcon> m_icons; // by check state * 100 + image
};
