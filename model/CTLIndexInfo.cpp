// CTLIndexInfo: the shared part of every driver's index description: entry
// ownership and lookups, field linking and the comparison by field names.
#include "CTLIndexInfo.h"

#include "CTLFieldInfo.h"
#include "CTLTableInfo.h"
#include "ObjectLookup.h"

using namespace tl::lookup;

CTLIndexInfo::CTLIndexInfo(const CTLIndexInfo& other) : CTLObjectInfo(other) {
    Fields.reserve(other.Fields.size());
    for (const auto& entry : other.Fields)
        if (entry) Fields.emplace_back(entry->Clone());
}

CTLIndexInfo::~CTLIndexInfo() = default;

void CTLIndexInfo::SetSelected(int selected) {
    CTLObjectInfo::SetSelected(selected);
    if (Table) Table->UpdateSelection(selected);
}

CTLTableInfo* CTLIndexInfo::GetTable() const {
    return Table;
}

void CTLIndexInfo::SetTable(CTLTableInfo* table) {
    Table = table;
}

void CTLIndexInfo::LinkFields() {
    if (!Table) return;
    for (const auto& entry : Fields) {
        if (!entry) continue;
        CTLFieldInfo* field = Table->GetFieldByName(entry->FieldName);
        // Entries after a name the table lacks keep their old IDs.
        if (!field) return;
        entry->SetFieldID(field->GetID());
    }
}

CTLIndexFieldInfo* CTLIndexInfo::GetField(int position) const {
    return EntryAt(Fields, position);
}

CTLIndexFieldInfo* CTLIndexInfo::GetFieldByName(const CString& name) const {
    return FindEntryByFieldName(Fields, Table, name);
}

CTLIndexFieldInfo* CTLIndexInfo::GetFieldByID(const CString& fieldID) const {
    return FindEntryByFieldID(Fields, fieldID);
}

bool CTLIndexInfo::operator==(CTLObjectInfo& otherObject) {
    if (!Table) return true;
    auto* other = dynamic_cast<CTLIndexInfo*>(&otherObject);
    if (!other) return false;

    // The two walks are deliberately not mirror images: a column whose field
    // has gone from this table is ignored, one missing on the other side is
    // a difference.
    for (const auto& entry : Fields) {
        if (!entry) continue;
        CTLFieldInfo* ownField = Table->GetFieldByID(entry->GetFieldID());
        if (!ownField) continue;
        CTLTableInfo* otherTable = other->GetTable();
        if (!otherTable) return false;
        CTLFieldInfo* otherField = otherTable->GetFieldByName(ownField->GetName());
        if (!otherField) return false;
        CTLIndexFieldInfo* otherEntry = other->GetFieldByID(otherField->GetID());
        if (!otherEntry) return false;
        if (*entry != *otherEntry) return false;
    }
    for (const auto& otherEntry : other->Fields) {
        if (!otherEntry) continue;
        CTLTableInfo* otherTable = other->GetTable();
        if (!otherTable) return false;
        CTLFieldInfo* otherField = otherTable->GetFieldByID(otherEntry->GetFieldID());
        if (!otherField) return false;
        CTLFieldInfo* ownField = Table->GetFieldByName(otherField->GetName());
        if (!ownField) continue;
        CTLIndexFieldInfo* entry = GetFieldByID(ownField->GetID());
        if (!entry) return false;
        if (*otherEntry != *entry) return false;
    }
    return true;
}

bool CTLIndexInfo::operator!=(CTLObjectInfo& other) {
    return !(*this == other);
}
