// One table's definition and rows: turns the table's definition pages into a
// TableDef, finds its data pages through its usage map, counts its rows and
// decodes stored rows into Values (long values through LongValue.h).
// Relies on: PageFile and DataPage (storage/), TypedBytes, TableDef.h.
// Guarantees: all offsets are checked (CorruptData on malformed input);
// chains of definition pages are bounded by the number of pages in the file.
// Used by one thread at a time, like the database owning it.
#pragma once

#include "storage/ByteView.h"
#include "storage/PageFile.h"
#include "storage/RowPointer.h"
#include "table/TableDef.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jet {

class TableReader {
public:
    TableReader(PageFile& file, std::uint32_t tdefPage, std::string name);
    const TableDef& def() const { return def_; }
    TableDef& mutableDef() { return def_; }

    // Re-reads the counters that row writes change in the definition (the
    // stored row count and the autonumber counter), after a commit.
    void refreshCounters();
    // Data pages owned by the table per its usage map, ascending.
    std::vector<std::uint32_t> dataPages();
    // What one walk over the slots of the table's data pages finds. Kept
    // while the connection's view of the file stays the same
    // (PageFile::viewEpoch), so that the counts and scans of a pass over an
    // unchanged table walk its pages once.
    struct SlotSummary {
        std::uint64_t liveRows = 0; // overflow pointers count: their rows live elsewhere
        // The slots holding overflow pointers, in page and slot order; kept
        // only up to kMaxOverflowSlots (memory stays flat in the row count).
        std::vector<RowLocation> overflowSlots;
        bool overflowSlotsKept = true;
    };
    static constexpr std::size_t kMaxOverflowSlots = 4096;
    const SlotSummary& slotSummary();
    // The table's live rows: slotSummary().liveRows, taken from the summary
    // when it is current, else found by a walk of its own over the same
    // pages that reads runs of them at once, past the page cache (a count
    // reads each page once), and keeps what it found as the summary.
    std::uint64_t countRows();
    // Decodes one stored row into values (position order). A failure names
    // the table and, once one is being read, the column.
    void decodeRow(ByteView row, std::vector<Value>& out);
    // Decodes only the columns at `positions` (a column may be named twice)
    // into their slots of `out` (sized to the definition; the other slots
    // keep what they held): a key lookup checks its key columns without
    // decoding the rest of the row. The row's frame (null mask, variable
    // offsets) is checked as decodeRow checks it; failures read the same.
    void decodeColumns(ByteView row, std::vector<Value>& out, const std::vector<std::size_t>& positions);

private:
    void parse(ByteView tdef);
    // decodeRowIn with its failures naming the table and column.
    void decodeNaming(ByteView row, std::vector<Value>& out, const std::vector<std::size_t>* positions);
    // decodeRow's work, on every column or on `positions` only (when not
    // null); `column` follows the column being decoded.
    void decodeRowIn(ByteView row, std::vector<Value>& out, const Column*& column,
                     const std::vector<std::size_t>* positions = nullptr);
    // Decodes one present value into `v`, overwriting what it held.
    void decodeField(const Column& c, ByteView bytes, Value& v);

    PageFile& file_;
    TableDef def_;
    RowPointer usedPages_{0};
    std::vector<std::uint32_t> varOffsets_; // scratch of decodeRow, kept to spare an allocation per row
    Bytes longValue_; // scratch of decodeRow: a memo's stored bytes, before their text is decoded
    SlotSummary summary_;
    std::optional<std::uint64_t> summaryEpoch_; // the view summary_ was read in
};

} // namespace jet
