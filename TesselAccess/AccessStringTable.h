// The Access driver library's own texts (messages and names by number),
// loaded by TLAccessInit from the language folder or built in. Internal to
// the library and its test hooks; callers outside use LoadAccessString.
// Guarantees: one instance for the process, safe to read from any thread.
#pragma once

#include "LibraryStringTable.h"

tl::LibraryStringTable& AccessStringTable();
