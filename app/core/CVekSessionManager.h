// CVekSessionManager: the session store. One ".sav" file per session in the
// sessions folder and the list file "Sessions.txt" beside them; the model
// saves and loads itself into the store's in-memory tree of sections and
// values (the serializer), which the store writes to and reads from a file.
// The file format is described in SESSIONFILE.md.
//
// Relies on the model's serializer interface, PrivateFiles (folders 0700,
// files 0600, atomic replacement, the folder lock) and SessionSecrets (the
// passwords). Guarantees:
//  - A store replaces a session file whole or not at all; a failure at any
//    step leaves the old file as it was (PrivateFiles guarantees 1-3).
//  - Secret values are written sealed (AES-256-GCM under the user's key),
//    bound to the session's name and the value's place (SessionSecrets.h);
//    storing under another name or renaming seals them again for it. The
//    sealed and scrambled forms of older files are still read.
//  - A value holding CR or LF is written escaped under a marked tag, and
//    files without the mark read exactly as before.
//  - A listing skips a file it cannot read as a session, keeps it in
//    GetDamagedFiles and reports it once to the damage sink; the rest of the
//    folder is still listed.
//  - Storing, removing and renaming hold the folder's lock from the write to
//    the rewritten list, so processes storing at once lose nothing.
// Every failure of the tree and of a session file is a
// CVekSessionManagerException; failures of the file system are
// CFileException. Texts name files and value names, never a secret.
// One thread at a time (the user-interface thread or the main thread of a
// command-line run).
#pragma once

#include "PrivateFiles.h"
#include "SectionTree.h"
#include "SessionSecrets.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QObject;
class CVekStdioFile;

// The texts of the store's failures, by their string ids.
enum CVekSessionText : int {
    IDS_SESSION_SECTION_NOT_FOUND = 3603, // "Section not found"
    IDS_SESSION_VALUE_NOT_FOUND = 3604,   // "Value not found"
    IDS_SESSION_BAD_FORMAT = 3605,        // "Incorrect session file format"
    IDS_SESSION_CLOSE_ROOT = 3606,        // "Attempt to close root section"
    IDS_SESSION_NOT_FOUND = 3607,         // "Session not found"
    IDS_SESSION_FOLDER = 3608,            // "Error settings session directory."
    IDS_SESSION_OVERWRITE = 4050,         // "Session '%s' already exists. Overwrite?"
    IDS_SESSION_REMOVE = 4058,            // "Are you sure to remove session '%s'?"
};

// The built-in text of one of the ids above (empty for 0).
CString LoadSessionText(int id);

// "New session [<date> <time>]" in the user's short date and long time, with
// every ":" and "/" made ".", so that the name is also a file name.
CString NewSessionName();

class CVekSessionManagerException : public SerializerException {
public:
    // message: the text of the id; detail (may be empty): which file, line
    // or value, for the log and the message box alike. With id 0 the detail
    // is the message.
    explicit CVekSessionManagerException(int id, const CString& detail = CString());
    int GetStringId() const noexcept { return m_id; }
    const CString& GetDetail() const noexcept { return m_detail; }
    // The message and, when there is one, ": " and the detail.
    CString GetFullMessage() const;
    const char* what() const noexcept override { return m_full.c_str(); }

private:
    int m_id;
    CString m_detail;
    std::string m_full;
};

// The store's tree, the model's one in-memory serializer tree (SectionTree):
// its values hold numbers as their decimal text and secrets sealed.
using CVekSessionValue = SerializerValue;
using CVekSessionSection = SerializerSection;

struct CVekSessionInfo {
    CString Name;
    CString FileName; // without folder
    int VersionLo = 0;
    int VersionHi = 0;
};

// A ".sav" file that a listing skipped, and why.
struct CVekDamagedSession {
    CString FileName;
    CString Reason;
};

class CVekSessionManager : public SectionTree {
public:
    // Asked before a stored session's file is overwritten or removed: true
    // means yes. Without one, every such question is answered no.
    using ConfirmFunction = std::function<bool(QObject* owner, const CString& question)>;
    using DamageFunction = std::function<void(const CVekDamagedSession&)>;

    CVekSessionManager();
    ~CVekSessionManager() override;
    CVekSessionManager(const CVekSessionManager&) = delete;
    CVekSessionManager& operator=(const CVekSessionManager&) = delete;

    // The serializer, on the current section (SectionTree), its values'
    // secrets sealed.
    // A secret that cannot be opened (damaged, or sealed under another key)
    // throws CVekSessionManagerException 3605 naming the value.
    CString ReadString(const CString& name, const CString& def, int secret) override;
    void WriteString(const CString& name, const CString& value, int secret) override;

    // The store.
    void SetVersion(int hi, int lo);
    int GetVersionHi() const { return m_versionHi; }
    int GetVersionLo() const { return m_versionLo; }
    // Makes the folder (every missing level 0700) and rebuilds the list;
    // 3608 when it cannot be made or is not a folder.
    void SetSessionFolder(const CString& folder);
    // Ends with "/".
    const CString& GetSessionFolder() const { return m_folder; }
    const CString& GetCurrentFile() const { return m_currentFile; }
    // For a caller whose use of a loaded file failed: the file it still
    // holds as current, so storing it again does not ask.
    void SetCurrentFile(const CString& fileName) { m_currentFile = fileName; }
    CStringList* GetSessionNames();
    // True once the session list was read from the current folder: a name it
    // does not hold is a session that is not there.
    bool HasSessionList() const { return m_listWritten; }
    const std::vector<CVekSessionInfo>& GetSessionList() const { return m_sessions; }
    void ResetToRoot();
    CString FindSessionFile(const CString& name) const;
    // Reads the whole file into the tree. 3607 for a name not listed; 3605
    // for a file that is not a session or one written by a newer version
    // (a VersionHi above the store's). On failure the tree is left at the
    // root with no sections.
    void LoadSessionFile(const CString& name);
    // As LoadSessionFile, stopping at the root's "Structure" section.
    void LoadSessionHeader(const CString& name);
    // Writes the tree under the name (the root's "Name" when empty). False
    // when an existing other session's file is not to be overwritten. With a
    // file, the lines go into it and the folder is not touched.
    int StoreSessionFile(const CString& name, int ask, QObject* owner, CVekStdioFile* file);
    int RemoveSessionFile(const CString& name, int ask, QObject* owner);
    // Gives a stored session a new name: its file is written under the new
    // name, then the old one removed. 3607 when the old name is not listed;
    // false when the new name is another session's and is not to be
    // overwritten.
    int RenameSessionFile(const CString& name, const CString& newName, int ask, QObject* owner);
    void RebuildSessionList();
    // The root's values of the file; 3605 when it holds no "<Session>" line.
    CVekSessionInfo ReadSessionHeader(const CString& fileName);

    // The tree from the root as the lines of a session file, CR LF ended.
    CString WriteSectionLines() const;

    void SetConfirmFunction(ConfirmFunction confirm) { m_confirm = std::move(confirm); }
    void SetDamageFunction(DamageFunction report) { m_damage = std::move(report); }
    const std::vector<CVekDamagedSession>& GetDamagedFiles() const { return m_damaged; }
    // Where the key of the sealed values lives; by default under the user's
    // data folder (XDG_DATA_HOME).
    void SetSecretKeyFile(const std::string& path) { m_key.SetPath(path); }
    const std::string& GetSecretKeyFile() const { return m_key.Path(); }
    // Test seam: faults injected into the steps of every file replacement.
    void SetWriteFault(privatefiles::FaultHook fault) { m_fault = std::move(fault); }

protected:
    // The tree's failures as the store's own: 3603, 3604 (naming the section
    // or value) and 3606.
    [[noreturn]] void Fail(Failure failure, const CString& name) override;

private:
    enum class ReadExtent { RootValues, UpToStructure, Whole };
    void ReadFileInto(const CString& fileName, CVekSessionSection& root, ReadExtent extent) const;
    void LoadInto(const CString& name, ReadExtent extent);
    std::string FolderPath() const;
    std::string FilePath(const CString& fileName) const;
    bool Confirm(QObject* owner, int textId, const CString& name) const;
    void WriteRootValues(const CString& name);
    void ReplaceFile(const CString& fileName, const CString& text);
    void RebuildListLocked();
    void CheckSessionName(const CString& name) const;
    // Where a value of the tree lives, for the binding of its secret.
    static SecretPlace PlaceOf(const CVekSessionSection& root, const CVekSessionSection& section,
                               const CString& name);
    // Names the tree's session newName, each sealed secret opened at its old
    // place and sealed again for the new one (older forms become bound).
    void RebindSecrets(CVekSessionSection& root, const CString& newName);

    int m_versionHi = 1;
    int m_versionLo = 0;
    CString m_folder;
    CString m_currentFile;
    std::vector<CVekSessionInfo> m_sessions;
    CStringList m_names;
    std::vector<CVekDamagedSession> m_damaged;
    std::set<CString> m_reported; // damaged files already reported
    bool m_listWritten = false;   // the list file was written for this folder
    ConfirmFunction m_confirm;
    DamageFunction m_damage;
    SecretKey m_key;
    privatefiles::FaultHook m_fault;
};
