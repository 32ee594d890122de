// Shared by the files of CTLAccessRecordset (CTLAccessRecordset*.cpp) and by
// nothing else: the table's kept read cache, the whole-table row stream and
// the SELECT text both open with. It includes the engine's headers, so it is
// included by those .cpp files only, never by another header.
#pragma once

#include "CTLAccessRecordset.h"
#include "Database.h"
#include "ado/AdoRecordset.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Kept by a table object for the recordsets opened on it (see the header):
// valid for the engine connection and the database it was made with.
struct AccessTableReadCache {
    AccessTableReadCache(CString select, std::string utf8)
        : Select(std::move(select)), Prepared(std::move(utf8)) {}
    jet::ado::Connection* Engine = nullptr;
    std::weak_ptr<jet::Database> Database;
    const CString Select;
    jet::ado::PreparedSelect Prepared;
    std::shared_ptr<const std::vector<CTLAccessRecordset::FieldState>> Fields;
    bool ComplexReported = false;
    // Facade rows let go by a recordset of this table, closed, taken by the
    // next one: a lookup per row then makes none.
    std::unique_ptr<jet::ado::Recordset> Spare;
    // The condition of the last lookups by equalities, made for these field
    // names (in the filter's order) and given new values per lookup.
    std::vector<CString> KeyFields;
    std::unique_ptr<jet::ado::KeyCondition> Key;
    // The value holder and the key's room of a recordset let go, taken by
    // the next one, so a lookup per row sets values into buffers made before.
    CTLVariant SpareValue;
    std::vector<char> SpareKey;
    int Holders = 0; // AccessReadCacheRef
};

// "SELECT [f1], [f2] FROM [table]".
CString SelectTextOf(CTLTable* table);

struct CTLAccessRecordset::RowStream {
    std::weak_ptr<jet::Database> database; // expires with the connection's database
    jet::Database* db = nullptr;           // the same, used once database is seen unexpired
    std::string table;
    std::unique_ptr<jet::TableCursor> cursor;
    std::vector<jet::Column> columns; // per field: the table's column
    std::int64_t position = 0;        // the row the cursor stands on
    bool ended = false;
    std::optional<std::int64_t> count;

    // The cursor points into the database: once that is gone, it is dropped
    // unused and the read refused, as the keyset refuses it.
    // The check is a plain load (no lock per value read): the stream is read
    // by one thread, which does not close the connection mid-read.
    void RequireDatabase() {
        if (!database.expired()) return;
        cursor.reset();
        throw jet::ado::AdoError(jet::ado::ErrorCode::ObjectClosed, {});
    }
    jet::Database& Database() {
        RequireDatabase();
        return *db;
    }
    void Start() {
        jet::Database& db = Database();
        cursor = db.openCursor(table);
        position = 0;
        ended = !cursor->next();
    }
};
