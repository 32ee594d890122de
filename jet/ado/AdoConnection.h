// AdoConnection: an open Access database as the Access driver sees it - a
// connection made from a provider connection text, with the user, state and
// errors the driver expects - served by our own engine.
//
// Connection text: "key=value" pairs separated by ";". Keys are compared
// without regard to case and trimmed; a value may be put in double or single
// quotes (the quote doubled inside) so that it can hold ";" or "=". Keys used:
//   Provider                     "Microsoft.ACE.OLEDB.12.0" or "Microsoft.Jet.OLEDB.4.0"
//                                (both served by our engine; any other is an error)
//   Data Source                  the database file
//   Jet OLEDB:Database Password  the database password (may be empty)
//   Mode                         "Read" opens the file for reading only
// Other keys (User ID, Password, Persist Security Info, Jet OLEDB:...) and
// other modes are accepted and kept, but change nothing.
//
// Writing: a connection opens its file for writing (the file is then held
// by this process: other processes cannot open it until it closes; other
// connections of this process share it, see Database.h), except when the
// mode is "Read", the file is marked read-only (no write permission bit),
// or it is a Jet 3 file, which are opened for reading; so is a file that
// cannot be had for writing because it is open for reading elsewhere (in
// another process, or by an earlier read-only open of this one). Rows saved by a
// recordset (AddNew/Update, Update of an edited row, Delete) gather in a
// group that is committed once it has changed kGroupPages pages, after
// kGroupRows rows, when a save finds it older than kGroupAge, when a
// recordset or the connection is closed, and by flush(); each commit holds
// whole rows. A save that fails commits the rows
// saved before it, then throws. A connection destroyed without close()
// commits its group too, but a failure there is lost: call close().
//
// Relies on: Database.h (Database), AdoError.h, AdoRecordset.h.
// Guarantees: open() either leaves the connection open or throws AdoError
// with the case of the failure (AdoError.h lists them) and the connection
// closed. The password is never part of an error text. A Connection and the
// recordsets opened on it belong to one thread. A recordset watches the
// database it was opened on (databaseHandle): once the connection is closed,
// reopened or destroyed, reading its rows is AdoError(ObjectClosed), never a
// read of a freed or different database. A catalog is a snapshot and keeps
// no reference.
#pragma once

#include "Database.h"
#include "ado/AdoError.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace jet {
struct SelectStatement;
}

namespace jet::ado {

class Recordset;

// A group's bounds. Its changed pages are what its commit costs (a journal
// record and a write each), so they bound it, at three quarters of the
// spill bound (OpenOptions::spillPages, 4096), so that no group writes into
// the file before its commit (a row adds a few pages); the row bound only
// caps the changes held back; the age bounds how late other connections
// see the rows.
constexpr std::size_t kGroupPages = 3072;
constexpr std::size_t kGroupRows = 100000;
constexpr std::chrono::milliseconds kGroupAge{500};
// The page cache of a file once it is written, in pages (12 MB of 4 KB
// pages; a file opened for reading, or for writing but only read, keeps
// OpenOptions' default). A copy of a million rows took no longer with
// 3072 pages than with 4096, and needed 4 MB less.
constexpr std::size_t kWriteCachePages = 3072;

struct ConnectionString {
    std::map<std::string, std::string> values; // keys in lower case

    // Throws AdoError(BadConnectionText) for an unterminated quote or a pair
    // without "=".
    static ConnectionString parse(const std::string& text);
    // The value of a key (any case); empty when absent.
    std::string get(const std::string& key) const;
    bool has(const std::string& key) const;
};

enum class ObjectState { Closed = 0, Open = 1 };

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the database the connection text names. An empty user becomes
    // "admin". The password argument is the workgroup password, which has no
    // effect on the file (the database password comes from the text).
    void open(const std::string& connectionText, const std::string& userId = {},
              const std::string& password = {});
    // Commits the rows saved so far and closes. A failed commit is thrown
    // (AdoError) and the connection is closed anyway.
    void close();
    // Commits the rows saved so far.
    void flush();
    ObjectState state() const { return database_ ? ObjectState::Open : ObjectState::Closed; }

    const std::string& provider() const { return provider_; }
    const std::string& dataSource() const { return dataSource_; }
    const std::string& user() const { return user_; }

    // Throws AdoError(ObjectClosed) when closed.
    Database& database();
    // The open database as a handle that expires when the connection closes
    // (or is reopened or destroyed). Throws AdoError(ObjectClosed) when closed.
    std::weak_ptr<Database> databaseHandle();
    // Whether `handle` is a handle to the database open now. Takes no
    // reference (no atomic count changes): for the checks an opening per row
    // makes. False when closed.
    bool isOpenDatabase(const std::weak_ptr<Database>& handle) const {
        return database_ && !handle.owner_before(database_) && !database_.owner_before(handle);
    }

    // Runs one statement (a trailing ";" allowed, a second statement
    // refused). A SELECT gives its rows. INSERT, UPDATE and DELETE (the
    // forms SqlParser.h lists) give a closed recordset, as a statement that
    // returns no rows does, and the number of rows they changed in
    // *recordsAffected (cascaded changes not counted); for a SELECT it is
    // left alone. A row change runs in a transaction of its own, committing
    // the connection's group of saved rows first: every row it matches is
    // changed or, when one is refused (a value that does not fit its column,
    // named with its table; a duplicate key; a broken relationship; a row
    // rule), none is and the refusal is thrown. Each value is converted to
    // its column's type as an assigned field value is (AdoFieldConversion.h);
    // NULL is handed to the engine's row rules as it stands. Rows are matched
    // by the same evaluator as a SELECT's, all of them before the first is
    // changed. CREATE, DROP and ALTER throw AdoError(NotSupportedYet), other
    // text AdoError(UnsupportedSql).
    std::unique_ptr<Recordset> execute(const std::string& sql, std::int64_t* recordsAffected = nullptr);

    // The parse of a SELECT text, kept for the next opening of the same text
    // (a text is parsed the same whatever the database holds, so nothing
    // goes stale). Throws SqlError as parseSelect. Several threads may ask.
    std::shared_ptr<const SelectStatement> parsedSelect(const std::string& sql);

private:
    // Shared only so that recordsets can tell when it is gone (weak handles);
    // the connection is its one owner.
    std::shared_ptr<Database> database_;
    std::string provider_;
    std::string dataSource_;
    std::string user_;
    std::mutex parsedLock_;
    std::map<std::string, std::shared_ptr<const SelectStatement>, std::less<>> parsed_; // at most kParsedKept
};

// Turns an engine failure during open into the facade's case (by its kind).
AdoError classifyOpenError(const std::string& path, const Error& e);
// Throws AdoError(UnknownProvider) unless `provider` is one of the two served.
void requireServedProvider(const std::string& provider);
// Turns an engine failure while reading `table` of the database at `path`
// into the facade's case (by its kind).
AdoError classifyReadError(const std::string& path, const std::string& table, bool linked, const Error& e);
// Turns an engine failure while writing rows into the facade's case.
AdoError classifyWriteError(const std::string& path, const Error& e);

} // namespace jet::ado
