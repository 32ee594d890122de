// CTLMSSQLDatabaseConnection and CTLMSSQLAzureDatabaseConnection: an open
// connection to an SQL Server or Azure SQL database (or, with an empty
// database name, to the server itself), with the server-level operations
// (list, create, drop databases), the version, and the reading of a
// schema's structure from the sys.* catalog views.
//
// Relies on the ODBC seam (OdbcSession.h), the connection texts
// (ConnectionString.h) and the model classes of the drivers. Guarantees: every
// identifier the driver writes is bracketed with ']' doubled, every outside
// value travels as a parameter; failures are thrown as CTLMSSQLException
// (CTLMSSQLAzureException from the Azure connection) with the server's
// diagnostics and never with the connection text. The structure returned by
// GetDatabaseInfo belongs to the connection until its next call. One thread.
#pragma once

#include "CTLDatabaseConnection.h"
#include "CTLMSSQLDatabaseConnectionInfo.h"
#include "CTLMSSQLDatabaseInfo.h"
#include "CTLMSSQLException.h"
#include "CTLMSSQLFieldInfo.h"
#include "CTLMSSQLForeignKeyInfo.h"
#include "CTLMSSQLIndexInfo.h"
#include "CTLMSSQLQueryInfo.h"
#include "CTLMSSQLTableInfo.h"
#include "OdbcSession.h"
#include "SessionReuse.h"

#include <memory>

namespace mssql {

// The oldest server accepted: SQL Server 2008 (10.0), the first with
// DATETIME2, DATE and TIME, which the type tables offer.
inline constexpr int kOldestMajorVersion = 10;

// "SQL Server 15.0" from a product version "15.0.2000.5"; "SQL Server 2000"
// exactly for major version 8, so only that server's text holds "2000".
CString VersionText(const CString& productVersion);

// Identity tables whose seeds one statement asks for (a parameter each of
// the server's 2,100; a VALUES list takes 1,000 rows).
constexpr size_t kIdentitySeedsPerStatement = 500;

// The catalog queries GetDatabaseInfo sends, in order; each but
// IdentitySeeds takes the schema name as its first parameter. Columns to
// ForeignKeyColumns end at their filter: a read of one table adds OneTable
// (the table's object id as a second parameter), a read of the tables the
// settings select adds SomeTables (their object ids as one second
// parameter, ",1,2,"), then each its own order.
struct CatalogQueries {
    static const char16_t* const Tables;
    static const char16_t* const Columns;
    static const char16_t* const ColumnsOrder;
    static const char16_t* const Indexes;
    static const char16_t* const IndexesOrder;
    static const char16_t* const IndexColumns;
    static const char16_t* const IndexColumnsOrder;
    static const char16_t* const ForeignKeys;
    static const char16_t* const ForeignKeysOrder;
    static const char16_t* const ForeignKeyColumns;
    static const char16_t* const ForeignKeyColumnsOrder;
    static const char16_t* const OneTable;
    static const char16_t* const SomeTables;
    static const char16_t* const IdentitySeeds;
    static const char16_t* const IdentitySeedsEnd;
    static const char16_t* const Modules;
    static const char16_t* const Dependencies;
};

} // namespace mssql

class CTLMSSQLRecordset;

class CTLMSSQLDatabaseConnection : public CTLDatabaseConnection {
public:
    CTLMSSQLDatabaseConnection();
    ~CTLMSSQLDatabaseConnection() override;

    // Connects with the settings (an SQL Server or Azure SQL settings object;
    // anything else is refused). The settings are copied.
    virtual void Create(CTLDatabaseConnectionInfo* settings);

    CString GetSpecialSymbols() override { return kMSSQLGarbageSymbols; }
    void SelectDB(const CString& name) override;
    void NewDB(const CString& name) override;
    // With flag non-zero, other sessions are ended first (SINGLE_USER WITH
    // ROLLBACK IMMEDIATE); system databases and the connection's own (the
    // one it was opened for or moved into) are refused. A connection to the
    // server itself that stands in the database (the login's default one)
    // moves to master first, as a session its run moved there already
    // stands: the same drop is not refused or done by which of the two it
    // got. Azure SQL, which has no USE, refuses it.
    void DeleteDB(const CString& name, int flag) override;
    int ExistDB(const CString& name) override;
    // The schema of the settings (or the login's default schema): tables
    // (only those of the settings' table map when it names any), fields,
    // indexes and foreign keys; unless namesOnly, also views and functions
    // as queries.
    CTLDatabaseInfo* GetDatabaseInfo(int withQueries, int namesOnly) override;
    CTLDatabaseConnectionInfo* GetDatabaseConnectionInfo() override { return Settings.get(); }
    // A description without the password.
    CString GetConnectionString() override;
    CString GetDBMSVersion() override { return mssql::VersionText(ProductVersion); }
    // Runs the caller's text as one batch; failures are the driver's exception.
    // Within a run that keeps its sessions, the session it ran on is closed
    // rather than handed on (what the text left on it cannot be known).
    int RunSQL(const CString& sql) override;

    // The history table "history_store" of the trigger mode, column by
    // column (new objects, owned by the caller): timemark DATETIME2(0) (UTC,
    // written by the triggers), table_name NVARCHAR(128), pk_date_src and
    // pk_date_dest NVARCHAR(n) with n from HistoryKeyLength, record_state
    // INT; the key (table_name, pk_date_dest) NONCLUSTERED, within the
    // server's index key limit.
    CTLTableInfo* CreateHistoryStoreTableInfo() override;
    CTLFieldInfo* CreateRecordStateFieldInfo() override;
    CTLFieldInfo* CreateTimeMarkFieldInfo() override;
    CTLFieldInfo* CreateTableNameFieldInfo() override;
    CTLFieldInfo* CreatePrimaryKeySrcDataFieldInfo() override;
    CTLFieldInfo* CreatePrimaryKeyDestDataFieldInfo() override;
    CTLIndexInfo* CreatePrimaryKeyIndexInfo() override;
    CTLIndexFieldInfo* CreateIndexFieldInfo() override;
    // The key column length of a history table made here; the length of an
    // existing one's pk_date_dest in the schema when there is one.
    int GetHistoryKeyLength();

    // Runs a batch on the connection's session; failures become the
    // driver's exception.
    mssql::OdbcResult Run(const CString& sql, const std::vector<mssql::OdbcValue>& parameters = {});
    mssql::OdbcResult RunParameters(const CString& sql, const std::vector<mssql::OdbcParameter>& parameters);
    // The rows of a catalog query (sys.* only, no change): within a run
    // (SessionReuse.h), kept and shared by the run's connections until a
    // statement of the run may have changed a structure.
    mssql::KeptRows CatalogRows(const CString& sql, const std::vector<mssql::OdbcValue>& parameters);
    // The run's table list of a schema as a read would give it now, without
    // asking the server (what the run has kept, or nothing of a database it
    // has just made), and the run's structure generation it is valid at;
    // null rows when the run does not know it.
    struct KnownTables {
        std::uint64_t Generation = 0;
        mssql::KeptRows Rows;
    };
    KnownTables KnownTableList(const CString& schema);
    // After the run made the table with `changes` statements that may change
    // a structure (and none other ran meanwhile): keeps the list known
    // before with the table added, its object id and name as the server
    // tells them; nothing when the server does not know the table (a read
    // then asks afresh).
    void KeepTableMade(const KnownTables& before, const CString& schema, const CString& name,
                       std::uint64_t changes);
    // Runs a batch of bulk rows (and the transaction statements around
    // them) on the connection's write session: a second session to the same
    // database with the same options, opened at its first use and used for
    // nothing else. A server process's cost per statement can grow with what
    // its session ran before (the test server, after the catalog reads and
    // the tables' creation, took 20-60% longer for each 100-row batch), so
    // the batches go where nothing else ran. Failures as Run.
    mssql::OdbcResult RunBulk(const CString& sql, const std::vector<mssql::OdbcParameter>& parameters = {});
    // A second session to the same server and current database, with the
    // same session options, for a statement that must stay open while this
    // connection runs others (rows of a table without a key). Inside a run
    // that keeps its sessions (SessionReuse.h), one the run kept is taken
    // unless fresh is asked, and the session is kept again when it closes.
    std::unique_ptr<mssql::OdbcSession> OpenSession(const CString& database, bool fresh = false);
    // Rows read ahead on a session of their own (a keyed table read through
    // in key order, CTLMSSQLRecordset): before this connection runs any
    // statement, each lets go of its statement and reads on by key pages,
    // so that no statement of the connection waits on what such a read holds
    // (locks, on a server that takes them as it reads) while its rows wait
    // for this thread to read them.
    void AddReadAhead(CTLMSSQLRecordset* rows);
    void RemoveReadAhead(CTLMSSQLRecordset* rows);
    // Rows of the table under the filter (COUNT_BIG), by the table's source
    // name for role 1 and its destination name otherwise.
    std::int64_t GetRecordsCountTable(CTLTableInfo* table, DBRoles role, CTLFilterInfo* filter) override;
    // Whether the current database reads rows out of a JSON text (OPENJSON:
    // SQL Server 2016 and later at compatibility level 130, Azure SQL) and
    // gives every value back exactly as it was sent; asked once per database
    // by reading back a probe value that holds every escaped character
    // (MSSQLValues.h). Bulk rows travel that way when it does
    // (CTLMSSQLRecordsetBulk.cpp).
    bool ReadsJsonRows();
    // For tests and benches: 1 or 0 fixes the answer, -1 asks again.
    void SetJsonRows(int answer) {
        JsonRows = answer;
        JsonRowsDatabase = CurrentDatabase;
    }
    // Whether bulk rows go as literal VALUES lists where the database reads
    // no JSON rows (the default; CTLMSSQLRecordsetBulk.cpp), else as VALUES
    // lists of parameters. For tests and benches.
    bool WritesBulkLiterals() const { return BulkLiterals; }
    void SetBulkLiterals(bool literals) { BulkLiterals = literals; }
    // The schema names are read from and written to.
    CString GetSchemaName();
    CString GetProductVersion() const { return ProductVersion; }
    CString GetCurrentDatabase() const { return CurrentDatabase; }
    CTLMSSQLDatabaseConnectionInfo* GetSettings() const { return Settings.get(); }

    // Throws the connection's exception class.
    [[noreturn]] void Fail(int number, const CString& detail,
                           std::vector<mssql::OdbcDiagnostic> diagnostics = {}) const;
    // Throws the error again as the connection's exception class.
    virtual void Rethrow(const CTLMSSQLException& error) const { throw error; }
    // The structure of the schema; with onlyTable, of that one table only.
    std::unique_ptr<CTLMSSQLDatabaseInfo> ReadStructure(int namesOnly, const CString* onlyTable);

    virtual DBTypes GetKind() const { return DB_MSSQL; }

protected:
    virtual std::unique_ptr<CTLMSSQLDatabaseInfo> NewDatabaseInfo() const;
    virtual std::unique_ptr<CTLMSSQLTableInfo> NewTableInfo() const;
    virtual std::unique_ptr<CTLMSSQLFieldInfo> NewFieldInfo() const;
    virtual std::unique_ptr<CTLMSSQLIndexInfo> NewIndexInfo() const;
    virtual std::unique_ptr<CTLMSSQLIndexFieldInfo> NewIndexFieldInfo(const CString& fieldID, int order,
                                                                      int nullable, int subPart) const;
    virtual std::unique_ptr<CTLMSSQLForeignKeyInfo> NewForeignKeyInfo() const;
    virtual std::unique_ptr<CTLMSSQLForeignKeyFieldInfo> NewForeignKeyFieldInfo() const;
    virtual std::unique_ptr<CTLMSSQLQueryInfo> NewQueryInfo() const;
    // ReadStructure's phases, in order, over what the read has found so far.
    struct StructureRead;
    void ReadTables(StructureRead& read, const CString* onlyTable);
    // A catalog query narrowed to the read's table or schema, in its order.
    mssql::KeptRows ReadCatalog(const StructureRead& read, const char16_t* query, const char16_t* order);
    void ReadColumns(StructureRead& read);
    void ReadIdentitySeeds(StructureRead& read);
    void ReadIndexes(StructureRead& read);
    void ReadForeignKeys(StructureRead& read);
    void ReadQueries(StructureRead& read);
    // Whether DeleteDB may end other sessions first (not on Azure SQL).
    virtual bool CanForceSingleUser() const { return true; }

    void RequireOpen() const;
    void CheckDatabaseName(const CString& name) const;
    // Where the connection's catalog reads are kept for a database (the
    // server, port and login; no secret) and the key of a read there.
    CString CatalogPlace(const CString& database) const;
    CString CatalogKey(const CString& sql, const std::vector<mssql::OdbcValue>& parameters) const;
    // Ends the reads ahead (AddReadAhead) before a statement.
    void EndReadAhead();

    std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> Settings;
    // The private freetds.conf of a checked connection, kept while its
    // sessions live (declared before them: let go after they close).
    std::shared_ptr<void> TlsHold;
    // The run the connection was made in, which keeps its sessions (or null).
    std::shared_ptr<mssql::KeptSessions> Kept;
    std::unique_ptr<mssql::OdbcSession> Session;
    std::unique_ptr<mssql::OdbcSession> WriteSession; // RunBulk's, for CurrentDatabase
    std::unique_ptr<CTLMSSQLDatabaseInfo> Structure;
    CString ProductVersion;
    CString CurrentDatabase;
    CString OwnDatabase;   // the one it was opened for or moved into; empty for the server itself
    CString DefaultSchema; // the login's, once asked; empty after SelectDB
    bool BulkLiterals = true;
    int JsonRows = -1; // -1 not asked yet, for JsonRowsDatabase
    CString JsonRowsDatabase;
    std::vector<CTLMSSQLRecordset*> ReadingAhead;
};

class CTLMSSQLAzureDatabaseConnection : public CTLMSSQLDatabaseConnection {
public:
    void Rethrow(const CTLMSSQLException& error) const override { throw CTLMSSQLAzureException(error); }
    DBTypes GetKind() const override { return DB_AZURE; }

protected:
    std::unique_ptr<CTLMSSQLDatabaseInfo> NewDatabaseInfo() const override;
    std::unique_ptr<CTLMSSQLTableInfo> NewTableInfo() const override;
    std::unique_ptr<CTLMSSQLFieldInfo> NewFieldInfo() const override;
    std::unique_ptr<CTLMSSQLIndexInfo> NewIndexInfo() const override;
    std::unique_ptr<CTLMSSQLIndexFieldInfo> NewIndexFieldInfo(const CString& fieldID, int order, int nullable,
                                                              int subPart) const override;
    std::unique_ptr<CTLMSSQLForeignKeyInfo> NewForeignKeyInfo() const override;
    std::unique_ptr<CTLMSSQLForeignKeyFieldInfo> NewForeignKeyFieldInfo() const override;
    std::unique_ptr<CTLMSSQLQueryInfo> NewQueryInfo() const override;
    // Azure SQL has no SINGLE_USER mode; a drop waits for other sessions.
    bool CanForceSingleUser() const override { return false; }
};
