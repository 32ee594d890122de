// The SQL Server table description (see CTLMSSQLTableInfo.h).
#include "CTLMSSQLTableInfo.h"

TLTypeErrors CTLMSSQLTableInfo::GetCorrect() {
    if (GetName().GetLength() > 128) return TYPEERR_NAME_TOO_LONG;
    return CTLTableInfo::GetCorrect();
}
