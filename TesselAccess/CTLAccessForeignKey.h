// CTLAccessForeignKey: one foreign key of an open Access table as the driver
// interface shows it, answering from its own foreign-key description. It
// only reads: the setters are stubs.
//
// Relies on the driver interface and CTLAccessForeignKeyInfo. The wrapper
// owns its description; the table and connection are not owned and must
// outlive it. Not copied. One thread at a time.
#pragma once

#include "CTLAccessForeignKeyInfo.h"
#include "CTLForeignKey.h"

#include <memory>

class CTLAccessForeignKey : public CTLForeignKey {
public:
    CTLAccessForeignKey() : ForeignKeyInfo(std::make_unique<CTLAccessForeignKeyInfo>()) {}
    ~CTLAccessForeignKey() override = default;
    CTLAccessForeignKey(const CTLAccessForeignKey&) = delete;
    CTLAccessForeignKey& operator=(const CTLAccessForeignKey&) = delete;

    void Create(CTLTable* table, const AccessKeyDefinition& key);
    void Create(CTLTable*, const CString&) {}
    void Create(CTLTable*, int) {}

    CString GetForeignKeyName() override { return ForeignKeyInfo->GetName(); }
    void SetForeignKeyName(const CString&, int) override {}
    ForeignActions GetActionUpdate() override { return ForeignKeyInfo->GetActionUpdate(); }
    ForeignActions GetActionDelete() override { return ForeignKeyInfo->GetActionDelete(); }
    void SetActionUpdate(ForeignActions, int) override {}
    void SetActionDelete(ForeignActions, int) override {}
    int GetFieldCount() override { return static_cast<int>(ForeignKeyInfo->Fields.size()); }
    // The pair at the position, or nullptr.
    CTLForeignKeyFieldInfo* GetForeignKeyFieldInfo(int position) override {
        return ForeignKeyInfo->GetField(position);
    }
    CTLForeignKeyInfo* GetForeignKeyInfo() override { return ForeignKeyInfo.get(); }
    CTLDatabaseConnection* GetDatabaseConnection() override { return DatabaseConnection; }
    CTLTableSet* GetTableSet() override;
    CTLTable* GetTable() override { return Table; }

protected:
    std::unique_ptr<CTLAccessForeignKeyInfo> ForeignKeyInfo;
    CTLDatabaseConnection* DatabaseConnection = nullptr; // not owned
    CTLTable* Table = nullptr;                           // not owned
};
