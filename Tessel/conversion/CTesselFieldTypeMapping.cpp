// CTesselFieldTypeMapping: the engine-independent logic of the type tables:
// lookups, the lists offered to the user, registering fields, applying a type
// in the engines' four ways and rating a change.
//
// Relies on the model's field description and on each subclass for its rows
// and its conversion rule. Type names compare without regard to ASCII case.
// Lookups are linear walks over a few dozen rows.
#include "CTesselFieldTypeMapping.h"

#include "AccessFieldBase.h"
#include "CTLFieldInfo.h"
#include "Numbers.h"

#include <string_view>

namespace {

// Only ASCII a-z fold to upper case, so "varchar" equals "VARCHAR" while other letters must match
// exactly; differing lengths give false at once.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
        if (x != y) return false;
    }
    return true;
}

bool EqualsNoCase(const char16_t* name, const CString& text) {
    return EqualsNoCase(std::u16string_view(name), std::u16string_view(text.str()));
}

// A dividing row is recognized by its name alone, under the same case rule.
bool IsSeparator(const _FIELDTYPESMAP& row) {
    return EqualsNoCase(std::u16string_view(row.TypeName), std::u16string_view(kTypeSeparator));
}

// Which groups a field's kind may move into when every type is offered:
// binary data only into binary types, numbers not into dates, dates not into
// numbers; other kinds anywhere.
bool GroupAdmitted(int kind, int group) {
    // For example, a numeric field may be offered string or binary types but no date type, while a
    // binary field is offered binary types only.
    switch (kind) {
    case DATATYPE_BINARY:
        return group == DATATYPE_BINARY;
    case DATATYPE_NUMERIC:
        return group != DATATYPE_DATETIME;
    case DATATYPE_DATETIME:
        return group != DATATYPE_NUMERIC;
    default:
        return true;
    }
}

} // namespace

CTesselFieldTypeMapping::~CTesselFieldTypeMapping() = default;

// The guard makes the rows a one-time build: a second call leaves them as they are, so pointers
// returned by GetTypeFromMap keep pointing into the same vector.
void CTesselFieldTypeMapping::AddRows(std::span<const TypeTableEntry> table) {
    if (!Rows.empty()) return;
    Rows.reserve(table.size());
    for (const TypeTableEntry& entry : table) {
        _FIELDTYPESMAP row = entry.Row;
        switch (entry.Version) {
        case VersionDependence::None:
            break;
        case VersionDependence::AbsentWhenVersionHas2000:
            // The test is for a substring, so any version text containing "2000" drops the row.
            if (Version.Find(u"2000") >= 0) continue;
            break;
        case VersionDependence::OlderMaxLengthUpTo503:
            // The comparison is ordinal on text, not numeric: "5.0.3" and anything sorting before
            // it, such as "4.1", keep the older maximum.
            if (Version.Compare(CString(u"5.0.3")) <= 0) row.MaxLength = entry.OlderMaxLength;
            break;
        }
        Rows.push_back(row);
    }
}

const _FIELDTYPESMAP* CTesselFieldTypeMapping::GetTypeFromMap(const CString& type) const {
    for (const _FIELDTYPESMAP& row : Rows)
        if (!IsSeparator(row) && EqualsNoCase(row.TypeName, type)) return &row;
    return nullptr;
}

// For each row carrying the name, walks all rows of that row's group, skipping dividers and the
// type itself, and keeps those the engine rule accepts. A name that stands in two groups runs the
// inner walk twice.
CTesselFieldTypeMapping::TypeList CTesselFieldTypeMapping::LoadMap(const CString& type) const {
    TypeList list;
    for (const _FIELDTYPESMAP& match : Rows) {
        if (IsSeparator(match) || !EqualsNoCase(match.TypeName, type)) continue;
        for (const _FIELDTYPESMAP& row : Rows) {
            if (row.Group != match.Group || IsSeparator(row) || EqualsNoCase(row.TypeName, type)) continue;
            if (HaveConvert(type, row.TypeName)) list.push_back(row.TypeName);
        }
    }
    return list;
}

// Unlike LoadMap, only the first matching group is used and the type itself is not skipped, so it
// appears whenever HaveConvert accepts the pair.
CTesselFieldTypeMapping::TypeList CTesselFieldTypeMapping::LoadSafeMap(const CString& type) const {
    TypeList list;
    const _FIELDTYPESMAP* match = GetTypeFromMap(type);
    if (!match) return list;
    for (const _FIELDTYPESMAP& row : Rows) {
        if (row.Group != match->Group || IsSeparator(row)) continue;
        if (HaveConvert(type, row.TypeName)) list.push_back(row.TypeName);
    }
    return list;
}

CTesselFieldTypeMapping::TypeList CTesselFieldTypeMapping::LoadMap(CTLFieldInfo* field) {
    return ListForField(field, false);
}

CTesselFieldTypeMapping::TypeList CTesselFieldTypeMapping::LoadSafeMap(CTLFieldInfo* field) {
    return ListForField(field, true);
}

// Dividing rows go through the same test as types, so a list keeps the marks
// of the groups it admits.
CTesselFieldTypeMapping::TypeList CTesselFieldTypeMapping::ListForField(CTLFieldInfo* field, bool safe) {
    // Registration happens even for a null field: it clears the working field and the object ID
    // before the empty list is returned.
    SetOriginalFieldInfo(field);
    TypeList list;
    if (!field) return list;
    // The kind is read through the base class, and the engine rule is asked with the field's
    // source type, not its current SQL type.
    const int kind = field->CTLObjectInfo::GetDataType();
    const CString source = field->GetSrcType();
    for (const _FIELDTYPESMAP& row : Rows) {
        // The safe list admits only the field's own group; the full list lets GroupAdmitted
        // decide.
        const bool admitted = safe ? row.Group == kind : GroupAdmitted(kind, row.Group);
        if (admitted && HaveConvert(source, row.TypeName)) list.push_back(row.TypeName);
    }
    return list;
}

std::vector<CString> CTesselFieldTypeMapping::GetCompleteMap() const {
    std::vector<CString> names;
    for (const _FIELDTYPESMAP& row : Rows)
        if (!IsSeparator(row)) names.emplace_back(row.TypeName);
    return names;
}

// A null field leaves no working field and takes no snapshot.
void CTesselFieldTypeMapping::SetOriginalFieldInfo(CTLFieldInfo* field) {
    WorkingField = field;
    SetObjID(field ? field->GetID() : CString());
    if (field) AddObjInfo(field);
}

void CTesselFieldTypeMapping::AddObjInfo(CTLFieldInfo* field) {
    const CString id = field->GetID();
    // IDs compare without case, so "F1" and "f1" share one snapshot, and the one taken first is
    // kept.
    for (const auto& snapshot : Snapshots)
        if (snapshot->GetID().CompareNoCase(id) == 0) return;
    // A failed clone leaves the field without a snapshot, so ApplyType later finds none for its
    // ID.
    if (CTLFieldInfo* clone = field->Clone(0)) Snapshots.emplace_back(clone);
}

CTLFieldInfo* CTesselFieldTypeMapping::GetObjInfo(const CString& id) const {
    if (id.IsEmpty()) return nullptr;
    for (const auto& snapshot : Snapshots)
        if (snapshot->GetID().CompareNoCase(id) == 0) return snapshot.get();
    return nullptr;
}

TLTypeErrors CTesselFieldTypeMapping::GetCorrect(const CString&) const {
    // The ID argument is ignored; the code is always the working field's own.
    return WorkingField ? WorkingField->GetCorrect() : TYPEERR_NONE;
}

void CTesselFieldTypeMapping::SetCorrect(TLTypeErrors code) {
    if (WorkingField) WorkingField->SetCorrect(code);
}

void CTesselFieldTypeMapping::DeleteType(const CString& objectID) {
    for (auto it = Snapshots.begin(); it != Snapshots.end(); ++it) {
        if ((*it)->GetID().CompareNoCase(objectID) != 0) continue;
        // Clearing the current snapshot first keeps it from pointing at the erased element.
        if (it->get() == CurrentSnapshot) CurrentSnapshot = nullptr;
        Snapshots.erase(it);
        return;
    }
}

CTLFieldInfo* CTesselFieldTypeMapping::ApplyType(const CString& objectID, const CString& type,
                                                 ApplyBehaviour behaviour) {
    // ByFieldType goes on with empty texts; every other behaviour needs both the ID and the type.
    if (behaviour != ApplyBehaviour::ByFieldType && (objectID.IsEmpty() || type.IsEmpty())) return nullptr;
    for (const auto& snapshot : Snapshots) {
        if (snapshot->GetID().CompareNoCase(objectID) == 0) {
            CurrentSnapshot = snapshot.get();
            break;
        }
    }
    // Both are needed: the snapshot supplies the values restored below, and the working field
    // receives the type.
    if (!CurrentSnapshot || !WorkingField) return nullptr;

    // The Access table sets attributes only an Access field description has;
    // a field of another kind, or one claiming the kind without being one, is
    // not touched at all.
    AccessFieldBase* accessField = nullptr;
    // This check runs before SetSQLType, so a rejected field keeps its type.
    if (behaviour == ApplyBehaviour::Access) {
        if (WorkingField->GetDBType() != DB_ACCESS) return nullptr;
        accessField = dynamic_cast<AccessFieldBase*>(WorkingField);
        if (!accessField) return nullptr;
    }

    WorkingField->SetSQLType(type);
    const _FIELDTYPESMAP* row =
        GetTypeFromMap(behaviour == ApplyBehaviour::ByFieldType ? WorkingField->GetSQLType() : type);
    const bool strict = behaviour == ApplyBehaviour::ByGivenType || behaviour == ApplyBehaviour::Access;
    // Without a row, the lenient and ByFieldType behaviours go on but change only the type name
    // and the nullability.
    if (!row && strict) return nullptr;

    // A type that takes a length keeps the field's length; the caller sets
    // it afterwards with UpdateLength.
    if (row && row->DefaultLength == -1) {
        // ByGivenType marks the length with -1 and the others with 0; the scale is cleared for
        // every behaviour except Access.
        WorkingField->SetSQLLength(behaviour == ApplyBehaviour::ByGivenType ? -1 : 0);
        if (behaviour != ApplyBehaviour::Access && WorkingField->HaveScale()) WorkingField->SetSQLScale(0);
    }
    switch (behaviour) {
    case ApplyBehaviour::ByGivenType:
        // Here row is non-null because ByGivenType is strict. For example, an auto-increment
        // snapshot moved to a row with AutoIncrement 0 ends with auto-increment off.
        WorkingField->SetAutoIncrement(CurrentSnapshot->GetAutoIncrement() && row->AutoIncrement ? 1 : 0);
        break;
    case ApplyBehaviour::Access:
        accessField->SetAllowZeroLength(0);
        WorkingField->SetUnsigned(CurrentSnapshot->GetUnsigned());
        break;
    case ApplyBehaviour::ByGivenTypeLenient:
    case ApplyBehaviour::ByFieldType:
        break;
    }
    // Every path that reaches here copies nullability from the snapshot, whatever the working
    // field held before.
    WorkingField->SetNULLable(CurrentSnapshot->GetNULLable());
    return WorkingField;
}

void CTesselFieldTypeMapping::UpdateLength(const CString& length) {
    if (!WorkingField) return;
    const _FIELDTYPESMAP* row = GetTypeFromMap(WorkingField->GetSQLType());
    // A type that takes no length, or an unknown type, leaves the length alone, but the rating
    // still runs.
    if (row && row->DefaultLength != -1) WorkingField->SetSQLLength(tl::StrToInt(length));
    GetErrors();
}

void CTesselFieldTypeMapping::UpdateScale(const CString& scale) {
    if (!WorkingField) return;
    // The scale is written only when the field has one; the rating runs either way.
    if (WorkingField->HaveScale()) WorkingField->SetSQLScale(tl::StrToInt(scale));
    GetErrors();
}

void CTesselFieldTypeMapping::GetErrors() {
    // Without a snapshot nothing is rated, and the stored code stays as it was.
    if (!WorkingField || !CurrentSnapshot) return;
    CTLFieldInfo& before = *CurrentSnapshot;
    CTLFieldInfo& after = *WorkingField;

    const CString oldType = before.GetSrcType();
    const int oldKind = before.CTLObjectInfo::GetDataType();
    const CString newType = after.GetSQLType();
    const int newKind = after.GetDataType();
    const _FIELDTYPESMAP* row = GetTypeFromMap(newType);

    const int newLength = after.GetSQLLength();
    // Shorter needs both sides to carry a length. For example, a snapshot of length 50 with a new
    // length of 20 counts, and so does a new length below the default of a type with no maximum.
    const bool shorter = before.HaveLength() && after.HaveLength() &&
                         (before.CTLObjectInfo::GetLength() > newLength ||
                          (row && row->MaxLength == -1 && row->DefaultLength > newLength));
    // Only a row that forbids auto-increment loses it; an unknown new type never does.
    const bool losesAutoIncrement = before.GetAutoIncrement() && row && row->AutoIncrement == 0;

    TLTypeErrors code = TYPEERR_NONE;
    // A change within the same kind, or a move to string or binary, is rated by capacity; any
    // other change of kind always gets one of the three other-kind codes.
    if (newKind == oldKind || newKind == DATATYPE_STRING || newKind == DATATYPE_BINARY) {
        // Capacities compare only within the old kind's group: a new type
        // outside it has no capacity there and is not rated.
        const _FIELDTYPESMAP* oldRow = nullptr;
        const _FIELDTYPESMAP* newRow = nullptr;
        for (const _FIELDTYPESMAP& candidate : Rows) {
            if (candidate.Group != oldKind || IsSeparator(candidate)) continue;
            if (!oldRow && EqualsNoCase(candidate.TypeName, oldType)) oldRow = &candidate;
            if (!newRow && EqualsNoCase(candidate.TypeName, newType)) newRow = &candidate;
        }
        // An old type missing from its own group is not rated either; in both cases the code stays
        // TYPEERR_NONE.
        if (oldRow && newRow) {
            // Smaller capacity takes precedence over shortness and auto-increment. Equal capacity
            // falls to the length test, and only after that to auto-increment; larger capacity is
            // rated on auto-increment alone.
            if (newRow->Capacity < oldRow->Capacity)
                code = TYPEERR_SMALLER;
            else if (newRow->Capacity == oldRow->Capacity && shorter)
                code = TYPEERR_SMALLER;
            else if (losesAutoIncrement)
                code = TYPEERR_AUTOINCREMENT_LOST;
        }
    } else if (shorter) {
        code = TYPEERR_OTHER_KIND_SMALLER;
    } else if (losesAutoIncrement) {
        code = TYPEERR_OTHER_KIND_AUTOINCREMENT_LOST;
    } else {
        code = TYPEERR_OTHER_KIND;
    }
    // The code is written even when it is TYPEERR_NONE, which replaces any earlier warning stored
    // in the field.
    SetCorrect(code);
}

void CTesselFieldTypeMapping::SetDBMSVersion(const CString& version) {
    // Only the text changes; rows already built keep the version rules applied when they were
    // added.
    Version = version;
}
