// The full-table cursor (see ScanCursor.h): collects the targets of the
// table's overflow pointers first, then walks the data pages in page and slot
// order, returning normal rows and moved rows at their physical place.
// Relies on: TableReader, DataPage.
#include "table/ScanCursor.h"

namespace jet {
namespace {

// Runs fn, naming the table in a failure to locate its rows.
template <class F> auto inTable(const std::string& table, F&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (const CorruptData& e) {
        corrupt("table '" + table + "': " + e.what());
    }
}

} // namespace

ScanCursor::ScanCursor(PageFile& file, TableReader& reader, const TableDef& shownDef)
    : file_(file), reader_(reader), def_(shownDef) {
    file_.guarded([&] {
        pages_ = reader_.dataPages();
        // A row that outgrew its page leaves a pointer in its slot and moves to a
        // slot on another page that is marked deleted, so that a plain scan skips
        // it. Those targets are collected first so that each moved row is read
        // once, at its physical place (the order other readers show).
        inTable(def_.name, [&] {
            auto follow = [&](RowRef pointer, RowLocation origin) {
                RowPointer target(0);
                followOverflow(file_, std::move(pointer), target);
                if (!overflowTargets_.emplace(target.stored(), MovedRow{origin, false}).second)
                    corrupt("two overflow pointers share one target row");
            };
            // The connection's walk over the slots (shared with the row
            // count) names the pointers, unless there were too many to keep.
            const TableReader::SlotSummary& summary = reader_.slotSummary();
            if (summary.overflowSlotsKept) {
                for (const RowLocation& origin : summary.overflowSlots)
                    follow(DataPage::read(file_, origin.page).row(static_cast<int>(origin.row)), origin);
                return;
            }
            for (std::uint32_t p : pages_) {
                std::optional<DataPage> page = DataPage::ofTable(file_, p, reader_.def().tdefPage);
                if (!page) continue;
                const int slots = page->rowCount();
                for (int i = 0; i < slots; ++i) {
                    if (!page->overflowPointer(i)) continue;
                    follow(page->row(i), RowLocation{p, static_cast<std::uint32_t>(i)});
                }
            }
        });
    });
}

bool ScanCursor::next() {
    const PageFile::ScanReads reads(file_);
    return file_.guarded([&]() -> bool {
        for (;;) {
            if (page_ && rowIndex_ < page_.rowCount()) {
                int r = rowIndex_++;
                const std::uint32_t p = page_.number();
                bool deleted = false, overflow = false;
                // Most tables have no moved rows: the lookup is spared for them.
                if (!overflowTargets_.empty() && r <= static_cast<int>(RowPointer::kMaxRow)) {
                    auto target = overflowTargets_.find(
                        RowPointer(RowLocation{p, static_cast<std::uint32_t>(r)}).stored());
                    if (target != overflowTargets_.end()) {
                        RowRef row =
                            inTable(def_.name, [&] { return page_.row(r, &deleted, &overflow, true); });
                        target->second.returned = true;
                        decode(row.bytes);
                        location_ = target->second.origin;
                        return true;
                    }
                }
                // page_ holds the page while its rows are decoded.
                ByteView row = inTable(def_.name, [&] { return page_.rowBytes(r, &deleted, &overflow); });
                if (deleted || overflow) continue;
                decode(row);
                location_ = RowLocation{p, static_cast<std::uint32_t>(r)};
                return true;
            }
            page_ = DataPage();
            if (pageIndex_ >= pages_.size()) {
                // Moved rows whose new page the usage map does not list come last.
                for (auto& [key, moved] : overflowTargets_) {
                    if (moved.returned) continue;
                    moved.returned = true;
                    const std::uint32_t at = key; // a structured binding cannot be captured
                    RowRef row = inTable(
                        def_.name, [&] { return findRow(file_, RowPointer(at), nullptr, nullptr, true); });
                    decode(row.bytes);
                    location_ = moved.origin;
                    return true;
                }
                values_.clear();
                return false;
            }
            const std::uint32_t p = pages_[pageIndex_++];
            std::optional<DataPage> page =
                inTable(def_.name, [&] { return DataPage::ofTable(file_, p, reader_.def().tdefPage); });
            if (!page) continue;
            page_ = std::move(*page);
            rowIndex_ = 0;
        }
    });
}

void ScanCursor::onlyColumns(std::vector<std::size_t> positions) {
    onlySome_ = true;
    positions_ = std::move(positions);
    values_.assign(def_.columns.size(), Value());
}

void ScanCursor::decode(ByteView row) {
    if (onlySome_)
        reader_.decodeColumns(row, values_, positions_);
    else
        reader_.decodeRow(row, values_);
}

const Value& ScanCursor::value(std::size_t i) const {
    if (i >= values_.size())
        throw Error(file_.name() + ": column " + std::to_string(i) + " out of range",
                    ErrorKind::InvalidArgument);
    return values_[i];
}

} // namespace jet
