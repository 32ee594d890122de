// Texts of one library by id (see LibraryStringTable.h).
#include "LibraryStringTable.h"

#include <exception>

namespace tl {

bool LibraryStringTable::Load(const CString& folder) {
    std::lock_guard lock(m_lock);
    if (!folder.IsEmpty()) m_resourcePath = StringTable::LanguageFilePath(folder, m_resourceName);
    m_texts.reset();
    auto texts = std::make_unique<StringTable>();
    try {
        if (m_resourcePath.empty())
            texts->LoadText(m_builtInTexts);
        else
            texts->LoadFile(m_resourcePath);
    } catch (const std::exception&) {
        return false;
    }
    m_texts = std::move(texts);
    return true;
}

void LibraryStringTable::Unload() {
    std::lock_guard lock(m_lock);
    m_texts.reset();
}

CString LibraryStringTable::Get(unsigned int id) const {
    std::lock_guard lock(m_lock);
    // Ids are ints in the table; a larger one can name no entry.
    if (!m_texts || id > 0x7FFFFFFFu) return CString();
    return m_texts->Get(static_cast<int>(id));
}

void LibraryStringTable::ForgetLanguageFolder() {
    std::lock_guard lock(m_lock);
    m_resourcePath.clear();
}

} // namespace tl
