// CTLForeignKeyInfo: the shared part of every driver's foreign-key
// description: entry ownership and lookups, linking to the referenced table
// and the cycle test the copy order relies on.
#include "CTLForeignKeyInfo.h"

#include "CTLDatabaseInfo.h"
#include "CTLFieldInfo.h"
#include "CTLTableInfo.h"
#include "ObjectLookup.h"

#include <vector>

using namespace tl::lookup;

bool CTLForeignKeyFieldInfo::operator==(const CTLForeignKeyFieldInfo& other) const {
    return FieldName.CompareNoCase(other.FieldName) == 0 &&
           RefFieldName.CompareNoCase(other.RefFieldName) == 0;
}

CTLForeignKeyInfo::CTLForeignKeyInfo(const CTLForeignKeyInfo& other)
    : CTLObjectInfo(other), RefTableName(other.RefTableName), RefTableID(other.RefTableID) {
    Fields.reserve(other.Fields.size());
    for (const auto& entry : other.Fields)
        if (entry) Fields.emplace_back(entry->Clone());
}

CTLForeignKeyInfo::~CTLForeignKeyInfo() = default;

void CTLForeignKeyInfo::SetSelected(int selected) {
    CTLObjectInfo::SetSelected(selected);
    if (Table) Table->UpdateSelection(selected);
}

bool CTLForeignKeyInfo::operator==(CTLObjectInfo&) {
    return false;
}

bool CTLForeignKeyInfo::operator!=(CTLObjectInfo& other) {
    return !(*this == other);
}

CTLTableInfo* CTLForeignKeyInfo::GetTable() const {
    return Table;
}

void CTLForeignKeyInfo::SetTable(CTLTableInfo* table) {
    Table = table;
}

CString CTLForeignKeyInfo::GetRefTableID() const {
    return RefTableID;
}

void CTLForeignKeyInfo::SetRefTableName(const CString& name) {
    RefTableName = name;
}

void CTLForeignKeyInfo::SetRefTableID(const CString& id) {
    RefTableID = id;
}

void CTLForeignKeyInfo::LinkFields() {
    if (!Table || !Table->GetDatabase()) return;
    CTLTableInfo* refTable = Table->GetDatabase()->GetTableByName(RefTableName);
    if (!refTable) return;
    RefTableID = refTable->GetID();
    for (const auto& entry : Fields) {
        if (!entry) continue;
        CTLFieldInfo* field = Table->GetFieldByName(entry->FieldName);
        CTLFieldInfo* refField = refTable->GetFieldByName(entry->RefFieldName);
        if (!field || !refField) return;
        entry->FieldID = field->GetID();
        entry->RefFieldID = refField->GetID();
    }
}

CTLForeignKeyFieldInfo* CTLForeignKeyInfo::GetField(int position) const {
    return EntryAt(Fields, position);
}

CTLForeignKeyFieldInfo* CTLForeignKeyInfo::GetFieldByName(const CString& name) const {
    return FindEntryByFieldName(Fields, Table, name);
}

CTLForeignKeyFieldInfo* CTLForeignKeyInfo::GetFieldByID(const CString& fieldID) const {
    return FindEntryByFieldID(Fields, fieldID);
}

namespace {

// One step of the cycle walk for key k. visited holds every table whose keys
// the walk has followed, the key's own table first. A table once followed is
// never entered again, whether it is on the current path or not: the table to
// reach back to is fixed, so a table that did not lead back once never will,
// and the walk stays linear in the keys (a path-only record made it
// exponential on schemas where tables refer to several linked tables).
bool IsRelatedStep(const CTLForeignKeyInfo& key, int followAll, std::vector<const CTLTableInfo*>& visited) {
    CTLTableInfo* own = key.GetTable();
    if (!own || !own->GetDatabase()) return false;
    CTLTableInfo* ref = own->GetDatabase()->GetTableByID(key.GetRefTableID());
    if (!ref) return false;
    if (ref == own) return false;
    if (!visited.empty() && visited.front() == ref) return true;
    for (const CTLTableInfo* table : visited)
        if (table == ref) return false;
    if (!ref->GetSelected()) return false;

    visited.push_back(own);
    bool related = false;
    for (const auto& next : ref->ForeignKeys) {
        if (!next) continue;
        if ((followAll && !ref->GetCopyStructure()) || next->GetSelected()) {
            if (IsRelatedStep(*next, followAll, visited)) {
                related = true;
                break;
            }
        }
    }
    return related;
}

} // namespace

int CTLForeignKeyInfo::IsRelatedTo(int followAll) const {
    std::vector<const CTLTableInfo*> visited;
    return IsRelatedStep(*this, followAll, visited) ? 1 : 0;
}
