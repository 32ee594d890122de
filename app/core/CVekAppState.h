// CVekAppState: everything the windowed program keeps between its windows -
// the program settings (read at start, written at exit and on the Settings
// dialog's OK), the folders derived from them, the live session (two
// connection settings and three structures) and the session store.
//
// Relies on the model's classes (held by pointer) and a Profile (Profile.h),
// the key/value store the settings are read from and written to; the default
// Profile is the INI file of SettingsFileProfile.
// Guarantees: the application state owns the five objects of the live
// session and deletes each through its virtual destructor when it is
// replaced, when a new session starts and when the state goes. Settings are
// read and written only through LoadSettings and SaveSettings; a stored value
// of the wrong type takes its default and is reported (GetSettingsProblems),
// never a crash. Used from the user-interface thread only.
#pragma once

#include "CString.h"

#include <functional>
#include <memory>

class CTLDatabaseConnectionInfo;
class CTLDatabaseInfo;
class CVekSessionManager;
class Profile;

class CVekAppState {
public:
    // Asked before StoreSession overwrites another session's file; true
    // lets it go on. The text is the question to show.
    using ConfirmOverwrite = std::function<bool(const CString& question)>;

    // Deletes the session store (defined beside the store's operations).
    struct SessionStoreDeleter {
        void operator()(CVekSessionManager* store) const;
    };

    // Every text empty, the flags of the registry table at their "off"
    // state, no live-session objects; then NewSession.
    CVekAppState();
    ~CVekAppState();
    CVekAppState(const CVekAppState&) = delete;
    CVekAppState& operator=(const CVekAppState&) = delete;

    // The store the settings come from and go to; without one, LoadSettings
    // opens the user's settings file (SettingsFileProfile::DefaultPath).
    void SetProfile(std::unique_ptr<Profile> profile);
    Profile& GetProfile();

    // Reads every setting with its default and derives the folders; always
    // true. Values of the wrong type are reported in GetSettingsProblems.
    // Throws when the sessions folder cannot be used (made, listed, or its
    // list written); every setting has its value by then.
    bool LoadSettings();
    // LoadSettings that never throws: false with the reason when the
    // sessions folder cannot be used, so a start can say why and go on
    // without stored sessions.
    bool TryLoadSettings(CString& why);
    // Writes every setting, stored before or not. False (with the reason in
    // GetSettingsProblems) when the store could not be written; the store's
    // previous contents then stay as they were.
    bool SaveSettings();
    // What the last LoadSettings or SaveSettings found wrong, one line each,
    // each naming the file and the value.
    const CStringList& GetSettingsProblems() const { return m_settingsProblems; }

    // The live session and the session store.
    void NewSession();
    void LoadSession(const CString& name);
    bool StoreSession(const CString& name, bool ask, const ConfirmOverwrite& confirm);
    void RemoveSession(const CString& name, bool ask, const ConfirmOverwrite& confirm);
    void DescribeSession(const CString& name, CString& sourceText, CString& destinationText);
    CStringList* GetSessionNames();
    CString GetSessionName() const { return m_sessionName; }
    void SetSessionVersion(int hi, int lo);
    CVekSessionManager* GetSessionManager() const { return m_sessionManager.get(); }

    // The folder the program writes its data to unless a setting says
    // otherwise ($XDG_DATA_HOME/<maker>/<title>/, ending with '/'); the
    // scheduled tasks' command files lie in its "tasks/".
    static CString GetDataFolder();
    // The program's configuration folder ($XDG_CONFIG_HOME/<maker>/<title>/).
    static CString GetConfigFolder();
    // A folder from the settings or the user, as an absolute path ending in
    // '/': a relative one is taken from the configuration folder, never
    // from wherever the program happens to be started.
    static CString AbsoluteFolder(const CString& folder);

    CString GetDiffFolder() const { return m_diffFolder; }
    void SetDiffFolder(const CString& folder) { m_diffFolder = folder; }

    // Settings and derived folders. Folders end with '/'.
    CString HelpFile;              // the folder of the help pages, in the share folder
    CString HomeFolder;            // folder of the program file (read-only)
    CString ShareFolder;           // read-only data beside the program: languages, skins, help
    int ConfirmExit = 0;           // Common\ConfirmExit
    CString LogFolder;             // Logger\Directory
    CString LogFileName;           // Logger\LogFileName
    CString LanguagesFolder;       // share folder + "Languages/"
    CString Language;              // Language\Language2; empty = built-in texts
    CString SkinsFolder;           // share folder + "Skins/"
    CString Skin;                  // SkinEngine\Skin2
    CString SessionsFolder;        // SessionManager\Directory
    CString LastSession;           // SessionManager\LastSession
    int AutoStore = 0;             // SessionManager\AutoStore
    int AutoLoad = 0;              // SessionManager\AutoLoad
    int ShowAgain = 0;             // UpdateAndExpiration\ShowAgain
    int ShowSafeTypes = 0;         // TypeMappingSettings\ShowSafeTypes
    int LogPerRun = 0;             // SessionManager\LogSavedEachCommit
    int HideCommandLineWindow = 0; // SessionManager\HideCommandLineWindow
    int SkipReadDestStructure = 0; // SessionManager\SkipReadDestStructure

    // The live session; each replaced whole (the old one deleted).
    std::unique_ptr<CTLDatabaseConnectionInfo> SourceConnection;
    std::unique_ptr<CTLDatabaseConnectionInfo> DestinationConnection;
    std::unique_ptr<CTLDatabaseInfo> Structure;            // the customized destination structure
    std::unique_ptr<CTLDatabaseInfo> SourceStructure;      // source structure as read
    std::unique_ptr<CTLDatabaseInfo> DestinationStructure; // destination structure as read

private:
    // Deletes the five objects of the live session.
    void ClearLiveSession();
    // Hands the sessions folder to the session store (creating it when
    // missing); throws the store's exception when it cannot.
    void OpenSessionFolder();
    static CVekSessionManager* CreateSessionStore();

    std::unique_ptr<Profile> m_profile;
    CStringList m_settingsProblems;
    CString m_sessionName;
    std::unique_ptr<CVekSessionManager, SessionStoreDeleter> m_sessionManager;
    CString m_diffFolder; // Diff\Directory
};
