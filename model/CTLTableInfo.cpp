// CTLTableInfo: option rules, selection hand-offs between the table, its
// children and its database, cloning, configuration from a stored structure,
// persistence, key lookups and the copy state with its done-tests.
#include "CTLTableInfo.h"

#include "CTLClassFactory.h"
#include "CTLDatabaseInfo.h"
#include "CTLSerializer.h"
#include "ChildSections.h"
#include "ObjectLookup.h"

#include <algorithm>

using namespace tl::lookup;
using namespace tl::sections;

// A new table starts with the options and children its member initializers give it; nothing is
// read or linked here.
CTLTableInfo::CTLTableInfo() = default;

// Copies the options as they stand, without the option rules. Each child is cloned and re-parented
// through AddField, AddIndex or AddForeignKey; with selectedOnly non-zero only the selected
// children are taken.
CTLTableInfo::CTLTableInfo(const CTLTableInfo& other, int selectedOnly)
    : CTLSourceInfo(other), CopyStructure(other.CopyStructure), CopyIndexes(other.CopyIndexes),
      CopyForeignKeys(other.CopyForeignKeys), CopyData(other.CopyData), OverwriteTable(other.OverwriteTable),
      TruncateTable(other.TruncateTable), ModifyFields(other.ModifyFields),
      ModifyIndexes(other.ModifyIndexes), ModifyForeignKeys(other.ModifyForeignKeys),
      SyncInsert(other.SyncInsert), SyncUpdate(other.SyncUpdate), SyncDrop(other.SyncDrop),
      ChunkSize(other.ChunkSize) {
    for (const auto& field : other.Fields)
        if (field && (!selectedOnly || field->GetSelected()))
            AddField(std::unique_ptr<CTLFieldInfo>(field->Clone(0)));
    for (const auto& index : other.Indexes)
        if (index && (!selectedOnly || index->GetSelected()))
            AddIndex(std::unique_ptr<CTLIndexInfo>(index->Clone(0)));
    for (const auto& key : other.ForeignKeys)
        if (key && (!selectedOnly || key->GetSelected()))
            AddForeignKey(std::unique_ptr<CTLForeignKeyInfo>(key->Clone(0)));
    // Runs after the fields are copied because SetFilter drops each condition whose field-ID value
    // is not found among this table's fields by GetFieldBySrcName. So with selectedOnly a
    // condition on a left-out field goes, and a filter left with no conditions and no SQL query is
    // not kept.
    SetFilter(other.Filter.get());
}

CTLTableInfo::~CTLTableInfo() {
    // Releases the children before the members go, and leaves the unique-index cache empty and
    // stale.
    ClearChildren();
}

// Empties all three child lists and the filter. It also marks the unique-index cache stale, so
// GetUniqueIndex never hands out a pointer into a cleared list. UnSerialize calls this before
// reading, so loading replaces children and does not add to them.
void CTLTableInfo::ClearChildren() {
    Fields.clear();
    Indexes.clear();
    ForeignKeys.clear();
    Filter.reset();
    UniqueIndexCache = nullptr;
    UniqueIndexStale = 1;
}

void CTLTableInfo::AddField(std::unique_ptr<CTLFieldInfo> field) {
    // A null child is ignored. Otherwise the table pointer is set before the child is stored.
    if (!field) return;
    field->SetTable(this);
    Fields.push_back(std::move(field));
}

void CTLTableInfo::AddIndex(std::unique_ptr<CTLIndexInfo> index) {
    if (!index) return;
    index->SetTable(this);
    Indexes.push_back(std::move(index));
}

void CTLTableInfo::AddForeignKey(std::unique_ptr<CTLForeignKeyInfo> key) {
    if (!key) return;
    key->SetTable(this);
    ForeignKeys.push_back(std::move(key));
}

// Tables never compare equal, not even to themselves, so operator!= always returns true.
bool CTLTableInfo::operator==(CTLObjectInfo&) {
    return false;
}

bool CTLTableInfo::operator!=(CTLObjectInfo& other) {
    return !(*this == other);
}

// ---------------------------------------------------------------------------
// Lookups

CTLFieldInfo* CTLTableInfo::GetFieldByID(const CString& id) {
    return FindNoCase(Fields, id, ByID);
}

CTLFieldInfo* CTLTableInfo::GetFieldByName(const CString& name) {
    return FindNoCase(Fields, name, ByName);
}

CTLFieldInfo* CTLTableInfo::GetFieldBySrcName(const CString& srcName) {
    return FindNoCase(Fields, srcName, BySrcName);
}

CTLIndexInfo* CTLTableInfo::GetIndexByID(CString id) const {
    return FindNoCase(Indexes, id, ByID);
}

CTLIndexInfo* CTLTableInfo::GetIndexByName(CString name) const {
    return FindNoCase(Indexes, name, ByName);
}

CTLIndexInfo* CTLTableInfo::GetIndexBySrcName(CString srcName) const {
    return FindNoCase(Indexes, srcName, BySrcName);
}

// Unlike the other lookups, which go through FindNoCase, a foreign key found by ID compares with
// CString == directly.
CTLForeignKeyInfo* CTLTableInfo::GetForeignKeyByID(CString id) const {
    for (const auto& key : ForeignKeys)
        if (key && key->GetID() == id) return key.get();
    return nullptr;
}

CTLForeignKeyInfo* CTLTableInfo::GetForeignKeyByName(CString name) const {
    return FindNoCase(ForeignKeys, name, ByName);
}

CTLForeignKeyInfo* CTLTableInfo::GetForeignKeyBySrcName(CString srcName) const {
    return FindNoCase(ForeignKeys, srcName, BySrcName);
}

// Returns the first index flagged as primary, or null when there is none.
CTLIndexInfo* CTLTableInfo::GetPrimaryKey() {
    for (const auto& index : Indexes)
        if (index && index->GetPrimaryKey()) return index.get();
    return nullptr;
}

// Order: the table's own check, then every field whether selected or not, then only the selected
// indexes and selected foreign keys. The first non-zero code wins. With requireAllFields, an
// unselected field gives code 1, but only after its own check has passed.
TLTypeErrors CTLTableInfo::GetCorrectDeep(int requireAllFields) {
    if (TLTypeErrors code = GetCorrect()) return code;
    for (const auto& field : Fields) {
        if (!field) continue;
        if (TLTypeErrors code = field->GetCorrect()) return code;
        if (requireAllFields && !field->GetSelected()) return static_cast<TLTypeErrors>(1);
    }
    for (const auto& index : Indexes) {
        if (!index || !index->GetSelected()) continue;
        if (TLTypeErrors code = index->GetCorrect()) return code;
    }
    for (const auto& key : ForeignKeys) {
        if (!key || !key->GetSelected()) continue;
        if (TLTypeErrors code = key->GetCorrect()) return code;
    }
    return TYPEERR_NONE;
}

// ---------------------------------------------------------------------------
// Options and selection

CTLDatabaseInfo* CTLTableInfo::GetDatabase() const {
    return Database;
}

void CTLTableInfo::SetDatabase(CTLDatabaseInfo* database) {
    Database = database;
}

// True only when a database is set and its overwrite flag is exactly 1; any other non-zero value
// does not count.
bool CTLTableInfo::DatabaseOverwrites() const {
    return Database && Database->GetOverwriteDatabase() == 1;
}

void CTLTableInfo::NotifyDatabase() {
    if (Database) Database->UpdateSelection();
}

int CTLTableInfo::GetCopyStructure() const {
    return CopyStructure;
}
int CTLTableInfo::GetCopyIndexes() const {
    // Reports 1 only when the flag is exactly 1 and the table has indexes, so a table without
    // indexes reads 0 even if the field holds 1. Configure copies through these getters, while
    // Serialize writes the raw field.
    return CopyIndexes == 1 && !Indexes.empty() ? 1 : 0;
}
int CTLTableInfo::GetCopyForeignKeys() const {
    // Same rule as GetCopyIndexes, applied to the foreign keys.
    return CopyForeignKeys == 1 && !ForeignKeys.empty() ? 1 : 0;
}
int CTLTableInfo::GetCopyData() const {
    return CopyData;
}
int CTLTableInfo::GetSyncInsert() const {
    return SyncInsert;
}
int CTLTableInfo::GetSyncUpdate() const {
    return SyncUpdate;
}
int CTLTableInfo::GetSyncDrop() const {
    return SyncDrop;
}
int CTLTableInfo::GetOverwriteTable() const {
    return OverwriteTable;
}
int CTLTableInfo::GetTruncateTable() const {
    return TruncateTable;
}
int CTLTableInfo::GetModifyFields() const {
    return ModifyFields;
}
int CTLTableInfo::GetModifyIndexes() const {
    return ModifyIndexes;
}
int CTLTableInfo::GetModifyForeignKeys() const {
    return ModifyForeignKeys;
}

void CTLTableInfo::SetSelected(int selected) {
    // Does nothing when the value is unchanged. Setting 1 turns on both structure and data, and
    // setting 0 turns both off; the setters below apply their rules and may notify the database
    // themselves.
    if (selected == GetSelected()) return;
    // Held across the whole cascade. UpdateSelection returns at once while UpdateDepth is above
    // zero.
    UpdateGuard guard(*this);
    CTLObjectInfo::SetSelected(selected);
    SetCopyStructure(selected);
    SetCopyData(selected);
    NotifyDatabase();
}

void CTLTableInfo::SetCopyStructure(int value) {
    if (value == CopyStructure) return;
    UpdateGuard guard(*this);
    CopyStructure = value;
    // Assigned directly rather than through SetSelected, because SetSelected calls back into
    // SetCopyStructure. The table stays selected while either structure or data is copied.
    Selected = (value || CopyData) ? 1 : 0;
    // Without rows to copy the fields follow the structure switch.
    if (!CopyData)
        for (const auto& field : Fields)
            if (field) field->SetSelected(value);
    // CopyStructure is already stored here, so SetCopyIndexes and SetCopyForeignKeys pass their
    // "CopyStructure must be 1" test when turning on. A value such as 2 leaves indexes and keys
    // off.
    SetCopyIndexes(value);
    SetCopyForeignKeys(value);
    // Example: the database overwrites and CopyData is 1, then SetCopyStructure(0) runs. Indexes
    // and keys go off, then SetCopyData(0) clears the data, the fields (structure is already 0),
    // the sync flags and Selected. An overwriting database allows no data copy without the
    // structure.
    if (!value) {
        if (CopyData == 1 && DatabaseOverwrites()) SetCopyData(0);
        OverwriteTable = 0;
        TruncateTable = 0;
        ModifyFields = 0;
    } else if (DatabaseOverwrites()) {
        // Turning the structure on under an overwriting database forces OverwriteTable. That in
        // turn clears the truncate, modify and sync flags.
        SetOverwriteTable(1);
    }
    NotifyDatabase();
}

void CTLTableInfo::SetCopyIndexes(int value) {
    // Turning on requires CopyStructure to be exactly 1; turning off is always accepted. Every
    // index follows the new value.
    if (value == CopyIndexes || (value && CopyStructure != 1)) return;
    UpdateGuard guard(*this);
    CopyIndexes = value;
    for (const auto& index : Indexes)
        if (index) index->SetSelected(value);
    if (!value) ModifyIndexes = 0;
}

void CTLTableInfo::SetCopyForeignKeys(int value) {
    // Same rule as SetCopyIndexes, applied to the foreign keys.
    if (value == CopyForeignKeys || (value && CopyStructure != 1)) return;
    UpdateGuard guard(*this);
    CopyForeignKeys = value;
    for (const auto& key : ForeignKeys)
        if (key) key->SetSelected(value);
    if (!value) ModifyForeignKeys = 0;
}

void CTLTableInfo::SetCopyData(int value) {
    if (value == CopyData) return;
    UpdateGuard guard(*this);
    CopyData = value;
    // Set directly for the same reason as in SetCopyStructure: the table stays selected while
    // either flag is set.
    Selected = (value || CopyStructure) ? 1 : 0;
    // The fields follow the data switch only when the structure is not copied; otherwise
    // SetCopyStructure owns their selection.
    if (!CopyStructure)
        for (const auto& field : Fields)
            if (field) field->SetSelected(value);
    if (!value) {
        SyncInsert = 0;
        SyncUpdate = 0;
        SyncDrop = 0;
    } else if (!CopyStructure && DatabaseOverwrites()) {
        SetCopyStructure(1);
    }
    NotifyDatabase();
}

void CTLTableInfo::SetSyncInsert(int value) {
    SyncInsert = value;
}
void CTLTableInfo::SetSyncUpdate(int value) {
    SyncUpdate = value;
}
void CTLTableInfo::SetSyncDrop(int value) {
    SyncDrop = value;
}
void CTLTableInfo::SetTruncateTable(int value) {
    TruncateTable = value;
}

void CTLTableInfo::SetOverwriteTable(int value) {
    // Refused when unchanged, when clearing it while the database overwrites, or when setting it
    // without the structure. Overwriting excludes truncating, modifying and syncing, so setting it
    // clears all of those.
    if (value == OverwriteTable) return;
    if (!value && DatabaseOverwrites()) return;
    if (value && !CopyStructure) return;
    UpdateGuard guard(*this);
    OverwriteTable = value;
    if (value) {
        TruncateTable = 0;
        ModifyFields = 0;
        ModifyIndexes = 0;
        ModifyForeignKeys = 0;
        SyncInsert = 0;
        SyncUpdate = 0;
        SyncDrop = 0;
    }
}

void CTLTableInfo::SetModifyFields(int value) {
    // Clearing is always accepted. Setting needs CopyStructure exactly 1 and no overwrite.
    if (!value || (CopyStructure == 1 && OverwriteTable == 0)) ModifyFields = value;
}

void CTLTableInfo::SetModifyIndexes(int value) {
    // Checks the raw CopyIndexes field, not GetCopyIndexes, so a table without indexes but with
    // the field at 1 still accepts the flag.
    if (!value || (CopyIndexes == 1 && OverwriteTable == 0)) ModifyIndexes = value;
}

void CTLTableInfo::SetModifyForeignKeys(int value) {
    if (!value || (CopyForeignKeys == 1 && OverwriteTable == 0)) ModifyForeignKeys = value;
}

// Rebuilds the table's flags from its children's selection, writing the fields directly without
// the setter cascades; the int is not read. Example: only one index is selected and both copy
// flags are 0. Selected becomes 1, structure and data both become 1, then data drops to 0 because
// no field is selected, and CopyIndexes becomes 1.
void CTLTableInfo::UpdateSelection(int) {
    if (UpdateDepth > 0) return;
    auto anySelected = [](const auto& list) {
        return std::any_of(list.begin(), list.end(),
                           [](const auto& child) { return child && child->GetSelected(); });
    };
    const bool anyField = anySelected(Fields);
    const bool anyIndex = anySelected(Indexes);
    const bool anyKey = anySelected(ForeignKeys);

    // Returning to selected with both copy flags off means copying everything, limited just below
    // by which child kinds are selected.
    Selected = (anyField || anyIndex || anyKey) ? 1 : 0;
    if (!Selected) {
        CopyStructure = 0;
        CopyData = 0;
    } else if (!CopyStructure && !CopyData) {
        CopyStructure = 1;
        CopyData = 1;
    }
    if (!anyField) CopyData = 0;
    CopyIndexes = anyIndex ? 1 : 0;
    CopyForeignKeys = anyKey ? 1 : 0;
    if (!anyField) ModifyFields = 0;
    if (!anyIndex) ModifyIndexes = 0;
    if (!anyKey) ModifyForeignKeys = 0;
    NotifyDatabase();
}

// ---------------------------------------------------------------------------
// Filter, configuration, linking

void CTLTableInfo::SetFilter(const CTLFilterInfo* filter) {
    // Copy before dropping the current filter, so that handing the table its
    // own filter is safe.
    std::unique_ptr<CTLFilterInfo> copy(filter ? filter->Clone() : nullptr);
    // The old filter goes in every case, so passing null or an unmatched filter leaves the table
    // without one.
    Filter.reset();
    if (!copy) return;
    // A condition whose field-ID value names no field of this table (looked up by source name) is
    // removed, and so is a null condition.
    std::erase_if(copy->Items, [this](const std::unique_ptr<CTLFilterItemInfo>& item) {
        return !item || !GetFieldBySrcName(item->GetFieldID());
    });
    // A filter left with no conditions and an empty SQL query is not kept.
    if (copy->Items.empty() && copy->GetSQLQuery().IsEmpty()) return;
    Filter = std::move(copy);
}

// Applies a stored table's customization to this freshly read one; a null other changes nothing.
// The options come through the getters, so stored index and key flags read 0 when the stored table
// has no indexes or keys.
void CTLTableInfo::Configure(CTLTableInfo* other, DBTypes kind) {
    if (!other) return;
    CopyFrom(other);
    // Taken as they stand, without the option rules.
    CopyStructure = other->GetCopyStructure();
    CopyIndexes = other->GetCopyIndexes();
    CopyForeignKeys = other->GetCopyForeignKeys();
    OverwriteTable = other->GetOverwriteTable();
    TruncateTable = other->GetTruncateTable();
    ModifyFields = other->GetModifyFields();
    ModifyIndexes = other->GetModifyIndexes();
    ModifyForeignKeys = other->GetModifyForeignKeys();
    CopyData = other->GetCopyData();
    SyncInsert = other->GetSyncInsert();
    SyncUpdate = other->GetSyncUpdate();
    SyncDrop = other->GetSyncDrop();
    ChunkSize = other->GetChunkSize();

    // A child the stored structure does not know is new in the database: it
    // takes part only when the structure is to be updated automatically.
    for (const auto& field : Fields) {
        if (!field) continue;
        // Children are matched by source name and take the stored state. Without a database an
        // unmatched child keeps its current selection.
        if (CTLFieldInfo* stored = other->GetFieldBySrcName(field->GetSrcName()))
            field->CopyFrom(stored);
        else if (Database)
            field->SetSelected(Database->GetAutoStructureUpdate());
    }
    for (const auto& index : Indexes) {
        if (!index) continue;
        if (CTLIndexInfo* stored = other->GetIndexBySrcName(index->GetSrcName()))
            index->CopyFrom(stored);
        else if (Database)
            index->SetSelected(Database->GetAutoStructureUpdate());
    }
    for (const auto& key : ForeignKeys) {
        if (!key) continue;
        if (CTLForeignKeyInfo* stored = other->GetForeignKeyBySrcName(key->GetSrcName()))
            key->CopyFrom(stored);
        else if (Database)
            key->SetSelected(Database->GetAutoStructureUpdate());
    }

    const CTLFilterInfo* storedFilter = other->GetFilter();
    // The stored filter is taken only when its DB type equals kind; otherwise the table ends with
    // no filter. SetFilter also prunes the filter against this table's fields.
    SetFilter(storedFilter && storedFilter->GetDBType() == kind ? storedFilter : nullptr);
}

CString CTLTableInfo::GetExtraText() {
    return CString();
}

void CTLTableInfo::ResetExtra() {}

void CTLTableInfo::LinkIndexAndForeignKeyFields() {
    for (const auto& index : Indexes)
        if (index) index->LinkFields();
    for (const auto& key : ForeignKeys)
        if (key) key->LinkFields();
}

// ---------------------------------------------------------------------------
// Persistence

void CTLTableInfo::Serialize(CTLSerializer* serializer) {
    // The Options section is opened with create 0, so by the serializer's rules it must already
    // exist (normally written by the base call), or SerializerException is thrown. The raw option
    // fields are written, not the getter values.
    CTLObjectInfo::Serialize(serializer);

    serializer->OpenSection(u"Options", 0);
    serializer->WriteInt(u"CopyStructure", CopyStructure);
    serializer->WriteInt(u"CopyIndexes", CopyIndexes);
    serializer->WriteInt(u"CopyForeignKeys", CopyForeignKeys);
    serializer->WriteInt(u"CopyData", CopyData);
    serializer->WriteInt(u"OverwriteTable", OverwriteTable);
    serializer->WriteInt(u"TruncateTable", TruncateTable);
    serializer->WriteInt(u"ModifyFields", ModifyFields);
    serializer->WriteInt(u"ModifyIndexes", ModifyIndexes);
    serializer->WriteInt(u"ModifyForeignKeys", ModifyForeignKeys);
    serializer->WriteInt(u"SyncInsert", SyncInsert);
    serializer->WriteInt(u"SyncUpdate", SyncUpdate);
    serializer->WriteInt(u"SyncDrop", SyncDrop);
    serializer->WriteInt(u"ChunkSize", ChunkSize);
    serializer->CloseSection();

    const auto write = [serializer](CTLObjectInfo& child) { child.Serialize(serializer); };
    WriteSection(serializer, u"Fields", u"Field%d", Fields, write);
    WriteSection(serializer, u"Indexes", u"Index%d", Indexes, write);
    WriteSection(serializer, u"ForeignKeys", u"ForeignKey%d", ForeignKeys, write);

    if (Filter) {
        // Opening with create 1 replaces any earlier Filter section. DBType is written first so
        // that UnSerialize can create the right filter class before reading.
        serializer->OpenSection(u"Filter", 1);
        serializer->WriteInt(u"DBType", Filter->GetDBType());
        Filter->Serialize(serializer);
        serializer->CloseSection();
    } else if (serializer->HasSection(u"Filter")) {
        serializer->DeleteSection(u"Filter");
    }
}

void CTLTableInfo::UnSerialize(CTLSerializer* serializer, CTLClassFactory* factory) {
    CTLObjectInfo::UnSerialize(serializer, factory);
    // Runs after the base read and before the children, so a re-read never adds to the old lists.
    ClearChildren();

    serializer->OpenSection(u"Options", 0);
    // The defaults for missing values turn structure, indexes, keys, data and the three sync flags
    // on, and the overwrite, truncate and modify flags off. ChunkSize defaults to 200000.
    CopyStructure = serializer->ReadInt(u"CopyStructure", 1);
    CopyIndexes = serializer->ReadInt(u"CopyIndexes", 1);
    CopyForeignKeys = serializer->ReadInt(u"CopyForeignKeys", 1);
    CopyData = serializer->ReadInt(u"CopyData", 1);
    OverwriteTable = serializer->ReadInt(u"OverwriteTable", 0);
    TruncateTable = serializer->ReadInt(u"TruncateTable", 0);
    ModifyFields = serializer->ReadInt(u"ModifyFields", 0);
    ModifyIndexes = serializer->ReadInt(u"ModifyIndexes", 0);
    ModifyForeignKeys = serializer->ReadInt(u"ModifyForeignKeys", 0);
    SyncInsert = serializer->ReadInt(u"SyncInsert", 1);
    SyncUpdate = serializer->ReadInt(u"SyncUpdate", 1);
    SyncDrop = serializer->ReadInt(u"SyncDrop", 1);
    ChunkSize = serializer->ReadInt(u"ChunkSize", 200000);
    serializer->CloseSection();

    const DBTypes type = GetDBType();
    const auto read = [&](CTLObjectInfo& child) { child.UnSerialize(serializer, factory); };
    // Children are created by the factory for the table's own DB type. Without a factory the
    // creator yields null, and AddField ignores a null child.
    ReadSection(
        serializer, u"Fields", [&] { return factory ? factory->CreateFieldInfo(type) : nullptr; }, read,
        [this](std::unique_ptr<CTLFieldInfo> child) { AddField(std::move(child)); });
    ReadSection(
        serializer, u"Indexes", [&] { return factory ? factory->CreateIndexInfo(type) : nullptr; }, read,
        [this](std::unique_ptr<CTLIndexInfo> child) { AddIndex(std::move(child)); });
    // Foreign keys are read only when their section exists, whereas Fields and Indexes go to
    // ReadSection unconditionally.
    if (serializer->HasSection(u"ForeignKeys"))
        ReadSection(
            serializer, u"ForeignKeys",
            [&] { return factory ? factory->CreateForeignKeyInfo(type) : nullptr; }, read,
            [this](std::unique_ptr<CTLForeignKeyInfo> child) { AddForeignKey(std::move(child)); });

    if (serializer->HasSection(u"Filter")) {
        serializer->OpenSection(u"Filter", 0);
        // A missing DBType reads 0, and the factory is asked for a filter of that kind.
        const auto kind = static_cast<DBTypes>(serializer->ReadInt(u"DBType", 0));
        std::unique_ptr<CTLFilterInfo> filter(factory ? factory->CreateFilterInfo(kind) : nullptr);
        // Stored as read, without the pruning of SetFilter. The filter is the
        // table's before it reads, so a condition that fails to read leaves
        // the table with the conditions read before it, as with the children.
        if (filter) {
            Filter = std::move(filter);
            Filter->UnSerialize(serializer, factory);
        }
        serializer->CloseSection();
    }
}

// ---------------------------------------------------------------------------
// Keys

CTLIndexInfo* CTLTableInfo::GetUniqueIndex() {
    // The cached value is the first unique index in list order, or null. It is recomputed only
    // while the stale flag is set, and ClearChildren is the one shown place that sets it.
    if (UniqueIndexStale) {
        UniqueIndexCache = nullptr;
        for (const auto& index : Indexes)
            if (index && index->GetUnique()) {
                UniqueIndexCache = index.get();
                break;
            }
        UniqueIndexStale = 0;
    }
    return UniqueIndexCache;
}

// The primary key wins. Otherwise the unique index with the fewest columns wins, the first one on
// ties because the comparison is strict. Example: unique indexes of 3, 2 and 2 columns give the
// first 2-column one. The loop stops early at a 1-column index, since none can be smaller.
CTLIndexInfo* CTLTableInfo::GetIdentifyingIndex() {
    if (CTLIndexInfo* primary = GetPrimaryKey()) return primary;
    CTLIndexInfo* best = nullptr;
    for (const auto& index : Indexes) {
        if (!index || !index->GetUnique()) continue;
        if (!best || index->Fields.size() < best->Fields.size()) best = index.get();
        if (best->Fields.size() == 1) break;
    }
    return best;
}

// The primary key wins. Otherwise it is the first unique, unfiltered, non-empty index whose every
// column resolves to a field that is not NULLable.
CTLIndexInfo* CTLTableInfo::GetWriteKey() {
    if (CTLIndexInfo* primary = GetPrimaryKey()) return primary;
    for (const auto& index : Indexes) {
        if (!index || !index->GetUnique() || index->GetFiltered() || index->Fields.empty()) continue;
        bool refusesNull = true;
        for (const auto& column : index->Fields) {
            CTLFieldInfo* field = nullptr;
            // A column resolves by field ID when it has one, and falls back to its name when the
            // ID is empty or not found. A column that resolves to no field disqualifies the index.
            if (column) field = column->GetFieldID().IsEmpty() ? nullptr : GetFieldByID(column->GetFieldID());
            if (column && !field) field = GetFieldByName(column->GetName());
            if (!field || field->GetNULLable()) refusesNull = false;
        }
        if (refusesNull) return index.get();
    }
    return nullptr;
}

// Resolves the column by name only; a column with no field of that name counts as unselected.
bool CTLTableInfo::IsColumnSelected(const CTLIndexFieldInfo& column) {
    CTLFieldInfo* field = GetFieldByName(column.GetName());
    return field && field->GetSelected();
}

// Three tiers, and the first that yields a name ends the search. Tier 1 takes the selected columns
// of the primary key. Tier 2 takes the selected, non-NULLable columns of the first unique index
// that has any. Tier 3 takes the selected columns of every unique index. Names are added to the
// caller's set, which is never cleared here.
void CTLTableInfo::CollectKeyFieldNames(std::set<CString>& names) {
    if (CTLIndexInfo* primary = GetPrimaryKey()) {
        bool added = false;
        for (const auto& column : primary->Fields)
            if (column && IsColumnSelected(*column)) {
                names.insert(column->GetName());
                added = true;
            }
        if (added) return;
    }
    for (const auto& index : Indexes) {
        if (!index || !index->GetUnique()) continue;
        bool added = false;
        for (const auto& column : index->Fields)
            if (column && IsColumnSelected(*column) && !GetFieldByName(column->GetName())->GetNULLable()) {
                names.insert(column->GetName());
                added = true;
            }
        if (added) return;
    }
    for (const auto& index : Indexes) {
        if (!index || !index->GetUnique()) continue;
        for (const auto& column : index->Fields)
            if (column && IsColumnSelected(*column)) names.insert(column->GetName());
    }
}

// Same three tiers as CollectKeyFieldNames, returning the index instead of its names. Example: a
// primary key with no selected column falls through to the unique indexes. Null when no tier
// matches.
CTLIndexInfo* CTLTableInfo::GetSelectedKeyIndex() {
    if (CTLIndexInfo* primary = GetPrimaryKey())
        for (const auto& column : primary->Fields)
            if (column && IsColumnSelected(*column)) return primary;
    for (const auto& index : Indexes) {
        if (!index || !index->GetUnique()) continue;
        for (const auto& column : index->Fields)
            if (column && IsColumnSelected(*column) && !GetFieldByName(column->GetName())->GetNULLable())
                return index.get();
    }
    for (const auto& index : Indexes) {
        if (!index || !index->GetUnique()) continue;
        for (const auto& column : index->Fields)
            if (column && IsColumnSelected(*column)) return index.get();
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Copy order

int CTLTableInfo::GetCopyState() const {
    // The copy state is the only member read and written under CopyLock, since the done-tests of
    // other tables read it. Those tests treat 0 as not done and any other value as done.
    std::lock_guard<std::mutex> lock(CopyLock);
    return CopyState;
}

void CTLTableInfo::SetCopyState(int state) {
    std::lock_guard<std::mutex> lock(CopyLock);
    CopyState = state;
}

bool CTLTableInfo::IsKeyLeftOut(const CTLForeignKeyInfo& key, const CTLTableInfo& owner,
                                const CTLTableInfo& waitedFor) {
    // No pass ever handles an unselected table, and the tables of a cycle
    // would each wait for the other: waiting on either would never end. An
    // unselected key of a table that creates its structure is not created
    // and the cycle test does not follow it, so a cycle closed through such
    // keys would go unseen; it is left out for the same reason.
    return !waitedFor.GetSelected() || (!key.GetSelected() && owner.GetCopyStructure()) || key.IsRelatedTo(1);
}

// True when each table this one's keys reference has a non-zero copy state. Keys to a missing
// table, to this table itself, or that IsKeyLeftOut excludes are skipped. Without a database there
// is nothing to wait for.
bool CTLTableInfo::AreReferencedTablesDone() const {
    if (!Database) return true;
    for (const auto& key : ForeignKeys) {
        if (!key) continue;
        CTLTableInfo* referenced = Database->GetTableByID(key->GetRefTableID());
        if (!referenced || referenced == this || IsKeyLeftOut(*key, *this, *referenced)) continue;
        if (referenced->GetCopyState() == 0) return false;
    }
    return true;
}

bool CTLTableInfo::AreReferencingTablesDone() const {
    if (!Database) return true;
    const CString id = GetID();
    // Walks every other table of the database and every foreign key pointing at this table's ID.
    // The referencing table is passed as both owner and waited-for table, so an unselected
    // referencing table never holds this one back.
    for (const auto& table : Database->Tables) {
        if (!table || table.get() == this) continue;
        for (const auto& key : table->ForeignKeys) {
            if (!key || key->GetRefTableID() != id || IsKeyLeftOut(*key, *table, *table)) continue;
            if (table->GetCopyState() == 0) return false;
        }
    }
    return true;
}
