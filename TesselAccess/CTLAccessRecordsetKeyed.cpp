// The Access driver's recordset (see CTLAccessRecordset.h): the opening of a
// lookup by key (field = value terms joined by AND) without writing its
// condition as text, and the text written only when asked for.
#include "CTLAccessRecordset.h"

#include "AccessCatalog.h"
#include "AccessValues.h"
#include "CTLAccessRecordsetInternal.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

using accesscatalog::RunEngineCall;

namespace {

// More terms than a key ever has are left to the text.
constexpr std::size_t kMostKeyTerms = 64;

// A term of a lookup by key packed as the value's tag, charset and text
// length in bytes, the name's length in units, then the text and the name:
// what writing its literal reads (a value's payload is not part of it).
struct PackedTerm {
    int Type;
    int Charset;
    int Bytes;
    int NameUnits;
};

// Packed after the first `used` bytes of `into`, whose size is its room:
// it grows only when the room is short, so a lookup per row, packing its
// key in the room of the rows before, makes three plain copies.
void PackKeyTerm(std::vector<char>& into, std::size_t& used, const CString& name, const CTLVariant& value) {
    const PackedTerm term{value.GetType(), value.GetCharset(), value.GetLength(), name.GetLength()};
    const size_t textBytes = static_cast<size_t>(term.Bytes);
    const size_t nameBytes = static_cast<size_t>(term.NameUnits) * sizeof(char16_t);
    const size_t end = used + sizeof term + textBytes + nameBytes;
    if (into.size() < end) into.resize(std::max(end, 2 * into.size()));
    char* to = into.data() + used;
    std::memcpy(to, &term, sizeof term);
    if (textBytes) std::memcpy(to + sizeof term, value.GetBytes(), textBytes);
    if (nameBytes) std::memcpy(to + sizeof term + textBytes, name.GetString(), nameBytes);
    used = end;
}

// The term packed at `at` among the first `used` bytes, which moves past
// it; false at the end.
bool UnpackKeyTerm(const std::vector<char>& from, std::size_t used, std::size_t& at, CString& name,
                   CTLVariant& value) {
    if (at + sizeof(PackedTerm) > used) return false;
    PackedTerm term;
    std::memcpy(&term, from.data() + at, sizeof term);
    at += sizeof term;
    value.SetString(from.data() + at, term.Bytes, term.Charset, term.Type);
    at += static_cast<size_t>(term.Bytes);
    std::u16string units(static_cast<size_t>(term.NameUnits), u'\0');
    std::memcpy(units.data(), from.data() + at, units.size() * sizeof(char16_t));
    at += units.size() * sizeof(char16_t);
    name = CString(std::move(units));
    return true;
}

} // namespace

// A filter of the driver's own classes whose conditions are all "field =
// value" joined by AND, no value NULL, is the lookup by key of a
// synchronisation: its condition is handed to the facade as names and
// values, each value the constant its literal would be read as, so the
// rows, values and messages are those of the text it would have written.
// Anything else - another filter class (which writes its own text), another
// operator, OR, a NULL, a value whose literal the SQL reads only in context
// - returns false, having opened nothing, and takes the text's way.
bool CTLAccessRecordset::OpenKeyed(CTLAccessTable& table, CTLFilterInfo& filter) {
    if (typeid(filter) != typeid(CTLAccessFilterInfo)) return false;
    // Taken first (the text's way takes it too), so that the filter's terms
    // are checked against the kept condition's names in the same pass.
    AccessTableReadCache& kept = KeptFor(table);
    std::size_t terms = 0;
    bool sameNames = kept.Key != nullptr;
    for (const auto& item : filter.Items) {
        if (!item) continue;
        if (typeid(*item) != typeid(CTLAccessFilterItemInfo) || item->GetCondition() != FILTER_EQUAL ||
            (terms > 0 && item->GetConditionAdd() != FILTER_AND) || item->GetValue()->IsNull() ||
            item->GetFieldID().IsEmpty())
            return false;
        sameNames = sameNames && terms < kept.KeyFields.size() && kept.KeyFields[terms] == item->GetFieldID();
        ++terms;
    }
    if (terms == 0 || terms > kMostKeyTerms) return false;
    if (!sameNames || terms != kept.KeyFields.size()) {
        std::vector<std::string> columns;
        kept.Key.reset();
        kept.KeyFields.clear();
        for (const auto& item : filter.Items) {
            if (!item) continue;
            kept.KeyFields.push_back(item->GetFieldID());
            columns.push_back(item->GetFieldID().ToUtf8());
        }
        kept.Key = std::make_unique<jet::ado::KeyCondition>(columns);
    }
    // Per term only its value is converted, and packed with its name as
    // given (in the room a recordset let go before) for the statement.
    if (OpenedKey.size() < kept.SpareKey.size()) OpenedKey.swap(kept.SpareKey);
    OpenedKeyBytes = 0;
    std::size_t at = 0;
    for (const auto& item : filter.Items) {
        if (!item) continue;
        if (!AccessSqlConstantOf(*item->GetValue(), item->GetFieldID(), kept.Key->value(at))) return false;
        PackKeyTerm(OpenedKey, OpenedKeyBytes, item->GetFieldID(), *item->GetValue());
        ++at;
    }
    bool opened = false;
    RunEngineCall([&] {
        CloseRows();
        opened = RowsObject->openWhere(kept.Prepared, *kept.Key, *Engine);
    });
    if (!opened) return false;
    OpenedCondition.Empty();
    TookKept(table.GetReadCache());
    return true;
}

// A lookup by key writes its condition only when asked, as the filter would
// have written it.
const CString& CTLAccessRecordset::GetOpenedSQL() const {
    if (OpenedFrom && OpenedSQL.IsEmpty()) {
        CString condition = OpenedCondition;
        std::size_t at = 0;
        CString name;
        CTLVariant value;
        while (UnpackKeyTerm(OpenedKey, OpenedKeyBytes, at, name, value)) {
            if (!condition.IsEmpty()) condition += u" AND ";
            condition += BracketAccessName(name) + u"=" + FormatAccessSqlLiteral(&value, name);
        }
        OpenedSQL = OpenedFrom->Select + u" WHERE " + condition;
    }
    return OpenedSQL;
}
