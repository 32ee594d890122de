// CTLAccessIndex: one index of an open Access table as the driver interface
// shows it, answering from its own index description. It only reads: the
// setters are stubs.
//
// Relies on the driver interface and CTLAccessIndexInfo. The wrapper owns
// its description; the table and connection are not owned and must outlive
// it. Not copied. One thread at a time.
#pragma once

#include "CTLAccessIndexInfo.h"
#include "CTLIndex.h"

#include <memory>

class CTLAccessIndex : public CTLIndex {
public:
    CTLAccessIndex() : IndexInfo(std::make_unique<CTLAccessIndexInfo>()) {}
    ~CTLAccessIndex() override = default;
    CTLAccessIndex(const CTLAccessIndex&) = delete;
    CTLAccessIndex& operator=(const CTLAccessIndex&) = delete;

    void Create(CTLTable* table, const AccessIndexDefinition& index);
    void Create(CTLTable*, int) {}

    CString GetIndexName() override { return IndexInfo->GetName(); }
    int GetPrimaryKey() override { return IndexInfo->GetPrimaryKey(); }
    int GetUnique() override { return IndexInfo->GetUnique(); }
    int GetFieldCount() override { return static_cast<int>(IndexInfo->Fields.size()); }
    // Throws the driver's exception (-3) for a position outside the columns.
    CTLIndexFieldInfo* GetField(int position) override;
    CTLIndexInfo* GetIndexInfo() override { return IndexInfo.get(); }
    int SetIndexName(const CString&, int) override { return 1; }
    int SetPrimaryKey(int, int) override { return 1; }
    int SetUnique(int, int) override { return 1; }
    CTLDatabaseConnection* GetDatabaseConnection() override { return DatabaseConnection; }
    CTLTableSet* GetTableSet() override;
    CTLTable* GetTable() override { return Table; }

    int GetClustered() const { return IndexInfo->GetClustered(); }
    int GetIgnoreNulls() const { return IndexInfo->GetIgnoreNulls(); }
    void SetClustered(int, int) {}
    void SetIgnoreNulls(int, int) {}

protected:
    CTLDatabaseConnection* DatabaseConnection = nullptr; // not owned
    CTLTable* Table = nullptr;                           // not owned
    std::unique_ptr<CTLAccessIndexInfo> IndexInfo;
};
