// ObjectLookup: the linear lookups shared by the containers of the model:
// model objects by ID, destination name or source name (letter case
// ignored), and the column entries of an index or a foreign key by position,
// by the ID of their field (exact) or by the field's destination name.
// Internal to the model library.
#pragma once

#include "CTLObjectInfo.h"

#include <memory>
#include <vector>

namespace tl::lookup {

// The first child whose text (ID, name or source name) equals text, letter
// case ignored.
template <typename T, typename Getter>
T* FindNoCase(const std::vector<std::unique_ptr<T>>& list, const CString& text, Getter getter) {
    for (const auto& item : list)
        if (item && getter(*item).CompareNoCase(text) == 0) return item.get();
    return nullptr;
}

// The entry at position, or nullptr outside the list.
template <typename Entry> Entry* EntryAt(const std::vector<std::unique_ptr<Entry>>& entries, int position) {
    if (position < 0 || position >= static_cast<int>(entries.size())) return nullptr;
    return entries[position].get();
}

// The first entry whose field ID equals fieldID exactly; none for "", so an
// entry not yet linked to a field is never found.
template <typename Entry>
Entry* FindEntryByFieldID(const std::vector<std::unique_ptr<Entry>>& entries, const CString& fieldID) {
    if (fieldID.IsEmpty()) return nullptr;
    for (const auto& entry : entries)
        if (entry && entry->GetFieldID() == fieldID) return entry.get();
    return nullptr;
}

// The entry of the table's field of that destination name; none without a
// table or when that field has no ID.
template <typename Entry>
Entry* FindEntryByFieldName(const std::vector<std::unique_ptr<Entry>>& entries, CTLSourceInfo* table,
                            const CString& name) {
    if (!table) return nullptr;
    CTLSourceFildInfo* field = table->GetFieldByName(name);
    if (!field) return nullptr;
    return FindEntryByFieldID(entries, field->GetID());
}

const auto ByID = [](const CTLObjectInfo& object) { return object.GetID(); };
const auto ByName = [](const CTLObjectInfo& object) { return object.GetName(); };
const auto BySrcName = [](const CTLObjectInfo& object) { return object.GetSrcName(); };

} // namespace tl::lookup
