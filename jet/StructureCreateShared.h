// What creating tables and indexes (StructureCreate.cpp) and creating
// relationships (RelationshipCreate.cpp) share: refusals, new logical
// indexes and index trees, and object numbers. Internal to the database
// floor; everything here runs inside runStructureChange's transaction.
// Relies on: StructureCommon (the table-definition image, usage maps).
// Guarantees: refusals throw Error of the kind given (InvalidArgument
// unless said), before anything is written where the caller checks first.
#pragma once

#include "StructureCommon.h"
#include "StructureCreate.h"
#include "common/NameRule.h" // quoted: a name as messages show it

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace jet {

// Columns an index or a relationship holds at most.
constexpr std::size_t kMaxKeyColumns = 10;

[[noreturn]] void refuse(const std::string& what, ErrorKind kind = ErrorKind::InvalidArgument);
// The number the next logical index of the table gets.
int nextIndexNumber(const TableDefImage& img);
// Adds a logical index at its place in name order (as Access stores them),
// its relationship side beside it.
void addLogical(TableDefImage& img, Index ix, std::uint8_t side);
// A new, empty index tree of the table on `tdefPage`: its usage-map row
// (beside `near`) and its root, a leaf without entries.
std::pair<RowPointer, std::uint32_t> newIndexTree(PageFile& file, std::uint32_t tdefPage, RowPointer near);
// Fills the (empty) tree of logical index `name` with an entry per row of
// the table, refusing a row the index cannot take (a missing required key,
// a repeated unique key, a key whose codes are not known).
void buildIndexTree(DatabaseImpl& d, const TableInfo& info, std::string_view name);
// The id of the next object that is no table (numbered upward from
// 0x80000000 in the order they were made); `what` names it in the refusal
// when none is left.
std::int32_t nextObjectId(const DatabaseImpl& d, const std::string& what);

// Adds a relationship (RelationshipCreate.cpp): with `rel.enforced`, the
// foreign-key index sides on both tables, checked against the rows there.
void createRelationshipIn(DatabaseImpl& d, const RelationshipSpec& rel);

} // namespace jet
