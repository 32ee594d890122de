// StringTable loading and lookup (see StringTable.h).
#include "StringTable.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tl {
namespace {

std::string Unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[i + 1];
            if (c == 'n' || c == 'r' || c == 't' || c == '\\') {
                out += c == 'n' ? '\n' : (c == 'r' ? '\r' : (c == 't' ? '\t' : '\\'));
                ++i;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

} // namespace

CString StringTable::Get(int id) const {
    auto it = m_texts.find(id);
    return it == m_texts.end() ? CString() : it->second;
}

// Lines are parsed into a local map that is merged into m_texts only after every line has passed,
// so a malformed line throws before anything changes. The count includes lines that repeat an id,
// so it can exceed the number of entries added.
size_t StringTable::LoadText(std::string_view utf8) {
    std::unordered_map<int, CString> read;
    size_t lineNo = 0;
    size_t count = 0;
    while (!utf8.empty()) {
        ++lineNo;
        const size_t end = utf8.find('\n');
        std::string_view line = utf8.substr(0, end);
        // A last line without '\n' takes the rest of the text and leaves it empty, which ends the
        // loop.
        utf8 = end == std::string_view::npos ? std::string_view() : utf8.substr(end + 1);
        // Strips the CR of CRLF line ends, so "5\tx\r" gives the text "x".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        std::string_view idText = line.substr(0, tab);
        long long id = 0;
        bool ok = tab != std::string_view::npos && !idText.empty() && idText.size() <= 10;
        // At most ten digits are read, so the id cannot overflow; a line that is
        // not a table line stops the reading at once.
        for (char c : idText) {
            if (!ok || c < '0' || c > '9') {
                ok = false;
                break;
            }
            id = id * 10 + (c - '0');
        }
        // Ten digits can reach 9999999999, beyond int; "2147483648" is refused while "2147483647"
        // is accepted.
        if (!ok || id > 0x7FFFFFFF)
            throw std::runtime_error("string table: line " + std::to_string(lineNo) +
                                     " is not 'id<TAB>text'");
        // A repeated id within one text keeps its last line.
        read[static_cast<int>(id)] = CString::FromUtf8(Unescape(line.substr(tab + 1)));
        ++count;
    }
    for (auto& [id, text] : read)
        m_texts[id] = std::move(text);
    return count;
}

size_t StringTable::LoadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("string table: cannot open " + path);
    std::ostringstream all;
    all << in.rdbuf();
    // Only a read failure throws here; an empty file loads nothing and returns 0.
    if (in.bad()) throw std::runtime_error("string table: cannot read " + path);
    return LoadText(all.str());
}

std::string StringTable::LanguageFilePath(const CString& folder, std::string_view name) {
    std::string path = folder.ToUtf8();
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    path += ".strings";
    return path;
}

} // namespace tl
