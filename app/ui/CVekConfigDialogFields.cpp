// CVekConfigDialogFields: the list of a table's fields (see the header).
#include "CVekConfigDialogFields.h"

#include "CTLFieldInfo.h"
#include "CVekStepConfigTreeElement.h"
#include "ConfigPageHost.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace {

// The status pictures of a row: no problem, warning, error.
constexpr unsigned kIconFine = 6065;
// Icon resource for rows whose node status is above 100, the second of the three passes in
// SetObject.
constexpr unsigned kIconWarning = 6067;
constexpr unsigned kIconError = 6066;

// Statuses 1 to 100 are errors, above 100 warnings and 0 no remark. A negative status matches none
// of the three passes, so such a field gets no row.
bool IsError(int status) {
    return status >= 1 && status <= 100;
}

} // namespace

CVekConfigDialogFields::CVekConfigDialogFields(QWidget* parent) : CVekConfigDialog(kTemplateId, parent) {}

QTreeWidget* CVekConfigDialogFields::List() const {
    return GetDlgItemAs<QTreeWidget>(kList);
}

// The base class runs first so the list control exists. A double click turns the item into its
// top-level index, so OpenRow and FieldOfRow use the same row numbers.
bool CVekConfigDialogFields::OnInitDialog() {
    const bool result = CVekConfigDialog::OnInitDialog();
    if (QTreeWidget* list = List()) {
        list->setColumnCount(1);
        list->setHeaderLabels({quillon::LoadWindowString(5052)});
        list->header()->setStretchLastSection(true);
        list->setRootIsDecorated(false);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setIconSize(QSize(16, 16));
        connect(list, &QTreeWidget::itemDoubleClicked, this,
                [this, list](QTreeWidgetItem* item) { OpenRow(list->indexOfTopLevelItem(item)); });
    }
    return result;
}

void CVekConfigDialogFields::SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                                       CTLDatabaseInfo* destination) {
    // The base call comes first so GetElement returns the new element. The list is cleared even
    // for a null element, so no row of the previous node is left.
    CVekConfigDialog::SetObject(element, source, destination);
    QTreeWidget* list = List();
    if (!list) return;
    list->clear();
    if (!element) return;
    // Errors first, then warnings, then the fields without a remark.
    const struct {
        bool (*takes)(int status);
        unsigned icon;
    } passes[] = {
        {[](int s) { return IsError(s); }, kIconError},
        {[](int s) { return s > 100; }, kIconWarning},
        {[](int s) { return s == 0; }, kIconFine},
    };
    // Every child is scanned once per pass, but its status fits at most one pass, so a selected
    // field shows only once. Example: statuses 0, 150 and 3 give rows in the order 3, 150, 0.
    for (const auto& pass : passes) {
        for (CVekStepConfigTreeElement* child : element->GetChildren()) {
            auto* field = dynamic_cast<CTLFieldInfo*>(child->GetObject());
            // Children whose object is not a CTLFieldInfo, and fields that are not selected, get
            // no row.
            if (!field || !field->GetSelected() || !pass.takes(child->GetStatus())) continue;
            CString text;
            text.Format(u"%s (%s)", field->GetName(), field->GetSQLTypeString());
            auto* item = new QTreeWidgetItem(list, {quillon::ToQString(text)});
            item->setIcon(0, quillon::LoadWindowIcon(pass.icon));
            // The row keeps only the field's address as an integer, which FieldOfRow turns back
            // into a pointer.
            item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(field)));
        }
    }
}

CTLFieldInfo* CVekConfigDialogFields::FieldOfRow(int row) const {
    QTreeWidget* list = List();
    // A missing list or a negative row gives null, and so does a row past the end, because
    // topLevelItem returns null there.
    QTreeWidgetItem* item = list && row >= 0 ? list->topLevelItem(row) : nullptr;
    return item ? reinterpret_cast<CTLFieldInfo*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

// The field's node is found by a depth-first FindByObject under each child of the page's element.
// The first match goes to the host. With no host, nothing happens.
void CVekConfigDialogFields::OpenRow(int row) {
    CTLFieldInfo* field = FieldOfRow(row);
    CVekStepConfigTreeElement* group = GetElement();
    if (!field || !group) return;
    // Only the group's own children: the same field object is never the
    // node of another table.
    for (CVekStepConfigTreeElement* child : group->GetChildren()) {
        if (CVekStepConfigTreeElement* node = child->FindByObject(field)) {
            if (ConfigPageHost* host = Host()) host->SelectElement(node);
            return;
        }
    }
}
