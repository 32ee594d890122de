// The Access foreign-key wrapper (see CTLAccessForeignKey.h).
#include "CTLAccessForeignKey.h"

#include "CTLTable.h"

// The key is parsed into a new description before that replaces the old one; a null table leaves
// both the table and the connection null.
void CTLAccessForeignKey::Create(CTLTable* table, const AccessKeyDefinition& key) {
    auto description = std::make_unique<CTLAccessForeignKeyInfo>();
    description->ADOXParseRelationInfo(key);
    Table = table;
    DatabaseConnection = table ? table->GetDatabaseConnection() : nullptr;
    ForeignKeyInfo = std::move(description);
}

CTLTableSet* CTLAccessForeignKey::GetTableSet() {
    return Table ? Table->GetTableSet() : nullptr;
}
