// CVekConfigDialogFields: the list of a table's fields (see the header).
#include "CVekConfigDialogFields.h"

#include "CTLFieldInfo.h"
#include "QtText.h"

#include <QTreeWidget>

namespace {

constexpr unsigned kFieldsPageTitle = 5052;
// The status pictures of a row by image: no problem, warning, error.
const std::vector<unsigned> kFieldsPageIcons = {6065, 6067, 6066};

} // namespace

// The template, the list control, the title and the three pictures go to KeyListPage, which
// builds, orders and decorates the rows.
CVekConfigDialogFields::CVekConfigDialogFields(QWidget* parent)
    : KeyListPage(kTemplateId, kList, kFieldsPageTitle, kFieldsPageIcons, parent) {}

bool CVekConfigDialogFields::OnInitDialog() {
    const bool result = KeyListPage::OnInitDialog();
    // The base builds the list first; rows are flat, so the expand decoration is hidden, and the
    // status pictures are drawn at 16 by 16.
    if (QTreeWidget* list = List()) {
        list->setRootIsDecorated(false);
        list->setIconSize(QSize(16, 16));
    }
    return result;
}

QString CVekConfigDialogFields::RowText(CTLObjectInfo* object) const {
    auto* field = dynamic_cast<CTLFieldInfo*>(object);
    // Objects that are not fields keep the list's default text.
    if (!field) return KeyListPage::RowText(object);
    CString text;
    text.Format(u"%s (%s)", field->GetName(), field->GetSQLTypeString());
    return quillon::ToQString(text);
}

CTLFieldInfo* CVekConfigDialogFields::FieldOfRow(int row) const {
    QTreeWidget* list = List();
    QTreeWidgetItem* item = list && row >= 0 ? list->topLevelItem(row) : nullptr;
    // The row's object is kept in kObjectRole as an integer; casting it back and checking that it
    // is a field gives null for any other object.
    return item ? dynamic_cast<CTLFieldInfo*>(
                      reinterpret_cast<CTLObjectInfo*>(item->data(0, kObjectRole).value<quintptr>()))
                : nullptr;
}

void CVekConfigDialogFields::OpenRow(int row) {
    QTreeWidget* list = List();
    if (list && row >= 0) GoTo(list->topLevelItem(row));
}
