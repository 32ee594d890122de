// CVekDialogSelectedTables: the "Selected tables" dialog (template 6409) -
// a tree of the source's tables under the database node and the tables
// group, each with a check box, and the counts of listed and checked
// tables. The Source step reads the choice back from the tables' selection
// flags after OK.
//
// Relies on CVekDialog and the model (CTLDatabaseInfo, CTLTableInfo).
// Guarantees: the history table "history_store" is deselected and never
// listed; OK is enabled only while at least one table is checked, so the
// dialog never returns an empty choice (which the drivers would read as
// "every table"). It writes nothing but the listed tables' selection flags
// - also when cancelled. Nothing it is given is owned. User-interface thread
// only.
#pragma once

#include "CVekDialog.h"

#include <QTreeWidget>

class CTLDatabaseConnectionInfo;
class CTLDatabaseInfo;
class CTLObjectInfo;

// The tree of the dialog: three levels (database, tables group, tables);
// every item carries its level and its model object.
class CVekSelectedTablesTree : public QTreeWidget {
    Q_OBJECT

public:
    enum Kind { kDatabase = 1, kTablesGroup = 2, kTable = 3 };
    static constexpr int kKindRole = Qt::UserRole;
    static constexpr int kObjectRole = Qt::UserRole + 1;

    explicit CVekSelectedTablesTree(QWidget* parent = nullptr);

    static Kind KindOf(const QTreeWidgetItem* item);
    static CTLObjectInfo* ObjectOf(const QTreeWidgetItem* item);

    // Set while the dialog fills or refreshes the tree, so its own changes
    // of the check states are not taken for the user's.
    bool m_filling = false;
};

class CVekDialogSelectedTables : public CVekDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 6409;
    static constexpr int kTree = 501;
    static constexpr int kTotalLabel = 2902;
    static constexpr int kSelectedLabel = 2903;

    CVekDialogSelectedTables(CTLDatabaseConnectionInfo* source, CTLDatabaseInfo* listed,
                             CTLDatabaseInfo* customized, QWidget* parent = nullptr);

    CVekSelectedTablesTree* GetTree() const { return m_tree; }
    // The number of checked tables, as label 2903 shows it.
    int CountSelected() const;

protected:
    bool OnInitDialog() override;
    QWidget* CreateControl(const quillon::DialogControl& control) override;

private:
    void Fill();
    // Shows the model's selection in the check states (tables checked or
    // not, the group and the database checked, partly or not).
    void Refresh();
    // Shows the count and enables OK for a choice of at least one table.
    void ShowCount();
    void OnItemChanged(QTreeWidgetItem* item);

    CVekSelectedTablesTree* m_tree = nullptr;
    QTreeWidgetItem* m_databaseItem = nullptr;
    QTreeWidgetItem* m_groupItem = nullptr;
    CTLDatabaseConnectionInfo* m_source;
    CTLDatabaseInfo* m_listed;
    CTLDatabaseInfo* m_customized;
};
