// Against a real server named by the environment (the local test server in
// CI): tables of every type made by AddTableEx and read back, keys named
// apart, truncation of a referenced table, field changes and the refused
// identity switch, and history triggers recording another session's
// changes as the fragments the engine writes, except under the session
// mark, and history rows deleted only while they hold what was read. Where
// the local test server differs from SQL Server, the case is skipped with
// the reason.
#include "CTLMSSQLFieldInfo.h"
#include "CTLMSSQLFilterInfo.h"
#include "CTLMSSQLIndexInfo.h"
#include "CTLMSSQLRecordset.h"
#include "CTLMSSQLTableInfo.h"
#include "CTLMSSQLTableSet.h"
#include "HistoryMarker.h"
#include "MSSQLDdl.h"
#include "MSSQLHistory.h"
#include "MSSQLStringTable.h"
#include "MSSQLTestSupport.h"

#include <chrono>

#include <unistd.h>

namespace {

// A database of its own for one test, dropped at the end.
class ScratchDatabase {
public:
    // The settings object is held by reference and changed below, so the caller's settings name
    // the new database afterwards. Server connects before any database is chosen. The name joins
    // the process id with steady-clock ticks modulo 1000000, so parallel runs on one server do not
    // collide: pid 4312 with a tick count ending in 583201 gives tessel_ddl_4312_583201.
    explicit ScratchDatabase(CTLMSSQLDatabaseConnectionInfo& settings) : Settings(settings) {
        Server.Create(&settings);
        StandIn = mssqltest::IsStandIn(Server);
        Name.Format(u"tessel_ddl_%d_%d", static_cast<int>(getpid()),
                    static_cast<int>(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000));
        Server.NewDB(Name);
        // This must come after NewDB. Only connections made by Connect after this point open in
        // the scratch database. Server keeps the connection it already has.
        settings.SetDatabaseName(Name);
        settings.SetSchema(u"dbo");
    }
    // DeleteDB errors are swallowed because an exception leaving a destructor during unwinding
    // would end the program. Tests declare ScratchDatabase before their connections, so those
    // connections are destroyed first and the database is not in use when it is dropped.
    ~ScratchDatabase() {
        try {
            Server.DeleteDB(Name, 0);
        } catch (...) {
        }
    }
    // Each call opens a new connection from the current Settings, so two calls give two separate
    // server sessions. The trigger tests use this to make changes from a session other than the
    // one that set the triggers up.
    std::unique_ptr<CTLMSSQLDatabaseConnection> Connect() {
        auto connection = std::make_unique<CTLMSSQLDatabaseConnection>();
        connection->Create(&Settings);
        return connection;
    }
    CTLMSSQLDatabaseConnectionInfo& Settings;
    CTLMSSQLDatabaseConnection Server;
    CString Name;
    bool StandIn = false;
};

// Name and source name are the same, and so are SQL type and source type. A length of -1 is used
// for types that take none, or for the widest form: the expectation table below reads NVARCHAR
// with -1 back as NVARCHAR(MAX). Key columns pass nullable 0.
std::unique_ptr<CTLMSSQLFieldInfo> Field(const CString& name, const char16_t* type, int length = -1,
                                         int scale = 0, int nullable = 1) {
    auto field = std::make_unique<CTLMSSQLFieldInfo>();
    field->SetName(name);
    field->SetSrcName(name);
    field->SetSQLType(type);
    field->SetSrcTypeString(type);
    field->SetSQLLength(length);
    field->SetSQLScale(scale);
    field->SetNULLable(nullable);
    return field;
}

// Each key field is built from the ID of the field found by name, so every listed column must
// already be on the table before this is called. The key is marked both primary and unique.
void AddPrimaryKey(CTLMSSQLTableInfo& table, const char16_t* name, std::vector<CString> columns) {
    auto key = std::make_unique<CTLMSSQLIndexInfo>();
    key->SetName(name);
    key->SetPrimaryKey(1);
    key->SetUnique(1);
    for (const CString& column : columns)
        key->Fields.push_back(
            std::make_unique<CTLMSSQLIndexFieldInfo>(table.GetFieldByName(column)->GetID(), 1, 0, 0));
    table.AddIndex(std::move(key));
}

// A driver exception fails the test with its message and diagnostics.
template <class Body> void Explained(Body&& body) {
    try {
        body();
    } catch (CTLMSSQLException& error) {
        FAIL() << error.GetErrMessage().ToUtf8();
    }
}

// The row index is bounds-checked. A missing row and a NULL cell both read as an empty CString, so
// an expectation such as "0" fails cleanly on an empty result instead of crashing.
CString Cell(const mssql::OdbcResult& result, size_t row, size_t column) {
    return row < result.Rows.size() && result.Rows[row][column] ? *result.Rows[row][column] : CString();
}

} // namespace

TEST(DdlServerTest, TablesOfEveryTypeAreCreatedWholeAndReadBack) {
    MSSQL_REQUIRE_SERVER(settings);
    Explained([&] {
        ScratchDatabase scratch(*settings);
        auto connection = scratch.Connect();
        CTLMSSQLTableSet set;
        set.Create(connection.get());

        // Type, Length and Scale are passed to Field as they stand, and Expected is the text
        // ColumnTypeText gives for the column read back. For example, DECIMAL with length 0 and
        // scale 2 comes back as DECIMAL(18,2), BINARY with length 0 as VARBINARY(MAX), FLOAT 53 as
        // plain FLOAT, and the 38 given for UNIQUEIDENTIFIER leaves no trace.
        struct Column {
            const char16_t* Type;
            int Length;
            int Scale;
            const char16_t* Expected; // as the server reports it back
        } columns[] = {
            {u"INT", -1, 0, u"INT"},
            {u"BIGINT", -1, 0, u"BIGINT"},
            {u"SMALLINT", -1, 0, u"SMALLINT"},
            {u"TINYINT", -1, 0, u"TINYINT"},
            {u"BIT", -1, 0, u"BIT"},
            {u"DECIMAL", 0, 2, u"DECIMAL(18,2)"},
            {u"NUMERIC", 10, 3, u"NUMERIC(10,3)"},
            {u"FLOAT", 53, 0, u"FLOAT"},
            {u"REAL", -1, 0, u"REAL"},
            {u"MONEY", -1, 0, u"MONEY"},
            {u"SMALLMONEY", -1, 0, u"SMALLMONEY"},
            {u"CHAR", 10, 0, u"CHAR(10)"},
            {u"NCHAR", 10, 0, u"NCHAR(10)"},
            {u"VARCHAR", 100, 0, u"VARCHAR(100)"},
            {u"NVARCHAR", -1, 0, u"NVARCHAR(MAX)"},
            {u"NVARCHAR", 40, 0, u"NVARCHAR(40)"},
            {u"BINARY", 0, 0, u"VARBINARY(MAX)"},
            {u"BINARY", 8, 0, u"BINARY(8)"},
            {u"VARBINARY", 16, 0, u"VARBINARY(16)"},
            {u"UNIQUEIDENTIFIER", 38, 0, u"UNIQUEIDENTIFIER"},
            {u"DATE", -1, 0, u"DATE"},
            {u"DATETIME", -1, 0, u"DATETIME"},
            {u"SMALLDATETIME", -1, 0, u"SMALLDATETIME"},
            {u"DATETIME2", -1, 3, u"DATETIME2(3)"},
            {u"DATETIME2", -1, 0, u"DATETIME2"},
            {u"TIME", -1, 4, u"TIME(4)"},
            {u"DATETIMEOFFSET", -1, 0, u"DATETIMEOFFSET"},
        };
        auto table = std::make_unique<CTLMSSQLTableInfo>();
        // The space in the table name means creating and reading it back only works if the
        // generated SQL delimits identifiers.
        table->SetName(u"Every Type");
        // The key column is NOT NULL and an identity seeded at 10; the read-back checks the seed
        // at GetAutoIncrementStartValue below.
        auto id = Field(u"Id", u"INT", -1, 0, 0);
        id->SetAutoIncrement(1);
        id->SetAutoIncrementStartValue(10);
        table->AddField(std::move(id));
        // The 27 columns are named c0 to c26 after their position, so read-back field i + 1
        // matches table entry i, with Id at field 0.
        for (size_t i = 0; i < std::size(columns); ++i) {
            CString name;
            name.Format(u"c%d", static_cast<int>(i));
            table->AddField(Field(name, columns[i].Type, columns[i].Length, columns[i].Scale));
        }
        // The key comes after the fields because AddPrimaryKey looks each column up by name.
        AddPrimaryKey(*table, u"PrimaryKey", {u"Id"});
        ASSERT_EQ(set.AddTableEx(table.get(), 1), 1);

        // A second table whose key has the same name: the key is named apart.
        auto second = std::make_unique<CTLMSSQLTableInfo>();
        second->SetName(u"Second");
        second->AddField(Field(u"Id", u"INT", -1, 0, 0));
        // SQL Server constraint names share one namespace per schema, so two PRIMARY KEY
        // constraints both called PrimaryKey in dbo would clash. The expected name below shows the
        // table name put in front.
        AddPrimaryKey(*second, u"PrimaryKey", {u"Id"});
        ASSERT_EQ(set.AddTableEx(second.get(), 1), 1);

        CTLMSSQLTable read;
        read.Create(&set, u"Every Type");
        // 27 typed columns plus Id gives 28 fields.
        ASSERT_EQ(read.GetFieldCount(), static_cast<int>(std::size(columns)) + 1);
        // Fields are compared by position. The cast holds on the assumption that the driver fills
        // this table info with CTLMSSQLFieldInfo objects.
        auto* readId = static_cast<CTLMSSQLFieldInfo*>(read.GetTableInfo()->Fields[0].get());
        EXPECT_EQ(readId->GetAutoIncrement(), 1);
        // The stand-in reports no seed for an identity column made inside a
        // transaction (sys.identity_columns.seed_value is NULL there).
        if (!scratch.StandIn) {
            EXPECT_EQ(readId->GetAutoIncrementStartValue(), 10);
        }
        for (size_t i = 0; i < std::size(columns); ++i) {
            auto& field = *read.GetTableInfo()->Fields[i + 1];
            // The stand-in keeps at most 6 fractional digits: the server's
            // default of 7 comes back as (6).
            const CString expected = columns[i].Expected;
            // On the local test server only the two entries expected without a precision are
            // skipped. DATETIME2(3) and TIME(4) are still compared there.
            if (scratch.StandIn && (expected == u"DATETIME2" || expected == u"DATETIMEOFFSET")) continue;
            EXPECT_EQ(mssql::ColumnTypeText(field, u"Every Type"), CString(columns[i].Expected))
                << "column " << i << " " << CString(columns[i].Type).ToUtf8();
        }
        CTLMSSQLTable secondRead;
        secondRead.Create(&set, u"Second");
        ASSERT_EQ(secondRead.GetIndexCount(), 1);
        if (!scratch.StandIn) { // the stand-in reports index names lower-cased with a hash
            EXPECT_EQ(secondRead.GetIndexName(0), CString(u"Second_PrimaryKey"));
        }

        // A refused column leaves no table behind.
        auto bad = std::make_unique<CTLMSSQLTableInfo>();
        // The BIT column marked as identity is what the server refuses. Id here is nullable, which
        // does not matter to the case.
        bad->SetName(u"Bad");
        bad->AddField(Field(u"Id", u"INT"));
        auto counter = Field(u"Flag", u"BIT");
        counter->SetAutoIncrement(1);
        bad->AddField(std::move(counter));
        EXPECT_THROW(set.AddTableEx(bad.get(), 1), CTLMSSQLException);
        // A new table set is created after the failure, so the lookup does not depend on anything
        // the failed call may have left in set. MoveTo returning 0 means no table named Bad
        // exists.
        CTLMSSQLTableSet fresh;
        fresh.Create(connection.get());
        EXPECT_EQ(fresh.MoveTo(u"Bad"), 0);
    });
}

TEST(DdlServerTest, ReferencedTablesAreEmptiedByDeleteAndFieldsChangeKeepingRows) {
    MSSQL_REQUIRE_SERVER(settings);
    Explained([&] {
        ScratchDatabase scratch(*settings);
        auto connection = scratch.Connect();
        connection->RunSQL(u"CREATE TABLE dbo.Parent (Id int NOT NULL PRIMARY KEY, Name nvarchar(10) NULL)");
        // Child references Parent but holds no rows. SQL Server refuses TRUNCATE TABLE on any
        // table a foreign key references, even an empty one, which is why TruncateTable must empty
        // Parent another way.
        connection->RunSQL(u"CREATE TABLE dbo.Child (Id int NOT NULL PRIMARY KEY, ParentId int NULL "
                           u"REFERENCES dbo.Parent (Id))");
        connection->RunSQL(u"INSERT INTO dbo.Parent VALUES (1, N'abc'), (2, N'def')");
        CTLMSSQLTableSet set;
        set.Create(connection.get());
        // TRUNCATE is refused for a referenced table; the rows still go.
        EXPECT_EQ(set.TruncateTable(u"Parent"), 1);
        EXPECT_EQ(Cell(connection->Run(u"SELECT COUNT(*) FROM dbo.Parent"), 0, 0), CString(u"0"));
        // One row is put back so that the length change and the identity switch below each have a
        // row to keep.
        connection->RunSQL(u"INSERT INTO dbo.Parent VALUES (1, N'abc')");

        CTLMSSQLTable parent;
        parent.Create(&set, u"Parent");
        // Field 1 is Name, whose length is nvarchar(10) before the change.
        auto* name = parent.GetField(1);
        ASSERT_NE(name, nullptr);
        // The stand-in refuses NULL / NOT NULL in ALTER COLUMN, which the
        // driver always writes so the column keeps its nullability.
        if (!scratch.StandIn) {
            // The length goes from 10 to 20, and the existing value abc has to survive the ALTER.
            EXPECT_EQ(name->SetSQLLength(20, 0, 1), 1);
            EXPECT_EQ(name->GetSQLLength(), 20);
            EXPECT_EQ(Cell(connection->Run(u"SELECT Name FROM dbo.Parent"), 0, 0), CString(u"abc"));
        }

        // IDENTITY switched on a referenced key: by a rebuild that keeps the
        // row (SwitchingIdentityRebuildsTheTableKeepingWhatItHad has the
        // whole case).
        auto* key = parent.GetField(0);
        // SetFieldInfo takes a changed copy of the current field info. The column is the key
        // Child's foreign key points at, and the row count of 1 afterwards shows the rebuild kept
        // the row.
        CTLMSSQLFieldInfo counting(*static_cast<CTLMSSQLFieldInfo*>(key->GetFieldInfo()));
        counting.SetAutoIncrement(1);
        EXPECT_EQ(key->SetFieldInfo(&counting, 1), 1);
        EXPECT_EQ(Cell(connection->Run(u"SELECT COUNT(*) FROM dbo.Parent"), 0, 0), CString(u"1"));

        auto added = Field(u"Extra Col", u"NVARCHAR", 5);
        CTLVariant value;
        // The default is given as SQL text, a quoted N-prefixed literal typed as string, rather
        // than as a bare value.
        value.SetText(u"N'x'", DATATYPE_STRING);
        added->SetDefault(&value, CString());
        EXPECT_EQ(parent.AddFieldEx(added.get(), 1), 1);
        // The stand-in renames default constraints and cannot drop them by
        // the name its own catalog reports.
        if (!scratch.StandIn) {
            // SQL Server refuses to drop a column while a default constraint depends on it, so
            // RemoveField has to drop that constraint first for this to return 1.
            EXPECT_EQ(parent.RemoveField(u"Extra Col", 1), 1) << "its default constraint goes with it";
            // -1 means the field is no longer found by name.
            EXPECT_EQ(parent.GetFieldIndexByName(u"Extra Col"), -1);
        }
    });
}

TEST(DdlServerTest, SwitchingIdentityRebuildsTheTableKeepingWhatItHad) {
    MSSQL_REQUIRE_SERVER(settings);
    Explained([&] {
        ScratchDatabase scratch(*settings);
        auto connection = scratch.Connect();
        connection->RunSQL(u"CREATE TABLE dbo.Other (Id int NOT NULL PRIMARY KEY)");
        connection->RunSQL(u"INSERT INTO dbo.Other VALUES (1)");
        // Parent is given one of each thing a rebuild must carry over: a named primary key, a
        // default, an outgoing foreign key to Other, the computed column Twice, and, below, a
        // unique index, an incoming cascading foreign key from Child, and an AFTER INSERT trigger
        // that writes to Log.
        connection->RunSQL(u"CREATE TABLE dbo.Parent (Id int NOT NULL CONSTRAINT PK_Parent PRIMARY KEY, Name "
                           u"nvarchar(10) NULL "
                           u"DEFAULT (N'x'), OtherId int NULL CONSTRAINT FK_Parent_Other REFERENCES "
                           u"dbo.Other (Id), Twice AS "
                           u"(Id * 2))");
        connection->RunSQL(u"CREATE UNIQUE INDEX UX_Parent_Name ON dbo.Parent (Name)");
        connection->RunSQL(u"CREATE TABLE dbo.Child (Id int NOT NULL PRIMARY KEY, ParentId int NULL "
                           u"CONSTRAINT FK_Child_Parent REFERENCES dbo.Parent (Id) ON DELETE CASCADE)");
        connection->RunSQL(u"CREATE TABLE dbo.Log (Id int NOT NULL)");
        connection->RunSQL(u"CREATE TRIGGER dbo.t_Parent ON dbo.Parent AFTER INSERT AS BEGIN SET NOCOUNT ON; "
                           u"INSERT INTO dbo.Log (Id) SELECT Id FROM inserted; END");
        connection->RunSQL(
            u"INSERT INTO dbo.Parent (Id, Name, OtherId) VALUES (5, N'a', 1), (9, N'b', NULL)");
        connection->RunSQL(u"INSERT INTO dbo.Child VALUES (1, 9)");
        // Log is emptied of the ids the setup inserts wrote, so later Log counts see only rows
        // inserted after the rebuild.
        connection->RunSQL(u"DELETE FROM dbo.Log");
        auto count = [&](const CString& sql) { return Cell(connection->Run(sql), 0, 0); };

        CTLMSSQLTableSet set;
        set.Create(connection.get());
        CTLMSSQLTable parent;
        parent.Create(&set, u"Parent");
        CTLMSSQLFieldInfo counting(*static_cast<CTLMSSQLFieldInfo*>(parent.GetField(0)->GetFieldInfo()));
        counting.SetAutoIncrement(1);
        // The seed is 1, but rows 5 and 9 are kept, so the first identity handed out afterwards
        // has to be 10 rather than 1. The insert at 291 checks this.
        counting.SetAutoIncrementStartValue(1);
        counting.SetAutoIncrementStepValue(1);
        ASSERT_EQ(parent.GetField(0)->SetFieldInfo(&counting, 1), 1);

        // Rows and their numbers kept; the identity counts on after them.
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM dbo.Parent WHERE (Id = 5 AND Name = N'a' AND OtherId = 1 AND "
                        u"Twice = 10) OR (Id = 9 AND Name = N'b')"),
                  CString(u"2"));
        EXPECT_EQ(
            count(u"SELECT COUNT(*) FROM sys.identity_columns WHERE object_id = OBJECT_ID('dbo.Parent')"),
            CString(u"1"));
        connection->RunSQL(u"INSERT INTO dbo.Parent (Name) VALUES (N'c')");
        EXPECT_EQ(count(u"SELECT Id FROM dbo.Parent WHERE Name = N'c'"), CString(u"10"));
        // The trigger, the default, the unique index, both references.
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM dbo.Log WHERE Id = 10"), CString(u"1"));
        // Id is an identity now, so DEFAULT gives it the next number, 11. Name falls back to its
        // default, which is checked by the count of Name = N'x'.
        connection->RunSQL(u"INSERT INTO dbo.Parent (Id) VALUES (DEFAULT)");
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM dbo.Parent WHERE Name = N'x'"), CString(u"1"));
        // N'a' is already held by row 5, so the recreated unique index must refuse it.
        EXPECT_THROW(connection->RunSQL(u"INSERT INTO dbo.Parent (Name) VALUES (N'a')"), CTLMSSQLException);
        // Other has no row 2, so the outgoing foreign key must refuse this.
        EXPECT_THROW(connection->RunSQL(u"INSERT INTO dbo.Parent (Name, OtherId) VALUES (N'd', 2)"),
                     CTLMSSQLException);
        // Parent has no row 77, so Child's foreign key must refuse this.
        EXPECT_THROW(connection->RunSQL(u"INSERT INTO dbo.Child VALUES (2, 77)"), CTLMSSQLException);
        // Deleting row 9 must remove Child row 1 through ON DELETE CASCADE.
        connection->RunSQL(u"DELETE FROM dbo.Parent WHERE Id = 9");
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM dbo.Child"), CString(u"0")) << "the cascade is kept";
        // [_] makes the underscore literal in LIKE, so this counts only leftover tables whose
        // names start with tessel_rebuild.
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM sys.tables WHERE name LIKE 'tessel[_]rebuild%'"),
                  CString(u"0"));

        // And off again, the rows still there.
        CTLMSSQLTable again;
        again.Create(&set, u"Parent");
        // The table is read afresh so that the field info copied here already carries the
        // identity.
        CTLMSSQLFieldInfo plain(*static_cast<CTLMSSQLFieldInfo*>(again.GetField(0)->GetFieldInfo()));
        plain.SetAutoIncrement(0);
        ASSERT_EQ(again.GetField(0)->SetFieldInfo(&plain, 1), 1);
        EXPECT_EQ(
            count(u"SELECT COUNT(*) FROM sys.identity_columns WHERE object_id = OBJECT_ID('dbo.Parent')"),
            CString(u"0"));
        // The three rows are 5, 10 and 11; row 9 went with the delete above.
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM dbo.Parent"), CString(u"3"));
        // SQL Server refuses an explicit value for an identity column unless IDENTITY_INSERT is
        // on, so this insert succeeds only because the identity is gone.
        connection->RunSQL(u"INSERT INTO dbo.Parent (Id, Name) VALUES (50, N'e')");

        // What a rebuild would lose is refused, the table left as it was.
        connection->RunSQL(u"ALTER TABLE dbo.Parent ADD CONSTRAINT CK_Parent_Id CHECK (Id > 0)");
        CTLMSSQLTable checked;
        checked.Create(&set, u"Parent");
        CTLMSSQLFieldInfo refused(*static_cast<CTLMSSQLFieldInfo*>(checked.GetField(0)->GetFieldInfo()));
        refused.SetAutoIncrement(1);
        try {
            checked.GetField(0)->SetFieldInfo(&refused, 1);
            // FAIL is reached only if SetFieldInfo returned instead of throwing.
            FAIL() << "a CHECK constraint would have been lost";
        } catch (CTLMSSQLException& error) {
            EXPECT_EQ(error.GetErrNumber(), MSSQL_ERR_DEFINITION);
        }
        // The refused switch leaves no identity and all four rows (5, 10, 11 and 50).
        EXPECT_EQ(
            count(u"SELECT COUNT(*) FROM sys.identity_columns WHERE object_id = OBJECT_ID('dbo.Parent')"),
            CString(u"0"));
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM dbo.Parent"), CString(u"4"));
    });
}

namespace {

// The history table made from the connection's builders, as the engine
// assembles it.
void MakeHistoryTable(CTLMSSQLDatabaseConnection& connection, CTLMSSQLTableSet& set) {
    // The table, fields and index all come from the connection's own builders, so the test history
    // table has the shape the triggers expect.
    std::unique_ptr<CTLTableInfo> history(connection.CreateHistoryStoreTableInfo());
    std::unique_ptr<CTLFieldInfo> fields[] = {
        std::unique_ptr<CTLFieldInfo>(connection.CreateTimeMarkFieldInfo()),
        std::unique_ptr<CTLFieldInfo>(connection.CreateTableNameFieldInfo()),
        std::unique_ptr<CTLFieldInfo>(connection.CreatePrimaryKeySrcDataFieldInfo()),
        std::unique_ptr<CTLFieldInfo>(connection.CreatePrimaryKeyDestDataFieldInfo()),
        std::unique_ptr<CTLFieldInfo>(connection.CreateRecordStateFieldInfo())};
    std::unique_ptr<CTLIndexInfo> key(connection.CreatePrimaryKeyIndexInfo());
    std::unique_ptr<CTLIndexFieldInfo> first(connection.CreateIndexFieldInfo());
    std::unique_ptr<CTLIndexFieldInfo> second(connection.CreateIndexFieldInfo());
    // The IDs are read here, before the loop below moves each field into the table and leaves its
    // slot in fields empty. The key spans the table-name field and the destination-key field,
    // giving one history row per table and key.
    first->SetFieldID(fields[1]->GetID());
    second->SetFieldID(fields[3]->GetID());
    key->Fields.push_back(std::move(first));
    key->Fields.push_back(std::move(second));
    for (auto& field : fields)
        history->AddField(std::move(field));
    // The index is tied to the table before AddIndex takes ownership of it. The result of
    // AddTableEx is not checked here.
    key->SetTable(history.get());
    history->AddIndex(std::move(key));
    set.AddTableEx(history.get(), 1);
}

// Holds the text of the source key, the destination key and the record state of one history row.
struct HistoryRow {
    CString Source;
    CString Destination;
    CString State;
};

std::vector<HistoryRow> HistoryOf(CTLMSSQLDatabaseConnection& connection, const CString& table) {
    std::vector<HistoryRow> rows;
    // The table name is bound as a parameter. Rows are ordered by destination key, and the tests
    // index rows by that order, for example K0's old key before its new one.
    auto result = connection.Run(u"SELECT pk_date_src, pk_date_dest, record_state FROM dbo.history_store "
                                 u"WHERE table_name = ? ORDER BY pk_date_dest",
                                 {table});
    for (size_t i = 0; i < result.Rows.size(); ++i)
        rows.push_back({Cell(result, i, 0), Cell(result, i, 1), Cell(result, i, 2)});
    return rows;
}

} // namespace

TEST(DdlServerTest, TriggersRecordAnotherSessionsChangesAsTheEnginesFragments) {
    MSSQL_REQUIRE_SERVER(settings);
    Explained([&] {
        ScratchDatabase scratch(*settings);
        auto connection = scratch.Connect();
        CTLMSSQLTableSet set;
        set.Create(connection.get());
        MakeHistoryTable(*connection, set);

        // Per key type: the column, a value literal, and its text as the
        // recordset writes it.
        struct KeyCase {
            const char16_t* Type;
            const char16_t* Literal;
            const char16_t* Text;
        } keys[] = {
            {u"int", u"42", u"42"},
            {u"bigint", u"-9000000000", u"-9000000000"},
            {u"nvarchar(20)", u"N'a&b<c>'", u"a&b<c>"},
            {u"decimal(9,2)", u"12.50", u"12.50"},
            {u"money", u"3.5", u"3.5000"},
            {u"uniqueidentifier", u"'6F9619FF-8B86-D011-B42D-00C04FC964FF'",
             u"6F9619FF-8B86-D011-B42D-00C04FC964FF"},
            {u"date", u"'2024-03-01'", u"2024-03-01 00:00:00"},
            {u"datetime", u"'2024-03-01 14:05:09.500'", u"2024-03-01 14:05:09.5"},
            {u"datetime2", u"'2024-03-01 14:05:09.1234500'", u"2024-03-01 14:05:09.12345"},
            {u"datetime2", u"'2024-03-01 14:05:09'", u"2024-03-01 14:05:09"},
            {u"time", u"'14:05:09'", u"14:05:09"},
            {u"bit", u"1", u"1"},
        };
        auto other = scratch.Connect(); // the user's session
        for (size_t i = 0; i < std::size(keys); ++i) {
            CString table;
            table.Format(u"K%d", static_cast<int>(i));
            // Each table gets a two-column key (k, n) so fragments cover more than one column. v
            // is left nullable so it can be updated without touching the key.
            connection->RunSQL(u"CREATE TABLE dbo." + table + u" (k " + keys[i].Type +
                               u" NOT NULL, n int NOT NULL, v int NULL, CONSTRAINT PK_" + table +
                               u" PRIMARY KEY (k, n))");
            CTLMSSQLTable opened;
            opened.Create(&set, table);
            // The 0 asks for creation and not replacement; the replace case with 1 follows at the
            // end.
            opened.CreateInsertTrigger(u"a_i_" + table, 0);
            opened.CreateUpdateTrigger(u"a_u_" + table, 0);
            opened.CreateDeleteTrigger(u"a_d_" + table, 0);
            EXPECT_EQ(opened.IsExistTrigger(u"a_u_" + table), 1);

            other->RunSQL(u"INSERT INTO dbo." + table + u" (k, n, v) VALUES (" + keys[i].Literal +
                          u", 1, NULL)");
            const CString expected = mssql::KeyFragment({u"k", u"n"}, {CString(keys[i].Text), CString(u"1")});
            // The engine builds its fragments from the recordset's values.
            CTLMSSQLRecordset reader;
            // The fragment built from the recordset's values must equal the expected one, so the
            // trigger's text and the engine's text match byte for byte.
            reader.Create(&opened, nullptr, 0, 0, CString());
            ASSERT_EQ(reader.GetNextRecordset(&opened, nullptr, 0), 1);
            const CString fromRecordset =
                mssql::KeyFragment({u"k", u"n"}, {CString(reader.GetFieldValue(u"k")->GetWideText()),
                                                  CString(reader.GetFieldValue(u"n")->GetWideText())});
            EXPECT_EQ(fromRecordset, expected) << CString(keys[i].Type).ToUtf8();
            auto rows = HistoryOf(*connection, table);
            // An insert leaves one row whose source and destination are both the new key, with
            // state 1.
            ASSERT_EQ(rows.size(), 1u) << CString(keys[i].Type).ToUtf8();
            EXPECT_EQ(rows[0].Destination, expected) << CString(keys[i].Type).ToUtf8();
            EXPECT_EQ(rows[0].Source, expected);
            EXPECT_EQ(rows[0].State, CString(u"1"));

            // Only the non-key column changes, so the row for that key is overwritten with state 2
            // rather than a second row being added.
            other->RunSQL(u"UPDATE dbo." + table + u" SET v = 5");
            rows = HistoryOf(*connection, table);
            ASSERT_EQ(rows.size(), 1u) << "one row per key, holding its latest change";
            EXPECT_EQ(rows[0].State, CString(u"2"));
        }

        // A key change records the new key as updated and the old one as gone.
        other->RunSQL(u"UPDATE dbo.K0 SET n = 2");
        auto rows = HistoryOf(*connection, u"K0");
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].Destination, mssql::KeyFragment({u"k", u"n"}, {CString(u"42"), CString(u"1")}));
        EXPECT_EQ(rows[0].State, CString(u"3"));
        EXPECT_EQ(rows[1].Destination, mssql::KeyFragment({u"k", u"n"}, {CString(u"42"), CString(u"2")}));
        EXPECT_EQ(rows[1].State, CString(u"2"));
        // Deleting the row sets the new key's row to state 3. The row count stays 2 because the
        // old key already had a row.
        other->RunSQL(u"DELETE FROM dbo.K0");
        rows = HistoryOf(*connection, u"K0");
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].State, CString(u"3"));

        // Writes under the session mark are not recorded; after it, they are.
        other->RunSQL(mssql::kSetHistoryMarkerSql);
        other->RunSQL(u"INSERT INTO dbo.K1 (k, n) VALUES (7, 1)");
        EXPECT_EQ(HistoryOf(*connection, u"K1").size(), 1u);
        other->RunSQL(mssql::kClearHistoryMarkerSql);
        other->RunSQL(u"INSERT INTO dbo.K1 (k, n) VALUES (8, 1)");
        EXPECT_EQ(HistoryOf(*connection, u"K1").size(), 2u);

        // Re-created with replace 1, then dropped.
        CTLMSSQLTable k1;
        k1.Create(&set, u"K1");
        // Replacing needs ALTER TRIGGER, so on the local test server only the drop is checked.
        if (!scratch.StandIn) { // the stand-in has no ALTER TRIGGER
            k1.CreateUpdateTrigger(u"a_u_K1", 1);
        }
        k1.DropTrigger(u"a_u_K1");
        EXPECT_EQ(k1.IsExistTrigger(u"a_u_K1"), 0);
    });
}

// The history delete tests its condition itself: of the rows read, one that
// another session's trigger changed afterwards (its state, or only its
// mark) stays; the others go in one statement, counted. A filter without
// conditions deletes nothing and is refused.
TEST(DdlServerTest, HistoryRowsGoOnlyWhileTheyHoldWhatWasRead) {
    MSSQL_REQUIRE_SERVER(settings);
    Explained([&] {
        ScratchDatabase scratch(*settings);
        auto connection = scratch.Connect();
        CTLMSSQLTableSet set;
        set.Create(connection.get());
        MakeHistoryTable(*connection, set);
        // Only insert and update triggers are set on R, so every history row for R comes from
        // those two.
        connection->RunSQL(u"CREATE TABLE dbo.R (k int NOT NULL PRIMARY KEY, v int NULL)");
        CTLMSSQLTable data;
        data.Create(&set, u"R");
        data.CreateInsertTrigger(u"a_i_R", 0);
        data.CreateUpdateTrigger(u"a_u_R", 0);
        auto other = scratch.Connect(); // the user's session
        // Three inserts give three rows with state 1. The update then moves k = 3 to state 2.
        other->RunSQL(u"INSERT INTO dbo.R (k, v) VALUES (1, 0), (2, 0), (3, 0)");
        other->RunSQL(u"UPDATE dbo.R SET v = 1 WHERE k = 3");
        CTLMSSQLTable history;
        history.Create(&set, mssql::kHistoryTableName);
        // Every history row as read, as the conditions of its delete.
        auto readConditions = [&] {
            auto filter = std::make_unique<CTLMSSQLFilterInfo>();
            CTLMSSQLRecordset rows;
            rows.Create(&history, nullptr, 0, 0, CString());
            rows.GetNextRecordset(&history, nullptr, 0);
            for (rows.MoveFirst(); !rows.GetEOF(); rows.MoveNext()) {
                bool first = true;
                for (const char16_t* column : {mssql::kHistoryTableNameColumn, mssql::kHistoryKeyDestination,
                                               mssql::kHistoryTimeMark, mssql::kHistoryRecordState}) {
                    filter->Items.push_back(std::make_unique<CTLMSSQLFilterItemInfo>(
                        CString(column), FILTER_EQUAL, rows.GetFieldValue(CString(column)),
                        first ? FILTER_OR : FILTER_AND));
                    first = false;
                }
            }
            return filter;
        };
        std::unique_ptr<CTLMSSQLFilterInfo> read = readConditions();
        // These updates come after the read. k = 2 moves from state 1 to 2, and k = 3 stays at
        // state 2 but gets a new time mark. Neither still matches what was read, so only k = 1 can
        // be deleted, hence the count of 1.
        other->RunSQL(u"UPDATE dbo.R SET v = 2 WHERE k = 2"); // state 1 to 2
        other->RunSQL(u"UPDATE dbo.R SET v = 2 WHERE k = 3"); // state 2 again, a new mark
        EXPECT_EQ(history.DeleteRows(read.get()), 1);
        auto rows = HistoryOf(*connection, u"R");
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].Destination, mssql::KeyFragment({u"k"}, {CString(u"2")}));
        EXPECT_EQ(rows[0].State, CString(u"2"));
        EXPECT_EQ(rows[1].Destination, mssql::KeyFragment({u"k"}, {CString(u"3")}));

        // A filter with no items is refused with an exception, and the count check after it shows
        // nothing was deleted.
        CTLMSSQLFilterInfo none;
        EXPECT_THROW(history.DeleteRows(&none), CTLMSSQLException);
        EXPECT_EQ(HistoryOf(*connection, u"R").size(), 2u);
        // Reading again picks up the current states and marks, so both remaining rows now match
        // and go together.
        read = readConditions();
        EXPECT_EQ(history.DeleteRows(read.get()), 2);
        EXPECT_TRUE(HistoryOf(*connection, u"R").empty());
    });
}

TEST(DdlServerTest, KeysTheHistoryCannotHoldAreRefusedBeforeAnyTrigger) {
    MSSQL_REQUIRE_SERVER(settings);
    Explained([&] {
        ScratchDatabase scratch(*settings);
        auto connection = scratch.Connect();
        CTLMSSQLTableSet set;
        set.Create(connection.get());
        MakeHistoryTable(*connection, set);
        // The key column is made exactly as long as the history's key length, a width the history
        // is expected to be unable to hold once written as a fragment.
        const int keyLength = connection->GetHistoryKeyLength();
        CString wide;
        wide.Format(u"CREATE TABLE dbo.Wide (k nvarchar(%d) NOT NULL PRIMARY KEY)", keyLength);
        connection->RunSQL(wide);
        connection->RunSQL(u"CREATE TABLE dbo.Floaty (k float NOT NULL PRIMARY KEY)");
        for (const char16_t* name : {u"Wide", u"Floaty"}) {
            CTLMSSQLTable table;
            table.Create(&set, name);
            // The refusal must come as MSSQL_ERR_DEFINITION, with a message that names column "k".
            // FAIL is reached only if no exception was thrown.
            try {
                table.CreateInsertTrigger(u"a_i_" + CString(name), 0);
                FAIL() << CString(name).ToUtf8();
            } catch (CTLMSSQLException& error) {
                EXPECT_EQ(error.GetErrNumber(), MSSQL_ERR_DEFINITION);
                EXPECT_GE(error.GetErrString().Find(u"column \"k\""), 0) << error.GetErrString().ToUtf8();
            }
            // Refusing before any trigger means the failed call leaves no trigger behind.
            EXPECT_EQ(table.IsExistTrigger(u"a_i_" + CString(name)), 0);
        }
    });
}
