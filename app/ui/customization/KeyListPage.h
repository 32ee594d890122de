// KeyListPage: the one design of the customization step's Fields, Indexes
// and Foreign keys pages, shown for a table's "Fields", "Indexes" or
// "Foreign keys" group: a one-column list of the group's selected objects
// (by destination name unless the page names its rows otherwise), those
// with an error first, then those with a warning, then the rest, each with
// the picture of its state; a double click on a row goes to the object's
// node. Also the one-column lists the Index and Foreign key pages show
// their columns in.
//
// Relies on CVekConfigDialog, the tree elements' status (the step refreshes
// it before a page is shown) read by StatusLevel, and
// ConfigPageHost::SelectElement. Guarantees: the page edits nothing (it may
// always be left); a row's object is found again through the group's nodes,
// never used after the group changed. User-interface thread only.
#pragma once

#include "CVekConfigDialog.h"

#include <QStringList>
#include <vector>

class CTLObjectInfo;
class QIcon;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillon {

// Makes the list one column as wide as the list, titled with the string.
void ShowAsOneColumn(QTreeWidget* list, unsigned titleId);
// Puts the rows in the list, sorted by text in any letter case, each with
// the icon.
void FillSorted(QTreeWidget* list, QStringList rows, const QIcon& icon);

} // namespace quillon

class KeyListPage : public CVekConfigDialog {
    Q_OBJECT

public:
    // Where a row keeps its object and its picture (an index into the
    // page's pictures).
    static constexpr int kObjectRole = Qt::UserRole;
    static constexpr int kImageRole = Qt::UserRole + 1;

    void SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                   CTLDatabaseInfo* destination) override;

    QTreeWidget* List() const;

protected:
    // The pictures by image index, as icon ids of the resource libraries.
    KeyListPage(int templateId, int listId, unsigned titleId, std::vector<unsigned> iconIds, QWidget* parent);

    // The picture of a row: 2 with an error, 1 with a warning, 0 otherwise.
    virtual int Image(CTLObjectInfo* object, int plainImage) const;
    // The text of a row: the object's destination name.
    virtual QString RowText(CTLObjectInfo* object) const;

    bool OnInitDialog() override;

    // What a double click on the row does: selects the row's object's node.
    void GoTo(QTreeWidgetItem* item);

private:
    int m_listId;
    unsigned m_titleId;
    std::vector<unsigned> m_iconIds;
};
