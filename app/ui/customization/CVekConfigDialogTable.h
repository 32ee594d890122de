// CVekConfigDialogTable: the Table page of the customization step
// (template 1700), shown for one table: its copy and synchronisation
// options, its source name and the destination name the user may type or
// pick from the tables of the destination as read.
//
// Relies on RenamePage (the name check and write), the model's table
// setters and the host's destination connection settings. Guarantees: a click writes its option at
// once and the boxes are read back from the model; a typed name is written
// on Enter, when the name box loses the focus and when the page is left -
// never an empty name, and never the name of another table of the
// structure in any letter case (names are compared, without surrounding
// blanks, with the other tables' names, not with what the tree shows).
// Leading blanks of a name are dropped. The Filter button opens the
// row-filter editor on the table and the source engine, and after OK the
// table keeps a copy of the edited filter (none when it was emptied).
// User-interface thread only.
#pragma once

#include "RenamePage.h"

class CTLTableInfo;

class CVekConfigDialogTable : public RenamePage {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 1700;
    static constexpr int kSourceName = 1713;
    static constexpr int kDestinationName = 1714;
    static constexpr int kFilter = 2769;

    explicit CVekConfigDialogTable(QWidget* parent = nullptr);

    void SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                   CTLDatabaseInfo* destination) override;

protected:
    CTLObjectInfo* NamedObject() const override;
    QString EmptyNameText() const override;
    QString TakenNameText() const override;
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;

private:
    CTLTableInfo* Table() const;
    void FillBoxes();
    // Opens the row-filter editor for the table and keeps what it gives.
    void EditFilter();

    QString m_copyDataCaption;
};
