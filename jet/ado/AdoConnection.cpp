// AdoConnection: connection text parsing, opening and the mapping of engine
// failures to the facade's error cases.
//
// Relies on: Database.h, AdoRecordset.h, SqlParser.h.
// Guarantees: see AdoConnection.h. Engine failures map to the facade's cases
// by their kind (jet::ErrorKind); anything without a case of its own is
// CorruptFile, so no failure is lost.
#include "ado/AdoConnection.h"

#include "ado/AdoRecordset.h"
#include "sql/SqlParser.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace jet::ado {
namespace {

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

} // namespace

ConnectionString ConnectionString::parse(const std::string& text) {
    ConnectionString cs;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const std::size_t eq = text.find('=', i);
        const std::size_t semi = text.find(';', i);
        if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
            const std::string rest =
                trim(text.substr(i, semi == std::string::npos ? std::string::npos : semi - i));
            if (!rest.empty()) throw AdoError(ErrorCode::BadConnectionText, "\"" + rest + "\" has no value");
            if (semi == std::string::npos) break;
            i = semi + 1;
            continue;
        }
        const std::string key = lower(trim(text.substr(i, eq - i)));
        if (key.empty()) throw AdoError(ErrorCode::BadConnectionText, "a value without a key");
        std::size_t j = eq + 1;
        while (j < n && text[j] == ' ')
            ++j;
        std::string value;
        if (j < n && (text[j] == '"' || text[j] == '\'')) {
            const char q = text[j++];
            for (;;) {
                if (j >= n)
                    throw AdoError(ErrorCode::BadConnectionText,
                                   "unterminated quote in the value of \"" + key + "\"");
                if (text[j] == q) {
                    if (j + 1 < n && text[j + 1] == q) {
                        value += q;
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                value += text[j++];
            }
            while (j < n && text[j] == ' ')
                ++j;
            if (j < n && text[j] != ';')
                throw AdoError(ErrorCode::BadConnectionText,
                               "text after the quoted value of \"" + key + "\"");
            i = j + 1;
        } else {
            const std::size_t end = text.find(';', j);
            value = trim(text.substr(j, end == std::string::npos ? std::string::npos : end - j));
            i = end == std::string::npos ? n : end + 1;
        }
        cs.values[key] = value;
    }
    return cs;
}

std::string ConnectionString::get(const std::string& key) const {
    const auto it = values.find(lower(key));
    return it == values.end() ? std::string() : it->second;
}

bool ConnectionString::has(const std::string& key) const {
    return values.count(lower(key)) != 0;
}

void requireServedProvider(const std::string& provider) {
    const std::string p = lower(provider);
    if (p.rfind("microsoft.ace.oledb.", 0) != 0 && p.rfind("microsoft.jet.oledb.4.0", 0) != 0)
        throw AdoError(ErrorCode::UnknownProvider, provider);
}

AdoError classifyOpenError(const std::string& path, const Error& e) {
    const std::string m = e.what();
    switch (e.kind()) {
    case ErrorKind::Encrypted:
        return AdoError(ErrorCode::EncryptedFile, path,
                        m.substr(m.find(": ") == std::string::npos ? 0 : m.find(": ") + 2));
    case ErrorKind::WrongPassword:
        return AdoError(ErrorCode::WrongPassword, path);
    case ErrorKind::NotAccessFile:
        return AdoError(ErrorCode::NotAccessFile, path,
                        m.substr(m.find(": ") == std::string::npos ? 0 : m.find(": ") + 2));
    case ErrorKind::FileNotFound:
        return AdoError(ErrorCode::MissingFile, path);
    case ErrorKind::Locked:
        return AdoError(ErrorCode::LockedFile, path, m);
    default:
        return AdoError(ErrorCode::CorruptFile, path, m);
    }
}

AdoError classifyReadError(const std::string& path, const std::string& table, bool linked, const Error& e) {
    switch (e.kind()) {
    case ErrorKind::Unsupported:
        return AdoError(ErrorCode::UnsupportedSql, e.what());
    case ErrorKind::LinkUnreachable:
        return AdoError(ErrorCode::LinkUnreachable, table, e.what());
    case ErrorKind::FileNotFound:
    case ErrorKind::NotAccessFile:
    case ErrorKind::WrongPassword:
    case ErrorKind::Encrypted:
    case ErrorKind::Locked:
        // Only a linked table's target is opened while reading.
        if (linked) return AdoError(ErrorCode::LinkUnreachable, table, e.what());
        return AdoError(ErrorCode::CorruptFile, path, e.what());
    default:
        return AdoError(ErrorCode::CorruptFile, path, e.what());
    }
}

AdoError classifyWriteError(const std::string& path, const Error& e) {
    switch (e.kind()) {
    case ErrorKind::InvalidArgument:
        return AdoError(ErrorCode::RowRefused, e.what());
    case ErrorKind::Integrity:
        return AdoError(ErrorCode::IntegrityViolation, e.what());
    case ErrorKind::Unsupported:
        return AdoError(ErrorCode::NotUpdatable, e.what());
    case ErrorKind::Locked:
        return AdoError(ErrorCode::LockedFile, path, e.what());
    case ErrorKind::Io:
        return AdoError(ErrorCode::WriteFailed, path, e.what());
    default:
        return AdoError(ErrorCode::CorruptFile, path, e.what());
    }
}

Connection::Connection() = default;

Connection::~Connection() {
    // The group is committed by the database's destructor; close() is the
    // call that reports a failure.
}

void Connection::open(const std::string& connectionText, const std::string& userId, const std::string&) {
    if (database_) throw AdoError(ErrorCode::AlreadyOpen, {});
    const ConnectionString cs = ConnectionString::parse(connectionText);
    const std::string provider = cs.get("Provider");
    requireServedProvider(provider);
    const std::string path = cs.get("Data Source");
    if (path.empty()) throw AdoError(ErrorCode::BadConnectionText, "no Data Source");

    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw AdoError(ErrorCode::MissingFile, path);
    if (std::filesystem::is_directory(path, ec)) throw AdoError(ErrorCode::NotAccessFile, path, "a folder");
    if (::access(path.c_str(), R_OK) != 0) throw AdoError(ErrorCode::LockedFile, path, std::strerror(errno));

    OpenOptions options;
    options.password = cs.get("Jet OLEDB:Database Password");
    // Read-only when asked, or when the file is marked so (checked on the
    // permission bits, which hold even for a user the system lets write).
    const auto perms = std::filesystem::status(path, ec).permissions();
    const bool markedReadOnly =
        (perms & (std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                  std::filesystem::perms::others_write)) == std::filesystem::perms::none;
    options.readOnly =
        lower(trim(cs.get("Mode"))) == "read" || markedReadOnly || ::access(path.c_str(), W_OK) != 0;
    try {
        try {
            database_ = Database::open(path, options);
        } catch (const Error& e) {
            // A Jet 3 file is only ever read; a file that others (readers of
            // this process among them) hold is opened for reading alongside
            // them, and its recordsets refuse changes.
            if (options.readOnly || (e.kind() != ErrorKind::Unsupported && e.kind() != ErrorKind::Locked))
                throw;
            options.readOnly = true;
            database_ = Database::open(path, options);
        }
        database_->setGroupCommit(kGroupRows, kGroupAge);
    } catch (const Error& e) {
        database_.reset();
        throw classifyOpenError(path, e);
    }
    provider_ = provider;
    dataSource_ = path;
    user_ = userId.empty() ? "admin" : userId;
}

void Connection::flush() {
    Database& db = database();
    try {
        db.flush();
    } catch (const Error& e) {
        throw classifyWriteError(db.path(), e);
    }
}

void Connection::close() {
    if (!database_) return;
    std::shared_ptr<Database> db = std::move(database_);
    try {
        db->flush();
    } catch (const Error& e) {
        throw classifyWriteError(db->path(), e);
    }
}

Database& Connection::database() {
    if (!database_) throw AdoError(ErrorCode::ObjectClosed, {});
    return *database_;
}

std::weak_ptr<Database> Connection::databaseHandle() {
    database();
    return database_;
}

std::unique_ptr<Recordset> Connection::execute(const std::string& sql) {
    database();
    std::string first;
    for (char c : sql) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (first.empty()) continue;
            break;
        }
        first += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (first == "INSERT" || first == "UPDATE" || first == "DELETE" || first == "CREATE" || first == "DROP" ||
        first == "ALTER")
        throw AdoError(ErrorCode::NotSupportedYet, "Running " + first + " statements");
    auto rs = std::make_unique<Recordset>();
    rs->open(sql, *this);
    return rs;
}

} // namespace jet::ado
