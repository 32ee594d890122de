// CTLAccessDatabaseInfo: the database node of an MS Access structure.
//
// An Access database is not thread-safe for the engine, has neither
// bidirectional synchronisation nor triggers (the model's answers), and
// never inserts through the bulk path: BulkInsert is 0 after construction
// and after every Configure. Relies on the model; one thread at a time.
#pragma once

#include "CTLDatabaseInfo.h"

class CTLAccessDatabaseInfo : public CTLDatabaseInfo {
public:
    CTLAccessDatabaseInfo() { BulkInsert = 0; }
    CTLAccessDatabaseInfo(const CTLAccessDatabaseInfo& other, int selectedOnly)
        : CTLDatabaseInfo(other, selectedOnly) {}

    DBTypes GetDBType() const override { return DB_ACCESS; }
    // 3 when the name holds one of the garbage symbols, else 0.
    TLTypeErrors GetCorrect() override;
    CTLAccessDatabaseInfo* Clone(int selectedOnly) const override;
    // Two Access databases always compare equal.
    bool operator==(CTLObjectInfo&) override { return true; }
    bool operator!=(CTLObjectInfo& other) override { return !(*this == other); }
    void Configure(CTLDatabaseInfo* other, DBTypes type) override;
};
