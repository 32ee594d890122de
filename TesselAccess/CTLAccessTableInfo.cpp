// The MS Access table description (see CTLAccessTableInfo.h).
#include "CTLAccessTableInfo.h"

#include "AccessTextRules.h"
#include "CTLAccessFieldInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLSerializer.h"

using tl::IsOneOf;

namespace {

const CString kSection(u"AccessDAO");
// The key keeps the spelling sessions have always been saved with.
const CString kAttributesKey(u"AccessDAOArrtibutes");

} // namespace

CTLAccessTableInfo* CTLAccessTableInfo::Clone(int selectedOnly) const {
    return new CTLAccessTableInfo(*this, selectedOnly);
}

// Sizes are fixed per type, except CHAR, which takes the given length. For example CHAR of 50 plus
// LONG plus DATETIME is 50+4+8 = 62. Memo and binary types count 4 each, and an unknown type
// counts 0.
int CTLAccessTableInfo::GetRowBytes(const CString& type, int length) {
    if (IsOneOf(type, {u"DECIMAL"})) return 17;
    if (IsOneOf(type, {u"BIT", u"BYTE"})) return 1;
    if (IsOneOf(type, {u"SHORT"})) return 2;
    if (IsOneOf(type, {u"INTEGER", u"LONG", u"COUNTER"})) return 4;
    if (IsOneOf(type, {u"FLOAT", u"SINGLE", u"DOUBLE", u"CURRENCY", u"DATETIME", u"TIME", u"TIMESTAMP"}))
        return 8;
    if (IsOneOf(type, {u"CHAR"})) return length;
    if (IsOneOf(type, {u"MEMO", u"BINARY", u"LONGBINARY", u"VARBINARY"})) return 4;
    if (IsOneOf(type, {u"GUID"})) return 16;
    if (IsOneOf(type, {u"ATTACHMENT"})) return 4;
    return 0;
}

int CTLAccessTableInfo::GetSelectedRowBytes() {
    int total = 0;
    for (const auto& field : Fields) {
        if (!field || !field->GetSelected()) continue;
        // For an Access field the defined size is used as the length; other fields fall back to
        // their SQL length.
        auto* accessField = dynamic_cast<CTLAccessFieldInfo*>(field.get());
        total += GetRowBytes(field->GetSQLType(),
                             accessField ? accessField->GetDefinedSize() : field->GetSQLLength());
    }
    return total;
}

// The name check runs first, so a garbage symbol is reported even when the row is too large. With
// no fields the row check is skipped.
TLTypeErrors CTLAccessTableInfo::GetCorrect() {
    CTLDatabaseInfo* database = GetDatabase();
    if (database && accesstext::HasAnyOf(GetName(), database->GetGarbageSymbols()))
        return TYPEERR_GARBAGE_SYMBOL;
    if (Fields.empty()) return TYPEERR_NONE;
    // The check is strict: 2014 bytes passes and 2015 is TYPEERR_ROW_TOO_LARGE.
    return GetSelectedRowBytes() > kMaxRowBytes ? TYPEERR_ROW_TOO_LARGE : TYPEERR_NONE;
}

void CTLAccessTableInfo::Serialize(CTLSerializer* serializer) {
    CTLTableInfo::Serialize(serializer);
    serializer->OpenSection(kSection, 1);
    serializer->WriteInt(kAttributesKey, TableAttributes);
    serializer->CloseSection();
}

void CTLAccessTableInfo::UnSerialize(CTLSerializer* serializer, CTLClassFactory* factory) {
    CTLTableInfo::UnSerialize(serializer, factory);
    serializer->OpenSection(kSection, 0);
    // UnSerialize reads the attribute in the same section Serialize writes it to, passing 0 as
    // ReadInt's default.
    TableAttributes = serializer->ReadInt(kAttributesKey, 0);
    serializer->CloseSection();
}
