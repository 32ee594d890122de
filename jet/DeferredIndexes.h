// Plain indexes of a new table filled after its rows (internal header; the
// calls a caller makes are in StructureCreate.h). A file this process made
// and has not yet given the user's name (markUnpublished) is a place where a
// table's secondary indexes may be left empty while its rows arrive, then
// built in key order in one transaction (buildDeferredIndexes): the trees are
// written once instead of leaf by leaf in every commit group. Nothing reads
// such a file but this process until it is published, and the publisher
// builds (or gives up the file) first, so no file under the user's name ever
// holds an index that misses rows.
//
// What may be left: only an index no check of an insert reads, i.e. one that
// is neither primary, unique nor required (a unique key is checked row by
// row against its tree, and a relationship's parent side is unique). A
// foreign key's child-side index is read only when a parent row is removed
// or its key changed: those checks (and every lookup) are handed the
// definition without the indexes left (withoutDeferred), so they search by
// another index or by a scan, never through a tree that misses rows.
//
// The state is the process's, by file (device and inode), under one lock:
// every connection of the file, on any thread, sees the same, and a table's
// row writer asks it when it is made (after every structure change, as the
// catalog is read again).
#pragma once

#include "table/TableDef.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace jet::deferred {

struct FileId {
    std::uint64_t device = 0, inode = 0;
    auto operator<=>(const FileId&) const = default;
};
std::optional<FileId> fileIdOf(const std::string& path);

// The trees left of one table, by their root pages (which stay where they
// are however the table's indexes are numbered or named later: a
// relationship made after the table may name a tree left a second time).
struct Table {
    std::string name;
    std::vector<std::uint32_t> roots;
};

// Whether any file of the process is marked (a cheap test for the row path).
bool anyMarked();
void mark(FileId file);
void unmark(FileId file);
bool marked(FileId file);
// The trees of `def` that may be left (see above); empty when none.
std::vector<std::uint32_t> deferrable(const TableDef& def);
void leave(FileId file, std::uint32_t tdefPage, Table table);
// The trees left of the table at `tdefPage`; empty when none.
std::vector<std::uint32_t> leftOf(FileId file, std::uint32_t tdefPage);
std::map<std::uint32_t, Table> leftIn(FileId file);
void built(FileId file, std::uint32_t tdefPage);
// The tree at `root` of the table at `tdefPage` was just made (a new index's,
// possibly on the pages of one left and dropped): kept row by row, not left.
void made(FileId file, std::uint32_t tdefPage, std::uint32_t root);
// The file's mark and record gone (it is being removed).
void forget(FileId file);
// Whether index `ix` is one of the trees `left`.
bool isLeft(const Index& ix, const std::vector<std::uint32_t>& left);
// `def` without the indexes on the trees `left`.
TableDef withoutDeferred(const TableDef& def, const std::vector<std::uint32_t>& left);

} // namespace jet::deferred
