// MinimalDriver: the smallest concrete subclass of each driver interface
// class, every pure operation answering a neutral value, so that tests can
// reach the base bodies and fakes can override only what they care about.
//
// Relies only on the driver interface headers. Header-only, for the tests of
// this folder and of the layers above.
#pragma once

#include "CTLCommand.h"
#include "CTLDatabaseConnection.h"
#include "CTLException.h"
#include "CTLField.h"
#include "CTLForeignKey.h"
#include "CTLFunction.h"
#include "CTLIndex.h"
#include "CTLQuery.h"
#include "CTLRecordset.h"
#include "CTLRecordsetQuery.h"
#include "CTLTable.h"
#include "CTLTableSet.h"

namespace minimaldriver {

// Overrides eight operations with empty, zero or null answers; GetRecordsCountTable,
// GetDBMSVersion, RunSQL and the Create...Info factories are not overridden, so calls to them
// reach the base bodies.
class Connection : public CTLDatabaseConnection {
public:
    CString GetSpecialSymbols() override { return CString(); }
    void SelectDB(const CString&) override {}
    void NewDB(const CString&) override {}
    void DeleteDB(const CString&, int) override {}
    // ExistDB answers 0 for every name, and the two info getters give null, so a caller that
    // follows those pointers needs a fake overriding them.
    int ExistDB(const CString&) override { return 0; }
    CTLDatabaseInfo* GetDatabaseInfo(int, int) override { return nullptr; }
    CTLDatabaseConnectionInfo* GetDatabaseConnectionInfo() override { return nullptr; }
    CString GetConnectionString() override { return CString(); }
};

// A set with no tables: GetEOF is 1 from the start, so a MoveFirst followed by a while-not-EOF
// loop never enters its body; TruncateTable and GetRealTableName keep the base bodies (success,
// and the name as given).
class TableSet : public CTLTableSet {
public:
    CString GetTableName() override { return CString(); }
    int AddTableEx(CTLTableInfo*, int) override { return 0; }
    int RemoveTable(int) override { return 0; }
    int RemoveTable(const CString&, int) override { return 0; }
    int RenameTable(const CString&, int) override { return 0; }
    int RenameTable(const CString&, const CString&, int) override { return 0; }
    int GetEOF() override { return 1; }
    int MoveFirst() override { return 0; }
    int MoveNext() override { return 0; }
    int MovePrev() override { return 0; }
    int MoveTo(const CString&) override { return 0; }
    // No connection is held: GetDatabaseConnection gives null here and in every class of this
    // header that has it.
    CTLDatabaseConnection* GetDatabaseConnection() override { return nullptr; }
};

// A table with no fields, indexes or foreign keys: every count is 0 and every lookup by position
// gives null or an empty name; the trigger operations and DeleteRows keep the base bodies, so
// DeleteRows answers -1.
class Table : public CTLTable {
public:
    // -1 for any name: positions count from 0, so -1 is a position no field or index has.
    int GetFieldIndexByName(const CString&) override { return -1; }
    int GetIndexIndexByName(const CString&) override { return -1; }
    int GetFieldCount() override { return 0; }
    int GetIndexCount() override { return 0; }
    int GetForeignKeyCount() override { return 0; }
    CTLField* GetField(int) override { return nullptr; }
    CTLIndex* GetIndex(int) override { return nullptr; }
    CTLForeignKey* GetForeignKey(int) override { return nullptr; }
    CString GetFieldName(int) override { return CString(); }
    CString GetIndexName(int) override { return CString(); }
    CString GetForeignKeyName(int) override { return CString(); }
    CString GetTableName() override { return CString(); }
    // Each change answers 0 and stores nothing; GetTableName stays empty after SetTableName.
    int SetTableName(const CString&) override { return 0; }
    int AddFieldEx(CTLFieldInfo*, int) override { return 0; }
    int AddIndexEx(CTLIndexInfo*, int) override { return 0; }
    int AddForeignKeyEx(CTLForeignKeyInfo*, int) override { return 0; }
    int RemoveField(int, int) override { return 0; }
    int RemoveField(const CString&, int) override { return 0; }
    int RemoveIndex(int, int) override { return 0; }
    int RemoveIndex(const CString&, int) override { return 0; }
    int RemoveForeignKey(int, int) override { return 0; }
    int RemoveForeignKey(const CString&, int) override { return 0; }
    int RenameField(int, const CString&, int) override { return 0; }
    int RenameField(const CString&, const CString&, int) override { return 0; }
    int ClearAll() override { return 0; }
    CTLTableInfo* GetTableInfo() override { return nullptr; }
    CTLDatabaseConnection* GetDatabaseConnection() override { return nullptr; }
    CTLTableSet* GetTableSet() override { return nullptr; }
};

// A field whose getters give empty text, 0 or null; GetCollation and SetCollation are not
// overridden, so a caller sees the base answers (empty text, and 1 from the setter).
class Field : public CTLField {
public:
    CString GetFieldName() override { return CString(); }
    CString GetSQLType() override { return CString(); }
    int GetSQLLength() override { return 0; }
    int GetSQLScale() override { return 0; }
    CTLVariant* GetDefault() override { return nullptr; }
    int GetNullable() override { return 0; }
    int GetAutoIncrement() override { return 0; }
    int GetUnsigned() override { return 0; }
    CTLFieldInfo* GetFieldInfo() override { return nullptr; }
    int SetFieldName(const CString&, int) override { return 0; }
    // SetDefault ignores the variant it is given and keeps no pointer to it.
    int SetDefault(CTLVariant*, int) override { return 0; }
    int SetSQLType(const CString&, int, int, int) override { return 0; }
    int SetSQLLength(int, int, int) override { return 0; }
    int SetNullable(int, int) override { return 0; }
    int SetFieldInfo(CTLFieldInfo*, int) override { return 0; }
    CTLDatabaseConnection* GetDatabaseConnection() override { return nullptr; }
    CTLTableSet* GetTableSet() override { return nullptr; }
    CTLTable* GetTable() override { return nullptr; }
};

// An empty recordset: GetEOF is 1 and the counts are 0, while Create, RefreshRecordset,
// SetQuantizationParameters, getDiffQuery, the row-string list and the PageSize and ApplyFlag
// fields come from the base class.
class Recordset : public CTLRecordset {
public:
    std::int64_t GetRecordCount() override { return 0; }
    int GetNextRecordset(CTLTable*, CTLFilterInfo*, int) override { return 0; }
    int SetSort(const CString&, int) override { return 0; }
    int SetSort(int, int) override { return 0; }
    int GetFieldCount() override { return 0; }
    int MoveOffset(std::int64_t) override { return 0; }
    int MoveNext() override { return 0; }
    int MovePrev() override { return 0; }
    int MoveFirst() override { return 0; }
    int GetEOF() override { return 1; }
    int Edit() override { return 0; }
    int IsEditMode() override { return 0; }
    int DeleteRecord() override { return 0; }
    int AddNew() override { return 0; }
    // AddBulk answers 1, unlike the other change operations of this class, which answer 0; it
    // ignores the values it is passed.
    int AddBulk(CTLVariant*) override { return 1; }
    int Update(int) override { return 0; }
    // Values are null by name and by position, so a caller that reads them needs a fake overriding
    // both overloads.
    CTLVariant* GetFieldValue(const CString&) override { return nullptr; }
    CTLVariant* GetFieldValue(int) override { return nullptr; }
    int SetFieldValue(const CString&, CTLVariant*) override { return 0; }
    int SetFieldValue(int, CTLVariant*) override { return 0; }
    CTLDatabaseConnection* GetDatabaseConnection() override { return nullptr; }
    CTLTableSet* GetTableSet() override { return nullptr; }
    CTLTable* GetTable() override { return nullptr; }
};

// An index with no fields that is neither primary nor unique; its three setters answer 1 but store
// nothing, so the matching getters read the same afterwards.
class Index : public CTLIndex {
public:
    CString GetIndexName() override { return CString(); }
    int GetPrimaryKey() override { return 0; }
    int GetUnique() override { return 0; }
    int GetFieldCount() override { return 0; }
    CTLIndexFieldInfo* GetField(int) override { return nullptr; }
    CTLIndexInfo* GetIndexInfo() override { return nullptr; }
    int SetIndexName(const CString&, int) override { return 1; }
    int SetPrimaryKey(int, int) override { return 1; }
    int SetUnique(int, int) override { return 1; }
    CTLDatabaseConnection* GetDatabaseConnection() override { return nullptr; }
    CTLTableSet* GetTableSet() override { return nullptr; }
    CTLTable* GetTable() override { return nullptr; }
};

// A key with no fields whose update and delete actions read FOREIGN_NONE; its setters store
// nothing, so those reads do not change after them.
class ForeignKey : public CTLForeignKey {
public:
    CString GetForeignKeyName() override { return CString(); }
    void SetForeignKeyName(const CString&, int) override {}
    ForeignActions GetActionUpdate() override { return FOREIGN_NONE; }
    ForeignActions GetActionDelete() override { return FOREIGN_NONE; }
    void SetActionUpdate(ForeignActions, int) override {}
    void SetActionDelete(ForeignActions, int) override {}
    int GetFieldCount() override { return 0; }
    CTLForeignKeyFieldInfo* GetForeignKeyFieldInfo(int) override { return nullptr; }
    CTLForeignKeyInfo* GetForeignKeyInfo() override { return nullptr; }
    CTLDatabaseConnection* GetDatabaseConnection() override { return nullptr; }
    CTLTableSet* GetTableSet() override { return nullptr; }
    CTLTable* GetTable() override { return nullptr; }
};

// Write and SetDBConnection do nothing, so the query never holds a connection and writing it has
// no effect; GetQueryInfo gives null.
class Query : public CTLQuery {
public:
    CTLQueryInfo* GetQueryInfo() override { return nullptr; }
    void Write() override {}
    void SetDBConnection(CTLDatabaseConnection*) override {}
};

// Nothing here sets the base's Text and Number, so they stay at what the base starts them with,
// empty and 0, as the test checks.
class Function : public CTLFunction {
public:
    void Write() override {}
    void SetDBConnection(CTLDatabaseConnection*) override {}
};

// ExecuteSQL ignores the statement and answers 0.
class Command : public CTLCommand {
public:
    unsigned int ExecuteSQL(const CString&) override { return 0; }
    CTLDatabaseConnection* GetDatabaseConnection() override { return nullptr; }
};

// The rows of no query: GetEOF is 1, every count and move answers 0 and every value is null.
class RecordsetQuery : public CTLRecordsetQuery {
public:
    std::int64_t GetRecordCount() override { return 0; }
    int GetFieldCount() override { return 0; }
    CTLVariant* GetFieldValue(int) override { return nullptr; }
    int MoveOffset(std::int64_t) override { return 0; }
    int MoveNext() override { return 0; }
    int MovePrev() override { return 0; }
    int MoveFirst() override { return 0; }
    int GetEOF() override { return 1; }
    CTLDatabaseConnection* GetDatabaseConnection() override { return nullptr; }
};

// An exception carrying a number and a message, thrown by value.
class Exception : public CTLException {
public:
    // The number and message are copied in and returned unchanged by GetErrNumber, GetErrString
    // and GetErrMessage; GetErrCode is -1 whatever the number.
    Exception(int number, const CString& message) : m_number(number), m_message(message) {}
    // Shows the message over parent with an empty caption and the error icon.
    void DoMessageBox(HWND parent) override {
        tl::MessageBox(parent, m_message, CString(), tl::MB_ICONERROR);
    }
    int GetErrNumber() override { return m_number; }
    int GetErrCode() override { return -1; }
    CString GetErrString() override { return m_message; }
    CString GetErrMessage() override { return m_message; }

private:
    int m_number;
    CString m_message;
};

} // namespace minimaldriver
