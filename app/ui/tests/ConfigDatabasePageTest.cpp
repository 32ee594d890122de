// The Database page of the customization step, driven as a person would:
// each option shown from the structure and written by a click, what is
// shown for which engines, the thread count surviving a look at the page,
// trigger-based synchronisation switched off where a side has no triggers,
// the rename walk of "Replace all" and the global type mapping.
#include "CTesselFieldTypeMapping.h"
#include "CVekConfigDialogDatabase.h"
#include "CVekEditNameDlg.h"
#include "ConfigPageTestSupport.h"
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QSlider>
#include <QtTest/QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace quillon::testing;
using Page = CVekConfigDialogDatabase;

namespace {

// One Database page over a structure with tables; source and destination carry only their engines.
// structure must stay declared before nodes, because nodes are built from *structure in the
// initialiser list.
struct DatabasePage {
    std::unique_ptr<CTLDatabaseInfo> structure;
    std::unique_ptr<CTLDatabaseInfo> source;
    std::unique_ptr<CTLDatabaseInfo> destination;
    Nodes nodes;
    PageHost host;
    Page page;

    explicit DatabasePage(DBTypes sourceType = DB_MSSQL, DBTypes destinationType = DB_MSSQL,
                          const std::vector<TableShape>& tables = {{u"A"}})
        : structure(MakeDatabase(destinationType, tables)), source(MakeDatabase(sourceType)),
          destination(MakeDatabase(destinationType)), nodes(MakeNodes(*structure)) {
        // The page is created and placed in its host before any test calls Show.
        page.Create(0, &host);
        host.ShowPage(page);
    }
    // Hands the page the current source and destination pointers, so a test that replaces p.source
    // or p.destination and calls Show again acts like a user going back and changing a side.
    void Show() { page.SetObject(nodes.database, source.get(), destination.get()); }
    QAbstractButton* Box(int id) { return qobject_cast<QAbstractButton*>(page.FindByIdPath({id})); }
    bool Shown(int id) { return quillon::testing::Shown(page, id); }
    bool Enabled(int id) { return quillon::testing::Enabled(page, id); }
    QComboBox* Combo(int id) { return qobject_cast<QComboBox*>(page.FindByIdPath({id})); }
    void Choose(int id, const QString& text) {
        QComboBox* box = Combo(id);
        const int index = box->findText(text);
        // A failed ASSERT in this void helper returns from Choose only; the test goes on.
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, the signal Qt emits for a user's choice,
        // so it is emitted by hand.
        emit box->activated(index);
    }
};

using Getter = int (CTLDatabaseInfo::*)() const;
using Setter = void (CTLDatabaseInfo::*)(int);

} // namespace

// Each case's before sets what its box needs to be offered: closing connections needs overwrite
// on, diff and undiff need logs on, triggers-only-master needs clean history on and bidirectional
// off.
TEST(DatabasePageTest, EachOptionIsShownAndWrittenByItsBox) {
    struct Case {
        int box;
        Getter get;
        Setter set;
        std::function<void(CTLDatabaseInfo&)> before; // what the box needs to be offered
    };
    auto none = [](CTLDatabaseInfo&) {};
    const std::vector<Case> cases = {
        {Page::kOverwriteDatabase, &CTLDatabaseInfo::GetOverwriteDatabase,
         &CTLDatabaseInfo::SetOverwriteDatabase, none},
        {Page::kCloseConnections, &CTLDatabaseInfo::GetCloseExistingConnections,
         &CTLDatabaseInfo::SetCloseExistingConnections,
         [](CTLDatabaseInfo& d) { d.SetOverwriteDatabase(1); }},
        {Page::kBulkInsert, &CTLDatabaseInfo::GetBulkInsert, &CTLDatabaseInfo::SetBulkInsert, none},
        {Page::kQuant, &CTLDatabaseInfo::GetQuant, &CTLDatabaseInfo::SetQuant, none},
        {Page::kCreateLogs, &CTLDatabaseInfo::GetCreateLogsEnabled, &CTLDatabaseInfo::SetCreateLogsEnabled,
         none},
        {Page::kCreateDiff, &CTLDatabaseInfo::GetCreateDiff, &CTLDatabaseInfo::SetCreateDiff,
         [](CTLDatabaseInfo& d) { d.SetCreateLogsEnabled(1); }},
        {Page::kCreateUndiff, &CTLDatabaseInfo::GetCreateUndiff, &CTLDatabaseInfo::SetCreateUndiff,
         [](CTLDatabaseInfo& d) { d.SetCreateLogsEnabled(1); }},
        {Page::kTriggerSync, &CTLDatabaseInfo::GetCleanHistoryAfterUse,
         &CTLDatabaseInfo::SetCleanHistoryAfterUse, none},
        {Page::kBidirectional, &CTLDatabaseInfo::GetBidirectionalSync, &CTLDatabaseInfo::SetBidirectionalSync,
         [](CTLDatabaseInfo& d) { d.SetCleanHistoryAfterUse(1); }},
        {Page::kTriggersOnlyMaster, &CTLDatabaseInfo::GetUseTriggersOnlyMaster,
         &CTLDatabaseInfo::SetUseTriggersOnlyMaster,
         [](CTLDatabaseInfo& d) {
             d.SetCleanHistoryAfterUse(1);
             d.SetBidirectionalSync(0);
         }},
    };
    for (const Case& c : cases) {
        // Both start values are tried, so the click is checked each way: 0 becomes 1 and 1 becomes
        // 0.
        for (int start : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "box " << c.box << " from " << start);
            DatabasePage p;
            c.before(*p.structure);
            (p.structure.get()->*c.set)(start);
            p.Show();
            EXPECT_EQ(p.page.IsDlgButtonChecked(c.box), start);
            // The box must be enabled or the click would not reach it.
            ASSERT_TRUE(p.Enabled(c.box));
            quillon::testing::ClickReachable(p.Box(c.box));
            EXPECT_EQ((p.structure.get()->*c.get)(), 1 - start);
        }
    }
}

// Typed garbage symbols stay out of the structure until the edit is left by focus, by Enter or by
// the step saving the page.
TEST(DatabasePageTest, GarbageEditsAreWrittenWhenLeftOrOnEnter) {
    struct Case {
        const char* why;
        std::function<void(DatabasePage&, QLineEdit*)> leave;
    };
    const std::vector<Case> cases = {
        {"focus moves on",
         [](DatabasePage&, QLineEdit* edit) {
             QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
             QApplication::sendEvent(edit, &out);
         }},
        {"Enter", [](DatabasePage&, QLineEdit* edit) { QTest::keyClick(edit, Qt::Key_Return); }},
        {"the step leaves the page",
         [](DatabasePage& p, QLineEdit*) { EXPECT_TRUE(p.page.SaveIfModified(false)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DatabasePage p;
        p.structure->SetGarbageSymbols(u"");
        p.Show();
        auto* symbols = qobject_cast<QLineEdit*>(p.page.FindByIdPath({Page::kGarbageSymbols}));
        auto* replace = qobject_cast<QLineEdit*>(p.page.FindByIdPath({Page::kGarbageReplace}));
        // Only the symbols edit is left in each case, yet the replacement typed first is expected
        // to be written as well.
        QTest::keyClicks(replace, "_");
        QTest::keyClicks(symbols, "$#");
        // Typing alone changes nothing in the structure.
        EXPECT_TRUE(p.structure->GetGarbageSymbols().IsEmpty());
        c.leave(p, symbols);
        EXPECT_EQ(quillon::ToQString(p.structure->GetGarbageSymbols()).toStdString(), "$#");
        EXPECT_EQ(quillon::ToQString(p.structure->GetGarbageReplace()).toStdString(), "_");
    }
}

// Showing the page never rewrites the stored count; the slider clamps to 1..16, so -1 shows 1 and
// 40 shows 16, and it is shown but disabled.
TEST(DatabasePageTest, ShowingThePageKeepsTheThreadCount) {
    struct Case {
        int stored;
        int position;
    };
    for (const Case& c : {Case{-1, 1}, Case{1, 1}, Case{4, 4}, Case{16, 16}, Case{40, 16}}) {
        SCOPED_TRACE(c.stored);
        DatabasePage p;
        p.structure->SetThreadsCount(c.stored);
        p.Show();
        // Shown twice so that a value written back by the first showing would show up in the
        // second.
        p.Show();
        EXPECT_EQ(p.structure->GetThreadsCount(), c.stored);
        auto* slider = qobject_cast<QSlider*>(p.page.FindByIdPath({Page::kThreads}));
        EXPECT_EQ(slider->value(), c.position);
        EXPECT_EQ(slider->maximum(), 16);
        EXPECT_TRUE(p.Shown(Page::kThreads));
        EXPECT_FALSE(p.Enabled(Page::kThreads));
        EXPECT_EQ(p.page.GetDlgItemText(Page::kThreadsMaxLabel).toStdString(), "16");
    }
}

// The page is first shown for two servers, which sets WithTriggers to 1; then a side may become
// Access and the page is shown again.
TEST(DatabasePageTest, TriggerOptionsAreSwitchedOffWhereASideHasNoTriggers) {
    struct Case {
        const char* why;
        DBTypes source, destination;
        int on; // the trigger options afterwards (all were on)
    };
    const std::vector<Case> cases = {
        {"both sides servers: kept", DB_MSSQL, DB_MSSQL, 1},
        {"an Access source", DB_ACCESS, DB_MSSQL, 0},
        {"an Access destination", DB_MSSQL, DB_ACCESS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The page was shown for two servers before the side changed.
        DatabasePage p(DB_MSSQL, DB_MSSQL);
        p.structure->SetCleanHistoryAfterUse(1);
        p.structure->SetBidirectionalSync(1);
        p.Show();
        ASSERT_TRUE(p.Shown(Page::kTriggerSync));
        ASSERT_EQ(p.structure->GetWithTriggers(), 1);
        p.source = MakeDatabase(c.source);
        p.destination = MakeDatabase(c.destination);
        p.Show();
        // With an Access side all four trigger flags drop to 0 and their controls are hidden and
        // disabled; two servers keep them at 1.
        EXPECT_EQ(p.structure->GetWithTriggers(), c.on);
        EXPECT_EQ(p.structure->GetWithBidirectional(), c.on);
        EXPECT_EQ(p.structure->GetCleanHistoryAfterUse(), c.on);
        EXPECT_EQ(p.structure->GetBidirectionalSync(), c.on);
        for (int id :
             {Page::kTriggerGroup, Page::kTriggerSync, Page::kBidirectional, Page::kTriggersOnlyMaster}) {
            EXPECT_EQ(p.Shown(id), c.on == 1) << id;
            if (!c.on) {
                EXPECT_FALSE(p.Enabled(id)) << id;
            }
        }
    }
}

// Each case lists controls that must be shown or hidden for its pair of engines; the destination
// decides bulk insert, closing and naming, the source decides paged reads.
TEST(DatabasePageTest, ControlsShownByEngine) {
    struct Case {
        const char* why;
        DBTypes source, destination;
        std::vector<int> shown, hidden;
    };
    const std::vector<Case> cases = {
        {"server to server",
         DB_MSSQL,
         DB_MSSQL,
         {Page::kBulkInsert, Page::kCloseConnections, Page::kCaseGroup, Page::kSnakeCase, Page::kQuant,
          Page::kMapFrom},
         {}},
        {"to Azure: no closing of connections",
         DB_MSSQL,
         DB_AZURE,
         {Page::kBulkInsert, Page::kCaseGroup},
         {Page::kCloseConnections}},
        {"to Access: no bulk insert, closing or naming mode",
         DB_MSSQL,
         DB_ACCESS,
         {Page::kQuant, Page::kMapFrom},
         {Page::kBulkInsert, Page::kCloseConnections, Page::kCaseGroup, Page::kLowerCase}},
        {"from Access: no paged reads",
         DB_ACCESS,
         DB_MSSQL,
         {Page::kBulkInsert},
         {Page::kQuant, Page::kMaxQuant}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DatabasePage p(c.source, c.destination);
        p.structure->SetQuant(1);
        p.Show();
        for (int id : c.shown)
            EXPECT_TRUE(p.Shown(id)) << id;
        for (int id : c.hidden)
            EXPECT_FALSE(p.Shown(id)) << id;
    }
    // With triggers, naming and logs on, the page is shown on screen and a screenshot named
    // config-page-database is saved.
    DatabasePage p;
    p.structure->SetCleanHistoryAfterUse(1);
    p.structure->SetCaseState(1);
    p.structure->SetCreateLogsEnabled(1);
    p.host.show();
    p.page.show();
    p.Show();
    SaveScreenshot(p.page, "config-page-database");
}

// Unchecking logs clears diff and undiff and disables diff; checking logs again enables diff but
// leaves it at 0.
TEST(DatabasePageTest, LogAndNamingBoxesFollowTheirRules) {
    DatabasePage p;
    p.structure->SetCreateLogsEnabled(1);
    p.structure->SetCreateDiff(1);
    p.structure->SetCreateUndiff(1);
    p.Show();
    quillon::testing::ClickReachable(p.Box(Page::kCreateLogs));
    EXPECT_EQ(p.structure->GetCreateDiff(), 0);
    EXPECT_EQ(p.structure->GetCreateUndiff(), 0);
    EXPECT_FALSE(p.Enabled(Page::kCreateDiff));
    quillon::testing::ClickReachable(p.Box(Page::kCreateLogs));
    EXPECT_EQ(p.structure->GetCreateLogsEnabled(), 1);
    EXPECT_EQ(p.structure->GetCreateDiff(), 0);
    EXPECT_TRUE(p.Enabled(Page::kCreateDiff));

    struct Step {
        int click;
        int caseState;
        std::vector<int> checked;
    };
    DatabasePage n;
    // Case state 3 checks the snake-case box.
    n.structure->SetCaseState(3);
    n.Show();
    EXPECT_EQ(n.page.IsDlgButtonChecked(Page::kSnakeCase), 1);
    // Clicking lower case sets state 2; clicking it again clears it to 0 with no box checked;
    // upper case then sets 1. Each step also sets the first table's GetLowerCase to the same
    // value.
    for (const Step& s : {Step{Page::kLowerCase, 2, {Page::kLowerCase}}, Step{Page::kLowerCase, 0, {}},
                          Step{Page::kUpperCase, 1, {Page::kUpperCase}}}) {
        quillon::testing::ClickReachable(n.Box(s.click));
        EXPECT_EQ(n.structure->GetCaseState(), s.caseState);
        EXPECT_EQ(n.structure->Tables[0]->GetLowerCase(), s.caseState);
        for (int id : {Page::kLowerCase, Page::kUpperCase, Page::kSnakeCase}) {
            const bool on = std::find(s.checked.begin(), s.checked.end(), id) != s.checked.end();
            EXPECT_EQ(n.page.IsDlgButtonChecked(id), on ? 1 : 0) << id;
        }
    }
}

// With symbols "$#": "a$b#c" becomes "abc" and "g#" becomes "g"; "f$" would become "f", which its
// table already has, "x$" would become "x", which the test expects to count as taken beside table
// "X", and "$#" would become empty, so these three keep their names.
TEST(DatabasePageTest, ReplaceAllRenamesButNeverToAnEmptyOrTakenName) {
    DatabasePage p(DB_MSSQL, DB_MSSQL,
                   {{u"a$b#c", 0, 0, {{u"f$", u"INT"}, {u"f", u"INT"}, {u"g#", u"INT"}}},
                    {u"x$"},
                    {u"X"},
                    {u"$#"},
                    {u"plain"}});
    p.structure->SetGarbageSymbols(u"$#");
    p.Show();
    std::vector<std::string> asked;
    // The prompt's proposal is recorded and accepted unchanged.
    p.page.SetNamePrompt([&](CVekEditNameDlg& prompt) {
        asked.push_back(quillon::ToQString(prompt.GetName()).toStdString());
        return true; // OK with the proposal
    });
    // Collects the texts of the messages shown during the walk.
    MessageCatcher catcher;
    quillon::testing::ClickReachable(p.Box(Page::kReplaceAll));
    auto name = [&](CTLObjectInfo* o) { return quillon::ToQString(o->GetName()).toStdString(); };
    EXPECT_EQ(name(p.structure->Tables[0].get()), "abc");
    EXPECT_EQ(name(p.structure->Tables[0]->Fields[0].get()), "f$");
    EXPECT_EQ(name(p.structure->Tables[0]->Fields[2].get()), "g");
    EXPECT_EQ(name(p.structure->Tables[1].get()), "x$");
    EXPECT_EQ(name(p.structure->Tables[3].get()), "$#");
    EXPECT_EQ(name(p.structure->Tables[4].get()), "plain");
    // Names without garbage are never asked about.
    EXPECT_EQ(asked, (std::vector<std::string>{"abc", "f", "g", "x", ""}));
    // One message lists the three names that were kept and not the renamed ones; the host is
    // refreshed once.
    ASSERT_EQ(catcher.texts.size(), 1u);
    const std::string& text = catcher.texts[0];
    EXPECT_NE(text.find("Field 'f$'"), std::string::npos) << text;
    EXPECT_NE(text.find("Table 'x$'"), std::string::npos) << text;
    EXPECT_NE(text.find("Table '$#'"), std::string::npos) << text;
    EXPECT_EQ(text.find("abc"), std::string::npos) << text;
    EXPECT_EQ(p.host.refreshes, 1);
}

// Symbols typed but not yet written to the structure are still used by Replace all once the edit
// loses focus.
TEST(DatabasePageTest, ReplaceAllUsesSymbolsJustTypedAndApplyAllStopsAsking) {
    DatabasePage p(DB_MSSQL, DB_MSSQL, {{u"a!"}, {u"b!"}, {u"c!"}});
    p.Show();
    int asked = 0;
    p.page.SetNamePrompt([&](CVekEditNameDlg& prompt) {
        // The first is cancelled, the second confirmed with "Apply All".
        if (++asked == 1) return false;
        // The prompt is run modal and its button 1582 is clicked, closing it with IDOK.
        const int answer =
            RunModal(prompt, [&] { quillon::testing::ClickReachable(prompt.FindByIdPath({1582})); });
        return answer == CVekDialog::IDOK;
    });
    auto* symbols = qobject_cast<QLineEdit*>(p.page.FindByIdPath({Page::kGarbageSymbols}));
    QTest::keyClicks(symbols, "!");
    // Pressing the button takes the focus from the edit first.
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(symbols, &out);
    quillon::testing::ClickReachable(p.Box(Page::kReplaceAll));
    // The first prompt was cancelled, so "a!" stays; after the second, "c!" is renamed without a
    // third prompt.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(quillon::ToQString(p.structure->Tables[0]->GetName()).toStdString(), "a!");
    EXPECT_EQ(quillon::ToQString(p.structure->Tables[1]->GetName()).toStdString(), "b");
    EXPECT_EQ(quillon::ToQString(p.structure->Tables[2]->GetName()).toStdString(), "c");
}

// The source-type list is sorted case-sensitively and lists each (MAX) type once; the target box
// stays disabled until a source type is chosen.
TEST(DatabasePageTest, GlobalMappingChangesEveryFieldOfTheChosenType) {
    DatabasePage p(
        DB_MSSQL, DB_MSSQL,
        {{u"A", 0, 0, {{u"id", u"INT"}, {u"name", u"VARCHAR"}}}, {u"B", 0, 0, {{u"ref", u"int"}}}});
    p.Show();
    QComboBox* from = p.Combo(Page::kMapFrom);
    QComboBox* to = p.Combo(Page::kMapTo);
    EXPECT_FALSE(to->isEnabled());
    QStringList listed;
    for (int i = 0; i < from->count(); ++i)
        listed << from->itemText(i);
    QStringList sorted = listed;
    sorted.sort(Qt::CaseSensitive);
    EXPECT_EQ(listed, sorted);
    EXPECT_EQ(listed.count("VARCHAR(MAX)"), 1);
    EXPECT_EQ(listed.count("VARBINARY(MAX)"), 1);

    p.Choose(Page::kMapFrom, "INT");
    ASSERT_TRUE(to->isEnabled());
    ASSERT_GE(to->findText("BIGINT"), 0);
    // Mapping INT to BIGINT changes both the "INT" and the "int" field, their SQL and mapped types
    // alike, leaves VARCHAR as it is and refreshes the host once.
    p.Choose(Page::kMapTo, "BIGINT");
    auto sqlType = [](const std::unique_ptr<CTLFieldInfo>& f) {
        return quillon::ToQString(f->GetSQLType()).toStdString();
    };
    auto mapped = [](const std::unique_ptr<CTLFieldInfo>& f) {
        return quillon::ToQString(f->GetTypeMapped()).toStdString();
    };
    EXPECT_EQ(sqlType(p.structure->Tables[0]->Fields[0]), "BIGINT");
    EXPECT_EQ(mapped(p.structure->Tables[0]->Fields[0]), "BIGINT");
    EXPECT_EQ(sqlType(p.structure->Tables[1]->Fields[0]), "BIGINT");
    EXPECT_EQ(mapped(p.structure->Tables[1]->Fields[0]), "BIGINT");
    EXPECT_EQ(sqlType(p.structure->Tables[0]->Fields[1]), "VARCHAR");
    EXPECT_EQ(p.host.refreshes, 1);

    // A type no field has changes nothing.
    p.Choose(Page::kMapFrom, "SMALLINT");
    p.Choose(Page::kMapTo, "INT");
    EXPECT_EQ(sqlType(p.structure->Tables[0]->Fields[0]), "BIGINT");
    EXPECT_EQ(sqlType(p.structure->Tables[0]->Fields[1]), "VARCHAR");
}

TEST(DatabasePageTest, TypeListFollowsTheDestinationEngineAndVersion) {
    struct Case {
        const char* why;
        DBTypes destination;
        const char* version;
        const char* present;
        const char* absent;
    };
    const std::vector<Case> cases = {
        {"a server", DB_MSSQL, "", "VARBINARY(MAX)", "COUNTER"},
        {"a 2000 server has no (MAX) binary", DB_MSSQL, "8.00 SQL Server 2000", "BIGINT", "VARBINARY(MAX)"},
        {"Access", DB_ACCESS, "", "COUNTER", "BIGINT"},
    };
    // One page shown in turn for each destination, as when the user goes
    // back and changes it.
    DatabasePage p;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        p.destination = MakeDatabase(c.destination);
        // A version string of a 2000 server drops VARBINARY(MAX) from the list while BIGINT stays.
        p.destination->SetVersion(CString(QString(c.version).toStdU16String()));
        p.Show();
        p.Show();
        QComboBox* from = p.Combo(Page::kMapFrom);
        EXPECT_GE(from->findText(c.present), 0);
        EXPECT_LT(from->findText(c.absent), 0);
        QStringList listed;
        for (int i = 0; i < from->count(); ++i)
            listed << from->itemText(i);
        EXPECT_EQ(listed.removeDuplicates(), 0);
    }
}

TEST(DatabasePageTest, TypeTableChosenByEngine) {
    struct Case {
        int dbType;
        bool made;
    };
    // Raw engine numbers: the first ten listed get a type table and 12, 22 and 99 get null, each
    // with an empty version.
    for (const Case& c : {Case{2, true}, Case{8, true}, Case{20, true}, Case{1, true}, Case{5, true},
                          Case{10, true}, Case{13, true}, Case{14, true}, Case{16, true}, Case{18, true},
                          Case{12, false}, Case{22, false}, Case{99, false}}) {
        EXPECT_EQ(Page::CreateTypeMapping(c.dbType, CString()) != nullptr, c.made) << c.dbType;
    }
}
