// CVekStepConfigTree: the customization step's structure tree (see the
// header).
#include "CVekStepConfigTree.h"

#include "CTLObjectInfo.h"
#include "CVekStepConfigTreeElement.h"
#include "MessageHook.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Each item icon is two squares of this side: the check mark on the left and the node picture on
// the right.
constexpr int kIconSide = 16;
// Icons of the check marks (unchecked, partly, checked) and the first of the
// node pictures: three per visual kind - plain, error, warning.
constexpr unsigned kFirstStateIcon = 6050;
constexpr unsigned kFirstNodeIcon = 6053;

unsigned NodeIconId(int image) {
    // The image's ones digit picks the visual kind and its tens digit the variant. Example: image
    // 12 gives visual 2 and variant 1, so the id is 6053 + 6 + 1 = 6060.
    const int visual = image % 10;
    const int variant = image / 10; // 0 plain, 1 error, 2 warning
    return kFirstNodeIcon + 3 * visual + variant;
}

unsigned StateIconId(int checkState) {
    // Index 0 is never shown; it holds the unchecked mark like index 1.
    return checkState <= 1 ? kFirstStateIcon : kFirstStateIcon + checkState - 1;
}

} // namespace

CVekStepConfigTree::CVekStepConfigTree(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("id%1").arg(kControlId));
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    // The icon size is twice as wide as high, so the combined check-and-node icon is drawn
    // unscaled.
    setIconSize(QSize(2 * kIconSide, kIconSide));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    // Children get their items only when their parent is first expanded.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (!m_root) return;
        if (CVekStepConfigTreeElement* element = ElementOf(item)) InsertChildren(element);
    });
    connect(this, &QTreeWidget::currentItemChanged, this, &CVekStepConfigTree::OnCurrentItemChanged);
}

QIcon CVekStepConfigTree::ItemIcon(int checkState, int image) {
    // Icons are cached by the key checkState * 100 + image. Example: state 2 with image 12 gives
    // key 212. Images below 100 keep the keys apart.
    const int key = checkState * 100 + image;
    auto found = m_icons.find(key);
    if (found != m_icons.end()) return found->second;
    QPixmap both(2 * kIconSide, kIconSide);
    both.fill(Qt::transparent);
    {
        QPainter painter(&both);
        // State 0 draws no check mark, and any icon that fails to load leaves its half
        // transparent.
        if (checkState != 0) {
            const QIcon state = quillon::LoadWindowIcon(StateIconId(checkState));
            if (!state.isNull()) painter.drawPixmap(0, 0, state.pixmap(kIconSide, kIconSide));
        }
        const QIcon node = quillon::LoadWindowIcon(NodeIconId(image));
        if (!node.isNull()) painter.drawPixmap(kIconSide, 0, node.pixmap(kIconSide, kIconSide));
    }
    QIcon icon(both);
    m_icons.emplace(key, icon);
    return icon;
}

QTreeWidgetItem* CVekStepConfigTree::InsertItem(CVekStepConfigTreeElement* element) {
    CVekStepConfigTreeElement* parent = element->GetParent();
    QTreeWidgetItem* item = new QTreeWidgetItem();
    // An element whose parent is missing, is the root or has no item becomes a top-level item.
    if (!parent || parent == m_root || !parent->GetItem())
        addTopLevelItem(item);
    else
        parent->GetItem()->addChild(item);
    element->SetItem(item);
    // The element's address is stored in the item as an integer, and ElementOf reads it back.
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(element)));
    // The element is marked dirty so DrawItem is not skipped; DrawItem itself clears the flag
    // again.
    element->SetDirty(true);
    DrawItem(element);
    return item;
}

void CVekStepConfigTree::InsertChildren(CVekStepConfigTreeElement* element) {
    if (element->GetChildrenInserted()) return;
    for (CVekStepConfigTreeElement* child : element->GetChildren()) {
        if (!child->GetItem()) InsertItem(child);
    }
    element->SetChildrenInserted(true);
}

void CVekStepConfigTree::DrawItem(CVekStepConfigTreeElement* element) {
    QTreeWidgetItem* item = element->GetItem();
    element->SetDirty(false);
    CTLObjectInfo* object = element->GetObject();
    // An object that is checked while GetIndexOff is set is deselected and shown unchecked, so
    // such a node is not drawn checked.
    if (object && object->GetIndexOff() && element->GetCheckState() == kCheckChecked) {
        object->SetSelected(0);
        element->SetCheckState(kCheckUnchecked);
    }
    item->setIcon(0, ItemIcon(element->GetCheckState(), element->GetImage()));
    item->setText(0, quillon::ToQString(element->GetLabel()));
}

void CVekStepConfigTree::Redraw(CVekStepConfigTreeElement* element, bool recursive) {
    // A null element stands for the root. Only dirty elements that have items are drawn, but the
    // walk still descends through elements without items.
    if (!element) element = m_root;
    if (!element) return;
    if (element->IsDirty() && element->GetItem()) DrawItem(element);
    if (!recursive) return;
    for (CVekStepConfigTreeElement* child : element->GetChildren())
        Redraw(child, true);
}

void CVekStepConfigTree::RefreshAll() {
    if (!m_root) return;
    // The root recomputes its subtree first; Redraw then draws only the items whose elements
    // became dirty.
    m_root->Refresh(true);
    Redraw(m_root, true);
}

CVekStepConfigTreeElement* CVekStepConfigTree::ElementOf(const QTreeWidgetItem* item) {
    if (!item) return nullptr;
    return reinterpret_cast<CVekStepConfigTreeElement*>(item->data(0, Qt::UserRole).value<quintptr>());
}

QRect CVekStepConfigTree::StateImageRect(QTreeWidgetItem* item) const {
    const QRect row = visualItemRect(item);
    // The icon is drawn at the left of the row's text cell, after the
    // style's margin; the check mark is its left half.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return QRect(row.left() + margin, row.top() + (row.height() - kIconSide) / 2, kIconSide, kIconSide);
}

bool CVekStepConfigTree::ToggleCheck(CVekStepConfigTreeElement* element) {
    CTLObjectInfo* object = element->GetObject();
    // Checking an unselected object with GetIndexOff set is refused with a warning. The false
    // result makes mousePressEvent swallow the click.
    if (object && object->GetIndexOff() && !object->GetSelected()) {
        tl::MessageBox(static_cast<QWidget*>(this), quillon::LoadWindowText(4161),
                       quillon::ProgramCaptionText(), tl::MB_OK | tl::MB_ICONWARNING);
        return false;
    }
    // Any state other than unchecked, including partly checked, becomes unchecked on a click.
    const int select = element->GetCheckState() == kCheckUnchecked ? 1 : 0;
    if (object) {
        object->SetSelected(select);
    } else {
        // A group node has no object, so the new selection goes to each child's object, and each
        // child is marked for redrawing.
        for (CVekStepConfigTreeElement* child : element->GetChildren()) {
            if (child->GetObject()) child->GetObject()->SetSelected(select);
            child->SetDirty(true);
        }
    }
    element->SetDirty(true);
    RefreshAll();
    if (checksChanged) checksChanged();
    return true;
}

void CVekStepConfigTree::mousePressEvent(QMouseEvent* event) {
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    // The event is dropped without passing it on, so a click in the empty area does not clear the
    // selection.
    if (!item) return; // a click beside the items does nothing at all
    if (event->button() == Qt::LeftButton && m_root &&
        StateImageRect(item).contains(event->position().toPoint())) {
        if (CVekStepConfigTreeElement* element = ElementOf(item)) {
            // A refused toggle swallows the whole press, so the row does not become current
            // either.
            if (!ToggleCheck(element)) return;
        }
    }
    QTreeWidget::mousePressEvent(event);
}

void CVekStepConfigTree::OnCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    // m_reverting ignores the change signal caused by putting the previous item back.
    if (m_reverting || !m_root || !current) return;
    CVekStepConfigTreeElement* element = ElementOf(current);
    // While filling, the page is not asked to save; the new element is still shown.
    if (!m_filling && element && canChangeSelection && !canChangeSelection(element)) {
        // Refused: the selection goes back to where it was.
        m_reverting = true;
        setCurrentItem(previous);
        m_reverting = false;
        return;
    }
    if (element && selectionChanged) selectionChanged(element);
}
