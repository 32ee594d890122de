// CTLField: one column of an open table.
//
// Relies on the metadata model. The default value and the description
// returned by the getters belong to the field. The field keeps plain pointers
// to its table, set and connection, which must outlive it. Failures are
// thrown as the driver's CTLException subclass; the base bodies (collation,
// which no engine of the system reads or changes) never throw.
#pragma once

#include "CString.h"

class CTLDatabaseConnection;
class CTLTableSet;
class CTLTable;
class CTLFieldInfo;
class CTLVariant;

class CTLField {
public:
    virtual ~CTLField() = default;

    virtual CString GetFieldName() = 0;
    virtual CString GetSQLType() = 0;
    virtual int GetSQLLength() = 0;
    virtual int GetSQLScale() = 0;
    virtual CTLVariant* GetDefault() = 0;
    virtual int GetNullable() = 0;
    virtual int GetAutoIncrement() = 0;
    virtual int GetUnsigned() = 0;
    virtual CString GetCollation() { return CString(); }
    virtual CTLFieldInfo* GetFieldInfo() = 0;
    virtual int SetFieldName(const CString& name, int flag) = 0;
    virtual int SetDefault(CTLVariant* value, int flag) = 0;
    virtual int SetSQLType(const CString& type, int length, int scale, int flag) = 0;
    virtual int SetSQLLength(int length, int scale, int flag) = 0;
    virtual int SetNullable(int nullable, int flag) = 0;
    virtual int SetCollation(const CString& collation, int flag) { return 1; }
    virtual int SetFieldInfo(CTLFieldInfo* field, int flag) = 0;
    virtual CTLDatabaseConnection* GetDatabaseConnection() = 0;
    virtual CTLTableSet* GetTableSet() = 0;
    virtual CTLTable* GetTable() = 0;

protected:
    CTLField() = default;
    CTLField(const CTLField&) = delete;
    CTLField& operator=(const CTLField&) = delete;
};
