// MemorySerializer: a serializer tree held in memory, for tests only.
//
// The tests of the model and the drivers save and load objects into it, so
// they need not link the program's session store (app/core), which keeps its
// own tree and writes it to session files. Built into a test-only library
// (tlmodeltesting); the program never links it.
//
// Relies on CString and the platform's C-runtime number reading. Implements
// the whole CTLSerializer contract (insertion order, create replaces and
// appends, exact names, the three failure texts). The current section starts
// at the root section "Session".
//
// Secret values: this store keeps every value exactly as given, secret or
// not, and remembers which values were written as secret. Turning a secret
// into its protected form is the job of whatever writes the tree to a file;
// Dump never shows a secret value.
//
// Not thread-safe: one thread at a time, like the objects it serves.
#pragma once

#include "CTLSerializer.h"

#include <memory>
#include <vector>

class MemorySerializer : public CTLSerializer {
public:
    MemorySerializer();
    ~MemorySerializer() override;
    MemorySerializer(const MemorySerializer&) = delete;
    MemorySerializer& operator=(const MemorySerializer&) = delete;

    const CStringList* GetSectionNames() override;
    const CStringList* GetValueNames() override;
    int HasSection(const CString& name) override;
    int HasValue(const CString& name) override;
    void OpenSection(const CString& name, int create) override;
    CString CloseSection() override;
    void DeleteSection(const CString& name) override;
    void DeleteValue(const CString& name) override;
    int ReadInt(const CString& name, int def) override;
    CString ReadString(const CString& name, const CString& def, int secret) override;
    void WriteInt(const CString& name, int value) override;
    void WriteString(const CString& name, const CString& value, int secret) override;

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
    struct Value {
        CString name;
        CString text;
        bool secret = false;
    };
    struct Section {
        CString name;
        Section* parent = nullptr;
        std::vector<std::unique_ptr<Section>> children;
        std::vector<Value> values;
        CStringList sectionNames; // handed out by GetSectionNames
        CStringList valueNames;   // handed out by GetValueNames
    };

    Value* FindValue(const CString& name);
    static void DumpSection(const Section& section, int depth, CString& out);

    std::unique_ptr<Section> m_root;
    Section* m_current;
};
