// CVekConfigDialogFields: the Fields page of the customization step
// (template 1850), shown for the "Fields" group of a table: the table's
// selected fields, "name (type)", those with an error first, then those
// with a warning, then the rest, each with its status picture. A double
// click on a row selects that field's node, which shows the Field page.
//
// Relies on CVekConfigDialog, the tree elements (a row's status is its
// node's) and the host's SelectElement. Guarantees: the page changes
// nothing in the model; every row stands for a field of the node shown.
// User-interface thread only.
#pragma once

#include "CVekConfigDialog.h"

class CTLFieldInfo;
class QTreeWidget;

class CVekConfigDialogFields : public CVekConfigDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 1850;
    static constexpr int kList = 1851;

    explicit CVekConfigDialogFields(QWidget* parent = nullptr);

    void SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                   CTLDatabaseInfo* destination) override;

    // The field shown in the row; null for no such row.
    CTLFieldInfo* FieldOfRow(int row) const;
    // What a double click on the row does: selects the field's node.
    void OpenRow(int row);

protected:
    bool OnInitDialog() override;

private:
    QTreeWidget* List() const;
};
