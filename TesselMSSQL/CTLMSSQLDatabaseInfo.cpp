// The SQL Server database description (see CTLMSSQLDatabaseInfo.h).
#include "CTLMSSQLDatabaseInfo.h"

#include "CTLQueryInfo.h"
#include "CTLTableInfo.h"

// Starts with the header's refused name characters and with utf8 as the only character set
// offered.
CTLMSSQLDatabaseInfo::CTLMSSQLDatabaseInfo() {
    GarbageSymbols = kMSSQLGarbageSymbols;
    SupportedCharSets = {u"utf8"};
}

// Besides what the base copies under selectedOnly, the reader's warnings, the offered character
// sets and the schema name carry over.
CTLMSSQLDatabaseInfo::CTLMSSQLDatabaseInfo(const CTLMSSQLDatabaseInfo& other, int selectedOnly)
    : CTLDatabaseInfo(other, selectedOnly), Warnings(other.Warnings),
      SupportedCharSets(other.SupportedCharSets) {
    SchemaName = other.SchemaName;
}

void CTLMSSQLDatabaseInfo::Configure(CTLDatabaseInfo* other, DBTypes dbType) {
    CTLDatabaseInfo::Configure(other, dbType);
}

void CTLMSSQLDatabaseInfo::CollectObjects() {
    // Each table is pointed back to this description before LinkAllFields runs, and each query
    // just before its own LinkSources, so both run with the owner already set.
    for (auto& table : Tables)
        table->SetDatabase(this);
    LinkAllFields();
    for (auto& query : Queries) {
        query->SetDatabase(this);
        query->LinkSources();
    }
}
