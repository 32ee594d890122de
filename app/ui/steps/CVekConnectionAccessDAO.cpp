// CVekConnectionAccessDAO: the Access panel (see the header).
#include "CVekConnectionAccessDAO.h"

#include "CTLAccessDatabaseConnectionInfo.h"
#include "CTesselInfo.h"
#include "CWaitDlg.h"
#include "FilePicker.h"
#include "MessageHook.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QFileInfo>
#include <memory>

namespace {

// Control ids of template 1000. Every lookup below goes through GetDlgItem and checks for null, so
// an id the template lacks is skipped rather than dereferenced.
enum : int {
    kLabelUser = 1001,
    kLabelPassword = 1002,
    kLabelDatabase = 1003,
    kLabelSystemUser = 1004,
    kLabelSystemPassword = 1005,
    kLabelSystemDatabase = 1006,
    kWorkGroupBox = 1007,
    kUserName = 1008,
    kPassword = 1009,
    kDatabasePath = 1010,
    kSystemUserName = 1011,
    kSystemPassword = 1012,
    kSystemDatabasePath = 1013,
    kUseWorkGroups = 1014,
    kChooseDatabase = 1015,
    kChooseSystemDatabase = 1016,
    kUseLinkedTables = 1017,
    kReadQueries = 2842,
};

// The system-database (workgroup) controls. LayoutForWorkGroups shows all of them when the
// workgroup check is on and hides all of them when it is off.
const int kWorkGroupControls[] = {kLabelSystemUser,    kLabelSystemPassword, kLabelSystemDatabase,
                                  kWorkGroupBox,       kSystemUserName,      kSystemPassword,
                                  kSystemDatabasePath, kChooseSystemDatabase};

// The filters of the database file, in the order the extension rule counts
// them.
const QStringList kDatabaseFilters = {QStringLiteral("MDB (*.mdb)"), QStringLiteral("ACCDB (*.accdb)"),
                                      QStringLiteral("All files (*.*)")};

} // namespace

// ResetMembers runs before the bindings, so the first UpdateData(false) shows user "admin" with
// linked tables and queries on. Each Exchange call ties a control id to a member: UpdateData(true)
// copies controls into members, and UpdateData(false) copies members into controls.
CVekConnectionAccessDAO::CVekConnectionAccessDAO(int role, CVekWizardStep* parentStep)
    : CVekConnection(1000, parentStep, role) {
    ResetMembers();
    ExchangeCheck(kUseWorkGroups, &m_useWorkGroups);
    ExchangeCheck(kUseLinkedTables, &m_useLinkedTables);
    ExchangeCheck(kReadQueries, &m_readQueries);
    ExchangeText(kUserName, &m_userName);
    ExchangeText(kPassword, &m_password);
    ExchangeText(kDatabasePath, &m_databasePath);
    ExchangeText(kSystemUserName, &m_systemUserName);
    ExchangeText(kSystemPassword, &m_systemUserPass);
    ExchangeText(kSystemDatabasePath, &m_systemDatabasePath);
}

// These defaults serve both construction and LoadFromConnectionInfo when it gets null or settings
// of another engine. Workgroups are off, linked tables and queries are on, and every path and
// password is empty.
void CVekConnectionAccessDAO::ResetMembers() {
    m_useWorkGroups = 0;
    m_useLinkedTables = 1;
    m_readQueries = 1;
    m_userName = u"admin";
    m_password.Empty();
    m_databasePath.Empty();
    m_systemUserName.Empty();
    m_systemUserPass.Empty();
    m_systemDatabasePath.Empty();
}

// The base init runs first so the controls exist before the layout moves and hides them.
bool CVekConnectionAccessDAO::OnInitDialog() {
    const bool result = CVekConnection::OnInitDialog();
    LayoutForWorkGroups();
    return result;
}

bool CVekConnectionAccessDAO::OnCommand(int id, int code) {
    // Only button clicks are handled here. Anything else, Cancel included, goes on to the base.
    if (code == BN_CLICKED) {
        switch (id) {
        case kUseWorkGroups:
            // The check box's new state must reach m_useWorkGroups before the layout reads it.
            // Without this step the layout would follow the previous state.
            UpdateData(true);
            LayoutForWorkGroups();
            return true;
        case kChooseDatabase:
            ChooseDatabaseFile();
            return true;
        case kChooseSystemDatabase:
            ChooseSystemDatabaseFile();
            return true;
        default:
            break;
        }
    }
    return CVekConnection::OnCommand(id, code);
}

void CVekConnectionAccessDAO::LayoutForWorkGroups() {
    const bool on = m_useWorkGroups != 0;
    for (int id : kWorkGroupControls)
        if (QWidget* control = GetDlgItem(id)) control->setVisible(on);
    // Each control keeps its vertical place; only its horizontal span moves
    // to leave room for the workgroup box, or to take the whole width.
    auto span = [this](int id, int left, int right) {
        if (QWidget* control = GetDlgItem(id)) {
            QRect r = control->geometry();
            control->setGeometry(left, r.y(), right - left, r.height());
        }
    };
    // Without the box the controls end 14 px short of the panel's right
    // edge, with it at the box's left.
    const int left = on ? 9 : 40;
    // With workgroups on, the controls run from x 9 to 279, which leaves the right side for the
    // box. With workgroups off, they run from 40 to 14 px short of the panel edge; a 400 px panel
    // gives 40 to 386.
    const int right = on ? 279 : width() - 14;
    for (int id : {kLabelUser, kLabelPassword, kLabelDatabase, kUserName, kPassword})
        span(id, left, right);
    // The path edit ends 26 px short and the browse button takes the last 21 px, so a 5 px gap
    // separates them. With right 279, the edit spans 9 to 253 and the button 258 to 279.
    span(kDatabasePath, left, right - 26);
    span(kChooseDatabase, right - 21, right);
}

void CVekConnectionAccessDAO::ChooseDatabaseFile() {
    const quillon::FileChoice choice =
        quillon::PickFile(this, kDatabaseFilters, quillon::ToQString(m_databasePath));
    // An empty path means the picker was cancelled, and the members stay as they were.
    if (choice.path.isEmpty()) return;
    // The controls are read first so that text typed into other fields survives the
    // UpdateData(false) below, which rewrites every bound control.
    UpdateData(true);
    QString path = choice.path;
    // An extension is added only when the name has none, and the filter decides which one. Index 0
    // adds .mdb, index 1 adds .accdb, and "All files" adds nothing. "sales" picked under ACCDB
    // becomes "sales.accdb", while "sales.old" stays as it is.
    if (QFileInfo(path).suffix().isEmpty()) {
        if (choice.filterIndex == 0) path += QStringLiteral(".mdb");
        if (choice.filterIndex == 1) path += QStringLiteral(".accdb");
    }
    m_databasePath = quillon::FromQString(path);
    UpdateData(false);
}

void CVekConnectionAccessDAO::ChooseSystemDatabaseFile() {
    // There is one filter only, so a name without an extension always gets .mdw.
    const QStringList filters = {quillon::LoadWindowString(5002) + QStringLiteral(" (*.mdw)")};
    const quillon::FileChoice choice = quillon::PickFile(this, filters, QStringLiteral("*.mdw"));
    if (choice.path.isEmpty()) return;
    UpdateData(true);
    QString path = choice.path;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".mdw");
    m_systemDatabasePath = quillon::FromQString(path);
    UpdateData(false);
}

// The static_cast relies on the engine check just before it.
void CVekConnectionAccessDAO::LoadFromConnectionInfo(CTLDatabaseConnectionInfo* info) {
    if (info && info->GetDBType() == DB_ACCESS) {
        auto* access = static_cast<CTLAccessDatabaseConnectionInfo*>(info);
        m_databasePath = access->GetDatabaseName();
        m_userName = access->GetUserName();
        m_password = access->GetUserPass();
        m_systemDatabasePath = access->GetSystemDatabaseName();
        m_systemUserName = access->GetSystemUserName();
        m_systemUserPass = access->GetSystemUserPass();
        m_useWorkGroups = access->GetUseWorkGroups();
        m_useLinkedTables = access->GetUseLinkedTables();
        m_readQueries = access->GetReadQueries();
    } else {
        ResetMembers();
    }
    LayoutForWorkGroups();
    UpdateData(false);
    // The linked-tables option shows on the source side only. The read-queries box is always
    // hidden, yet its member still goes into the settings.
    if (QWidget* linked = GetDlgItem(kUseLinkedTables)) linked->setVisible(GetRole() == kSource);
    if (QWidget* queries = GetDlgItem(kReadQueries)) queries->setVisible(false);
}

CTLDatabaseConnectionInfo* CVekConnectionAccessDAO::CreateConnectionInfo() {
    // Returns null when the controls cannot be read. Otherwise release() hands the new object to
    // the caller.
    if (!UpdateData(true)) return nullptr;
    auto info = std::make_unique<CTLAccessDatabaseConnectionInfo>();
    info->SetDatabaseName(m_databasePath);
    info->SetUserName(m_userName);
    info->SetUserPass(m_password);
    info->SetSystemDatabaseName(m_systemDatabasePath);
    info->SetSystemUserName(m_systemUserName);
    info->SetSystemUserPass(m_systemUserPass);
    info->SetUseWorkGroups(m_useWorkGroups);
    info->SetUseLinkedTables(m_useLinkedTables);
    info->SetReadQueries(m_readQueries);
    return info.release();
}

bool CVekConnectionAccessDAO::ValidateConnection(CTLDatabaseConnectionInfo* info, bool showMessages) {
    // A missing database name fails without asking the driver. The focus moves to the path even
    // when messages are off.
    if (!info || info->GetDatabaseName().IsEmpty()) {
        if (showMessages) Message(4105, tl::MB_OK | tl::MB_ICONWARNING);
        FocusControl(kDatabasePath);
        return false;
    }
    CTesselInfo tessel(static_cast<QWidget*>(this));
    CWaitDlg wait;
    // The core library shows its own message when the check fails.
    const int ok = GetRole() == kSource ? tessel.CheckConnection(info, showMessages, &wait)
                                        : tessel.CheckCreation(info, showMessages, &wait);
    // The focus goes to the path so the user can correct the file.
    if (!ok) {
        FocusControl(kDatabasePath);
        return false;
    }
    return true;
}
