// What the changes to existing tables (StructureAlterTables.cpp,
// StructureAlterIndexes.cpp, StructureAlterColumns.cpp) share: the
// transaction each runs in, the rows of the system tables they edit, the
// table's property blob edited as stored, the refusals and the name rule,
// and the removal of a relationship with the indexes that keep it.
// Internal to the database floor; everything here runs inside
// runStructureChange's transaction.
// Relies on: StructureCommon (the transaction), DatabaseImpl (the catalog),
// ScanCursor and TableWriter (system-table rows, their indexes kept in
// step), PropertyBlobEdit.
// Guarantees: refusals throw jet::Error (through DatabaseImpl::fail) before
// the caller writes anything.
#pragma once

#include "DatabaseImpl.h"
#include "PropertyBlobEdit.h"
#include "StructureCommon.h"
#include "table/ScanCursor.h"
#include "table/TableWriter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace jet {

// Runs `change` as one atomic structure change (see runStructureChange).
template <class Change> void structureChange(Database& db, Change&& change) {
    DatabaseImpl& d = DatabaseImpl::of(db);
    runStructureChange(d, [&] { change(d); });
}

// A system table's rows, found by a scan and changed through its writer.
class SystemRows {
public:
    SystemRows(DatabaseImpl& d, std::string_view table);
    bool exists() const { return info_ != nullptr; }
    // The position of a column the table must have.
    int column(std::string_view name) const;
    struct Row {
        RowLocation at;
        std::vector<Value> values;
    };
    template <class Match> std::vector<Row> rows(Match&& match) {
        std::vector<Row> out;
        if (!info_) return out;
        ScanCursor cursor(d_.file, d_.reader(info_->tdefPage, info_->name), *def_);
        while (cursor.next())
            if (match(cursor.values())) out.push_back(Row{cursor.location(), cursor.values()});
        return out;
    }
    void remove(RowLocation at) { writer().remove(at); }
    void update(RowLocation at, std::vector<Value> values) { writer().update(at, std::move(values)); }

private:
    TableWriter& writer();
    DatabaseImpl& d_;
    const TableInfo* info_ = nullptr;
    const TableDef* def_ = nullptr;
    std::unique_ptr<TableWriter> writer_;
};

// A system-table value as text (empty for NULL), and as a whole number (0
// when it holds none).
std::string rowText(const Value& v);
std::int64_t rowInteger(const Value& v);

// The property blob of object `objectId`'s catalog row with `edit` applied
// to it; written back when `edit` returns true.
void editTableProperties(DatabaseImpl& d, std::int32_t objectId, const std::function<bool(RawBlob&)>& edit);

// A local table that is no system table; `what` ends the refusal of others.
const TableInfo& localUserTable(DatabaseImpl& d, std::string_view name, const char* what);
// Refuses a table with attachment or multi-value columns.
void refuseComplexColumns(DatabaseImpl& d, const TableDef& def, const char* what);
// Access's rule for object names: 1 to 64 characters, no leading blank, none
// of . ! ` [ ] and no control characters.
void checkObjectName(DatabaseImpl& d, const std::string& kind, const std::string& name);

// Removes the logical indexes at `positions` of the table on `tdefPage`, and
// the physical indexes no logical index uses any more (their pages go back).
void removeLogicalIndexes(DatabaseImpl& d, std::uint32_t tdefPage, std::set<std::size_t> positions);
// Removes a relationship's rows and its foreign-key indexes, except those on
// the table defined on `skipTdef` (a table being dropped).
void removeRelationship(DatabaseImpl& d, const Relationship& rel, std::uint32_t skipTdef);

} // namespace jet
