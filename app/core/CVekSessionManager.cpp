// The session store: the serializer tree, the session files and the list
// file (see CVekSessionManager.h and SESSIONFILE.md).
#include "CVekSessionManager.h"

#include "CVekResourceLibrary.h"
#include "CVekStdioFile.h"
#include "Numbers.h"
#include "ProcessPrivacy.h"
#include "ProgramConstants.h"
#include "QtText.h"
#include "SessionName.h"

#include <QDateTime>
#include <QLocale>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string_view>
#include <unistd.h>

namespace {

// Reading ignores every line until one that contains this text anywhere; that line opens the tree
// at the given root.
const CString kRootLine(u"<Session>");
// The root's child section at which LoadSessionHeader stops reading; the match ignores case.
const CString kStructure(u"Structure");
const CString kSavExtension(u".sav");
// Kept beside the .sav files: one session name per line, UTF-8, CR LF ended.
const char* const kListFile = "Sessions.txt";
// FolderLock takes this file in the sessions folder; storing, removing, renaming and listing each
// hold it.
const char* const kLockFile = "Sessions.lock";
// A value line whose tag name ends with this holds an escaped value (CR,
// LF and the backslash as \r, \n and \\). Names the model writes never
// hold a blank, so a file without escapes never shows the mark.
const CString kEscapedMark(u" escaped");
// Far more than any session holds; a foreign file cannot make the store
// read gigabytes or nest without end.
constexpr size_t kMaxFileBytes = 64u << 20;
// Counts open sections below the root: the 201st nested opening tag makes the file fail as badly
// formatted.
constexpr int kMaxDepth = 200;

// The key file's default path is <generic data location>/<maker>/<product title>/session.key,
// where the location is the one QStandardPaths gives for the user's shared data.
std::string DefaultKeyFile() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return (data + u'/' + QString::fromUtf16(quillon::kMaker) + u'/' +
            QString::fromUtf16(quillon::kProductTitle) + QStringLiteral("/session.key"))
        .toStdString();
}

// Only CR and LF force escaping; a lone backslash does not, so a value written without the mark
// keeps its backslashes verbatim.
bool NeedsEscape(const CString& value) {
    return value.Find(u'\r') >= 0 || value.Find(u'\n') >= 0;
}

// The backslash is doubled first so that Unescape can tell an escape from a literal one: a\b
// followed by LF becomes the characters a\\b\n.
CString Escape(const CString& value) {
    std::u16string out;
    out.reserve(value.str().size() + 8);
    for (char16_t c : value.str()) {
        if (c == u'\\')
            out += u"\\\\";
        else if (c == u'\r')
            out += u"\\r";
        else if (c == u'\n')
            out += u"\\n";
        else
            out += c;
    }
    return CString(std::move(out));
}

// A backslash before any other character stays as it is.
CString Unescape(std::u16string_view value) {
    // Reads left to right and pairs a backslash only with the character right after it: the three
    // characters \\n give a backslash then n, because the first pair uses up both backslashes.
    std::u16string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        // A backslash at the very end sees 0 as its next character and is kept.
        const char16_t next = i + 1 < value.size() ? value[i + 1] : 0;
        if (c == u'\\' && (next == u'\\' || next == u'r' || next == u'n')) {
            out += next == u'\\' ? u'\\' : next == u'r' ? u'\r' : u'\n';
            ++i;
        } else {
            out += c;
        }
    }
    return CString(std::move(out));
}

// The same six characters that C isspace accepts in the C locale; the reader's trimming uses this
// set too.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// A name the reading rules give back unchanged.
bool IsWritableName(const CString& name) {
    // An empty name passes. A leading or trailing blank fails, and so does a leading /, which the
    // reader would take as a closing tag.
    if (name.GetLength() > 0 && (IsBlank(name[0]) || IsBlank(name[name.GetLength() - 1]) || name[0] == u'/'))
        return false;
    if (name.FindOneOf(CString(u"<>\r\n")) >= 0) return false;
    // A name ending in the escape mark would lose that ending when read back, because the reader
    // strips it.
    return name.Right(kEscapedMark.GetLength()) != kEscapedMark;
}

// Throws 3605 naming the name. WriteLines calls it for every section and value, so one bad name
// stops the whole write before any text is used.
void CheckName(const CString& name) {
    if (!IsWritableName(name))
        throw CVekSessionManagerException(IDS_SESSION_BAD_FORMAT,
                                          CString(u"the name \"") + name +
                                              u"\" cannot be written to a session file");
}

// Writes two bytes per UTF-16 unit, low byte first, with no byte order mark: "A" becomes 0x41
// 0x00.
std::string Utf16LeBytes(const CString& text) {
    std::string out;
    out.resize(text.str().size() * 2);
    size_t i = 0;
    for (char16_t unit : text.str()) {
        out[i++] = static_cast<char>(unit & 0xFF);
        out[i++] = static_cast<char>(unit >> 8);
    }
    return out;
}

// Tests the last four bytes without regard to case. The name must be longer than the extension, so
// a file named just .sav is not listed.
bool EndsWithSav(const std::string& name) {
    if (name.size() <= 4) return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".sav";
}

} // namespace

CString LoadSessionText(int id) {
    // The built-in texts; a window that shows one in the user's language
    // looks the id up in the program's loaded libraries instead.
    static const CVekResourceLibrary builtIn;
    // The library is built on the first call and then shared; C++ runs that construction once,
    // even when several threads make the first call.
    CString text;
    if (id != 0) builtIn.LoadString(text, static_cast<unsigned>(id));
    return text;
}

CString NewSessionName() {
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    CString stamp = quillon::FromQString(locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
                                         locale.toString(now.time(), QLocale::LongFormat));
    // Only these two characters are replaced; any other character the locale's formats produce
    // stays in the name.
    stamp.Replace(u':', u'.');
    stamp.Replace(u'/', u'.');
    CString name;
    name.Format(u"New session [%s]", stamp);
    return name;
}

// With id 0 the detail becomes the message and m_detail stays empty, so GetFullMessage does not
// repeat it. m_full can be built here because it is declared after m_id and m_detail.
CVekSessionManagerException::CVekSessionManagerException(int id, const CString& detail)
    : SerializerException(id ? LoadSessionText(id) : detail), m_id(id), m_detail(id ? detail : CString()),
      m_full(GetFullMessage().ToUtf8()) {}

CString CVekSessionManagerException::GetFullMessage() const {
    if (m_detail.IsEmpty()) return GetErrMessage();
    return GetErrMessage() + u": " + m_detail;
}

namespace {

// Writes the opening line, then the values, then each child section recursively, then the closing
// line. Values always come before children; ReadExtent::RootValues relies on this to find every
// root value before the first section.
void WriteLines(const CVekSessionSection& section, std::u16string& out) {
    CheckName(section.Name);
    out += u'<';
    out += section.Name.str();
    out += u">\r\n";
    for (const auto& value : section.Values) {
        CheckName(value->Name);
        const bool escaped = NeedsEscape(value->Value);
        out += u'<';
        out += value->Name.str();
        // The mark goes only into the opening tag. The reader takes the name from the first < to
        // the first > and never checks the closing tag.
        if (escaped) out += kEscapedMark.str();
        out += u'>';
        out += escaped ? Escape(value->Value).str() : value->Value.str();
        out += u"</";
        out += value->Name.str();
        out += u">\r\n";
    }
    for (const auto& child : section.Sections)
        WriteLines(*child, out);
    out += u"</";
    out += section.Name.str();
    out += u">\r\n";
}

} // namespace

// A fresh tree already holds a generated Name and version 1.0, so storing it under an empty name
// uses the generated name.
CVekSessionManager::CVekSessionManager() : m_key(DefaultKeyFile()) {
    m_root->SetValue(u"Name", NewSessionName());
    SetVersion(1, 0);
}

CVekSessionManager::~CVekSessionManager() = default;

// ---- The serializer -------------------------------------------------------

void CVekSessionManager::Fail(Failure failure, const CString& name) {
    switch (failure) {
    case Failure::SectionNotFound:
        throw CVekSessionManagerException(IDS_SESSION_SECTION_NOT_FOUND, name);
    case Failure::ValueNotFound:
        throw CVekSessionManagerException(IDS_SESSION_VALUE_NOT_FOUND, name);
    // CloseRoot, and any value outside the two cases above, leaves the switch and reaches the 3606
    // throw.
    case Failure::CloseRoot:
        break;
    }
    throw CVekSessionManagerException(IDS_SESSION_CLOSE_ROOT);
}

// The session part is the root's Name, empty when absent. The section part is the path from below
// the root: Window inside Layout gives Layout/Window, and the root itself gives an empty path.
SecretPlace CVekSessionManager::PlaceOf(const CVekSessionSection& root, const CVekSessionSection& section,
                                        const CString& name) {
    SecretPlace place;
    const CVekSessionValue* session = root.FindValue(u"Name");
    if (session) place.Session = session->Value;
    for (const CVekSessionSection* at = &section; at && at != &root; at = at->Parent)
        place.Section = place.Section.IsEmpty() ? at->Name : at->Name + u"/" + place.Section;
    place.Name = name;
    return place;
}

void CVekSessionManager::RebindSecrets(CVekSessionSection& root, const CString& newName) {
    const CVekSessionValue* current = root.FindValue(u"Name");
    // An unchanged name would leave every place the same, so nothing needs resealing.
    if (current && current->Value == newName) return;
    std::vector<std::pair<CVekSessionSection*, CVekSessionValue*>> sealed;
    // Walks the tree with an explicit stack and collects every sealed value together with its
    // section, which PlaceOf needs.
    std::vector<CVekSessionSection*> pending{&root};
    while (!pending.empty()) {
        CVekSessionSection* section = pending.back();
        pending.pop_back();
        for (const auto& value : section->Values)
            if (SecretKey::IsSealed(value->Value)) sealed.emplace_back(section, value.get());
        for (const auto& child : section->Sections)
            pending.push_back(child.get());
    }
    try {
        // Every value is opened at its old place before any is changed.
        std::vector<CString> clear;
        for (const auto& [section, value] : sealed)
            clear.push_back(m_key.Open(PlaceOf(root, *section, value->Name), value->Value));
        // The name changes only here. The Open calls above saw the old name and the Seal calls
        // below see the new one; an Open failure above leaves the tree untouched.
        root.SetValue(u"Name", newName);
        for (size_t i = 0; i < sealed.size(); ++i) {
            sealed[i].second->Value =
                m_key.Seal(PlaceOf(root, *sealed[i].first, sealed[i].second->Name), clear[i]);
            // Each clear text is wiped as soon as it is sealed again.
            tl::ClearSecret(clear[i]);
        }
    } catch (const SecretError& e) {
        throw CVekSessionManagerException(IDS_SESSION_BAD_FORMAT, CString(e.what()));
    }
}

CString CVekSessionManager::ReadString(const CString& name, const CString& def, int secret) {
    const CVekSessionValue* value = m_current->FindValue(name);
    // A missing value gives def even for a secret. A present secret is opened at its current
    // place, that is, under the current root Name and section path.
    if (!value) return def;
    if (!secret) return value->Value;
    try {
        return m_key.Open(PlaceOf(*m_root, *m_current, name), value->Value);
    } catch (const SecretError& e) {
        throw CVekSessionManagerException(IDS_SESSION_BAD_FORMAT, CString(e.what()));
    }
}

void CVekSessionManager::WriteString(const CString& name, const CString& value, int secret) {
    if (!secret) {
        m_current->SetValue(name, value);
        return;
    }
    try {
        // Sealed for the root's Name as it is now; a later store under another name or a rename
        // reseals it through RebindSecrets.
        m_current->SetValue(name, m_key.Seal(PlaceOf(*m_root, *m_current, name), value));
    } catch (const SecretError& e) {
        throw CVekSessionManagerException(0, CString(e.what()));
    }
}

// ---- The store --------------------------------------------------------------

void CVekSessionManager::SetVersion(int hi, int lo) {
    // The version is kept both in the members and as the root's VersionHi and VersionLo text
    // values, so it travels with a stored file.
    m_versionHi = hi;
    m_versionLo = lo;
    CString text;
    text.Format(u"%d", hi);
    m_root->SetValue(u"VersionHi", text);
    text.Format(u"%d", lo);
    m_root->SetValue(u"VersionLo", text);
}

std::string CVekSessionManager::FolderPath() const {
    if (m_folder.IsEmpty())
        throw CVekSessionManagerException(IDS_SESSION_FOLDER, u"no sessions folder is set");
    // m_folder ends in /; the path without that slash is what FilePath joins with "/".
    return m_folder.Left(m_folder.GetLength() - 1).ToUtf8();
}

std::string CVekSessionManager::FilePath(const CString& fileName) const {
    return FolderPath() + "/" + fileName.ToUtf8();
}

void CVekSessionManager::SetSessionFolder(const CString& folder) {
    CString path = folder;
    // Trailing slashes go, and a folder made only of slashes becomes "/"; an empty argument stays
    // empty.
    path.TrimRight(u'/');
    if (path.IsEmpty() && !folder.IsEmpty()) path = u"/";
    try {
        // The folder is made before m_folder changes, so a failure here leaves the previous folder
        // in use.
        privatefiles::MakeFolders(path.ToUtf8());
    } catch (const CFileException& e) {
        throw CVekSessionManagerException(IDS_SESSION_FOLDER, CString(e.what()));
    }
    m_folder = path == u"/" ? path : path + u"/";
    // In a new folder, every damaged file is reported again and the list file is written at least
    // once.
    m_reported.clear();
    m_listWritten = false;
    RebuildSessionList();
}

CStringList* CVekSessionManager::GetSessionNames() {
    // Each call lists the folder again under its lock, so files stored by other processes show up
    // too.
    RebuildSessionList();
    return &m_names;
}

void CVekSessionManager::ResetToRoot() {
    // Only the child sections go; root values such as Name and the version stay.
    m_root->Sections.clear();
    m_current = m_root.get();
}

CString CVekSessionManager::FindSessionFile(const CString& name) const {
    CString file;
    // m_sessions is in sorted file-name order, so when two files hold the same name, the later
    // file in that order wins.
    for (const auto& info : m_sessions)
        if (info.Name == name) file = info.FileName; // the last of several
    return file;
}

void CVekSessionManager::ReadFileInto(const CString& fileName, CVekSessionSection& root,
                                      ReadExtent extent) const {
    // The whole file is read as UTF-16, capped at kMaxFileBytes, then parsed line by line; the
    // extent may stop the parse early.
    const std::u16string text = privatefiles::ReadWholeFileUtf16(FilePath(fileName), kMaxFileBytes);

    // Builds the 3605 exception naming the file and the 1-based line; the caller throws it.
    auto bad = [&](size_t lineNumber, const char16_t* what) {
        CString detail;
        detail.Format(u"%s, line %d: %s", fileName, static_cast<int>(lineNumber), what);
        return CVekSessionManagerException(IDS_SESSION_BAD_FORMAT, detail);
    };

    const std::u16string_view all(text);
    CVekSessionSection* current = nullptr; // null until the "<Session>" line
    int depth = 0;
    size_t lineNumber = 0;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find(u'\n', start);
        if (end == std::u16string_view::npos) end = all.size();
        std::u16string_view raw = all.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // White space goes at both ends (the line's own CR with it), then
        // any CR left inside.
        while (!raw.empty() && IsBlank(raw.front()))
            raw.remove_prefix(1);
        while (!raw.empty() && IsBlank(raw.back()))
            raw.remove_suffix(1);
        std::u16string line;
        // Inner CRs are dropped: "<A>x\ry</A>" reads as xy, which is why the writer escapes values
        // holding CR.
        if (raw.find(u'\r') != std::u16string_view::npos) {
            line.reserve(raw.size());
            for (char16_t c : raw)
                if (c != u'\r') line += c;
            raw = line;
            while (!raw.empty() && IsBlank(raw.front()))
                raw.remove_prefix(1);
            while (!raw.empty() && IsBlank(raw.back()))
                raw.remove_suffix(1);
        }

        // Nothing before the root line is parsed, so any leading text is skipped.
        if (!current) {
            if (raw.find(kRootLine.str()) != std::u16string_view::npos) current = &root;
            continue;
        }
        const size_t lt = raw.find(u'<');
        const size_t gt = raw.find(u'>');
        const size_t slash = raw.find(u'/');
        const size_t npos = std::u16string_view::npos;
        // A blank line inside the tree also fails here, since it has neither < nor >.
        if (lt == npos && gt == npos) throw bad(lineNumber, u"a line without a tag");
        // Positions as the rules count them: "not found" is -1.
        const long long first = lt == npos ? -1 : static_cast<long long>(lt);
        // Returns the text strictly between two positions, empty when they touch, are reversed or
        // run past the end: for "<Width>120</Width>", between(6, 10) is 120.
        auto between = [&](long long from, long long to) {
            const long long count = to - from - 1;
            if (count <= 0 || from + 1 >= static_cast<long long>(raw.size())) return std::u16string_view();
            return raw.substr(static_cast<size_t>(from + 1), static_cast<size_t>(count));
        };
        // A line closes when its first < is followed by /, or when it has no < and starts with /.
        // The name in the tag is not compared with the open section's.
        const bool closes = (lt != npos && slash == lt + 1) || (lt == npos && raw.front() == u'/');
        if (closes) {
            if (current == &root) return; // lines after the root's end are not read
            current = current->Parent;
            --depth;
            continue;
        }
        const long long firstGt = gt == npos ? -1 : static_cast<long long>(gt);
        // A line whose first > is its last character opens a section: "<Layout>" adds a child
        // named Layout and makes it current.
        if (gt != npos && gt + 1 == raw.size()) {
            const CString name(between(first, firstGt));
            // RootValues stops at the root's first child, which is enough because the writer puts
            // every root value first. UpToStructure reads earlier root sections and stops at
            // Structure.
            if (current == &root && extent == ReadExtent::RootValues) return;
            if (current == &root && extent == ReadExtent::UpToStructure &&
                name.CompareNoCase(kStructure) == 0)
                return;
            if (++depth > kMaxDepth) throw bad(lineNumber, u"sections nested too deeply");
            auto section = std::make_unique<CVekSessionSection>();
            section->Name = name;
            section->Parent = current;
            current->Sections.push_back(std::move(section));
            current = current->Sections.back().get();
            continue;
        }
        // The name runs from the first < to the first >, and the value from that > to the last <,
        // so a value may hold < or > itself.
        const size_t lastLt = raw.rfind(u'<');
        std::u16string_view name = between(first, firstGt);
        const std::u16string_view value =
            between(firstGt, lastLt == npos ? -1 : static_cast<long long>(lastLt));
        auto entry = std::make_unique<CVekSessionValue>();
        // Only a name strictly longer than the mark counts as marked: the mark is cut off and the
        // value unescaped. Any other value is taken verbatim.
        if (name.size() > kEscapedMark.str().size() &&
            name.substr(name.size() - kEscapedMark.str().size()) == std::u16string_view(kEscapedMark.str())) {
            name.remove_suffix(kEscapedMark.str().size());
            entry->Value = Unescape(value);
        } else {
            entry->Value = CString(value);
        }
        entry->Name = CString(name);
        current->Values.push_back(std::move(entry));
    }
    // A file that never shows the root line fails, and the error names its line count as the line.
    if (!current) throw bad(lineNumber, u"no <Session> line");
}

// Reads only the root values ahead of the first section. A file without a Name is listed as
// Unnamed, and missing version numbers count as 0.
CVekSessionInfo CVekSessionManager::ReadSessionHeader(const CString& fileName) {
    CVekSessionSection root;
    root.Name = kRootName;
    ReadFileInto(fileName, root, ReadExtent::RootValues);
    CVekSessionInfo info;
    const CVekSessionValue* name = root.FindValue(u"Name");
    info.Name = name ? name->Value : CString(u"Unnamed");
    info.FileName = fileName;
    const CVekSessionValue* hi = root.FindValue(u"VersionHi");
    const CVekSessionValue* lo = root.FindValue(u"VersionLo");
    info.VersionHi = hi ? tl::StrToInt(hi->Value) : 0;
    info.VersionLo = lo ? tl::StrToInt(lo->Value) : 0;
    return info;
}

void CVekSessionManager::LoadInto(const CString& name, ReadExtent extent) {
    const CString fileName = FindSessionFile(name);
    if (fileName.IsEmpty()) {
        // A file the listing passed over may be the one asked for: its
        // reason follows, a line each, so "not found" does not stand alone.
        CString detail = name;
        for (const CVekDamagedSession& damaged : m_damaged)
            detail += u"\nthe session file " + damaged.FileName + u" cannot be read: " + damaged.Reason;
        throw CVekSessionManagerException(IDS_SESSION_NOT_FOUND, detail);
    }
    // The file is parsed into a separate tree, which replaces m_root only after it has read whole
    // and passed the version check; on any failure the current tree is cleared back to its root
    // instead.
    auto fresh = NewRoot();
    try {
        ReadFileInto(fileName, *fresh, extent);
    } catch (const CFileException& e) {
        ResetToRoot();
        throw CVekSessionManagerException(IDS_SESSION_BAD_FORMAT, CString(e.what()));
    } catch (...) {
        ResetToRoot();
        throw;
    }
    const CVekSessionValue* hi = fresh->FindValue(u"VersionHi");
    // A newer VersionHi is refused; an equal or older one, or none at all, loads.
    if (hi && tl::StrToInt(hi->Value) > m_versionHi) {
        ResetToRoot();
        CString detail;
        detail.Format(u"%s: VersionHi %s is newer than this program's %d", fileName, hi->Value, m_versionHi);
        throw CVekSessionManagerException(IDS_SESSION_BAD_FORMAT, detail);
    }
    m_root = std::move(fresh);
    m_current = m_root.get();
    m_currentFile = fileName;
}

void CVekSessionManager::LoadSessionFile(const CString& name) {
    LoadInto(name, ReadExtent::Whole);
}

void CVekSessionManager::LoadSessionHeader(const CString& name) {
    LoadInto(name, ReadExtent::UpToStructure);
}

CString CVekSessionManager::WriteSectionLines() const {
    std::u16string out;
    WriteLines(*m_root, out);
    return CString(std::move(out));
}

void CVekSessionManager::CheckSessionName(const CString& name) const {
    // The name becomes a file name, a line of the list file and a
    // "/Session:" argument: the one rule of them all.
    if (const std::string why = quillon::SessionNameRefusal(name); !why.empty())
        throw CVekSessionManagerException(0, CString(u"The session name \"") + name + u"\" cannot be used: " +
                                                 CString(why));
}

bool CVekSessionManager::Confirm(QObject* owner, int textId, const CString& name) const {
    // With no confirm function set, the answer is no. The question is the id's text with the name
    // put in for its %s.
    if (!m_confirm) return false;
    CString question;
    question.Format(LoadSessionText(textId).GetString(), name);
    return m_confirm(owner, question);
}

void CVekSessionManager::WriteRootValues(const CString& name) {
    m_root->SetValue(u"Name", name);
    SetVersion(m_versionHi, m_versionLo);
}

void CVekSessionManager::ReplaceFile(const CString& fileName, const CString& text) {
    // The text is written as UTF-16 little-endian bytes by atomic replacement inside the sessions
    // folder; m_fault lets tests break each step.
    privatefiles::WriteFileAtomically(FolderPath(), fileName.ToUtf8(), Utf16LeBytes(text), m_fault);
}

int CVekSessionManager::StoreSessionFile(const CString& name, int ask, QObject* owner, CVekStdioFile* file) {
    CString effective = name;
    // An empty name falls back to the root's Name, then to Noname.
    if (effective.IsEmpty()) {
        const CVekSessionValue* stored = m_root->FindValue(u"Name");
        effective = stored ? stored->Value : CString(u"Noname");
    }
    CheckSessionName(effective);
    CString fileName = FindSessionFile(effective);
    if (fileName.IsEmpty()) {
        fileName = effective + kSavExtension;
    } else if (fileName != m_currentFile && ask && !Confirm(owner, IDS_SESSION_OVERWRITE, effective)) {
        return 0;
    }
    // The secrets were sealed for the session's name at the time: bound to
    // the name the file is stored under from here on.
    RebindSecrets(*m_root, effective);
    // RebindSecrets set Name only when it changed; this also covers an unchanged name and rewrites
    // the version values.
    WriteRootValues(effective);
    const CString text = WriteSectionLines(); // checks every name before anything is written
    if (file) {
        int start = 0;
        // Every line of the text ends in CR LF, so Find always succeeds, and each WriteLine gets
        // one line without its ending.
        while (start < text.GetLength()) {
            const int end = text.Find(u"\r\n", start);
            file->WriteLine(text.Mid(start, end - start));
            start = end + 2;
        }
        m_currentFile = fileName;
        return 1;
    }
    {
        // The lock spans the replacement and the list rebuild, so no other lock-holding listing
        // runs between them.
        privatefiles::FolderLock lock(FolderPath(), kLockFile);
        ReplaceFile(fileName, text);
        m_currentFile = fileName;
        RebuildListLocked();
    }
    return 1;
}

int CVekSessionManager::RemoveSessionFile(const CString& name, int ask, QObject* owner) {
    const CString fileName = FindSessionFile(name);
    if (fileName.IsEmpty()) throw CVekSessionManagerException(IDS_SESSION_NOT_FOUND, name);
    if (ask && !Confirm(owner, IDS_SESSION_REMOVE, name)) return 0;
    privatefiles::FolderLock lock(FolderPath(), kLockFile);
    const std::string path = FilePath(fileName);
    // ENOENT is accepted: a file that is already gone counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw CFileException("cannot remove " + path + ": " + std::strerror(errno), errno);
    RebuildListLocked();
    return 1;
}

int CVekSessionManager::RenameSessionFile(const CString& name, const CString& newName, int ask,
                                          QObject* owner) {
    const CString oldFile = FindSessionFile(name);
    if (oldFile.IsEmpty()) throw CVekSessionManagerException(IDS_SESSION_NOT_FOUND, name);
    CheckSessionName(newName);
    // Renaming to the same name does nothing and reports success, after the name check.
    if (newName == name) return 1;
    CString newFile = FindSessionFile(newName);
    if (newFile.IsEmpty())
        newFile = newName + kSavExtension;
    else if (newFile != oldFile && ask && !Confirm(owner, IDS_SESSION_OVERWRITE, newName))
        return 0;

    // The old file is read from disk again under the lock rather than taken from the loaded tree,
    // so renaming works whatever session is loaded.
    privatefiles::FolderLock lock(FolderPath(), kLockFile);
    CVekSessionSection copy;
    copy.Name = kRootName;
    try {
        ReadFileInto(oldFile, copy, ReadExtent::Whole);
    } catch (const CFileException& e) {
        throw CVekSessionManagerException(IDS_SESSION_BAD_FORMAT, CString(e.what()));
    }
    RebindSecrets(copy, newName);
    std::u16string text;
    WriteLines(copy, text);
    // The new file is whole on disk before the old one goes.
    ReplaceFile(newFile, CString(std::move(text)));
    // The two file names are equal when the new name's file is the old file: session A kept in
    // B.sav and renamed to B is rewritten in place, and nothing is removed.
    if (newFile != oldFile) {
        const std::string path = FilePath(oldFile);
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            throw CFileException("cannot remove " + path + ": " + std::strerror(errno), errno);
    }
    // The renamed session stays current, so storing it later does not ask.
    if (m_currentFile == oldFile) m_currentFile = newFile;
    RebuildListLocked();
    return 1;
}

void CVekSessionManager::RebuildSessionList() {
    // Takes the folder lock itself; RebuildListLocked expects its caller to hold it.
    privatefiles::FolderLock lock(FolderPath(), kLockFile);
    RebuildListLocked();
}

void CVekSessionManager::RebuildListLocked() {
    const std::string folder = FolderPath();
    std::vector<std::string> files;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (EndsWithSav(entry->d_name)) files.emplace_back(entry->d_name);
        ::closedir(dir);
    } else {
        throw CVekSessionManagerException(IDS_SESSION_FOLDER, CString(folder + ": " + std::strerror(errno)));
    }
    // The listing order of the file system is arbitrary; sorted, the list is
    // the same on every run.
    std::sort(files.begin(), files.end());

    m_sessions.clear();
    m_damaged.clear();
    std::string list;
    for (const std::string& file : files) {
        const CString fileName = CString::FromUtf8(file);
        CString reason;
        try {
            // A name that does not survive the UTF-8 round trip could not be reopened through
            // FilePath, so it is recorded as damaged.
            if (fileName.ToUtf8() != file)
                throw CVekSessionManagerException(0, u"the file name is not UTF-8");
            CVekSessionInfo info = ReadSessionHeader(fileName);
            // A name read from a foreign file may hold what would split
            // the list's lines.
            CString line = info.Name;
            line.Replace(u'\r', u'?');
            line.Replace(u'\n', u'?');
            line.Replace(char16_t(0), u'?');
            list += line.ToUtf8();
            list += "\r\n";
            m_sessions.push_back(std::move(info));
            continue;
        } catch (const CVekSessionManagerException& e) {
            reason = e.GetFullMessage();
        } catch (const CFileException& e) {
            reason = CString(e.what());
        }
        CVekDamagedSession damaged{fileName, reason};
        // Reported only the first time since the folder was set; m_reported keeps file names
        // across rebuilds.
        if (m_reported.insert(fileName).second && m_damage) m_damage(damaged);
        m_damaged.push_back(std::move(damaged));
    }
    m_names.clear();
    for (const auto& info : m_sessions)
        m_names.push_back(info.Name);
    // Rewritten only when it would change: a listing that finds what the
    // last one found costs no write and no sync.
    std::string current;
    try {
        // Reads at most the new list's size, so a larger file fails the read and counts as
        // different.
        current = privatefiles::ReadWholeFile(folder + "/" + kListFile, list.size());
    } catch (const CFileException&) {
        current.clear(); // missing, or larger than the new list: rewrite it
    }
    // !m_listWritten forces one write per folder, even when the content already matches.
    if (current != list || !m_listWritten)
        privatefiles::WriteFileAtomically(folder, kListFile, list, m_fault);
    m_listWritten = true;
}
