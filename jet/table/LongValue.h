// Long values (Memo, OLE): the 12-byte reference a row holds, and the data it
// leads to - inline, in one row, or in a chain of rows.
// Relies on: DataPage (rows by row pointer), FileLayout.
// Guarantees: a chain that ends early or comes back to a row it has visited
// is CorruptData, never an endless walk.
#pragma once

#include "storage/ByteView.h"
#include "storage/PageFile.h"

namespace jet {

// The data a long-value reference stands for into `out`, replacing what it
// held but keeping its storage (a scan reads one row's memo after another
// into the same buffer); an empty reference is empty data.
void readLongValue(PageFile& file, ByteView reference, Bytes& out);

} // namespace jet
