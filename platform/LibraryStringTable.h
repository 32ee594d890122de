// LibraryStringTable: the user-visible texts of one library, served by id from a
// built-in table or from the library's file in a language folder.
//
// Relies on StringTable. A load with a non-empty folder remembers that
// folder's file ("<folder>/<resource name>.strings"); a later load with an
// empty folder reloads the remembered file, and only when none is remembered
// takes the built-in table. A load that fails (a missing or malformed file)
// leaves no texts served until the next successful load, so a broken
// language pack shows as a failed init, never as half-translated texts.
// Guarantees: every member is safe from any thread; Get never fails (no
// texts, or an unknown id, give the empty text).
#pragma once

#include "CString.h"
#include "StringTable.h"

#include <memory>
#include <mutex>
#include <string>

namespace tl {

class LibraryStringTable {
public:
    // Both texts must outlive the object (string literals in practice).
    LibraryStringTable(const char* builtInTexts, const char* resourceName)
        : m_builtInTexts(builtInTexts), m_resourceName(resourceName) {}

    // True when texts are served afterwards.
    bool Load(const CString& folder);
    // Serves no texts until the next load; the remembered folder stays.
    void Unload();
    CString Get(unsigned int id) const;
    // The next load with an empty folder takes the built-in table again.
    void ForgetLanguageFolder();

private:
    const char* const m_builtInTexts;
    const char* const m_resourceName;
    mutable std::mutex m_lock;
    // The language file of the last non-empty folder; empty: built-in texts.
    std::string m_resourcePath;
    // The loaded texts; null while none are served.
    std::unique_ptr<const StringTable> m_texts;
};

} // namespace tl
