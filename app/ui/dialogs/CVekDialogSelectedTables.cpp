// CVekDialogSelectedTables: the table choice (see the header).
#include "CVekDialogSelectedTables.h"

#include "CTLDatabaseConnection.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLTableInfo.h"
#include "MessageHook.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QPushButton>

namespace {

// The tree leaves this much of the dialog's height to the counts and buttons.
constexpr int kBottomRoom = 50;

// The first test wins: 0 of 0 gives Unchecked, 5 of 5 gives Checked, and 3 of 5 gives
// PartiallyChecked.
Qt::CheckState StateOf(int selected, int total) {
    return selected == 0 ? Qt::Unchecked : selected == total ? Qt::Checked : Qt::PartiallyChecked;
}

} // namespace

CVekSelectedTablesTree::CVekSelectedTablesTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setRootIsDecorated(true);
}

// Reads the level that Fill stored under kKindRole.
CVekSelectedTablesTree::Kind CVekSelectedTablesTree::KindOf(const QTreeWidgetItem* item) {
    return static_cast<Kind>(item->data(0, kKindRole).toInt());
}

// Returns the pointer Fill stored. It is null for the group item and m_listed for the database
// item. The dialog does not own it.
CTLObjectInfo* CVekSelectedTablesTree::ObjectOf(const QTreeWidgetItem* item) {
    return static_cast<CTLObjectInfo*>(item->data(0, kObjectRole).value<void*>());
}

CVekDialogSelectedTables::CVekDialogSelectedTables(CTLDatabaseConnectionInfo* source, CTLDatabaseInfo* listed,
                                                   CTLDatabaseInfo* customized, QWidget* parent)
    : CVekDialog(kTemplateId, parent), m_source(source), m_listed(listed), m_customized(customized) {}

// The template's tree control is replaced by the custom tree, so the qobject_cast in OnInitDialog
// finds one.
QWidget* CVekDialogSelectedTables::CreateControl(const quillon::DialogControl& control) {
    if (control.id == kTree) return new CVekSelectedTablesTree;
    return CVekDialog::CreateControl(control);
}

bool CVekDialogSelectedTables::OnInitDialog() {
    const bool result = CVekDialog::OnInitDialog();
    m_tree = qobject_cast<CVekSelectedTablesTree*>(GetDlgItem(kTree));
    if (!m_tree) return result;
    // The tree spans the full width and all but the bottom kBottomRoom pixels, never less than 0.
    // For example, a height of 400 gives a tree 350 tall.
    m_tree->setGeometry(0, 0, width(), std::max(0, height() - kBottomRoom));
    connect(m_tree, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int) { OnItemChanged(item); });
    Fill();
    // The group's children are the listed tables minus the history table, so this total stays
    // fixed for the dialog's life.
    int listedTables = m_groupItem ? m_groupItem->childCount() : 0;
    SetDlgItemText(kTotalLabel, QString::number(listedTables));
    ShowCount();
    return result;
}

void CVekDialogSelectedTables::Fill() {
    // Both clear and setCheckState emit itemChanged, and the guard keeps OnItemChanged from
    // writing those changes into the model.
    m_tree->m_filling = true;
    m_tree->clear();
    auto makeItem = [](CVekSelectedTablesTree::Kind kind, CTLObjectInfo* object, const QString& text) {
        auto* item = new QTreeWidgetItem(QStringList{text});
        item->setData(0, CVekSelectedTablesTree::kKindRole, static_cast<int>(kind));
        item->setData(0, CVekSelectedTablesTree::kObjectRole,
                      QVariant::fromValue(static_cast<void*>(object)));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        return item;
    };
    m_databaseItem = makeItem(CVekSelectedTablesTree::kDatabase, m_listed,
                              m_source ? quillon::ToQString(m_source->GetDatabaseNameShort()) : QString());
    m_tree->addTopLevelItem(m_databaseItem);
    m_groupItem = makeItem(CVekSelectedTablesTree::kTablesGroup, nullptr, quillon::LoadWindowString(5051));
    m_databaseItem->addChild(m_groupItem);
    if (m_listed) {
        for (const auto& table : m_listed->Tables) {
            // The history table is matched without regard to case. Its flag is forced to 0 and it
            // gets no item, so it can never be chosen.
            if (table->GetSrcName().CompareNoCase(kHistoryTableName) == 0) {
                table->SetSelected(0);
                continue;
            }
            // With a customized set, a table's flag comes from the customized table of the same
            // name. When there is no such table, it comes from the set's auto-structure-update
            // value. Without a set, the flag stays as it was.
            if (m_customized) {
                const CTLTableInfo* customizedTable = m_customized->GetTableBySrcName(table->GetSrcName());
                table->SetSelected(customizedTable ? customizedTable->GetSelected()
                                                   : m_customized->GetAutoStructureUpdate());
            }
            m_groupItem->addChild(makeItem(CVekSelectedTablesTree::kTable, table.get(),
                                           quillon::ToQString(table->GetSrcName())));
        }
    }
    m_groupItem->setExpanded(true);
    m_databaseItem->setExpanded(true);
    m_tree->setCurrentItem(m_databaseItem);
    // The guard is lifted before Refresh, which sets its own guard and derives every check state
    // from the model's flags.
    m_tree->m_filling = false;
    Refresh();
}

void CVekDialogSelectedTables::Refresh() {
    if (!m_groupItem) return;
    m_tree->m_filling = true;
    const int total = m_groupItem->childCount();
    int selected = 0;
    for (int i = 0; i < total; ++i) {
        QTreeWidgetItem* item = m_groupItem->child(i);
        const bool on = CVekSelectedTablesTree::ObjectOf(item)->GetSelected() != 0;
        item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
        selected += on ? 1 : 0;
    }
    // The group and the database item always show the same state.
    m_groupItem->setCheckState(0, StateOf(selected, total));
    m_databaseItem->setCheckState(0, StateOf(selected, total));
    m_tree->m_filling = false;
}

int CVekDialogSelectedTables::CountSelected() const {
    // A group shows Unchecked only when no table is on, so the early return gives 0 in exactly
    // that case.
    if (!m_groupItem || m_groupItem->checkState(0) == Qt::Unchecked) return 0;
    int count = 0;
    for (int i = 0; i < m_groupItem->childCount(); ++i)
        if (m_groupItem->child(i)->checkState(0) != Qt::Unchecked) ++count;
    return count;
}

void CVekDialogSelectedTables::ShowCount() {
    const int count = CountSelected();
    SetDlgItemText(kSelectedLabel, QString::number(count));
    // OK is enabled only for a count above 0.
    if (auto* ok = GetDlgItemAs<QPushButton>(IDOK)) ok->setEnabled(count > 0);
}

void CVekDialogSelectedTables::OnItemChanged(QTreeWidgetItem* item) {
    if (!m_tree || m_tree->m_filling) return;
    // A partly checked node becomes checked: a click turns all on.
    const int on = item->checkState(0) == Qt::Unchecked ? 0 : 1;
    // A table whose GetIndexOff is set keeps its flag, and apply reports it as refused.
    auto apply = [on](CTLObjectInfo* table) {
        if (table->GetIndexOff()) return false;
        table->SetSelected(on);
        return true;
    };
    bool refused = false;
    // A table item changes only that table. The group or database item applies the new state to
    // every listed table, goes past refused ones, and changes the rest.
    if (CVekSelectedTablesTree::KindOf(item) == CVekSelectedTablesTree::kTable) {
        refused = !apply(CVekSelectedTablesTree::ObjectOf(item));
    } else {
        for (int i = 0; i < m_groupItem->childCount(); ++i)
            refused |= !apply(CVekSelectedTablesTree::ObjectOf(m_groupItem->child(i)));
    }
    // One warning covers any number of refused tables.
    if (refused)
        tl::MessageBox(static_cast<QWidget*>(this), quillon::LoadWindowText(4161),
                       quillon::ProgramCaptionText(), tl::MB_OK | tl::MB_ICONWARNING);
    // Rebuilding the check states from the model makes a refused table's box spring back to its
    // flag.
    Refresh();
    ShowCount();
}
