// CVekConfigDialogFK: one foreign key's columns, actions and name (see the
// header).
#include "CVekConfigDialogFK.h"

#include "CTLDatabaseInfo.h"
#include "CTLFieldInfo.h"
#include "CTLForeignKeyInfo.h"
#include "CTLTableInfo.h"
#include "CVekStepConfigTreeElement.h"
#include "KeyListPage.h"
#include "ObjectNames.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QComboBox>
#include <QTreeWidget>
#include <iterator>

namespace {

constexpr unsigned kColumnsTitle = 5070; // "Fields"
constexpr unsigned kColumnIcon = 6065;
// "None", "Restrict", "Cascade", "Set NULL", "Set default" by action value.
constexpr unsigned kActionTexts[] = {5090, 5091, 5092, 5093, 5094};

// Returns an empty string for a null object, so a column pair whose field or referenced table
// cannot be found still yields a row, with that part left blank.
QString NameOf(const CTLObjectInfo* object) {
    return object ? quillon::ToQString(object->GetName()) : QString();
}

} // namespace

CVekConfigDialogFK::CVekConfigDialogFK(QWidget* parent)
    : RenamePage(kTemplateId, kName, AfterApply::ShowStoredName, parent) {}

// The base initialisation runs first so that the column tree exists before it is turned into one
// titled column.
bool CVekConfigDialogFK::OnInitDialog() {
    const bool result = RenamePage::OnInitDialog();
    quillon::ShowAsOneColumn(GetDlgItemAs<QTreeWidget>(kColumns), kColumnsTitle);
    return result;
}

QString CVekConfigDialogFK::ActionText(int action) {
    // Negative values and values past the five texts give an empty string instead of reading
    // outside the table; for example, action 5 shows nothing.
    if (action < 0 || action >= static_cast<int>(std::size(kActionTexts))) return QString();
    return quillon::LoadWindowString(kActionTexts[action]);
}

CTLForeignKeyInfo* CVekConfigDialogFK::Key() const {
    CVekStepConfigTreeElement* element = GetElement();
    return element ? dynamic_cast<CTLForeignKeyInfo*>(element->GetObject()) : nullptr;
}

// A key whose engine type is 0 counts as having no named object, just like a page without a key.
CTLObjectInfo* CVekConfigDialogFK::NamedObject() const {
    CTLForeignKeyInfo* key = Key();
    return key && key->GetDBType() != 0 ? key : nullptr;
}

std::vector<CTLObjectInfo*> CVekConfigDialogFK::NameSpace() const {
    CTLForeignKeyInfo* key = Key();
    CTLTableInfo* table = key ? key->GetTable() : nullptr;
    CTLDatabaseInfo* database = table ? table->GetDatabase() : nullptr;
    // A key that is not attached to a table in a database falls back to the base class's name
    // space.
    if (!database) return RenamePage::NameSpace();
    return quillon::ForeignKeyNameSpace(*database);
}

QString CVekConfigDialogFK::EmptyNameText() const {
    return QStringLiteral("Foreign key name can not be empty.");
}

QString CVekConfigDialogFK::TakenNameText() const {
    // The same message as the Index page's.
    return quillon::LoadWindowString(4151);
}

void CVekConfigDialogFK::SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                                   CTLDatabaseInfo* destination) {
    // The boxes are cleared before the checks, so an early return for a detached key or one of
    // type 0 leaves the page empty rather than showing the previous key's data.
    RenamePage::SetObject(element, source, destination);
    auto* columns = GetDlgItemAs<QTreeWidget>(kColumns);
    if (columns) columns->clear();
    ShowNames({}, QString());
    SetDlgItemText(kUpdateAction, QString());
    SetDlgItemText(kDeleteAction, QString());
    CTLForeignKeyInfo* key = Key();
    CTLTableInfo* table = key ? key->GetTable() : nullptr;
    CTLDatabaseInfo* database = table ? table->GetDatabase() : nullptr;
    if (!key || key->GetDBType() == 0 || !table || table->GetDBType() == 0 || !database ||
        database->GetDBType() == 0)
        return;

    // The names the key may take from the same table of the destination.
    QStringList names;
    // Destination tables are matched to the key's table by name, ignoring letter case. If several
    // tables match, the foreign key names of all of them are offered.
    if (destination) {
        for (const auto& existing : destination->Tables) {
            if (!existing || existing->GetName().CompareNoCase(table->GetName()) != 0) continue;
            for (const auto& other : existing->ForeignKeys)
                names << quillon::ToQString(other->GetName());
        }
    }
    // The referenced table may be missing; its parts of each row are then blank.
    CTLTableInfo* referenced = database->GetTableByID(key->GetRefTableID());
    QStringList rows;
    for (const auto& pair : key->Fields) {
        // Null column pairs are skipped, so they add no row.
        if (!pair) continue;
        rows << QStringLiteral("%1.%2 -> %3.%4")
                    .arg(NameOf(table), NameOf(table->GetFieldByID(pair->GetFieldID())), NameOf(referenced),
                         NameOf(referenced ? referenced->GetFieldByID(pair->GetRefFieldID()) : nullptr));
    }
    quillon::FillSorted(columns, rows, quillon::LoadWindowIcon(kColumnIcon));
    SetDlgItemText(kUpdateAction, ActionText(key->GetActionUpdate()));
    SetDlgItemText(kDeleteAction, ActionText(key->GetActionDelete()));
    // The offered names are set last, with the key's current name as the box text.
    ShowNames(names, quillon::ToQString(key->GetName()));
}
