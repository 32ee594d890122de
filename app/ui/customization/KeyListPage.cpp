// KeyListPage: the list of a group's objects (see the header).
#include "KeyListPage.h"

#include "CTLObjectInfo.h"
#include "CVekStepConfigTreeElement.h"
#include "CVekWarning.h"
#include "ConfigPageHost.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>

namespace quillon {

// A null list is ignored. The header is not clickable, so the user cannot re-sort the rows.
void ShowAsOneColumn(QTreeWidget* list, unsigned titleId) {
    if (!list) return;
    list->setColumnCount(1);
    list->setHeaderLabels({LoadWindowString(titleId)});
    list->header()->setStretchLastSection(true);
    list->header()->setSectionsClickable(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setAllColumnsShowFocus(true);
}

void FillSorted(QTreeWidget* list, QStringList rows, const QIcon& icon) {
    if (!list) return;
    // The sort is stable, so rows equal but for letter case keep their given order; "id" given
    // before "ID" stays before it.
    std::stable_sort(rows.begin(), rows.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    list->clear();
    for (const QString& row : rows) {
        auto* item = new QTreeWidgetItem(list, {row});
        item->setIcon(0, icon);
    }
}

} // namespace quillon

namespace {

// The three passes over the group, in order, each with its picture:
// errors, warnings, the rest.
struct Pass {
    WarningLevel level;
    int image;
};
// The passes run in this order, so the rows come grouped by level.
constexpr Pass kPasses[] = {{kLevelError, 2}, {kLevelWarning, 1}, {kLevelNone, 0}};

} // namespace

KeyListPage::KeyListPage(int templateId, int listId, unsigned titleId, std::vector<unsigned> iconIds,
                         QWidget* parent)
    : CVekConfigDialog(templateId, parent), m_listId(listId), m_titleId(titleId),
      m_iconIds(std::move(iconIds)) {}

QTreeWidget* KeyListPage::List() const {
    return GetDlgItemAs<QTreeWidget>(m_listId);
}

// The list is set up after the base's initialization. The double-click link is made once here, not
// on each SetObject.
bool KeyListPage::OnInitDialog() {
    const bool result = CVekConfigDialog::OnInitDialog();
    if (QTreeWidget* list = List()) {
        quillon::ShowAsOneColumn(list, m_titleId);
        connect(list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { GoTo(item); });
    }
    return result;
}

int KeyListPage::Image(CTLObjectInfo*, int plainImage) const {
    return plainImage;
}

QString KeyListPage::RowText(CTLObjectInfo* object) const {
    return quillon::ToQString(object->GetName());
}

void KeyListPage::SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                            CTLDatabaseInfo* destination) {
    CVekConfigDialog::SetObject(element, source, destination);
    QTreeWidget* list = List();
    if (!list) return;
    list->clear();
    if (!element) return;
    // Each child is visited in all three passes but added only in the pass matching its level. A
    // child without an object, one not selected, or one whose level is none of the three never
    // appears.
    for (const Pass& pass : kPasses) {
        for (CVekStepConfigTreeElement* child : element->GetChildren()) {
            CTLObjectInfo* object = child->GetObject();
            if (!object || !object->GetSelected() || StatusLevel(child->GetStatus()) != pass.level) continue;
            const int image = Image(object, pass.image);
            auto* item = new QTreeWidgetItem(list, {RowText(object)});
            // The object pointer is kept as an integer only as a key for GoTo; it is not read back
            // as an object here.
            item->setData(0, kObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
            item->setData(0, kImageRole, image);
            // A negative or too large image index leaves the row without an icon.
            if (image >= 0 && image < static_cast<int>(m_iconIds.size()))
                item->setIcon(0, quillon::LoadWindowIcon(m_iconIds[image]));
        }
    }
}

void KeyListPage::GoTo(QTreeWidgetItem* item) {
    CVekStepConfigTreeElement* group = GetElement();
    if (!item || !group) return;
    const auto* object = reinterpret_cast<const CTLObjectInfo*>(item->data(0, kObjectRole).value<quintptr>());
    // Looked up among the group's nodes: the row is never trusted beyond
    // the tree it was made from.
    CVekStepConfigTreeElement* node = group->FindByObject(object);
    // Nothing happens when the object is no longer among the group's nodes, when its node is the
    // group itself, or when there is no host.
    ConfigPageHost* host = Host();
    if (node && node != group && host) host->SelectElement(node);
}
