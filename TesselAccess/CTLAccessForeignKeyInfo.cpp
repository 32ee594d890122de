// The MS Access foreign-key description (see CTLAccessForeignKeyInfo.h).
#include "CTLAccessForeignKeyInfo.h"

#include "AccessTextRules.h"
#include "CTLAccessFieldInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLTableInfo.h"

namespace {

// Differing types that still join: an auto-number key is a long.
bool TypesJoin(const CString& a, const CString& b) {
    // Names equal apart from letter case always join; otherwise only COUNTER against LONG or
    // INTEGER, on either side, joins: COUNTER with Long joins, COUNTER with SHORT does not.
    if (a.CompareNoCase(b) == 0) return true;
    auto is = [](const CString& t, const char16_t* name) { return t.CompareNoCase(CString(name)) == 0; };
    if (is(a, u"COUNTER")) return is(b, u"LONG") || is(b, u"INTEGER");
    if (is(b, u"COUNTER")) return is(a, u"LONG") || is(a, u"INTEGER");
    return false;
}

} // namespace

// selectedOnly is ignored, so selection never narrows the copy.
CTLAccessForeignKeyInfo* CTLAccessForeignKeyInfo::Clone(int) const {
    return new CTLAccessForeignKeyInfo(*this);
}

bool CTLAccessForeignKeyInfo::operator==(CTLObjectInfo&) {
    return false;
}

bool CTLAccessForeignKeyInfo::operator!=(CTLObjectInfo& other) {
    return !(*this == other);
}

// Any other rule, ACCESS_RULE_NONE included, reads as FOREIGN_NONE, so an unknown rule read and
// written again becomes rule none.
ForeignActions CTLAccessForeignKeyInfo::GetForeignActionForRule(int rule) {
    switch (rule) {
    case ACCESS_RULE_CASCADE:
        return FOREIGN_CASCADE;
    case ACCESS_RULE_SET_NULL:
        return FOREIGN_SET_NULL;
    case ACCESS_RULE_SET_DEFAULT:
        return FOREIGN_SET_DEFAULT;
    default:
        return FOREIGN_NONE;
    }
}

// Any action outside the three mapped ones, FOREIGN_NONE included, becomes ACCESS_RULE_NONE.
int CTLAccessForeignKeyInfo::GetRuleForForeignAction(int action) {
    switch (action) {
    case FOREIGN_CASCADE:
        return ACCESS_RULE_CASCADE;
    case FOREIGN_SET_NULL:
        return ACCESS_RULE_SET_NULL;
    case FOREIGN_SET_DEFAULT:
        return ACCESS_RULE_SET_DEFAULT;
    default:
        return ACCESS_RULE_NONE;
    }
}

// The first failure wins, in this order: name length, self reference, field pairs, garbage
// symbols, cycles; a missing owner table or database ends the checks with no error.
TLTypeErrors CTLAccessForeignKeyInfo::GetCorrect() {
    const CString name = GetName();
    if (name.GetLength() > accesstext::kMaxNameLength) return TYPEERR_NAME_TOO_LONG;
    CTLTableInfo* table = GetTable();
    if (!table) return TYPEERR_NONE;
    // Only a selected key can be a self reference; the IDs are compared ignoring letter case.
    if (GetSelected() && table->GetID().CompareNoCase(RefTableID) == 0)
        return TYPEERR_FOREIGN_KEY_SELF_REFERENCE;
    CTLDatabaseInfo* database = table->GetDatabase();
    if (!database) return TYPEERR_NONE;
    CTLTableInfo* refTable = database->GetTableByID(RefTableID);
    for (const auto& pair : Fields) {
        if (!pair) continue;
        CTLFieldInfo* field = table->GetFieldByID(pair->GetFieldID());
        CTLFieldInfo* refField = refTable ? refTable->GetFieldByID(pair->GetRefFieldID()) : nullptr;
        // A side that is found but not selected fails even when the other side is missing; a side
        // that is not found does not fail here.
        if ((field && !field->GetSelected()) || (refField && !refField->GetSelected()))
            return TYPEERR_FOREIGN_FIELD_NOT_SELECTED;
        // Types are compared only when both sides are found: COUNTER against LONG passes, TEXT
        // against LONG gives TYPEERR_FOREIGN_PAIR_TYPES_DIFFER.
        if (!field || !refField) continue;
        if (!TypesJoin(field->GetSQLType(), refField->GetSQLType())) return TYPEERR_FOREIGN_PAIR_TYPES_DIFFER;
    }
    if (accesstext::HasAnyOf(name, database->GetGarbageSymbols())) return TYPEERR_GARBAGE_SYMBOL;
    if (IsRelatedTo(0)) return TYPEERR_CYCLIC_FOREIGN_KEYS;
    return TYPEERR_NONE;
}

// The pairs are cleared first, so a second parse replaces them rather than appending; each pair
// gets only the two column names, no field IDs.
void CTLAccessForeignKeyInfo::ADOXParseRelationInfo(const AccessKeyDefinition& key) {
    Fields.clear();
    KeyType = key.Type;
    UpdateRule = key.UpdateRule;
    DeleteRule = key.DeleteRule;
    SetName(key.Name);
    SetSrcName(key.Name);
    SetRefTableName(key.RelatedTable);
    for (const AccessKeyColumnDefinition& column : key.Columns) {
        auto pair = std::make_unique<CTLAccessForeignKeyFieldInfo>();
        pair->FieldName = column.Name;
        pair->RefFieldName = column.RelatedColumn;
        Fields.push_back(std::move(pair));
    }
}

// The pairs' IDs are turned back into names through the owner and referenced tables; the key is
// pushed only after every pair resolves, so a failure appends nothing.
int CTLAccessForeignKeyInfo::ADOXBuildRelationInfo(AccessTableDefinition& table) {
    CTLTableInfo* owner = GetTable();
    CTLDatabaseInfo* database = owner ? owner->GetDatabase() : nullptr;
    if (!database) return 0;
    CTLTableInfo* refTable = database->GetTableByID(RefTableID);
    if (!refTable) return 0;
    AccessKeyDefinition key;
    key.Name = GetName();
    key.Type = KeyType;
    key.RelatedTable = refTable->GetName();
    key.UpdateRule = UpdateRule;
    key.DeleteRule = DeleteRule;
    for (const auto& pair : Fields) {
        // A null pair counts as a missing field and fails the build.
        CTLFieldInfo* field = pair ? owner->GetFieldByID(pair->GetFieldID()) : nullptr;
        CTLFieldInfo* refField = pair ? refTable->GetFieldByID(pair->GetRefFieldID()) : nullptr;
        if (!field || !refField) return 0;
        AccessKeyColumnDefinition column;
        column.Name = field->GetName();
        // The type code comes from the field's type name; a name the catalog has no type for gives
        // 0.
        column.Type = CTLAccessFieldInfo::ConvertSQL2ADO(field->GetSQLType());
        column.DefinedSize = field->GetSQLLength();
        column.RelatedColumn = refField->GetName();
        key.Columns.push_back(column);
    }
    table.Keys.push_back(std::move(key));
    return 1;
}
