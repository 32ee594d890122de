// CVekConfigDialogFK: the Foreign key page of the customization step
// (template 2000), shown for one foreign key: its column pairs as
// "table.field -> table.field" (sorted), its update and delete actions and
// its destination name, the one thing it edits; the name box offers the
// foreign key names of the same table in the destination as read.
//
// Relies on RenamePage (the name check and write) and the model's foreign
// key, table and field descriptions. Guarantees: a name is stored only when
// it is not empty and no other foreign key of the structure has it - in any
// table, since the engines keep one name space for them (without the blanks
// around it, in any letter case); the box then shows the name as the naming
// mode gives it. User-interface thread only.
#pragma once

#include "RenamePage.h"

class CTLForeignKeyInfo;

class CVekConfigDialogFK : public RenamePage {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2000;
    static constexpr int kName = 2001;
    static constexpr int kColumns = 2002;
    static constexpr int kDeleteAction = 2003;
    static constexpr int kUpdateAction = 2004;

    explicit CVekConfigDialogFK(QWidget* parent = nullptr);

    void SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                   CTLDatabaseInfo* destination) override;

    // The text of a foreign key action (`ForeignActions`); empty for a value
    // without one.
    static QString ActionText(int action);

protected:
    CTLObjectInfo* NamedObject() const override;
    // The foreign keys of every table of the key's database.
    std::vector<CTLObjectInfo*> NameSpace() const override;
    QString EmptyNameText() const override;
    QString TakenNameText() const override;
    bool OnInitDialog() override;

private:
    CTLForeignKeyInfo* Key() const;
};
