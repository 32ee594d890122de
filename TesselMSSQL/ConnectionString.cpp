// Connection texts and the ODBC driver choice (see ConnectionString.h).
#include "ConnectionString.h"

#include "CTLMSSQLDatabaseConnectionInfo.h"
#include "CTLMSSQLException.h"
#include "MSSQLStringTable.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mssql {

namespace {

// Searched in this order when no driver is named in the environment; the first regular file found
// is used.
const char* const kFreeTdsPaths[] = {
    "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so",
    "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so",
    "/usr/lib/odbc/libtdsodbc.so",
    "/usr/local/lib/libtdsodbc.so",
};

bool FileExists(const std::string& path) {
    struct stat info {};
    // Only a regular file counts, so a driver manager name such as "FreeTDS" is not treated as a
    // library path.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The "freetds vX.Y.Z" text compiled into FreeTDS's library, "" when absent;
// read once per library path, since the library does not change under a
// running process.
std::string ReadFreeTdsVersion(const std::string& path);

// Guarded by a mutex; an empty result is cached too, so a library without the text is not read
// again.
std::string FreeTdsVersionOf(const std::string& path) {
    static std::mutex lock;
    static std::map<std::string, std::string> known;
    std::lock_guard guard(lock);
    auto found = known.find(path);
    if (found != known.end()) return found->second;
    return known[path] = ReadFreeTdsVersion(path);
}

std::string ReadFreeTdsVersion(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = bytes.find("freetds v");
    if (at == std::string::npos) return {};
    // 9 is the length of "freetds v"; digits and dots follow, e.g. "freetds v1.4.10" is returned
    // whole.
    size_t end = at + 9;
    while (end < bytes.size() && (isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == '.'))
        ++end;
    return bytes.substr(at, end - at);
}

bool NeedsBraces(const CString& value) {
    // A value is wrapped in braces when it contains ';', '{', '}' or '=', or starts or ends with a
    // blank or tab, e.g. "a;b" or " pass".
    if (value.IsEmpty()) return false;
    if (value.FindOneOf(u";{}=") >= 0) return true;
    char16_t first = value[0], last = value[value.GetLength() - 1];
    return first == u' ' || first == u'\t' || last == u' ' || last == u'\t';
}

} // namespace

BraceStyle BraceStyleOfFreeTdsVersion(const std::string& versionText) {
    int major = 0, minor = 0;
    // Needs both a major and a minor number; "freetds v1.4.10" gives 1 and 4, so Doubled, while
    // "freetds v1.3" or unreadable text gives Plain.
    if (std::sscanf(versionText.c_str(), "freetds v%d.%d", &major, &minor) != 2) return BraceStyle::Plain;
    return (major > 1 || (major == 1 && minor >= 4)) ? BraceStyle::Doubled : BraceStyle::Plain;
}

OdbcDriverChoice ChooseOdbcDriver() {
    OdbcDriverChoice choice;
    const char* named = std::getenv("TESSEL_MSSQL_ODBC_DRIVER");
    std::string driver;
    // A named driver counts as FreeTDS when its name contains "tds" in any letter case.
    if (named && *named) {
        driver = named;
        choice.FreeTds = CString(named).MakeLower().Find(u"tds") >= 0;
    } else {
        for (const char* path : kFreeTdsPaths)
            if (FileExists(path)) {
                driver = path;
                break;
            }
        // No library found: the driver manager's registered name is tried.
        if (driver.empty()) driver = "FreeTDS";
    }
    choice.Driver = CString(driver);
    choice.Braces = choice.FreeTds ? BraceStyle::Plain : BraceStyle::Doubled;
    // A version text read from the library file overrides both the name guess and the
    // TESSEL_MSSQL_ODBC_BRACES setting, which is only consulted when no version is found.
    std::string version = FileExists(driver) ? FreeTdsVersionOf(driver) : std::string();
    if (!version.empty()) {
        choice.FreeTds = true;
        choice.Braces = BraceStyleOfFreeTdsVersion(version);
    } else if (const char* braces = std::getenv("TESSEL_MSSQL_ODBC_BRACES")) {
        std::string text = braces;
        if (text == "doubled") choice.Braces = BraceStyle::Doubled;
        if (text == "plain") choice.Braces = BraceStyle::Plain;
    }
    return choice;
}

CString ConnectionPair(const CString& key, const CString& value, BraceStyle style, int refusal) {
    // A NUL would end the text early in the driver manager.
    if (value.str().find(u'\0') != std::u16string::npos) throw CTLMSSQLException(refusal, u"(" + key + u")");
    if (!NeedsBraces(value)) return key + u"=" + value + u";";
    CString inner = value;
    if (style == BraceStyle::Doubled) {
        // Doubled style escapes each '}', e.g. "p}w" becomes "PWD={p}}w};".
        inner.Replace(u"}", u"}}");
    } else if (value.Find(u"};") >= 0 || value.Right(1) == u"}") {
        // Plain braces end at the first "};", and a closing '}' of the value
        // would meet the one that closes the braces.
        throw CTLMSSQLException(refusal, u"(" + key + u")");
    }
    // In plain style "ab" with a ';' is written as "{a;b}"; values that cannot be expressed were
    // refused above.
    return key + u"={" + inner + u"};";
}

CString BuildConnectionText(const CTLMSSQLDatabaseConnectionInfo& settings, const CString& database,
                            const OdbcDriverChoice& driver, const CString& checkedTlsServer) {
    const BraceStyle style = driver.Braces;
    if (settings.GetConnectionType() != 1)
        throw CTLMSSQLException(MSSQL_ERR_SETTING,
                                u"Only TCP/IP connections are supported (connection type " +
                                    CString(std::to_string(settings.GetConnectionType())) + u").");
    if (settings.GetAuthType() != 1 && settings.GetAuthType() != 2)
        throw CTLMSSQLException(MSSQL_ERR_SETTING, u"Unknown authentication type " +
                                                       CString(std::to_string(settings.GetAuthType())) +
                                                       u".");
    const CString host = settings.GetHostName();
    if (host.IsEmpty()) throw CTLMSSQLException(MSSQL_ERR_SETTING, u"No host name is given.");
    // A "host\instance" name is resolved without a port, so the port is neither checked nor
    // written then.
    const bool instance = host.Find(u'\\') >= 0;
    if (!instance && (settings.GetHostPort() <= 0 || settings.GetHostPort() > 65535))
        throw CTLMSSQLException(MSSQL_ERR_SETTING, u"Port " +
                                                       CString(std::to_string(settings.GetHostPort())) +
                                                       u" is out of range.");

    CString text = ConnectionPair(u"Driver", driver.Driver, style, MSSQL_ERR_SETTING);
    if (!checkedTlsServer.IsEmpty()) {
        // The checked TLS section written by CheckedTlsConfig carries host and port, so neither
        // Server nor Port is sent.
        text += ConnectionPair(u"Servername", checkedTlsServer, style, MSSQL_ERR_SETTING);
    } else {
        text += ConnectionPair(u"Server", host, style, MSSQL_ERR_SETTING);
        if (!instance)
            text += ConnectionPair(u"Port", CString(std::to_string(settings.GetHostPort())), style, 0);
    }
    if (!database.IsEmpty()) text += ConnectionPair(u"Database", database, style, MSSQL_ERR_SETTING);
    if (settings.GetAuthType() == 2) {
        text += u"Trusted_Connection=Yes;";
    } else {
        text += ConnectionPair(u"UID", settings.GetUserNameW(), style, MSSQL_ERR_SETTING);
        text += ConnectionPair(u"PWD", settings.GetUserPass(), style, MSSQL_ERR_PASSWORD);
    }
    if (driver.FreeTds) {
        text += u"TDS_Version=7.4;ClientCharset=UTF-8;";
        // FreeTDS gets checked TLS only through its configuration section, so a request without
        // one is refused rather than sent unchecked.
        if (settings.RequiresCheckedTls() && checkedTlsServer.IsEmpty())
            throw CTLMSSQLException(MSSQL_ERR_TLS, u"No configuration section for the checked connection.");
    } else if (settings.RequiresCheckedTls()) {
        text += u"Encrypt=yes;TrustServerCertificate=no;";
    }
    return text;
}

namespace {

struct TlsConfigState {
    std::mutex lock;
    std::string path; // the private freetds.conf, "" while there is none
    std::string base;
    // Restored when the last holder releases the private file.
    std::optional<std::string> earlier;          // FREETDSCONF before the private file
    std::map<std::string, std::string> sections; // "host:port" -> section name
    // Weak, so the state does not keep the file alive; it expires when the last connection drops
    // its shared pointer.
    std::weak_ptr<void> holders;                 // the connections that use the file
};

TlsConfigState& TlsState() {
    static TlsConfigState state;
    return state;
}

const char* CaFile() {
    const char* named = std::getenv("TESSEL_MSSQL_CA_FILE");
    if (named && *named) return named;
    // Used when TESSEL_MSSQL_CA_FILE is unset or empty.
    return "/etc/ssl/certs/ca-certificates.crt";
}

// The last holder of the private file gone: the file and its folder are
// removed and FREETDSCONF is what it was before. Only the file this holder
// was made for: a new one made meanwhile by another thread stays.
void ReleaseTlsConfig(const std::string& path) {
    TlsConfigState& state = TlsState();
    std::lock_guard lock(state.lock);
    ::unlink(path.c_str());
    ::rmdir(path.substr(0, path.rfind('/')).c_str());
    // The file and folder of this holder are always removed, but the shared state and FREETDSCONF
    // are touched only if no newer file has replaced it.
    if (state.path != path) return;
    const char* now = std::getenv("FREETDSCONF");
    // FREETDSCONF is restored only if it still names this file, so a value set by someone else in
    // the meantime stays.
    if (now && path == now) {
        if (state.earlier)
            setenv("FREETDSCONF", state.earlier->c_str(), 1);
        else
            unsetenv("FREETDSCONF");
    }
    state.path.clear();
    state.base.clear();
    state.earlier.reset();
    state.sections.clear();
}

// The private file while a connection holds it.
struct TlsFile {
    explicit TlsFile(std::string path) : Path(std::move(path)) {}
    ~TlsFile() { ReleaseTlsConfig(Path); }
    // Not copyable, so each private file is released exactly once.
    TlsFile(const TlsFile&) = delete;
    TlsFile& operator=(const TlsFile&) = delete;
    std::string Path;
};

} // namespace

CheckedTls CheckedTlsConfig(const CString& host, int port) {
    // Declared before the lock guard, so it is destroyed after the mutex is released; a TlsFile
    // destroyed there calls ReleaseTlsConfig, which takes the same non-recursive mutex.
    CheckedTls result; // released after the lock on a failure
    TlsConfigState& state = TlsState();
    std::lock_guard lock(state.lock);
    result.Hold = state.holders.lock();
    std::string stale;
    if (!result.Hold) {
        // A file whose last holder is going (its release waits for the
        // lock) is left to that release; this connection makes its own.
        stale.swap(state.path);
        state.sections.clear();
    }
    // Connections to the same host and port share one section; a second call returns it without
    // rewriting the file.
    const std::string key = host.ToUtf8() + ":" + std::to_string(port);
    auto found = state.sections.find(key);
    if (found != state.sections.end()) {
        result.Section = CString(found->second);
        return result;
    }
    // Characters that would break the configuration file's syntax.
    if (host.FindOneOf(u"[]\r\n;#") >= 0 || host.Find(u'\\') >= 0)
        throw CTLMSSQLException(MSSQL_ERR_TLS, u"The host name cannot be checked: " + host);
    if (state.path.empty()) {
        const char* now = std::getenv("FREETDSCONF");
        // FREETDSCONF still naming a file of ours that is going: what came
        // before that one is what comes before this one.
        if (!now || stale != now) {
            state.earlier.reset();
            // Any earlier FREETDSCONF is remembered and its contents copied below, so its settings
            // still apply under the private file.
            if (now) state.earlier = now;
        }
        state.base.clear();
        if (state.earlier) {
            std::ifstream in(*state.earlier);
            state.base.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        char dir[] = "/tmp/tessel-mssql-XXXXXX";
        // mkdtemp creates the folder readable only by its owner.
        if (!mkdtemp(dir)) throw CTLMSSQLException(MSSQL_ERR_TLS, u"No private folder for freetds.conf.");
        state.path = std::string(dir) + "/freetds.conf";
        const std::string path = state.path;
        result.Hold = std::make_shared<TlsFile>(path);
        state.holders = result.Hold;
    }
    // Sections are numbered by count, e.g. the first is "tessel-checked-1".
    std::string name = "tessel-checked-" + std::to_string(state.sections.size() + 1);
    state.sections[key] = name;
    std::ostringstream conf;
    // The whole file is rewritten on each new section: the earlier configuration, then every
    // remembered section.
    conf << state.base << "\n";
    for (const auto& [hostPort, section] : state.sections) {
        size_t colon = hostPort.rfind(':');
        conf << "[" << section << "]\n"
             << "\thost = " << hostPort.substr(0, colon) << "\n"
             << "\tport = " << hostPort.substr(colon + 1) << "\n"
             << "\ttds version = 7.4\n"
             << "\tencryption = require\n"
             << "\tca file = " << CaFile() << "\n"
             << "\tcheck certificate hostname = yes\n";
    }
    const std::string text = conf.str();
    // O_NOFOLLOW refuses a symbolic link at the path; the file is readable only by its owner.
    int fd = open(state.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        if (fd >= 0) close(fd);
        // The section is forgotten, so a later call for the same host and port tries again.
        state.sections.erase(key);
        throw CTLMSSQLException(MSSQL_ERR_TLS, u"The private freetds.conf cannot be written.");
    }
    close(fd);
    // Points FreeTDS at the private file for the connection built next.
    setenv("FREETDSCONF", state.path.c_str(), 1);
    result.Section = CString(name);
    return result;
}

} // namespace mssql
