// The engine's key fragments and the filters made of them: the history row
// of a data row, the data row of a history row, and the history rows of a
// key on the other side (see CTesselCopy.h and model/KeyFragment.h).
//
// Choices of this implementation:
//  - The key is the table's write key (CTLTableInfo::GetWriteKey), the key
//    the rows are written by and the SQL Server triggers record, so the
//    engine and the triggers name a row by the same fields.
//  - Fragments are read with the model's exact reader, not an XML parser:
//    a value keeps every character (spaces, CR LF, "_5_5_5_"), and column
//    names that are no XML names ("1st", "a#b", "Price(€)") read back.
//  - A fragment gives a filter only when its elements name exactly the
//    table's key fields, each once: a filter on part of a key, or on a
//    field outside it, could select another row.
#include "CTesselCopy.h"

#include "CTLException.h"
#include "CTLFilterInfo.h"
#include "CTLIndexInfo.h"
#include "CTLRecordset.h"
#include "CTLTable.h"
#include "CTLTableInfo.h"
#include "CTLTableSet.h"
#include "CTesselClassFactory.h"
#include "KeyFragment.h"

#include <optional>

namespace {

constexpr char16_t kTableNameColumn[] = u"table_name";
constexpr char16_t kKeySourceColumn[] = u"pk_date_src";
constexpr char16_t kKeyDestinationColumn[] = u"pk_date_dest";

CString CopySideName(CTLObjectInfo* object, DBRoles side) {
    return side == ROLE_SOURCE ? object->GetSrcName() : object->GetName();
}

// Appends "column = value" (a string value) to the filter; false when the
// engine kind has no filter items.
bool AddCondition(CTLFilterInfo& filter, DBTypes kind, const CString& column, const CString& value) {
    std::unique_ptr<CTLFilterItemInfo> item(g_ClassFactory.CreateFilterItemInfo(kind));
    if (!item) return false;
    CTLVariant text(value.GetString(), DATATYPE_STRING);
    item->Set(column, FILTER_EQUAL, &text, FILTER_AND);
    filter.Items.push_back(std::move(item));
    return true;
}

CTLFilterInfo* HistoryFilter(DBTypes kind, const CString& tableName, const CString& keyColumn,
                             const CString& fragment) {
    std::unique_ptr<CTLFilterInfo> filter(g_ClassFactory.CreateFilterInfo(kind));
    if (!filter) return nullptr;
    if (!AddCondition(*filter, kind, kTableNameColumn, tableName) ||
        !AddCondition(*filter, kind, keyColumn, fragment))
        return nullptr;
    return filter.release();
}

// The fragment's elements matched to the table's key fields: for each
// element its field; nothing when the text does not read, or the elements
// are not the key fields each once.
std::optional<std::vector<std::pair<CTLFieldInfo*, CString>>> ReadKey(const CTLVariant& fragment,
                                                                      CTLTableInfo* table, DBRoles input) {
    CTLVariant copy = fragment;
    const char16_t* text = copy.IsNull() ? nullptr : copy.GetWideText();
    if (!table || !text) return std::nullopt;
    const std::optional<std::vector<tl::KeyFragmentElement>> elements = tl::ReadKeyFragment(CString(text));
    if (!elements || elements->empty()) return std::nullopt;
    const std::vector<CTLFieldInfo*> key = CTesselCopy::HistoryKeyFields(table);
    if (elements->size() != key.size()) return std::nullopt;
    std::vector<std::pair<CTLFieldInfo*, CString>> out;
    std::vector<bool> seen(key.size(), false);
    for (const tl::KeyFragmentElement& element : *elements) {
        CTLFieldInfo* field = input == ROLE_SOURCE ? table->GetFieldBySrcName(element.Name)
                                                   : table->GetFieldByName(element.Name);
        size_t at = key.size();
        for (size_t i = 0; i < key.size(); ++i)
            if (key[i] == field) at = i;
        if (at == key.size() || seen[at]) return std::nullopt;
        seen[at] = true;
        out.emplace_back(field, element.Value);
    }
    return out;
}

} // namespace

void CTesselCopy::HistoryTable::Reset() {
    table.reset();
    set.reset();
}

void CTesselCopy::SetHistoryTable(DBRoles side, std::unique_ptr<CTLTableSet> set,
                                  std::unique_ptr<CTLTable> table) {
    HistoryTable& slot = side == ROLE_SOURCE ? m_historySrc : m_historyDst;
    slot.Reset();
    slot.set = std::move(set);
    slot.table = std::move(table);
}

std::vector<CTLFieldInfo*> CTesselCopy::HistoryKeyFields(CTLTableInfo* table) {
    std::vector<CTLFieldInfo*> fields;
    CTLIndexInfo* key = table ? table->GetWriteKey() : nullptr;
    if (!key) return fields;
    for (const auto& column : key->Fields) {
        CTLFieldInfo* field = column ? table->GetFieldByID(column->GetFieldID()) : nullptr;
        if (field && field->GetSelected()) fields.push_back(field);
    }
    return fields;
}

CString CTesselCopy::HistoryFragment(CTLTableInfo* table, DBRoles side,
                                     const std::vector<CTLVariant>& values) {
    std::vector<CString> names;
    std::vector<std::optional<CString>> texts;
    const std::vector<CTLFieldInfo*> key = HistoryKeyFields(table);
    for (size_t i = 0; i < key.size(); ++i) {
        names.push_back(CopySideName(key[i], side));
        CTLVariant value = i < values.size() ? values[i] : CTLVariant();
        const char16_t* text = value.IsNull() ? nullptr : value.GetWideText();
        texts.emplace_back(text ? std::optional<CString>(CString(text)) : std::nullopt);
    }
    return tl::WriteKeyFragment(names, texts);
}

CTLFilterInfo* CTesselCopy::HistoryFilterForKey(CTLTableInfo* table, DBTypes kind, DBRoles side,
                                                const std::vector<CTLVariant>& values) {
    if (!table || HistoryKeyFields(table).empty()) return nullptr;
    return HistoryFilter(kind, CopySideName(table, side), kKeySourceColumn, HistoryFragment(table, side, values));
}

CTLFilterInfo* CTesselCopy::GetFilterForHistoryTable(CTLRecordset* row, CTLTableInfo* table, DBTypes kind,
                                                     DBRoles side, const std::vector<int>& positions,
                                                     int enable) {
    if (!enable || !row || !table) return nullptr;
    const std::vector<CTLFieldInfo*> key = HistoryKeyFields(table);
    if (key.empty()) return nullptr;
    std::vector<CTLVariant> values(key.size());
    try {
        for (size_t i = 0; i < key.size(); ++i) {
            const int position = i < positions.size() ? positions[i] : -1;
            if (CTLVariant* value = position >= 0 ? row->GetFieldValue(position) : nullptr)
                values[i] = *value;
        }
    } catch (CTLException& e) {
        WriteDriverError(e);
        return nullptr;
    }
    return HistoryFilterForKey(table, kind, side, values);
}

CTLFilterInfo* CTesselCopy::GetFilterFromHistoryTable(const CTLVariant& fragment, DBTypes kind,
                                                      DBRoles output, DBRoles input, CTLTableInfo* table) {
    const auto key = ReadKey(fragment, table, input);
    if (!key) return nullptr;
    std::unique_ptr<CTLFilterInfo> filter(g_ClassFactory.CreateFilterInfo(kind));
    if (!filter) return nullptr;
    for (const auto& [field, value] : *key)
        if (!AddCondition(*filter, kind, CopySideName(field, output), value)) return nullptr;
    return filter.release();
}

CTLFilterInfo* CTesselCopy::GetFilterForHistoryTable(const CTLVariant& tableName, const CTLVariant& fragment,
                                                     DBTypes kind, DBRoles output, DBRoles input,
                                                     CTLTableInfo* table, int keyColumn) {
    const auto key = ReadKey(fragment, table, input);
    if (!key) return nullptr;
    std::vector<CString> names;
    std::vector<std::optional<CString>> values;
    for (const auto& [field, value] : *key) {
        names.push_back(CopySideName(field, output));
        values.emplace_back(value);
    }
    CTLVariant nameValue = tableName;
    const char16_t* name = nameValue.IsNull() ? nullptr : nameValue.GetWideText();
    return HistoryFilter(kind, name ? CString(name) : CString(),
                         keyColumn == 1 ? kKeySourceColumn : kKeyDestinationColumn,
                         tl::WriteKeyFragment(names, values));
}
