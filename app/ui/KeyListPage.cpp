// KeyListPage: the Indexes and Foreign keys pages' list (see the header).
#include "KeyListPage.h"

#include "CTLObjectInfo.h"
#include "CVekStepConfigTreeElement.h"
#include "ConfigPageHost.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>

namespace quillon {

// Turns the tree into one column whose header title is loaded by id. Header sections cannot be
// clicked, and a whole row is selected at once. A null list is ignored.
void ShowAsOneColumn(QTreeWidget* list, unsigned titleId) {
    if (!list) return;
    list->setColumnCount(1);
    list->setHeaderLabels({LoadWindowString(titleId)});
    list->header()->setStretchLastSection(true);
    list->header()->setSectionsClickable(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setAllColumnsShowFocus(true);
}

// Uses stable_sort so that rows differing only in case keep their given order. Clears the list,
// then adds one item per row, each with the same icon in column 0.
void FillSorted(QTreeWidget* list, QStringList rows, const QIcon& icon) {
    if (!list) return;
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

// The three passes over the group: errors, warnings, the rest.
enum Pass { kErrors, kWarnings, kOthers };

// Splits statuses into three bands: 1 to 100 are errors, above 100 are warnings, and zero or
// negative are the rest. For example, 50 is an error, 101 is a warning and 0 falls under others.
Pass PassOf(int status) {
    if (status >= 1 && status <= 100) return kErrors;
    return status > 100 ? kWarnings : kOthers;
}

// The picture of a pass: error, warning, plain.
constexpr int kPassImage[] = {2, 1, 0};

} // namespace

// The icon ids are indexed by image number, so m_iconIds[i] is the icon for a row whose image is
// i.
KeyListPage::KeyListPage(int templateId, int listId, unsigned titleId, std::vector<unsigned> iconIds,
                         QWidget* parent)
    : CVekConfigDialog(templateId, parent), m_listId(listId), m_titleId(titleId),
      m_iconIds(std::move(iconIds)) {}

QTreeWidget* KeyListPage::List() const {
    return GetDlgItemAs<QTreeWidget>(m_listId);
}

// Runs the base initialisation first so the dialog's controls exist before List() looks up the
// tree. A double click on a row hands that row to GoTo.
bool KeyListPage::OnInitDialog() {
    const bool result = CVekConfigDialog::OnInitDialog();
    if (QTreeWidget* list = List()) {
        quillon::ShowAsOneColumn(list, m_titleId);
        connect(list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { GoTo(item); });
    }
    return result;
}

// The base version returns the pass's picture unchanged. SetObject calls it for every row, so a
// derived page can pick another picture per object.
int KeyListPage::Image(CTLObjectInfo*, int plainImage) const {
    return plainImage;
}

void KeyListPage::SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                            CTLDatabaseInfo* destination) {
    CVekConfigDialog::SetObject(element, source, destination);
    QTreeWidget* list = List();
    if (!list) return;
    list->clear();
    if (!element) return;
    // Runs three passes over the same children, so errors come first, then warnings, then the
    // rest, each group in child order. Children without an object, or whose object is not
    // selected, are never listed.
    for (Pass pass : {kErrors, kWarnings, kOthers}) {
        for (CVekStepConfigTreeElement* child : element->GetChildren()) {
            CTLObjectInfo* object = child->GetObject();
            if (!object || !object->GetSelected() || PassOf(child->GetStatus()) != pass) continue;
            const int image = Image(object, kPassImage[pass]);
            auto* item = new QTreeWidgetItem(list, {quillon::ToQString(object->GetName())});
            // Each row stores its object pointer as an integer, which GoTo reads back, and stores
            // the image number alongside it.
            item->setData(0, kObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
            item->setData(0, kImageRole, image);
            // An image outside the icon list leaves the row without an icon. For example, with
            // three icon ids, an error row (image 2) uses m_iconIds[2].
            if (image >= 0 && image < static_cast<int>(m_iconIds.size()))
                item->setIcon(0, quillon::LoadWindowIcon(m_iconIds[image]));
        }
    }
}

// Maps a row back to its tree node through the group's own lookup. Nothing happens when there is
// no row, no element, no host, no matching node, or when the match is the group itself.
void KeyListPage::GoTo(QTreeWidgetItem* item) {
    CVekStepConfigTreeElement* group = GetElement();
    if (!item || !group) return;
    const auto* object = reinterpret_cast<const CTLObjectInfo*>(item->data(0, kObjectRole).value<quintptr>());
    // Looked up among the group's nodes: the row is never trusted beyond
    // the tree it was made from.
    CVekStepConfigTreeElement* node = group->FindByObject(object);
    ConfigPageHost* host = Host();
    if (node && node != group && host) host->SelectElement(node);
}
