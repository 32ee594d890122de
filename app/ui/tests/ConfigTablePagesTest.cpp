// The Tables and Table pages of the customization step, driven as a person
// would: what the boxes show over several tables and where a click goes,
// which boxes are offered for which options, and how a typed table name is
// checked and stored (Enter, the name box losing the focus, the page being
// left).
#include "CVekConfigDialogTable.h"
#include "CVekConfigDialogTables.h"
#include "ConfigPageTestSupport.h"
#include "TableOptionBoxes.h"
#include "WindowResources.h"
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QtTest/QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace quillon::testing;
namespace tb = table_boxes;

namespace {

// Drives the Tables page, which sets options over every table of a group, and the Table page,
// which sets one table, through their boxes, and checks the page against the model in both
// directions. Each test builds a database with MakeDatabase, tree nodes with MakeNodes and a
// PageHost, then calls Create before SetObject. Any state a case needs is set on the database or
// the host before SetObject, so the page reads it while loading. Box and CheckEnabling look
// controls up by id, and Box gives null for an id that is not a button. NamePage holds the fixture
// for the name tests: source tables Orders and Customers, and destination tables Zeta and alpha.
QAbstractButton* Box(CVekDialog& page, int id) {
    return qobject_cast<QAbstractButton*>(page.FindByIdPath({id}));
}

// The boxes a rule names, with the enabled state the case expects.
struct Expect {
    // Ids that must be enabled; disabled lists the ids that must not be, and either list may be
    // empty.
    std::vector<int> enabled;
    std::vector<int> disabled;
};

// Uses EXPECT rather than ASSERT, so one run reports every box in the wrong state, each tagged
// with its id.
void CheckEnabling(CVekDialog& page, const Expect& expect) {
    for (int id : expect.enabled)
        EXPECT_TRUE(Enabled(page, id)) << id;
    for (int id : expect.disabled)
        EXPECT_FALSE(Enabled(page, id)) << id;
}

} // namespace

// Box states are 0 unchecked, 1 checked and 2 indeterminate, as the step rows show. A user click
// never lands on 2: from the mixed start it goes to 0, then 1, then back to 0, and each time it
// writes the same value to both tables.
TEST(TablesPageTest, CopyDataBoxCyclesThroughTheTablesLikeThreeStates) {
    auto database = MakeDatabase(DB_MSSQL, {{u"A"}, {u"B"}});
    // Only table B is switched off, so the group starts mixed: A keeps its default 1 and B holds
    // 0, and the first row expects the box at 2.
    database->Tables[1]->SetCopyData(0);
    Nodes nodes = MakeNodes(*database);
    PageHost host;
    CVekConfigDialogTables page;
    ASSERT_TRUE(page.Create(0, &host));
    host.ShowPage(page);
    page.SetObject(nodes.tables, nullptr, database.get());
    struct Step {
        const char* why;
        int box;  // after the click (before it for the first row)
        int a, b; // CopyData of the two tables
    };
    const std::vector<Step> steps = {
        {"one on, one off: indeterminate", 2, 1, 0},
        {"a click makes the box unchecked: off for both", 0, 0, 0},
        {"the next click checks it: on for both", 1, 1, 1},
        {"a click on the checked box makes it indeterminate: off again", 0, 0, 0},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].why);
        // The first row checks the state straight after SetObject, and each later row follows one
        // click, so there are three clicks in all.
        if (i > 0) quillon::testing::ClickReachable(Box(page, tb::kAllCopyData));
        EXPECT_EQ(page.IsDlgButtonChecked(tb::kAllCopyData), steps[i].box);
        EXPECT_EQ(database->Tables[0]->GetCopyData(), steps[i].a);
        EXPECT_EQ(database->Tables[1]->GetCopyData(), steps[i].b);
    }
    // One refresh per click; loading the page with SetObject counts for none.
    EXPECT_EQ(host.refreshes, 3);
}

// Each case starts from two tables shaped {name, 1, 1}, the shape the Table page cases call an
// index and a key, so the shape itself disables no box.
TEST(TablesPageTest, BoxesAreOfferedByTheOptionsOfAllTables) {
    const std::vector<int> modify = {tb::kAllModifyFields, tb::kAllModifyIndexes, tb::kAllModifyForeignKeys};
    const std::vector<int> sync = {tb::kAllSyncInsert, tb::kAllSyncUpdate, tb::kAllSyncDrop};
    // Takes a by value, so nested calls such as join(join(modify, sync), x) build a new list and
    // leave the named vectors untouched.
    auto join = [](std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* why;
        std::function<void(CTLDatabaseInfo&, PageHost&)> set;
        Expect expect;
    };
    // A box is disabled only when every table agrees. In the third case one overwritten table out
    // of two leaves modify, truncate and sync enabled.
    const std::vector<Case> cases = {
        {"defaults: everything offered",
         [](CTLDatabaseInfo&, PageHost&) {},
         {join(join(modify, sync), {tb::kAllOverwrite, tb::kAllTruncate, tb::kAllCopyIndexes}), {}}},
        {"every table overwritten: no modify, no truncate, no sync",
         [](CTLDatabaseInfo& d, PageHost&) {
             for (auto& t : d.Tables)
                 t->SetOverwriteTable(1);
         },
         {{tb::kAllOverwrite}, join(join(modify, sync), {tb::kAllTruncate})}},
        {"some tables overwritten (indeterminate): still offered",
         [](CTLDatabaseInfo& d, PageHost&) { d.Tables[0]->SetOverwriteTable(1); },
         {join(join(modify, sync), {tb::kAllTruncate}), {}}},
        {"a destination written as a file: no modify",
         [](CTLDatabaseInfo&, PageHost& h) { h.connection.fileWriter = 1; },
         {sync, modify}},
        {"the database overwritten: no table overwrite, modify, truncate or sync",
         [](CTLDatabaseInfo& d, PageHost&) { d.SetOverwriteDatabase(1); },
         {{tb::kAllCopyStructure, tb::kAllCopyData},
          join(join(modify, sync), {tb::kAllOverwrite, tb::kAllTruncate})}},
        {"no structure copied: nothing that needs it",
         [](CTLDatabaseInfo& d, PageHost&) {
             for (auto& t : d.Tables)
                 t->SetCopyStructure(0);
         },
         {{tb::kAllCopyStructure, tb::kAllCopyData},
          {tb::kAllCopyIndexes, tb::kAllCopyForeignKeys, tb::kAllOverwrite, tb::kAllModifyFields,
           tb::kAllTruncate}}},
        {"no data copied: no sync",
         [](CTLDatabaseInfo& d, PageHost&) {
             for (auto& t : d.Tables)
                 t->SetCopyData(0);
         },
         {{tb::kAllCopyData}, sync}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto database = MakeDatabase(DB_MSSQL, {{u"A", 1, 1}, {u"B", 1, 1}});
        Nodes nodes = MakeNodes(*database);
        PageHost host;
        // The change must land before Create and SetObject, because the check reads the page right
        // after loading, with no click to refresh it.
        c.set(*database, host);
        CVekConfigDialogTables page;
        ASSERT_TRUE(page.Create(0, &host));
        page.SetObject(nodes.tables, nullptr, database.get());
        CheckEnabling(page, c.expect);
    }
}

// Truncate is shown only for a DB_MSSQL destination, on the group page and on the single-table
// page alike. A group with no tables then disables every box.
TEST(TablesPageTest, EmptyGroupDisablesAllAndTruncateOnlyForTheServer) {
    struct Case {
        DBTypes destination;
        bool truncateShown;
    };
    // A fresh database, page and table page for each destination, so nothing shown for one engine
    // carries over to the next.
    for (const Case& c : {Case{DB_MSSQL, true}, Case{DB_AZURE, false}, Case{DB_ACCESS, false}}) {
        SCOPED_TRACE(c.destination);
        auto database = MakeDatabase(c.destination, {{u"A"}});
        Nodes nodes = MakeNodes(*database);
        PageHost host;
        CVekConfigDialogTables page;
        ASSERT_TRUE(page.Create(0, &host));
        page.SetObject(nodes.tables, nullptr, database.get());
        EXPECT_EQ(Shown(page, tb::kAllTruncate), c.truncateShown);
        CVekConfigDialogTable table;
        ASSERT_TRUE(table.Create(0, &host));
        table.SetObject(nodes.table[0], nullptr, database.get());
        EXPECT_EQ(Shown(table, tb::kTruncate), c.truncateShown);
    }
    // No tables here: the group has nothing to set, so every group box listed in kTableOptionBoxes
    // must be disabled.
    auto database = MakeDatabase(DB_MSSQL);
    Nodes nodes = MakeNodes(*database);
    PageHost host;
    CVekConfigDialogTables page;
    ASSERT_TRUE(page.Create(0, &host));
    page.SetObject(nodes.tables, nullptr, database.get());
    for (const TableOptionBox& box : kTableOptionBoxes)
        EXPECT_FALSE(Enabled(page, box.tablesBox)) << box.tablesBox;
}

// The copy-data box reads Synchronize data while any sync pass is on, and Copy data once all three
// are off.
TEST(TablesPageTest, CopyDataCaptionFollowsTheSyncBoxes) {
    auto database = MakeDatabase(DB_MSSQL, {{u"A"}, {u"B"}});
    Nodes nodes = MakeNodes(*database);
    PageHost host;
    CVekConfigDialogTables page;
    ASSERT_TRUE(page.Create(0, &host));
    host.ShowPage(page);
    page.SetObject(nodes.tables, nullptr, database.get());
    EXPECT_EQ(page.GetDlgItemText(tb::kAllCopyData).toStdString(), "Synchronize data");
    SaveScreenshot(page, "config-page-tables");
    // Each click moves a checked box to the indeterminate state. The page reads that as off and
    // shows it as unchecked, which is why the expected value is 0.
    for (int id : {tb::kAllSyncInsert, tb::kAllSyncUpdate, tb::kAllSyncDrop}) {
        quillon::testing::ClickReachable(Box(page, id)); // checked -> indeterminate: off
        EXPECT_EQ(page.IsDlgButtonChecked(id), 0) << id;
    }
    EXPECT_EQ(page.GetDlgItemText(tb::kAllCopyData).toStdString(), "Copy data");
    // Table B changed too, so a group click writes to every table, not only the first.
    EXPECT_EQ(database->Tables[1]->GetSyncDrop(), 0);
}

TEST(TablePageTest, BoxesAreOfferedByTheTablesOptions) {
    const std::vector<int> sync = {tb::kSyncInsert, tb::kSyncUpdate, tb::kSyncDrop};
    struct Case {
        const char* why;
        TableShape shape;
        std::function<void(CTLDatabaseInfo&, PageHost&)> set;
        Expect expect;
    };
    const std::vector<Case> cases = {
        {"an index and a key: everything offered",
         {u"A", 1, 1},
         [](CTLDatabaseInfo&, PageHost&) {},
         {{tb::kCopyIndexes, tb::kCopyForeignKeys, tb::kModifyIndexes, tb::kModifyForeignKeys, tb::kOverwrite,
           tb::kModifyFields, tb::kTruncate, tb::kSyncInsert},
          {}}},
        {"no index and no key: their boxes not offered",
         {u"A"},
         [](CTLDatabaseInfo&, PageHost&) {},
         {{tb::kModifyFields},
          {tb::kCopyIndexes, tb::kCopyForeignKeys, tb::kModifyIndexes, tb::kModifyForeignKeys}}},
        {"the table overwritten: no modify, truncate or sync",
         {u"A", 1, 1},
         [](CTLDatabaseInfo& d, PageHost&) { d.Tables[0]->SetOverwriteTable(1); },
         {{tb::kOverwrite},
          {tb::kModifyFields, tb::kModifyIndexes, tb::kModifyForeignKeys, tb::kTruncate, tb::kSyncInsert,
           tb::kSyncUpdate, tb::kSyncDrop}}},
        {"a destination written as a file: no modify",
         {u"A", 1, 1},
         [](CTLDatabaseInfo&, PageHost& h) { h.connection.fileWriter = 1; },
         {sync, {tb::kModifyFields, tb::kModifyIndexes, tb::kModifyForeignKeys}}},
        {"the database overwritten: no table overwrite, no truncate",
         {u"A", 1, 1},
         [](CTLDatabaseInfo& d, PageHost&) { d.SetOverwriteDatabase(1); },
         {{tb::kCopyStructure, tb::kCopyData}, {tb::kOverwrite, tb::kTruncate}}},
        {"no data copied: no sync",
         {u"A"},
         [](CTLDatabaseInfo& d, PageHost&) { d.Tables[0]->SetCopyData(0); },
         {{tb::kCopyData}, sync}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // {c.shape} holds one table, so nodes.table[0] is the node the page is given.
        auto database = MakeDatabase(DB_MSSQL, {c.shape});
        Nodes nodes = MakeNodes(*database);
        PageHost host;
        c.set(*database, host);
        CVekConfigDialogTable page;
        ASSERT_TRUE(page.Create(0, &host));
        page.SetObject(nodes.table[0], nullptr, database.get());
        CheckEnabling(page, c.expect);
        // The row-filter editor is offered for every table.
        EXPECT_TRUE(Enabled(page, CVekConfigDialogTable::kFilter));
    }
}

TEST(TablePageTest, ClickWritesTheOptionAndReadsTheModelBack) {
    auto database = MakeDatabase(DB_MSSQL, {{u"A", 1, 1}});
    Nodes nodes = MakeNodes(*database);
    PageHost host;
    CVekConfigDialogTable page;
    ASSERT_TRUE(page.Create(0, &host));
    host.ShowPage(page);
    page.SetObject(nodes.table[0], nullptr, database.get());
    EXPECT_EQ(page.GetDlgItemText(tb::kCopyData).toStdString(), "Synchronize data");
    // Clicking overwrite stores 1 in the model. The model also turns the sync passes off, and the
    // page reads that back, as the next lines check.
    quillon::testing::ClickReachable(Box(page, tb::kOverwrite));
    EXPECT_EQ(database->Tables[0]->GetOverwriteTable(), 1);
    // The model switched the sync passes off with the overwrite: the boxes
    // show it, and the caption goes back.
    EXPECT_EQ(page.IsDlgButtonChecked(tb::kSyncInsert), 0);
    EXPECT_EQ(page.GetDlgItemText(tb::kCopyData).toStdString(), "Copy data");
    // Switching structure copy off also clears copy indexes and disables it, so a box that depends
    // on structure cannot stay checked without it.
    quillon::testing::ClickReachable(Box(page, tb::kCopyStructure));
    EXPECT_EQ(database->Tables[0]->GetCopyStructure(), 0);
    EXPECT_EQ(page.IsDlgButtonChecked(tb::kCopyIndexes), 0);
    EXPECT_FALSE(Enabled(page, tb::kCopyIndexes));
    // One host refresh per click, two clicks in all.
    EXPECT_EQ(host.refreshes, 2);
}

namespace {

// Builds a fresh page editing Orders for each case, so no typed name or save carries over between
// runs.
struct NamePage {
    std::unique_ptr<CTLDatabaseInfo> database = MakeDatabase(DB_MSSQL, {{u"Orders"}, {u"Customers"}});
    // Given to SetObject as the destination, so the name box offers these tables while the page
    // edits Orders.
    std::unique_ptr<CTLDatabaseInfo> destination = MakeDatabase(DB_MSSQL, {{u"Zeta"}, {u"alpha"}});
    Nodes nodes = MakeNodes(*database);
    PageHost host;
    CVekConfigDialogTable page;

    NamePage() {
        // The tree shows a filtered table with a note after its name; the
        // check is on names, so the note must not matter.
        nodes.table[1]->SetLabel(u"Customers (Filter enabled)");
        page.Create(0, &host);
        // The third argument is the destination database: the combo lists its tables, and the
        // edited table stays the source's first.
        page.SetObject(nodes.table[0], nullptr, destination.get());
    }
    QComboBox* Combo() {
        return qobject_cast<QComboBox*>(page.FindByIdPath({CVekConfigDialogTable::kDestinationName}));
    }
    void Type(const QString& text) { TypeInto(Combo(), text); }
    // Reads the source's first table, the one the page edits, so a test sees what a save stored.
    std::string Name() { return quillon::ToQString(database->Tables[0]->GetName()).toStdString(); }
};

} // namespace

TEST(TablePageTest, ShowsTheNamesAndOffersTheDestinationTables) {
    NamePage p;
    EXPECT_EQ(p.page.GetDlgItemText(CVekConfigDialogTable::kSourceName).toStdString(), "Orders");
    EXPECT_EQ(p.Combo()->currentText().toStdString(), "Orders");
    ASSERT_EQ(p.Combo()->count(), 2);
    // alpha comes before Zeta, so the list is not in plain code-unit order, where upper-case Z
    // would come first.
    EXPECT_EQ(p.Combo()->itemText(0).toStdString(), "alpha");
    EXPECT_EQ(p.Combo()->itemText(1).toStdString(), "Zeta");
    // Showing the names must not mark the page, or leaving it unchanged would trigger a save.
    EXPECT_FALSE(p.page.IsModified());
    SaveScreenshot(p.page, "config-page-table");
}

TEST(TablePageTest, RenameIsCheckedAgainstTheOtherTablesNames) {
    // The duplicate message comes from the window string table, so the test follows that text if
    // it changes.
    const std::string duplicate = quillon::LoadWindowString(4152).toStdString();
    struct Case {
        const char* why;
        QString typed;
        bool saved;
        std::string name;    // stored afterwards
        std::string message; // shown when messages are asked for
    };
    // The check compares names without letter case and without surrounding blanks. CUSTOMERS, "
    // Customers" and "customers " all clash with Customers, while the table's own name Orders is
    // accepted. Only leading blanks are stored trimmed: "  Invoices " becomes "Invoices ".
    const std::vector<Case> cases = {
        {"a new name", "Invoices", true, "Invoices", ""},
        {"leading blanks dropped, trailing kept", "  Invoices ", true, "Invoices ", ""},
        {"the table's own name", "Orders", true, "Orders", ""},
        {"another table in another letter case", "CUSTOMERS", false, "Orders", duplicate},
        {"another table behind a leading blank", " Customers", false, "Orders", duplicate},
        {"another table with a trailing blank", "customers ", false, "Orders", duplicate},
        {"the tree's label of another table is no name", "Customers (Filter enabled)", true,
         "Customers (Filter enabled)", ""},
        {"empty", "", false, "Orders", "Table name can not be empty."},
        {"blanks only", "   ", false, "Orders", "Table name can not be empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case runs once without messages and once with them, each time on a fresh NamePage.
        for (bool messages : {false, true}) {
            NamePage p;
            p.Type(c.typed);
            // Typing must mark the page, or SaveIfModified would have nothing to check and the
            // case would prove nothing.
            ASSERT_TRUE(p.page.IsModified());
            MessageCatcher catcher;
            EXPECT_EQ(p.page.SaveIfModified(messages), c.saved);
            EXPECT_EQ(p.Name(), c.name);
            // A message is expected only when messages are asked for and the case defines one;
            // accepted names show none either way.
            const std::vector<std::string> shown = messages && !c.message.empty()
                                                       ? std::vector<std::string>{c.message}
                                                       : std::vector<std::string>{};
            EXPECT_EQ(catcher.texts, shown);
            // The host is refreshed once for a stored name, and never when the name is refused.
            EXPECT_EQ(p.host.refreshes, c.saved ? 1 : 0);
        }
    }
}

TEST(TablePageTest, TypedNameIsSavedOnEnterOnFocusLossAndOnLeaving) {
    struct Case {
        const char* why;
        std::function<bool(NamePage&)> act; // true: the page may be left
    };
    const std::vector<Case> cases = {
        {"Enter",
         [](NamePage& p) {
             // The key goes to the combo's line edit, where the user types.
             QTest::keyClick(p.Combo()->lineEdit(), Qt::Key_Return);
             return true;
         }},
        {"the name box loses the focus",
         [](NamePage& p) {
             QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
             // sendEvent delivers the focus loss directly. processEvents then runs anything the
             // handler posted before Name reads the model.
             QApplication::sendEvent(p.Combo()->lineEdit(), &out);
             QCoreApplication::processEvents();
             return true;
         }},
        {"the step leaves the page", [](NamePage& p) { return p.page.SaveIfModified(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        NamePage p;
        p.Type("Invoices");
        MessageCatcher catcher;
        EXPECT_TRUE(c.act(p));
        EXPECT_EQ(p.Name(), "Invoices");
        EXPECT_TRUE(catcher.texts.empty());
    }
    // A drop-down list opening takes the focus without leaving the box.
    NamePage p;
    p.Type("Invoices");
    // PopupFocusReason is the focus loss of a list opening, and the name stays Orders: no save
    // happens for it.
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(p.Combo()->lineEdit(), &popup);
    QCoreApplication::processEvents();
    EXPECT_EQ(p.Name(), "Orders");
}
