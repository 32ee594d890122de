// The full-table cursor: a table's live rows in storage order, each moved row
// once at its physical place (the order other readers show).
// Relies on: TableReader (definition, usage map, row decoding), DataPage.
// Guarantees: failures are jet::Error naming the file; one thread at a time.
#pragma once

#include "storage/DataPage.h"
#include "storage/PageFile.h"
#include "table/Cursor.h"
#include "table/TableReader.h"

#include <map>
#include <vector>

namespace jet {

class ScanCursor : public TableCursor {
public:
    ScanCursor(PageFile& file, TableReader& reader, const TableDef& shownDef);
    bool next() override;
    const Value& value(std::size_t i) const override;
    // The current row's values, in position order.
    const std::vector<Value>& values() const { return values_; }
    std::size_t columnCount() const override { return values_.size(); }
    const TableDef& definition() const override { return def_; }
    RowLocation location() const override { return location_; }
    // From the next row on, decodes only the columns at `positions` (the
    // other values are left NULL): a reader that needs a few columns of
    // every row spares the decoding, and the long-value reads, of the rest.
    void onlyColumns(std::vector<std::size_t> positions);

private:
    void decode(ByteView row);

    PageFile& file_;
    TableReader& reader_;
    RowLocation location_;
    const TableDef& def_;
    std::vector<std::uint32_t> pages_;
    std::size_t pageIndex_ = 0;
    DataPage page_;
    int rowIndex_ = 0;
    std::vector<Value> values_;
    bool onlySome_ = false;
    std::vector<std::size_t> positions_;
    struct MovedRow {
        RowLocation origin; // the slot holding the pointer: the row's identity
        bool returned = false;
    };
    std::map<std::uint32_t, MovedRow> overflowTargets_; // by the stored row pointer of the new place
};

} // namespace jet
