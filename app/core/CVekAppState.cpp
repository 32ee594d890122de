// CVekAppState: settings, derived folders and ownership of the live session.
// The session operations live in CVekAppStateSessions.cpp.
//
// Folders on this platform: the program's own folder is read-only, so the
// language files, skins and help lie in the share folder beside it
// (<program folder>/../share/Quillon/), and the folders the program writes
// (logs, sessions, difference scripts) default to the user's data folder,
// $XDG_DATA_HOME/<maker>/<title>/. Whoever writes into one of them makes it
// (private, 0700) when it is missing; reading the settings makes none but
// the sessions folder, which the session store needs at once.
#include "CVekAppState.h"

#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CVekSessionManager.h"
#include "Profile.h"
#include "ProgramConstants.h"
#include "QtText.h"
#include "SettingsFileProfile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using quillon::FromQString;
using quillon::ToQString;

namespace {

// Section and value names of the settings store.
constexpr char16_t kCommon[] = u"Common";
constexpr char16_t kLogger[] = u"Logger";
constexpr char16_t kSessionManager[] = u"SessionManager";
constexpr char16_t kLanguage[] = u"Language";
constexpr char16_t kSkinEngine[] = u"SkinEngine";
constexpr char16_t kDiff[] = u"Diff";
constexpr char16_t kUpdateAndExpiration[] = u"UpdateAndExpiration";
constexpr char16_t kTypeMappingSettings[] = u"TypeMappingSettings";
constexpr char16_t kDirectory[] = u"Directory";

constexpr char16_t kDefaultSkin[] = u"Rather Dark.skf";

// Folders are joined with file names by plain concatenation, so every folder
// the program holds ends with '/', also one a user stored without it.
CString AsFolder(CString folder) {
    if (!folder.IsEmpty() && folder.str().back() != u'/') folder += u"/";
    return folder;
}

// The folder of the running program file.
CString ProgramFolder() {
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return AsFolder(FromQString(QFileInfo(exe.symLinkTarget()).absolutePath()));
}

// Where the program's writable data goes unless a setting says otherwise.
CString DataFolder() {
    return AsFolder(FromQString(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' +
                                QString::fromUtf16(quillon::kMaker) + u'/' +
                                QString::fromUtf16(quillon::kProductTitle)));
}

CString WithStem(const char16_t* pattern) {
    CString name;
    name.Format(pattern, quillon::kProgramStem);
    return name;
}

} // namespace

CString CVekAppState::GetDataFolder() {
    return DataFolder();
}

CString CVekAppState::GetConfigFolder() {
    return AsFolder(FromQString(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                u'/' + QString::fromUtf16(quillon::kMaker) + u'/' +
                                QString::fromUtf16(quillon::kProductTitle)));
}

CString CVekAppState::AbsoluteFolder(const CString& folder) {
    if (folder.IsEmpty()) return folder;
    const QString given = ToQString(folder);
    if (QDir::isAbsolutePath(given)) return AsFolder(folder);
    return AsFolder(FromQString(QDir::cleanPath(ToQString(GetConfigFolder()) + given)));
}

CVekAppState::CVekAppState() : m_sessionManager(CreateSessionStore()) {
    NewSession();
}

CVekAppState::~CVekAppState() = default;

void CVekAppState::SetProfile(std::unique_ptr<Profile> profile) {
    m_profile = std::move(profile);
}

Profile& CVekAppState::GetProfile() {
    if (!m_profile) m_profile = std::make_unique<SettingsFileProfile>(SettingsFileProfile::DefaultPath());
    return *m_profile;
}

bool CVekAppState::LoadSettings() {
    Profile& p = GetProfile();
    const CString data = DataFolder();

    HomeFolder = ProgramFolder();
    ShareFolder = AsFolder(FromQString(QDir::cleanPath(ToQString(HomeFolder) + QStringLiteral("../share/") +
                                                       QString::fromUtf16(quillon::kProgramStem))));

    ConfirmExit = p.GetProfileInt(kCommon, u"ConfirmExit", 1);
    ShowAgain = p.GetProfileInt(kUpdateAndExpiration, u"ShowAgain", 1);
    ShowSafeTypes = p.GetProfileInt(kTypeMappingSettings, u"ShowSafeTypes", 1);

    LogFolder = AsFolder(p.GetProfileString(kLogger, kDirectory, CString()));
    if (LogFolder.IsEmpty()) LogFolder = data + u"LOG/";
    LogFileName = p.GetProfileString(kLogger, u"LogFileName", CString());
    if (LogFileName.IsEmpty()) LogFileName = WithStem(u"%s.log");

    SessionsFolder = AsFolder(p.GetProfileString(kSessionManager, kDirectory, CString()));
    if (SessionsFolder.IsEmpty()) SessionsFolder = data + WithStem(u"%s Sessions/");
    LastSession = p.GetProfileString(kSessionManager, u"LastSession", CString());
    AutoStore = p.GetProfileInt(kSessionManager, u"AutoStore", 1);
    AutoLoad = p.GetProfileInt(kSessionManager, u"AutoLoad", 0);
    LogPerRun = p.GetProfileInt(kSessionManager, u"LogSavedEachCommit", 0);
    HideCommandLineWindow = p.GetProfileInt(kSessionManager, u"HideCommandLineWindow", 0);
    SkipReadDestStructure = p.GetProfileInt(kSessionManager, u"SkipReadDestStructure", 1);

    // The stored folders of languages and skins are written for other
    // programs to find, never read: they always lie in the share folder.
    LanguagesFolder = ShareFolder + u"Languages/";
    Language = p.GetProfileString(kLanguage, u"Language2", CString());

    // The help is a folder of HTML pages named by their help context
    // (Trove/help), installed beside the languages and skins.
    HelpFile = ShareFolder + u"help";

    SkinsFolder = ShareFolder + u"Skins/";
    Skin = p.GetProfileString(kSkinEngine, u"Skin2", kDefaultSkin);

    // Read before the session folder is opened: that step may throw, and
    // every setting must have its value by then.
    m_diffFolder = AsFolder(p.GetProfileString(kDiff, kDirectory, CString()));
    if (m_diffFolder.IsEmpty()) m_diffFolder = data + WithStem(u"%s Diffs/");

    m_settingsProblems = std::move(p.Problems());
    p.Problems().clear();
    // A relative folder would follow wherever the program was started.
    for (CString* folder : {&LogFolder, &SessionsFolder, &m_diffFolder}) {
        const CString absolute = AbsoluteFolder(*folder);
        if (absolute == *folder) continue;
        m_settingsProblems.push_back(u"the settings name the relative folder \"" + *folder +
                                     u"\", taken as \"" + absolute + u"\"");
        *folder = absolute;
    }

    OpenSessionFolder();
    return true;
}

bool CVekAppState::TryLoadSettings(CString& why) {
    try {
        return LoadSettings();
    } catch (const CVekSessionManagerException& e) {
        why = e.GetFullMessage();
    } catch (const std::exception& e) {
        why = CString(e.what());
    }
    return false;
}

bool CVekAppState::SaveSettings() {
    Profile& p = GetProfile();
    p.Problems().clear();
    p.WriteProfileInt(kCommon, u"ConfirmExit", ConfirmExit);
    p.WriteProfileString(kCommon, u"HomeDir", HomeFolder);
    p.WriteProfileString(kLogger, kDirectory, LogFolder);
    p.WriteProfileString(kLogger, u"LogFileName", LogFileName);
    p.WriteProfileString(kSessionManager, kDirectory, SessionsFolder);
    p.WriteProfileString(kSessionManager, u"LastSession", LastSession);
    p.WriteProfileInt(kSessionManager, u"AutoStore", AutoStore);
    p.WriteProfileInt(kSessionManager, u"AutoLoad", AutoLoad);
    p.WriteProfileInt(kSessionManager, u"LogSavedEachCommit", LogPerRun);
    p.WriteProfileInt(kSessionManager, u"HideCommandLineWindow", HideCommandLineWindow);
    p.WriteProfileInt(kSessionManager, u"SkipReadDestStructure", SkipReadDestStructure);
    p.WriteProfileString(kLanguage, kDirectory, LanguagesFolder);
    p.WriteProfileString(kLanguage, u"Language2", Language);
    p.WriteProfileString(kSkinEngine, kDirectory, SkinsFolder);
    p.WriteProfileString(kSkinEngine, u"Skin2", Skin);
    p.WriteProfileString(kDiff, kDirectory, m_diffFolder);
    p.WriteProfileInt(kUpdateAndExpiration, u"ShowAgain", ShowAgain);
    p.WriteProfileInt(kTypeMappingSettings, u"ShowSafeTypes", ShowSafeTypes);
    const bool written = p.Flush();
    m_settingsProblems = std::move(p.Problems());
    p.Problems().clear();
    return written;
}

void CVekAppState::ClearLiveSession() {
    SourceConnection.reset();
    DestinationConnection.reset();
    Structure.reset();
    SourceStructure.reset();
    DestinationStructure.reset();
}
