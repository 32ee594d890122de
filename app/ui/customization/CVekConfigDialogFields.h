// CVekConfigDialogFields: the Fields page of the customization step
// (template 1850), shown for the "Fields" group of a table: the table's
// selected fields, "name (type)", in the order and with the status pictures
// of every group's list (KeyListPage): those with an error first, then
// those with a warning, then the rest. A double click on a row selects
// that field's node, which shows the Field page.
//
// Relies on KeyListPage (order, pictures, the double click) and the tree
// elements (a row's status is its node's). Guarantees: the page changes
// nothing in the model; every row stands for a field of the node shown.
// User-interface thread only.
#pragma once

#include "KeyListPage.h"

class CTLFieldInfo;

class CVekConfigDialogFields : public KeyListPage {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 1850;
    static constexpr int kList = 1851;

    explicit CVekConfigDialogFields(QWidget* parent = nullptr);

    // The field shown in the row; null for no such row.
    CTLFieldInfo* FieldOfRow(int row) const;
    // What a double click on the row does: selects the field's node.
    void OpenRow(int row);

protected:
    QString RowText(CTLObjectInfo* object) const override;
    bool OnInitDialog() override;
};
