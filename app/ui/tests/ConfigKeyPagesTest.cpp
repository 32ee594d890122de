// The index and foreign-key pages of the customization step, driven as a
// person would: what the Indexes and Foreign keys lists show (only the
// selected objects, errors first, with their pictures, in the order the
// Fields list shares) and where a double click goes; what the Index and
// Foreign key pages show (sorted columns, column pairs, actions, the
// destination's names); how a typed name is
// checked (without the blanks around it, in any letter case, never empty,
// within the object's name space) and stored; and the step showing these
// pages for its nodes, keeping the user on a refused name and committing a
// renamed index.
#include "CTLAccessForeignKeyInfo.h"
#include "CTLAccessIndexInfo.h"
#include "CVekAppState.h"
#include "CVekConfigDialogFK.h"
#include "CVekConfigDialogFKS.h"
#include "CVekConfigDialogFields.h"
#include "CVekConfigDialogIndex.h"
#include "CVekConfigDialogIndexes.h"
#include "CVekStepConfig.h"
#include "CVekStepConfigTree.h"
#include "ConfigPageTestSupport.h"
#include "TempFolder.h"
#include "TesselEntry.h"
#include "WindowResources.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace quillon::testing;

namespace {

// A foreign key whose actions the test chooses, any value: the drivers map
// theirs to the few their engine knows.
class ActionKey : public CTLAccessForeignKeyInfo {
public:
    int update = 0;
    int remove = 0;
    ForeignActions GetActionUpdate() override { return static_cast<ForeignActions>(update); }
    ForeignActions GetActionDelete() override { return static_cast<ForeignActions>(remove); }
};

// Notes (ID, CustomerID), Customers (ID, Name; PrimaryKey, CustKey) and
// Orders (ID, CustomerID, B, A; PrimaryKey, idx on (B, A), Other, and Off,
// which is not selected), with the foreign keys fkCustomers (CustomerID ->
// Customers.ID), fkPair (A -> Customers.ID, B -> Customers.ID) and fkOff
// (not selected) on Orders and fkTaken (CustomerID -> Customers.ID) on
// Notes; the nodes as the step makes them (the groups kept are Orders').
struct Structure {
    std::unique_ptr<CTLDatabaseInfo> database = MakeDatabase(
        DB_ACCESS,
        {{u"Notes", 0, 0, {{u"ID", u"LONG"}, {u"CustomerID", u"LONG"}}},
         {u"Customers", 0, 0, {{u"ID", u"LONG"}, {u"Name", u"TEXT"}}},
         {u"Orders", 0, 0, {{u"ID", u"LONG"}, {u"CustomerID", u"LONG"}, {u"B", u"LONG"}, {u"A", u"LONG"}}}});
    CTLTableInfo* notes = database->Tables[0].get();
    CTLTableInfo* customers = database->Tables[1].get();
    CTLTableInfo* orders = database->Tables[2].get();
    std::unique_ptr<CVekStepConfigTreeElement> root = std::make_unique<CVekStepConfigTreeElement>();
    // The groups of Orders.
    CVekStepConfigTreeElement* indexes = nullptr;
    CVekStepConfigTreeElement* keys = nullptr;

    Structure() {
        AddIndex(customers, u"PrimaryKey", {u"ID"}, true);
        AddIndex(customers, u"CustKey", {u"Name"});
        AddIndex(orders, u"PrimaryKey", {u"ID"}, true);
        AddIndex(orders, u"idx", {u"B", u"A"});
        AddIndex(orders, u"Other", {u"CustomerID"});
        AddIndex(orders, u"Off", {u"A"})->SetSelected(0);
        AddKey(orders, u"fkCustomers", customers, {{u"CustomerID", u"ID"}});
        AddKey(orders, u"fkPair", customers, {{u"A", u"ID"}, {u"B", u"ID"}});
        AddKey(orders, u"fkOff", customers, {{u"B", u"ID"}})->SetSelected(0);
        AddKey(notes, u"fkTaken", customers, {{u"CustomerID", u"ID"}});
        CVekStepConfigTreeElement* tables =
            root->AddChild(kNodeDatabase, database.get())->AddChild(kNodeTables, nullptr);
        for (const auto& table : database->Tables) {
            CVekStepConfigTreeElement* node = tables->AddChild(kNodeTable, table.get());
            CVekStepConfigTreeElement* fields = node->AddChild(kNodeFields, nullptr);
            for (const auto& field : table->Fields)
                fields->AddChild(kNodeField, field.get());
            indexes = node->AddChild(kNodeIndexes, nullptr);
            for (const auto& index : table->Indexes)
                indexes->AddChild(kNodeIndex, index.get());
            keys = node->AddChild(kNodeForeignKeys, nullptr);
            for (const auto& key : table->ForeignKeys)
                keys->AddChild(kNodeForeignKey, key.get());
        }
    }

    static CTLIndexInfo* AddIndex(CTLTableInfo* table, const char16_t* name,
                                  std::vector<const char16_t*> columns, bool primary = false) {
        std::unique_ptr<CTLIndexInfo> index(g_ClassFactory.CreateIndexInfo(DB_ACCESS));
        index->SetName(name);
        index->SetPrimaryKey(primary ? 1 : 0);
        for (const char16_t* column : columns)
            index->Fields.push_back(
                std::make_unique<CTLAccessIndexFieldInfo>(table->GetFieldByName(column)->GetID(), 1));
        CTLIndexInfo* raw = index.get();
        table->AddIndex(std::move(index));
        raw->SetSelected(1);
        return raw;
    }
    static ActionKey* AddKey(CTLTableInfo* table, const char16_t* name, CTLTableInfo* referenced,
                             std::vector<std::pair<const char16_t*, const char16_t*>> pairs) {
        auto key = std::make_unique<ActionKey>();
        key->SetName(name);
        key->SetRefTableID(referenced->GetID());
        for (const auto& [column, refColumn] : pairs)
            key->Fields.push_back(std::make_unique<CTLAccessForeignKeyFieldInfo>(
                table->GetFieldByName(column)->GetID(), referenced->GetFieldByName(refColumn)->GetID()));
        ActionKey* raw = key.get();
        table->AddForeignKey(std::move(key));
        raw->SetSelected(1);
        return raw;
    }
    // The node of the object of that name in the group.
    static CVekStepConfigTreeElement* Node(CVekStepConfigTreeElement* group, const char* name) {
        for (CVekStepConfigTreeElement* child : group->GetChildren())
            if (child->GetObject()->GetName().ToUtf8() == name) return child;
        return nullptr;
    }
};

// A stand-in step that remembers where a page sent the selection.
class RecordingHost : public PageHost {
public:
    void SelectElement(CVekStepConfigTreeElement* element) override { selected = element; }
    CVekStepConfigTreeElement* selected = nullptr;
};

// A double click as a person makes it: the press that picks the row first.
void DoubleClick(QTreeWidget* list, QTreeWidgetItem* item) {
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

std::vector<std::string> Rows(QTreeWidget* list) {
    std::vector<std::string> rows;
    for (int i = 0; list && i < list->topLevelItemCount(); ++i)
        rows.push_back(list->topLevelItem(i)->text(0).toStdString());
    return rows;
}

std::vector<std::string> ComboItems(QComboBox* box) {
    std::vector<std::string> items;
    for (int i = 0; box && i < box->count(); ++i)
        items.push_back(box->itemText(i).toStdString());
    return items;
}

} // namespace

TEST(KeyListPagesTest, ShowTheSelectedObjectsErrorsFirstAndGoToOneOnADoubleClick) {
    struct Row {
        const char* name;
        int image;
    };
    struct Case {
        const char* why;
        std::function<KeyListPage*()> make;
        bool indexes;
        std::vector<std::pair<const char*, int>> statuses; // set on the nodes
        std::vector<Row> rows;
        const char* screenshot;
    };
    const std::vector<Case> cases = {
        {"indexes: an error, a warning, a primary key; the unselected one left out",
         [] { return new CVekConfigDialogIndexes; },
         true,
         {{"idx", 106}, {"Other", 4}, {"Off", 4}},
         {{"Other", 2}, {"idx", 1}, {"PrimaryKey", 3}},
         "config-page-indexes"},
        {"a primary key's warning and error pictures are its own",
         [] { return new CVekConfigDialogIndexes; },
         true,
         {{"PrimaryKey", 4}, {"idx", 109}},
         {{"PrimaryKey", 5}, {"idx", 1}, {"Other", 0}},
         nullptr},
        {"foreign keys: the error first",
         [] { return new CVekConfigDialogFKS; },
         false,
         {{"fkPair", 5}, {"fkOff", 5}},
         {{"fkPair", 2}, {"fkCustomers", 0}},
         "config-page-foreign-keys"},
        {"a warning between",
         [] { return new CVekConfigDialogFKS; },
         false,
         {{"fkCustomers", 102}},
         {{"fkCustomers", 1}, {"fkPair", 0}},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Structure s;
        CVekStepConfigTreeElement* group = c.indexes ? s.indexes : s.keys;
        for (const auto& [name, status] : c.statuses)
            Structure::Node(group, name)->SetStatus(static_cast<TLTypeErrors>(status));
        RecordingHost host;
        std::unique_ptr<KeyListPage> page(c.make());
        ASSERT_TRUE(page->Create(0, &host));
        page->show();
        host.show();
        page->SetObject(group, nullptr, nullptr);
        QTreeWidget* list = page->List();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->headerItem()->text(0), quillon::LoadWindowString(c.indexes ? 5053 : 5054));
        std::vector<std::string> names;
        std::vector<int> images;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            names.push_back(list->topLevelItem(i)->text(0).toStdString());
            images.push_back(list->topLevelItem(i)->data(0, KeyListPage::kImageRole).toInt());
            EXPECT_FALSE(list->topLevelItem(i)->icon(0).isNull());
        }
        std::vector<std::string> expectedNames;
        std::vector<int> expectedImages;
        for (const Row& row : c.rows) {
            expectedNames.push_back(row.name);
            expectedImages.push_back(row.image);
        }
        EXPECT_EQ(names, expectedNames);
        EXPECT_EQ(images, expectedImages);
        EXPECT_TRUE(page->SaveIfModified(true)) << "the list edits nothing";
        if (c.screenshot) SaveScreenshot(*page, c.screenshot);

        // A double click on the last row goes to that object's node.
        DoubleClick(list, list->topLevelItem(list->topLevelItemCount() - 1));
        EXPECT_EQ(host.selected, Structure::Node(group, c.rows.back().name));
    }
}

// The Fields, Indexes and Foreign keys lists share one order: the edges of
// the error range (1 and 100) and the first warning (101) fall on the same
// side on every page, and a code of neither range goes with the rest.
TEST(KeyListPagesTest, EveryGroupListOrdersItsRowsByTheStatusRange) {
    using Rows = std::vector<std::pair<std::string, int>>; // object name, picture
    struct Case {
        const char* why;
        std::function<KeyListPage*()> make;
        ConfigTreeNodeKind group;
        std::vector<std::pair<const char*, int>> statuses;
        Rows rows;
    };
    const std::vector<Case> cases = {
        {"fields: both ends of the error range, then the first warning",
         [] { return new CVekConfigDialogFields; },
         kNodeFields,
         {{"CustomerID", 101}, {"B", 100}, {"A", 1}},
         {{"B", 2}, {"A", 2}, {"CustomerID", 1}, {"ID", 0}}},
        {"fields: a code below the ranges is listed with the rest",
         [] { return new CVekConfigDialogFields; },
         kNodeFields,
         {{"ID", -1}, {"A", 101}},
         {{"A", 1}, {"ID", 0}, {"CustomerID", 0}, {"B", 0}}},
        {"indexes: the last error before the first warning",
         [] { return new CVekConfigDialogIndexes; },
         kNodeIndexes,
         {{"PrimaryKey", 101}, {"Other", 100}},
         {{"Other", 2}, {"PrimaryKey", 4}, {"idx", 0}}},
        {"foreign keys: the first error code; a code below the ranges with the rest",
         [] { return new CVekConfigDialogFKS; },
         kNodeForeignKeys,
         {{"fkCustomers", -1}, {"fkPair", 1}},
         {{"fkPair", 2}, {"fkCustomers", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Structure s;
        // The group of that kind of Orders, the table the keys belong to.
        const auto& groups = s.keys->GetParent()->GetChildren();
        const auto group = std::find_if(groups.begin(), groups.end(), [&](CVekStepConfigTreeElement* node) {
            return node->GetKind() == c.group;
        });
        ASSERT_NE(group, groups.end());
        for (const auto& [name, status] : c.statuses)
            Structure::Node(*group, name)->SetStatus(static_cast<TLTypeErrors>(status));
        RecordingHost host;
        std::unique_ptr<KeyListPage> page(c.make());
        ASSERT_TRUE(page->Create(0, &host));
        page->SetObject(*group, nullptr, nullptr);
        QTreeWidget* list = page->List();
        ASSERT_NE(list, nullptr);
        Rows rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            const auto* object =
                reinterpret_cast<CTLObjectInfo*>(item->data(0, KeyListPage::kObjectRole).value<quintptr>());
            rows.emplace_back(object->GetName().ToUtf8(), item->data(0, KeyListPage::kImageRole).toInt());
        }
        EXPECT_EQ(rows, c.rows);
    }
}

TEST(IndexPageTest, ShowsTheFieldsSortedAndTheDestinationTablesIndexNames) {
    Structure s;
    // The destination as read holds the table in another letter case.
    auto destination = MakeDatabase(DB_ACCESS, {{u"ORDERS"}, {u"Customers"}});
    Structure::AddIndex(destination->Tables[0].get(), u"zeta", {});
    Structure::AddIndex(destination->Tables[0].get(), u"Alpha", {});
    Structure::AddIndex(destination->Tables[1].get(), u"NotThisTable", {});
    PageHost host;
    CVekConfigDialogIndex page;
    ASSERT_TRUE(page.Create(0, &host));
    page.SetObject(Structure::Node(s.indexes, "idx"), nullptr, destination.get());
    auto* fields = page.GetDlgItemAs<QTreeWidget>(CVekConfigDialogIndex::kFields);
    EXPECT_EQ(Rows(fields), (std::vector<std::string>{"A", "B"})) << "columns (B, A), sorted by text";
    EXPECT_EQ(fields->headerItem()->text(0), quillon::LoadWindowString(5070));
    auto* name = page.GetDlgItemAs<QComboBox>(CVekConfigDialogIndex::kName);
    EXPECT_EQ(ComboItems(name), (std::vector<std::string>{"Alpha", "zeta"}));
    EXPECT_EQ(name->currentText().toStdString(), "idx");
    EXPECT_FALSE(page.IsModified());
    SaveScreenshot(page, "config-page-index");

    // Another index shows its own fields; without a destination the box
    // offers nothing.
    page.SetObject(Structure::Node(s.indexes, "Other"), nullptr, nullptr);
    EXPECT_EQ(Rows(fields), std::vector<std::string>{"CustomerID"});
    EXPECT_EQ(ComboItems(name), std::vector<std::string>{});
    EXPECT_EQ(name->currentText().toStdString(), "Other");
}

TEST(ForeignKeyPageTest, ShowsTheColumnPairsAndTheActions) {
    Structure s;
    auto destination = MakeDatabase(DB_ACCESS, {{u"orders"}});
    Structure::AddKey(destination->Tables[0].get(), u"fkOld", destination->Tables[0].get(), {});
    PageHost host;
    CVekConfigDialogFK page;
    ASSERT_TRUE(page.Create(0, &host));
    CVekStepConfigTreeElement* pair = Structure::Node(s.keys, "fkPair");
    page.SetObject(pair, nullptr, destination.get());
    auto* columns = page.GetDlgItemAs<QTreeWidget>(CVekConfigDialogFK::kColumns);
    EXPECT_EQ(Rows(columns),
              (std::vector<std::string>{"Orders.A -> Customers.ID", "Orders.B -> Customers.ID"}));
    auto* name = page.GetDlgItemAs<QComboBox>(CVekConfigDialogFK::kName);
    EXPECT_EQ(ComboItems(name), std::vector<std::string>{"fkOld"});
    EXPECT_EQ(name->currentText().toStdString(), "fkPair");

    struct Case {
        int action;
        std::string text;
    };
    const std::vector<Case> cases = {{0, "None"},        {1, "Restrict"}, {2, "Cascade"}, {3, "Set NULL"},
                                     {4, "Set default"}, {5, ""},         {-1, ""}};
    auto* key = static_cast<ActionKey*>(pair->GetObject());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        key->update = c.action;
        key->remove = (c.action + 1) % 5; // another text in the other box
        page.SetObject(pair, nullptr, destination.get());
        EXPECT_EQ(page.GetDlgItemText(CVekConfigDialogFK::kUpdateAction).toStdString(), c.text);
        EXPECT_EQ(page.GetDlgItemText(CVekConfigDialogFK::kDeleteAction),
                  CVekConfigDialogFK::ActionText(key->remove));
        EXPECT_FALSE(CVekConfigDialogFK::ActionText(key->remove).isEmpty());
    }
    key->update = 2;
    key->remove = 3;
    page.SetObject(pair, nullptr, destination.get());
    SaveScreenshot(page, "config-page-foreign-key");
}

namespace {

// One of the two naming pages shown for an object of the structure.
struct NamingPage {
    Structure s;
    PageHost host;
    std::unique_ptr<RenamePage> page;
    int nameBox;
    CTLObjectInfo* object;

    NamingPage(bool index, const char* name) {
        CVekStepConfigTreeElement* node = Structure::Node(index ? s.indexes : s.keys, name);
        object = node->GetObject();
        if (index)
            page = std::make_unique<CVekConfigDialogIndex>();
        else
            page = std::make_unique<CVekConfigDialogFK>();
        nameBox = index ? CVekConfigDialogIndex::kName : CVekConfigDialogFK::kName;
        page->Create(0, &host);
        page->SetObject(node, nullptr, nullptr);
    }
    QComboBox* Combo() { return page->GetDlgItemAs<QComboBox>(nameBox); }
    void Type(const QString& text) { TypeInto(Combo(), text); }
    std::string Name() const { return object->GetName().ToUtf8(); }
};

} // namespace

// The names are compared without the blanks around them and in any letter
// case, and an empty name is refused: " Idx " or "IDX" beside an index idx
// would make the run fail to create the second index, and an empty name
// makes an index the engines refuse. Index names are the table's; foreign
// key names are the database's.
TEST(KeyNamePagesTest, TypedNameIsCheckedInTheObjectsNameSpace) {
    const std::string taken = quillon::LoadWindowString(4151).toStdString();
    struct Case {
        const char* why;
        bool index; // the Index page for Other, else the Foreign key page for fkCustomers
        QString typed;
        bool saved;
        std::string name;    // stored afterwards
        std::string message; // shown when messages are asked for
    };
    const std::string noIndex = "Index name can not be empty.";
    const std::string noKey = "Foreign key name can not be empty.";
    const std::vector<Case> cases = {
        {"a new index name", true, "Renamed", true, "Renamed", ""},
        {"leading blanks dropped, trailing kept", true, "  Renamed ", true, "Renamed ", ""},
        {"its own name in another letter case", true, "OTHER", true, "OTHER", ""},
        {"a sibling with blanks around", true, " Idx ", false, "Other", taken},
        {"a sibling in capitals", true, "IDX", false, "Other", taken},
        {"a sibling with a trailing blank", true, "idx ", false, "Other", taken},
        {"the primary key's name", true, "primarykey", false, "Other", taken},
        {"an index of another table is no rival", true, "CustKey", true, "CustKey", ""},
        {"empty", true, "", false, "Other", noIndex},
        {"blanks only", true, "   ", false, "Other", noIndex},
        {"a new key name", false, "fkRenamed", true, "fkRenamed", ""},
        {"a sibling key with blanks around, in capitals", false, " FKPAIR ", false, "fkCustomers", taken},
        {"an unselected sibling key", false, "fkoff", false, "fkCustomers", taken},
        {"a key of another table: one name space", false, "FKTaken", false, "fkCustomers", taken},
        {"an index's name is no rival of a key", false, "idx", true, "idx", ""},
        {"empty key name", false, "", false, "fkCustomers", noKey},
        {"blanks only for a key", false, "  ", false, "fkCustomers", noKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (bool messages : {false, true}) {
            NamingPage p(c.index, c.index ? "Other" : "fkCustomers");
            const std::string before = p.Name();
            p.Type(c.typed);
            ASSERT_TRUE(p.page->IsModified());
            MessageCatcher catcher;
            EXPECT_EQ(p.page->SaveIfModified(messages), c.saved);
            EXPECT_EQ(p.Name(), c.name);
            const std::vector<std::string> shown = messages && !c.message.empty()
                                                       ? std::vector<std::string>{c.message}
                                                       : std::vector<std::string>{};
            EXPECT_EQ(catcher.texts, shown);
            EXPECT_EQ(p.host.refreshes, c.saved ? 1 : 0);
            // A stored name shows as stored; a refused one stays typed.
            EXPECT_EQ(p.Combo()->currentText().toStdString(), c.saved ? c.name : c.typed.toStdString());
            if (!c.saved) {
                EXPECT_EQ(p.Name(), before);
            }
        }
    }
}

TEST(KeyNamePagesTest, NameIsSavedOnEnterAndWhenTheBoxIsLeft) {
    for (bool index : {true, false}) {
        SCOPED_TRACE(index ? "Index page" : "Foreign key page");
        const char* object = index ? "Other" : "fkCustomers";
        {
            NamingPage p(index, object);
            p.Type("Renamed");
            MessageCatcher catcher;
            QTest::keyClick(p.Combo()->lineEdit(), Qt::Key_Return);
            EXPECT_EQ(p.Name(), "Renamed");
            EXPECT_TRUE(catcher.texts.empty());
        }
        {
            // A taken name typed and the box left: refused once, with the
            // message, and the old name kept.
            NamingPage p(index, object);
            p.Type(index ? "IDX" : "fkpair");
            MessageCatcher catcher;
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(p.Combo()->lineEdit(), &out);
            QCoreApplication::processEvents();
            EXPECT_EQ(p.Name(), object);
            EXPECT_EQ(catcher.texts, std::vector<std::string>{quillon::LoadWindowString(4151).toStdString()});
        }
    }
}

namespace {

class ConfigStepKeysTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(TesselInit(CString())); }

    void SetUp() override {
        m_state = NewTestAppState(m_temp.path("config"), m_temp.path("data"));
        m_state->SourceConnection = std::make_unique<CTLAccessDatabaseConnectionInfo>();
        auto destination = std::make_unique<CTLAccessDatabaseConnectionInfo>();
        destination->SetDatabaseName(CString("/data/to.accdb"));
        m_state->DestinationConnection = std::move(destination);
    }

    // The step shown on the structure of Structure; source and destination
    // as read are copies of it.
    std::unique_ptr<CVekStepConfig> Open() {
        Structure s;
        m_state->SourceStructure.reset(s.database->Clone(0));
        m_state->DestinationStructure.reset(s.database->Clone(0));
        m_state->Structure = std::move(s.database);
        auto step = std::make_unique<CVekStepConfig>(m_state.get());
        EXPECT_TRUE(step->Create());
        step->OnActivate();
        step->show();
        return step;
    }
    // The group of that kind under the table of that name.
    static CVekStepConfigTreeElement* Group(CVekStepConfig& step, const char* table,
                                            ConfigTreeNodeKind kind) {
        CVekStepConfigTreeElement* tables = step.GetRootElement()->GetChildren().at(0)->GetChildren().at(0);
        for (CVekStepConfigTreeElement* node : tables->GetChildren()) {
            if (node->GetObject()->GetName().ToUtf8() != table) continue;
            for (CVekStepConfigTreeElement* group : node->GetChildren())
                if (group->GetKind() == kind) return group;
        }
        return nullptr;
    }
    static void DoubleClickRow(KeyListPage& page, const char* name) {
        QTreeWidget* list = page.List();
        const QList<QTreeWidgetItem*> found = list->findItems(QString::fromUtf8(name), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name;
        DoubleClick(list, found[0]);
    }

    tessel::testing::TempFolder m_temp{"appui-config-keys"};
    std::unique_ptr<CVekAppState> m_state;
};

} // namespace

TEST_F(ConfigStepKeysTest, KeyNodesShowTheirPagesAndTheEditsAreCommitted) {
    auto step = Open();
    ASSERT_TRUE(step->CanLeave(true)) << "the fixture must leave without an error";
    CVekStepConfigTreeElement* indexes = Group(*step, "Orders", kNodeIndexes);
    ASSERT_NE(indexes, nullptr);

    // The group's page lists the selected indexes.
    step->SelectElement(indexes);
    auto* list = qobject_cast<CVekConfigDialogIndexes*>(step->GetCurrentPage());
    ASSERT_NE(list, nullptr);
    std::vector<std::string> rows = Rows(list->List());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"Other", "PrimaryKey", "idx"}));

    // Unchecking idx in the tree switches it off and takes it off the list.
    indexes->GetItem()->setExpanded(true);
    CVekStepConfigTreeElement* idx = Structure::Node(indexes, "idx");
    ASSERT_NE(idx->GetItem(), nullptr);
    CVekStepConfigTree* tree = step->GetTree();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->StateImageRect(idx->GetItem()).center());
    EXPECT_FALSE(idx->GetObject()->GetSelected());
    step->ShowElement(indexes);
    EXPECT_EQ(Rows(list->List()).size(), 2u);
    SaveScreenshot(*step, "config-page-step-indexes");

    // A double click goes to the index's own page.
    DoubleClickRow(*list, "Other");
    CVekStepConfigTreeElement* other = Structure::Node(indexes, "Other");
    EXPECT_EQ(step->GetCurrentElement(), other);
    auto* page = qobject_cast<CVekConfigDialogIndex*>(step->GetCurrentPage());
    ASSERT_NE(page, nullptr);
    auto* name = page->GetDlgItemAs<QComboBox>(CVekConfigDialogIndex::kName);

    // A taken name keeps the user on the node and on the step.
    name->setFocus();
    name->lineEdit()->selectAll();
    QTest::keyClicks(name->lineEdit(), " PRIMARYKEY");
    step->SelectElement(indexes);
    EXPECT_EQ(step->GetCurrentElement(), other) << "no other node while the name is refused";
    {
        MessageCatcher catcher;
        EXPECT_FALSE(step->CanLeave(true));
        EXPECT_EQ(catcher.texts, std::vector<std::string>{quillon::LoadWindowString(4151).toStdString()});
    }
    name->lineEdit()->selectAll();
    QTest::keyClicks(name->lineEdit(), "Renamed");
    SaveScreenshot(*step, "config-page-step-index");

    // The foreign keys' page and a key's page, reached the same way.
    step->SelectElement(Group(*step, "Orders", kNodeForeignKeys));
    EXPECT_EQ(other->GetLabel().ToUtf8(), "Renamed") << "saved when the node was left";
    auto* keys = qobject_cast<CVekConfigDialogFKS*>(step->GetCurrentPage());
    ASSERT_NE(keys, nullptr);
    DoubleClickRow(*keys, "fkPair");
    ASSERT_NE(qobject_cast<CVekConfigDialogFK*>(step->GetCurrentPage()), nullptr);
    EXPECT_EQ(step->GetCurrentPage()->GetDlgItemText(CVekConfigDialogFK::kUpdateAction).toStdString(),
              "None");
    SaveScreenshot(*step, "config-page-step-foreign-key");

    ASSERT_TRUE(step->CanLeave(true));
    step->OnLeave();
    const CTLTableInfo* orders = m_state->Structure->Tables.at(2).get();
    std::vector<std::pair<std::string, int>> stored;
    for (const auto& index : orders->Indexes)
        stored.emplace_back(index->GetName().ToUtf8(), index->GetSelected());
    EXPECT_EQ(stored, (std::vector<std::pair<std::string, int>>{
                          {"PrimaryKey", 1}, {"idx", 0}, {"Renamed", 1}, {"Off", 0}}));
}
