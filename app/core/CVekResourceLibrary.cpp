// CVekResourceLibrary (see CVekResourceLibrary.h).
#include "CVekResourceLibrary.h"

#include "QtText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

using quillon::FromQString;
using quillon::ToQString;

namespace {

// The built-in data, embedded from Trove/ (app/core/CMakeLists.txt).
const QString kBuiltInCommon = QStringLiteral(":/Trove/Trove");
const QString kBuiltInProduct = QStringLiteral(":/Trove/Quillon");

// Language files are small; anything larger is not one.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

} // namespace

struct CVekResourceLibrary::Library {
    QString stem;
    tl::StringTable strings;
    std::map<int, std::shared_ptr<const quillon::DialogTemplate>> templates;
};

// Both built-in libraries are opened with builtIn true, so they are kept even when none of their
// files can be found; Order then asks them after any loaded language library.
CVekResourceLibrary::CVekResourceLibrary() {
    m_builtInProduct = OpenLibrary(FromQString(kBuiltInProduct), true);
    m_builtInCommon = OpenLibrary(FromQString(kBuiltInCommon), true);
}

CVekResourceLibrary::~CVekResourceLibrary() = default;

// For example, folder "Lang" and name "de" give "Lang/de_Res", the same as folder "Lang/"; an
// empty folder gives just "de_Res".
CString CVekResourceLibrary::LanguageLibrary(const CString& languageFolder, const CString& name) {
    CString stem = languageFolder;
    if (!stem.IsEmpty() && stem.str().back() != u'/') stem += u'/';
    return stem + name + u"_Res";
}

std::unique_ptr<CVekResourceLibrary::Library> CVekResourceLibrary::OpenLibrary(const CString& stemText,
                                                                               bool builtIn) {
    auto library = std::make_unique<Library>();
    library->stem = ToQString(stemText);
    // A library counts as present when its images folder exists or either data file exists, even
    // one refused below for size or reading.
    bool present = QFileInfo(library->stem + QStringLiteral(".images")).isDir();
    auto read = [&](const QString& path, QByteArray& bytes) {
        QFile file(path);
        if (!file.exists()) return false;
        present = true;
        // A refused file is recorded in m_problems with its path, and the library goes on without
        // that part.
        if (file.size() > kMaxFileBytes) {
            m_problems.push_back(
                FromQString(path + QStringLiteral(": larger than a language file can be; not used")));
            return false;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            m_problems.push_back(FromQString(path + QStringLiteral(": cannot be read; not used")));
            return false;
        }
        bytes = file.readAll();
        return true;
    };
    QByteArray bytes;
    const QString stringsPath = library->stem + QStringLiteral(".strings");
    if (read(stringsPath, bytes)) {
        try {
            // A strings file that fails to parse is recorded with the parser's reason; the library
            // itself is still returned when present.
            library->strings.LoadText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        } catch (const std::exception& e) {
            m_problems.push_back(FromQString(stringsPath + QStringLiteral(": ") +
                                             QString::fromUtf8(e.what()) + QStringLiteral("; not used")));
        }
    }
    const QString templatesPath = library->stem + QStringLiteral(".templates");
    if (read(templatesPath, bytes)) {
        try {
            // Templates are shared and const, so a caller may keep one after Free; with duplicate
            // ids, emplace keeps the first.
            for (auto& t : quillon::ParseTemplates(
                     std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))))
                library->templates.emplace(t.id,
                                           std::make_shared<const quillon::DialogTemplate>(std::move(t)));
        } catch (const quillon::TemplateError& e) {
            m_problems.push_back(FromQString(templatesPath + QStringLiteral(": ") +
                                             QString::fromUtf8(e.what()) + QStringLiteral("; not used")));
        }
    }
    // Only a language library with no file at all is dropped, leaving its slot empty so
    // IsCommonLoaded or IsProductLoaded reports false.
    if (!present && !builtIn) return nullptr;
    return library;
}

void CVekResourceLibrary::Load(const CString& commonPath, const CString& productPath) {
    // Free clears both language slots and the problems first, so an empty path leaves that slot
    // empty; the built-in libraries are never touched.
    Free();
    if (!commonPath.IsEmpty()) m_common = OpenLibrary(commonPath, false);
    if (!productPath.IsEmpty()) m_product = OpenLibrary(productPath, false);
}

void CVekResourceLibrary::Free() {
    m_common.reset();
    m_product.reset();
    m_problems.clear();
}

bool CVekResourceLibrary::IsCommonLoaded() const {
    return m_common != nullptr;
}
bool CVekResourceLibrary::IsProductLoaded() const {
    return m_product != nullptr;
}

// Lookup order is language product, language common, built-in product, built-in common, skipping
// any that are missing.
std::vector<const CVekResourceLibrary::Library*> CVekResourceLibrary::Order() const {
    std::vector<const Library*> order;
    for (const Library* l : {m_product.get(), m_common.get(), m_builtInProduct.get(), m_builtInCommon.get()})
        if (l) order.push_back(l);
    return order;
}

void CVekResourceLibrary::LoadString(CString& out, unsigned int id) const {
    out.Empty();
    // Ids above the largest int cannot be looked up, so they yield an empty string.
    if (id > 0x7FFFFFFFu) return;
    for (const Library* l : Order()) {
        out = l->strings.Get(static_cast<int>(id));
        // The first non-empty string wins: an empty text in a language library falls through to
        // the next library.
        if (!out.IsEmpty()) return;
    }
}

int CVekResourceLibrary::LoadStringToBuffer(unsigned int id, char16_t* buffer, int size) const {
    if (!buffer || size <= 0) return 0;
    CString text;
    LoadString(text, id);
    // The text is cut to leave room for the NUL: with size 4 and "Hello" the buffer holds "Hel"
    // and 3 is returned.
    const int n = std::min(text.GetLength(), size - 1);
    std::copy_n(text.str().data(), n, buffer);
    buffer[n] = u'\0';
    return n;
}

std::shared_ptr<const quillon::DialogTemplate> CVekResourceLibrary::LoadTemplate(unsigned int id) const {
    for (const Library* l : Order()) {
        if (id > 0x7FFFFFFFu) break;
        auto it = l->templates.find(static_cast<int>(id));
        if (it != l->templates.end()) return it->second;
    }
    return nullptr;
}

QByteArray CVekResourceLibrary::LoadImage(const char* kind, unsigned int id) const {
    for (const Library* l : Order()) {
        // For example kind "icon" and id 7 read stem.images/icon-7.png; a missing file fails to
        // open and an empty one is skipped, so the next library is tried.
        QFile file(l->stem + QStringLiteral(".images/%1-%2.png").arg(QLatin1String(kind)).arg(id));
        if (file.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly)) continue;
        QByteArray bytes = file.readAll();
        if (!bytes.isEmpty()) return bytes;
    }
    return {};
}

QByteArray CVekResourceLibrary::LoadBitmap(unsigned int id) const {
    return LoadImage("bitmap", id);
}
QByteArray CVekResourceLibrary::LoadIcon(unsigned int id) const {
    return LoadImage("icon", id);
}
