// AccessUnwrapNotes: the OLE Object values the driver gave as the object's
// own content (UnwrapOleObjectField took its OLE wrapping off, so the bytes
// differ from the stored ones), counted per file, table and column, so that
// a run's log can say so once per column with the count.
//
// Relies on: nothing but the standard library and CString. Guarantees: a
// recordset counts a row's value once however often it is read; the counts
// are process-wide and kept under a lock, so recordsets of any thread count
// into them; TakeUnwrappedObjects hands them over and starts again.
#pragma once

#include "CString.h"

#include <cstdint>
#include <vector>

namespace accessvalues {

struct UnwrappedObjects {
    CString file;   // the database file, as its connection names it
    CString table;  // the table's name
    CString column; // the column's name
    std::int64_t values = 0;
};

void CountUnwrappedObject(const CString& file, const CString& table, const CString& column);

// The counts so far, in the order their columns were first counted, and
// cleared.
std::vector<UnwrappedObjects> TakeUnwrappedObjects();

} // namespace accessvalues
