// CVekConfigDialogFKS: the Foreign keys page of the customization step
// (template 2050), shown for a table's "Foreign keys" group: the table's
// selected foreign keys, errors first, then warnings, then the rest; a
// double click goes to the foreign key.
//
// Relies on KeyListPage. Guarantees: edits nothing. User-interface thread
// only.
#pragma once

#include "KeyListPage.h"

class CVekConfigDialogFKS : public KeyListPage {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2050;
    static constexpr int kList = 2051;

    explicit CVekConfigDialogFKS(QWidget* parent = nullptr);
};
