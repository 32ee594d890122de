// CVekStepConfig: the Customization step (see the header).
#include "CVekStepConfig.h"

#include "CTLDatabaseConnection.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLForeignKeyInfo.h"
#include "CTLIndexInfo.h"
#include "CTLTableInfo.h"
#include "CVekAppState.h"
#include "CVekConfigDialog.h"
#include "CVekConfigDialogDatabase.h"
#include "CVekConfigDialogField.h"
#include "CVekConfigDialogFields.h"
#include "CVekConfigDialogFK.h"
#include "CVekConfigDialogFKS.h"
#include "CVekConfigDialogIndex.h"
#include "CVekConfigDialogIndexes.h"
#include "CVekConfigDialogTable.h"
#include "CVekConfigDialogTables.h"
#include "CVekStepConfigTree.h"
#include "CVekWarning.h"
#include "Profile.h"

#include <QFontInfo>

#include <algorithm>

namespace {

// Profile section whose entries, keyed by the engine type number, hold the trigger version
// recorded for that engine; CheckTriggerVersions reads them with 0 as the default.
constexpr char16_t kModifiedTriggers[] = u"ModifiedTriggers";
// The tree's right edge in pixels. The pages start here, and OnInitDialog adds the widest page to
// it for the minimum width.
constexpr int kTreeRight = 385;
// The status panel along the bottom, and the gap between it and the tree.
constexpr int kStatusHeight = 42, kStatusGap = 5;

// The page of a node kind, made inside the step; any other kind has none.
CVekConfigDialog* MakePage(ConfigTreeNodeKind kind, QWidget* parent) {
    // The page is created from its own template. If Create fails, the page is deleted and the kind
    // gets no page. Kinds outside the switch return null before anything is allocated.
    CVekConfigDialog* page = nullptr;
    switch (kind) {
    case kNodeDatabase: page = new CVekConfigDialogDatabase(parent); break;
    case kNodeTables: page = new CVekConfigDialogTables(parent); break;
    case kNodeTable: page = new CVekConfigDialogTable(parent); break;
    case kNodeFields: page = new CVekConfigDialogFields(parent); break;
    case kNodeField: page = new CVekConfigDialogField(parent); break;
    case kNodeIndexes: page = new CVekConfigDialogIndexes(parent); break;
    case kNodeIndex: page = new CVekConfigDialogIndex(parent); break;
    case kNodeForeignKeys: page = new CVekConfigDialogFKS(parent); break;
    case kNodeForeignKey: page = new CVekConfigDialogFK(parent); break;
    default: return nullptr;
    }
    if (!page->Create(page->GetTemplateId(), parent)) {
        delete page;
        return nullptr;
    }
    return page;
}

} // namespace

CVekStepConfig::CVekStepConfig(CVekAppState* state, QWidget* parent)
    : WizardTableStep(quillon::WizardStepKind::Customization, state, parent) {
    // Marking the root as having its children inserted lets AddNode give every top-level element
    // its item at once.
    m_root.SetChildrenInserted(true);
}

// The order matters: the tree's callbacks are cleared and its root detached before the elements
// are deleted, so no late selection or check signal reaches the step or a freed element.
CVekStepConfig::~CVekStepConfig() {
    // The tree (a child window) outlives this object's members: it must not
    // call back into the step or reach the elements while it goes.
    if (m_tree) {
        m_tree->canChangeSelection = nullptr;
        m_tree->selectionChanged = nullptr;
        m_tree->checksChanged = nullptr;
        m_tree->SetRoot(nullptr);
    }
    // Cleared before the children go, so the pointer never refers to a deleted element.
    m_currentElement = nullptr;
    m_root.DeleteChildren();
}

int CVekStepConfig::LeastPageRight() const {
    // Wider pages for larger dialog fonts, so their texts still fit.
    const int pixels = QFontInfo(font()).pixelSize();
    // Example: a 13-pixel font gives 780, a 14-pixel or larger font gives 1100, and anything below
    // 12 gives 690.
    return pixels >= 14 ? 1100 : pixels >= 12 ? 780 : 690;
}

QRect CVekStepConfig::PageRect() const {
    // At least that wide, then whatever the step has: the pages are laid
    // out again each time the wizard gives the step another size.
    const int right = std::max(LeastPageRight(), width());
    // Example: a step of 900 by 600 with a 13-pixel font gives a right edge of max(780, 900) =
    // 900. The rect then runs from (385, 5) to (899, 552), since 600 - 42 - 5 - 1 = 552.
    return QRect(QPoint(kTreeRight, 5), QPoint(right - 1, height() - kStatusHeight - kStatusGap - 1));
}

void CVekStepConfig::LayOut() {
    // Tree, pages and status panel all lie inside the step: nothing hangs
    // below its bottom, where it could not be seen.
    const int w = width(), h = height();
    // The status panel takes the bottom 42 pixels across the full width. The tree runs from y 5
    // down to just above the 5-pixel gap.
    if (m_warning) m_warning->setGeometry(0, h - kStatusHeight, w, kStatusHeight);
    if (m_tree)
        m_tree->setGeometry(QRect(QPoint(0, 5), QPoint(kTreeRight - 1, h - kStatusHeight - kStatusGap - 1)));
    for (CVekConfigDialog* page : m_pages)
        if (page) page->setGeometry(PageRect());
}

void CVekStepConfig::resizeEvent(QResizeEvent* event) {
    WizardTableStep::resizeEvent(event);
    // The layout is redone on every resize, because PageRect depends on the current width and
    // height.
    LayOut();
}

bool CVekStepConfig::OnInitDialog() {
    const bool result = WizardTableStep::OnInitDialog();
    // The status panel exists before the tree, because the tree's checksChanged callback calls it.
    m_warning = new CVekWarning(this);
    m_warning->show();

    // The step asks for the room its largest page's template needs beside
    // the tree, so the wizard makes it large enough for every page.
    QSize pageNeed;
    // One page is made for each kind from database to foreign key. pageNeed becomes the largest
    // template width and height in pixels among them; kinds whose page could not be created are
    // skipped.
    for (int kind = kNodeDatabase; kind <= kNodeForeignKey; ++kind) {
        CVekConfigDialog* page = MakePage(static_cast<ConfigTreeNodeKind>(kind), this);
        if (!page) continue;
        if (const quillon::DialogTemplate* shape = page->GetTemplate())
            pageNeed = pageNeed.expandedTo(QSize(DluToPixelsX(shape->width), DluToPixelsY(shape->height)));
        SetPage(static_cast<ConfigTreeNodeKind>(kind), page);
    }
    // Example: if the widest page needs 400 pixels with a 13-pixel font, the minimum width is
    // max(780, 385 + 400) = 785. The height is 5 + tallest page + 5 + 42.
    setMinimumSize(std::max(LeastPageRight(), kTreeRight + pageNeed.width()),
                   5 + pageNeed.height() + kStatusGap + kStatusHeight);

    m_tree = new CVekStepConfigTree(this);
    m_tree->SetRoot(&m_root);
    // Changing the selection first asks the shown page to save silently. A refusal makes the tree
    // put the selection back on the previous item.
    m_tree->canChangeSelection = [this](CVekStepConfigTreeElement*) {
        return !m_currentPage || m_currentPage->SaveIfModified(false);
    };
    m_tree->selectionChanged = [this](CVekStepConfigTreeElement* element) { ShowElement(element); };
    m_tree->checksChanged = [this] { m_warning->ShowStatus(m_currentElement); };
    m_tree->show();
    LayOut();
    return result;
}

void CVekStepConfig::SetPage(ConfigTreeNodeKind kind, CVekConfigDialog* page) {
    // Kinds at or below kNodeNone, or past kNodeForeignKey, are ignored. Installing the page a
    // slot already holds does nothing.
    if (kind <= kNodeNone || kind > kNodeForeignKey) return;
    CVekConfigDialog*& slot = m_pages[kind];
    if (slot == page) return;
    if (slot) {
        // The current-page pointer is dropped before the old page is scheduled for deletion, so
        // ShowElement will not hide or use it afterwards.
        if (m_currentPage == slot) m_currentPage = nullptr;
        slot->deleteLater();
    }
    slot = page;
    if (!page) return;
    if (page->parentWidget() != this) page->setParent(this);
    page->setGeometry(PageRect());
    // New pages start hidden; only ShowElement shows a page.
    page->hide();
}

bool CVekStepConfig::CanLeave(bool) {
    // What is typed on the page shown goes into the model first; a page
    // holding an invalid text says why and keeps the user here.
    if (m_currentPage && !m_currentPage->SaveIfModified(true)) return false;
    // After the page has saved, the whole tree's status is computed; only an error-level status
    // keeps the user on the step.
    return StatusLevel(m_root.ComputeStatus(true)) != kLevelError;
}

void CVekStepConfig::OnLeave() {
    // Nothing is written when the step was never filled. Otherwise the session's structure is
    // replaced by a fresh clone, so later edits here do not reach it.
    if (!m_state || !m_edited) return;
    m_state->Structure.reset(m_edited->Clone(0));
}

void CVekStepConfig::ClearTree() {
    m_currentElement = nullptr;
    if (m_currentPage) m_currentPage->hide();
    m_currentPage = nullptr;
    if (m_tree) {
        // The filling flag is raised while the items are removed, so the selection changes this
        // causes do not ask a page to save.
        m_tree->SetFilling(true);
        m_tree->clear();
        m_tree->SetFilling(false);
    }
    // The elements are deleted after the tree's items are gone, because each item carries a
    // pointer to its element.
    m_root.DeleteChildren();
    if (m_warning) m_warning->ShowStatus(nullptr);
}

void CVekStepConfig::OnActivate() {
    // Each activation starts again from the session's structures: the previous clones and the tree
    // are discarded first.
    ClearTree();
    m_source.reset();
    m_edited.reset();
    m_destination.reset();
    m_destinationConnection.reset();
    // The Destination step provides all three structures; without one
    // there is nothing to customize and the step stays empty.
    if (!m_state || !m_state->SourceStructure || !m_state->Structure || !m_state->DestinationStructure) return;

    m_source.reset(m_state->SourceStructure->Clone(0));
    m_edited.reset(m_state->Structure->Clone(0));
    m_destination.reset(m_state->DestinationStructure->Clone(0));
    // The edited structure takes its version and garbage-symbol settings from the destination
    // structure.
    m_edited->SetVersion(m_destination->GetVersion());
    m_edited->SetGarbageSymbols(m_destination->GetGarbageSymbols());
    m_edited->SetGarbageReplace(m_destination->GetGarbageReplace());
    // This clone feeds only the database node's label in Fill; GetDestinationConnection hands out
    // the session's own settings.
    if (m_state->DestinationConnection) m_destinationConnection.reset(m_state->DestinationConnection->Clone());

    // This runs before Fill, on the session's connection settings rather than on clones.
    CheckTriggerVersions();
    if (m_tree) m_tree->SetSourceDbType(m_source->GetDBType());
    Fill();
}

void CVekStepConfig::CheckTriggerVersions() {
    const struct {
        CTLDatabaseInfo* structure;
        CTLDatabaseConnectionInfo* settings;
    } sides[] = {{m_source.get(), m_state->SourceConnection.get()},
                 {m_destination.get(), m_state->DestinationConnection.get()}};
    // A side is skipped when either its structure or its session settings are missing. Example: a
    // recorded value of 2 for the engine and a driver trigger version of 3 set the re-create flag;
    // a missing entry counts as 0.
    for (const auto& side : sides) {
        if (!side.structure || !side.settings) continue;
        CString entry;
        entry.Format(u"%d", static_cast<int>(side.structure->GetDBType()));
        const int recorded = m_state->GetProfile().GetProfileInt(kModifiedTriggers, entry, 0);
        if (recorded < side.settings->GetTriggersVersion()) side.settings->SetRecreateTriggers(1);
    }
}

CVekStepConfigTreeElement* CVekStepConfig::AddNode(CVekStepConfigTreeElement* parent, ConfigTreeNodeKind kind,
                                                   CTLObjectInfo* object) {
    CVekStepConfigTreeElement* element = parent->AddChild(kind, object);
    const bool parentShown = parent == &m_root || parent->GetItem();
    // A new element gets an item only when its parent is shown and either all the parent's
    // children are shown or it is the first child. The first child gives the parent its expand
    // arrow; the rest wait for InsertChildren. Example: in a fields group that is not marked, only
    // the first field gets an item.
    if (m_tree && parentShown && (parent->GetChildrenInserted() || parent->GetChildren().size() == 1))
        m_tree->InsertItem(element);
    return element;
}

void CVekStepConfig::Fill() {
    if (!m_tree || !m_edited) return;
    // Filling mode makes the tree skip the page-save check when Fill selects the first item below.
    m_tree->SetFilling(true);
    CVekStepConfigTreeElement* database = AddNode(&m_root, kNodeDatabase, m_edited.get());
    database->SetLabel(m_destinationConnection ? m_destinationConnection->GetDatabaseNameShort()
                                               : m_edited->GetName());
    database->SetChildrenInserted(true);
    CVekStepConfigTreeElement* tables = AddNode(database, kNodeTables, nullptr);
    tables->SetChildrenInserted(true);
    const int sourceKind = m_tree->GetSourceDbType();
    for (const auto& table : m_edited->Tables) {
        // The history table is deselected and gets no node, so it cannot be seen or re-checked
        // here.
        if (table->GetSrcName().CompareNoCase(kHistoryTableName) == 0) {
            table->SetSelected(0);
            continue;
        }
        CVekStepConfigTreeElement* tableNode = AddNode(tables, kNodeTable, table.get());
        // Table nodes show their three groups at once, while each group shows only its first child
        // until it is expanded.
        tableNode->SetChildrenInserted(true);
        CVekStepConfigTreeElement* fields = AddNode(tableNode, kNodeFields, nullptr);
        for (const auto& field : table->Fields)
            AddNode(fields, kNodeField, field.get())->SetSourceDbType(sourceKind);
        CVekStepConfigTreeElement* indexes = AddNode(tableNode, kNodeIndexes, nullptr);
        for (const auto& index : table->Indexes)
            AddNode(indexes, kNodeIndex, index.get());
        CVekStepConfigTreeElement* keys = AddNode(tableNode, kNodeForeignKeys, nullptr);
        for (const auto& key : table->ForeignKeys)
            AddNode(keys, kNodeForeignKey, key.get());
    }
    // Expanding fires itemExpanded, but these elements already have their children inserted, so
    // nothing more is added.
    if (tables->GetItem()) tables->GetItem()->setExpanded(true);
    if (database->GetItem()) database->GetItem()->setExpanded(true);
    // States are computed and dirty items drawn before the first item is selected. Because filling
    // is still set, the selection shows the database page without a save check.
    m_tree->RefreshAll();
    if (QTreeWidgetItem* first = m_tree->topLevelItem(0)) m_tree->setCurrentItem(first);
    m_tree->SetFilling(false);
}

CTLDatabaseConnectionInfo* CVekStepConfig::GetDestinationConnection() {
    // Returns the session's settings rather than this step's clone, or null when the step has no
    // application state.
    return m_state ? m_state->DestinationConnection.get() : nullptr;
}

CTLDatabaseConnectionInfo* CVekStepConfig::GetSourceConnection() {
    return m_state ? m_state->SourceConnection.get() : nullptr;
}

void CVekStepConfig::RefreshTree() {
    if (m_tree) m_tree->RefreshAll();
    // The status panel is redrawn for the current element, whose state may have changed with the
    // edit.
    if (m_warning) m_warning->ShowStatus(m_currentElement);
}

void CVekStepConfig::SelectElement(CVekStepConfigTreeElement* element) {
    if (!m_tree) return;
    // A null element means the first top-level element (the database node); with an empty tree
    // nothing happens.
    if (!element) element = m_root.GetChildren().empty() ? nullptr : m_root.GetChildren().front();
    if (!element) return;
    // The item's ancestors first: each parent's children get their items.
    std::vector<CVekStepConfigTreeElement*> chain;
    // Collects the element and each ancestor that lacks an item, stopping at the first one that
    // has an item or at the root.
    for (CVekStepConfigTreeElement* e = element; e && e != &m_root && !e->GetItem(); e = e->GetParent())
        chain.push_back(e);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        CVekStepConfigTreeElement* parent = (*it)->GetParent();
        // Walking top-down, each parent is forced to insert all its children. The flag is cleared
        // because InsertChildren returns early when it is set, and children that already have
        // items are skipped. Example: the third field of a group that shows only its first field
        // makes the group insert every field.
        parent->SetChildrenInserted(false);
        m_tree->InsertChildren(parent);
    }
    // Only dirty items anywhere in the tree are redrawn.
    m_tree->Redraw(nullptr, true);
    if (QTreeWidgetItem* item = element->GetItem()) {
        m_tree->setCurrentItem(item);
        m_tree->scrollToItem(item);
    }
}

bool CVekStepConfig::ShowElement(CVekStepConfigTreeElement* element) {
    if (!element) return false;
    // Kinds past kNodeForeignKey use slot 0, and a slot without a page leaves the page area empty.
    CVekConfigDialog* page = m_pages[element->GetKind() > kNodeForeignKey ? 0 : element->GetKind()];
    // The shown page is hidden only when a different page takes over; the same page is reused with
    // the new element through SetObject.
    if (m_currentPage && m_currentPage != page) m_currentPage->hide();
    m_currentPage = page;
    m_currentElement = element;
    if (page) {
        page->SetObject(element, m_source.get(), m_destination.get());
        page->show();
    }
    // The status is shown for the element even when its kind has no page.
    if (m_warning) m_warning->ShowStatus(element);
    return true;
}
