// Tests of building structure through the driver into new databases: the
// tables of sample files (fields of every column type, indexes of every kind,
// foreign keys of each rule) built with AddTableEx and AddForeignKeyEx and
// read back equal; the type names other engines' descriptions bring, with
// their defaults, built and read back as the Access types that hold them;
// single indexes, keys and fields added to existing tables; and refusals that
// leave the database as it was.
#include "AccessFiles.h"
#include "AccessStructure.h"
#include "AccessTestFactory.h"
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessException.h"
#include "CTLAccessTable.h"
#include "CTLAccessTableSet.h"
#include "TesselAccess.h"
#include "ado/AdoCatalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace {

using accessfiles::Fixture;
using accessfiles::ScratchFolder;
using accessfiles::Text;
using accessfiles::ErrorNumberOf;
using accesstest::Structure;

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CString DefaultText(CTLFieldInfo& field) {
    CTLVariant* value = field.GetDefault();
    return !value || value->IsNull() ? CString(u"<null>") : CString(value->GetWideText());
}

bool HasComplexColumn(CTLTableInfo& table) {
    for (const auto& field : table.Fields)
        if (dynamic_cast<CTLAccessFieldInfo&>(*field).GetComplex()) return true;
    return false;
}

// The structure of a file through the driver, a copy the caller owns.
std::unique_ptr<CTLDatabaseInfo> ReadStructure(const std::string& file) {
    CTLAccessDatabaseConnection connection;
    connection.Create(u"", u"", u"", Text(file), u"", u"", 0);
    return std::unique_ptr<CTLDatabaseInfo>(connection.GetDatabaseInfo(0, 0)->Clone(0));
}

// A new, open database in the folder.
void NewDatabase(CTLAccessDatabaseConnection& connection, const std::string& file) {
    connection.NewDB(Text(file));
    connection.SelectDB(Text(file));
}

class AccessBuildTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TLAccessInit(CString())); }
};

// What the comparisons saw, so that a test shows the sample files hold each
// kind it claims to prove.
struct Seen {
    int primary = 0, unique = 0, ignoreNulls = 0, descending = 0, required = 0, zeroLength = 0;
    int autoIncrement = 0, defaults = 0;
    std::set<int> updateRules, deleteRules;
    std::set<std::string> types;
};

void ExpectSameFields(CTLTableInfo& a, CTLTableInfo& b, const std::string& where, Seen& seen) {
    ASSERT_EQ(a.Fields.size(), b.Fields.size()) << where;
    for (size_t i = 0; i < a.Fields.size(); ++i) {
        auto &x = dynamic_cast<CTLAccessFieldInfo&>(*a.Fields[i]),
             &y = dynamic_cast<CTLAccessFieldInfo&>(*b.Fields[i]);
        const std::string at = where + "." + x.GetName().ToUtf8();
        EXPECT_EQ(x.GetName().ToUtf8(), y.GetName().ToUtf8()) << at;
        EXPECT_EQ(x.GetSQLType().ToUtf8(), y.GetSQLType().ToUtf8()) << at;
        EXPECT_EQ(x.GetSQLLength(), y.GetSQLLength()) << at;
        EXPECT_EQ(x.GetNULLable(), y.GetNULLable()) << at;
        EXPECT_EQ(x.GetAllowZeroLength(), y.GetAllowZeroLength()) << at;
        EXPECT_EQ(x.GetAutoIncrement(), y.GetAutoIncrement()) << at;
        EXPECT_EQ(DefaultText(x).ToUtf8(), DefaultText(y).ToUtf8()) << at;
        seen.types.insert(x.GetSQLType().ToUtf8());
        seen.required += !x.GetNULLable();
        seen.zeroLength += x.GetAllowZeroLength() && x.GetSQLType() == u"TEXT";
        seen.autoIncrement += x.GetAutoIncrement();
        seen.defaults += !x.GetDefault()->IsNull();
    }
}

// An index column's field name (columns made by hand know only the field's id).
std::string ColumnName(CTLTableInfo& table, CTLAccessIndexFieldInfo& column) {
    if (!column.GetName().IsEmpty()) return column.GetName().ToUtf8();
    CTLFieldInfo* field = table.GetFieldByID(column.GetFieldID());
    return field ? field->GetName().ToUtf8() : std::string("<no field>");
}

void ExpectSameIndexesAndKeys(CTLTableInfo& a, CTLTableInfo& b, const std::string& where, Seen& seen) {
    // The table's own indexes by name (the catalog lists them in its own
    // order); those relationships keep are made by their keys, which are
    // compared below.
    auto ownIndexes = [](CTLTableInfo& t) {
        std::map<std::string, CTLAccessIndexInfo*> list;
        for (const auto& index : t.Indexes) {
            auto* access = dynamic_cast<CTLAccessIndexInfo*>(index.get());
            if (access && !access->GetForeignKey()) list[index->GetName().ToUtf8()] = access;
        }
        return list;
    };
    const auto xs = ownIndexes(a), ys = ownIndexes(b);
    ASSERT_EQ(xs.size(), ys.size()) << where;
    for (const auto& [name, x] : xs) {
        const std::string at = where + " index " + name;
        ASSERT_TRUE(ys.count(name)) << at;
        CTLAccessIndexInfo* y = ys.at(name);
        EXPECT_EQ(x->GetPrimaryKey() != 0, y->GetPrimaryKey() != 0) << at;
        // A primary key is unique whatever its flag says.
        EXPECT_EQ(x->GetUnique() != 0 || x->GetPrimaryKey(), y->GetUnique() != 0 || y->GetPrimaryKey()) << at;
        EXPECT_EQ(x->GetIgnoreNulls() != 0, y->GetIgnoreNulls() != 0) << at;
        seen.primary += x->GetPrimaryKey() != 0;
        seen.unique += x->GetUnique() != 0 && !x->GetPrimaryKey();
        seen.ignoreNulls += x->GetIgnoreNulls() != 0;
        ASSERT_EQ(x->Fields.size(), y->Fields.size()) << at;
        for (size_t c = 0; c < x->Fields.size(); ++c) {
            auto* cx = dynamic_cast<CTLAccessIndexFieldInfo*>(x->Fields[c].get());
            auto* cy = dynamic_cast<CTLAccessIndexFieldInfo*>(y->Fields[c].get());
            ASSERT_TRUE(cx && cy) << at;
            EXPECT_EQ(ColumnName(a, *cx), ColumnName(b, *cy)) << at;
            EXPECT_EQ(cx->GetOrder(), cy->GetOrder()) << at;
            seen.descending += cx->GetOrder() == 0;
        }
    }
    ASSERT_EQ(a.ForeignKeys.size(), b.ForeignKeys.size()) << where;
    for (size_t i = 0; i < a.ForeignKeys.size(); ++i) {
        CTLForeignKeyInfo &x = *a.ForeignKeys[i], &y = *b.ForeignKeys[i];
        const std::string at = where + " key " + x.GetName().ToUtf8();
        EXPECT_EQ(x.GetName().ToUtf8(), y.GetName().ToUtf8()) << at;
        EXPECT_EQ(x.GetRefTableName().ToUtf8(), y.GetRefTableName().ToUtf8()) << at;
        EXPECT_EQ(x.GetActionUpdate(), y.GetActionUpdate()) << at;
        EXPECT_EQ(x.GetActionDelete(), y.GetActionDelete()) << at;
        seen.updateRules.insert(x.GetActionUpdate());
        seen.deleteRules.insert(x.GetActionDelete());
        ASSERT_EQ(x.Fields.size(), y.Fields.size()) << at;
        for (size_t c = 0; c < x.Fields.size(); ++c) {
            EXPECT_EQ(x.Fields[c]->GetFieldName().ToUtf8(), y.Fields[c]->GetFieldName().ToUtf8()) << at;
            EXPECT_EQ(x.Fields[c]->GetRefFieldName().ToUtf8(), y.Fields[c]->GetRefFieldName().ToUtf8()) << at;
        }
    }
}

// Every table of each sample file (those with attachment or multi-value
// columns aside) built into a new database of the same kind: each table with
// its fields, indexes and the keys to tables built before it in one
// AddTableEx, the remaining keys with AddForeignKeyEx once every table is
// there. Read back, fields, indexes and keys equal the originals.
TEST_F(AccessBuildTest, SampleTablesBuiltIntoANewDatabaseReadBackEqual) {
    int tables = 0;
    Seen seen;
    for (const char* relative :
         {"jackcess/V2003/testV2003.mdb", "jackcess/V2010/testV2010.accdb",
          "jackcess/V2003/indexTestV2003.mdb", "jackcess/V2010/indexTestV2010.accdb",
          "jackcess/V2003/testIndexPropertiesV2003.mdb", "jackcess/V2003/compIndexTestV2003.mdb",
          "jackcess/V2003/test2V2003.mdb", "mdb-reader/data/V2010/numeric.accdb"}) {
        const std::string file = Fixture(relative);
        if (!std::filesystem::exists(file)) continue;
        SCOPED_TRACE(relative);
        auto source = ReadStructure(file);
        ScratchFolder folder;
        const std::string target = folder.path(std::filesystem::path(file).filename().string());
        CTLAccessDatabaseConnection connection;
        NewDatabase(connection, target);
        CTLAccessTableSet set;
        set.Create(&connection);
        std::set<CString> built;
        std::vector<CTLForeignKeyInfo*> later;
        for (const auto& table : source->Tables) {
            if (HasComplexColumn(*table)) continue;
            for (const auto& key : table->ForeignKeys) {
                CTLTableInfo* referenced = source->GetTableByID(key->GetRefTableID());
                const bool ready = referenced && built.count(referenced->GetName());
                key->SetSelected(ready);
                if (!ready) later.push_back(key.get());
            }
            ASSERT_EQ(set.AddTableEx(table.get(), 1), 1) << table->GetName().ToUtf8();
            EXPECT_EQ(set.MoveTo(table->GetName()), 1) << "the set sees the new table at once";
            built.insert(table->GetName());
        }
        for (CTLForeignKeyInfo* key : later) {
            CTLTableInfo* referenced = source->GetTableByID(key->GetRefTableID());
            if (!referenced || HasComplexColumn(*referenced)) continue;
            CTLAccessTable owner;
            owner.Create(&set, key->GetTable()->GetName(), 0);
            key->SetSelected(1);
            EXPECT_EQ(owner.AddForeignKeyEx(key, 1), 1) << key->GetName().ToUtf8();
        }
        connection.Create(u"", u"", u"", u"", u"", u"", 0); // closes the file

        auto copy = ReadStructure(target);
        for (const auto& table : source->Tables) {
            if (HasComplexColumn(*table)) continue;
            CTLTableInfo* read = copy->GetTableBySrcName(table->GetSrcName());
            ASSERT_NE(read, nullptr) << table->GetName().ToUtf8();
            ExpectSameFields(*table, *read, table->GetName().ToUtf8(), seen);
            ExpectSameIndexesAndKeys(*table, *read, table->GetName().ToUtf8(), seen);
            ++tables;
        }
        EXPECT_EQ(accessfiles::CheckFindings(target), "");
    }
    if (tables == 0) GTEST_SKIP() << "no sample files";
    // The samples hold every kind compared above.
    for (const char* type : {"BOOLEAN", "SMALLINT", "INTEGER", "DOUBLE", "CURRENCY", "DATETIME", "GUID",
                             "TEXT", "MEMO", "LONGBINARY"})
        EXPECT_TRUE(seen.types.count(type))
            << type << " among the samples' columns: " << ::testing::PrintToString(seen.types);
    EXPECT_GT(seen.primary, 0);
    EXPECT_GT(seen.unique, 0);
    EXPECT_GT(seen.ignoreNulls, 0);
    EXPECT_GT(seen.descending, 0);
    EXPECT_GT(seen.zeroLength, 0);
    EXPECT_GT(seen.autoIncrement, 0);
    EXPECT_GT(seen.defaults, 0);
    // The samples' relationships cascade or not; set NULL is built by hand
    // in IndexesKeysAndFieldsOfEachKind.
    EXPECT_EQ(seen.updateRules, (std::set<int>{FOREIGN_NONE, FOREIGN_CASCADE}));
    EXPECT_EQ(seen.deleteRules, (std::set<int>{FOREIGN_NONE, FOREIGN_CASCADE}));
}

// The type names and defaults other engines' descriptions bring are built as
// the Access types that hold them and read back as those types; a default
// read and built again is the same default (text defaults carry one pair of
// quotes, function calls none, numbers keep their decimal point, boolean
// words become numbers).
TEST_F(AccessBuildTest, TypeNamesOfOtherEnginesBuiltAndReadBack) {
    const struct {
        const char16_t* name;
        const char16_t* type;
        int length;
        bool nullable;
        const char16_t* given; // default, nullptr for none
        const char16_t* readType;
        const char16_t* readDefault;
        const char* stored; // the expression the catalog keeps, nullptr: not checked
    } cases[] = {
        {u"Counter", u"COUNTER", 0, false, nullptr, u"INTEGER", u"<null>", nullptr},
        {u"Whole", u"LONG", 0, true, u"7", u"INTEGER", u"7", "'7'"},
        {u"Tiny", u"BYTE", 0, true, u"3", u"SMALLINT", u"3", "'3'"},
        {u"Signed", u"TINYINT", 0, true, u"3", u"SMALLINT", u"3", nullptr},
        {u"Short", u"SHORT", 0, false, u"-2", u"SMALLINT", u"-2", "'-2'"},
        {u"Flag", u"BIT", 0, true, u"Yes", u"BOOLEAN", u"1", "1"},
        {u"Done", u"BOOLEAN", 0, true, u"No", u"BOOLEAN", u"0", "0"},
        {u"At", u"TIME", 0, true, nullptr, u"DATETIME", u"<null>", nullptr},
        {u"Stamp", u"TIMESTAMP", 0, true, u"CURRENT_TIMESTAMP", u"DATETIME", u"Now()", "Now()"},
        {u"Day", u"DATETIME", 0, true, u"Date()", u"DATETIME", u"Date()", "Date()"},
        {u"Fixed", u"DATETIME", 0, true, u"#2001-02-03#", u"DATETIME", u"2001-02-03", "#2001-02-03#"},
        {u"Blob", u"BLOB", 0, true, nullptr, u"LONGBINARY", u"<null>", nullptr},
        {u"LongBlob", u"LONGBLOB", 0, true, nullptr, u"LONGBINARY", u"<null>", nullptr},
        {u"Amount", u"DECIMAL", 12, true, u"1.5", u"DECIMAL", u"1.5", "'1.5'"}, // precision 12
        {u"Ratio", u"DOUBLE", 0, true, u"'2.75'", u"DOUBLE", u"2.75", "'2.75'"},
        {u"Half", u"SINGLE", 0, true, u"0.5", u"SINGLE", u"0.5", "'0.5'"},
        {u"Price", u"CURRENCY", 0, true, u"2.25", u"CURRENCY", u"2.25", "'2.25'"},
        {u"Label", u"TEXT", 20, false, u"\"abc\"", u"TEXT", u"abc", "\"abc\""},
        {u"Quote", u"TEXT", 30, true, u"say \"hi\"", u"TEXT", u"say \"hi\"", "\"say \"\"hi\"\"\""},
        {u"Key", u"GUID", 0, true, u"GenGUID()", u"GUID", u"GenGUID()", "GenGUID()"},
        {u"Notes", u"MEMO", 0, true, nullptr, u"MEMO", u"<null>", nullptr},
    };
    Structure s;
    CTLAccessTableInfo* table = s.Table(u"Types");
    for (const auto& c : cases) {
        CTLAccessFieldInfo* field = Structure::Field(table, c.name, c.type, c.length);
        field->SetNULLable(c.nullable);
        field->SetAllowZeroLength(0);
        if (c.given) field->SetDefault(CString(c.given), CString());
    }
    ScratchFolder folder;
    const std::string file = folder.path("types.accdb");
    CTLAccessDatabaseConnection connection;
    NewDatabase(connection, file);
    CTLAccessTableSet set;
    set.Create(&connection);
    ASSERT_EQ(set.AddTableEx(table, 1), 1);

    const jet::ado::Catalog catalog(connection.GetAdoConnection());
    const jet::ado::CatalogTable* stored = catalog.table("Types");
    ASSERT_NE(stored, nullptr);
    CTLAccessTable opened;
    opened.Create(&set, u"Types", 0);
    CTLTableInfo* read = opened.GetTableInfo();
    ASSERT_EQ(read->Fields.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::string at = CString(c.name).ToUtf8();
        auto& field = dynamic_cast<CTLAccessFieldInfo&>(*read->Fields[i]);
        EXPECT_EQ(field.GetName(), c.name) << at;
        EXPECT_EQ(field.GetSQLType(), c.readType) << at;
        EXPECT_EQ(field.GetSQLLength(), c.length) << at;
        EXPECT_EQ(field.GetNULLable(), c.nullable) << at;
        EXPECT_EQ(DefaultText(field), c.readDefault) << at;
        EXPECT_EQ(field.GetAutoIncrement(), i == 0) << at;
        if (!c.stored) continue;
        EXPECT_EQ(stored->columns[i].defaultValue.toString(), c.stored) << at;
        // Built again, the same expression.
        auto& original = dynamic_cast<CTLAccessFieldInfo&>(*table->Fields[i]);
        EXPECT_EQ(field.BuildColumnDefinition().Default, original.BuildColumnDefinition().Default) << at;
    }
    EXPECT_EQ(stored->columns[0].type, ACCESS_TYPE_INTEGER);
    EXPECT_EQ(stored->columns[2].type, ACCESS_TYPE_UNSIGNEDTINYINT) << "BYTE is a byte in the file";
    EXPECT_EQ(stored->columns[3].type, ACCESS_TYPE_UNSIGNEDTINYINT) << "TINYINT too";
    connection.Create(u"", u"", u"", u"", u"", u"", 0);
    EXPECT_EQ(accessfiles::CheckFindings(file), "");
}

// Indexes of each kind and keys of each rule, built with their tables or
// added to existing ones; a field added to an existing table; refusals that
// leave the file byte for byte as it was.
TEST_F(AccessBuildTest, IndexesKeysAndFieldsOfEachKind) {
    Structure s;
    CTLAccessTableInfo* parent = s.Table(u"Parent");
    CTLAccessFieldInfo* id = Structure::Field(parent, u"id", u"COUNTER");
    id->SetNULLable(0);
    CTLAccessFieldInfo* code = Structure::Field(parent, u"code", u"TEXT", 10);
    CTLAccessFieldInfo* rank = Structure::Field(parent, u"rank", u"LONG");
    Structure::Index(parent, u"PrimaryKey", {{id, 1}})->SetPrimaryKey(-1);
    CTLAccessIndexInfo* byCode = Structure::Index(parent, u"byCode", {{code, 1}});
    byCode->SetUnique(-1);
    byCode->SetIgnoreNulls(-1);
    Structure::Index(parent, u"byRank", {{rank, 0}, {code, 1}});

    // Children referring to the parent with each rule Access keeps: with
    // their tables, and one added to an existing table.
    const struct {
        const char16_t* table;
        ForeignActions update, remove;
        bool withTable;
    } children[] = {
        {u"Plain", FOREIGN_NONE, FOREIGN_NONE, true},
        {u"Cascading", FOREIGN_CASCADE, FOREIGN_CASCADE, false},
        {u"Clearing", FOREIGN_NONE, FOREIGN_SET_NULL, true},
    };
    for (const auto& c : children) {
        CTLAccessTableInfo* child = s.Table(c.table);
        CTLAccessFieldInfo* ref = Structure::Field(child, u"parent", u"LONG");
        CTLAccessForeignKeyInfo* key =
            Structure::Key(child, CString(c.table) + u"Parent", parent, {{ref, id}});
        key->SetActionUpdate(c.update);
        key->SetActionDelete(c.remove);
        key->SetSelected(c.withTable);
    }

    ScratchFolder folder;
    const std::string file = folder.path("kinds.mdb");
    CTLAccessDatabaseConnection connection;
    NewDatabase(connection, file);
    CTLAccessTableSet set;
    set.Create(&connection);
    for (const auto& table : s.Database.Tables)
        ASSERT_EQ(set.AddTableEx(table.get(), 1), 1) << table->GetName().ToUtf8();
    CTLAccessTable cascading;
    cascading.Create(&set, u"Cascading", 0);
    CTLForeignKeyInfo* laterKey = s.Database.GetTableByName(u"Cascading")->ForeignKeys.at(0).get();
    laterKey->SetSelected(1);
    EXPECT_EQ(cascading.AddForeignKeyEx(laterKey, 1), 1);
    EXPECT_EQ(cascading.GetForeignKeyCount(), 0) << "the table's lists change at its next Create";

    // An index and a field added to the existing parent.
    CTLAccessFieldInfo* note = Structure::Field(parent, u"note", u"TEXT", 40);
    note->SetDefault(u"none", CString());
    CTLAccessIndexInfo* byNote = Structure::Index(parent, u"byNote", {{note, 0}});
    CTLAccessTable parentTable;
    parentTable.Create(&set, u"Parent", 0);
    EXPECT_EQ(parentTable.AddFieldEx(note, 1), 1);
    EXPECT_EQ(parentTable.GetFieldCount(), 3) << "the table's lists change at its next Create";
    EXPECT_EQ(parentTable.AddIndexEx(byNote, 1), 1);
    parentTable.Create(&set, u"Parent", 0);

    CTLTableInfo* read = parentTable.GetTableInfo();
    ASSERT_EQ(read->Fields.size(), 4u);
    EXPECT_EQ(read->Fields[3]->GetName(), u"note");
    EXPECT_EQ(read->Fields[3]->GetSQLLength(), 40);
    EXPECT_EQ(DefaultText(*read->Fields[3]), u"none");
    Seen seen;
    ExpectSameIndexesAndKeys(*parent, *read, "Parent", seen);
    EXPECT_EQ(seen.primary, 1);
    EXPECT_EQ(seen.ignoreNulls, 1);
    EXPECT_EQ(seen.descending, 2);
    for (const auto& c : children) {
        CTLAccessTable child;
        child.Create(&set, c.table, 0);
        ASSERT_EQ(child.GetForeignKeyCount(), 1) << CString(c.table).ToUtf8();
        CTLForeignKeyInfo* key = child.GetForeignKey(0)->GetForeignKeyInfo();
        EXPECT_EQ(key->GetName(), CString(c.table) + u"Parent");
        EXPECT_EQ(key->GetRefTableName(), u"Parent");
        EXPECT_EQ(key->GetActionUpdate(), c.update) << CString(c.table).ToUtf8();
        EXPECT_EQ(key->GetActionDelete(), c.remove) << CString(c.table).ToUtf8();
    }

    // Refusals: each raises the engine's error and changes nothing.
    connection.GetAdoConnection().flush();
    const std::string before = Contents(file);
    CTLTableInfo* again = s.Database.GetTableByName(u"Plain");
    EXPECT_EQ(ErrorNumberOf([&] { set.AddTableEx(again, 1); }), ACCESS_ERR_ENGINE) << "a name in use";
    Structure other;
    CTLAccessTableInfo* otherParent = other.Table(u"Parent");
    CTLAccessFieldInfo* otherId = Structure::Field(otherParent, u"id", u"LONG");
    for (ForeignActions update : {FOREIGN_SET_NULL, FOREIGN_SET_DEFAULT}) {
        CTLAccessTableInfo* odd = other.Table(u"Odd");
        CTLAccessFieldInfo* ref = Structure::Field(odd, u"parent", u"LONG");
        Structure::Key(odd, u"OddParent", otherParent, {{ref, otherId}})->SetActionUpdate(update);
        EXPECT_EQ(ErrorNumberOf([&] { set.AddTableEx(odd, 1); }), ACCESS_ERR_ENGINE)
            << "an update rule Access lacks: " << update;
        other.Database.Tables.pop_back();
    }
    // A child description of another engine, even one looking like this
    // driver's, is refused before anything is made.
    class OtherEngineField : public CTLAccessFieldInfo {
    public:
        DBTypes GetDBType() const override { return DB_MSSQL; }
    };
    CTLAccessTableInfo* mixed = other.Table(u"Mixed");
    Structure::Field(mixed, u"fine", u"LONG");
    mixed->AddField(std::make_unique<OtherEngineField>());
    EXPECT_EQ(ErrorNumberOf([&] { set.AddTableEx(mixed, 1); }), ACCESS_ERR_WRONG_ENGINE);
    CTLAccessFieldInfo* counter = Structure::Field(parent, u"second", u"COUNTER");
    EXPECT_EQ(ErrorNumberOf([&] { parentTable.AddFieldEx(counter, 1); }), ACCESS_ERR_ENGINE)
        << "an autonumber comes with its table";
    CTLAccessIndexInfo* unknown = Structure::Index(parent, u"bySecond", {{counter, 1}});
    EXPECT_EQ(ErrorNumberOf([&] { parentTable.AddIndexEx(unknown, 1); }), ACCESS_ERR_ENGINE)
        << "a column the table lacks";
    EXPECT_EQ(Contents(file), before);
    EXPECT_EQ(set.MoveTo(u"Odd"), 0);
    EXPECT_EQ(set.MoveTo(u"Mixed"), 0);
    connection.Create(u"", u"", u"", u"", u"", u"", 0);
    EXPECT_EQ(accessfiles::CheckFindings(file), "");
}

} // namespace
