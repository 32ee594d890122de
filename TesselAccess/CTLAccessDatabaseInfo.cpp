// The MS Access database description (see CTLAccessDatabaseInfo.h).
#include "CTLAccessDatabaseInfo.h"

#include "AccessTextRules.h"

TLTypeErrors CTLAccessDatabaseInfo::GetCorrect() {
    // Only the database's own garbage symbols count; any one of them in the name gives the
    // garbage-symbol error.
    return accesstext::HasAnyOf(GetName(), GetGarbageSymbols()) ? TYPEERR_GARBAGE_SYMBOL : TYPEERR_NONE;
}

CTLAccessDatabaseInfo* CTLAccessDatabaseInfo::Clone(int selectedOnly) const {
    return new CTLAccessDatabaseInfo(*this, selectedOnly);
}

void CTLAccessDatabaseInfo::Configure(CTLDatabaseInfo* other, DBTypes type) {
    // The base Configure runs first and may set BulkInsert from its input; resetting it afterwards
    // keeps it 0.
    CTLDatabaseInfo::Configure(other, type);
    BulkInsert = 0;
}
