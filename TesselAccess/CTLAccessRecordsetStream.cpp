// The Access driver's recordset (see CTLAccessRecordset.h): the whole-table
// read straight from the engine's table cursor, and the way from it to the
// keyset on the same row.
#include "CTLAccessRecordset.h"

#include "AccessCatalog.h"
#include "CTLAccessRecordsetInternal.h"

using accesscatalog::RunEngineCall;

// The stream serves a local table whose every field is a column of the
// engine's definition; anything else (a link, a name the definition lacks, a
// failure) is left to the keyset, which reports it as the facade does.
bool CTLAccessRecordset::OpenStream(const CString& sql) {
    RowsHolder();
    try {
        RunEngineCall([&] { CloseRows(); });
        auto stream = std::make_unique<RowStream>();
        stream->database = Engine->databaseHandle();
        stream->db = &Engine->database();
        jet::Database& db = stream->Database();
        const jet::TableInfo* info = db.findTable(Table->GetTableName().ToUtf8());
        if (!info || info->kind != jet::TableKind::User) return false;
        stream->table = info->name;
        const jet::TableDef& definition = db.tableDef(info->name);
        const int count = Table->GetFieldCount();
        for (int i = 0; i < count; ++i) {
            const CString name = Table->GetFieldName(i);
            const jet::Column* found = nullptr;
            for (const jet::Column& column : definition.columns)
                if (CString::FromUtf8(column.name, true).CompareNoCase(name) == 0) found = &column;
            if (!found) return false;
            stream->columns.push_back(*found);
        }
        stream->Start();
        Stream = std::move(stream);
    } catch (const CTLAccessException&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
    OpenedSQL = sql;
    OpenedFrom.reset();
    TakeFields(nullptr);
    ReadBackPending = false;
    return true;
}

void CTLAccessRecordset::LeaveStream() {
    std::unique_ptr<RowStream> stream = std::move(Stream);
    RunEngineCall([&] {
        RowsObject->open(OpenedSQL.ToUtf8(), *Engine, jet::ado::CursorType::Keyset,
                         jet::ado::LockType::Optimistic, jet::ado::kCommandText);
        // The keyset lists the rows in the order the stream read them.
        const long rows = RowsObject->recordCount();
        const long at = stream->ended ? rows : static_cast<long>(stream->position);
        if (at > 0 && rows > 0) RowsObject->move(at);
    });
}
