// SameStructure (see SameStructure.h).
#include "SameStructure.h"

#include "CTLAccessIndexInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLMSSQLIndexInfo.h"

#include <vector>

namespace {

// A key column as compared: its name (folded to lower case) and direction.
struct KeyColumn {
    CString Name;
    bool Descending = false;
    bool operator==(const KeyColumn& other) const {
        return Name == other.Name && Descending == other.Descending;
    }
};

CString Folded(const CString& name) {
    CString folded = name;
    folded.MakeLower();
    return folded;
}

// The name of the column an entry names: the field its ID gives in the
// owner, else the field of the name it carries, else that name as it stands.
CString ColumnName(CTLTableInfo& owner, const CString& fieldID, const CString& fieldName) {
    CTLFieldInfo* field = fieldID.IsEmpty() ? nullptr : owner.GetFieldByID(fieldID);
    if (!field && !fieldName.IsEmpty()) field = owner.GetFieldByName(fieldName);
    if (!field && !fieldName.IsEmpty()) field = owner.GetFieldBySrcName(fieldName);
    return Folded(field ? field->GetName() : fieldName);
}

// The key columns of an index in order; included (non-key) columns are left
// out. Only the drivers' own entries carry a direction; any other is
// ascending.
std::vector<KeyColumn> KeyColumns(CTLTableInfo& owner, CTLIndexInfo& index) {
    std::vector<KeyColumn> columns;
    for (const auto& entry : index.Fields) {
        if (!entry) continue;
        bool descending = false;
        if (auto* server = dynamic_cast<const CTLMSSQLIndexFieldInfo*>(entry.get())) {
            if (server->IsIncluded()) continue;
            descending = server->GetOrder() == 0;
        } else if (auto* access = dynamic_cast<const CTLAccessIndexFieldInfo*>(entry.get())) {
            descending = access->GetOrder() == 0;
        }
        columns.push_back({ColumnName(owner, entry->GetFieldID(), entry->FieldName), descending});
    }
    return columns;
}

// The table a foreign key refers to: by ID in the owner's database, else by
// the name the key carries.
CTLTableInfo* ReferencedTable(CTLTableInfo& owner, CTLForeignKeyInfo& key) {
    CTLDatabaseInfo* database = owner.GetDatabase();
    if (!database) return nullptr;
    CTLTableInfo* table =
        key.GetRefTableID().IsEmpty() ? nullptr : database->GetTableByID(key.GetRefTableID());
    if (!table && !key.GetRefTableName().IsEmpty()) table = database->GetTableByName(key.GetRefTableName());
    return table;
}

// "table(column=refcolumn,...)", folded, for comparing.
CString KeyShape(CTLTableInfo& owner, CTLForeignKeyInfo& key) {
    CTLTableInfo* referenced = ReferencedTable(owner, key);
    CString shape = Folded(referenced ? referenced->GetName() : key.GetRefTableName()) + u"(";
    for (const auto& pair : key.Fields) {
        if (!pair) continue;
        shape += ColumnName(owner, pair->GetFieldID(), pair->GetFieldName()) + u"=";
        shape += referenced ? ColumnName(*referenced, pair->GetRefFieldID(), pair->GetRefFieldName())
                            : Folded(pair->GetRefFieldName());
        shape += u",";
    }
    return shape + u")";
}

bool NamedAlike(const CString& wanted, const CString& existing, const CString& table) {
    return existing.CompareNoCase(wanted) == 0 || wanted.CompareNoCase(table + u"_" + existing) == 0;
}

} // namespace

namespace samestructure {

bool SameIndex(CTLTableInfo& wantedOwner, CTLIndexInfo& wanted, CTLTableInfo& existingOwner,
               CTLIndexInfo& existing) {
    if ((wanted.GetPrimaryKey() != 0) != (existing.GetPrimaryKey() != 0)) return false;
    // A primary key is unique whatever its flag says.
    const bool wantedUnique = wanted.GetPrimaryKey() || wanted.GetUnique();
    const bool existingUnique = existing.GetPrimaryKey() || existing.GetUnique();
    if (wantedUnique != existingUnique) return false;
    const std::vector<KeyColumn> columns = KeyColumns(wantedOwner, wanted);
    return !columns.empty() && columns == KeyColumns(existingOwner, existing);
}

bool SameForeignKey(CTLTableInfo& wantedOwner, CTLForeignKeyInfo& wanted, CTLTableInfo& existingOwner,
                    CTLForeignKeyInfo& existing) {
    return KeyShape(wantedOwner, wanted) == KeyShape(existingOwner, existing);
}

CTLIndexInfo* FindIndex(CTLTableInfo& wantedOwner, CTLIndexInfo& wanted, CTLTableInfo& destination) {
    CTLIndexInfo* alike = nullptr;
    for (const auto& existing : destination.Indexes) {
        if (!existing) continue;
        if (wanted.GetPrimaryKey()) {
            if (existing->GetPrimaryKey()) return existing.get();
            continue;
        }
        if (!SameIndex(wantedOwner, wanted, destination, *existing)) continue;
        if (NamedAlike(wanted.GetName(), existing->GetName(), destination.GetName())) return existing.get();
        if (!alike) alike = existing.get();
    }
    return alike;
}

CTLForeignKeyInfo* FindForeignKey(CTLTableInfo& wantedOwner, CTLForeignKeyInfo& wanted,
                                  CTLTableInfo& destination) {
    CTLForeignKeyInfo* alike = nullptr;
    for (const auto& existing : destination.ForeignKeys) {
        if (!existing || !SameForeignKey(wantedOwner, wanted, destination, *existing)) continue;
        if (existing->GetName().CompareNoCase(wanted.GetName()) == 0) return existing.get();
        if (!alike) alike = existing.get();
    }
    return alike;
}

} // namespace samestructure
