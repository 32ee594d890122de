// CTLAccessField: one column of an open Access table as the driver interface
// shows it, answering from its own field description. It changes nothing in
// the database: every setter is a stub.
//
// Binding: from the catalog column (how the open table makes its columns),
// or by position or name. Bound by position or name, the wrapper takes a
// copy of the description of the table's column at that position, so that
// comparing it with a model field compares the real column; when the table
// has no Access column there, the description stays empty.
//
// Relies on the driver interface and CTLAccessFieldInfo. The wrapper owns
// its description; the table and connection are not owned and must outlive
// it. Not copied. One thread at a time.
#pragma once

#include "CTLAccessFieldInfo.h"
#include "CTLField.h"

#include <memory>

class CTLAccessField : public CTLField {
public:
    CTLAccessField();
    ~CTLAccessField() override = default;
    CTLAccessField(const CTLAccessField&) = delete;
    CTLAccessField& operator=(const CTLAccessField&) = delete;

    void Create(CTLTable* table, const AccessColumnDefinition& column);
    void Create(CTLTable* table, int position);
    // The position the table gives for the name; -1 and an empty
    // description when the table has no such column.
    void Create(CTLTable* table, const CString& name);

    CString GetFieldName() override { return FieldInfo->GetName(); }
    CString GetSQLType() override { return FieldInfo->GetSQLType(); }
    int GetSQLLength() override { return FieldInfo->GetSQLLength(); }
    int GetSQLScale() override { return FieldInfo->GetSQLScale(); }
    CTLVariant* GetDefault() override { return FieldInfo->GetDefault(); }
    int GetNullable() override { return FieldInfo->GetNULLable(); }
    int GetAutoIncrement() override { return FieldInfo->GetAutoIncrement(); }
    int GetUnsigned() override { return FieldInfo->GetUnsigned(); }
    CTLFieldInfo* GetFieldInfo() override { return FieldInfo.get(); }
    int SetFieldName(const CString&, int) override { return 0; }
    int SetDefault(CTLVariant*, int) override { return 0; }
    int SetSQLType(const CString&, int, int, int) override { return 1; }
    int SetSQLLength(int, int, int) override { return 0; }
    int SetNullable(int, int) override { return 1; }
    int SetFieldInfo(CTLFieldInfo*, int) override { return 1; }
    CTLDatabaseConnection* GetDatabaseConnection() override { return DatabaseConnection; }
    CTLTableSet* GetTableSet() override;
    CTLTable* GetTable() override { return Table; }

    int GetPosition() const { return Position; }

protected:
    CTLDatabaseConnection* DatabaseConnection = nullptr; // not owned
    CTLTable* Table = nullptr;                           // not owned
    std::unique_ptr<CTLAccessFieldInfo> FieldInfo;
    int Position = -1;
};
