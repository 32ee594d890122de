// CVekConfigDialogTable: one table's options and name (see the header).
#include "CVekConfigDialogTable.h"

#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLTableInfo.h"
#include "CVekConfigDialogFilter.h"
#include "CVekStepConfigTreeElement.h"
#include "ConfigPageHost.h"
#include "MessageHook.h"
#include "QtText.h"
#include "TableOptionBoxes.h"
#include "WindowResources.h"

#include <QStringList>

namespace tb = table_boxes;

namespace {

// Null when `id` is no table option box's tableBox; OnCommand relies on that to pass other
// commands to RenamePage.
const TableOptionBox* TableBoxOf(int id) {
    return FindTableOptionBox(id, &TableOptionBox::tableBox);
}

} // namespace

CVekConfigDialogTable::CVekConfigDialogTable(QWidget* parent)
    : RenamePage(kTemplateId, kDestinationName, AfterApply::KeepTyped, parent) {}

bool CVekConfigDialogTable::OnInitDialog() {
    const bool result = RenamePage::OnInitDialog();
    // Read after the base setup so the controls exist; FillBoxes puts this caption back whenever
    // no sync box is checked.
    m_copyDataCaption = GetDlgItemText(tb::kCopyData);
    return result;
}

CTLTableInfo* CVekConfigDialogTable::Table() const {
    CVekStepConfigTreeElement* element = GetElement();
    return element ? dynamic_cast<CTLTableInfo*>(element->GetObject()) : nullptr;
}

void CVekConfigDialogTable::SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                                      CTLDatabaseInfo* destination) {
    RenamePage::SetObject(element, source, destination);
    // Truncate is shown only for an MSSQL destination and is hidden when there is no destination.
    if (QWidget* truncate = GetDlgItem(tb::kTruncate))
        truncate->setVisible(destination && destination->GetDBType() == DB_MSSQL);
    // Runs before the table check because FillBoxes makes the same check itself and leaves the
    // boxes untouched when it fails.
    FillBoxes();
    CTLTableInfo* table = Table();
    if (!table || table->GetDBType() == 0) return;
    QStringList names;
    if (destination)
        for (const auto& existing : destination->Tables)
            names << quillon::ToQString(existing->GetName());
    ShowNames(names, quillon::ToQString(table->GetName()));
    SetDlgItemText(kSourceName, quillon::ToQString(table->GetSrcName()));
}

CTLObjectInfo* CVekConfigDialogTable::NamedObject() const {
    CTLTableInfo* table = Table();
    return table && table->GetDBType() != 0 ? table : nullptr;
}

QString CVekConfigDialogTable::EmptyNameText() const {
    return QStringLiteral("Table name can not be empty.");
}

QString CVekConfigDialogTable::TakenNameText() const {
    return quillon::LoadWindowString(4152);
}

// Checks every box from the table's getters first; the enabling below then reads those checks
// back. For example, with structure and table overwrite checked, modify fields, modify indexes,
// modify foreign keys, truncate and the three sync boxes are disabled.
void CVekConfigDialogTable::FillBoxes() {
    CTLTableInfo* table = Table();
    if (!table || table->GetDBType() == 0) return;
    CTLDatabaseInfo* database = table->GetDatabase();
    if (!database || database->GetDBType() == 0) return;
    for (const TableOptionBox& box : kTableOptionBoxes)
        CheckDlgButton(box.tableBox, (table->*box.get)() ? 1 : 0);
    // A database-wide overwrite disables the table's own overwrite and its truncate.
    const bool overwrite = database->GetOverwriteDatabase() != 0;
    CTLDatabaseConnectionInfo* connection = Host() ? Host()->GetDestinationConnection() : nullptr;
    const bool fileWriter = connection && connection->IsFileWriter();
    const bool hasIndex = !table->Indexes.empty();
    const bool hasForeignKey = !table->ForeignKeys.empty();
    auto on = [this](int id) { return IsDlgButtonChecked(id) != 0; };
    auto enable = [this](int id, bool state) {
        if (QWidget* w = GetDlgItem(id)) w->setEnabled(state);
    };
    const bool structure = on(tb::kCopyStructure);
    const bool tableOverwritten = on(tb::kOverwrite);
    enable(tb::kCopyStructure, true);
    enable(tb::kCopyData, true);
    enable(tb::kCopyIndexes, structure && hasIndex);
    enable(tb::kCopyForeignKeys, structure && hasForeignKey);
    enable(tb::kOverwrite, !overwrite && structure);
    enable(tb::kModifyFields, structure && !tableOverwritten && !fileWriter);
    enable(tb::kModifyIndexes, on(tb::kCopyIndexes) && !tableOverwritten && hasIndex && !fileWriter);
    enable(tb::kModifyForeignKeys,
           on(tb::kCopyForeignKeys) && !tableOverwritten && hasForeignKey && !fileWriter);
    enable(tb::kTruncate, !overwrite && structure && !tableOverwritten);
    const bool sync = on(tb::kCopyData) && !tableOverwritten;
    enable(tb::kSyncInsert, sync);
    enable(tb::kSyncUpdate, sync);
    enable(tb::kSyncDrop, sync);
    const bool syncing = on(tb::kSyncInsert) || on(tb::kSyncUpdate) || on(tb::kSyncDrop);
    // Example: with only the sync-update box checked, the copy-data box reads "Synchronize data";
    // with none checked it takes back its template caption.
    SetDlgItemText(tb::kCopyData, syncing ? QStringLiteral("Synchronize data") : m_copyDataCaption);
}

bool CVekConfigDialogTable::OnCommand(int id, int code) {
    if (id == kFilter && code == BN_CLICKED) {
        EditFilter();
        return true;
    }
    // Only clicks reach here. The table gets 1 only for a checked state of exactly 1, so any other
    // state stores 0. Returns true even without a usable table, so option box clicks never reach
    // RenamePage.
    if (const TableOptionBox* box = code == BN_CLICKED ? TableBoxOf(id) : nullptr) {
        CTLTableInfo* table = Table();
        if (table && table->GetDBType() != 0) {
            (table->*box->set)(IsDlgButtonChecked(id) == 1 ? 1 : 0);
            // Re-derives the enabling from the new value, because one box (for example copy
            // structure) gates others; the tree is then refreshed.
            FillBoxes();
            RefreshTree();
        }
        return true;
    }
    return RenamePage::OnCommand(id, code);
}

void CVekConfigDialogTable::EditFilter() {
    CTLTableInfo* table = Table();
    if (!table || table->GetDBType() == 0) return;
    const CString caption = quillon::ProgramCaptionText();
    try {
        CTLDatabaseInfo* source = GetSourceStructure();
        // DB_NONE goes in when no source structure is loaded; with no host the connection is null
        // and the editor can open no preview.
        CVekConfigDialogFilter editor(table, source ? source->GetDBType() : DB_NONE,
                                      Host() ? Host()->GetSourceConnection() : nullptr, this);
        // Cancel leaves the table untouched, since the editor works on its own copy of the filter.
        if (editor.DoModal() != IDOK) return;
        try {
            // The table keeps a copy; no result removes its filter.
            table->SetFilter(editor.GetFilter());
        } catch (...) {
            // A failure to store skips RefreshTree and keeps the table as it was before the call.
            tl::MessageBox(static_cast<QWidget*>(this), u"Set Filter", caption, tl::MB_OK | tl::MB_ICONERROR);
            return;
        }
        RefreshTree();
    } catch (...) {
        // Catches anything thrown while building or running the editor, so the page stays open.
        tl::MessageBox(static_cast<QWidget*>(this), u"Unknown error", caption, tl::MB_OK | tl::MB_ICONERROR);
    }
}
