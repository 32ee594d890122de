// SameStructure: whether an index or a foreign key the engine wants on a
// destination table is one the table already holds, decided by what it is,
// not by its name: a server may give names back in another case or form
// (its own hash appended, lower case), and a database synchronised before by
// another path of ours may carry another spelling of the same name.
//
// An index is the same when it is on the same table (the caller's), is
// primary or not alike, unique or not alike, and has the same key columns in
// the same order with the same directions; included columns and filters are
// not part of it. A foreign key is the same when it has the same columns, in
// order, referring to the same table's same columns. Columns and tables are
// compared by name without regard to case, as the servers and Access do.
// Relies on the model's descriptions only: columns by the entries' field IDs
// in their own table, else by the names the entries carry.
#pragma once

#include "CTLForeignKeyInfo.h"
#include "CTLIndexInfo.h"
#include "CTLTableInfo.h"

namespace samestructure {

// The index's table is `owner` (the entries' field IDs are looked up there).
bool SameIndex(CTLTableInfo& wantedOwner, CTLIndexInfo& wanted, CTLTableInfo& existingOwner,
               CTLIndexInfo& existing);
bool SameForeignKey(CTLTableInfo& wantedOwner, CTLForeignKeyInfo& wanted, CTLTableInfo& existingOwner,
                    CTLForeignKeyInfo& existing);

// The destination's index that is `wanted`, or nullptr: one of the same name
// (as given, or with the table's name and "_" before it, as a driver that
// prefixes index names makes it) is preferred among those alike, so a table
// holding two alike keeps each paired with its own. A primary key is the
// table's primary key whatever its columns (a table has one).
CTLIndexInfo* FindIndex(CTLTableInfo& wantedOwner, CTLIndexInfo& wanted, CTLTableInfo& destination);
// The destination's foreign key that is `wanted`, or nullptr; by name first
// among those alike, as for indexes.
CTLForeignKeyInfo* FindForeignKey(CTLTableInfo& wantedOwner, CTLForeignKeyInfo& wanted,
                                  CTLTableInfo& destination);

} // namespace samestructure
