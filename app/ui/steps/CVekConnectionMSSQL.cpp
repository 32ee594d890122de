// CVekConnectionMSSQL and CVekConnectionMSSQLAzure: the server panels (see
// the header).
#include "CVekConnectionMSSQL.h"

#include "CTLMSSQLDatabaseConnection.h"
#include "CTLMSSQLDatabaseConnectionInfo.h"
#include "CTLMSSQLTableSet.h"
#include "CTesselInfo.h"
#include "CWaitDlg.h"
#include "MSSQLQuoting.h"
#include "MessageHook.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStandardItemModel>
#include <memory>

namespace {

// Control ids shared by the server template (1250) and the Azure template (6407). kEncrypt is
// bound only by the Azure panel.
enum : int {
    kHost = 1251,
    kPort = 1252,
    kServerUserName = 1253,
    kServerPassword = 1254,
    kDatabase = 1255,
    kSchema = 1256,
    kTestConnection = 1257,
    kRefresh = 1258,
    kConnectionType = 1259,
    kWindowsAuthentication = 1260,
    kEncrypt = 1261,
    kTls = 2842,
};

// Message texts of the panel.
enum : unsigned {
    kConnectionSuccessful = 4100,
    kNoDatabaseName = 4105,
    kCannotOpen = 4106,
    kCannotCreate = 4107,
    kNoTablesInSchema = 4108,
    kBadPort = 4109,
};

// The connection types the drivers know, by the text the list shows.
struct ConnectionTypeName {
    const char16_t* text;
    int value;
};
// This array fixes the order the drop-down lists the types and the value each gives the driver.
// TCP/IP is 1.
const ConnectionTypeName kConnectionTypes[] = {{u"IPX/SPX", 3}, {u"PIPE", 4}, {u"TCP/IP", 1}};
constexpr int kTcpIp = 1;
// Why the other types are listed but cannot be chosen: the driver reaches
// the server over the network only (a session made elsewhere may still
// name another type; it is shown, and the driver refuses it with a reason).
constexpr char16_t kOnlyTcpIp[] = u"Only TCP/IP connections are available on Linux: named pipes and "
                                  u"IPX/SPX are Windows transports the driver cannot use.";

// Maps the shown text back to the driver value: "PIPE" gives 4. Text not in the table gives 0, and
// FillInfo then leaves the settings' connection type untouched.
int ConnectionTypeValue(const CString& text) {
    for (const ConnectionTypeName& type : kConnectionTypes)
        if (text == type.text) return type.value;
    return 0;
}

// Adds the settings' last error to a message, so the user learns why (a
// wrong password, a server that does not answer) and not only what.
CString WithReason(const CString& message, const CString& reason) {
    // A message "Cannot open" with reason "Login failed" becomes two paragraphs separated by a
    // blank line. An empty reason leaves the message alone.
    return reason.IsEmpty() ? message : message + u"\n\n" + reason;
}

// Selects the entry of a drop-down list with the text; false when none has
// it.
bool SelectText(QComboBox* box, const CString& text) {
    if (!box) return false;
    // The match is exact and case-sensitive, so "DBO" does not select "dbo".
    const int index = box->findText(quillon::ToQString(text), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index < 0) return false;
    box->setCurrentIndex(index);
    return true;
}

} // namespace

CVekConnectionMSSQL::CVekConnectionMSSQL(int role, CVekWizardStep* parentStep)
    : CVekConnectionMSSQL(1250, role, parentStep) {}

// m_tls starts at 0; the Azure constructor later sets it to 1. Port, schema, connection type and
// character set are not bound; ReadControls and WriteControls move them by hand.
CVekConnectionMSSQL::CVekConnectionMSSQL(int templateId, int role, CVekWizardStep* parentStep)
    : CVekConnection(templateId, parentStep, role) {
    m_tls = 0;
    CVekConnectionMSSQL::ResetMembers();
    ExchangeText(kHost, &m_host);
    ExchangeText(kServerUserName, &m_userName);
    ExchangeText(kServerPassword, &m_password);
    ExchangeText(kDatabase, &m_database);
    ExchangeCheck(kWindowsAuthentication, &m_windowsAuthentication);
    ExchangeCheck(kTls, &m_tls);
}

void CVekConnectionMSSQL::ResetMembers() {
    m_host = u"127.0.0.1";
    m_port = 1433;
    m_userName = u"sa";
    m_password.Empty();
    m_database.Empty();
    m_schema = u"dbo";
    m_connectionType = u"TCP/IP";
    m_windowsAuthentication = 0;
    m_charSet = u"utf8";
}

// The Azure panel turns TLS and encryption on before binding, then resets with its own defaults,
// which leave host and user empty.
CVekConnectionMSSQLAzure::CVekConnectionMSSQLAzure(int role, CVekWizardStep* parentStep)
    : CVekConnectionMSSQL(6407, role, parentStep) {
    m_tls = 1;
    m_encrypt = 1;
    CVekConnectionMSSQLAzure::ResetMembers();
    ExchangeCheck(kEncrypt, &m_encrypt);
}

void CVekConnectionMSSQLAzure::ResetMembers() {
    CVekConnectionMSSQL::ResetMembers();
    m_host.Empty();
    m_userName.Empty();
}

// Both lists are filled before the base init, and WriteControls runs after it so SelectText finds
// the default entries. Every type except TCP/IP is added disabled with the reason as tooltip. The
// disabling needs the combo's model to be a QStandardItemModel, which is QComboBox's default.
bool CVekConnectionMSSQL::OnInitDialog() {
    if (auto* types = GetDlgItemAs<QComboBox>(kConnectionType)) {
        const QString why = QString::fromUtf16(kOnlyTcpIp);
        auto* entries = qobject_cast<QStandardItemModel*>(types->model());
        for (const ConnectionTypeName& type : kConnectionTypes) {
            types->addItem(quillon::ToQString(CString(type.text)));
            QStandardItem* entry = entries ? entries->item(types->count() - 1) : nullptr;
            if (type.value == kTcpIp || !entry) continue;
            entry->setEnabled(false);
            entry->setToolTip(why);
        }
        types->setToolTip(why);
    }
    if (auto* schemas = GetDlgItemAs<QComboBox>(kSchema)) schemas->addItem(QStringLiteral("dbo"));
    const bool result = CVekConnection::OnInitDialog();
    WriteControls();
    return result;
}

// Handles five events: the test button, the refresh button, a database choice (which fills the
// schemas), the Windows-login check, and a change of connection type.
bool CVekConnectionMSSQL::OnCommand(int id, int code) {
    if (id == kTestConnection && code == BN_CLICKED) {
        TestConnection();
        return true;
    }
    if (id == kRefresh && code == BN_CLICKED) {
        FillDatabaseList();
        return true;
    }
    if (id == kDatabase && code == CBN_SELCHANGE) {
        FillSchemaList();
        return true;
    }
    if (id == kWindowsAuthentication && code == BN_CLICKED) {
        ApplyWindowsAuthentication();
        return true;
    }
    if (id == kConnectionType && code == CBN_SELCHANGE) {
        ApplyConnectionType();
        return true;
    }
    return CVekConnection::OnCommand(id, code);
}

// The port is checked before UpdateData because it is not bound. Values such as "0", "70000" or
// "abc" show a message, move the focus, and leave every member unchanged. Surrounding spaces are
// trimmed, so " 1433 " is accepted.
bool CVekConnectionMSSQL::ReadControls() {
    bool ok = false;
    const long port = GetDlgItemText(kPort).trimmed().toLong(&ok);
    if (!ok || port < 1 || port > 65535) {
        Message(kBadPort, tl::MB_OK | tl::MB_ICONWARNING);
        FocusControl(kPort);
        return false;
    }
    if (!UpdateData(true)) return false;
    m_port = port;
    if (auto* schemas = GetDlgItemAs<QComboBox>(kSchema))
        m_schema = quillon::FromQString(schemas->currentText());
    if (auto* types = GetDlgItemAs<QComboBox>(kConnectionType))
        m_connectionType = quillon::FromQString(types->currentText());
    return true;
}

void CVekConnectionMSSQL::WriteControls() {
    UpdateData(false);
    SetDlgItemText(kPort, QString::number(m_port));
    // A schema the list does not hold yet (a loaded session's) joins it.
    if (auto* schemas = GetDlgItemAs<QComboBox>(kSchema); schemas && !m_schema.IsEmpty()) {
        if (!SelectText(schemas, m_schema)) {
            schemas->addItem(quillon::ToQString(m_schema));
            SelectText(schemas, m_schema);
        }
    }
    // If no entry has the text, the selection stays as it was.
    SelectText(GetDlgItemAs<QComboBox>(kConnectionType), m_connectionType);
}

// Auth type 2 means a Windows login and 1 a server login. The database name is set by the callers,
// not here, so TestConnection asks only the server. FillInfo also sets no connection type when the
// text is not in the table.
void CVekConnectionMSSQL::FillInfo(CTLMSSQLDatabaseConnectionInfo& info) {
    info.SetHostName(m_host);
    info.SetHostPort(static_cast<int>(m_port));
    info.SetUserName(m_userName);
    info.SetUserPass(m_password);
    info.SetCharSet(m_charSet);
    info.SetSchema(m_schema);
    info.SetTLS_1_2_Protocol(m_tls);
    info.SetAuthType(m_windowsAuthentication ? 2 : 1);
    if (const int type = ConnectionTypeValue(m_connectionType)) info.SetConnectionType(type);
}

void CVekConnectionMSSQLAzure::FillInfo(CTLMSSQLDatabaseConnectionInfo& info) {
    CVekConnectionMSSQL::FillInfo(info);
    info.SetDatabaseName(m_database);
    // The cast holds because the Azure NewInfo creates Azure settings. Encrypt on gives 1 and off
    // gives 2.
    static_cast<CTLMSSQLAzureDatabaseConnectionInfo&>(info).SetEncryptType(m_encrypt ? 1 : 2);
}

// The Azure panel overrides these factories, so the shared code below creates settings,
// connections and queries of the matching driver.
std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> CVekConnectionMSSQL::NewInfo() const {
    return std::make_unique<CTLMSSQLDatabaseConnectionInfo>();
}

std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> CVekConnectionMSSQLAzure::NewInfo() const {
    return std::make_unique<CTLMSSQLAzureDatabaseConnectionInfo>();
}

std::unique_ptr<CTLMSSQLDatabaseConnection> CVekConnectionMSSQL::NewConnection() const {
    return std::make_unique<CTLMSSQLDatabaseConnection>();
}

std::unique_ptr<CTLMSSQLDatabaseConnection> CVekConnectionMSSQLAzure::NewConnection() const {
    return std::make_unique<CTLMSSQLAzureDatabaseConnection>();
}

std::unique_ptr<CTLMSSQLRecordsetQuery> CVekConnectionMSSQL::NewQuery() const {
    return std::make_unique<CTLMSSQLRecordsetQuery>();
}

std::unique_ptr<CTLMSSQLRecordsetQuery> CVekConnectionMSSQLAzure::NewQuery() const {
    return std::make_unique<CTLMSSQLAzureRecordsetQuery>();
}

void CVekConnectionMSSQL::LoadFromConnectionInfo(CTLDatabaseConnectionInfo* info) {
    // The engine is compared with the panel's own, so a server panel does not load Azure settings
    // and the reverse.
    if (info && info->GetDBType() == GetConnectionDBType()) {
        auto* server = static_cast<CTLMSSQLDatabaseConnectionInfo*>(info);
        m_host = server->GetHostName();
        m_port = server->GetHostPort();
        m_userName = server->GetUserNameW();
        m_password = server->GetUserPass();
        m_database = server->GetDatabaseName();
        m_charSet = server->GetCharSet();
        m_schema = server->GetSchema();
        // A value not in the table keeps the previous type text.
        for (const ConnectionTypeName& type : kConnectionTypes)
            if (type.value == server->GetConnectionType()) m_connectionType = type.text;
        m_windowsAuthentication = server->GetAuthType() == 2 ? 1 : 0;
        m_tls = server->GetTLS_1_2_Protocol();
        if (info->GetDBType() == DB_AZURE)
            m_encrypt =
                static_cast<CTLMSSQLAzureDatabaseConnectionInfo*>(info)->GetEncryptType() == 1 ? 1 : 0;
        // The schema list is cleared, so the loaded schema becomes its only entry.
        if (auto* schemas = GetDlgItemAs<QComboBox>(kSchema)) schemas->clear();
        WriteControls();
        // This runs after WriteControls because it reads the check back through UpdateData(true).
        ApplyWindowsAuthentication();
    } else {
        ResetMembers();
        WriteControls();
    }
}

// Returns null when the port or the controls are invalid. The role goes into the settings.
CTLDatabaseConnectionInfo* CVekConnectionMSSQL::CreateConnectionInfo() {
    if (!ReadControls()) return nullptr;
    std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> info = NewInfo();
    FillInfo(*info);
    info->SetDatabaseName(m_database);
    info->ConnRole(GetRole());
    return info.release();
}

CString CVekConnectionMSSQL::SchemaTablesQuery(const CString& schema) {
    // A Unicode literal, so a name outside the server's code page matches.
    return u"SELECT * FROM INFORMATION_SCHEMA.TABLES WHERE [TABLE_SCHEMA] = " + mssql::QuoteText(schema);
}

// Called on a worker through RunWhileWaiting, so anything Create throws becomes the reason shown
// there. An empty schema answers false without asking the server.
bool CVekConnectionMSSQL::SchemaHasTables(CTLDatabaseConnectionInfo* info) {
    auto* server = static_cast<CTLMSSQLDatabaseConnectionInfo*>(info);
    const CString schema = server->GetSchema();
    if (schema.IsEmpty()) return false;
    std::unique_ptr<CTLMSSQLDatabaseConnection> connection = NewConnection();
    connection->Create(info);
    std::unique_ptr<CTLMSSQLRecordsetQuery> query = NewQuery();
    query->Create(connection.get(), SchemaTablesQuery(schema), 0);
    const bool hasTables = query->GetRecordCount() > 0;
    query.reset(); // before the connection it reads from
    return hasTables;
}

bool CVekConnectionMSSQL::ValidateConnection(CTLDatabaseConnectionInfo* info, bool showMessages) {
    // The driver checks pass 0 for their messages, so on failure this panel shows its own message
    // with the driver's reason. The destination stops after the creation check; the source also
    // needs a schema that holds at least one table.
    if (!info || info->GetDatabaseName().IsEmpty()) {
        if (showMessages) Message(kNoDatabaseName, tl::MB_OK | tl::MB_ICONWARNING);
        FocusControl(kDatabase);
        return false;
    }
    CString reason;
    {
        CTesselInfo tessel(static_cast<QWidget*>(this));
        CWaitDlg wait;
        const bool source = GetRole() == kSource;
        const int ok = source ? tessel.CheckConnection(info, 0, &wait) : tessel.CheckCreation(info, 0, &wait);
        if (!ok) {
            if (showMessages)
                Message(WithReason(quillon::FromQString(
                                       quillon::LoadWindowString(source ? kCannotOpen : kCannotCreate)),
                                   tessel.GetLastErrorString()),
                        tl::MB_OK | tl::MB_ICONWARNING);
            FocusControl(kDatabase);
            return false;
        }
        if (!source) return true;
    }
    // The schema test asks the server too, so it waits on a worker like
    // the checks; a failure of the server is shown, not thrown.
    bool hasTables = false;
    // A thrown failure comes back as reason and is shown as an error. A schema without tables is
    // shown only as a warning.
    if (!RunWhileWaiting([&] { hasTables = SchemaHasTables(info); }, reason)) {
        if (showMessages) Message(reason, tl::MB_OK | tl::MB_ICONERROR);
        return false;
    }
    if (!hasTables) {
        if (showMessages) Message(kNoTablesInSchema, tl::MB_OK | tl::MB_ICONWARNING);
        return false;
    }
    return true;
}

// Controls are read first; a bad port stops here. The check passes 1 so the driver shows its own
// failure, and this method shows the success message.
void CVekConnectionMSSQL::TestConnection() {
    if (!ReadControls()) return;
    std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> info = NewInfo();
    FillInfo(*info); // SQL Server: no database, so only the server is asked
    CTesselInfo tessel(static_cast<QWidget*>(this));
    CWaitDlg wait;
    if (tessel.CheckConnection(info.get(), 1, &wait))
        Message(kConnectionSuccessful, tl::MB_OK | tl::MB_ICONINFORMATION);
}

void CVekConnectionMSSQL::FillDatabaseList() {
    if (!ReadControls()) return;
    std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> info = NewInfo();
    FillInfo(*info);
    // The schema and database are cleared so that listing the databases depends on the server
    // login alone.
    info->SetSchema(CString());
    info->SetDatabaseName(CString());
    CTesselInfo tessel(static_cast<QWidget*>(this));
    CWaitDlg wait;
    auto* box = GetDlgItemAs<QComboBox>(kDatabase);
    // The list is replaced only when the driver returns one, and its first name becomes the edit
    // text. The popup opens either way.
    if (const CStringList* names = tessel.GetDatabaseList(info.get(), 1, &wait); names && box) {
        box->clear();
        for (const CString& name : *names)
            box->addItem(quillon::ToQString(name));
        if (!names->empty()) box->setEditText(quillon::ToQString(names->front()));
    }
    if (box) {
        box->showPopup();
        box->setFocus();
    }
}

void CVekConnectionMSSQL::FillSchemaList() {
    // Schemas can be listed only once a database is named.
    if (!ReadControls() || m_database.IsEmpty()) return;
    std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> info = NewInfo();
    FillInfo(*info);
    info->SetDatabaseName(m_database);
    info->SetSchema(CString());
    CTesselInfo tessel(static_cast<QWidget*>(this));
    CWaitDlg wait;
    const CStringList* schemas = tessel.GetSchemaList(info.get(), 1, &wait);
    auto* box = GetDlgItemAs<QComboBox>(kSchema);
    if (!schemas || !box) return;
    box->clear();
    for (const CString& schema : *schemas)
        box->addItem(quillon::ToQString(schema));
    // "dbo" is chosen when the server lists it; otherwise the first schema is chosen.
    if (!SelectText(box, CString(u"dbo")) && box->count() > 0) box->setCurrentIndex(0);
}

void CVekConnectionMSSQL::ApplyWindowsAuthentication() {
    UpdateData(true);
    for (int id : {kServerUserName, kServerPassword})
        if (auto* edit = GetDlgItemAs<QLineEdit>(id)) edit->setReadOnly(m_windowsAuthentication != 0);
}

void CVekConnectionMSSQL::ApplyConnectionType() {
    // The controls are read first so WriteControls below keeps typed values; a bad port stops the
    // change.
    if (!ReadControls()) return;
    auto* port = GetDlgItemAs<QLineEdit>(kPort);
    if (port) port->setReadOnly(true);
    // The port stays editable only for TCP/IP. The host is replaced: TCP/IP gets DefaultTcpHost()
    // and every other type gets "(local)".
    if (m_connectionType == u"TCP/IP") {
        if (port) port->setReadOnly(false);
        m_host = DefaultTcpHost();
    } else {
        m_host = u"(local)";
    }
    WriteControls();
}
