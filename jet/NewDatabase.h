// New, empty databases built by the engine itself: a Jet 4 .mdb or an ACE 12
// .accdb holding the system tables Access expects (MSysObjects with the
// container and system-table rows, MSysACEs with their permissions,
// MSysQueries, MSysRelationships; for ACE also MSysComplexColumns), each
// with its definition page, usage maps, index trees and rows, laid out as
// the catalog API lays out a database it creates. Nothing is copied from
// another file: every page is built here.
// Relies on: the table-definition writer, encodeRow, the index key encoder,
// DataPageEditor (page images), FileIo (the file), FileLayout.
// Guarantees: createDatabase never writes over an existing file (the file is
// created with O_EXCL), syncs what it wrote and removes the file again when
// anything fails, so a failed creation leaves nothing behind. Every failure
// is a jet::Error naming the file.
#pragma once

#include "common/Format.h"
#include "common/Value.h"
#include "storage/RowPointer.h"
#include "table/TableDef.h"
#include "table/TableDefWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jet {

struct NewDatabaseOptions {
    // Jet 4: at most 20 characters, kept in the header as Access keeps it.
    // ACE: at most 255 characters; the file is encrypted with it as a whole
    // (agile encryption, AES-256 with SHA-512).
    std::string password;
};

// An index of a table made with the database: its own B-tree over `columns`
// (by column number, with their order).
struct FileIndexSpec {
    std::string name;
    std::vector<IndexColumn> columns;
    bool primary = false;
    bool unique = false;
    bool ignoreNulls = false;
    bool required = false;
};

// A user table made with the database. Columns are laid out by
// layoutNewColumns (give name, type, size, ...); rows hold one value per
// column. Each index's entries must fit one index page.
struct FileTableSpec {
    std::string name;
    std::vector<Column> columns;
    std::vector<FileIndexSpec> indexes;
    std::vector<std::vector<Value>> rows;
};

// The definition image of a new table (user table type): its laid-out
// `columns`, one physical index per entry of `indexes` (its usage map and
// root page from `indexMaps` and `roots` by the same position; 0 when not
// known yet), the logical indexes stored in name order, numbered as
// declared. Counters and the table's own maps are left for the caller.
TableDefImage newTableDefImage(const std::string& name, const std::vector<Column>& columns,
                               const std::vector<FileIndexSpec>& indexes,
                               const std::vector<RowPointer>& indexMaps,
                               const std::vector<std::uint32_t>& roots);

// The format a new file gets from its name: Jet 4 for ".mdb", ACE 12 for
// ".accdb" (either case); any other ending is refused.
Format newDatabaseFormat(const std::string& path);

// Creates a new, empty database at `path` in the format its name asks for.
void createDatabase(const std::string& path, const NewDatabaseOptions& options = {});

// The bytes of a new database: `format` Jet4 or Ace12, `created` its
// creation date (days since 1899-12-30, as Date/Time values are stored),
// `tables` user tables made with it.
std::vector<std::uint8_t> newDatabaseImage(Format format, const NewDatabaseOptions& options, double created,
                                           const std::vector<FileTableSpec>& tables = {});

} // namespace jet
