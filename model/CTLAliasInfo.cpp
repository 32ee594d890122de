// CTLAliasInfo: copying and the fixed answers of a query's output-column alias.
//
// Relies on CTLSourceFildInfo and SelectItem. The alias flag is set by the
// constructor only; the copy constructor carries it with the other
// attributes.
#include "CTLAliasInfo.h"

CTLAliasInfo::CTLAliasInfo() {
    IsAlias = 1;
}

CTLAliasInfo::CTLAliasInfo(const CTLAliasInfo& other, int unused)
    : CTLSourceFildInfo(other, unused), TableName(other.TableName), ColumnName(other.ColumnName),
      Expression(other.Expression ? other.Expression->Clone() : nullptr) {}

CTLAliasInfo::~CTLAliasInfo() = default;

CTLAliasInfo* CTLAliasInfo::Clone(int) const {
    return new CTLAliasInfo(*this);
}

bool CTLAliasInfo::operator==(CTLObjectInfo&) {
    return true;
}

bool CTLAliasInfo::operator!=(CTLObjectInfo& other) {
    return !(*this == other);
}

CTLSourceFildInfo* CTLAliasInfo::GetColumnByName(const CString&) {
    return nullptr;
}
