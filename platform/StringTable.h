// StringTable: user-visible texts by numeric id.
//
// Texts are set one by one or loaded from a UTF-8 text resource with one
// entry per line: the decimal id, a TAB, the text. In the text the escapes
// \n, \t and \\ stand for a line end, a TAB and a backslash. Empty lines and lines starting
// with '#' are ignored. Relies on CString.
// Guarantees: Get never fails (an unknown id gives the empty text); loading
// throws std::runtime_error, naming the line, for a malformed line and
// changes nothing then. Reading from several threads is safe once loading is
// done; loading and reading at the same time are not.
#pragma once

#include "CString.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace tl {

class StringTable {
public:
    void Set(int id, const CString& text) { m_texts[id] = text; }
    CString Get(int id) const;
    bool Contains(int id) const { return m_texts.count(id) != 0; }
    size_t Size() const { return m_texts.size(); }

    // Adds the entries of a resource text (later lines win over earlier
    // ones and over entries already present). Returns the number of entries read.
    size_t LoadText(std::string_view utf8);
    // The same from a file; throws std::runtime_error when it cannot be read.
    size_t LoadFile(const std::string& path);

    // The file in a language folder that supplies the texts of a resource
    // name (such as "Tessel_Res"): <folder>/<name>.strings, in the format
    // above. A trailing '/' of the folder is not doubled.
    static std::string LanguageFilePath(const CString& folder, std::string_view name);

private:
    std::unordered_map<int, CString> m_texts;
};

} // namespace tl
