// CVekConfigDialogTables: the Tables page of the customization step
// (template 1750), shown for the tables group. Its three-state boxes set
// one per-table option on every table at once: a box is checked when all
// tables have the option on, unchecked when all have it off, indeterminate
// when they differ.
//
// Relies on CVekConfigDialog, the model's table setters (which keep their
// own rules) and the host's destination connection settings. Guarantees: a
// click writes the option into every table at once, on only when the box
// ends checked; the boxes are then read back from the model, so a setter
// that refused shows as refused. The page always lets itself be left.
// User-interface thread only.
#pragma once

#include "CVekConfigDialog.h"

#include <QString>
#include <vector>

class CTLTableInfo;

class CVekConfigDialogTables : public CVekConfigDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 1750;

    explicit CVekConfigDialogTables(QWidget* parent = nullptr);

    bool SaveIfModified(bool showMessages) override;
    void SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                   CTLDatabaseInfo* destination) override;
    void Apply() override;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    QWidget* CreateControl(const quillon::DialogControl& control) override;

private:
    // The tables of the group's nodes that belong to an engine.
    std::vector<CTLTableInfo*> Tables() const;
    // Shows every option over the tables and enables the boxes by the
    // options' dependencies.
    void FillBoxes();

    QString m_copyDataCaption;
};
