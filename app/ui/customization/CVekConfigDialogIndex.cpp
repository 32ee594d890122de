// CVekConfigDialogIndex: one index's fields and name (see the header).
#include "CVekConfigDialogIndex.h"

#include "CTLDatabaseInfo.h"
#include "CTLFieldInfo.h"
#include "CTLIndexInfo.h"
#include "CTLTableInfo.h"
#include "CVekStepConfigTreeElement.h"
#include "KeyListPage.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QComboBox>
#include <QTreeWidget>

namespace {

// String resource used as the single column title of the fields tree in OnInitDialog.
constexpr unsigned kFieldsTitle = 5070; // "Fields"
constexpr unsigned kFieldIcon = 6065;

} // namespace

CVekConfigDialogIndex::CVekConfigDialogIndex(QWidget* parent)
    : RenamePage(kTemplateId, kName, AfterApply::ShowStoredName, parent) {}

bool CVekConfigDialogIndex::OnInitDialog() {
    const bool result = RenamePage::OnInitDialog();
    quillon::ShowAsOneColumn(GetDlgItemAs<QTreeWidget>(kFields), kFieldsTitle);
    return result;
}

// Null when the page has no element or the element's object is not an index; every other member
// goes through this and treats null as "nothing to show or rename".
CTLIndexInfo* CVekConfigDialogIndex::Index() const {
    CVekStepConfigTreeElement* element = GetElement();
    return element ? dynamic_cast<CTLIndexInfo*>(element->GetObject()) : nullptr;
}

// A zero DBType counts as no index, so RenamePage gets null and stores no name for it.
CTLObjectInfo* CVekConfigDialogIndex::NamedObject() const {
    CTLIndexInfo* index = Index();
    return index && index->GetDBType() != 0 ? index : nullptr;
}

QString CVekConfigDialogIndex::EmptyNameText() const {
    return QStringLiteral("Index name can not be empty.");
}

QString CVekConfigDialogIndex::TakenNameText() const {
    return quillon::LoadWindowString(4151);
}

// The tree and the name box are emptied before the early return, so a page moved to an element
// without a usable index or table shows nothing left over from the previous index.
void CVekConfigDialogIndex::SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                                      CTLDatabaseInfo* destination) {
    RenamePage::SetObject(element, source, destination);
    auto* fields = GetDlgItemAs<QTreeWidget>(kFields);
    if (fields) fields->clear();
    ShowNames({}, QString());
    CTLIndexInfo* index = Index();
    CTLTableInfo* table = index ? index->GetTable() : nullptr;
    if (!index || index->GetDBType() == 0 || !table || table->GetDBType() == 0) return;

    // The names the index may take from the same table of the destination.
    QStringList names;
    if (destination) {
        for (const auto& existing : destination->Tables) {
            // A destination table matches by name in any letter case; each match adds all of its
            // index names, so two matching tables both contribute theirs.
            if (!existing || existing->GetName().CompareNoCase(table->GetName()) != 0) continue;
            for (const auto& other : existing->Indexes)
                names << quillon::ToQString(other->GetName());
        }
    }
    QStringList rows;
    // A null column, or a field ID the table does not know, adds no row, so the list may be
    // shorter than index->Fields.
    for (const auto& column : index->Fields)
        if (CTLFieldInfo* field = column ? table->GetFieldByID(column->GetFieldID()) : nullptr)
            rows << quillon::ToQString(field->GetName());
    quillon::FillSorted(fields, rows, quillon::LoadWindowIcon(kFieldIcon));
    ShowNames(names, quillon::ToQString(index->GetName()));
}
