// AdoConnection: connection text parsing, opening and the mapping of engine
// failures to the facade's error cases.
//
// Row-changing statements are parsed by SqlParser, matched with its
// evaluator and carried out through the engine's row writes, one
// transaction per statement.
//
// Relies on: Database.h, AdoRecordset.h, AdoFieldConversion.h, SqlParser.h.
// Guarantees: see AdoConnection.h. Engine failures map to the facade's cases
// by their kind (jet::ErrorKind); anything without a case of its own is
// CorruptFile, so no failure is lost.
#include "ado/AdoConnection.h"

#include "ado/AdoFieldConversion.h"
#include "ado/AdoRecordset.h"
#include "common/NameRule.h"
#include "sql/SqlParser.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unistd.h>
#include <variant>

namespace jet::ado {
namespace {

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmedText(const std::string& s) {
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
                trimmedText(text.substr(i, semi == std::string::npos ? std::string::npos : semi - i));
            if (!rest.empty()) throw AdoError(ErrorCode::BadConnectionText, "\"" + rest + "\" has no value");
            if (semi == std::string::npos) break;
            i = semi + 1;
            continue;
        }
        const std::string key = lower(trimmedText(text.substr(i, eq - i)));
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
            value = trimmedText(text.substr(j, end == std::string::npos ? std::string::npos : end - j));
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
        lower(trimmedText(cs.get("Mode"))) == "read" || markedReadOnly || ::access(path.c_str(), W_OK) != 0;
    // A file open for writing has one cache, shared by its connections; its
    // rows are written group after group, each touching the same index pages
    // again, which a cache of the default size has let go of by then. It
    // grows so at the first write: a file only read (a copy's source) keeps
    // the default.
    options.writeCachePages = kWriteCachePages;
    try {
        try {
            database_ = Database::open(path, options);
        } catch (const Error& e) {
            // A Jet 3 file is only ever read; a file another program is
            // writing refuses this open either way (Locked again).
            if (options.readOnly || (e.kind() != ErrorKind::Unsupported && e.kind() != ErrorKind::Locked))
                throw;
            options.readOnly = true;
            database_ = Database::open(path, options);
        }
        database_->setGroupCommit(kGroupRows, kGroupAge, kGroupPages);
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

namespace {

class CursorView : public RowView {
public:
    explicit CursorView(const TableCursor& c) : cursor_(c) {}
    const Value& value(std::size_t column) const override { return cursor_.value(column); }

private:
    const TableCursor& cursor_;
};

// A constant of the statement as the value a field would be assigned.
Variant literalVariant(const Value& v) {
    if (const auto* b = std::get_if<bool>(&v.data)) return Variant::fromBool(*b);
    if (const auto* i = std::get_if<std::int64_t>(&v.data)) return Variant::fromInt(VarType::I8, *i);
    if (const auto* d = std::get_if<double>(&v.data)) return Variant::fromDouble(VarType::R8, *d);
    if (const auto* t = std::get_if<DateTime>(&v.data)) return Variant::fromDouble(VarType::Date, t->days);
    if (const auto* s = std::get_if<std::u16string>(&v.data)) return Variant::fromText(*s);
    if (const auto* b = std::get_if<Bytes>(&v.data)) return Variant::fromBytes(*b);
    return Variant::null();
}

// The constant converted to the column's type. The column is named with its
// table so that a refusal says where the value was going. NULL goes to the
// engine as it stands: whether the column takes it is a rule of the row.
Value columnValue(const Value& literal, const Column& column, const std::string& table) {
    if (literal.isNull()) return Value{};
    Column named = column;
    named.name = table + "." + column.name;
    return storedValue(convertForColumn(literalVariant(literal), named), named);
}

std::size_t columnIndex(const TableDef& def, const std::string& name) {
    for (std::size_t i = 0; i < def.columns.size(); ++i)
        if (sameName(def.columns[i].name, name)) return i;
    throw SqlError("Unknown column [" + name + "] in table [" + def.name + "]");
}

// The statement's values by column position; columns not given stay NULL.
std::vector<std::optional<Value>> assignedValues(const TableDef& def, const std::vector<std::string>& names,
                                                 const std::vector<const Value*>& literals) {
    std::vector<std::optional<Value>> out(def.columns.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t at = columnIndex(def, names[i]);
        if (out[at]) throw SqlError("Column [" + def.columns[at].name + "] is given more than once");
        out[at] = columnValue(*literals[i], def.columns[at], def.name);
    }
    return out;
}

// Every row the condition selects, found before any is changed so that a
// change never brings a row into (or out of) the same statement's reach.
std::vector<RowLocation> matchingRows(Database& db, const TableDef& def, std::unique_ptr<Condition>& where) {
    SelectStatement select;
    select.table = def.name;
    select.where = std::move(where);
    const BoundSelect bound(select, def);
    std::vector<RowLocation> found;
    // A script's statement names its row by every field, keys among them:
    // an index on some of them saves a scan per statement.
    if (!bound.narrowingEqualities().empty()) {
        std::vector<KeyValue> keys;
        for (const auto& eq : bound.narrowingEqualities())
            keys.push_back({def.columns[eq.column].name, eq.constant});
        const KeyLookup hits = db.findRows(def.name, keys, false);
        if (hits.usedIndex()) {
            for (const RowLocation& at : hits.rows)
                if (bound.matches(ValuesRow(db.readRow(def.name, at)))) found.push_back(at);
            return found;
        }
    }
    std::unique_ptr<TableCursor> cursor = db.openCursor(def.name);
    const CursorView row(*cursor);
    while (cursor->next())
        if (bound.matches(row)) found.push_back(cursor->location());
    return found;
}

// The row at `at` now, or nullopt when a cascade of this same statement
// removed it.
std::optional<std::vector<Value>> rowNow(Database& db, const std::string& table, RowLocation at) {
    try {
        return db.readRow(table, at);
    } catch (const Error& e) {
        if (e.kind() != ErrorKind::NotFound) throw;
        return std::nullopt;
    }
}

std::int64_t runInsert(Database& db, const TableDef& def, const InsertStatement& st) {
    std::vector<std::string> names = st.columns;
    if (names.empty()) {
        if (st.values.size() != def.columns.size())
            throw SqlError("INSERT gives " + std::to_string(st.values.size()) + " values for the " +
                           std::to_string(def.columns.size()) + " columns of table [" + def.name + "]");
        for (const auto& c : def.columns)
            names.push_back(c.name);
    }
    std::vector<const Value*> literals;
    for (const auto& v : st.values)
        literals.push_back(&v);
    std::vector<Value> row;
    for (auto& v : assignedValues(def, names, literals))
        row.push_back(v ? std::move(*v) : Value{});
    db.insertRow(def.name, std::move(row));
    return 1;
}

std::int64_t runUpdate(Database& db, const TableDef& def, UpdateStatement& st) {
    std::vector<std::string> names;
    std::vector<const Value*> literals;
    for (const auto& a : st.assignments) {
        names.push_back(a.column);
        literals.push_back(&a.value);
    }
    const std::vector<std::optional<Value>> sets = assignedValues(def, names, literals);
    std::int64_t changed = 0;
    for (const RowLocation at : matchingRows(db, def, st.where)) {
        std::optional<std::vector<Value>> row = rowNow(db, def.name, at);
        if (!row) continue;
        for (std::size_t i = 0; i < sets.size(); ++i)
            if (sets[i]) (*row)[i] = *sets[i];
        db.updateRow(def.name, at, std::move(*row));
        ++changed;
    }
    return changed;
}

std::int64_t runDelete(Database& db, const TableDef& def, DeleteStatement& st) {
    std::int64_t changed = 0;
    for (const RowLocation at : matchingRows(db, def, st.where)) {
        if (!rowNow(db, def.name, at)) continue;
        db.deleteRow(def.name, at);
        ++changed;
    }
    return changed;
}

} // namespace

std::shared_ptr<const SelectStatement> Connection::parsedSelect(const std::string& sql) {
    // Few texts are opened again and again (one per table a run reads by
    // key); the kept parses are dropped together when there are more.
    constexpr std::size_t kParsedKept = 64;
    {
        std::lock_guard<std::mutex> guard(parsedLock_);
        auto it = parsed_.find(sql);
        if (it != parsed_.end()) return it->second;
    }
    auto statement = std::make_shared<const SelectStatement>(parseSelect(sql));
    std::lock_guard<std::mutex> guard(parsedLock_);
    if (parsed_.size() >= kParsedKept) parsed_.clear();
    parsed_.emplace(sql, statement);
    return statement;
}

std::unique_ptr<Recordset> Connection::execute(const std::string& sql, std::int64_t* recordsAffected) {
    Database& db = database();
    std::string first;
    for (char c : sql) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == '[' || c == '*') {
            if (first.empty() && std::isspace(static_cast<unsigned char>(c))) continue;
            break;
        }
        first += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (first == "CREATE" || first == "DROP" || first == "ALTER")
        throw AdoError(ErrorCode::NotSupportedYet, "Running " + first + " statements");
    if (first != "INSERT" && first != "UPDATE" && first != "DELETE") {
        auto rs = std::make_unique<Recordset>();
        rs->open(sql, *this);
        return rs;
    }

    Statement statement;
    try {
        statement = parseStatement(sql);
    } catch (const SqlError& e) {
        throw AdoError(ErrorCode::UnsupportedSql, e.what());
    }
    const std::string table = std::visit([](const auto& st) { return st.table; }, statement);
    const TableInfo* info = db.findTable(table);
    if (!info) throw AdoError(ErrorCode::UnknownTable, table);
    if (info->kind == TableKind::Linked || info->kind == TableKind::LinkedOdbc)
        throw AdoError(ErrorCode::NotUpdatable, "'" + info->name + "' is a linked table");
    if (!db.writable())
        throw AdoError(ErrorCode::NotUpdatable, "the database '" + db.path() + "' is open for reading only");

    std::int64_t changed = 0;
    try {
        const TableDef& def = db.tableDef(info->name);
        db.beginTransaction();
        try {
            if (auto* insert = std::get_if<InsertStatement>(&statement))
                changed = runInsert(db, def, *insert);
            if (auto* update = std::get_if<UpdateStatement>(&statement))
                changed = runUpdate(db, def, *update);
            if (auto* remove = std::get_if<DeleteStatement>(&statement))
                changed = runDelete(db, def, *remove);
            db.commit();
        } catch (...) {
            // All rows or none: the rows changed before the refused one go too.
            if (db.inTransaction()) db.rollback();
            throw;
        }
    } catch (const SqlError& e) {
        throw AdoError(ErrorCode::UnsupportedSql, e.what());
    } catch (const Error& e) {
        throw classifyWriteError(db.path(), e);
    }
    if (recordsAffected) *recordsAffected = changed;
    return std::make_unique<Recordset>();
}

} // namespace jet::ado
