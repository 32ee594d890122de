// The SQL Server index description (see CTLMSSQLIndexInfo.h).
#include "CTLMSSQLIndexInfo.h"

bool CTLMSSQLIndexFieldInfo::operator==(const CTLIndexFieldInfo& other) const {
    auto* column = dynamic_cast<const CTLMSSQLIndexFieldInfo*>(&other);
    return column && GetName().CompareNoCase(other.GetName()) == 0 && Order == column->Order &&
           IsIncluded() == column->IsIncluded();
}
