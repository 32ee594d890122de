// The MS Access connection: opening, creating, deleting and counting (see
// CTLAccessDatabaseConnection.h). The structure walk is in
// CTLAccessTableSet.cpp.
#include "CTLAccessDatabaseConnection.h"

#include "AccessCatalog.h"
#include "CTLFilterInfo.h"
#include "CTLTableInfo.h"
#include "ProcessPrivacy.h"
#include "ado/AdoRecordset.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// A value of a connection text in double quotes, any quote inside doubled:
// the facade's parser then takes ';' and '=' inside it as part of the value.
CString Quoted(const CString& value) {
    CString text = value;
    text.Replace(u"\"", u"\"\"");
    return u"\"" + text + u"\"";
}

std::filesystem::path PathOf(const CString& name) {
    return std::filesystem::path(name.ToUtf8());
}

} // namespace

CTLAccessDatabaseConnection::CTLAccessDatabaseConnection()
    : Connection(std::make_unique<jet::ado::Connection>()) {}

CTLAccessDatabaseConnection::~CTLAccessDatabaseConnection() {
    // A commit that fails here has no caller to tell; close() is the place
    // to see it, and the file is restored by its journal at the next open.
    try {
        if (Connection && Connection->state() == jet::ado::ObjectState::Open) Connection->close();
    } catch (...) {
    }
    tl::ClearSecret(UserPassword);
    tl::ClearSecret(SystemUserPassword);
}

CString CTLAccessDatabaseConnection::FormatConnectionText(const CString& pattern, const CString& database,
                                                          const CString& password) {
    CString text;
    text.Format(pattern.GetString(), Quoted(database), Quoted(password));
    return text;
}

template <class Call>
void CTLAccessDatabaseConnection::WithPattern(const CString& database, const CString& password, Call&& call) {
    // The texts hold the password: their buffers are cleared after use.
    auto withText = [&] {
        CString wide = FormatConnectionText(Pattern, database, password);
        std::string text = wide.ToUtf8();
        tl::ClearSecret(wide);
        const tl::ClearAtEnd clear(text);
        call(text);
    };
    accesscatalog::RunEngineCall([&] {
        try {
            withText();
        } catch (const jet::ado::AdoError& e) {
            if (e.code() != jet::ado::ErrorCode::UnknownProvider || Pattern == kJetPattern) throw;
            Pattern = kJetPattern;
            withText();
        }
    });
}

bool CTLAccessDatabaseConnection::IsOpen() const {
    return Connection && Connection->state() == jet::ado::ObjectState::Open;
}

void CTLAccessDatabaseConnection::Open(const CString& database, const CString& user,
                                       const CString& password) {
    accesscatalog::RunEngineCall([&] {
        if (IsOpen()) Connection->close();
    });
    if (database.IsEmpty()) return;
    const std::string userId = user.ToUtf8();
    WithPattern(database, password, [&](const std::string& text) { Connection->open(text, userId, {}); });
}

void CTLAccessDatabaseConnection::Create(CTLDatabaseConnectionInfo* info, int flag) {
    if (!info) throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    auto* access = dynamic_cast<CTLAccessDatabaseConnectionInfo*>(info);
    if (!access) throw CTLAccessException(ACCESS_ERR_WRONG_ENGINE);
    SystemDatabaseName = access->GetSystemDatabaseName();
    SystemUserName = access->GetSystemUserName();
    SystemUserPassword = access->GetSystemUserPass();
    DatabaseName = access->GetDatabaseName();
    UserName = access->GetUserName();
    UserPassword = access->GetUserPass();
    OpenFlag = flag;
    UseLinkedTables = access->GetUseLinkedTables();
    ReadQueries = access->GetReadQueries();
    if (UserName.IsEmpty()) UserName = u"admin";
    Open(DatabaseName, UserName, UserPassword);
    if (!Settings) Settings.reset(access->Clone());
}

void CTLAccessDatabaseConnection::Create(const CString& systemDatabase, const CString& systemUser,
                                         const CString& systemPassword, const CString& database,
                                         const CString& user, const CString& password, int flag) {
    const CString userName = user.IsEmpty() ? CString(u"admin") : user;
    Open(database, userName, password);
    SystemDatabaseName = systemDatabase;
    SystemUserName = systemUser;
    SystemUserPassword = systemPassword;
    DatabaseName = database;
    UserName = userName;
    UserPassword = password;
    OpenFlag = flag;
    if (!Settings) Settings = std::make_unique<CTLAccessDatabaseConnectionInfo>();
    Settings->SetDatabaseName(DatabaseName);
    Settings->SetUserName(UserName);
    Settings->SetUserPass(UserPassword);
    Settings->SetSystemDatabaseName(SystemDatabaseName);
    Settings->SetSystemUserName(SystemUserName);
    Settings->SetSystemUserPass(SystemUserPassword);
    Settings->SetUseLinkedTables(UseLinkedTables);
    Settings->SetReadQueries(ReadQueries);
}

int CTLAccessDatabaseConnection::TestConnection(const CString&, const CString&, const CString&,
                                                const CString& database, const CString& user,
                                                const CString& password) {
    const std::string userId = user.IsEmpty() ? std::string("admin") : user.ToUtf8();
    jet::ado::Connection test;
    WithPattern(database, password, [&](const std::string& text) { test.open(text, userId, {}); });
    accesscatalog::RunEngineCall([&] {
        if (test.state() == jet::ado::ObjectState::Open) test.close();
    });
    return 1;
}

void CTLAccessDatabaseConnection::NewDB(const CString&, const CString&, const CString&,
                                        const CString& database, const CString&, const CString& password,
                                        int) {
    // The facade refuses an empty name, an existing file and every other
    // case in which it made no file, so a return here means a new file.
    WithPattern(database, password, [](const std::string& text) { jet::ado::Catalog::create(text); });
}

std::int64_t CTLAccessDatabaseConnection::GetPendingChanges() {
    return IsOpen() ? static_cast<std::int64_t>(Connection->database().pendingChanges()) : 0;
}

std::int64_t CTLAccessDatabaseConnection::GetCommittedChanges() {
    return IsOpen() ? static_cast<std::int64_t>(Connection->database().committedChanges()) : 0;
}

void CTLAccessDatabaseConnection::KeepLostCommit(std::exception_ptr failure, bool writeFailed) {
    if (!LostCommit) LostCommit = std::move(failure);
    WriteFailed = WriteFailed || writeFailed;
}

void CTLAccessDatabaseConnection::CommitChanges() {
    accesscatalog::RunEngineCall([&] {
        // Rows a closing recordset failed to commit were reported done:
        // this commit is where their loss is told.
        if (LostCommit) std::rethrow_exception(std::exchange(LostCommit, nullptr));
        if (!IsOpen()) return;
        try {
            Connection->flush();
        } catch (const jet::ado::AdoError& e) {
            if (e.code() == jet::ado::ErrorCode::WriteFailed) WriteFailed = true;
            throw;
        }
    });
}

bool CTLAccessDatabaseConnection::IsWritable() {
    return IsOpen() && Connection->database().writable();
}

bool CTLAccessDatabaseConnection::IsEncrypted() {
    return IsOpen() && Connection->database().pagesEncoded();
}

void CTLAccessDatabaseConnection::SetUseLinkedTables(int value) {
    UseLinkedTables = value;
    if (Settings) Settings->SetUseLinkedTables(value);
}

void CTLAccessDatabaseConnection::SetReadQueries(int value) {
    ReadQueries = value;
    if (Settings) Settings->SetReadQueries(value);
}

void CTLAccessDatabaseConnection::SelectDB(const CString& name) {
    Create(SystemDatabaseName, SystemUserName, SystemUserPassword, name, UserName, UserPassword, OpenFlag);
    DatabaseName = name;
}

void CTLAccessDatabaseConnection::NewDB(const CString& name) {
    NewDB(SystemDatabaseName, SystemUserName, SystemUserPassword, name, UserName, UserPassword, -1);
    DatabaseName = name;
}

void CTLAccessDatabaseConnection::DeleteDB(const CString& name, int) {
    accesscatalog::RunEngineCall([&] {
        if (IsOpen()) Connection->close();
    });
    // Only a file: a folder at that path is not a database to delete.
    std::error_code error;
    const std::filesystem::path path = PathOf(name);
    if (name.IsEmpty() || !std::filesystem::is_regular_file(path, error) ||
        !std::filesystem::remove(path, error))
        throw CTLAccessException(ACCESS_ERR_DELETE_DATABASE);
}

int CTLAccessDatabaseConnection::ExistDB(const CString& name) {
    std::error_code error;
    return !name.IsEmpty() && std::filesystem::exists(PathOf(name), error) ? 1 : 0;
}

std::int64_t CTLAccessDatabaseConnection::GetRecordsCountTable(CTLTableInfo* table, DBRoles role,
                                                               CTLFilterInfo* filter) {
    if (!table) throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    CString name = role == ROLE_SOURCE ? table->GetSrcName() : table->GetName();
    name.Replace(u"]", u"]]");
    CString sql = u"SELECT count(*) FROM [" + name + u"]";
    // A filter's own text in use is what its recordset reads, conditions or
    // not: the count is of the same rows.
    CString own = filter && filter->GetUseSQLQuery() ? filter->GetSQLQuery() : CString();
    if (own.IsEmpty() && filter && !filter->Items.empty()) {
        sql += u" WHERE " + filter->BuildQuery();
    } else if (!own.IsEmpty()) {
        // The filter's own text counts as it stands when it already counts;
        // a SELECT * is made to count. The text goes to the engine as typed:
        // the facade runs nothing but SELECT statements.
        own.MakeUpper();
        const int from = own.Find(u"FROM");
        const int star = own.Find(u'*');
        const int count = own.Find(u"COUNT");
        if (from >= 0 && star >= 0 && star < from && (count < 0 || count > from)) {
            own.Delete(star);
            own.Insert(star, CString(u"COUNT(*)"));
        }
        sql = own;
    }
    std::int64_t rows = 0;
    accesscatalog::RunEngineCall([&] {
        jet::ado::Recordset recordset;
        recordset.open(sql.ToUtf8(), *Connection, jet::ado::CursorType::Keyset,
                       jet::ado::LockType::Optimistic, jet::ado::kCommandText);
        if (recordset.recordCount() == 1) rows = static_cast<std::int32_t>(recordset.field(0).asInt());
        recordset.close();
    });
    return rows;
}
