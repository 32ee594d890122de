// The Customization step as a person meets it: what the structure tree shows
// for small structures (labels, check marks, status roll-up and the status
// panel's text), what a click on a check mark does, that the rules reach
// nodes whose items are not made yet, and that the page shown saves what is
// typed in it before the step is left - or keeps the user on the step.
#include "CTLAccessDatabaseConnectionInfo.h"
#include "CTLAccessIndexInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLFieldInfo.h"
#include "CTLFilterInfo.h"
#include "CTLIndexInfo.h"
#include "CTLMSSQLDatabaseConnectionInfo.h"
#include "CTLTableInfo.h"
#include "CTesselClassFactory.h"
#include "CVekConfigDialog.h"
#include "CVekStepConfig.h"
#include "CVekStepConfigTree.h"
#include "CVekWarning.h"
#include "MessageHook.h"
#include "Profile.h"
#include "QtText.h"
#include "TempFolder.h"
#include "TesselEntry.h"
#include "WindowResources.h"
#include "WindowTestSupport.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// One field for AddTable. Selected and nullable both default to 1, so {u"ID"} is a checked
// nullable field and {u"Must", 0, 0} is an unchecked NOT NULL field.
struct FieldSpec {
    std::u16string name;
    int selected = 1;
    int nullable = 1;
};

// Decides the single index AddTable puts on the first field: none, a primary key or a unique
// index. The On forms leave that index selected and the Off forms leave it unselected.
enum class Key { None, PrimaryOn, PrimaryOff, UniqueOn, UniqueOff };

// Builds an Access table with the given fields in order, moves it into db and returns a raw
// pointer to it. The pointer is valid only while db keeps the table.
CTLTableInfo* AddTable(CTLDatabaseInfo& db, const std::u16string& name, const std::vector<FieldSpec>& fields,
                       Key key = Key::PrimaryOn) {
    std::unique_ptr<CTLTableInfo> table(g_ClassFactory.CreateTableInfo(DB_ACCESS));
    table->SetSrcName(CString(name));
    table->SetName(CString(name));
    // The pointer is taken before the table is moved into db, because every later step still works
    // on the same table through it.
    CTLTableInfo* raw = table.get();
    for (const FieldSpec& f : fields) {
        std::unique_ptr<CTLFieldInfo> field(g_ClassFactory.CreateFieldInfo(DB_ACCESS));
        field->SetName(CString(f.name));
        field->SetSrcName(CString(f.name));
        field->SetNULLable(f.nullable);
        raw->AddField(std::move(field));
    }
    // The index covers the first field, so a table without fields gets no index whatever key asks
    // for.
    if (key != Key::None && !raw->Fields.empty()) {
        std::unique_ptr<CTLIndexInfo> index(g_ClassFactory.CreateIndexInfo(DB_ACCESS));
        // PrimaryOn and PrimaryOff both make a primary key named "PrimaryKey". The Unique forms
        // make a non-primary "Unique1". Every index made here is unique.
        const bool primary = key == Key::PrimaryOn || key == Key::PrimaryOff;
        index->SetName(primary ? CString(u"PrimaryKey") : CString(u"Unique1"));
        index->SetPrimaryKey(primary ? 1 : 0);
        index->SetUnique(1);
        // The index refers to the first field by that field's ID, so the field must already be in
        // the table.
        index->Fields.push_back(std::make_unique<CTLAccessIndexFieldInfo>(raw->Fields.front()->GetID(), 1));
        raw->AddIndex(std::move(index));
    }
    // From here on table is empty and only raw reaches the table.
    db.AddTable(std::move(table));
    // Selections after adding: a child added may take its parent's flag.
    raw->SetSelected(1);
    for (size_t i = 0; i < fields.size(); ++i)
        raw->Fields[i]->SetSelected(fields[i].selected);
    // Indexes holds at most the one index made above. It is selected only for PrimaryOn and
    // UniqueOn, and with Key::None nothing is set.
    if (!raw->Indexes.empty()) raw->Indexes.front()->SetSelected(key == Key::PrimaryOn || key == Key::UniqueOn);
    return raw;
}

// An empty Access structure owned by the caller, ready for AddTable.
std::unique_ptr<CTLDatabaseInfo> NewStructure() {
    return std::unique_ptr<CTLDatabaseInfo>(g_ClassFactory.CreateDatabaseInfo(DB_ACCESS));
}

std::string Utf8Of(const CString& text) {
    return text.ToUtf8();
}
// The text of a window string id, so expectations compare against the same resources the step
// shows.
std::string WindowText(unsigned id) {
    return quillon::LoadWindowString(id).toStdString();
}

// A page standing in for an option page: what is "typed" in it is the new
// name of the table shown, written into the model by SaveIfModified; with
// refuse set it holds an invalid text and may not be left.
class StandInPage : public CVekConfigDialog {
public:
    StandInPage() : CVekConfigDialog(0) {}
    // Counts every call, and the calls that show messages separately. A refusal returns before
    // typed is touched, so the text waits for a later call. An accepted text renames the shown
    // object, is emptied so a second call renames nothing, and asks for a tree refresh so the
    // label follows. With nothing typed the call just accepts.
    bool SaveIfModified(bool showMessages) override {
        ++saves;
        if (showMessages) ++savesWithMessages;
        if (refuse) return false;
        if (!typed.IsEmpty() && GetElement() && GetElement()->GetObject()) {
            GetElement()->GetObject()->SetName(typed);
            typed.Empty();
            RefreshTree();
        }
        return true;
    }
    CString typed;
    bool refuse = false;
    int saves = 0;
    int savesWithMessages = 0;
};

class ConfigStepTest : public ::testing::Test {
protected:
    // Runs once before any test of the suite. A failed init stops the suite.
    static void SetUpTestSuite() { ASSERT_TRUE(TesselInit(CString())); }

    // Each test gets a new app state in its own temp folders. The message hook records box texts
    // in m_boxes and answers OK, so no box waits for a person. Both connections are Access files,
    // and the destination's file name later becomes the database node's label.
    void SetUp() override {
        m_state = quillon::testing::NewTestAppState(m_temp.path("config"), m_temp.path("data"));
        m_previousHook = tl::SetMessageHook([this](HWND, const CString& text, const CString&, unsigned) {
            m_boxes.push_back(text.ToUtf8());
            return tl::IDOK;
        });
        auto source = std::make_unique<CTLAccessDatabaseConnectionInfo>();
        source->SetDatabaseName(CString("/data/from.accdb"));
        auto destination = std::make_unique<CTLAccessDatabaseConnectionInfo>();
        destination->SetDatabaseName(CString("/data/to.accdb"));
        m_state->SourceConnection = std::move(source);
        m_state->DestinationConnection = std::move(destination);
    }
    // Restores the earlier hook, since the installed lambda writes into this fixture's m_boxes.
    void TearDown() override { tl::SetMessageHook(m_previousHook); }

    // The step shown on the structure: source and destination as read are
    // copies of it; the version text is the destination's.
    std::unique_ptr<CVekStepConfig> Open(std::unique_ptr<CTLDatabaseInfo> structure,
                                         const CString& version = CString()) {
        // Source and destination are separate clones. The structure passed in becomes
        // m_state->Structure, which the leaving tests read after OnLeave.
        m_state->SourceStructure.reset(structure->Clone(0));
        m_state->DestinationStructure.reset(structure->Clone(0));
        // Only the destination clone gets the version text, for example the Azure text of one
        // table case.
        m_state->DestinationStructure->SetVersion(version);
        m_state->Structure = std::move(structure);
        auto step = std::make_unique<CVekStepConfig>(m_state.get());
        // A failed Create is recorded but the step is still activated and returned, so the test
        // goes on to report what follows.
        EXPECT_TRUE(step->Create());
        step->OnActivate();
        return step;
    }

    // The root's first child is the database node, and its first child is the tables group. at()
    // throws when either is missing.
    static CVekStepConfigTreeElement* TablesGroup(CVekStepConfig& step) {
        auto* database = step.GetRootElement()->GetChildren().at(0);
        return database->GetChildren().at(0);
    }
    // Matches on the table object's current name, not the label, so a renamed table is found by
    // its new name. Returns nullptr when nothing matches.
    static CVekStepConfigTreeElement* TableNode(CVekStepConfig& step, const char16_t* name) {
        for (CVekStepConfigTreeElement* table : TablesGroup(step)->GetChildren())
            if (table->GetObject()->GetName() == CString(name)) return table;
        return nullptr;
    }
    // The text the status panel shows for the node. The level is dropped.
    static std::string Message(const CVekStepConfigTreeElement* element) {
        CString message;
        WarningLevel level;
        CVekWarning::StatusText(element, message, level);
        return Utf8Of(message);
    }

    // Declared before m_state, so the state is destroyed before its temp folders are removed.
    tessel::testing::TempFolder m_temp{"appui-config"};
    std::unique_ptr<CVekAppState> m_state;
    tl::MessageHookFunction m_previousHook;
    std::vector<std::string> m_boxes;
};

// Each case builds a single "Orders" table, opens a new step and checks the node's status, mark,
// text, the database roll-up and whether the step may be left.
TEST_F(ConfigStepTest, TableNodesRollUpTheirStatusChecksAndTexts) {
    // 70 characters, which the cases below treat as a field name with an error.
    const std::u16string longName(70, u'x');
    const struct Case {
        const char* why;
        std::vector<FieldSpec> fields;
        Key key;
        const char* version;
        // The table node's expected status code.
        int status;
        TreeCheckState check;
        // The string id whose text the status panel must show.
        unsigned message;
    } cases[] = {
        {"a selected primary key: nothing to report", {{u"ID"}, {u"Name"}}, Key::PrimaryOn, "", 0, kCheckChecked,
         5209},
        {"the primary key off: no key for the rows", {{u"ID"}}, Key::PrimaryOff, "", 109, kCheckPartly, 4588},
        {"no primary key: the first unique index decides", {{u"ID"}}, Key::UniqueOn, "", 0, kCheckChecked, 5209},
        {"no primary key, the unique index off", {{u"ID"}}, Key::UniqueOff, "", 109, kCheckPartly, 4588},
        {"no key at all", {{u"ID"}}, Key::None, "", 109, kCheckChecked, 4588},
        {"no key, but the destination is an Azure server", {{u"ID"}}, Key::None, "Microsoft SQL AZURE (RTM)", 0,
         kCheckChecked, 5209},
        {"an unchecked NOT NULL field without a default warns the table",
         {{u"ID"}, {u"Must", 0, 0}},
         Key::PrimaryOn,
         "",
         102,
         kCheckPartly,
         5255},
        {"an unchecked field with an error does not make the table wrong",
         {{u"ID"}, {longName, 0}},
         Key::PrimaryOn,
         "",
         0,
         kCheckPartly,
         5209},
        {"a checked field with an error does", {{u"ID"}, {longName}}, Key::PrimaryOn, "", 2, kCheckChecked, 5205},
        {"an error below outweighs the missing key", {{u"ID"}, {longName}}, Key::None, "", 2, kCheckChecked, 5205},
    };
    // A new structure and a new step per case, so no state carries from one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto structure = NewStructure();
        AddTable(*structure, u"Orders", c.fields, c.key);
        auto step = Open(std::move(structure), CString(c.version));
        CVekStepConfigTreeElement* table = TableNode(*step, u"Orders");
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->GetStatus(), c.status);
        EXPECT_EQ(table->GetCheckState(), c.check);
        EXPECT_EQ(Message(table), WindowText(c.message));
        // The database rolls the table's state up once more.
        const int database = step->GetRootElement()->GetChildren().at(0)->GetStatus();
        // Worked roll-up: status 0 gives 0, status 2 gives 2, and statuses 102 and 109 give 102.
        // Any nonzero value up to 100 maps to 2 and anything above 100 maps to 102.
        EXPECT_EQ(database, c.status == 0 ? 0 : c.status <= 100 ? 2 : 102);
        // With 0 or 109 the step may be left, with 2 it may not.
        EXPECT_EQ(step->CanLeave(true), c.status == 0 || c.status > 100) << "leaving only without an error";
        // &c - cases is the case's index, 0 to 9, which names the screenshot.
        quillon::testing::SaveScreenshot(*step, QStringLiteral("ConfigStep-case-%1").arg(&c - cases));
    }
}

// Three tables: a plain one, one with an SQL filter, and "History_Store", which the tree must
// leave out.
TEST_F(ConfigStepTest, LabelsPicturesAndTheHistoryTable) {
    auto structure = NewStructure();
    AddTable(*structure, u"Customers", {{u"ID"}, {u"Name"}});
    CTLTableInfo* orders = AddTable(*structure, u"Orders", {{u"ID"}});
    std::unique_ptr<CTLFilterInfo> filter(g_ClassFactory.CreateFilterInfo(DB_ACCESS));
    filter->SetSQLQuery(CString(u"ID > 3"));
    filter->SetUseSQLQuery(1);
    orders->SetFilter(filter.get());
    AddTable(*structure, u"History_Store", {{u"ID"}});
    auto step = Open(std::move(structure));
    ASSERT_NE(orders->GetFilter(), nullptr) << "the fixture needs a filter the table keeps";

    std::vector<std::string> labels;
    for (CVekStepConfigTreeElement* table : TablesGroup(*step)->GetChildren())
        labels.push_back(Utf8Of(table->GetLabel()));
    // Orders carries the text of string 5055 in parentheses, and the history table is not in the
    // list.
    const std::vector<std::string> expected = {"Customers", "Orders (" + WindowText(5055) + ")"};
    EXPECT_EQ(labels, expected) << "the history table is not shown";
    // Tables.at(2) is History_Store, left unselected in the edited structure.
    EXPECT_FALSE(step->GetEditedStructure()->Tables.at(2)->GetSelected()) << "and not copied";
    // The database node shows only the destination's file name, without its folder.
    EXPECT_EQ(Utf8Of(step->GetRootElement()->GetChildren().at(0)->GetLabel()), "to.accdb");

    CVekStepConfigTreeElement* customers = TableNode(*step, u"Customers");
    const auto& groups = customers->GetChildren();
    // Every table node has three groups. The third stays empty here because AddTable makes no
    // foreign keys.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(Utf8Of(groups[0]->GetLabel()), WindowText(5052));
    EXPECT_EQ(Utf8Of(groups[2]->GetLabel()), WindowText(5054));
    EXPECT_EQ(groups[2]->GetCheckState(), kCheckNone) << "an empty group has no mark";
    // rfind with position 0 is a prefix test: the label must start with "Name (".
    EXPECT_EQ(Utf8Of(groups[0]->GetChildren().at(1)->GetLabel()).rfind("Name (", 0), 0u);
    // Pictures: the primary key's own, and a table's warning picture.
    EXPECT_EQ(groups[1]->GetChildren().at(0)->GetImage(), 7);
    EXPECT_EQ(customers->GetImage(), 2);
    // Gives the second field the 70-character name that the cases above count as an error.
    // RefreshTree then recomputes the pictures.
    groups[0]->GetChildren().at(1)->GetObject()->SetName(CString(std::u16string(70, u'y')));
    step->RefreshTree();
    EXPECT_EQ(customers->GetImage(), 12) << "an error below: the table's error picture";
    EXPECT_EQ(groups[0]->GetChildren().at(1)->GetImage(), 14) << "the field's own";
}

// Builds bare nodes without a step: one node of the case's kind and status, with child nodes that
// have no objects.
TEST_F(ConfigStepTest, StatusTextsDependOnTheKindOfNode) {
    struct Child {
        ConfigTreeNodeKind kind;
        int status;
    };
    const struct Case {
        const char* why;
        ConfigTreeNodeKind kind;
        int status;
        std::vector<Child> children;
        std::string message; // a string id's text when numeric
        WarningLevel level;
    } cases[] = {
        {"a field's type mapping warning", kNodeField, 114, {}, "5265", kLevelWarning},
        {"the same code on an index says nothing", kNodeIndex, 114, {}, "5209", kLevelNone},
        {"two warned groups of a table",
         kNodeTable,
         102,
         {{kNodeFields, 102}, {kNodeIndexes, 102}},
         "5258",
         kLevelWarning},
        {"only the indexes warned",
         kNodeTable,
         102,
         {{kNodeFields, 0}, {kNodeIndexes, 102}},
         "5256",
         kLevelWarning},
        {"an error below, but no group names it",
         kNodeTable,
         2,
         {{kNodeFields, 0}, {kNodeIndexes, 108}},
         "5209",
         kLevelError},
        {"an error in the foreign keys", kNodeTable, 2, {{kNodeForeignKeys, 2}}, "5207", kLevelError},
        {"a mapping code on a table names the fields group",
         kNodeTable,
         107,
         {{kNodeFields, 102}},
         "5250",
         kLevelWarning},
        {"unmapped: nothing to report", kNodeField, 10, {}, "5209", kLevelNone},
        {"autoincrement without a key is an error as 59", kNodeField, 59, {}, "5260", kLevelError},
        {"and a warning as 103", kNodeField, 103, {}, "5260", kLevelWarning},
        {"a warning below the database", kNodeDatabase, 102, {}, "5254", kLevelWarning},
        {"an error below a fields group", kNodeFields, 2, {}, "5201", kLevelError},
        {"an error below the tables group", kNodeTables, 2, {}, "5200", kLevelError},
        {"an error below an indexes group", kNodeIndexes, 2, {}, "5202", kLevelError},
        {"an error below a foreign-keys group", kNodeForeignKeys, 2, {}, "5203", kLevelError},
        {"a warning below the tables group", kNodeTables, 102, {}, "5250", kLevelWarning},
        {"a warning below a fields group", kNodeFields, 102, {}, "5251", kLevelWarning},
        {"a warning below an indexes group", kNodeIndexes, 102, {}, "5252", kLevelWarning},
        {"a warning below a foreign-keys group", kNodeForeignKeys, 102, {}, "5253", kLevelWarning},
        {"a built-in text",
         kNodeIndex,
         54,
         {},
         "Incorrect relation error: field length doesn\u2019t match Index length for this field.",
         kLevelError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CVekStepConfigTreeElement node;
        node.SetKind(c.kind);
        // The case keeps the code as an int and casts it to the model's error type.
        node.SetStatus(static_cast<TLTypeErrors>(c.status));
        for (const Child& child : c.children)
            node.AddChild(child.kind, nullptr)->SetStatus(static_cast<TLTypeErrors>(child.status));
        CString message;
        WarningLevel level;
        CVekWarning::StatusText(&node, message, level);
        // Only digits means a string id. The built-in text case holds letters and is compared as
        // it stands.
        const bool numeric = c.message.find_first_not_of("0123456789") == std::string::npos;
        // A marked node always says why: the string library holds the text.
        EXPECT_FALSE(message.IsEmpty()) << "no text for " << c.message;
        EXPECT_EQ(Utf8Of(message), numeric ? WindowText(std::stoul(c.message)) : c.message);
        EXPECT_EQ(level, c.level);
    }
}

// Clicks go to the real tree at each item's check picture, the way a person would click.
TEST_F(ConfigStepTest, ClickingAGroupsMarkChecksItsChildren) {
    auto structure = NewStructure();
    // ID is checked while A and B are not, so the fields group starts partly checked.
    AddTable(*structure, u"Orders", {{u"ID"}, {u"A", 0}, {u"B", 0}});
    auto step = Open(std::move(structure));
    step->show();
    CVekStepConfigTreeElement* table = TableNode(*step, u"Orders");
    CVekStepConfigTreeElement* fields = table->GetChildren().at(0);
    CVekStepConfigTreeElement* indexes = table->GetChildren().at(1);
    ASSERT_EQ(fields->GetCheckState(), kCheckPartly);
    CVekStepConfigTree* tree = step->GetTree();
    // Expanding the table makes its group items, whose picture rectangles the clicks need.
    table->GetItem()->setExpanded(true);
    // The click lands on the centre of the group's check picture, in viewport coordinates.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->StateImageRect(fields->GetItem()).center());
    EXPECT_EQ(fields->GetCheckState(), kCheckUnchecked) << "partly checked: a click unchecks every field";
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->StateImageRect(fields->GetItem()).center());
    EXPECT_EQ(fields->GetCheckState(), kCheckChecked) << "unchecked: a click checks every field";
    for (CVekStepConfigTreeElement* field : fields->GetChildren())
        EXPECT_TRUE(field->GetObject()->GetSelected());
    EXPECT_EQ(table->GetCheckState(), kCheckChecked);

    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->StateImageRect(indexes->GetItem()).center());
    EXPECT_EQ(indexes->GetCheckState(), kCheckUnchecked);
    EXPECT_EQ(table->GetCheckState(), kCheckPartly) << "the table follows its groups";
    EXPECT_EQ(table->GetStatus(), 109) << "and misses its key";
    quillon::testing::SaveScreenshot(*step, QStringLiteral("ConfigStep-indexes-off"));

    // An object that cannot be indexed refuses the mark and says why.
    indexes->GetItem()->setExpanded(true);
    CVekStepConfigTreeElement* key = indexes->GetChildren().at(0);
    ASSERT_NE(key->GetItem(), nullptr);
    // The index object itself is marked as not indexable before the click.
    key->GetObject()->SetIndexOff(1);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->StateImageRect(key->GetItem()).center());
    EXPECT_FALSE(key->GetObject()->GetSelected());
    // The refusal shows exactly one box, whose text is string 4161.
    EXPECT_EQ(m_boxes, std::vector<std::string>{WindowText(4161)});
}

// Only a mapping recorded for a different source engine is undone: a server mapping is reset,
// while an Access mapping or no mapping (0) is kept.
TEST_F(ConfigStepTest, AFieldMappedForAnotherSourceEngineIsReset) {
    const struct {
        const char* why;
        int lastSource;
        bool reset;
    } cases[] = {{"mapped for a server source", DB_MSSQL, true},
                 {"mapped for this source", DB_ACCESS, false},
                 {"never mapped", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto structure = NewStructure();
        // ID starts unchecked, mapped to TEXT and not indexable, and its index is off and
        // unselected.
        CTLTableInfo* table = AddTable(*structure, u"Orders", {{u"ID", 0}, {u"Name"}});
        CTLFieldInfo* id = table->Fields.front().get();
        id->SetTypeMapped(CString(u"TEXT"));
        id->SetDbTypeSrcLast(c.lastSource);
        id->SetIndexOff(1);
        table->Indexes.front()->SetSelected(0);
        table->Indexes.front()->SetIndexOff(1);
        auto step = Open(std::move(structure));
        CTLTableInfo* edited = step->GetEditedStructure()->Tables.front().get();
        CTLFieldInfo* field = edited->Fields.front().get();
        EXPECT_EQ(field->GetTypeMapped().IsEmpty(), c.reset);
        EXPECT_EQ(field->GetSelected() != 0, c.reset);
        EXPECT_EQ(field->GetIndexOff() == 0, c.reset);
        EXPECT_EQ(edited->Indexes.front()->GetSelected() != 0, c.reset) << "its index is on again";
        // In every case the last source becomes DB_ACCESS after opening.
        EXPECT_EQ(field->GetDbTypeSrcLast(), DB_ACCESS) << "the mapping now belongs to this source";
    }
}

// Three tables of six fields each, so the last field of C has no tree item yet when the step
// opens.
TEST_F(ConfigStepTest, ObjectsThatCannotBeIndexedAreOffBeforeTheirItemsAreMade) {
    auto structure = NewStructure();
    std::vector<FieldSpec> fields;
    for (int i = 0; i < 6; ++i)
        fields.push_back({u"F" + std::u16string(1, char16_t(u'0' + i))});
    for (const char16_t* name : {u"A", u"B", u"C"})
        AddTable(*structure, name, fields);
    // Only C's last field, F5, is marked as not indexable.
    structure->Tables.back()->Fields.back()->SetIndexOff(1);
    auto step = Open(std::move(structure));

    CVekStepConfigTreeElement* table = TableNode(*step, u"C");
    CVekStepConfigTreeElement* last = table->GetChildren().at(0)->GetChildren().back();
    ASSERT_EQ(last->GetItem(), nullptr) << "the fixture needs a field without its item";
    EXPECT_FALSE(last->GetObject()->GetSelected());
    EXPECT_EQ(last->GetCheckState(), kCheckUnchecked);
    EXPECT_EQ(table->GetCheckState(), kCheckPartly);

    // Leaving stores it so, item or not.
    ASSERT_TRUE(step->CanLeave(true));
    // OnLeave writes into m_state->Structure, which is checked against the field that had no item.
    step->OnLeave();
    EXPECT_FALSE(m_state->Structure->Tables.back()->Fields.back()->GetSelected());
}

TEST_F(ConfigStepTest, ThePageShownSavesWhatIsTypedBeforeTheStepIsLeft) {
    const struct {
        const char* why;
        bool refuse;
        bool leaves;
        const char* stored;
    } cases[] = {{"a name still typed survives leaving", false, true, "Invoices"},
                 {"an invalid text keeps the user here", true, false, "Orders"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto structure = NewStructure();
        AddTable(*structure, u"Customers", {{u"ID"}});
        AddTable(*structure, u"Orders", {{u"ID"}});
        auto page = new StandInPage;
        auto step = Open(std::move(structure));
        step->SetPage(kNodeTable, page);
        CVekStepConfigTreeElement* orders = TableNode(*step, u"Orders");
        step->SelectElement(orders);
        ASSERT_EQ(step->GetCurrentPage(), page);
        ASSERT_EQ(step->GetCurrentElement(), orders);
        page->refuse = c.refuse;
        // Set before selecting another node, so the page already refuses when the step asks it to
        // save.
        if (c.refuse) {
            // No other node while the page refuses.
            step->SelectElement(TableNode(*step, u"Customers"));
            EXPECT_EQ(step->GetCurrentElement(), orders);
        }
        page->typed = CString(u"Invoices");
        // A baseline, since selecting nodes may already have asked the page to save. CanLeave must
        // add exactly one call with messages.
        const int saves = page->savesWithMessages;
        EXPECT_EQ(step->CanLeave(true), c.leaves);
        EXPECT_EQ(page->savesWithMessages, saves + 1) << "asked, with its messages";
        // OnLeave runs only when leaving is allowed. Otherwise the stored name must stay "Orders".
        if (c.leaves) step->OnLeave();
        // Tables.back() is Orders, the second table added.
        EXPECT_EQ(Utf8Of(m_state->Structure->Tables.back()->GetName()), c.leaves ? c.stored : "Orders");
        if (!c.leaves) continue;
        // Coming back shows the stored edit.
        step->OnActivate();
        EXPECT_NE(TableNode(*step, u"Invoices"), nullptr);
    }
}

// Whether the destination is asked to recreate its triggers depends on the version recorded in the
// profile.
TEST_F(ConfigStepTest, NewerTriggersOfADriverAreMadeAgain) {
    const struct {
        const char* why;
        int stored; // the server's recorded version, -1 none
        int recreate;
    } cases[] = {{"no version recorded yet", -1, 1}, {"the version the driver offers", 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A separate config folder per case ("config--1", "config-1"), so a value written in one
        // case is not read in the next.
        m_state = quillon::testing::NewTestAppState(m_temp.path("config-" + std::to_string(c.stored)),
                                                   m_temp.path("data"));
        // The profile value is written only when the case has a version. With -1 the key stays
        // absent.
        if (c.stored >= 0) m_state->GetProfile().WriteProfileInt(u"ModifiedTriggers", u"8", c.stored);
        m_state->SourceConnection = std::make_unique<CTLAccessDatabaseConnectionInfo>();
        // The destination is a server connection, unlike the Access pair SetUp made.
        m_state->DestinationConnection = std::make_unique<CTLMSSQLDatabaseConnectionInfo>();
        auto structure = NewStructure();
        AddTable(*structure, u"Orders", {{u"ID"}});
        m_state->SourceStructure.reset(structure->Clone(0));
        // The destination structure is an empty server structure rather than a clone, so Open is
        // not used here.
        m_state->DestinationStructure.reset(g_ClassFactory.CreateDatabaseInfo(DB_MSSQL));
        m_state->Structure = std::move(structure);
        CVekStepConfig step(m_state.get());
        ASSERT_TRUE(step.Create());
        step.OnActivate();
        // 1 when no version is recorded, 0 when the recorded version is 1.
        EXPECT_EQ(m_state->DestinationConnection->GetRecreateTriggers(), c.recreate);
        EXPECT_EQ(m_state->SourceConnection->GetRecreateTriggers(), 0) << "Access offers no triggers";
    }
}

} // namespace
