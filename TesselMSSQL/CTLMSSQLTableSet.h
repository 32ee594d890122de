// The SQL Server and Azure SQL driver objects made over a connection: the
// table set (a cursor over the tables of the connection's schema), the table
// and field (their descriptions read from the catalog), the recordset, the
// query and function writers and the rows of an arbitrary SQL text.
//
// Relies on CTLMSSQLDatabaseConnection for every statement. Each object keeps
// a plain pointer to what it was made from, which must outlive it. The
// recordset classes are in CTLMSSQLRecordset.h (included at the end). Structure
// changes not built yet throw the driver's exception
// (MSSQL_ERR_NOT_AVAILABLE) rather than report a success that did not
// happen. One thread.
#pragma once

#include "CTLField.h"
#include "CTLFunction.h"
#include "CTLMSSQLDatabaseConnection.h"
#include "CTLQuery.h"
#include "CTLRecordset.h"
#include "CTLRecordsetQuery.h"
#include "CTLTable.h"
#include "CTLTableSet.h"
#include "CTLVariant.h"

class CTLMSSQLTableSet : public CTLTableSet {
public:
    // Reads the table names of the connection's schema; the cursor stands on
    // the first table.
    virtual void Create(CTLDatabaseConnection* connection);

    CString GetTableName() override;
    int AddTableEx(CTLTableInfo* table, int flag) override;
    int RemoveTable(int flag) override;
    int RemoveTable(const CString& name, int flag) override;
    // TRUNCATE TABLE, or DELETE when a foreign key refers to the table
    // (the server refuses TRUNCATE then).
    int TruncateTable(const CString& name) override;
    int RenameTable(const CString& newName, int flag) override;
    int RenameTable(const CString& name, const CString& newName, int flag) override;
    int GetEOF() override { return Position >= Names.size(); }
    int MoveFirst() override;
    int MoveNext() override;
    int MovePrev() override;
    // Letter case ignored, as the server's default collations compare names.
    int MoveTo(const CString& name) override;
    CTLDatabaseConnection* GetDatabaseConnection() override { return Connection; }
    CString GetRealTableName(const CString& name) override;

    // The name with the characters the engine refuses replaced by '_', cut
    // to 128 characters.
    virtual CString CorrectName(const CString& name);
    virtual CString GetSpecialSymbols() { return kMSSQLGarbageSymbols; }
    // The schema a table opened from this set belongs to.
    CString GetTableSchema() const { return Schema; }

    CTLMSSQLDatabaseConnection* GetConnection() const { return Connection; }

protected:
    CTLMSSQLDatabaseConnection* Connection = nullptr;
    CString Schema;
    std::vector<CString> Names;
    size_t Position = 0;
};

class CTLMSSQLTable : public CTLTable {
public:
    // Opens the named table of the set's schema; a table that does not exist
    // is the driver's exception.
    virtual void Create(CTLTableSet* set, const CString& name);

    int GetFieldIndexByName(const CString& name) override;
    int GetIndexIndexByName(const CString& name) override;
    int GetFieldCount() override;
    int GetIndexCount() override;
    int GetForeignKeyCount() override;
    // Index and foreign-key wrappers are not offered: their descriptions are
    // in GetTableInfo.
    CTLField* GetField(int position) override;
    CTLIndex* GetIndex(int position) override { return nullptr; }
    CTLForeignKey* GetForeignKey(int position) override { return nullptr; }
    CString GetFieldName(int position) override;
    CString GetIndexName(int position) override;
    CString GetForeignKeyName(int position) override;
    CString GetTableName() override { return Name; }
    int SetTableName(const CString& name) override;
    int AddFieldEx(CTLFieldInfo* field, int flag) override;
    int AddIndexEx(CTLIndexInfo* index, int flag) override;
    int AddForeignKeyEx(CTLForeignKeyInfo* key, int flag) override;
    int RemoveField(int position, int flag) override;
    int RemoveField(const CString& name, int flag) override;
    int RemoveIndex(int position, int flag) override;
    int RemoveIndex(const CString& name, int flag) override;
    int RemoveForeignKey(int position, int flag) override;
    int RemoveForeignKey(const CString& name, int flag) override;
    int RenameField(int position, const CString& newName, int flag) override;
    int RenameField(const CString& name, const CString& newName, int flag) override;
    int ClearAll() override;
    CTLTableInfo* GetTableInfo() override { return Info; }
    CTLDatabaseConnection* GetDatabaseConnection() override {
        return Set ? Set->GetDatabaseConnection() : nullptr;
    }
    CTLTableSet* GetTableSet() override { return Set; }

    // History triggers of the table, in its schema; replace 1 is ALTER.
    int IsExistTrigger(const CString& name) override;
    void CreateInsertTrigger(const CString& name, int flag) override;
    void CreateUpdateTrigger(const CString& name, int flag) override;
    void CreateDeleteTrigger(const CString& name, int flag) override;
    void DropTrigger(const CString& name) override;
    // One DELETE with the filter's conditions; refuses a filter without
    // conditions or with its own SQL text.
    std::int64_t DeleteRows(CTLFilterInfo* filter) override;

    // Reads the table's description again after a change (the field
    // wrappers made before stay valid until the table goes).
    void Refresh();
    CTLMSSQLTableSet* GetSet() const { return Set; }

protected:
    [[noreturn]] void NotAvailable() const;
    void CreateTrigger(int kind, const CString& name, int replace);

    CTLMSSQLTableSet* Set = nullptr;
    CString Name;
    std::unique_ptr<CTLMSSQLDatabaseInfo> Structure; // owns Info
    CTLMSSQLTableInfo* Info = nullptr;
    std::vector<std::unique_ptr<CTLField>> Fields;
    std::vector<std::unique_ptr<CTLField>> RetiredFields; // handed out before a Refresh
};

class CTLMSSQLField : public CTLField {
public:
    virtual void Create(CTLTable* table, const CString& name);

    CString GetFieldName() override { return Info->GetName(); }
    CString GetSQLType() override { return Info->GetSQLType(); }
    int GetSQLLength() override { return Info->GetSQLLength(); }
    int GetSQLScale() override { return Info->GetSQLScale(); }
    CTLVariant* GetDefault() override { return Info->GetDefault(); }
    int GetNullable() override { return Info->GetNULLable(); }
    int GetAutoIncrement() override { return Info->GetAutoIncrement(); }
    int GetUnsigned() override { return 0; }
    CString GetCollation() override { return Info->GetCollation(); }
    CTLFieldInfo* GetFieldInfo() override { return Info.get(); }
    int SetFieldName(const CString& name, int flag) override;
    int SetDefault(CTLVariant* value, int flag) override;
    int SetSQLType(const CString& type, int length, int scale, int flag) override;
    int SetSQLLength(int length, int scale, int flag) override;
    int SetNullable(int nullable, int flag) override;
    int SetFieldInfo(CTLFieldInfo* field, int flag) override;
    CTLDatabaseConnection* GetDatabaseConnection() override {
        return Table ? Table->GetDatabaseConnection() : nullptr;
    }
    CTLTableSet* GetTableSet() override { return Table ? Table->GetTableSet() : nullptr; }
    CTLTable* GetTable() override { return Table; }

protected:
    [[noreturn]] void NotAvailable() const;

    CTLMSSQLTable* Table = nullptr;
    std::unique_ptr<CTLMSSQLFieldInfo> Info;
};

class CTLMSSQLQuery : public CTLQuery {
public:
    explicit CTLMSSQLQuery(const CTLQueryInfo& description) : Description(description.Clone(0)) {}
    CTLQueryInfo* GetQueryInfo() override { return Description.get(); }
    // Runs the view's definition text on the connection.
    void Write() override;
    void SetDBConnection(CTLDatabaseConnection* connection) override;
    // By the server's own text of the view (OBJECT_DEFINITION) against the
    // statement Write sends, runs of blanks and line breaks counting as
    // one blank; an encrypted view is kOther.
    Existing GetExisting() override;
    void Remove() override;

protected:
    std::unique_ptr<CTLQueryInfo> Description;
    CTLMSSQLDatabaseConnection* Connection = nullptr;
};

class CTLMSSQLFunction : public CTLFunction {
public:
    // Runs Text on the connection.
    void Write() override;
    void SetDBConnection(CTLDatabaseConnection* connection) override;

protected:
    CTLMSSQLDatabaseConnection* Connection = nullptr;
};

class CTLMSSQLRecordsetQuery : public CTLRecordsetQuery {
public:
    // Runs the text on the connection (again, on the same object, as often
    // as asked); the rows of its first result set are read whole. The flag
    // is not used.
    virtual void Create(CTLDatabaseConnection* connection, const CString& sql, int flag);

    std::int64_t GetRecordCount() override { return static_cast<std::int64_t>(Rows.size()); }
    int GetFieldCount() override { return static_cast<int>(Columns.size()); }
    // The value of the current row, NULL as a value without text; nullptr
    // past the end or for a position out of range.
    CTLVariant* GetFieldValue(int position) override;
    int MoveOffset(std::int64_t rows) override;
    int MoveNext() override;
    int MovePrev() override;
    int MoveFirst() override;
    int GetEOF() override { return Position < 0 || Position >= static_cast<std::int64_t>(Rows.size()); }
    CTLDatabaseConnection* GetDatabaseConnection() override { return Connection; }

protected:
    CTLMSSQLDatabaseConnection* Connection = nullptr;
    std::vector<CString> Columns;
    std::vector<mssql::OdbcRow> Rows;
    std::int64_t Position = 0;
    CTLVariant Value;
};

// ---- Azure SQL: the same objects under the other engine's names. There is
// no Azure field class.
class CTLMSSQLAzureTableSet : public CTLMSSQLTableSet {};
class CTLMSSQLAzureTable : public CTLMSSQLTable {};
class CTLMSSQLAzureQuery : public CTLMSSQLQuery {
public:
    using CTLMSSQLQuery::CTLMSSQLQuery;
};
class CTLMSSQLAzureFunction : public CTLMSSQLFunction {};
class CTLMSSQLAzureRecordsetQuery : public CTLMSSQLRecordsetQuery {};

// The recordsets, which need the table above.
#include "CTLMSSQLRecordset.h"
