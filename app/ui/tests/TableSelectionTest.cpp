// The table choice and the name prompt, driven as a person would: which
// tables are listed and checked at the start (the history table never, a
// customization's choice kept), how the counts and OK follow the checks -
// no OK without a table - and what the prompt gives back for each button.
#include "CTLDatabaseInfo.h"
#include "CTLTableInfo.h"
#include "CTesselClassFactory.h"
#include "CVekDialogSelectedTables.h"
#include "CVekEditNameDlg.h"
#include "QtText.h"
#include "WindowTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// One table handed to MakeStructure: its name, used as both source name and name, and the selected
// flag it gets once every table has been added.
struct TableState {
    const char16_t* name;
    int selected;
};

// Builds an Access structure that holds the tables in the given order. AutoStructureUpdate is set
// last, so a customization case can switch it on or off. The caller owns the result, and each
// table is moved into the structure by AddTable.
std::unique_ptr<CTLDatabaseInfo> MakeStructure(const std::vector<TableState>& tables, int autoUpdate = 0) {
    std::unique_ptr<CTLDatabaseInfo> structure(g_ClassFactory.CreateDatabaseInfo(DB_ACCESS));
    for (const TableState& t : tables) {
        std::unique_ptr<CTLTableInfo> table(g_ClassFactory.CreateTableInfo(DB_ACCESS));
        table->SetSrcName(t.name);
        table->SetName(t.name);
        structure->AddTable(std::move(table));
    }
    // Selection after adding: a table added to a structure may take its
    // parent's flag.
    for (size_t i = 0; i < tables.size(); ++i)
        structure->Tables[i]->SetSelected(tables[i].selected);
    structure->SetAutoStructureUpdate(autoUpdate);
    return structure;
}

// The listed tables with their check marks: "A+ B-".
std::string Checks(const CVekDialogSelectedTables& dialog) {
    std::string text;
    // Reads only the first group under the first top-level item, the database node. A table in any
    // other group is never listed here.
    const QTreeWidgetItem* group = dialog.GetTree()->topLevelItem(0)->child(0);
    for (int i = 0; i < group->childCount(); ++i) {
        const QTreeWidgetItem* item = group->child(i);
        // Separates entries with one space and marks each one + if checked and - if not. Checked
        // Customers and unchecked Orders give "Customers+ Orders-".
        text += (text.empty() ? "" : " ") + item->text(0).toStdString() +
                (item->checkState(0) == Qt::Checked ? "+" : "-");
    }
    return text;
}

// Returns the control's text as std::string, so counts are compared as text such as "2" and not as
// numbers.
std::string Label(const CVekDialog& dialog, int id) {
    return dialog.GetDlgItemText(id).toStdString();
}

// The listed structure always holds three tables, with HISTORY_STORE checked. The expected checks
// never show it, and the total stays "2".
TEST(TableSelectionTest, ListsTheTablesWithoutTheHistoryTableFromTheCustomization) {
    struct Case {
        const char* why;
        bool customized;
        std::vector<TableState> customizedTables;
        int autoUpdate;
        std::string checks;
        std::string selected;
    };
    // In the AutoStructureUpdate-on case the customization knows only Customers, unchecked.
    // Customers keeps that 0, and the new Orders is checked, which gives "Customers- Orders+".
    // With the switch off, Orders stays unchecked.
    const std::vector<Case> cases = {
        {"no customization: the listed flags", false, {}, 0, "Customers+ Orders-", "1"},
        {"a table new to the customization follows AutoStructureUpdate on",
         true,
         {{u"Customers", 0}},
         1,
         "Customers- Orders+",
         "1"},
        {"a table new to the customization follows AutoStructureUpdate off",
         true,
         {{u"Customers", 1}},
         0,
         "Customers+ Orders-",
         "1"},
        {"the customization's choice wins over the listed flag",
         true,
         {{u"Customers", 0}, {u"Orders", 1}},
         0,
         "Customers- Orders+",
         "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto listed = MakeStructure({{u"Customers", 1}, {u"HISTORY_STORE", 1}, {u"Orders", 0}});
        // Without a customization the dialog is given nullptr.
        auto customized = c.customized ? MakeStructure(c.customizedTables, c.autoUpdate) : nullptr;
        CVekDialogSelectedTables dialog(nullptr, listed.get(), customized.get());
        quillon::testing::RunModal(dialog, [&] {
            EXPECT_EQ(Checks(dialog), c.checks);
            EXPECT_EQ(Label(dialog, CVekDialogSelectedTables::kTotalLabel), "2");
            EXPECT_EQ(Label(dialog, CVekDialogSelectedTables::kSelectedLabel), c.selected);
            // Cancel closes the modal run, so every check above runs against the dialog as it
            // first opens.
            dialog.EndDialog(CVekDialog::IDCANCEL);
        });
        // The history table's flag is cleared in the listed structure even after Cancel. The
        // lookup uses lower case although the table was added as HISTORY_STORE, so the test
        // expects GetTableBySrcName to match regardless of case.
        EXPECT_EQ(listed->GetTableBySrcName(u"history_store")->GetSelected(), 0);
    }
}

TEST(TableSelectionTest, CountAndOkFollowTheChecksAndOkNeedsATable) {
    // The tree node whose check box a case sets: the database, its one group, or the group's first
    // table.
    enum class Node { Database, Group, First };
    struct Case {
        const char* why;
        std::vector<TableState> start;
        Node node;
        Qt::CheckState state;
        std::string checks;
        std::string count;
        int result; // of a click on OK
    };
    // -99 is no button's result. It marks the cases where OK must stay disabled, and the test
    // expects RunModal to return it when the lambda leaves the dialog open.
    const std::vector<Case> cases = {
        {"unchecking the group leaves no table: OK stays disabled",
         {{u"A", 1}, {u"B", 1}},
         Node::Group,
         Qt::Unchecked,
         "A- B-",
         "0",
         -99},
        {"unchecking the only checked table: OK stays disabled",
         {{u"A", 1}, {u"B", 0}},
         Node::First,
         Qt::Unchecked,
         "A- B-",
         "0",
         -99},
        {"checking the database checks every table",
         {{u"A", 0}, {u"B", 0}},
         Node::Database,
         Qt::Checked,
         "A+ B+",
         "2",
         CVekDialog::IDOK},
        {"one table of none",
         {{u"A", 0}, {u"B", 0}},
         Node::First,
         Qt::Checked,
         "A+ B-",
         "1",
         CVekDialog::IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto listed = MakeStructure(c.start);
        CVekDialogSelectedTables dialog(nullptr, listed.get(), nullptr);
        const int result = quillon::testing::RunModal(dialog, [&] {
            QTreeWidgetItem* database = dialog.GetTree()->topLevelItem(0);
            QTreeWidgetItem* item = c.node == Node::Database ? database
                                    : c.node == Node::Group  ? database->child(0)
                                                             : database->child(0)->child(0);
            item->setCheckState(0, c.state); // as a click on its check box does
            EXPECT_EQ(Checks(dialog), c.checks);
            EXPECT_EQ(Label(dialog, CVekDialogSelectedTables::kSelectedLabel), c.count);
            quillon::testing::SaveScreenshot(dialog, QStringLiteral("TableSelection-") + c.count.c_str());
            // OK when a person can click it; a disabled OK leaves the dialog open.
            auto* ok = dialog.GetDlgItemAs<QPushButton>(CVekDialog::IDOK);
            ASSERT_NE(ok, nullptr);
            EXPECT_EQ(ok->isEnabled(), c.result == CVekDialog::IDOK);
            // Clicks OK only when it is enabled, so the disabled cases end with the dialog still
            // open.
            if (ok->isEnabled()) quillon::testing::ClickReachable(ok);
        });
        EXPECT_EQ(result, c.result);
        // The flags the caller reads after OK are those the user saw.
        int selected = 0;
        // Checked after the dialog closes, and for the disabled-OK cases too. The structure's
        // flags must equal the count the label showed.
        for (const auto& table : listed->Tables)
            selected += table->GetSelected() ? 1 : 0;
        EXPECT_EQ(std::to_string(selected), c.count);
    }
}

TEST(NamePromptTest, EachButtonGivesItsAnswer) {
    struct Case {
        int button;
        int result;
        int applyAll;
        const char* name;
    };
    // Apply-all closes with IDOK and sets GetApplyAll to 1. Cancel returns IDCANCEL, and its name
    // is not checked.
    const Case cases[] = {
        {CVekDialog::IDOK, CVekDialog::IDOK, 0, "edited"},
        {CVekEditNameDlg::kApplyAll, CVekDialog::IDOK, 1, "edited"},
        {CVekDialog::IDCANCEL, CVekDialog::IDCANCEL, 0, "order_lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        CVekEditNameDlg dialog;
        // A "%s" in the wrong name is text, not a place for another value.
        dialog.SetNames(u"order%s lines", u"order_lines");
        const int result = quillon::testing::RunModal(dialog, [&] {
            // The prompt quotes the wrong name with its "%s" left as written.
            EXPECT_EQ(dialog.GetDlgItemText(CVekEditNameDlg::kPrompt).toStdString(),
                      "Replace wrong name 'order%s lines' with");
            EXPECT_EQ(dialog.GetDlgItemText(CVekEditNameDlg::kName).toStdString(), "order_lines");
            dialog.GetDlgItemAs<QLineEdit>(CVekEditNameDlg::kName)->setText(QStringLiteral("edited"));
            quillon::testing::SaveScreenshot(dialog, QStringLiteral("NamePrompt"));
            quillon::testing::ClickReachable(dialog.GetDlgItemAs<QPushButton>(c.button));
        });
        EXPECT_EQ(result, c.result);
        // GetApplyAll is checked for every button, Cancel included.
        EXPECT_EQ(dialog.GetApplyAll(), c.applyAll);
        if (c.result == CVekDialog::IDOK) {
            EXPECT_EQ(dialog.GetName().ToUtf8(), c.name);
        }
    }
}

} // namespace
