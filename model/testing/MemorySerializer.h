// MemorySerializer: a serializer tree held in memory, for tests only.
//
// The tests of the model and the drivers save and load objects into it, so
// they need not link the program's session store (app/core). It is the
// store's own core (SectionTree: the tree, its current section, the
// CTLSerializer contract and its three failure texts) without the files
// and the sealing; it adds a dump of the whole tree. Built into a test-only
// library (tlmodeltesting); the program never links it. The current section
// starts at the root section "Session".
//
// Secret values: this store keeps every value exactly as given, secret or
// not, and remembers which values were written as secret. Turning a secret
// into its protected form is the job of whatever writes the tree to a file;
// Dump never shows a secret value.
//
// Not thread-safe: one thread at a time, like the objects it serves.
#pragma once

#include "SectionTree.h"

class MemorySerializer : public SectionTree {
public:
    // The whole tree from the root, one line per section ("[name]") and per
    // value ("name=value"), indented by depth, in stored order. Backslashes,
    // line breaks, "=" and "[" in names and values are escaped, so two
    // trees are equal exactly when their dumps are equal - except that a
    // secret value shows as name=\*secret (a form no escaped text takes)
    // whatever it holds.
    // Meant for tests and diagnostics.
    CString Dump() const;

    // The names from the root down to the current section, joined with "/".
    CString GetCurrentPath() const;

private:
    static void DumpSection(const SerializerSection& section, int depth, CString& out);
};
