// The Fields and Field pages of the customization step, driven as a person
// would: the list of a table's fields and its double click, the source and
// destination field shown, a type chosen from the destination engine's
// table (with what it does to length, scale, auto-increment, nullability
// and the field's indexes), lengths and scales checked and written, a name
// typed past the name of another field and written when finished, the
// "only safe types" choice kept, and a refused length keeping the step on
// its field.
#include "CSeparatorComboBox.h"
#include "CTLMSSQLDatabaseConnectionInfo.h"
#include "CTLMSSQLIndexInfo.h"
#include "CVekAppState.h"
#include "CVekConfigDialogField.h"
#include "CVekConfigDialogFields.h"
#include "CVekStepConfig.h"
#include "CVekStepConfigTree.h"
#include "ConfigPageTestSupport.h"
#include "TempFolder.h"
#include "TesselEntry.h"
#include "WindowResources.h"
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace quillon::testing;
using FieldDlg = CVekConfigDialogField;

// A named namespace: the test program compiles its files in batches, and
// these names must not meet another file's.
namespace field_pages_test {

// A host that also lends the program's settings and, like the step,
// refreshes the nodes from the model when asked.
class StateHost : public PageHost {
public:
    // The page reads and writes the program's ShowSafeTypes through this, so a test sets
    // host.state before Show and can read the choice back after the safe types box is clicked.
    CVekAppState* GetProgramState() override { return &state; }
    // The base PageHost refresh runs first. Then the root's Refresh(true) rebuilds the node labels
    // from the model, which is how a chosen type shows in the tree as "name (NVARCHAR(50))".
    void RefreshTree() override {
        PageHost::RefreshTree();
        // The guard is needed because root stays null until FieldPage's constructor has built the
        // nodes and hands the root over.
        if (root) root->Refresh(true);
    }
    // The host owns these settings, so each FieldPage starts from its own state and one case's
    // ShowSafeTypes never reaches the next.
    CVekAppState state;
    // This pointer is not owned; it points into FieldPage::nodes, which outlives the page because
    // it is declared before it.
    CVekStepConfigTreeElement* root = nullptr;
};

// One table "A" of a server destination, as converted: id INT identity
// (not NULL, in the selected primary key), name VARCHAR(50) with a default
// (in a selected index), price DECIMAL(10,2), rate DECIMAL(12,5). The
// destination as read has an "A" with fields "label" and "Code".
struct FieldPage {
    // The field order is id, name, price, rate (indexes 0 to 3), and Field(i), Show(i) and the
    // node children all count on it.
    std::unique_ptr<CTLDatabaseInfo> structure = MakeDatabase(
        DB_MSSQL,
        {{u"A",
          0,
          0,
          {{u"id", u"INT"}, {u"name", u"VARCHAR"}, {u"price", u"DECIMAL"}, {u"rate", u"DECIMAL"}}}});
    // The table is "a" in lowercase, yet the Field page of "A" offers Code and label. So the page
    // finds the destination's table whatever its letter case.
    std::unique_ptr<CTLDatabaseInfo> destination =
        MakeDatabase(DB_MSSQL, {{u"a", 0, 0, {{u"label", u"INT"}, {u"Code", u"INT"}}}});
    // The source is an Access database with no tables; the source type on the page comes from the
    // field's source type string, not from here.
    std::unique_ptr<CTLDatabaseInfo> source = MakeDatabase(DB_ACCESS);
    // Members are destroyed in reverse order, so page goes first, before host, nodes and the
    // databases it points into.
    Nodes nodes;
    CVekStepConfigTreeElement* fields = nullptr;
    StateHost host;
    FieldDlg page;

    FieldPage() {
        CTLTableInfo& table = *structure->Tables[0];
        // id is an identity that is NOT NULL. The type cases check that the identity survives
        // BIGINT and DECIMAL, is dropped for FLOAT, and that nullability never changes.
        table.Fields[0]->SetAutoIncrement(1);
        table.Fields[0]->SetNULLable(0);
        // These give the labels VARCHAR(50), DECIMAL(10,2) and DECIMAL(12,5). Rate's scale 5
        // differing from price's 2 is what the refused-scale test depends on.
        table.Fields[1]->SetSQLLength(50);
        table.Fields[1]->SetDefault(CString(u"'none'"), CString());
        table.Fields[2]->SetSQLLength(10);
        table.Fields[2]->SetSQLScale(2);
        table.Fields[3]->SetSQLLength(12);
        table.Fields[3]->SetSQLScale(5);
        table.Fields[1]->SetSrcTypeString(u"TEXT(50)"); // as the source had it
        // PK_A stays index 0 and IX_name index 1. Choosing TEXT for name asks about IX_name, so
        // cases that must stay quiet deselect it.
        AddIndex(table, u"PK_A", 0, true);
        AddIndex(table, u"IX_name", 1, false);
        nodes = MakeNodes(*structure);
        // The Fields group is the table's first child, with one node per field in the table's
        // order, so a node index equals a field index.
        fields = nodes.table[0]->AddChild(kNodeFields, nullptr);
        for (const auto& field : table.Fields)
            fields->AddChild(kNodeField, field.get())->SetSourceDbType(DB_ACCESS);
        // The Indexes group lets a type change reach the field's index through the tree when it
        // asks whether the index goes.
        CVekStepConfigTreeElement* indexes = nodes.table[0]->AddChild(kNodeIndexes, nullptr);
        for (const auto& index : table.Indexes)
            indexes->AddChild(kNodeIndex, index.get());
        // What the step does before a page is shown: the fields' types
        // brought up to date.
        nodes.root->Refresh(true);
        // root is set only after the first Refresh and before Create, so any refresh the page asks
        // for later covers the whole tree.
        host.root = nodes.root.get();
        // The page starts with the safe-only type list; tests that need INT or BIGINT set this to
        // 0 before calling Show.
        host.state.ShowSafeTypes = 1;
        page.Create(0, &host);
    }
    // Each index holds one column, taken by the field's ID. The raw pointer is kept before the
    // move because the unique_ptr is empty afterwards and SetSelected must reach the stored index.
    static void AddIndex(CTLTableInfo& table, const char16_t* name, size_t field, bool primary) {
        std::unique_ptr<CTLIndexInfo> index(g_ClassFactory.CreateIndexInfo(DB_MSSQL));
        index->SetName(name);
        index->SetPrimaryKey(primary ? 1 : 0);
        index->Fields.push_back(
            std::make_unique<CTLMSSQLIndexFieldInfo>(table.Fields[field]->GetID(), 1, 1, 0));
        CTLIndexInfo* raw = index.get();
        table.AddIndex(std::move(index));
        raw->SetSelected(1);
    }
    CTLFieldInfo& Field(size_t i) { return *structure->Tables[0]->Fields[i]; }
    CTLIndexInfo& Index(size_t i) { return *structure->Tables[0]->Indexes[i]; }
    // Each call re-reads the node's field into the page. The tests call it again to see what the
    // page kept in the model.
    void Show(size_t i) { page.SetObject(fields->GetChildren()[i], source.get(), destination.get()); }
    // The control is found by its id alone. qobject_cast yields null if that control is not a
    // combo box.
    QComboBox* Combo(int id) { return qobject_cast<QComboBox*>(page.FindByIdPath({id})); }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(page.FindByIdPath({id})); }
    QString Text(int id) { return page.GetDlgItemText(id); }
    // Setting the index alone does not send activated, which Qt emits only for a user's pick. The
    // page acts on activated, so Choose emits it by hand after setting the index.
    void Choose(const QString& type) {
        QComboBox* box = Combo(FieldDlg::kNewType);
        const int index = box->findText(type);
        // An ASSERT inside a void helper returns from Choose only: the test goes on and its later
        // checks fail with the missing type named here.
        ASSERT_GE(index, 0) << type.toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Types into an edit as a person does, replacing what it shows.
    void TypeInto(QLineEdit* edit, const QString& text) {
        // The existing text is selected so the typing replaces it. keyClicks sends one key per
        // character, so the page sees every step: "120" arrives as "1", "12", "120".
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // A FocusOut is sent straight to the box instead of moving the focus, which works without a
    // shown window. processEvents then runs whatever the page queued in reply.
    void LeaveBox(QWidget* box) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(box, &out);
        QCoreApplication::processEvents();
    }
};

class FieldPagesTest : public ::testing::Test {
protected:
    // The library is set up once, before any page of the suite is created. If that fails, every
    // test of the suite fails.
    static void SetUpTestSuite() { ASSERT_TRUE(TesselInit(CString())); }
    static std::string Str(const CString& text) { return text.ToUtf8(); }
    // Expected messages are loaded by their resource number, so the checks follow the program's
    // own texts.
    static std::string WindowText(unsigned id) { return quillon::LoadWindowString(id).toStdString(); }
};

} // namespace field_pages_test

using field_pages_test::FieldPage;
using field_pages_test::FieldPagesTest;

// With the given statuses the list runs price (error), name (warning), id, and rate is missing
// because it is unselected.
TEST_F(FieldPagesTest, FieldsPageListsErrorsFirstAndOpensTheFieldOnDoubleClick) {
    FieldPage p;
    p.Field(3).SetSelected(0);
    p.fields->GetChildren()[1]->SetStatus(static_cast<TLTypeErrors>(114)); // name: a warning
    p.fields->GetChildren()[2]->SetStatus(static_cast<TLTypeErrors>(59));  // price: an error
    // This local host only records SelectElement, so the page's double click can be checked
    // without a whole step.
    struct Host : PageHost {
        void SelectElement(CVekStepConfigTreeElement* element) override { selected = element; }
        CVekStepConfigTreeElement* selected = nullptr;
    } host;
    CVekConfigDialogFields page;
    ASSERT_TRUE(page.Create(0, &host));
    page.SetObject(p.fields, p.source.get(), p.destination.get());
    auto* list = qobject_cast<QTreeWidget*>(page.FindByIdPath({CVekConfigDialogFields::kList}));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->headerItem()->text(0).toStdString(), "Fields");
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0);
    EXPECT_EQ(rows.join(u'|').toStdString(), "price (DECIMAL(10,2))|name (VARCHAR(50))|id (INT)")
        << "errors, warnings, the rest; unselected fields not listed";
    SaveScreenshot(page, "config-page-fields");

    // Both windows are shown so the mouse events reach the list's viewport.
    host.show();
    page.show();
    // List row 1 is name while name is also node child 1. Since the list is reordered, the check
    // proves the row maps back to its own node, not to a position.
    const QPoint row = list->visualItemRect(list->topLevelItem(1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
    EXPECT_EQ(host.selected, p.fields->GetChildren()[1]);
}

TEST_F(FieldPagesTest, FieldPageShowsTheSourceAndDestinationField) {
    FieldPage p;
    p.Show(1);
    EXPECT_EQ(p.Text(FieldDlg::kSourceName).toStdString(), "name");
    EXPECT_EQ(p.Text(FieldDlg::kSourceType).toStdString(), "TEXT(50)");
    EXPECT_EQ(p.Combo(FieldDlg::kName)->currentText().toStdString(), "name");
    EXPECT_EQ(p.Text(FieldDlg::kType).toStdString(), "VARCHAR(50)");
    EXPECT_EQ(p.Text(FieldDlg::kDefault).toStdString(), "'none'");
    EXPECT_FALSE(Shown(p.page, FieldDlg::kAutoIncrement));
    // The destination's same-named table offers its names, sorted.
    QStringList names;
    for (int i = 0; i < p.Combo(FieldDlg::kName)->count(); ++i)
        names << p.Combo(FieldDlg::kName)->itemText(i);
    EXPECT_EQ(names.join(u'|').toStdString(), "Code|label");
    // Safe types: the string group only, with a line under a run.
    auto* types = qobject_cast<CSeparatorComboBox*>(p.Combo(FieldDlg::kNewType));
    ASSERT_NE(types, nullptr);
    EXPECT_TRUE(types->isEnabled());
    EXPECT_GE(types->findText("NVARCHAR"), 0);
    EXPECT_LT(types->findText("INT"), 0);
    EXPECT_EQ(types->currentIndex(), -1) << "no type mapped yet";
    EXPECT_FALSE(Shown(p.page, FieldDlg::kLength)) << "shown once a type is mapped";

    // id shows the auto-increment box, while name hid it, and id has no default.
    p.Show(0);
    EXPECT_TRUE(Shown(p.page, FieldDlg::kAutoIncrement));
    EXPECT_TRUE(p.Text(FieldDlg::kDefault).isEmpty());
    SaveScreenshot(p.page, "config-page-field");
}

TEST_F(FieldPagesTest, ChosenTypeLandsInTheField) {
    struct Case {
        const char* why;
        size_t field;
        const char* type;
        const char* label; // the Type text and the tree's type
        int length;        // SQL length afterwards
        bool lengthShown;
        int scale; // SQL scale, -1: no scale
        int autoIncrement;
    };
    // One case traced: id chosen as DECIMAL gets the default length 18 and scale 0, so the label
    // reads DECIMAL(18,0) and the identity stays 1. A length of -1 means the field has none.
    const std::vector<Case> cases = {
        {"a wider integer keeps the identity", 0, "BIGINT", "BIGINT", -1, false, -1, 1},
        {"a decimal identity: default length, a scale", 0, "DECIMAL", "DECIMAL(18,0)", 18, true, 0, 1},
        {"a float cannot count: the identity goes", 0, "FLOAT", "FLOAT", 53, true, -1, 0},
        {"another string keeps the length", 1, "NVARCHAR", "NVARCHAR(50)", 50, true, -1, 0},
        {"a type without length: no length", 1, "TEXT", "TEXT", -1, false, -1, 0},
        {"a decimal to an integer: no scale", 2, "INT", "INT", -1, false, -1, 0},
        {"a decimal to a numeric keeps length and scale", 2, "NUMERIC", "NUMERIC(10,2)", 10, true, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FieldPage p;
        // The full list is needed so INT, BIGINT and FLOAT can be found, and it must be set before
        // Show builds the list.
        p.host.state.ShowSafeTypes = 0;
        p.Index(1).SetSelected(0); // no question about the name's index
        // The catcher is in place before Choose, so any message box during the type change fails
        // the case at the end.
        MessageCatcher catcher;
        p.Show(c.field);
        CTLFieldInfo& field = p.Field(c.field);
        // Nullability is read before the choice, so the later check compares against the field's
        // own value.
        const int nullable = field.GetNULLable();
        p.Choose(c.type);
        EXPECT_EQ(Str(field.GetSQLType()), c.type);
        EXPECT_EQ(Str(field.GetTypeMapped()), c.type);
        EXPECT_EQ(p.Text(FieldDlg::kType).toStdString(), c.label);
        EXPECT_EQ(Str(p.fields->GetChildren()[c.field]->GetLabel()),
                  Str(field.GetName()) + " (" + c.label + ")")
            << "the tree was refreshed from the model";
        EXPECT_EQ(field.GetSQLLength(), c.length);
        EXPECT_EQ(Shown(p.page, FieldDlg::kLength), c.lengthShown);
        if (c.lengthShown) {
            EXPECT_EQ(p.Text(FieldDlg::kLength).toInt(), c.length);
        }
        EXPECT_EQ(Shown(p.page, FieldDlg::kScale), c.scale >= 0);
        if (c.scale >= 0) {
            EXPECT_EQ(field.GetSQLScale(), c.scale);
            EXPECT_EQ(field.GetScaleMapped(), c.scale);
        }
        EXPECT_EQ(field.GetAutoIncrement(), c.autoIncrement);
        EXPECT_EQ(field.GetAutoIncrMapped(), c.autoIncrement);
        EXPECT_EQ(Shown(p.page, FieldDlg::kAutoIncrement), c.autoIncrement != 0);
        EXPECT_EQ(field.GetNULLable(), nullable) << "nullability is the field's";
        // At least one refresh must come from the choice, since the tree label check depends on
        // it.
        EXPECT_GE(p.host.refreshes, 1);
        EXPECT_TRUE(catcher.texts.empty());
        // Shown again, the page selects the mapped type and keeps it.
        p.Show(c.field);
        EXPECT_EQ(p.Combo(FieldDlg::kNewType)->currentText().toStdString(), c.type);
        EXPECT_EQ(Str(field.GetSQLType()), c.type);
        EXPECT_EQ(field.GetSQLLength(), c.length);
    }
}

TEST_F(FieldPagesTest, TypeWithoutIndexAsksBeforeTheIndexGoes) {
    struct Case {
        const char* why;
        int answer;
        const char* type; // afterwards
        int selected;     // the name's index
        int indexOff;
    };
    const std::vector<Case> cases = {
        {"yes: the index goes", tl::IDYES, "TEXT", 0, 1},
        {"no: the type goes back, the index stays", tl::IDNO, "VARCHAR", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FieldPage p;
        p.host.state.ShowSafeTypes = 0;
        std::vector<std::string> asked;
        // The hook answers every message box with the case's answer. The previous hook is restored
        // right after Choose, because the lambda holds references to locals of this loop pass.
        const auto previous = tl::SetMessageHook([&](HWND, const CString& text, const CString&, unsigned) {
            asked.push_back(Str(text));
            return c.answer;
        });
        p.Show(1);
        p.Choose("TEXT");
        tl::SetMessageHook(previous);
        // Exactly one question is asked, and it is about the index.
        EXPECT_EQ(asked, std::vector<std::string>{WindowText(4159)});
        EXPECT_EQ(Str(p.Field(1).GetSQLType()), c.type);
        EXPECT_EQ(p.Index(1).GetSelected(), c.selected);
        EXPECT_EQ(p.Index(1).GetIndexOff(), c.indexOff);
        EXPECT_EQ(p.Index(0).GetSelected(), 1) << "the key of another field is not touched";
    }
}

TEST_F(FieldPagesTest, LengthAndScaleAreCheckedThenWritten) {
    // The three messages are loaded once and shared by all cases.
    const std::string zero = WindowText(4158), tooLong = WindowText(4162), notAbove = WindowText(4157);
    struct Case {
        const char* why;
        size_t field;
        const char* type; // chosen first
        int box;          // typed into
        const char* typed;
        bool leave; // the box then loses the focus
        int length, scale;
        std::vector<std::string> messages;
        const char* shown; // the box afterwards
    };
    // One case traced: price is DECIMAL(10,2), and typing length 2 is not above scale 2, so it is
    // refused and 10 comes back. Safe types stay on here, so each chosen type must be in that
    // field's safe list.
    const std::vector<Case> cases = {
        {"a length, written when the box is left",
         1,
         "VARCHAR",
         FieldDlg::kLength,
         "120",
         true,
         120,
         -1,
         {},
         "120"},
        {"a length still typed is not written",
         1,
         "VARCHAR",
         FieldDlg::kLength,
         "120",
         false,
         50,
         -1,
         {},
         "120"},
        {"length 0: said at once, the stored length back",
         1,
         "VARCHAR",
         FieldDlg::kLength,
         "0",
         false,
         50,
         -1,
         {zero},
         "50"},
        {"above the type's maximum", 1, "VARCHAR", FieldDlg::kLength, "9000", true, 50, -1, {tooLong}, "50"},
        {"a length not above the scale", 2, "DECIMAL", FieldDlg::kLength, "2", true, 10, 2, {notAbove}, "10"},
        {"a scale below the length, written at once",
         2,
         "DECIMAL",
         FieldDlg::kScale,
         "4",
         false,
         10,
         4,
         {},
         "4"},
        {"a scale not below the length: the scale before the typing",
         2,
         "DECIMAL",
         FieldDlg::kScale,
         "10",
         false,
         10,
         2,
         {notAbove},
         "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FieldPage p;
        p.Show(c.field);
        // The type is chosen first so the length and scale boxes are shown and enabled.
        p.Choose(c.type);
        // The catcher starts after Choose, so only messages caused by the typing are counted.
        MessageCatcher catcher;
        QLineEdit* edit = p.Edit(c.box);
        ASSERT_TRUE(edit && !edit->isHidden() && edit->isEnabled());
        p.TypeInto(edit, c.typed);
        // Without leaving, a length stays unwritten while a scale is written as it is typed.
        if (c.leave) p.LeaveBox(edit);
        CTLFieldInfo& field = p.Field(c.field);
        EXPECT_EQ(field.GetSQLLength(), c.length);
        // Both the SQL length and the mapped length must agree with the case.
        EXPECT_EQ(field.GetLengthMapped(), c.length);
        if (c.scale >= 0) {
            EXPECT_EQ(field.GetScaleMapped(), c.scale);
        }
        EXPECT_EQ(catcher.texts, c.messages);
        EXPECT_EQ(edit->text().toStdString(), c.shown);
    }
}

// A refused scale used to show the last scale accepted on any field, and
// the next change of the field stored it.
TEST_F(FieldPagesTest, RefusedScaleShowsAndKeepsTheFieldsOwn) {
    // Rate is given a mapped DECIMAL first, so that showing it again selects the type and offers
    // its own scale.
    FieldPage p;
    p.Show(3);
    p.Choose("DECIMAL"); // mapped: showing it again selects the type
    p.Show(2);
    p.Choose("DECIMAL");
    // Price's scale 3 is accepted and becomes the last scale the page took.
    p.TypeInto(p.Edit(FieldDlg::kScale), "3");
    ASSERT_EQ(p.Field(2).GetScaleMapped(), 3);
    p.Show(3);
    ASSERT_EQ(p.Text(FieldDlg::kScale).toStdString(), "5");
    MessageCatcher catcher;
    // setText sends a single change, "12". Against rate's length 12, a scale of 12 is not below it
    // and is refused, and rate's own 5 must come back.
    p.Edit(FieldDlg::kScale)->setText("12"); // pasted: one change
    EXPECT_EQ(catcher.texts, std::vector<std::string>{WindowText(4157)});
    EXPECT_EQ(p.Text(FieldDlg::kScale).toStdString(), "5");
    EXPECT_EQ(p.Field(3).GetScaleMapped(), 5);
    EXPECT_EQ(p.Field(3).GetSQLScale(), 5);
    // The length is judged only when the box is left, so the passing text "1" draws no message. 14
    // is then above scale 5 and is written.
    p.TypeInto(p.Edit(FieldDlg::kLength), "14");
    p.LeaveBox(p.Edit(FieldDlg::kLength));
    EXPECT_EQ(p.Field(3).GetSQLScale(), 5) << "a later change keeps the field's scale";
    EXPECT_EQ(p.Field(3).GetSQLLength(), 14);
}

// A name used to be judged at each keystroke: "idx" could not be typed
// next to a field "id", the "d" being refused on the way.
TEST_F(FieldPagesTest, NameIsJudgedWhileTypedAndWrittenWhenFinished) {
    // Both messages are loaded once for all cases.
    const std::string taken = WindowText(4150), empty = WindowText(4156);
    struct Case {
        const char* why;
        QString typed;
        std::function<bool(FieldPage&)> finish; // true: the page may be left
        std::string name;                       // stored afterwards
        std::vector<std::string> messages;
    };
    auto enter = [](FieldPage& p) {
        QTest::keyClick(p.Combo(FieldDlg::kName)->lineEdit(), Qt::Key_Return);
        return true;
    };
    auto leaveBox = [](FieldPage& p) {
        p.LeaveBox(p.Combo(FieldDlg::kName)->lineEdit());
        return true;
    };
    // SaveIfModified(false) reports whether the page may be left and shows no message box, which
    // is why the "price " and blanks cases end quietly.
    auto leavePage = [](FieldPage& p) { return p.page.SaveIfModified(false); };
    const std::vector<Case> cases = {
        {"past another field's name, Enter", "idx", enter, "idx", {}},
        {"past another field's name, the box left", "idx", leaveBox, "idx", {}},
        {"past another field's name, the page left", "idx", leavePage, "idx", {}},
        {"leading blanks dropped", "  title", enter, "title", {}},
        {"another field's name in another case", "ID", enter, "name", {taken}},
        {"another field's name with a blank", "price ", leavePage, "name", {}},
        {"empty", "", enter, "name", {empty}},
        {"only blanks, Enter", "   ", enter, "name", {empty}},
        {"only blanks, the page left", "  ", leavePage, "name", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FieldPage p;
        p.Show(1);
        MessageCatcher catcher;
        QLineEdit* edit = p.Combo(FieldDlg::kName)->lineEdit();
        // The box is emptied first so the typed characters alone make the name.
        edit->clear();
        std::vector<std::string> status;
        // An empty case still needs an edit to happen, so "x" is typed and erased, leaving the box
        // empty.
        if (c.typed.isEmpty()) {
            QTest::keyClicks(edit, "x");
            QTest::keyClick(edit, Qt::Key_Backspace);
        }
        // The status line is read after every key, which records the judgement of each partial
        // name.
        for (QChar ch : c.typed) {
            QTest::keyClicks(edit, QString(ch));
            status.push_back(p.Text(FieldDlg::kNameStatus).toStdString());
        }
        EXPECT_TRUE(catcher.texts.empty()) << "nothing is said while typing";
        EXPECT_EQ(Str(p.Field(1).GetName()), "name") << "nothing is written while typing";
        if (c.typed == "idx") {
            // "i", "id" (another field's name), "idx".
            EXPECT_EQ(status, (std::vector<std::string>{"", taken, ""}));
        }
        const bool leaves = c.finish(p);
        EXPECT_EQ(Str(p.Field(1).GetName()), c.name);
        EXPECT_EQ(catcher.texts, c.messages);
        // A refused name must either keep the page or come with a message; leaving silently with
        // the old name fails.
        if (c.name == "name") {
            EXPECT_FALSE(leaves && c.messages.empty()) << "a refused name keeps the page";
        }
    }
}

TEST_F(FieldPagesTest, NamePickedFromTheListIsWrittenAtOnce) {
    FieldPage p;
    p.Show(1);
    QComboBox* names = p.Combo(FieldDlg::kName);
    const int label = names->findText("label");
    ASSERT_GE(label, 0);
    names->setCurrentIndex(label);
    // A name picked from the list is written at once, so the page has nothing left to save.
    emit names->activated(label);
    EXPECT_EQ(Str(p.Field(1).GetName()), "label");
    EXPECT_FALSE(p.page.IsModified());
}

TEST_F(FieldPagesTest, SafeTypesChoiceChangesTheListAndIsKept) {
    FieldPage p;
    p.Show(1);
    // The page is shown so ClickReachable can reach the checkbox as a user would.
    p.host.ShowPage(p.page);
    QComboBox* types = p.Combo(FieldDlg::kNewType);
    // The size of the safe list is taken to compare with the full one.
    const int safe = types->count();
    ASSERT_EQ(p.page.IsDlgButtonChecked(FieldDlg::kSafeTypes), 1);
    quillon::testing::ClickReachable(p.page.FindByIdPath({FieldDlg::kSafeTypes}));
    EXPECT_EQ(p.host.state.ShowSafeTypes, 0) << "the program's setting";
    EXPECT_GT(types->count(), safe);
    EXPECT_GE(types->findText("INT"), 0);
    // The list is rebuilt with nothing selected because name has no mapped type.
    EXPECT_EQ(types->currentIndex(), -1);
    // Another field's page reads the program's setting again, so the unchecked box stays
    // unchecked.
    p.Show(0);
    EXPECT_EQ(p.page.IsDlgButtonChecked(FieldDlg::kSafeTypes), 0) << "kept for the next field";
}

// The pages inside the step: a field's node shows the Field page, the group
// the Fields page; a length refused while another field is clicked keeps
// the step on its field.
TEST_F(FieldPagesTest, StepShowsThePagesAndARefusedLengthKeepsItsField) {
    // The config and data folders live in a temporary folder for this test alone.
    tessel::testing::TempFolder temp{"appui-fieldpages"};
    auto state = NewTestAppState(temp.path("config"), temp.path("data"));
    std::vector<std::string> boxes;
    // Every message box is answered OK and its text recorded. The hook is restored at the end.
    const auto previous = tl::SetMessageHook([&](HWND, const CString& text, const CString&, unsigned) {
        boxes.push_back(Str(text));
        return tl::IDOK;
    });
    // The FieldPage is used only to build the three databases; the step gets clones of them.
    FieldPage shape;
    state->SourceConnection = std::make_unique<CTLAccessDatabaseConnectionInfo>();
    state->DestinationConnection = std::make_unique<CTLMSSQLDatabaseConnectionInfo>();
    state->SourceStructure.reset(shape.source->Clone(0));
    state->DestinationStructure.reset(shape.destination->Clone(0));
    state->Structure.reset(shape.structure->Clone(0));
    CVekStepConfig step(state.get());
    ASSERT_TRUE(step.Create());
    step.OnActivate();
    // The path runs root, database, tables group, then table "A"; the table's first child is its
    // Fields group.
    CVekStepConfigTreeElement* table =
        step.GetRootElement()->GetChildren()[0]->GetChildren()[0]->GetChildren()[0];
    CVekStepConfigTreeElement* fields = table->GetChildren()[0];
    step.SelectElement(fields);
    EXPECT_NE(qobject_cast<CVekConfigDialogFields*>(step.GetCurrentPage()), nullptr);
    CVekStepConfigTreeElement* price = fields->GetChildren()[2];
    step.SelectElement(price);
    auto* page = qobject_cast<FieldDlg*>(step.GetCurrentPage());
    ASSERT_NE(page, nullptr);
    auto* types = page->GetDlgItemAs<QComboBox>(FieldDlg::kNewType);
    const int decimal = types->findText("DECIMAL");
    ASSERT_GE(decimal, 0);
    types->setCurrentIndex(decimal);
    emit types->activated(decimal);
    auto* length = page->GetDlgItemAs<QLineEdit>(FieldDlg::kLength);
    length->selectAll();
    // Length 1 is not above price's scale 2, but it is not judged until the selection moves.
    QTest::keyClicks(length, "1");
    // The list is emptied so only boxes raised by the next selection count.
    boxes.clear();
    step.SelectElement(fields->GetChildren()[1]);
    // The refused length keeps the step on price.
    EXPECT_EQ(step.GetCurrentElement(), price);
    EXPECT_EQ(boxes, std::vector<std::string>{WindowText(4157)});
    auto* field = dynamic_cast<CTLFieldInfo*>(price->GetObject());
    // The model keeps 10 because the refused text was never written.
    EXPECT_EQ(field->GetSQLLength(), 10);
    // The second click goes: the refused length was put back.
    step.SelectElement(fields->GetChildren()[1]);
    EXPECT_EQ(step.GetCurrentElement(), fields->GetChildren()[1]);
    tl::SetMessageHook(previous);
}
