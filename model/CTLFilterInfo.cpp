// CTLFilterInfo and CTLFilterItemInfo: copying and persistence of a row
// filter. Conditions are stored as numbered sub-sections, each with a "Value"
// sub-section; reading walks whatever sub-sections it finds, in order.
#include "CTLFilterInfo.h"

#include "CTLClassFactory.h"
#include "CTLSerializer.h"
#include "ChildSections.h"

using namespace tl::sections;

// Copies the field link as a plain pointer, so the copy points at the same field description
// without owning it.
CTLFilterItemInfo::CTLFilterItemInfo(const CTLFilterItemInfo& other)
    : FieldID(other.FieldID), Condition(other.Condition), ConditionAdd(other.ConditionAdd),
      Field(other.Field) {
    Value = other.Value;
}

CTLFilterItemInfo::CTLFilterItemInfo(const CString& fieldID, int condition, const CTLVariant* value,
                                     int conditionAdd) {
    Set(fieldID, condition, value, conditionAdd);
}

CTLFilterItemInfo::~CTLFilterItemInfo() = default;

void CTLFilterItemInfo::Set(const CString& fieldID, int condition, const CTLVariant* value,
                            int conditionAdd) {
    FieldID = fieldID;
    Condition = condition;
    // Routes through SetValue so a null pointer resets the value instead of being dereferenced.
    SetValue(value);
    ConditionAdd = conditionAdd;
}

void CTLFilterItemInfo::SetValue(const CTLVariant* value) {
    if (value)
        Value = *value;
    else
        Value = CTLVariant();
}

// Writes the three plain attributes and then the value in its own "Value" sub-section; the field
// link is never written, so it must be set again after reading.
void CTLFilterItemInfo::Serialize(CTLSerializer* serializer) {
    serializer->WriteString(u"FieldID", FieldID, 0);
    serializer->WriteInt(u"Condition", Condition);
    serializer->WriteInt(u"ConditionAdd", ConditionAdd);
    serializer->OpenSection(u"Value", 1);
    Value.Serialize(serializer);
    serializer->CloseSection();
}

// Reads with the same keys Serialize writes; missing numbers read 0 and a missing FieldID reads
// empty, while the field link is left as it was.
void CTLFilterItemInfo::UnSerialize(CTLSerializer* serializer) {
    FieldID = serializer->ReadString(u"FieldID", CString(), 0);
    Condition = serializer->ReadInt(u"Condition", 0);
    ConditionAdd = serializer->ReadInt(u"ConditionAdd", 0);
    serializer->OpenSection(u"Value", 0);
    Value.UnSerialize(serializer);
    serializer->CloseSection();
}

CTLFilterInfo::CTLFilterInfo(const CTLFilterInfo& other)
    : SQLQuery(other.SQLQuery), UseSQLQuery(other.UseSQLQuery) {
    // Null entries are skipped, so the copy can hold fewer conditions than the source.
    Items.reserve(other.Items.size());
    for (const auto& item : other.Items)
        if (item) Items.emplace_back(item->Clone());
}

CTLFilterInfo::~CTLFilterInfo() {
    ClearItems();
}

void CTLFilterInfo::ClearItems() {
    Items.clear();
}

void CTLFilterInfo::Serialize(CTLSerializer* serializer) {
    serializer->WriteString(u"SQLQuery", SQLQuery, 0);
    serializer->WriteInt(u"UseSQLQuery", UseSQLQuery);
    WriteNumbered(serializer, u"Condition%d", Items,
                  [serializer](CTLFilterItemInfo& item) { item.Serialize(serializer); });
}

void CTLFilterInfo::UnSerialize(CTLSerializer* serializer, CTLClassFactory* factory) {
    // Clearing first makes reading replace the conditions rather than append to them.
    ClearItems();
    SQLQuery = serializer->ReadString(u"SQLQuery", CString(), 0);
    UseSQLQuery = serializer->ReadInt(u"UseSQLQuery", 0);
    // The engine's own condition class is chosen by GetDBType; with no factory every creation
    // yields null and each stored condition is skipped.
    ReadEach(
        serializer, [&] { return factory ? factory->CreateFilterItemInfo(GetDBType()) : nullptr; },
        [serializer](CTLFilterItemInfo& item) { item.UnSerialize(serializer); },
        [this](std::unique_ptr<CTLFilterItemInfo> item) { Items.push_back(std::move(item)); });
}
