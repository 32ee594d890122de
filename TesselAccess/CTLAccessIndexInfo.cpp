// The MS Access index description (see CTLAccessIndexInfo.h).
#include "CTLAccessIndexInfo.h"

#include "AccessTextRules.h"
#include "CTLAccessFieldInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLTableInfo.h"

// Stored orders are compared as they are: 1 and -1 differ though both are ascending, and a column
// of another type is never equal.
bool CTLAccessIndexFieldInfo::operator==(const CTLIndexFieldInfo& other) const {
    auto* column = dynamic_cast<const CTLAccessIndexFieldInfo*>(&other);
    return column && column->Order == Order;
}

// selectedOnly is ignored.
CTLAccessIndexInfo* CTLAccessIndexInfo::Clone(int) const {
    return new CTLAccessIndexInfo(*this);
}

// The first failure wins: name length, then a field that is found but not selected, then garbage
// symbols; a field not found in the table passes.
TLTypeErrors CTLAccessIndexInfo::GetCorrect() {
    const CString name = GetName();
    if (name.GetLength() > accesstext::kMaxNameLength) return TYPEERR_NAME_TOO_LONG;
    CTLTableInfo* table = GetTable();
    if (!table) return TYPEERR_NONE;
    for (const auto& column : Fields) {
        if (!column) continue;
        CTLFieldInfo* field = table->GetFieldByID(column->GetFieldID());
        if (field && !field->GetSelected()) return TYPEERR_INDEX_FIELD_NOT_SELECTED;
    }
    CTLDatabaseInfo* database = table->GetDatabase();
    if (database && accesstext::HasAnyOf(name, database->GetGarbageSymbols())) return TYPEERR_GARBAGE_SYMBOL;
    return TYPEERR_NONE;
}

// The base comparison runs first, and the DB type is checked before the cast; flags compare by
// stored value, so -1 and 1 differ.
bool CTLAccessIndexInfo::operator==(CTLObjectInfo& other) {
    if (!CTLIndexInfo::operator==(other)) return false;
    if (other.GetDBType() != DB_ACCESS) return false;
    auto* index = dynamic_cast<CTLAccessIndexInfo*>(&other);
    return index && PrimaryKey == index->PrimaryKey && Unique == index->Unique &&
           Clustered == index->Clustered && IgnoreNulls == index->IgnoreNulls;
}

bool CTLAccessIndexInfo::operator!=(CTLObjectInfo& other) {
    return !(*this == other);
}

// Catalog true becomes -1 for primary key and unique; ignore-nulls is 1 only for
// ACCESS_NULLS_IGNORE; a descending column stores order 0, any other 1. Clustered is not read and
// keeps its value.
void CTLAccessIndexInfo::ADOXParseIndexInfo(const AccessIndexDefinition& index) {
    SetName(index.Name);
    SetSrcName(index.Name);
    PrimaryKey = index.PrimaryKey ? -1 : 0;
    Unique = index.Unique ? -1 : 0;
    IgnoreNulls = GetBOOLForAllowNulls(index.IndexNulls);
    ForeignKey = index.ForeignKey ? 1 : 0;
    // The columns are cleared here, so a second parse replaces them rather than appending.
    Fields.clear();
    for (const AccessIndexColumnDefinition& column : index.Columns) {
        auto entry = std::make_unique<CTLAccessIndexFieldInfo>();
        entry->FieldName = column.Name;
        entry->SetOrder(GetBOOLForSortOrder(column.SortOrder));
        Fields.push_back(std::move(entry));
    }
}

// The index is pushed only after every column's field is found by ID, so a failure appends
// nothing.
int CTLAccessIndexInfo::ADOXBuildIndexInfo(AccessTableDefinition& table) {
    CTLTableInfo* owner = GetTable();
    if (!owner) return 0;
    AccessIndexDefinition index;
    index.Name = GetName();
    for (const auto& column : Fields) {
        CTLFieldInfo* field = column ? owner->GetFieldByID(column->GetFieldID()) : nullptr;
        if (!field) return 0;
        AccessIndexColumnDefinition built;
        built.Name = field->GetName();
        built.Type = CTLAccessFieldInfo::ConvertSQL2ADO(field->GetSQLType());
        built.DefinedSize = field->GetSQLLength();
        auto* accessColumn = dynamic_cast<const CTLAccessIndexFieldInfo*>(column.get());
        // A column of another type is built ascending.
        const int order = accessColumn ? accessColumn->GetOrder() : 1;
        built.SortOrder = order ? ACCESS_SORT_ASCENDING : ACCESS_SORT_DESCENDING;
        index.Columns.push_back(built);
    }
    index.PrimaryKey = PrimaryKey != 0;
    index.Unique = Unique != 0;
    index.ForeignKey = ForeignKey != 0;
    // A primary key always disallows NULLs: PrimaryKey -1 with IgnoreNulls 1 builds
    // ACCESS_NULLS_DISALLOW, and PrimaryKey 0 with IgnoreNulls 0 builds ACCESS_NULLS_ALLOW.
    index.IndexNulls =
        PrimaryKey ? ACCESS_NULLS_DISALLOW : (IgnoreNulls ? ACCESS_NULLS_IGNORE : ACCESS_NULLS_ALLOW);
    table.Indexes.push_back(std::move(index));
    return 1;
}
