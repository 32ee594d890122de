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

#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>

namespace tb = table_boxes;

namespace {

// Finds the option box whose table check box has this id. Null for any other control, so OnCommand
// passes that id on to the base class.
const TableOptionBox* BoxOf(int id) {
    return FindTableOptionBox(id, &TableOptionBox::tableBox);
}

} // namespace

CVekConfigDialogTable::CVekConfigDialogTable(QWidget* parent) : CVekConfigDialog(kTemplateId, parent) {}

bool CVekConfigDialogTable::OnInitDialog() {
    const bool result = CVekConfigDialog::OnInitDialog();
    // Keeps the template's caption of the Copy data box, because FillBoxes may replace it with
    // "Synchronize data" and must be able to restore it.
    m_copyDataCaption = GetDlgItemText(tb::kCopyData);
    if (auto* name = GetDlgItemAs<QComboBox>(kDestinationName)) {
        // The filter goes on both the combo and its line edit, because the focus of an editable
        // combo sits in the line edit.
        name->installEventFilter(this);
        if (name->lineEdit()) name->lineEdit()->installEventFilter(this);
    }
    return result;
}

CTLTableInfo* CVekConfigDialogTable::Table() const {
    CVekStepConfigTreeElement* element = GetElement();
    return element ? dynamic_cast<CTLTableInfo*>(element->GetObject()) : nullptr;
}

void CVekConfigDialogTable::SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                                      CTLDatabaseInfo* destination) {
    CVekConfigDialog::SetObject(element, source, destination);
    // Drops a save queued for the previous table, so it cannot be applied to the new one.
    m_pendingSave = false;
    if (QWidget* truncate = GetDlgItem(tb::kTruncate))
        truncate->setVisible(destination && destination->GetDBType() == DB_MSSQL);
    FillBoxes();
    CTLTableInfo* table = Table();
    // With no table, or a table of DB type 0, the name boxes are left as they were.
    if (!table || table->GetDBType() == 0) return;
    if (auto* name = GetDlgItemAs<QComboBox>(kDestinationName)) {
        QStringList names;
        if (destination)
            for (const auto& existing : destination->Tables)
                names << quillon::ToQString(existing->GetName());
        // The destination's existing table names are offered as choices, sorted without regard to
        // case.
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        name->clear();
        name->addItems(names);
    }
    SetDlgItemText(kSourceName, quillon::ToQString(table->GetSrcName()));
    // The edit text is set after the items are added, so the table's own name shows even when it
    // is not among them.
    if (auto* name = GetDlgItemAs<QComboBox>(kDestinationName))
        name->setEditText(quillon::ToQString(table->GetName()));
}

// The boxes are first checked from the table's getters, then enabled from those checked states, so
// each enable rule reads the values just written. Example: Copy structure on, Overwrite off,
// indexes present and no file writer enables Copy indexes and Modify fields. Checking Overwrite
// then disables every Modify box, Truncate and the three sync boxes.
void CVekConfigDialogTable::FillBoxes() {
    CTLTableInfo* table = Table();
    if (!table || table->GetDBType() == 0) return;
    CTLDatabaseInfo* database = table->GetDatabase();
    if (!database || database->GetDBType() == 0) return;
    for (const TableOptionBox& box : kTableOptionBoxes)
        CheckDlgButton(box.tableBox, (table->*box.get)() ? 1 : 0);
    // When the whole database is overwritten, the per-table Overwrite and Truncate boxes stay
    // disabled.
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
    // The caption becomes "Synchronize data" while any sync box is checked, and the saved caption
    // comes back when none is.
    SetDlgItemText(tb::kCopyData, syncing ? QStringLiteral("Synchronize data") : m_copyDataCaption);
}

bool CVekConfigDialogTable::OnCommand(int id, int code) {
    if (id == kFilter && code == BN_CLICKED) {
        EditFilter();
        return true;
    }
    // Editing the name only marks the page as modified. The name is written later by
    // SaveIfModified.
    if (id == kDestinationName && (code == CBN_EDITCHANGE || code == CBN_SELCHANGE)) {
        SetModified(true);
        return true;
    }
    // A click on an option box writes it to the table, then refreshes the boxes and the tree. It
    // returns true even without a usable table, so the base class never handles these ids.
    if (const TableOptionBox* box = code == BN_CLICKED ? BoxOf(id) : nullptr) {
        CTLTableInfo* table = Table();
        if (table && table->GetDBType() != 0) {
            (table->*box->set)(IsDlgButtonChecked(id) == 1 ? 1 : 0);
            FillBoxes();
            RefreshTree();
        }
        return true;
    }
    return CVekConfigDialog::OnCommand(id, code);
}

// The inner catch reports a failed SetFilter under its own title. The outer catch covers building
// and running the editor. Cancelling leaves the filter unchanged, and the tree is refreshed only
// after a successful set.
void CVekConfigDialogTable::EditFilter() {
    CTLTableInfo* table = Table();
    if (!table || table->GetDBType() == 0) return;
    const CString caption = quillon::FromQString(quillon::ProgramCaption());
    try {
        CTLDatabaseInfo* source = GetSourceStructure();
        CVekConfigDialogFilter editor(table, source ? source->GetDBType() : DB_NONE,
                                      Host() ? Host()->GetSourceConnection() : nullptr, this);
        if (editor.DoModal() != IDOK) return;
        try {
            // The table keeps a copy; no result removes its filter.
            table->SetFilter(editor.GetFilter());
        } catch (...) {
            tl::MessageBox(static_cast<QWidget*>(this), u"Set Filter", caption, tl::MB_OK | tl::MB_ICONERROR);
            return;
        }
        RefreshTree();
    } catch (...) {
        tl::MessageBox(static_cast<QWidget*>(this), u"Unknown error", caption, tl::MB_OK | tl::MB_ICONERROR);
    }
}

// Returns an empty string when the name is accepted, or else the message to show. Siblings are
// compared without regard to case. Example: " Orders " beside a sibling named "orders" is refused
// with string 4152. A node with no parent accepts any non-empty name.
QString CVekConfigDialogTable::CheckName(const QString& name) const {
    // Blanks around a name do not make another name: the server compares
    // names without trailing blanks, and Apply drops the leading ones.
    const QString wanted = name.trimmed();
    if (wanted.isEmpty()) return QStringLiteral("Table name can not be empty.");
    CVekStepConfigTreeElement* element = GetElement();
    CVekStepConfigTreeElement* group = element ? element->GetParent() : nullptr;
    if (!group) return QString();
    for (CVekStepConfigTreeElement* sibling : group->GetChildren()) {
        if (sibling == element || !sibling->GetObject()) continue;
        const QString other = quillon::ToQString(sibling->GetObject()->GetName()).trimmed();
        if (other.compare(wanted, Qt::CaseInsensitive) == 0) return quillon::LoadWindowString(4152);
    }
    return QString();
}

// Returns true when there was nothing to save or the name was saved. Returns false when there is
// no usable table or the name is refused.
bool CVekConfigDialogTable::SaveIfModified(bool showMessages) {
    if (!IsModified()) return true;
    CTLTableInfo* table = Table();
    if (!table || table->GetDBType() == 0) return false;
    auto* name = GetDlgItemAs<QComboBox>(kDestinationName);
    const QString refusal = CheckName(name ? name->currentText() : QString());
    if (!refusal.isEmpty()) {
        if (showMessages) {
            // The message box takes the focus. m_saving keeps eventFilter from queuing another
            // save for that focus loss.
            m_saving = true;
            tl::MessageBox(static_cast<QWidget*>(this), quillon::FromQString(refusal),
                           quillon::FromQString(quillon::ProgramCaption()), tl::MB_OK | tl::MB_ICONWARNING);
            m_saving = false;
            if (name) name->setFocus();
        }
        return false;
    }
    Apply();
    return true;
}

void CVekConfigDialogTable::Apply() {
    CTLTableInfo* table = Table();
    auto* name = GetDlgItemAs<QComboBox>(kDestinationName);
    if (!table || !name) return;
    CString text = quillon::FromQString(name->currentText());
    // Only leading blanks are dropped. The tree is then refreshed to show the new name.
    table->SetName(text.TrimLeft());
    RefreshTree();
}

bool CVekConfigDialogTable::PreTranslateMessage(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter saves. Any other key also runs a save that a focus-out has queued, before the key is
    // handled. Clearing the flag here makes the queued SavePending do nothing.
    if (enter || m_pendingSave) {
        m_pendingSave = false;
        SaveIfModified(true);
    }
    return CVekConfigDialog::PreTranslateMessage(event);
}

bool CVekConfigDialogTable::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && !m_saving) {
        // A drop-down list or another window taking the focus is no leaving
        // of the box.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // The save is queued with a zero timer instead of running inside the focus event.
        // PreTranslateMessage or SavePending then takes it, whichever comes first, and the flag
        // stops it from running twice.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && IsModified()) {
            m_pendingSave = true;
            QTimer::singleShot(0, this, [this] { SavePending(); });
        }
    }
    return CVekConfigDialog::eventFilter(watched, event);
}

void CVekConfigDialogTable::SavePending() {
    // The save was already done by PreTranslateMessage or dropped by SetObject.
    if (!m_pendingSave) return;
    m_pendingSave = false;
    SaveIfModified(true);
}
