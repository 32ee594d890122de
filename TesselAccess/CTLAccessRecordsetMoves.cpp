// The Access driver's recordset (see CTLAccessRecordset.h): counts, moves and
// the ends, over the row stream or the keyset.
#include "CTLAccessRecordset.h"

#include "AccessCatalog.h"
#include "CTLAccessRecordsetInternal.h"

using accesscatalog::RunEngineCall;

std::int64_t CTLAccessRecordset::GetRecordCount() {
    if (Stream)
        return RunEngineCall([&] {
            // The stream's count comes from the database's row count for the table, not from
            // walking the cursor, and is kept in Stream->count so later calls reuse it.
            if (!Stream->count)
                Stream->count = static_cast<std::int64_t>(Stream->Database().rowCount(Stream->table));
            return *Stream->count;
        });
    jet::ado::Recordset& rows = Rows();
    return RunEngineCall([&] { return static_cast<std::int64_t>(rows.recordCount()); });
}

int CTLAccessRecordset::GetFieldCount() {
    if (Stream) return FieldCount();
    jet::ado::Recordset& rows = Rows();
    return RunEngineCall([&] { return rows.fieldCount(); });
}

int CTLAccessRecordset::MoveOffset(std::int64_t count) {
    // Each move bumps RowSerial, so CountUnwrapped counts a field's unwrapped value once per row,
    // since it compares against RowSerial + 1.
    ++RowSerial;
    jet::ado::Recordset& rows = Rows();
    RunEngineCall([&] {
        // A zero offset or an empty keyset makes no engine move.
        if (count != 0 && rows.recordCount() > 0) rows.move(static_cast<long>(count));
    });
    return 1;
}

int CTLAccessRecordset::MoveNext() {
    ++RowSerial;
    if (Stream)
        return RunEngineCall([&] {
            // Once the stream has ended, it answers 0 without touching the cursor; otherwise
            // RequireDatabase throws if the database has expired.
            if (Stream->ended) return 0;
            Stream->RequireDatabase();
            Stream->ended = !Stream->cursor->next();
            // The position also counts the step that ends the stream, so it stays the number of
            // rows stepped past.
            ++Stream->position;
            return Stream->ended ? 0 : 1;
        });
    jet::ado::Recordset& rows = Rows();
    return RunEngineCall([&] {
        if (rows.eof()) return 0;
        rows.moveNext();
        return rows.eof() ? 0 : 1;
    });
}

int CTLAccessRecordset::MovePrev() {
    ++RowSerial;
    jet::ado::Recordset& rows = Rows();
    return RunEngineCall([&] {
        if (rows.eof() || rows.bof()) return 0;
        rows.movePrevious();
        return rows.eof() ? 0 : 1;
    });
}

int CTLAccessRecordset::MoveFirst() {
    ++RowSerial;
    if (Stream) {
        // The stream only goes forward, so returning to the first row reopens the cursor; at
        // position 0 it is already there.
        if (Stream->position != 0) RunEngineCall([&] { Stream->Start(); });
        return 1;
    }
    jet::ado::Recordset& rows = Rows();
    RunEngineCall([&] {
        if (rows.recordCount() > 0) rows.moveFirst();
    });
    return 1;
}

int CTLAccessRecordset::GetEOF() {
    if (Stream) return Stream->ended ? 1 : 0;
    jet::ado::Recordset& rows = Rows();
    return RunEngineCall([&] { return rows.eof() ? 1 : 0; });
}

int CTLAccessRecordset::IsEditMode() {
    // Stream rows are read-only here, so they never report edit mode.
    if (Stream) return 0;
    jet::ado::Recordset& rows = Rows();
    return rows.editMode() != jet::ado::EditMode::None ? 1 : 0;
}
