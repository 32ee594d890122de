// CVekConfigDialogIndex: the Index page of the customization step
// (template 1900), shown for one index: its fields (by destination name,
// sorted) and its destination name, the one thing it edits; the name box
// offers the index names of the same table in the destination as read.
//
// Relies on RenamePage (the name check and write) and the model's index,
// table and field descriptions. Guarantees: a name is stored only when it is
// not empty and no other index of the table has it (without the blanks
// around it, in any letter case); the box then shows the name as the naming
// mode gives it. User-interface thread only.
#pragma once

#include "RenamePage.h"

class CTLIndexInfo;

class CVekConfigDialogIndex : public RenamePage {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 1900;
    static constexpr int kName = 1901;
    static constexpr int kFields = 1902;

    explicit CVekConfigDialogIndex(QWidget* parent = nullptr);

    void SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                   CTLDatabaseInfo* destination) override;

protected:
    CTLObjectInfo* NamedObject() const override;
    QString EmptyNameText() const override;
    QString TakenNameText() const override;
    bool OnInitDialog() override;

private:
    CTLIndexInfo* Index() const;
};
