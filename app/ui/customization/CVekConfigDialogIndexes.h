// CVekConfigDialogIndexes: the Indexes page of the customization step
// (template 1950), shown for a table's "Indexes" group: the table's selected
// indexes, errors first, then warnings, then the rest; primary keys have
// pictures of their own; a double click goes to the index.
//
// Relies on KeyListPage. Guarantees: edits nothing. User-interface thread
// only.
#pragma once

#include "KeyListPage.h"

class CVekConfigDialogIndexes : public KeyListPage {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 1950;
    static constexpr int kList = 1951;

    explicit CVekConfigDialogIndexes(QWidget* parent = nullptr);

protected:
    // A primary key's pictures follow the plain index's three.
    int Image(CTLObjectInfo* object, int plainImage) const override;
};
