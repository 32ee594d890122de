// The Access driver's recordset (see CTLAccessRecordset.h): a field's value
// read from the current row and assigned to it.
#include "CTLAccessRecordset.h"

#include "AccessCatalog.h"
#include "AccessUnwrapNotes.h"
#include "AccessValues.h"
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessRecordsetInternal.h"

#include <typeinfo>

using accesscatalog::RunEngineCall;

void CTLAccessRecordset::RefuseField() {
    throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
}

int CTLAccessRecordset::PositionOf(const CString& name) {
    int position = -1;
    if (Table) {
        position = Table->GetFieldIndexByName(name);
    } else {
        for (int i = 0; i < FieldCount() && position < 0; ++i)
            if (Field(static_cast<size_t>(i)).Name.CompareNoCase(name) == 0) position = i;
    }
    return RequirePosition(position);
}

// Every field of every row a synchronisation compares passes here, so the
// usual cases are answered without a call: a row of the stream whose
// database is still open (RequireDatabase's check), and the row the facade
// read last with nothing done to it since (keptField). False for everything
// else - the end of the stream, a closed database, a new, assigned or
// deleted row, BOF and EOF - which ReadCurrent's checks answer or raise as
// they always have. Always inlined: GetFieldValue takes it without a call.
// Only what can raise is run as an engine call (its failure translated):
// the cursor's value and the reading of the rare kinds. The kept row's
// checks raise nothing, nor does the reading of the usual kinds
// (ReadPlainStoredValue).
[[gnu::always_inline]] inline const jet::Value* CTLAccessRecordset::KeptStored(int position,
                                                                               const jet::Column*& column) {
    if (RowStream* stream = Stream.get()) {
        if (stream->ended || stream->database.expired()) return nullptr;
        column = &stream->columns[static_cast<size_t>(position)];
        return RunEngineCall([&] { return &stream->cursor->value(static_cast<size_t>(column->position)); });
    }
    if (RowsObject) return RowsObject->keptField(position, column);
    return nullptr;
}

[[gnu::always_inline]] inline bool CTLAccessRecordset::ReadKept(int position, CTLVariant& into) {
    const jet::Column* column = nullptr;
    const jet::Value* stored = KeptStored(position, column);
    if (!stored) return false;
    if (!accessvalues::ReadPlainStoredValue(*stored, *column, into)) {
        bool unwrapped = false;
        RunEngineCall([&] { accessvalues::ReadStoredValue(*stored, *column, into, &unwrapped); });
        if (unwrapped) CountUnwrapped(position);
    }
    into.SetType(Field(static_cast<size_t>(position)).Code);
    return true;
}

void CTLAccessRecordset::CountUnwrapped(int position) {
    const auto at = static_cast<size_t>(position);
    if (UnwrapCountedAt.size() <= at) UnwrapCountedAt.resize(at + 1);
    if (UnwrapCountedAt[at] == RowSerial + 1) return; // this row's value is counted
    UnwrapCountedAt[at] = RowSerial + 1;
    const auto* access = dynamic_cast<CTLAccessDatabaseConnection*>(Connection);
    accessvalues::CountUnwrappedObject(access ? access->GetDatabaseName() : CString(),
                                       Table ? Table->GetTableName() : CString(), Field(at).Name);
}

void CTLAccessRecordset::ReadCurrent(int position, CTLVariant& into) {
    if (Stream) {
        RunEngineCall([&] {
            if (Stream->ended) {
                into.SetData(nullptr, 0, DATATYPE_NONE);
                return;
            }
            Stream->RequireDatabase();
            const jet::Column& column = Stream->columns[static_cast<size_t>(position)];
            bool unwrapped = false;
            accessvalues::ReadStoredValue(Stream->cursor->value(static_cast<size_t>(column.position)), column,
                                          into, &unwrapped);
            if (unwrapped) CountUnwrapped(position);
        });
        into.SetType(Field(static_cast<size_t>(position)).Code);
        return;
    }
    jet::ado::Recordset& rows = Rows();
    RunEngineCall([&] {
        const jet::Column* column = nullptr;
        bool unwrapped = false;
        if (rows.eof() || rows.bof())
            into.SetData(nullptr, 0, DATATYPE_NONE);
        else if (const jet::Value* stored = rows.storedField(position, column))
            accessvalues::ReadStoredValue(*stored, *column, into, &unwrapped);
        else
            accessvalues::ReadFieldValue(rows.field(position), into, &unwrapped);
        if (unwrapped) CountUnwrapped(position);
    });
    into.SetType(Field(static_cast<size_t>(position)).Code);
}

CTLVariant* CTLAccessRecordset::GetFieldValue(int fieldPosition) {
    if (!ReadKept(RequirePosition(fieldPosition), Value)) ReadCurrent(fieldPosition, Value);
    return &Value;
}

// Both rows' stored values, the ones ReadKept would read, compared as they
// are stored (accessvalues::SameReadValue), neither converted. Only this class's own reading
// is vouched for: another class of recordset, this one's subclasses
// included, reads its values its own way. Anything unusual - a position
// outside the fields, a row not kept, a holder carrying a payload, which
// takes part in the comparison - says nothing, and the values are read, which
// raises what it raises.
int CTLAccessRecordset::FieldKnownEqual(int position, CTLRecordset& other, int otherPosition) {
    if (typeid(*this) != typeid(CTLAccessRecordset) || typeid(other) != typeid(CTLAccessRecordset)) return 0;
    auto& that = static_cast<CTLAccessRecordset&>(other);
    if (position < 0 || position >= FieldCount() || otherPosition < 0 || otherPosition >= that.FieldCount())
        return 0;
    const int type = Field(static_cast<size_t>(position)).Code;
    if (type != that.Field(static_cast<size_t>(otherPosition)).Code) return 0;
    int payload = 0;
    if (Value.GetBinary(payload) || that.Value.GetBinary(payload)) return 0;
    try {
        const jet::Column* column = nullptr;
        const jet::Column* otherColumn = nullptr;
        const jet::Value* stored = KeptStored(position, column);
        const jet::Value* otherStored = stored ? that.KeptStored(otherPosition, otherColumn) : nullptr;
        return otherStored && accessvalues::SameReadValue(*stored, *column, *otherStored, *otherColumn, type)
                   ? 1
                   : 0;
    } catch (const CTLException&) {
        return 0; // raised again by the reading
    }
}

CTLVariant* CTLAccessRecordset::GetFieldValue(const CString& fieldName) {
    return GetFieldValue(PositionOf(fieldName));
}

int CTLAccessRecordset::SetFieldValue(int fieldPosition, CTLVariant* value) {
    const size_t at = static_cast<size_t>(RequirePosition(fieldPosition));
    const FieldState& field = Field(at);
    // The value is recorded as it is written: the recorded one is written.
    CTLVariant& given = Recorded()[at].New;
    if (value)
        given = *value;
    else
        given = CTLVariant();
    if (field.Code == DATATYPE_DATETIME) accessvalues::NormaliseDateTimeValue(given, field.Name);
    given.SetType(field.Code);
    jet::ado::Variant assigned = accessvalues::WriteFieldValue(given, field.Write, field.Name);
    jet::ado::Recordset& rows = Rows();
    RunEngineCall([&] { rows.setField(fieldPosition, std::move(assigned)); });
    return 1;
}

int CTLAccessRecordset::SetFieldValue(const CString& fieldName, CTLVariant* value) {
    return SetFieldValue(PositionOf(fieldName), value);
}
