// The Access index wrapper (see CTLAccessIndex.h).
#include "CTLAccessIndex.h"

#include "CTLAccessException.h"
#include "CTLTable.h"

// The index is parsed into a new description before that replaces the old one; a null table leaves
// both the table and the connection null.
void CTLAccessIndex::Create(CTLTable* table, const AccessIndexDefinition& index) {
    auto description = std::make_unique<CTLAccessIndexInfo>();
    description->ADOXParseIndexInfo(index);
    DatabaseConnection = table ? table->GetDatabaseConnection() : nullptr;
    Table = table;
    IndexInfo = std::move(description);
}

// Any null column from the description becomes the exception, so callers never get nullptr.
CTLIndexFieldInfo* CTLAccessIndex::GetField(int position) {
    CTLIndexFieldInfo* column = IndexInfo->GetField(position);
    if (!column) throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    return column;
}

CTLTableSet* CTLAccessIndex::GetTableSet() {
    return Table ? Table->GetTableSet() : nullptr;
}
