// Over a scripted ODBC session: the structure statements of the SQL Server
// drivers (column types, identity, defaults, keys, indexes, foreign-key
// rules), their refusals before anything is sent, the transactions around
// multi-statement changes, renames with parameters, the history table's
// columns and the history triggers' texts per key shape.
#include "CTLMSSQLDatabaseInfo.h"
#include "CTLMSSQLFieldInfo.h"
#include "CTLMSSQLForeignKeyInfo.h"
#include "CTLMSSQLIndexInfo.h"
#include "CTLMSSQLQueryInfo.h"
#include "CTLMSSQLTableInfo.h"
#include "CTLMSSQLTableSet.h"
#include "HistoryMarker.h"
#include "MSSQLDdl.h"
#include "MSSQLHistory.h"
#include "MSSQLStringTable.h"
#include "MSSQLTestSupport.h"

#include <algorithm>

using mssqltest::Rows;

namespace {

// Builds a field whose display and source names are the same, with the given type, length, scale
// and nullability. A length of -1 means none was given, and the cases below show a MAX-taking type
// given -1 or 0 written as MAX. Nullable defaults to 1, so the key columns in Shop and KeyedTable
// pass 0 to get NOT NULL columns.
std::unique_ptr<CTLMSSQLFieldInfo> GoldenField(const char16_t* name, const char16_t* type, int length = -1,
                                         int scale = 0, int nullable = 1) {
    auto field = std::make_unique<CTLMSSQLFieldInfo>();
    field->SetName(name);
    field->SetSrcName(name);
    field->SetSQLType(type);
    field->SetSQLLength(length);
    field->SetSQLScale(scale);
    field->SetNULLable(nullable);
    return field;
}

// The detail of a refused definition, or "" when it was accepted.
template <class Work> CString RefusalOf(Work&& work) {
    // Only CTLMSSQLException is caught, and any other exception still reaches the test. A run that
    // throws nothing yields an empty text, so callers check a refusal by its content with Has, or
    // check acceptance with IsEmpty.
    try {
        work();
    } catch (CTLMSSQLException& error) {
        return error.GetErrString();
    }
    return CString();
}

// Find returns a negative index when the piece is absent, so ">= 0" also counts a match at the
// very start of the text.
bool Has(const CString& text, const CString& piece) {
    return text.Find(piece) >= 0;
}

} // namespace

// Each case gives a column "col" of table "T". Either the text from ColumnTypeText must equal
// Expected, or, when Expected is null, the refusal must name that table and column.
TEST(DdlTextTest, ColumnTypesFollowTheTypeTextsAndHoldEveryValue) {
    struct Case {
        const char16_t* Type;
        int Length;
        int Scale;
        const char16_t* Source;   // the type the column was read as
        const char16_t* Expected; // nullptr: refused
    } cases[] = {
        {u"NVARCHAR", 40, 0, u"", u"NVARCHAR(40)"},
        {u"nvarchar", -1, 0, u"", u"NVARCHAR(MAX)"},
        {u"NVARCHAR", 0, 0, u"", u"NVARCHAR(MAX)"},
        {u"NVARCHAR", 5000, 0, u"", u"NVARCHAR(MAX)"}, // over 4000 characters
        {u"VARCHAR", 8000, 0, u"", u"VARCHAR(8000)"},
        {u"CHAR", 0, 0, u"", u"VARCHAR(MAX)"},
        // An Access binary without a length must hold its bytes, not one.
        {u"BINARY", 0, 0, u"", u"VARBINARY(MAX)"},
        {u"BINARY", -1, 0, u"", u"VARBINARY(MAX)"},
        {u"VARBINARY", 0, 0, u"", u"VARBINARY(MAX)"},
        {u"BINARY", 16, 0, u"", u"BINARY(16)"},
        {u"DECIMAL", 0, 2, u"", u"DECIMAL(18,2)"},
        {u"NUMERIC", 10, 0, u"", u"NUMERIC(10,0)"},
        {u"DECIMAL", 40, 0, u"", nullptr},
        {u"DECIMAL", 5, 6, u"", nullptr},
        {u"INT", 4, 0, u"", u"INT"}, // no length where none is taken
        {u"UNIQUEIDENTIFIER", 38, 0, u"", u"UNIQUEIDENTIFIER"},
        {u"FLOAT", 53, 0, u"", u"FLOAT"},
        {u"FLOAT", 24, 0, u"", u"FLOAT(24)"},
        {u"DATETIME2", -1, 3, u"", u"DATETIME2(3)"},
        {u"DATETIME2", -1, 0, u"", u"DATETIME2"},
        {u"DATETIME2(0)", -1, 0, u"", u"DATETIME2(0)"},
        {u"VARCHAR(MAX)", -1, 0, u"", u"VARCHAR(MAX)"},
        {u"INT); DROP TABLE x; --(", -1, 0, u"", nullptr},
        {u"MEMO", -1, 0, u"", nullptr},
        // TIMESTAMP is a row version, never a date from a type table.
        {u"TIMESTAMP", -1, 0, u"DATETIME", nullptr},
        {u"TIMESTAMP", -1, 0, u"TIMESTAMP", u"ROWVERSION"},
    };
    // The loop holds every ColumnTypeText rule in one place. Length and scale come from the case,
    // and the source type comes from SetSrcTypeString.
    for (const Case& c : cases) {
        auto field = GoldenField(u"col", c.Type, c.Length, c.Scale);
        // The source type decides TIMESTAMP. Read as DATETIME it is refused, and read as TIMESTAMP
        // it becomes ROWVERSION.
        field->SetSrcTypeString(c.Source);
        CString text;
        // text is assigned only when ColumnTypeText returns. On a refusal it stays empty, and the
        // detail is in refusal instead.
        CString refusal = RefusalOf([&] { text = mssql::ColumnTypeText(*field, u"T"); });
        if (!c.Expected) {
            // The refusal text must carry the quoted table and column in this exact shape, so any
            // change to the message wording has to keep it.
            EXPECT_TRUE(Has(refusal, u"table \"T\", column \"col\""))
                << CString(c.Type).ToUtf8() << " " << c.Length;
            // A refused case has no text to compare, so the equality check is skipped.
            continue;
        }
        EXPECT_EQ(text, CString(c.Expected)) << CString(c.Type).ToUtf8() << " " << c.Length;
    }
}

// Every column here starts at 100 and steps by 5, so an accepted counting type writes
// IDENTITY(100,5) and comes out NOT NULL even though GoldenField made it nullable. BIT, FLOAT and
// a DECIMAL with a nonzero scale are refused as identity columns.
TEST(DdlTextTest, IdentityOnlyOnCountingTypesAndDefaultsStayOneExpression) {
    struct Case {
        const char16_t* Type;
        int Length;
        int Scale;
        bool Identity;
        const char16_t* Default; // nullptr: none
        int DefaultKind;
        const char16_t* Expected; // nullptr: refused
    } cases[] = {
        {u"INT", -1, 0, true, nullptr, 0, u"[c] INT IDENTITY(100,5) NOT NULL"},
        {u"DECIMAL", 10, 0, true, nullptr, 0, u"[c] DECIMAL(10,0) IDENTITY(100,5) NOT NULL"},
        {u"BIT", -1, 0, true, nullptr, 0, nullptr},
        {u"DECIMAL", 10, 2, true, nullptr, 0, nullptr},
        {u"FLOAT", -1, 0, true, nullptr, 0, nullptr},
        {u"NVARCHAR", 10, 0, false, u"N'abc'", DATATYPE_STRING, u"[c] NVARCHAR(10) NULL DEFAULT (N'abc')"},
        {u"NVARCHAR", 10, 0, false, u"'a;b'", DATATYPE_STRING, u"[c] NVARCHAR(10) NULL DEFAULT ('a;b')"},
        // The forms an Access file writes become their T-SQL forms.
        {u"NVARCHAR", 10, 0, false, u"\"it's\"", DATATYPE_STRING,
         u"[c] NVARCHAR(10) NULL DEFAULT (N'it''s')"},
        {u"DATETIME", -1, 0, false, u"Now()", DATATYPE_DATETIME, u"[c] DATETIME NULL DEFAULT (GETDATE())"},
        {u"DATETIME", -1, 0, false, u"2001-02-03 00:00:00", DATATYPE_DATETIME,
         u"[c] DATETIME NULL DEFAULT (N'2001-02-03 00:00:00')"},
        {u"BIT", -1, 0, false, u"Yes", DATATYPE_BOOLEAN, u"[c] BIT NULL DEFAULT (1)"},
        {u"INT", -1, 0, false, u"((0))", DATATYPE_STRING, u"[c] INT NULL DEFAULT (((0)))"},
        // Text that would leave the parentheses is never written.
        {u"INT", -1, 0, false, u"0); DROP TABLE t; --", DATATYPE_STRING, nullptr},
        {u"INT", -1, 0, false, u"0) DROP TABLE t --", DATATYPE_STRING, nullptr},
        {u"INT", -1, 0, false, u"0) DROP TABLE t (", DATATYPE_STRING, nullptr},
        {u"INT", -1, 0, false, u"1 /* x", DATATYPE_STRING, nullptr},
        {u"NVARCHAR", 10, 0, false, u"N'open", DATATYPE_STRING, nullptr},
    };
    for (const Case& c : cases) {
        auto field = GoldenField(u"c", c.Type, c.Length, c.Scale);
        // Each case turns identity on or off, while start and step are always set. The expected
        // texts show start and step appear only when identity is on.
        field->SetAutoIncrement(c.Identity);
        field->SetAutoIncrementStartValue(100);
        field->SetAutoIncrementStepValue(5);
        // The default is set only when the case has one. DefaultKind tells SetText what the text
        // means: DATATYPE_DATETIME turns Now() into GETDATE(), and DATATYPE_BOOLEAN turns Yes into
        // 1.
        if (c.Default) {
            CTLVariant value;
            value.SetText(c.Default, c.DefaultKind);
            field->SetDefault(&value, CString());
        }
        CString text;
        // The third argument is false here, so the column is not a key and keeps its own
        // nullability.
        CString refusal = RefusalOf([&] { text = mssql::ColumnDefinition(*field, u"T", false); });
        if (!c.Expected) {
            EXPECT_TRUE(Has(refusal, u"table \"T\", column \"c\"")) << CString(c.Type).ToUtf8();
            continue;
        }
        EXPECT_EQ(text, CString(c.Expected));
    }
    // With the third argument true, the column is written NOT NULL even though GoldenField left it
    // nullable.
    auto key = GoldenField(u"k", u"INT");
    EXPECT_EQ(mssql::ColumnDefinition(*key, u"T", true), CString(u"[k] INT NOT NULL"))
        << "a key never holds NULL";
    // A computed column is written as AS (expression), with no type or nullability. An expression
    // that would close the parentheses early is refused with an exception.
    auto computed = GoldenField(u"total", u"INT");
    computed->SetComputedText(u"[a] * 2");
    EXPECT_EQ(mssql::ColumnDefinition(*computed, u"T", false), CString(u"[total] AS ([a] * 2)"));
    computed->SetComputedText(u"1); DROP TABLE t; --");
    EXPECT_THROW(mssql::ColumnDefinition(*computed, u"T", false), CTLMSSQLException);
}

TEST(DdlTextTest, ForeignKeyRulesMapAndUnknownCodesTakeNoAction) {
    // Codes 2 to 4 map to their actions. Code 0, code 1 and an out-of-range code such as 7 all
    // come out as NO ACTION.
    const std::pair<int, const char16_t*> rules[] = {{0, u"NO ACTION"},   {1, u"NO ACTION"},
                                                     {2, u"CASCADE"},     {3, u"SET NULL"},
                                                     {4, u"SET DEFAULT"}, {7, u"NO ACTION"}};
    for (const auto& [code, text] : rules)
        EXPECT_EQ(mssql::ReferentialAction(code), CString(text)) << code;
}

namespace {

// Customers (Id identity key, Name, Notes MAX, Skipped unselected) and the
// parent it refers to, in one database description.
struct Shop {
    // database owns both tables. parent and table are raw pointers taken before the unique_ptrs
    // are moved in, so they stay valid only as long as this Shop lives.
    CTLMSSQLDatabaseInfo database;
    CTLMSSQLTableInfo* parent = nullptr;
    CTLMSSQLTableInfo* table = nullptr;

    Shop() {
        auto parentTable = std::make_unique<CTLMSSQLTableInfo>();
        parentTable->SetName(u"Groups");
        auto groupId = GoldenField(u"GroupId", u"INT", -1, 0, 0);
        // The ID is read before std::move, because the unique_ptr is empty afterwards. The ID
        // later links the foreign key's referenced field.
        const CString groupFieldId = groupId->GetID();
        parentTable->AddField(std::move(groupId));
        parent = parentTable.get();
        database.AddTable(std::move(parentTable));

        auto t = std::make_unique<CTLMSSQLTableInfo>();
        // The "]" in the name checks bracket escaping: the statements write [Cust]]omers], with
        // the bracket doubled.
        t->SetName(u"Cust]omers");
        auto id = GoldenField(u"Id", u"INT", -1, 0, 0);
        id->SetAutoIncrement(1);
        auto name = GoldenField(u"Name", u"NVARCHAR", 50);
        auto notes = GoldenField(u"Notes", u"NVARCHAR", -1);
        auto group = GoldenField(u"Group", u"INT");
        auto skipped = GoldenField(u"Skipped", u"INT");
        // Skipped is unselected, so CREATE TABLE leaves it out and an index over it is refused.
        skipped->SetSelected(0);
        // All three IDs are captured before the fields move into the table. The primary key, the
        // ByName index and the foreign-key pair refer to the fields only by these IDs.
        const CString idId = id->GetID(), nameId = name->GetID(), groupIdOfTable = group->GetID();
        t->AddField(std::move(id));
        t->AddField(std::move(name));
        t->AddField(std::move(notes));
        t->AddField(std::move(group));
        t->AddField(std::move(skipped));

        auto primary = std::make_unique<CTLMSSQLIndexInfo>();
        primary->SetName(u"PrimaryKey");
        primary->SetPrimaryKey(1);
        primary->SetUnique(1);
        primary->SetClustered(1);
        primary->Fields.push_back(std::make_unique<CTLMSSQLIndexFieldInfo>(idId, 1, 0, 0));
        t->AddIndex(std::move(primary));
        auto byName = std::make_unique<CTLMSSQLIndexInfo>();
        byName->SetName(u"ByName");
        byName->SetUnique(1);
        byName->Fields.push_back(std::make_unique<CTLMSSQLIndexFieldInfo>(nameId, 0, 1, 0));
        t->AddIndex(std::move(byName));

        // Group refers to Groups.GroupId by the parent's table ID. Deleting a parent row cascades,
        // and updating one sets Group to NULL.
        auto key = std::make_unique<CTLMSSQLForeignKeyInfo>();
        key->SetName(u"FK_Groups");
        key->SetRefTableID(parent->GetID());
        key->SetActionDelete(FOREIGN_CASCADE);
        key->SetActionUpdate(FOREIGN_SET_NULL);
        auto pair = std::make_unique<CTLMSSQLForeignKeyFieldInfo>();
        pair->SetFieldID(groupIdOfTable);
        pair->SetRefFieldID(groupFieldId);
        key->Fields.push_back(std::move(pair));
        t->AddForeignKey(std::move(key));
        table = t.get();
        database.AddTable(std::move(t));
        // Runs last, once every table, field, index and key above is in the description.
        database.CollectObjects();
    }

    // Adds an index named "Bad" over one column looked up by name. The result is dereferenced
    // unchecked, so the column must exist.
    void AddIndexOn(const char16_t* field) {
        auto index = std::make_unique<CTLMSSQLIndexInfo>();
        index->SetName(u"Bad");
        index->Fields.push_back(
            std::make_unique<CTLMSSQLIndexFieldInfo>(table->GetFieldByName(field)->GetID(), 1, 1, 0));
        table->AddIndex(std::move(index));
    }
};

} // namespace

// Three statements are expected: CREATE TABLE with the primary key inline, then the index, then
// the foreign key as an ALTER TABLE. The callback is asked whether a constraint name is taken.
// Answering true gives the key the table-prefixed name Cust]omers_PrimaryKey.
TEST(DdlTextTest, CreateTableWritesSelectedColumnsKeysIndexesAndReferences) {
    Shop shop;
    std::vector<CString> asked;
    auto statements = mssql::CreateTableStatements(*shop.table, u"dbo", [&](const CString& name) {
        asked.push_back(name);
        return true; // "PrimaryKey" is taken: every Access table names its key so
    });
    ASSERT_EQ(statements.size(), 3u);
    EXPECT_EQ(
        statements[0],
        CString(u"CREATE TABLE [dbo].[Cust]]omers] ([Id] INT IDENTITY(1,1) NOT NULL, [Name] NVARCHAR(50) "
                u"NULL, [Notes] NVARCHAR(MAX) NULL, [Group] INT NULL, CONSTRAINT [Cust]]omers_PrimaryKey] "
                u"PRIMARY KEY CLUSTERED ([Id] ASC))"));
    EXPECT_EQ(statements[1],
              CString(u"CREATE UNIQUE NONCLUSTERED INDEX [ByName] ON [dbo].[Cust]]omers] ([Name] DESC)"));
    EXPECT_EQ(statements[2],
              CString(u"ALTER TABLE [dbo].[Cust]]omers] ADD CONSTRAINT [FK_Groups] FOREIGN KEY ([Group]) "
                      u"REFERENCES [dbo].[Groups] ([GroupId]) ON DELETE CASCADE ON UPDATE SET NULL"));
    // Only the primary key's name goes through the callback. ByName and FK_Groups are written
    // under their own names without a lookup.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], CString(u"PrimaryKey"));

    // When no name is taken, the key keeps its own name, PrimaryKey.
    auto untaken = mssql::CreateTableStatements(*shop.table, u"dbo", [](const CString&) { return false; });
    EXPECT_TRUE(Has(untaken[0], u"CONSTRAINT [PrimaryKey] PRIMARY KEY"));
}

// A unique index that binds only the rows with a whole key (Access's
// meaning) is made filtered over its key columns that take NULL; over NOT
// NULL columns, or as a plain unique index, it has no filter.
TEST(DdlTextTest, UniqueAmongRowsWithAKeyIsFilteredOverTheNullableColumns) {
    Shop shop;
    auto* byName = dynamic_cast<CTLMSSQLIndexInfo*>(shop.table->GetIndexByName(u"ByName"));
    ASSERT_NE(byName, nullptr);
    const CString plain = u"CREATE UNIQUE NONCLUSTERED INDEX [ByName] ON [dbo].[Cust]]omers] ([Name] DESC)";
    EXPECT_EQ(mssql::CreateIndexStatement(*shop.table, *byName, u"dbo"), plain);
    // The filter adds one IS NOT NULL test for each nullable key column. Name is nullable here, so
    // exactly one test is written.
    byName->SetUniqueWhereNotNull(1);
    EXPECT_EQ(mssql::CreateIndexStatement(*shop.table, *byName, u"dbo"),
              plain + u" WHERE [Name] IS NOT NULL");
    // Adding the nullable Group column joins a second test with AND, in the index's column order.
    byName->Fields.push_back(
        std::make_unique<CTLMSSQLIndexFieldInfo>(shop.table->GetFieldByName(u"Group")->GetID(), 1, 1, 0));
    EXPECT_EQ(mssql::CreateIndexStatement(*shop.table, *byName, u"dbo"),
              u"CREATE UNIQUE NONCLUSTERED INDEX [ByName] ON [dbo].[Cust]]omers] ([Name] DESC, [Group] ASC) "
              u"WHERE [Name] IS NOT NULL AND [Group] IS NOT NULL");
    // With both columns NOT NULL there is nothing to filter, so no WHERE is written even though
    // the flag is still set.
    shop.table->GetFieldByName(u"Name")->SetNULLable(0);
    shop.table->GetFieldByName(u"Group")->SetNULLable(0);
    EXPECT_EQ(mssql::CreateIndexStatement(*shop.table, *byName, u"dbo").Find(u"WHERE"), -1);
    // A non-unique index gets no filter, even over a nullable column and with the flag set.
    byName->SetUnique(0);
    shop.table->GetFieldByName(u"Name")->SetNULLable(1);
    EXPECT_EQ(mssql::CreateIndexStatement(*shop.table, *byName, u"dbo").Find(u"WHERE"), -1) << "not unique";
}

TEST(DdlTextTest, IndexesOnLargeObjectsAndUncopiedColumnsAreRefusedNamingTheColumn) {
    // Each column gets a fresh Shop, so the "Bad" index from one round is not there in the next.
    // Notes is NVARCHAR(MAX) and Skipped is unselected.
    for (const char16_t* column : {u"Notes", u"Skipped"}) {
        Shop shop;
        shop.AddIndexOn(column);
        CString refusal = RefusalOf(
            [&] { mssql::CreateTableStatements(*shop.table, u"dbo", [](const CString&) { return false; }); });
        EXPECT_TRUE(Has(refusal, u"column \"" + CString(column) + u"\"")) << refusal.ToUtf8();
    }
    // CanBeIndexKey judges the type text alone. Large-object types and MAX forms are refused,
    // while a bounded NVARCHAR(450) is accepted.
    for (const char16_t* type : {u"TEXT", u"NTEXT", u"IMAGE", u"VARCHAR(MAX)", u"XML"})
        EXPECT_FALSE(mssql::CanBeIndexKey(type)) << CString(type).ToUtf8();
    EXPECT_TRUE(mssql::CanBeIndexKey(u"NVARCHAR(450)"));
}

// Members initialise in declaration order, so script exists before installed takes it. They are
// destroyed in reverse order, so set goes before connection, and script is destroyed last.
class DdlSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Login answers are added before Create connects. Afterwards Sql and Parameters are
        // cleared, so each test sees only what it sends itself.
        mssqltest::AddLoginAnswers(script);
        settings.SetUserPass(u"pw");
        settings.SetDBName(u"Shop");
        settings.SetSchema(u"dbo");
        connection.Create(&settings);
        set.Create(&connection);
        script.Sql.clear();
        script.Parameters.clear();
    }
    // The statements sent since SetUp, from the first that holds piece.
    std::vector<CString> SentFrom(const char16_t* piece) const {
        // Once the first matching statement is kept, out is no longer empty, so every later
        // statement is kept too, whether or not it holds piece.
        std::vector<CString> out;
        for (const CString& sql : script.Sql)
            if (!out.empty() || Has(sql, piece)) out.push_back(sql);
        return out;
    }
    mssqltest::Script script;
    mssqltest::ScriptInstalled installed{script};
    CTLMSSQLDatabaseConnectionInfo settings;
    CTLMSSQLDatabaseConnection connection;
    CTLMSSQLTableSet set;
};

TEST_F(DdlSessionTest, AddTableRunsInOneTransactionAndRollsBackAFailure) {
    Shop shop;
    // The second argument is 1 and the call returns 1 on success. All three statements from
    // CreateTableStatements run between BEGIN and COMMIT, and MoveTo then finds the new table in
    // the set.
    ASSERT_EQ(set.AddTableEx(shop.table, 1), 1);
    auto sent = SentFrom(u"BEGIN TRANSACTION");
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_TRUE(Has(sent[1], u"CREATE TABLE"));
    EXPECT_TRUE(Has(sent[2], u"CREATE UNIQUE"));
    EXPECT_TRUE(Has(sent[3], u"FOREIGN KEY"));
    EXPECT_EQ(sent[4], CString(u"COMMIT TRANSACTION"));
    EXPECT_EQ(set.MoveTo(u"Cust]omers"), 1);

    script.Sql.clear();
    // FailOn makes the scripted driver fail the statement that holds this text. The index comes
    // after the table, so the table already made inside the transaction must be rolled back.
    script.FailOn = u"CREATE UNIQUE";
    EXPECT_THROW(set.AddTableEx(shop.table, 1), CTLMSSQLException);
    sent = SentFrom(u"BEGIN TRANSACTION");
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(Has(sent.back(), u"ROLLBACK")) << "a failed index leaves no table behind";
    for (const CString& sql : sent)
        EXPECT_FALSE(Has(sql, u"COMMIT"));

    // A refused definition sends nothing at all.
    script.Sql.clear();
    // FailOn is cleared, so only the definition itself can refuse. The index on Notes is refused
    // before BEGIN, so no transaction starts.
    script.FailOn = CString();
    shop.AddIndexOn(u"Notes");
    EXPECT_THROW(set.AddTableEx(shop.table, 1), CTLMSSQLException);
    EXPECT_TRUE(SentFrom(u"BEGIN").empty());
}

TEST_F(DdlSessionTest, AzureConnectionThrowsItsOwnClassForARefusedDefinition) {
    // The Azure connection and table set are built over the same settings and script. A refused
    // definition has to arrive as CTLMSSQLAzureException.
    CTLMSSQLAzureDatabaseConnection azure;
    azure.Create(&settings);
    CTLMSSQLAzureTableSet azureSet;
    azureSet.Create(&azure);
    Shop shop;
    shop.AddIndexOn(u"Notes");
    EXPECT_THROW(azureSet.AddTableEx(shop.table, 1), CTLMSSQLAzureException);
}

TEST_F(DdlSessionTest, TruncateDeletesWhenReferencedAndRenamesPassNamesAsParameters) {
    // The front answer for the sys.foreign_keys query says "1", and with it TruncateTable sends
    // DELETE instead of TRUNCATE TABLE. The table name goes as that query's first parameter, with
    // its bracket doubled.
    script.Answers.insert(script.Answers.begin(), {u"sys.foreign_keys", Rows({{u"1"}})});
    set.TruncateTable(u"Par]ent");
    EXPECT_EQ(script.Parameters[0][0].value_or(CString()), CString(u"[dbo].[Par]]ent]"));
    EXPECT_EQ(script.Sql.back(), CString(u"DELETE FROM [dbo].[Par]]ent]"));
    // The front answer is the one just inserted. Replacing its rows with "0" changes what the next
    // call reads, and TRUNCATE TABLE follows.
    script.Answers.front().second = Rows({{u"0"}});
    set.TruncateTable(u"Leaf");
    EXPECT_EQ(script.Sql.back(), CString(u"TRUNCATE TABLE [dbo].[Leaf]"));

    // Both names travel as parameters: the old one qualified by schema and bracketed, the new one
    // as given. Each sent statement has its own parameter list, so the two vectors stay the same
    // length.
    set.RenameTable(u"Old'Name", u"New]Name'", 1);
    ASSERT_EQ(script.Parameters.size(), script.Sql.size());
    EXPECT_LT(script.Sql.back().Find(u"Old"), 0) << "names travel as parameters";
    ASSERT_EQ(script.Parameters.back().size(), 2u);
    EXPECT_EQ(*script.Parameters.back()[0], CString(u"[dbo].[Old'Name]"));
    EXPECT_EQ(*script.Parameters.back()[1], CString(u"New]Name'"));

    // A new name of 129 characters is refused with MSSQL_ERR_NAME_LENGTH before anything is sent.
    CString tooLong(std::u16string(129, u'x').c_str());
    script.Sql.clear();
    try {
        set.RenameTable(u"Leaf", tooLong, 1);
        FAIL();
    } catch (CTLMSSQLException& error) {
        EXPECT_EQ(error.GetErrNumber(), MSSQL_ERR_NAME_LENGTH);
    }
    EXPECT_TRUE(script.Sql.empty());
}

namespace {

// The catalog answers of one table "T" (Id INT identity key, Name
// NVARCHAR(20) with a default) in the connection's schema.
void AddTableAnswers(mssqltest::Script& script) {
    // Each answer is inserted at the front, the way the tests below put a newer answer ahead of an
    // older one for the same query.
    auto& answers = script.Answers;
    answers.insert(answers.begin(), {CString(mssql::CatalogQueries::Tables), Rows({{u"7", u"T"}})});
    answers.insert(answers.begin(),
                   {CString(mssql::CatalogQueries::Columns),
                    Rows({{u"7", u"1", u"Id", u"int", u"4", u"10", u"0", u"0", u"1", nullptr,
                           nullptr, nullptr},
                          {u"7", u"2", u"Name", u"nvarchar", u"40", u"0", u"0", u"1", u"0", u"(N'x')", nullptr, u"Latin1_General_CI_AS"}})});
    answers.insert(answers.begin(), {CString(mssql::CatalogQueries::Indexes),
                                     Rows({{u"7", u"1", u"PK_T", u"1", u"1", u"1", u"0"}})});
    answers.insert(answers.begin(), {CString(mssql::CatalogQueries::IndexColumns),
                                     Rows({{u"7", u"1", u"Id", u"0", u"0", u"0"}})});
    // DF_T_Name answers the default-constraint lookup. The field changes below drop it by this
    // name before altering or dropping Name.
    answers.insert(answers.begin(), {u"SELECT dc.name", Rows({{u"DF_T_Name"}})});
}

} // namespace

TEST_F(DdlSessionTest, SwitchingIdentityRebuildsTheTableInOneTransaction) {
    AddTableAnswers(script);
    auto& answers = script.Answers;
    // The "123" answer becomes the suffix of the rebuild table, tessel_rebuild_123.
    answers.insert(answers.begin(), {u"OBJECT_ID(?))", Rows({{u"123"}})});
    answers.insert(answers.begin(),
                   {u"FROM sys.triggers", Rows({{u"a_i_T", u"CREATE TRIGGER [dbo].[a_i_T] ON [dbo].[T] AFTER "
                                                           u"INSERT AS SET NOCOUNT ON"}})});
    // Both rows belong to FK_C_T, so the restored constraint is written once with two column
    // pairs: (A, B) referencing (Id, Name).
    answers.insert(answers.begin(),
                   {u"FROM sys.foreign_keys", Rows({{u"FK_C_T", u"dbo", u"C", u"1", u"0", u"A", u"Id"},
                                                    {u"FK_C_T", u"dbo", u"C", u"1", u"0", u"B", u"Name"}})});
    CTLMSSQLTable table;
    table.Create(&set, u"T");
    auto* id = table.GetField(0);
    // The change is made on a copy, with identity off and the name Number, and applied with
    // SetFieldInfo. The rebuild still copies by the old name [Id], and sp_rename runs after the
    // table is back, just before COMMIT.
    CTLMSSQLFieldInfo plain(*static_cast<CTLMSSQLFieldInfo*>(id->GetFieldInfo()));
    plain.SetAutoIncrement(0);
    plain.SetName(u"Number");
    script.Sql.clear();
    script.Parameters.clear();
    id->SetFieldInfo(&plain, 1);
    auto sent = SentFrom(u"BEGIN TRANSACTION");
    // The sequence of statements is: copy into the rebuild table, drop the referencing keys, drop
    // and recreate T, copy back, drop the rebuild table, then restore the keys and triggers. The
    // catalog's 40 for the nvarchar column comes out as NVARCHAR(20).
    const std::vector<CString> expected = {
        u"BEGIN TRANSACTION",
        u"CREATE TABLE [dbo].[tessel_rebuild_123] ([Id] INT NOT NULL, [Name] NVARCHAR(20) NULL DEFAULT "
        u"(N'x'))",
        u"INSERT INTO [dbo].[tessel_rebuild_123] ([Id], [Name]) SELECT [Id], [Name] FROM [dbo].[T]",
        u"ALTER TABLE [dbo].[C] DROP CONSTRAINT [FK_C_T]",
        u"DROP TABLE [dbo].[T]",
        u"CREATE TABLE [dbo].[T] ([Id] INT NOT NULL, [Name] NVARCHAR(20) NULL DEFAULT (N'x'), CONSTRAINT "
        u"[PK_T] "
        u"PRIMARY KEY CLUSTERED ([Id] ASC))",
        u"INSERT INTO [dbo].[T] ([Id], [Name]) SELECT [Id], [Name] FROM [dbo].[tessel_rebuild_123]",
        u"DROP TABLE [dbo].[tessel_rebuild_123]",
        u"ALTER TABLE [dbo].[C] ADD CONSTRAINT [FK_C_T] FOREIGN KEY ([A], [B]) REFERENCES [dbo].[T] ([Id], "
        u"[Name]) ON DELETE CASCADE ON UPDATE NO ACTION",
        u"CREATE TRIGGER [dbo].[a_i_T] ON [dbo].[T] AFTER INSERT AS SET NOCOUNT ON",
        u"EXEC sp_rename @objname = ?, @newname = ?, @objtype = N'COLUMN'",
        u"COMMIT TRANSACTION"};
    // ASSERT_GE rather than EQ, because SentFrom keeps whatever follows COMMIT as well.
    ASSERT_GE(sent.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(sent[i], expected[i]) << i;

    // Switched on: the rows keep their numbers.
    answers.insert(answers.begin(),
                   {CString(mssql::CatalogQueries::Columns),
                    Rows({{u"7", u"1", u"Id", u"int", u"4", u"10", u"0", u"0", u"0", nullptr, nullptr, nullptr},
                          {u"7", u"2", u"Name", u"nvarchar", u"40", u"0", u"0", u"1", u"0", u"(N'x')", nullptr, u"Latin1_General_CI_AS"}})});
    // The table is read again under the newer Columns answer, so the next change starts from the
    // reread field.
    table.Create(&set, u"T");
    script.Sql.clear();
    auto* reread = table.GetField(0);
    CTLMSSQLFieldInfo counting(*static_cast<CTLMSSQLFieldInfo*>(reread->GetFieldInfo()));
    counting.SetAutoIncrement(1);
    counting.SetAutoIncrementStartValue(5);
    counting.SetAutoIncrementStepValue(2);
    reread->SetFieldInfo(&counting, 1);
    sent = SentFrom(u"BEGIN TRANSACTION");
    ASSERT_GE(sent.size(), 3u);
    // Start 5 and step 2 from the changed field appear in the rebuilt column.
    EXPECT_TRUE(Has(sent[1], u"[Id] INT IDENTITY(5,2) NOT NULL")) << sent[1].ToUtf8();
    // IDENTITY_INSERT is switched ON around the copy into the identity column and OFF afterwards,
    // so the rows keep their Id values.
    EXPECT_EQ(sent[2],
              CString(u"SET IDENTITY_INSERT [dbo].[tessel_rebuild_123] ON; INSERT INTO "
                      u"[dbo].[tessel_rebuild_123] ([Id], [Name]) SELECT [Id], [Name] FROM [dbo].[T]; "
                      u"SET IDENTITY_INSERT [dbo].[tessel_rebuild_123] OFF"));

    // What the rebuild would lose is refused before the transaction: a
    // CHECK constraint, a trigger whose text cannot be read.
    for (const char16_t* lost : {u"FROM sys.check_constraints", u"FROM sys.triggers"}) {
        // The answer names CK_T with a null text. For the check lookup the rebuild would drop that
        // constraint, and for the trigger lookup the trigger text cannot be read back to recreate
        // it.
        answers.insert(answers.begin(), {lost, Rows({{u"CK_T", nullptr}})});
        script.Sql.clear();
        CString refusal = RefusalOf([&] { table.GetField(0)->SetFieldInfo(&counting, 1); });
        EXPECT_TRUE(Has(refusal, u"table \"T\", column \"Id\"")) << refusal.ToUtf8();
        EXPECT_TRUE(Has(refusal, u"CK_T")) << refusal.ToUtf8();
        EXPECT_TRUE(SentFrom(u"BEGIN TRANSACTION").empty());
        // This round's answer is removed, so the next round sees only its own.
        answers.erase(answers.begin());
    }
}

TEST_F(DdlSessionTest, FieldChangesRunTogetherAndIdentityIsNeverAltered) {
    AddTableAnswers(script);
    CTLMSSQLTable table;
    table.Create(&set, u"T");
    auto* name = static_cast<CTLMSSQLField*>(table.GetField(1));
    ASSERT_NE(name, nullptr);

    script.Sql.clear();
    CTLMSSQLFieldInfo changed(*static_cast<CTLMSSQLFieldInfo*>(name->GetFieldInfo()));
    changed.SetSQLLength(80);
    changed.SetNULLable(0);
    CTLVariant value;
    value.SetText(u"N'y'", DATATYPE_STRING);
    changed.SetDefault(&value, CString());
    // In one transaction: look up the default's name, drop the default, alter the column to
    // NVARCHAR(80) NOT NULL, add the new default, then commit.
    name->SetFieldInfo(&changed, 1);
    auto sent = SentFrom(u"BEGIN TRANSACTION");
    ASSERT_GE(sent.size(), 5u);
    EXPECT_TRUE(Has(sent[1], u"sys.default_constraints"));
    EXPECT_EQ(sent[2], CString(u"ALTER TABLE [dbo].[T] DROP CONSTRAINT [DF_T_Name]"));
    EXPECT_EQ(sent[3], CString(u"ALTER TABLE [dbo].[T] ALTER COLUMN [Name] NVARCHAR(80) NOT NULL"));
    EXPECT_EQ(sent[4], CString(u"ALTER TABLE [dbo].[T] ADD DEFAULT (N'y') FOR [Name]"));
    EXPECT_EQ(sent[5], CString(u"COMMIT TRANSACTION"));

    // IDENTITY on a text column, or a second one: refused, nothing sent.
    {
        // Name is NVARCHAR, so turning identity on is refused, the refusal names the column, and
        // no statement is sent.
        auto* field = table.GetField(1);
        CTLMSSQLFieldInfo flipped(*static_cast<CTLMSSQLFieldInfo*>(field->GetFieldInfo()));
        flipped.SetAutoIncrement(1);
        script.Sql.clear();
        CString refusal = RefusalOf([&] { field->SetFieldInfo(&flipped, 1); });
        EXPECT_TRUE(Has(refusal, u"table \"T\", column \"Name\"")) << refusal.ToUtf8();
        EXPECT_TRUE(script.Sql.empty());
    }

    script.Sql.clear();
    // Removing a column also drops its default constraint first, inside the same transaction. The
    // statement before the drop is the default lookup.
    table.RemoveField(u"Name", 1);
    sent = SentFrom(u"BEGIN TRANSACTION");
    ASSERT_GE(sent.size(), 5u);
    EXPECT_EQ(sent[2], CString(u"ALTER TABLE [dbo].[T] DROP CONSTRAINT [DF_T_Name]"));
    EXPECT_EQ(sent[3], CString(u"ALTER TABLE [dbo].[T] DROP COLUMN [Name]"));
    EXPECT_EQ(sent[4], CString(u"COMMIT TRANSACTION"));

    script.Sql.clear();
    script.Parameters.clear();
    // The column is renamed through sp_rename with objtype COLUMN. The bracketed path to the
    // column and the new name are passed as parameters.
    table.RenameField(u"Name", u"Full Name", 1);
    EXPECT_TRUE(Has(script.Sql[0], u"@objtype = N'COLUMN'"));
    EXPECT_EQ(*script.Parameters[0][0], CString(u"[dbo].[T].[Name]"));
    EXPECT_EQ(*script.Parameters[0][1], CString(u"Full Name"));
}

TEST_F(DdlSessionTest, KeysAreDroppedAsConstraintsAndOtherIndexesAsIndexes) {
    AddTableAnswers(script);
    // The set is created again after the answers are added, so MoveTo can find T.
    set.Create(&connection);
    ASSERT_EQ(set.MoveTo(u"T"), 1);
    CTLMSSQLTable table;
    table.Create(&set, u"T");
    // The sys.key_constraints answer decides how an index not known as a key is dropped. "0" gives
    // DROP INDEX, and "1" gives DROP CONSTRAINT.
    script.Answers.insert(script.Answers.begin(), {u"sys.key_constraints", Rows({{u"0"}})});
    // PK_T is the primary key from the table read, so it is dropped as a constraint.
    table.RemoveIndex(u"PK_T", 1); // the primary key the table was read with
    EXPECT_TRUE(std::find(script.Sql.begin(), script.Sql.end(),
                          CString(u"ALTER TABLE [dbo].[T] DROP CONSTRAINT [PK_T]")) != script.Sql.end());
    // The "]" in the index name is doubled in DROP INDEX.
    table.RemoveIndex(u"IX]x", 1);
    EXPECT_TRUE(std::find(script.Sql.begin(), script.Sql.end(),
                          CString(u"DROP INDEX [IX]]x] ON [dbo].[T]")) != script.Sql.end());
    script.Answers.front().second = Rows({{u"1"}}); // a unique constraint
    table.RemoveIndex(u"UQ", 1);
    EXPECT_TRUE(std::find(script.Sql.begin(), script.Sql.end(),
                          CString(u"ALTER TABLE [dbo].[T] DROP CONSTRAINT [UQ]")) != script.Sql.end());
    script.Sql.clear();
    // After DROP TABLE, the set no longer finds T.
    set.RemoveTable(u"T", 1);
    EXPECT_EQ(script.Sql.back(), CString(u"DROP TABLE [dbo].[T]"));
    EXPECT_EQ(set.MoveTo(u"T"), 0);
}

TEST_F(DdlSessionTest, PartsAddedToAnExistingTableUseTheEnginesDescription) {
    AddTableAnswers(script);
    CTLMSSQLTable table;
    table.Create(&set, u"T");
    Shop shop; // the engine's description, whose table has another name
    // Sql[0] is the name lookup this answer serves. With it, the key is written under the
    // table-prefixed name T_PrimaryKey, which is built from T and not from Shop's table name.
    script.Answers.insert(script.Answers.begin(), {u"OBJECT_ID(", Rows({{u"1"}})});
    script.Sql.clear();
    table.AddIndexEx(shop.table->GetIndexByName(u"PrimaryKey"), 1);
    EXPECT_EQ(script.Sql[1],
              CString(u"ALTER TABLE [dbo].[T] ADD CONSTRAINT [T_PrimaryKey] PRIMARY KEY CLUSTERED "
                      u"([Id] ASC)"));
    script.Sql.clear();
    table.AddIndexEx(shop.table->GetIndexByName(u"ByName"), 1);
    EXPECT_EQ(script.Sql[0],
              CString(u"CREATE UNIQUE NONCLUSTERED INDEX [ByName] ON [dbo].[T] ([Name] DESC)"));
    script.Sql.clear();
    table.AddForeignKeyEx(shop.table->ForeignKeys[0].get(), 1);
    EXPECT_EQ(script.Sql[0],
              CString(u"ALTER TABLE [dbo].[T] ADD CONSTRAINT [FK_Groups] FOREIGN KEY ([Group]) "
                      u"REFERENCES [dbo].[Groups] ([GroupId]) ON DELETE CASCADE ON UPDATE SET NULL"));
    script.Sql.clear();
    // Length 0 with scale 2 gives DECIMAL(18,2), and nullable 0 gives NOT NULL.
    auto extra = GoldenField(u"Extra", u"DECIMAL", 0, 2, 0);
    table.AddFieldEx(extra.get(), 1);
    EXPECT_EQ(script.Sql[0], CString(u"ALTER TABLE [dbo].[T] ADD [Extra] DECIMAL(18,2) NOT NULL"));
}

TEST_F(DdlSessionTest, ViewsAndFunctionsAreWrittenOnlyAsTheirOwnCreateStatement) {
    struct Case {
        // A bare SELECT is wrapped in CREATE VIEW [dbo].[V] AS. A complete CREATE VIEW for this
        // view is sent as is, including a leading comment and a semicolon inside a string, and [v]
        // is accepted for V despite the case.
        const char16_t* Definition;
        const char16_t* Sent; // nullptr: refused
    } views[] = {
        {u"SELECT a FROM t", u"CREATE VIEW [dbo].[V] AS SELECT a FROM t"},
        {u"CREATE VIEW [dbo].[v] AS SELECT 1", u"CREATE VIEW [dbo].[v] AS SELECT 1"},
        {u"-- note\nCREATE VIEW V AS SELECT ';' AS x;", u"-- note\nCREATE VIEW V AS SELECT ';' AS x;"},
        {u"CREATE VIEW [dbo].[Other] AS SELECT 1", nullptr},
        {u"SELECT 1; DROP TABLE t", nullptr},
        {u"DROP TABLE t", nullptr},
    };
    for (const Case& c : views) {
        CTLMSSQLQueryInfo info;
        info.SetName(u"V");
        info.SetSQL(c.Definition);
        CTLMSSQLQuery query(info);
        query.SetDBConnection(&connection);
        script.Sql.clear();
        // A view of another name, a second statement, or text that is not a CREATE VIEW throws,
        // and nothing is sent.
        if (!c.Sent) {
            EXPECT_THROW(query.Write(), CTLMSSQLException) << CString(c.Definition).ToUtf8();
            EXPECT_TRUE(script.Sql.empty());
            continue;
        }
        query.Write();
        EXPECT_EQ(script.Sql.back(), CString(c.Sent));
    }
    // A function is written only as its own CREATE FUNCTION text, sent verbatim. Any other text
    // throws.
    CTLMSSQLFunction function;
    function.SetDBConnection(&connection);
    function.Text = u"CREATE FUNCTION dbo.f() RETURNS INT AS BEGIN RETURN 1 END";
    function.Write();
    EXPECT_EQ(script.Sql.back(), function.Text);
    function.Text = u"DROP TABLE t";
    EXPECT_THROW(function.Write(), CTLMSSQLException);
}

TEST(HistoryTextTest, FragmentsEscapeValuesAndWriteNullEmpty) {
    struct Case {
        std::vector<CString> Names;
        std::vector<std::optional<CString>> Values;
        const char16_t* Expected;
    } cases[] = {
        {{u"Id"}, {CString(u"12")}, u"<Id>12</Id>"},
        {{u"A", u"B c"}, {CString(u"x"), std::nullopt}, u"<A>x</A><B c></B c>"},
        {{u"N"}, {CString(u"a&b<c>d&amp;")}, u"<N>a&amp;b&lt;c&gt;d&amp;amp;</N>"},
    };
    // Each name becomes an element around its escaped value, and a missing value gives an empty
    // element. Names are not escaped, and an existing "&amp;" is escaped again to "&amp;amp;".
    for (const Case& c : cases)
        EXPECT_EQ(mssql::KeyFragment(c.Names, c.Values), CString(c.Expected));
    // The trigger's form: the same elements around the escaped column text.
    EXPECT_EQ(mssql::KeyFragment({u"it's"}, {CString(u"r.[x]")}, mssql::FragmentForm::Sql),
              CString(u"N'<it''s>' + ISNULL(REPLACE(REPLACE(REPLACE(r.[x], N'&', N'&amp;'), N'<', N'&lt;'), "
                      u"N'>', N'&gt;'), N'') + N'</it''s>'"));
}

namespace {

// Every given field becomes a primary-key column of PK, and Note stays outside the key. The quote
// in "Or'ders" tests escaping inside the trigger's N'...' literals.
std::unique_ptr<CTLMSSQLTableInfo> KeyedTable(std::vector<std::unique_ptr<CTLMSSQLFieldInfo>> keys) {
    auto table = std::make_unique<CTLMSSQLTableInfo>();
    table->SetName(u"Or'ders");
    auto primary = std::make_unique<CTLMSSQLIndexInfo>();
    primary->SetName(u"PK");
    primary->SetPrimaryKey(1);
    primary->SetUnique(1);
    for (auto& key : keys) {
        primary->Fields.push_back(std::make_unique<CTLMSSQLIndexFieldInfo>(key->GetID(), 1, 0, 0));
        table->AddField(std::move(key));
    }
    table->AddField(GoldenField(u"Note", u"NVARCHAR", 10));
    table->AddIndex(std::move(primary));
    return table;
}

} // namespace

TEST(HistoryTextTest, TriggersPerKeyShapeRecordTheFragmentOrRefuseNamingTheColumn) {
    struct Case {
        const char16_t* Why;
        std::vector<std::pair<const char16_t*, int>> Keys; // type, length
        int KeyLength;
        const char16_t* Refused; // the column named, or nullptr
    } cases[] = {
        {u"one integer", {{u"INT", -1}}, 322, nullptr},
        {u"text and date", {{u"NVARCHAR", 20}, {u"DATETIME2", -1}}, 322, nullptr},
        {u"guid, money, decimal, time",
         {{u"UNIQUEIDENTIFIER", -1}, {u"MONEY", -1}, {u"DECIMAL", 9}, {u"TIME", -1}},
         322,
         nullptr},
        {u"float has no exact text", {{u"INT", -1}, {u"FLOAT", -1}}, 322, u"k1"},
        {u"datetimeoffset has two texts for one instant", {{u"DATETIMEOFFSET", -1}}, 322, u"k0"},
        {u"binary", {{u"VARBINARY", 16}}, 322, u"k0"},
        // 100 characters may escape to 500: over 322, within 722.
        {u"long text, old server", {{u"NVARCHAR", 100}}, 322, u"k0"},
        {u"long text, 2016", {{u"NVARCHAR", 100}}, 722, nullptr},
        {u"the second column crosses the limit", {{u"NVARCHAR", 50}, {u"NVARCHAR", 50}}, 322, u"k1"},
    };
    // Key columns are named k0, k1 and so on in order, so a refusal can be matched by position.
    // Each column is NOT NULL.
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<CTLMSSQLFieldInfo>> keys;
        for (size_t i = 0; i < c.Keys.size(); ++i) {
            CString name;
            name.Format(u"k%d", static_cast<int>(i));
            keys.push_back(GoldenField(name.GetString(), c.Keys[i].first, c.Keys[i].second, 0, 0));
        }
        auto table = KeyedTable(std::move(keys));
        CString text;
        CString refusal = RefusalOf([&] {
            // This builds an Update trigger with replace false. c.KeyLength is the longest key
            // text the history table holds: 322 for older servers and 722 for newer ones.
            text = mssql::TriggerStatement(mssql::TriggerKind::Update, false, u"dbo", *table, u"a_u_Or'ders",
                                           c.KeyLength);
        });
        // A key whose text could not be reproduced exactly, or that could exceed the limit, is
        // refused, and the refusal names the offending column. With two NVARCHAR(50) columns, each
        // may escape to 250 characters, so k0 fits but k1 takes the total past 322.
        if (c.Refused) {
            EXPECT_TRUE(Has(refusal, u"column \"" + CString(c.Refused) + u"\"")) << CString(c.Why).ToUtf8();
            continue;
        }
        ASSERT_TRUE(refusal.IsEmpty()) << CString(c.Why).ToUtf8() << ": " << refusal.ToUtf8();
        EXPECT_TRUE(Has(text, u"CREATE TRIGGER [dbo].[a_u_Or'ders] ON [dbo].[Or'ders] AFTER UPDATE AS"));
        EXPECT_TRUE(Has(text, u"SET NOCOUNT ON;"));
        // The trigger returns at once when the history marker test holds.
        EXPECT_TRUE(Has(text, CString(u"IF ") + mssql::kHistoryMarkerTestSql + u" RETURN;"));
        EXPECT_TRUE(Has(text, u"SYSUTCDATETIME()"));
        // History rows are written under UPDLOCK and HOLDLOCK, and no MERGE is used.
        EXPECT_TRUE(Has(text, u"WITH (UPDLOCK, HOLDLOCK)"));
        EXPECT_FALSE(Has(text, u"MERGE"));
        // The table name appears as a literal with its quote doubled.
        EXPECT_TRUE(Has(text, u"h.[table_name] = N'Or''ders'"));
        for (size_t i = 0; i < c.Keys.size(); ++i) {
            CString element;
            element.Format(u"N'<k%d>'", static_cast<int>(i));
            EXPECT_TRUE(Has(text, element)) << CString(c.Why).ToUtf8();
        }
        // Only key columns go into the fragment, so Note has no element.
        EXPECT_FALSE(Has(text, u"<Note>")) << "only key columns";
    }
}

TEST(HistoryTextTest, EachKindRecordsItsStateAndUpdatesRecordGoneKeys) {
    std::vector<std::unique_ptr<CTLMSSQLFieldInfo>> keys;
    keys.push_back(GoldenField(u"Id", u"INT", -1, 0, 0));
    auto table = KeyedTable(std::move(keys));
    const CString insert =
        mssql::TriggerStatement(mssql::TriggerKind::Insert, false, u"s", *table, u"a_i_x", 322);
    const CString update =
        mssql::TriggerStatement(mssql::TriggerKind::Update, true, u"s", *table, u"a_u_x", 322);
    const CString remove =
        mssql::TriggerStatement(mssql::TriggerKind::Delete, false, u"s", *table, u"a_d_x", 322);
    // The recorded states are 1 for an inserted row, 2 for an updated row and 3 for a deleted row.
    EXPECT_TRUE(Has(insert, u", 1 FROM inserted r;"));
    EXPECT_TRUE(Has(remove, u", 3 FROM deleted r;"));
    // With replace true, an existing trigger is altered, not created.
    EXPECT_TRUE(Has(update, u"ALTER TRIGGER [s].[a_u_x]")) << "replace 1 alters";
    EXPECT_TRUE(Has(update, u", 2 FROM inserted r;"));
    // An old key that no row carries after the update is recorded as deleted.
    EXPECT_TRUE(Has(update, u"3 FROM (SELECT"));
    EXPECT_TRUE(Has(update, u"FROM deleted r) o WHERE NOT EXISTS"));
    EXPECT_TRUE(Has(insert, u"[s].[history_store]"));
    // The key table variable is declared as wide as the KeyLength passed, 322 here.
    EXPECT_TRUE(Has(insert, u"@keys TABLE ([f] NVARCHAR(322)"));
}

TEST(HistoryTextTest, HistoryKeyStaysWithinTheServersIndexKeyLimit) {
    // The arguments are a version number and whether the server is Azure. Below 13 the result is
    // 322, and 13 or Azure gives 722, as the comments' arithmetic shows.
    EXPECT_EQ(mssql::HistoryKeyLength(12, false), 322); // (900 - 256) / 2
    EXPECT_EQ(mssql::HistoryKeyLength(13, false), 722); // (1700 - 256) / 2
    EXPECT_EQ(mssql::HistoryKeyLength(12, true), 722);  // Azure SQL
}

TEST_F(DdlSessionTest, HistoryTableDescriptionMakesANonclusteredKeyWithinTheLimit) {
    std::unique_ptr<CTLTableInfo> history(connection.CreateHistoryStoreTableInfo());
    std::unique_ptr<CTLFieldInfo> timemark(connection.CreateTimeMarkFieldInfo());
    std::unique_ptr<CTLFieldInfo> tableName(connection.CreateTableNameFieldInfo());
    std::unique_ptr<CTLFieldInfo> source(connection.CreatePrimaryKeySrcDataFieldInfo());
    std::unique_ptr<CTLFieldInfo> destination(connection.CreatePrimaryKeyDestDataFieldInfo());
    std::unique_ptr<CTLFieldInfo> state(connection.CreateRecordStateFieldInfo());
    std::unique_ptr<CTLIndexInfo> key(connection.CreatePrimaryKeyIndexInfo());
    std::unique_ptr<CTLIndexFieldInfo> first(connection.CreateIndexFieldInfo());
    std::unique_ptr<CTLIndexFieldInfo> second(connection.CreateIndexFieldInfo());
    EXPECT_EQ(history->GetName(), CString(u"history_store"));
    // The key's field IDs are read here, before the fields are moved into the table below, when
    // they are still reachable.
    first->SetFieldID(tableName->GetID());
    second->SetFieldID(destination->GetID());
    key->Fields.push_back(std::move(first));
    key->Fields.push_back(std::move(second));
    // The loop takes the addresses of the unique_ptr variables, so it can move each one. Those
    // variables are empty afterwards.
    for (auto* field : {&timemark, &tableName, &source, &destination, &state})
        history->AddField(std::move(*field));
    // The key is tied to its table before AddIndex takes ownership.
    key->SetTable(history.get());
    history->AddIndex(std::move(key));
    auto statements = mssql::CreateTableStatements(*history, u"dbo", [](const CString&) { return false; });
    // The history table has no index or foreign key besides its primary key, so exactly one
    // statement is made.
    ASSERT_EQ(statements.size(), 1u);
    // SQL Server 15 takes 1700 bytes in a nonclustered key.
    EXPECT_EQ(statements[0],
              CString(u"CREATE TABLE [dbo].[history_store] ([timemark] DATETIME2(7) NOT NULL, "
                      u"[table_name] NVARCHAR(128) NOT NULL, [pk_date_src] NVARCHAR(722) NOT NULL, "
                      u"[pk_date_dest] NVARCHAR(722) NOT NULL, [record_state] INT NOT NULL, "
                      u"CONSTRAINT [PK_history_store] PRIMARY KEY NONCLUSTERED ([table_name] ASC, "
                      u"[pk_date_dest] ASC))"));
    // An existing history table keeps its own key length.
    script.Answers.insert(script.Answers.begin(), {u"max_length", Rows({{u"900"}})});
    // The existing table reports max_length 900. That is read as 450 characters, half the 900
    // figure.
    EXPECT_EQ(connection.GetHistoryKeyLength(), 450);
}
