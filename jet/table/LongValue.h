// Long values (Memo, OLE): the 12-byte reference a row holds, and the data it
// leads to - inline, in one row, or in a chain of rows.
// Relies on: DataPage (rows by row pointer), FileLayout.
// Guarantees: a chain that ends early or comes back to a row it has visited
// is CorruptData, never an endless walk.
#pragma once

#include "storage/ByteView.h"
#include "storage/PageFile.h"

namespace jet {

// The data a long-value reference stands for; an empty reference is empty data.
Bytes readLongValue(PageFile& file, ByteView reference);

} // namespace jet
