// CTLFieldInfo: the shared part of every driver's field description: the
// owner link, the selection hand-off to the table and the full mapped type
// text.
#include "CTLFieldInfo.h"

#include "CTLTableInfo.h"

void CTLFieldInfo::SetSelected(int selected) {
    CTLObjectInfo::SetSelected(selected);
    if (Table) Table->UpdateSelection(selected);
}

void CTLFieldInfo::UpdateTypeMappedString() {
    TypeMappedString = GetSQLTypeString();
    const CString collation = GetCollation();
    if (!collation.IsEmpty()) TypeMappedString += u", COLLATE " + collation;
}

CTLTableInfo* CTLFieldInfo::GetTable() const {
    return Table;
}

void CTLFieldInfo::SetTable(CTLTableInfo* table) {
    Table = table;
}

CString CTLFieldInfo::GetCollation() {
    return CString();
}
