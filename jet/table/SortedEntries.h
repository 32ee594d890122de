// Index entries gathered in any order and given back in index order, in
// bounded memory: for building a whole index over rows already stored,
// where adding the entries in key order writes each leaf once (added in row
// order, a key in random order sends every entry to another leaf, which a
// large table's transaction has long since spilled, to be read back and
// written again).
// Relies on: a temporary file (unlinked at once, readable by its owner
// only, closed in programs started) for the sorted runs past the memory
// bound; where none can be made, the entries stay in memory.
// Guarantees: entries come back ordered by key bytes (a shorter key first
// when one starts the other), then by row, as the tree orders them; memory
// stays within kRunBytes plus a read buffer per run, whatever the count;
// a failure of the temporary file is ErrorKind::Io.
#pragma once

#include "common/Value.h"
#include "storage/RowPointer.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace jet {

class SortedEntries {
public:
    // Bytes of keys and their bookkeeping held in memory before a sorted
    // run goes to the temporary file.
    static constexpr std::size_t kRunBytes = std::size_t{4} << 20;

    // `runBytes`: the memory bound (tests make it small to exercise the runs).
    explicit SortedEntries(std::size_t runBytes = kRunBytes);
    ~SortedEntries();
    SortedEntries(const SortedEntries&) = delete;
    SortedEntries& operator=(const SortedEntries&) = delete;

    // One entry; `mark` is the caller's (kept with the entry).
    void add(const Bytes& key, RowLocation row, bool mark);
    // Every entry in index order, each once; the entries are gone after.
    using Visit = std::function<void(const Bytes& key, RowLocation row, bool mark)>;
    void drain(const Visit& visit);

private:
    struct Item {
        std::size_t at = 0;       // in arena_ (which, kept in memory when no
                                  // temporary file can be had, may pass 4 GiB)
        std::uint16_t length = 0; // key bytes
        bool mark = false;
        RowLocation row;
    };
    void sortItems();
    void writeRun();

    std::size_t runBytes_;
    Bytes arena_;
    std::vector<Item> items_;
    int fd_ = -1;           // the runs, one after another
    bool inMemory_ = false; // no temporary file could be made
    std::uint64_t end_ = 0;
    std::vector<std::uint64_t> runStarts_;
};

} // namespace jet
