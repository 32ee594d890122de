// CVekConfigDialogTables: the options of all tables at once (see the
// header).
#include "CVekConfigDialogTables.h"

#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLTableInfo.h"
#include "CVekStepConfigTreeElement.h"
#include "ConfigPageHost.h"
#include "TableOptionBoxes.h"

#include <QCheckBox>

namespace tb = table_boxes;

namespace {

// A three-state box that cycles unchecked, checked, indeterminate, as the
// page's rule expects: a click on an indeterminate box makes it unchecked,
// and a click on a checked one makes it indeterminate (the option off).
class ThreeStateBox : public QCheckBox {
public:
    explicit ThreeStateBox(const QString& text) : QCheckBox(text) { setTristate(true); }

protected:
    void nextCheckState() override {
        switch (checkState()) {
        case Qt::Unchecked:
            setCheckState(Qt::Checked);
            break;
        case Qt::Checked:
            setCheckState(Qt::PartiallyChecked);
            break;
        case Qt::PartiallyChecked:
            setCheckState(Qt::Unchecked);
            break;
        }
    }
};

const TableOptionBox* TablesBoxOf(int id) {
    return FindTableOptionBox(id, &TableOptionBox::tablesBox);
}

} // namespace

CVekConfigDialogTables::CVekConfigDialogTables(QWidget* parent) : CVekConfigDialog(kTemplateId, parent) {}

QWidget* CVekConfigDialogTables::CreateControl(const quillon::DialogControl& control) {
    if (TablesBoxOf(control.id)) return new ThreeStateBox(QString::fromStdString(control.text));
    return CVekConfigDialog::CreateControl(control);
}

bool CVekConfigDialogTables::OnInitDialog() {
    const bool result = CVekConfigDialog::OnInitDialog();
    m_copyDataCaption = GetDlgItemText(tb::kAllCopyData);
    return result;
}

// Returns true in every case, so this page never keeps the user from leaving; any pending
// modification is applied first.
bool CVekConfigDialogTables::SaveIfModified(bool) {
    if (IsModified()) Apply();
    return true;
}

void CVekConfigDialogTables::SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                                       CTLDatabaseInfo* destination) {
    CVekConfigDialog::SetObject(element, source, destination);
    if (!element) return;
    // The truncate box is visible only when a destination is given and its engine is MSSQL; with
    // no destination it is hidden.
    if (QWidget* truncate = GetDlgItem(tb::kAllTruncate))
        truncate->setVisible(destination && destination->GetDBType() == DB_MSSQL);
    FillBoxes();
}

void CVekConfigDialogTables::Apply() {
    // Every click has written its option already.
    SetModified(false);
}

// Collects the objects of the group's child nodes that are CTLTableInfo and whose engine type is
// not 0. The result is empty when the page has no element, so every caller must handle no tables.
std::vector<CTLTableInfo*> CVekConfigDialogTables::Tables() const {
    std::vector<CTLTableInfo*> tables;
    if (CVekStepConfigTreeElement* group = GetElement()) {
        for (CVekStepConfigTreeElement* child : group->GetChildren()) {
            auto* table = dynamic_cast<CTLTableInfo*>(child->GetObject());
            if (table && table->GetDBType() != 0) tables.push_back(table);
        }
    }
    return tables;
}

void CVekConfigDialogTables::FillBoxes() {
    const std::vector<CTLTableInfo*> tables = Tables();
    for (const TableOptionBox& box : kTableOptionBoxes) {
        // Folds the tables into one box state. It starts from the first table's value and becomes
        // 2 (indeterminate) at the first table that differs. Example: on, on, off gives 1, 1, then
        // 2 and stops. With no tables it stays 0 (unchecked).
        int state = 0;
        for (size_t i = 0; i < tables.size(); ++i) {
            const int on = ((*tables[i]).*box.get)() ? 1 : 0;
            if (i == 0) {
                state = on;
            } else if (on != state) {
                state = 2;
                break;
            }
        }
        CheckDlgButton(box.tablesBox, state);
    }
    auto enable = [this](int id, bool on) {
        if (QWidget* w = GetDlgItem(id)) w->setEnabled(on);
    };
    // With no tables every option box is disabled and the caption is restored, and the dependency
    // rules below are skipped.
    if (tables.empty()) {
        for (const TableOptionBox& box : kTableOptionBoxes)
            enable(box.tablesBox, false);
        SetDlgItemText(tb::kAllCopyData, m_copyDataCaption);
        return;
    }
    // Only the first table's database is consulted for the overwrite-database flag.
    CTLDatabaseInfo* database = tables.front()->GetDatabase();
    const bool overwrite = database && database->GetOverwriteDatabase();
    CTLDatabaseConnectionInfo* connection = Host() ? Host()->GetDestinationConnection() : nullptr;
    const bool fileWriter = connection && connection->IsFileWriter();
    // Checked or indeterminate: some table has it on.
    auto on = [this](int id) { return IsDlgButtonChecked(id) != 0; };
    // Only a fully checked overwrite box counts here, while `on` also counts indeterminate.
    // Example: an indeterminate overwrite box leaves allOverwrite false, so the modify and sync
    // boxes may stay enabled.
    const bool allOverwrite = IsDlgButtonChecked(tb::kAllOverwrite) == 1;
    const bool structure = on(tb::kAllCopyStructure);
    // The modify options need no overwrite at database or all-tables level and a destination that
    // is not a file writer; each one also needs its copy option on.
    const bool mayModify = !overwrite && !allOverwrite && !fileWriter;
    enable(tb::kAllCopyStructure, true);
    enable(tb::kAllCopyData, true);
    // Indexes and foreign keys depend on copying the structure. If copy-structure is unchecked on
    // every table, these boxes are disabled, but their values are left as they are.
    enable(tb::kAllCopyIndexes, structure);
    enable(tb::kAllCopyForeignKeys, structure);
    enable(tb::kAllOverwrite, !overwrite && structure);
    enable(tb::kAllModifyFields, mayModify && structure);
    enable(tb::kAllModifyIndexes, mayModify && on(tb::kAllCopyIndexes));
    enable(tb::kAllModifyForeignKeys, mayModify && on(tb::kAllCopyForeignKeys));
    enable(tb::kAllTruncate, !overwrite && structure && !allOverwrite);
    // The sync options are offered only while some table copies data and nothing is overwritten.
    const bool sync = !overwrite && !allOverwrite && on(tb::kAllCopyData);
    enable(tb::kAllSyncInsert, sync);
    enable(tb::kAllSyncUpdate, sync);
    enable(tb::kAllSyncDrop, sync);
    const bool syncing = on(tb::kAllSyncInsert) || on(tb::kAllSyncUpdate) || on(tb::kAllSyncDrop);
    // The copy-data caption switches to "Synchronize data" while any sync box is checked or
    // indeterminate. The saved template caption brings the original back.
    SetDlgItemText(tb::kAllCopyData, syncing ? QStringLiteral("Synchronize data") : m_copyDataCaption);
}

bool CVekConfigDialogTables::OnCommand(int id, int code) {
    // Only clicks on the option boxes are handled here; every other control and notification goes
    // to the base class.
    const TableOptionBox* box = code == BN_CLICKED ? TablesBoxOf(id) : nullptr;
    if (!box) return CVekConfigDialog::OnCommand(id, code);
    // Indeterminate counts as off: only a box that ends checked switches on.
    const int value = IsDlgButtonChecked(id) == 1 ? 1 : 0;
    // The same value is written through the option's setter into each table of the group.
    for (CTLTableInfo* table : Tables())
        (table->*box->set)(value);
    // The boxes are read back from the model rather than kept as clicked, so a table whose setter
    // refused shows up as indeterminate or unchecked.
    FillBoxes();
    RefreshTree();
    return true;
}
