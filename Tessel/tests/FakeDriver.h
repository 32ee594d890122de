// FakeDriver: a small in-memory driver for the core library's tests, built on
// the model's test engine, with fault injection.
//
// An entry (FakeEntry) serves one engine kind; tests install it under any
// kind through the registry's test hook, so the fake can stand in for a file
// engine (2), a server (8) or the cloud server (20) as well as its own kind
// (77). What it does is steered by one process-wide FakeState:
//  - a fault on one kind of object ("Connection", "TableSet", "Table",
//    "Field", "Recordset", "Function", "Query", "RecordsetQuery"): its
//    opening (or constructor) throws the fake's driver exception, throws
//    another exception, or blocks until released;
//  - the server version text and the rows every SQL query returns;
//  - the databases that exist;
//  - tables with rows (a total and a filtered count), found by name.
// A fault may also be set on the n-th call of its kind only, and may make
// that call sleep briefly. Installed as a server (8 or 20) the fake's
// recordsets page (offset, count, order text); as any other kind they hold
// every row the filter selects, whatever page is asked for. Row counts and
// recordset openings are recorded with the calling thread and connection,
// and a connection used by two threads at once is counted as a violation.
// It records the SQL texts run, the databases created and opened, the recordset
// arguments and the init and destroy calls, and counts live driver objects.
//
// Tables may also hold data (DefineTable, AddRow): named columns with a type
// tag, rows of texts or NULLs, a primary key whose duplicates an insert
// refuses, index and foreign-key names. Over such a table the fake's tables
// answer field positions and their own description, its table set creates
// (under server settings, in their schema only), drops and empties tables,
// and its recordsets read rows (filters of "=" and the other operators
// joined by AND and OR, AND binding first; an unknown column is refused),
// delete the rows of a filter at once (DeleteRows), page them (server
// kinds, Quant-sized pages through GetNextRecordset; other kinds hold every
// row from the start), insert singly or in bulk (or, set so, refuse the bulk
// path as a file engine does), update, delete, and give a script text per
// written row. As the drivers do, AddNew and Edit first store a row still
// being added (Update(0) cancels it).
// Single values can be refused ("value refused") when they are given, or
// when their bulk batch is written (the batch's result naming the row and
// its key; the other rows are stored); batches can be written late (at the
// next batch or FinishBatches), and faults can be set on
// "AddNew", "SetFieldValue", "Update", "Delete", "Diff", "NextPage", "Finish" and on
// the recordsets of one table ("Recordset:<table>"). Every change of
// structure or rows, and every function and view written, is logged in
// order (Ops).
// Triggers: a table's triggers (a_i_, a_u_, a_d_ and its name) are kept by
// name; while one is present, the fake's writes to the table record the
// change in the history table of the table's database ("history_store",
// one per database, held as "<database>.history_store"), one row per table
// and key as the server drivers' triggers do, unless the recordset's
// ApplyFlag is set. The time recorded is a clock the test sets. A hook can
// run another session's work between any two of the engine's driver calls.
// Trigger creation can fail ("CreateTrigger"), a kind can report no
// triggers (FakeEntry::HaveTriggers), and the history builders can be
// switched off, as a driver without history has none.
// The state is guarded by a lock, so workers may use the fake while the test
// thread reads it. A Watchdog turns a hang into a failure.
#pragma once

#include "MinimalDriver.h"
#include "TestEngine.h"

#include "CTLMSSQLDatabaseConnectionInfo.h"
#include "CTLMSSQLTableInfo.h"
#include "EngineEntry.h"
#include "Event.h"
#include "KeyFragment.h"
#include "TesselSeams.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Readable CString values in test failures.
inline void PrintTo(const CString& text, std::ostream* out) {
    *out << '"' << text.ToUtf8() << '"';
}

namespace fake {

using testengine::DB_TEST;

// ConnectionLost throws the fake's driver exception marked as a lost
// connection; set without an nth call it strikes every later call of its
// kind, as a connection that is gone does.
enum class FaultMode { None, DriverException, OtherException, Block, Sleep, ConnectionLost };

struct RecordsetCall {
    CTLFilterInfo* filter = nullptr;
    std::int64_t offset = -1;
    int count = -1;
    CString orderBy;
};

// A call on a table's rows: a count ("Count") or a recordset ("Recordset").
struct RowCall {
    std::string what;
    CString table;
    std::thread::id thread;
    const void* connection = nullptr;
    CString filter; // the filter's text, empty without one
    std::int64_t offset = 0;
    int count = 0;
    CString orderBy;
    std::int64_t rows = 0; // rows counted or held
    // A page asked for with a filter: the recordset was opened with that
    // filter object holding the same conditions.
    bool openedFilter = false;
};

struct FakeRows {
    std::int64_t total = 0;
    std::int64_t filtered = 0;
};

using FakeValue = std::optional<CString>; // nullopt: NULL
using FakeRow = std::vector<FakeValue>;

// A table that holds data. Rows keep the order of their insertion (ids grow).
struct FakeData {
    std::vector<CString> columns;
    std::vector<int> types;          // type tag of each column's values
    std::vector<CString> keyColumns; // primary key; inserts refuse duplicates
    std::vector<int> autoIncrement;  // per column
    std::vector<CString> sqlTypes;   // per column, empty where not known
    std::vector<CString> indexes;    // names, the primary key's first when there is one
    std::vector<CString> foreignKeys;
    // What an index or key of that name is (an index without an entry has
    // no columns, a key without one refers to nothing).
    struct IndexShape {
        std::vector<CString> columns;
        int unique = 0;
    };
    struct KeyShape {
        CString refTable;
        CString column, refColumn;
    };
    std::map<CString, IndexShape> indexShapes;
    std::map<CString, KeyShape> keyShapes;
    std::map<std::int64_t, FakeRow> rows;
    std::int64_t nextId = 1;

    int Column(const CString& name) const {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].CompareNoCase(name) == 0) return static_cast<int>(i);
        return -1;
    }
};

class FakeState {
public:
    static FakeState& Get() {
        static FakeState state;
        return state;
    }

    void Reset() {
        std::lock_guard lock(m_lock);
        m_faultOn.clear();
        m_mode = FaultMode::None;
        m_errNumber = 0;
        m_errMessage = CString();
        m_version = CString();
        m_rows.clear();
        m_sql.clear();
        m_existing.clear();
        m_created.clear();
        m_createdPasswords.clear();
        m_opened.clear();
        m_recordset = {};
        m_noStructure = false;
        m_noBulk = false;
        m_faultNth = 0;
        m_faultSeen = 0;
        m_tables.clear();
        m_rowCalls.clear();
        m_deleted.clear();
        m_data.clear();
        m_ops.clear();
        m_refused.clear();
        m_refusedAtFlush.clear();
        m_batchesLate = false;
        m_overstated.clear();
        m_triggers.clear();
        m_views.clear();
        m_clock = u"2026-01-01 00:00:00";
        m_noHistoryBuilders = false;
        m_applyFlagIgnored = false;
        {
            std::lock_guard hookLock(m_hookLock);
            m_between = nullptr;
        }
        violations = 0;
        release.Reset();
        entered.Reset();
    }

    void SetFault(const std::string& on, FaultMode mode, int number = 0, const CString& message = CString()) {
        std::lock_guard lock(m_lock);
        m_faultOn = on;
        m_mode = mode;
        m_errNumber = number;
        m_errMessage = message;
        m_faultNth = 0;
        m_faultSeen = 0;
    }
    // The fault strikes only the nth call (from 1) of its kind.
    void SetFaultAt(const std::string& on, int nth, FaultMode mode, int number = 0,
                    const CString& message = CString()) {
        SetFault(on, mode, number, message);
        std::lock_guard lock(m_lock);
        m_faultNth = nth;
    }
    void SetTableRows(const CString& name, std::int64_t total, std::int64_t filtered = -1) {
        std::lock_guard lock(m_lock);
        m_tables[name] = {total, filtered < 0 ? total : filtered};
    }
    FakeRows TableRows(const CString& name) {
        std::lock_guard lock(m_lock);
        auto found = m_tables.find(name);
        return found == m_tables.end() ? FakeRows{} : found->second;
    }
    void RecordRowCall(const RowCall& call) {
        std::lock_guard lock(m_lock);
        m_rowCalls.push_back(call);
    }
    std::vector<RowCall> RowCalls() {
        std::lock_guard lock(m_lock);
        return m_rowCalls;
    }
    void Delete(const CString& name) {
        std::lock_guard lock(m_lock);
        m_existing.erase(name);
        m_deleted.push_back(name);
    }
    std::vector<CString> Deleted() {
        std::lock_guard lock(m_lock);
        return m_deleted;
    }
    void SetVersion(const CString& version) {
        std::lock_guard lock(m_lock);
        m_version = version;
    }
    CString Version() {
        std::lock_guard lock(m_lock);
        return m_version;
    }
    void SetRows(std::vector<CString> rows) {
        std::lock_guard lock(m_lock);
        m_rows = std::move(rows);
    }
    std::vector<CString> Rows() {
        std::lock_guard lock(m_lock);
        return m_rows;
    }
    void RecordSql(const CString& sql) {
        std::lock_guard lock(m_lock);
        m_sql.push_back(sql);
    }
    std::vector<CString> Sql() {
        std::lock_guard lock(m_lock);
        return m_sql;
    }
    void AddExisting(const CString& name) {
        std::lock_guard lock(m_lock);
        m_existing.insert(name);
    }
    bool Exists(const CString& name) {
        std::lock_guard lock(m_lock);
        return m_existing.count(name) != 0;
    }
    void Create(const CString& name, const CString& password = CString()) {
        std::lock_guard lock(m_lock);
        m_existing.insert(name);
        m_created.push_back(name);
        m_createdPasswords.push_back(password);
    }
    std::vector<CString> Created() {
        std::lock_guard lock(m_lock);
        return m_created;
    }
    // The password of the connection each database was created on.
    std::vector<CString> CreatedPasswords() {
        std::lock_guard lock(m_lock);
        return m_createdPasswords;
    }
    void RecordOpened(const CString& database) {
        std::lock_guard lock(m_lock);
        m_opened.push_back(database);
    }
    // The database name of every connection opened, in order.
    std::vector<CString> Opened() {
        std::lock_guard lock(m_lock);
        return m_opened;
    }
    void SetRecordsetCall(const RecordsetCall& call) {
        std::lock_guard lock(m_lock);
        m_recordset = call;
    }
    RecordsetCall LastRecordsetCall() {
        std::lock_guard lock(m_lock);
        return m_recordset;
    }
    void SetNoStructure(bool none) {
        std::lock_guard lock(m_lock);
        m_noStructure = none;
    }
    bool NoStructure() {
        std::lock_guard lock(m_lock);
        return m_noStructure;
    }
    // Recordsets have no bulk path (AddBulk answers 0), as a file engine's.
    void SetNoBulk(bool none) {
        std::lock_guard lock(m_lock);
        m_noBulk = none;
    }
    bool NoBulk() {
        std::lock_guard lock(m_lock);
        return m_noBulk;
    }

    // ---- tables with data ------------------------------------------------
    void DefineTable(const CString& name, std::vector<CString> columns, std::vector<CString> key = {},
                     std::vector<int> types = {}) {
        std::lock_guard lock(m_lock);
        FakeData data;
        data.columns = std::move(columns);
        data.types =
            types.empty() ? std::vector<int>(data.columns.size(), DATATYPE_STRING) : std::move(types);
        data.autoIncrement.assign(data.columns.size(), 0);
        data.keyColumns = std::move(key);
        if (!data.keyColumns.empty()) data.indexes.push_back(u"PK_" + name);
        m_data[name] = std::move(data);
    }
    bool HasData(const CString& name) {
        std::lock_guard lock(m_lock);
        return m_data.count(name) != 0;
    }
    // Runs f on the table's data under the lock; false when there is none.
    template <typename F> bool WithData(const CString& name, F f) {
        std::lock_guard lock(m_lock);
        auto found = m_data.find(name);
        if (found == m_data.end()) return false;
        f(found->second);
        return true;
    }
    void DropData(const CString& name) {
        std::lock_guard lock(m_lock);
        m_data.erase(name);
    }
    void AddRow(const CString& name, FakeRow row) {
        std::lock_guard lock(m_lock);
        FakeData& data = m_data.at(name);
        row.resize(data.columns.size());
        data.rows.emplace(data.nextId++, std::move(row));
    }
    // The rows in insertion order.
    std::vector<FakeRow> Data(const CString& name) {
        std::lock_guard lock(m_lock);
        std::vector<FakeRow> out;
        auto found = m_data.find(name);
        if (found == m_data.end()) return out;
        for (const auto& entry : found->second.rows)
            out.push_back(entry.second);
        return out;
    }
    void RecordOp(const std::string& op) {
        std::lock_guard lock(m_lock);
        m_ops.push_back(op);
    }
    std::vector<std::string> Ops() {
        std::lock_guard lock(m_lock);
        return m_ops;
    }
    // Recordsets over the table report this many rows more than they hold
    // (a count the driver overstates, or rows deleted meanwhile).
    void SetOverstated(const CString& name, std::int64_t extra) {
        std::lock_guard lock(m_lock);
        m_overstated[name] = extra;
    }
    std::int64_t Overstated(const CString& name) {
        std::lock_guard lock(m_lock);
        auto found = m_overstated.find(name);
        return found == m_overstated.end() ? 0 : found->second;
    }
    // A value text every SetFieldValue refuses.
    void RefuseValue(const CString& text) {
        std::lock_guard lock(m_lock);
        m_refused.insert(text);
    }
    bool Refused(const CString& text) {
        std::lock_guard lock(m_lock);
        return m_refused.count(text) != 0;
    }
    // A value text that SetFieldValue takes and the write of a bulk batch
    // refuses, as a server refuses it: the batch's other rows are stored,
    // and its result names the refused row by its place and key, as the
    // drivers do.
    void RefuseValueAtFlush(const CString& text) {
        std::lock_guard lock(m_lock);
        m_refusedAtFlush.insert(text);
    }
    bool RefusedAtFlush(const CString& text) {
        std::lock_guard lock(m_lock);
        return m_refusedAtFlush.count(text) != 0;
    }
    // Bulk batches are written late, as a server driver that sends a batch
    // while the engine gathers the next: a batch is written (and its result
    // known) at the next batch's Update or at FinishBatches.
    void SetBatchesLate(bool late) {
        std::lock_guard lock(m_lock);
        m_batchesLate = late;
    }
    bool BatchesLate() {
        std::lock_guard lock(m_lock);
        return m_batchesLate;
    }

    // ---- views: each by name with its text; a view Write makes reads "as
    // made" ------------------------------------------------------------
    std::optional<CString> View(const CString& name) {
        std::lock_guard lock(m_lock);
        auto found = m_views.find(name);
        return found == m_views.end() ? std::nullopt : std::optional<CString>(found->second);
    }
    void SetView(const CString& name, std::optional<CString> text) {
        std::lock_guard lock(m_lock);
        if (text)
            m_views[name] = *text;
        else
            m_views.erase(name);
    }

    // ---- triggers and history ----------------------------------------
    bool HasTrigger(const CString& table, const CString& name) {
        std::lock_guard lock(m_lock);
        auto found = m_triggers.find(table);
        return found != m_triggers.end() && found->second.count(name) != 0;
    }
    void SetTrigger(const CString& table, const CString& name, bool present) {
        std::lock_guard lock(m_lock);
        if (present)
            m_triggers[table].insert(name);
        else
            m_triggers[table].erase(name);
    }
    void SetClock(const CString& time) {
        std::lock_guard lock(m_lock);
        m_clock = time;
    }
    // The triggers record applied writes too, as for a driver that does
    // not pass the recordset's ApplyFlag on.
    void SetApplyFlagIgnored(bool ignored) {
        std::lock_guard lock(m_lock);
        m_applyFlagIgnored = ignored;
    }
    bool ApplyFlagIgnored() {
        std::lock_guard lock(m_lock);
        return m_applyFlagIgnored;
    }
    void SetNoHistoryBuilders(bool none) {
        std::lock_guard lock(m_lock);
        m_noHistoryBuilders = none;
    }
    bool NoHistoryBuilders() {
        std::lock_guard lock(m_lock);
        return m_noHistoryBuilders;
    }
    // Runs between the engine's driver calls (each call counted from 1);
    // the driver calls made inside it are not counted and run no hook.
    void SetBetweenStatements(std::function<void(int)> hook) {
        std::lock_guard lock(m_hookLock);
        m_between = std::move(hook);
        m_statements = 0;
    }
    // Another session inserts a row: the table's insert trigger records it.
    void InsertAsAnotherSession(const CString& database, const CString& table, FakeRow row) {
        AddRow(table, row);
        RecordHistory(database, table, 1, row);
    }
    // Records a change of a table's row in its database's history table,
    // when the table has the trigger of that kind; the key is the table's
    // primary key in its own column names.
    void RecordHistory(const CString& database, const CString& table, int state, const FakeRow& row);

    // Applies the fault set for this kind of object, if any.
    void Hit(const std::string& where);

    std::atomic<int> live{0};
    std::atomic<int> violations{0}; // calls on a connection another thread was using
    tl::Event release{true, false}; // opens a blocked opening
    tl::Event entered{true, false}; // set when an opening blocks

private:
    std::mutex m_lock;
    std::string m_faultOn;
    FaultMode m_mode = FaultMode::None;
    int m_errNumber = 0;
    CString m_errMessage;
    CString m_version;
    std::vector<CString> m_rows;
    std::vector<CString> m_sql;
    std::set<CString> m_existing;
    std::vector<CString> m_created;
    std::vector<CString> m_createdPasswords;
    std::vector<CString> m_opened;
    RecordsetCall m_recordset;
    bool m_noStructure = false;
    bool m_noBulk = false;
    int m_faultNth = 0;
    int m_faultSeen = 0;
    std::map<CString, FakeRows> m_tables;
    std::vector<RowCall> m_rowCalls;
    std::vector<CString> m_deleted;
    std::map<CString, FakeData> m_data;
    std::vector<std::string> m_ops;
    std::set<CString> m_refused;
    std::set<CString> m_refusedAtFlush;
    bool m_batchesLate = false;
    std::map<CString, std::int64_t> m_overstated;
    std::map<CString, std::set<CString>> m_triggers;
    std::map<CString, CString> m_views;
    CString m_clock;
    bool m_noHistoryBuilders = false;
    bool m_applyFlagIgnored = false;
    std::mutex m_hookLock;
    std::function<void(int)> m_between;
    int m_statements = 0;
};

// The name under which the fake holds a table of a connection's database:
// the history table is one per database.
inline CString DataName(CTLDatabaseConnection* connection, const CString& name) {
    if (name.CompareNoCase(u"history_store") != 0 || !connection) return name;
    CTLDatabaseConnectionInfo* settings = connection->GetDatabaseConnectionInfo();
    return (settings ? settings->GetDatabaseName() : CString()) + u".history_store";
}

inline CString FragmentOf(const FakeData& data, const FakeRow& row) {
    std::vector<CString> names;
    std::vector<std::optional<CString>> values;
    for (const CString& key : data.keyColumns) {
        names.push_back(key);
        values.push_back(row[data.Column(key)]);
    }
    return tl::WriteKeyFragment(names, values);
}

inline void FakeState::RecordHistory(const CString& database, const CString& table, int state,
                                     const FakeRow& row) {
    static const char16_t* const prefixes[] = {u"", u"a_i_", u"a_u_", u"a_d_"};
    std::lock_guard lock(m_lock);
    auto triggers = m_triggers.find(table);
    if (triggers == m_triggers.end() || !triggers->second.count(prefixes[state] + table)) return;
    auto data = m_data.find(table);
    auto history = m_data.find(database + u".history_store");
    if (data == m_data.end() || history == m_data.end()) return;
    const CString fragment = FragmentOf(data->second, row);
    FakeData& store = history->second;
    const int timemark = store.Column(u"timemark"), name = store.Column(u"table_name"),
              source = store.Column(u"pk_date_src"), destination = store.Column(u"pk_date_dest"),
              kind = store.Column(u"record_state");
    CString stateText;
    stateText.Format(u"%d", state);
    for (auto& entry : store.rows) {
        FakeRow& old = entry.second;
        if (old[name] == FakeValue(table) && old[destination] == FakeValue(fragment)) {
            old[timemark] = m_clock;
            old[kind] = stateText;
            old[source] = fragment;
            return;
        }
    }
    FakeRow added(store.columns.size());
    added[timemark] = m_clock;
    added[name] = table;
    added[source] = fragment;
    added[destination] = fragment;
    added[kind] = stateText;
    store.rows.emplace(store.nextId++, std::move(added));
}

inline FakeState& State() {
    return FakeState::Get();
}

class FakeException : public minimaldriver::Exception {
public:
    using minimaldriver::Exception::Exception;
    FakeException(int number, const CString& message, bool lost)
        : minimaldriver::Exception(number, message), Lost(lost) {}
    bool IsConnectionLost() override { return Lost; }
    bool Lost = false;
};

inline void FakeState::Hit(const std::string& where) {
    {
        // Another session's work between two of the engine's calls; its own
        // calls come back here and pass.
        static thread_local bool inHook = false;
        std::function<void(int)> hook;
        int statement = 0;
        if (!inHook) {
            std::lock_guard lock(m_hookLock);
            hook = m_between;
            statement = ++m_statements;
        }
        if (hook) {
            struct Inside {
                Inside() { inHook = true; }
                ~Inside() { inHook = false; }
            } inside;
            hook(statement);
        }
    }
    FaultMode mode;
    int number;
    CString message;
    {
        std::lock_guard lock(m_lock);
        if (m_faultOn != where) return;
        if (m_faultNth > 0 && ++m_faultSeen != m_faultNth) return;
        mode = m_mode;
        number = m_errNumber;
        message = m_errMessage;
    }
    switch (mode) {
    case FaultMode::DriverException:
        throw FakeException(number, message);
    case FaultMode::OtherException:
        throw std::runtime_error("not a driver exception");
    case FaultMode::ConnectionLost:
        throw FakeException(number, message, true);
    case FaultMode::Block:
        entered.Set();
        release.Wait();
        break;
    case FaultMode::Sleep:
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        break;
    case FaultMode::None:
        break;
    }
}

// Whether a row of a table with data passes a filter. A filter that uses
// its own SQL text passes every row (the fake reads no SQL). A condition on
// a column the table lacks is refused, as a database refuses it.
inline int CompareTexts(const CString& a, const CString& b) {
    const std::string x = a.ToUtf8(), y = b.ToUtf8();
    char* endX = nullptr;
    char* endY = nullptr;
    const double dx = std::strtod(x.c_str(), &endX);
    const double dy = std::strtod(y.c_str(), &endY);
    if (!x.empty() && !y.empty() && *endX == 0 && *endY == 0 && x.size() < 16 && y.size() < 16)
        return dx < dy ? -1 : dx > dy ? 1 : 0;
    return x < y ? -1 : x > y ? 1 : 0;
}

inline bool Matches(const FakeData& data, const FakeRow& row, const CTLFilterInfo* filter,
                    const CString& table) {
    if (!filter || filter->GetUseSQLQuery() || filter->Items.empty()) return true;
    bool result = false, group = true;
    bool first = true;
    for (const auto& item : filter->Items) {
        const int column = data.Column(item->GetFieldID());
        if (column < 0)
            throw FakeException(20, u"no column '" + item->GetFieldID() + u"' in table '" + table + u"'");
        CTLVariant value = *item->GetValue();
        const int condition = item->GetCondition();
        bool match;
        if (value.IsNull()) {
            match = (condition == FILTER_EQUAL) == !row[column].has_value();
        } else if (!row[column]) {
            match = false;
        } else {
            const CString text(value.GetWideText());
            // Numbers are equal by value ("1" and "1.0"), texts exactly.
            const bool exact = condition <= FILTER_NOT_EQUAL && data.types[column] != DATATYPE_NUMERIC;
            const int order = exact ? (*row[column] == text ? 0 : 1) : CompareTexts(*row[column], text);
            switch (condition) {
            case FILTER_NOT_EQUAL:
                match = order != 0;
                break;
            case FILTER_LESS:
                match = order < 0;
                break;
            case FILTER_LESS_EQUAL:
                match = order <= 0;
                break;
            case FILTER_GREATER:
                match = order > 0;
                break;
            case FILTER_GREATER_EQUAL:
                match = order >= 0;
                break;
            default:
                match = order == 0;
                break;
            }
        }
        // AND binds before OR, as in the SQL the drivers write.
        if (first) {
            group = match;
        } else if (item->GetConditionAdd() == FILTER_AND) {
            group = group && match;
        } else {
            result = result || group;
            group = match;
        }
        first = false;
    }
    return result || group;
}

// Counts itself among the live driver objects.
struct Live {
    Live() { ++State().live; }
    ~Live() { --State().live; }
    Live(const Live&) = delete;
};

// Settings of the fake that report whatever kind the fake serves.
class FakeSettings : public testengine::CTestConnectionInfo {
public:
    explicit FakeSettings(DBTypes kind = DB_TEST) : Kind(kind) {}
    DBTypes GetDBType() const override { return Kind; }
    FakeSettings* Clone() const override { return new FakeSettings(*this); }
    CString GetSchema() const override { return Schema; }
    DBTypes Kind;
    CString Schema; // none by default, as a file engine's
};

class FakeConnection : public minimaldriver::Connection, Live {
public:
    std::unique_ptr<CTLDatabaseConnectionInfo> Settings;
    std::unique_ptr<CTLDatabaseInfo> Structure;
    // Who uses the connection now, and how deep (a thread may nest uses).
    std::mutex useLock;
    std::thread::id user;
    int useDepth = 0;

    std::int64_t GetRecordsCountTable(CTLTableInfo* table, DBRoles role, CTLFilterInfo* filter) override;
    void NewDB(const CString& name) override {
        State().Create(name, Settings ? Settings->GetUserPass() : CString());
    }
    void DeleteDB(const CString& name, int) override { State().Delete(name); }
    int ExistDB(const CString& name) override { return State().Exists(name) ? 1 : 0; }
    CString GetDBMSVersion() override { return State().Version(); }
    CTLDatabaseConnectionInfo* GetDatabaseConnectionInfo() override { return Settings.get(); }
    CTLDatabaseInfo* GetDatabaseInfo(int, int namesOnly) override {
        if (State().NoStructure()) return nullptr;
        auto database = std::make_unique<testengine::CTestDatabaseInfo>();
        database->SetName(Settings ? Settings->GetDatabaseName() : CString());
        testengine::AddTable(*database, u"Customers");
        if (!namesOnly) testengine::AddField(*database->GetTableBySrcName(u"Customers"), u"id");
        Structure = std::move(database); // the previous description is gone
        return Structure.get();
    }

    // History builders, as a server driver has them.
    static testengine::CTestFieldInfo* HistoryField(const char16_t* name, const char16_t* type, int length) {
        auto field = std::make_unique<testengine::CTestFieldInfo>();
        field->SetName(name);
        field->SetSrcName(name);
        field->SQLType = type;
        field->SQLLength = length;
        field->Nullable = 0;
        return field.release();
    }
    CTLTableInfo* CreateHistoryStoreTableInfo() override {
        if (State().NoHistoryBuilders()) return nullptr;
        auto table = std::make_unique<testengine::CTestTableInfo>();
        table->SetName(u"history_store");
        table->SetSrcName(u"history_store");
        return table.release();
    }
    CTLFieldInfo* CreateRecordStateFieldInfo() override { return HistoryField(u"record_state", u"INT", -1); }
    CTLFieldInfo* CreateTimeMarkFieldInfo() override { return HistoryField(u"timemark", u"DATETIME2", -1); }
    CTLFieldInfo* CreateTableNameFieldInfo() override {
        return HistoryField(u"table_name", u"NVARCHAR", 128);
    }
    CTLFieldInfo* CreatePrimaryKeySrcDataFieldInfo() override {
        return HistoryField(u"pk_date_src", u"NVARCHAR", 700);
    }
    CTLFieldInfo* CreatePrimaryKeyDestDataFieldInfo() override {
        return HistoryField(u"pk_date_dest", u"NVARCHAR", 700);
    }
    CTLIndexInfo* CreatePrimaryKeyIndexInfo() override {
        auto index = std::make_unique<testengine::CTestIndexInfo>();
        index->SetName(u"PK_history_store");
        index->PrimaryKey = 1;
        index->Unique = 1;
        return index.release();
    }
    CTLIndexFieldInfo* CreateIndexFieldInfo() override { return new testengine::CTestIndexFieldInfo; }
};

// Marks a connection as used by the calling thread for its lifetime; a
// second thread inside at the same time is a violation (one thread may
// nest its uses).
class ConnectionUse {
public:
    explicit ConnectionUse(CTLDatabaseConnection* connection)
        : m_connection(dynamic_cast<FakeConnection*>(connection)) {
        if (!m_connection) return;
        std::lock_guard lock(m_connection->useLock);
        if (m_connection->useDepth == 0)
            m_connection->user = std::this_thread::get_id();
        else if (m_connection->user != std::this_thread::get_id())
            ++State().violations;
        ++m_connection->useDepth;
    }
    ~ConnectionUse() {
        if (!m_connection) return;
        std::lock_guard lock(m_connection->useLock);
        --m_connection->useDepth;
    }
    ConnectionUse(const ConnectionUse&) = delete;

private:
    FakeConnection* m_connection;
};

inline std::int64_t FakeConnection::GetRecordsCountTable(CTLTableInfo* table, DBRoles role,
                                                         CTLFilterInfo* filter) {
    ConnectionUse use(this);
    State().Hit("Count");
    const CString name = role == ROLE_SOURCE ? table->GetSrcName() : table->GetName();
    std::int64_t count = 0;
    if (State().WithData(name, [&](FakeData& data) {
            for (const auto& row : data.rows)
                if (Matches(data, row.second, filter, name)) ++count;
        })) {
        count += State().Overstated(name);
    } else {
        const FakeRows rows = State().TableRows(name);
        count = filter ? rows.filtered : rows.total;
    }
    State().RecordRowCall({"Count", name, std::this_thread::get_id(), this,
                           filter ? filter->BuildQuery() : CString(), 0, 0, CString(), count});
    return count;
}

class FakeTableSet : public minimaldriver::TableSet, Live {
public:
    CTLDatabaseConnection* Connection = nullptr;
    CTLDatabaseConnection* GetDatabaseConnection() override { return Connection; }
    int MoveTo(const CString& name) override { return State().HasData(DataName(Connection, name)) ? 1 : 0; }
    // The selected fields become columns; the primary key's columns the key.
    // Under server settings, as a server does, a table described in another
    // schema than the settings' is refused: the fake's database has no other.
    int AddTableEx(CTLTableInfo* table, int) override {
        State().Hit("AddTableEx");
        auto* connection = dynamic_cast<FakeConnection*>(Connection);
        auto* settings =
            connection ? dynamic_cast<CTLMSSQLDatabaseConnectionInfo*>(connection->Settings.get()) : nullptr;
        auto* server = dynamic_cast<CTLMSSQLTableInfo*>(table);
        if (settings && server && !server->GetTableSchema().IsEmpty() &&
            server->GetTableSchema().CompareNoCase(settings->GetSchema()) != 0)
            throw FakeException(27, u"schema '" + server->GetTableSchema() + u"' does not exist");
        std::vector<CString> columns, key, sqlTypes;
        for (const auto& field : table->Fields)
            if (field && field->GetSelected()) {
                columns.push_back(field->GetName());
                sqlTypes.push_back(field->GetSQLType());
            }
        if (CTLIndexInfo* primary = table->GetPrimaryKey())
            for (const auto& column : primary->Fields)
                if (CTLFieldInfo* field = column ? table->GetFieldByID(column->GetFieldID()) : nullptr)
                    key.push_back(field->GetName());
        const CString name = DataName(Connection, table->GetName());
        State().DefineTable(name, columns, key);
        State().WithData(name, [&](FakeData& data) { data.sqlTypes = sqlTypes; });
        State().RecordOp("AddTableEx " + name.ToUtf8());
        return 1;
    }
    int RemoveTable(const CString& name, int) override {
        State().Hit("RemoveTable");
        State().DropData(DataName(Connection, name));
        State().RecordOp("RemoveTable " + name.ToUtf8());
        return 1;
    }
    int TruncateTable(const CString& name) override {
        State().Hit("TruncateTable");
        State().WithData(DataName(Connection, name), [](FakeData& data) { data.rows.clear(); });
        State().RecordOp("TruncateTable " + name.ToUtf8());
        return 1;
    }
};

class FakeField : public minimaldriver::Field, Live {
public:
    CTLTable* Table = nullptr;
    CString Name;
    std::unique_ptr<testengine::CTestFieldInfo> Info;
    CString GetFieldName() override { return Name; }
    CTLTable* GetTable() override { return Table; }
    CTLFieldInfo* GetFieldInfo() override { return Info.get(); }
    int SetFieldInfo(CTLFieldInfo* field, int) override;
};

class FakeTable : public minimaldriver::Table, Live {
public:
    CTLTableSet* Set = nullptr;
    CString Name;
    std::unique_ptr<testengine::CTestTableInfo> Info;
    std::vector<std::unique_ptr<FakeField>> Fields;

    CString GetTableName() override { return Name; }
    CTLTableSet* GetTableSet() override { return Set; }
    CTLDatabaseConnection* GetDatabaseConnection() override {
        return Set ? Set->GetDatabaseConnection() : nullptr;
    }
    int GetFieldIndexByName(const CString& name) override {
        int position = -1;
        State().WithData(Name, [&](FakeData& data) { position = data.Column(name); });
        return position;
    }
    int GetFieldCount() override {
        int count = 0;
        State().WithData(Name, [&](FakeData& data) { count = static_cast<int>(data.columns.size()); });
        return count;
    }
    CString GetFieldName(int position) override {
        CString name;
        State().WithData(Name, [&](FakeData& data) {
            if (position >= 0 && position < static_cast<int>(data.columns.size()))
                name = data.columns[position];
        });
        return name;
    }
    CTLField* GetField(int position) override;
    int GetForeignKeyCount() override {
        int count = 0;
        State().WithData(Name, [&](FakeData& data) { count = static_cast<int>(data.foreignKeys.size()); });
        return count;
    }
    CString GetForeignKeyName(int position) override {
        CString name;
        State().WithData(Name, [&](FakeData& data) { name = data.foreignKeys.at(position); });
        return name;
    }
    // The table as the fake holds it: its columns, its primary key (with
    // the key's column names) and its other indexes by name.
    CTLTableInfo* GetTableInfo() override {
        auto info = std::make_unique<testengine::CTestTableInfo>();
        info->SetName(Name);
        info->SetSrcName(Name);
        const bool found = State().WithData(Name, [&](FakeData& data) {
            for (size_t i = 0; i < data.columns.size(); ++i)
                testengine::AddField(*info, data.columns[i]).SQLType =
                    i < data.sqlTypes.size() ? data.sqlTypes[i] : CString();
            for (size_t i = 0; i < data.indexes.size(); ++i) {
                const bool primary = i == 0 && !data.keyColumns.empty();
                auto& index = testengine::AddIndex(*info, data.indexes[i], {}, primary ? 1 : 0);
                if (primary)
                    for (const CString& column : data.keyColumns)
                        index.AddColumn(column);
                auto shape = data.indexShapes.find(data.indexes[i]);
                if (primary || shape == data.indexShapes.end()) continue;
                index.Unique = shape->second.unique;
                for (const CString& column : shape->second.columns)
                    index.AddColumn(column);
            }
            for (const CString& name : data.foreignKeys) {
                auto shape = data.keyShapes.find(name);
                if (shape == data.keyShapes.end())
                    testengine::AddForeignKey(*info, name, CString(), CString(), CString());
                else
                    testengine::AddForeignKey(*info, name, shape->second.refTable, shape->second.column,
                                              shape->second.refColumn);
            }
        });
        if (!found) return nullptr;
        Info = std::move(info);
        return Info.get();
    }
    // Triggers, kept by name for the table. Re-creating one that is not
    // there fails, as ALTER TRIGGER does.
    int IsExistTrigger(const CString& name) override { return State().HasTrigger(Name, name) ? 1 : 0; }
    void MakeTrigger(const CString& name, int replace) {
        State().Hit("CreateTrigger");
        if (replace && !State().HasTrigger(Name, name))
            throw FakeException(30, u"no trigger '" + name + u"'");
        if (!replace && State().HasTrigger(Name, name))
            throw FakeException(31, u"trigger '" + name + u"' exists");
        State().SetTrigger(Name, name, true);
        State().RecordOp("CreateTrigger " + name.ToUtf8() + " " + std::to_string(replace));
    }
    void CreateInsertTrigger(const CString& name, int replace) override { MakeTrigger(name, replace); }
    void CreateUpdateTrigger(const CString& name, int replace) override { MakeTrigger(name, replace); }
    void CreateDeleteTrigger(const CString& name, int replace) override { MakeTrigger(name, replace); }
    void DropTrigger(const CString& name) override {
        State().Hit("DropTrigger");
        State().SetTrigger(Name, name, false);
        State().RecordOp("DropTrigger " + name.ToUtf8());
    }
    // The rows the filter selects go at once, tested as they go (a "Delete"
    // call: its fault and the hook come first); no trigger records them.
    std::int64_t DeleteRows(CTLFilterInfo* filter) override {
        State().Hit("Delete");
        if (!filter || filter->Items.empty()) throw FakeException(27, u"a delete needs conditions");
        std::int64_t count = 0;
        State().WithData(Name, [&](FakeData& data) {
            for (auto row = data.rows.begin(); row != data.rows.end();)
                if (Matches(data, row->second, filter, Name)) {
                    row = data.rows.erase(row);
                    ++count;
                } else {
                    ++row;
                }
        });
        State().RecordOp("DeleteRows " + Name.ToUtf8() + " " + std::to_string(count));
        return count;
    }

    int AddFieldEx(CTLFieldInfo* field, int) override {
        State().Hit("AddFieldEx");
        State().WithData(Name, [&](FakeData& data) {
            data.columns.push_back(field->GetName());
            data.types.push_back(DATATYPE_STRING);
            data.autoIncrement.push_back(field->GetAutoIncrement());
            for (auto& row : data.rows)
                row.second.resize(data.columns.size());
        });
        State().RecordOp("AddFieldEx " + Name.ToUtf8() + "." + field->GetName().ToUtf8() +
                         (field->GetAutoIncrement() ? " auto" : ""));
        return 1;
    }
    int AddIndexEx(CTLIndexInfo* index, int) override {
        State().Hit("AddIndexEx");
        State().WithData(Name, [&](FakeData& data) {
            data.indexes.push_back(index->GetName());
            FakeData::IndexShape& shape = data.indexShapes[index->GetName()];
            shape.unique = index->GetUnique();
            for (const auto& entry : index->Fields) {
                CTLFieldInfo* field =
                    index->GetTable() ? index->GetTable()->GetFieldByID(entry->GetFieldID()) : nullptr;
                shape.columns.push_back(field ? field->GetName() : entry->FieldName);
            }
        });
        State().RecordOp("AddIndexEx " + Name.ToUtf8() + "." + index->GetName().ToUtf8());
        return 1;
    }
    int RemoveIndex(const CString& name, int) override {
        State().Hit("RemoveIndex");
        State().WithData(Name, [&](FakeData& data) {
            for (auto it = data.indexes.begin(); it != data.indexes.end(); ++it)
                if (it->CompareNoCase(name) == 0) {
                    if (it == data.indexes.begin()) data.keyColumns.clear();
                    data.indexes.erase(it);
                    break;
                }
        });
        State().RecordOp("RemoveIndex " + Name.ToUtf8() + "." + name.ToUtf8());
        return 1;
    }
    int AddForeignKeyEx(CTLForeignKeyInfo* key, int) override {
        State().Hit("AddForeignKeyEx");
        State().WithData(Name, [&](FakeData& data) {
            data.foreignKeys.push_back(key->GetName());
            if (!key->Fields.empty())
                data.keyShapes[key->GetName()] = {key->GetRefTableName(), key->Fields[0]->GetFieldName(),
                                                  key->Fields[0]->GetRefFieldName()};
        });
        State().RecordOp("AddForeignKeyEx " + Name.ToUtf8() + "." + key->GetName().ToUtf8());
        return 1;
    }
    int RemoveForeignKey(const CString& name, int) override {
        State().Hit("RemoveForeignKey");
        State().WithData(Name, [&](FakeData& data) {
            for (auto it = data.foreignKeys.begin(); it != data.foreignKeys.end(); ++it)
                if (it->CompareNoCase(name) == 0) {
                    data.foreignKeys.erase(it);
                    break;
                }
        });
        State().RecordOp("RemoveForeignKey " + Name.ToUtf8() + "." + name.ToUtf8());
        return 1;
    }
};

inline int FakeField::SetFieldInfo(CTLFieldInfo* field, int) {
    State().Hit("SetFieldInfo");
    const CString table = Table ? Table->GetTableName() : CString();
    State().WithData(table, [&](FakeData& data) {
        const int column = data.Column(Name);
        if (column >= 0) data.autoIncrement[column] = field->GetAutoIncrement();
    });
    State().RecordOp("SetFieldInfo " + table.ToUtf8() + "." + Name.ToUtf8() +
                     (field->GetAutoIncrement() ? " auto" : ""));
    if (Info) Info->AutoIncrement = field->GetAutoIncrement();
    return 1;
}

inline CTLField* FakeTable::GetField(int position) {
    const CString name = GetFieldName(position);
    if (name.IsEmpty()) return nullptr;
    auto field = std::make_unique<FakeField>();
    field->Table = this;
    field->Name = name;
    field->Info = std::make_unique<testengine::CTestFieldInfo>();
    field->Info->SetName(name);
    field->Info->SetSelected(0);
    Fields.push_back(std::move(field));
    return Fields.back().get();
}

// Over a table with data: the rows the filter selects, as a snapshot of
// their ids. A server recordset without a page of its own brings its rows
// page by page through GetNextRecordset; any other holds them all from the
// start. Without data it only counts (Rows).
class FakeRecordset : public minimaldriver::Recordset, Live {
public:
    CTLTable* Table = nullptr;
    CString TableName;
    std::int64_t Rows = 0;
    bool HasData = false;
    bool Paged = false;
    std::vector<std::int64_t> Ids;
    size_t PageStart = 0, PageEnd = 0, Position = 0;
    unsigned PageRows = 100;
    enum class Mode { None, Add, Bulk, Edit } EditMode = Mode::None;
    FakeRow Pending;
    std::int64_t EditId = 0;
    FakeRow LastWritten; // the values of the row just written, for its script text
    CTLVariant Value;
    // Bulk batches: the one still being written (late mode), and the
    // results not taken yet.
    std::optional<std::vector<FakeRow>> InFlight;
    std::vector<BatchResult> Results;
    const CTLFilterInfo* OpenedFilter = nullptr; // as given to the open

    // Stores the rows, all or (a duplicate key) none.
    void Store(const std::vector<FakeRow>& rows) {
        State().WithData(TableName, [&](FakeData& data) {
            for (const FakeRow& row : rows) {
                if (!data.keyColumns.empty())
                    for (const auto& existing : data.rows) {
                        bool same = true;
                        for (const CString& key : data.keyColumns) {
                            const int column = data.Column(key);
                            if (existing.second[column] != row[column]) same = false;
                        }
                        if (same) throw FakeException(25, u"duplicate key in table '" + TableName + u"'");
                    }
            }
            for (const FakeRow& row : rows)
                data.rows.emplace(data.nextId++, row);
        });
    }
    // Stores a batch's rows but those holding a value refused at the write,
    // each refused row named by its place and key; a duplicate key fails the
    // whole batch.
    void WriteBatch(const std::vector<FakeRow>& rows) {
        BatchResult result;
        result.rows = static_cast<int>(rows.size());
        std::vector<FakeRow> stored;
        for (size_t r = 0; r < rows.size(); ++r) {
            std::optional<CString> refused;
            for (const FakeValue& value : rows[r])
                if (value && State().RefusedAtFlush(*value)) refused = *value;
            if (!refused) {
                stored.push_back(rows[r]);
                continue;
            }
            CString where;
            where.Format(u" (row %d of %d in the batch, key", static_cast<int>(r + 1),
                         static_cast<int>(rows.size()));
            State().WithData(TableName, [&](FakeData& data) {
                for (const CString& key : data.keyColumns) {
                    const FakeValue& part = rows[r][data.Column(key)];
                    where += u" [" + key + u" = " + (part ? *part : CString(u"NULL")) + u"]";
                }
            });
            result.refused.push_back({static_cast<int>(r), u"value refused: " + *refused + where + u")"});
        }
        Store(stored);
        State().RecordOp("Bulk " + TableName.ToUtf8() + " " + std::to_string(stored.size()));
        if (!stored.empty()) LastWritten = stored.back();
        Results.push_back(std::move(result));
    }
    int TakeBatchResults(std::vector<BatchResult>& results) override {
        for (BatchResult& result : Results)
            results.push_back(std::move(result));
        Results.clear();
        return 1;
    }
    void FinishBatches() override {
        std::optional<std::vector<FakeRow>> batch = std::move(InFlight);
        InFlight.reset();
        if (!batch) return;
        State().Hit("Finish");
        WriteBatch(*batch);
    }
    CString OpenedFilterText;

    CTLTable* GetTable() override { return Table; }
    CTLDatabaseConnection* GetDatabaseConnection() override {
        return Table ? Table->GetDatabaseConnection() : nullptr;
    }
    // What the table's triggers record of a write, unless it is applied.
    void Recorded(int state, const FakeRow& row) {
        if (ApplyFlag && !State().ApplyFlagIgnored()) return;
        CTLDatabaseConnection* connection = GetDatabaseConnection();
        CTLDatabaseConnectionInfo* settings = connection ? connection->GetDatabaseConnectionInfo() : nullptr;
        State().RecordHistory(settings ? settings->GetDatabaseName() : CString(), TableName, state, row);
    }
    std::int64_t Overstated = 0;
    std::int64_t GetRecordCount() override {
        return HasData ? static_cast<std::int64_t>(Ids.size()) + Overstated : Rows;
    }
    void SetQuantizationParameters(unsigned int size) override { PageRows = size ? size : 100; }
    int GetNextRecordset(CTLTable*, CTLFilterInfo* filter, int) override {
        State().Hit("NextPage");
        if (filter) {
            const CString text = filter->BuildQuery();
            State().RecordRowCall({"NextPage", TableName, std::this_thread::get_id(), nullptr, text, 0, 0,
                                   CString(), 0, filter == OpenedFilter && text == OpenedFilterText});
        }
        if (!Paged) return 0;
        PageStart = PageEnd;
        PageEnd = std::min(Ids.size(), PageStart + PageRows);
        Position = PageStart;
        return PageEnd > PageStart ? 1 : 0;
    }
    int GetFieldCount() override {
        int count = 0;
        State().WithData(TableName, [&](FakeData& data) { count = static_cast<int>(data.columns.size()); });
        return count;
    }
    int MoveNext() override {
        if (Position < PageEnd) ++Position;
        return Position < PageEnd;
    }
    int MoveFirst() override {
        Position = PageStart;
        return Position < PageEnd;
    }
    int GetEOF() override { return !HasData || Position >= PageEnd; }

    CTLVariant* GetFieldValue(int position) override {
        if (GetEOF()) return nullptr;
        bool valid = false;
        State().WithData(TableName, [&](FakeData& data) {
            auto row = data.rows.find(Ids[Position]);
            if (position < 0 || position >= static_cast<int>(data.columns.size())) return;
            valid = true;
            const int type = data.types[position];
            if (row == data.rows.end() || !row->second[position])
                Value.SetData(nullptr, 0, type);
            else
                Value.SetText(row->second[position]->GetString(), type);
        });
        if (!valid) throw FakeException(21, u"no field at that position");
        return &Value;
    }
    CTLVariant* GetFieldValue(const CString& name) override {
        int position = -1;
        State().WithData(TableName, [&](FakeData& data) { position = data.Column(name); });
        if (position < 0) throw FakeException(21, u"no field '" + name + u"'");
        return GetFieldValue(position);
    }

    int AddNew() override {
        State().Hit("AddNew");
        if (EditMode == Mode::Add) Update(1);
        EditMode = Mode::Add;
        Pending.assign(static_cast<size_t>(GetFieldCount()), std::nullopt);
        return 1;
    }
    int AddBulk(CTLVariant*) override {
        State().Hit("AddNew");
        if (State().NoBulk()) {
            // As a file engine: nothing started, so a value set now fails.
            EditMode = Mode::None;
            Pending.clear();
            return 0;
        }
        EditMode = Mode::Bulk;
        Pending.assign(static_cast<size_t>(GetFieldCount()), std::nullopt);
        return 1;
    }
    int Edit() override {
        if (GetEOF()) throw FakeException(22, u"no current row");
        if (EditMode == Mode::Add) Update(1);
        EditMode = Mode::Edit;
        EditId = Ids[Position];
        State().WithData(TableName, [&](FakeData& data) { Pending = data.rows.at(EditId); });
        return 1;
    }
    int SetFieldValue(int position, CTLVariant* value) override {
        State().Hit("SetFieldValue");
        if (position < 0 || position >= static_cast<int>(Pending.size()))
            throw FakeException(23, u"no field at that position");
        if (!value || value->IsNull()) {
            Pending[position] = std::nullopt;
            return 1;
        }
        const CString text(value->GetWideText());
        if (State().Refused(text)) throw FakeException(24, u"value refused: " + text);
        Pending[position] = text;
        return 1;
    }
    int Update(int save) override {
        if (!save) {
            EditMode = Mode::None;
            return 1;
        }
        try {
            State().Hit("Update");
        } catch (...) {
            // A failed write (a lost connection) loses the batch in flight.
            InFlight.reset();
            throw;
        }
        const RowList& bulk = GetRowStrings();
        std::vector<FakeRow> rows;
        if (!bulk.empty()) {
            const size_t width = static_cast<size_t>(GetFieldCount());
            for (CTLVariant* values : bulk) {
                FakeRow row(width);
                for (size_t i = 0; i < width; ++i)
                    if (!values[i].IsNull()) row[i] = CString(values[i].GetWideText());
                rows.push_back(std::move(row));
            }
            EditMode = Mode::None;
            // A batch written late: the one before is written now.
            std::optional<std::vector<FakeRow>> before = std::move(InFlight);
            InFlight.reset();
            if (before) WriteBatch(*before);
            if (State().BatchesLate()) {
                InFlight = std::move(rows);
                return 1;
            }
            WriteBatch(rows);
            return 1;
        } else if (EditMode == Mode::Add) {
            rows.push_back(Pending);
        } else if (EditMode == Mode::Edit) {
            FakeRow before;
            bool keyMoved = false;
            State().WithData(TableName, [&](FakeData& data) {
                before = data.rows[EditId];
                keyMoved = FragmentOf(data, before) != FragmentOf(data, Pending);
                data.rows[EditId] = Pending;
            });
            State().RecordOp("Update " + TableName.ToUtf8() + (ApplyFlag ? " applied" : ""));
            if (keyMoved) Recorded(3, before);
            Recorded(2, Pending);
            LastWritten = Pending;
            EditMode = Mode::None;
            return 1;
        } else {
            return 1; // a bulk row waits for its batch
        }
        EditMode = Mode::None;
        Store(rows);
        if (bulk.empty()) State().RecordOp("Insert " + TableName.ToUtf8() + (ApplyFlag ? " applied" : ""));
        for (const FakeRow& row : rows)
            Recorded(1, row);
        LastWritten = rows.back();
        return 1;
    }
    int DeleteRecord() override {
        State().Hit("Delete");
        if (GetEOF()) throw FakeException(22, u"no current row");
        State().WithData(TableName, [&](FakeData& data) {
            auto row = data.rows.find(Ids[Position]);
            if (row == data.rows.end()) throw FakeException(26, u"row already deleted");
            LastWritten = row->second;
            data.rows.erase(row);
        });
        State().RecordOp("Delete " + TableName.ToUtf8() + (ApplyFlag ? " applied" : ""));
        Recorded(3, LastWritten);
        return 1;
    }
    // "<KIND> <table> <values>" of the row just written.
    CString getDiffQuery(QUERY_TYPE kind) override {
        State().Hit("Diff");
        static const char16_t* const names[] = {u"INSERT", u"UPDATE", u"DELETE", u"REVERSE"};
        if (kind < 0 || kind > 3) return CString();
        CString text = CString(names[kind]) + u" " + TableName;
        for (const FakeValue& value : LastWritten)
            text += u" " + (value ? *value : CString(u"NULL"));
        return text;
    }
};

class FakeFunction : public minimaldriver::Function, Live {
public:
    FakeFunction() { State().Hit("Function"); }
    void Write() override { State().RecordOp("Function " + Text.ToUtf8() + " " + std::to_string(Number)); }
};

class FakeQuery : public minimaldriver::Query, Live {
public:
    explicit FakeQuery(const CTLQueryInfo& description) {
        State().Hit("Query");
        Description.reset(description.Clone(0));
    }
    CTLQueryInfo* GetQueryInfo() override { return Description.get(); }
    void Write() override {
        State().RecordOp("View " + Description->GetName().ToUtf8());
        State().SetView(Description->GetName(), CString(u"as made"));
    }
    Existing GetExisting() override {
        const std::optional<CString> text = State().View(Description->GetName());
        return !text ? kNone : *text == CString(u"as made") ? kSame : kOther;
    }
    void Remove() override {
        State().RecordOp("RemoveView " + Description->GetName().ToUtf8());
        State().SetView(Description->GetName(), std::nullopt);
    }
    std::unique_ptr<CTLQueryInfo> Description;
};

class FakeRecordsetQuery : public minimaldriver::RecordsetQuery, Live {
public:
    std::vector<CString> Rows;
    size_t Position = 0;
    CTLVariant Value;

    std::int64_t GetRecordCount() override { return static_cast<std::int64_t>(Rows.size()); }
    int MoveFirst() override {
        Position = 0;
        return !Rows.empty();
    }
    int MoveNext() override {
        if (Position < Rows.size()) ++Position;
        return Position < Rows.size();
    }
    int GetEOF() override { return Position >= Rows.size(); }
    CTLVariant* GetFieldValue(int position) override {
        if (position != 0 || Position >= Rows.size()) return nullptr;
        Value.SetText(Rows[Position].GetString(), DATATYPE_STRING);
        return &Value;
    }
};

// A structure whose engine has triggers or not.
class FakeDatabaseInfo : public testengine::CTestDatabaseInfo {
public:
    explicit FakeDatabaseInfo(int triggers) : Triggers(triggers) {}
    FakeDatabaseInfo(const FakeDatabaseInfo& other, int selectedOnly)
        : testengine::CTestDatabaseInfo(other, selectedOnly), Triggers(other.Triggers) {}
    FakeDatabaseInfo* Clone(int selectedOnly) const override {
        return new FakeDatabaseInfo(*this, selectedOnly);
    }
    int GetHaveTriggers() override { return Triggers; }
    int Triggers;
};

// Casts an object handed to the fake's opening steps, throwing the fake's
// exception when it belongs to another engine.
template <typename T, typename Base> T& Own(Base& object) {
    T* own = dynamic_cast<T*>(&object);
    if (!own) throw FakeException(900, u"object of another engine");
    return *own;
}

class FakeEntry : public EngineEntry {
public:
    explicit FakeEntry(DBTypes kind = DB_TEST) : Kind(kind) {}

    DBTypes Kind;
    int InitResult = 1;
    bool HasField = true;
    std::vector<CString> InitFolders; // one per Init call
    int DestroyCalls = 0;

    int Init(const CString& folder) override {
        InitFolders.push_back(folder);
        return InitResult;
    }
    void Destroy() override { ++DestroyCalls; }

    CTLDatabaseConnectionInfo* NewDatabaseConnectionInfo() override { return new FakeSettings(Kind); }
    // -1: triggers as the kind has them (the servers); 0 or 1 as set.
    int HaveTriggers = -1;
    CTLDatabaseInfo* NewDatabaseInfo() override {
        const int triggers = HaveTriggers >= 0 ? HaveTriggers : Kind == DB_MSSQL || Kind == DB_AZURE;
        return new FakeDatabaseInfo(triggers);
    }
    CTLTableInfo* NewTableInfo() override { return new testengine::CTestTableInfo; }
    CTLQueryInfo* NewQueryInfo() override { return new testengine::CTestQueryInfo; }
    CTLFieldInfo* NewFieldInfo() override { return new testengine::CTestFieldInfo; }
    CTLIndexInfo* NewIndexInfo() override { return new testengine::CTestIndexInfo; }
    CTLForeignKeyInfo* NewForeignKeyInfo() override { return new testengine::CTestForeignKeyInfo; }
    CTLFilterInfo* NewFilterInfo() override { return new testengine::CTestFilterInfo; }
    CTLFilterItemInfo* NewFilterItemInfo() override { return new testengine::CTestFilterItemInfo; }

    CTLDatabaseConnection* NewDatabaseConnection() override { return new FakeConnection; }
    void OpenDatabaseConnection(CTLDatabaseConnection& connection,
                                CTLDatabaseConnectionInfo& settings) override {
        FakeConnection& own = Own<FakeConnection>(connection);
        State().Hit("Connection");
        own.Settings.reset(settings.Clone());
        State().RecordOpened(settings.GetDatabaseName());
    }
    CTLTableSet* NewTableSet() override { return new FakeTableSet; }
    void OpenTableSet(CTLTableSet& set, CTLDatabaseConnection& connection) override {
        Own<FakeTableSet>(set).Connection = &Own<FakeConnection>(connection);
        State().Hit("TableSet");
    }
    CTLTable* NewTable() override { return new FakeTable; }
    void OpenTable(CTLTable& table, CTLTableSet& set, const CString& name) override {
        FakeTable& own = Own<FakeTable>(table);
        own.Set = &Own<FakeTableSet>(set);
        own.Name = DataName(Own<FakeTableSet>(set).Connection, name);
        State().Hit("Table");
    }
    CTLField* NewField() override { return HasField ? new FakeField : nullptr; }
    void OpenField(CTLField& field, CTLTable& table, const CString& name) override {
        FakeField& own = Own<FakeField>(field);
        own.Table = &Own<FakeTable>(table);
        own.Name = name;
        State().Hit("Field");
        State().WithData(Own<FakeTable>(table).Name, [&](FakeData& data) {
            const int column = data.Column(name);
            if (column < 0) return;
            own.Info = std::make_unique<testengine::CTestFieldInfo>();
            own.Info->SetName(data.columns[column]);
            own.Info->AutoIncrement = data.autoIncrement[column];
        });
    }
    CTLRecordset* NewRecordset() override { return new FakeRecordset; }
    void OpenRecordset(CTLRecordset& recordset, CTLTable& table, CTLFilterInfo* filter, std::int64_t offset,
                       int count, const CString& orderBy) override {
        FakeRecordset& own = Own<FakeRecordset>(recordset);
        FakeTable& ownTable = Own<FakeTable>(table);
        own.Table = &ownTable;
        own.OpenedFilter = filter;
        own.OpenedFilterText = filter ? filter->BuildQuery() : CString();
        State().SetRecordsetCall({filter, offset, count, orderBy});
        CTLDatabaseConnection* connection = ownTable.Set ? ownTable.Set->GetDatabaseConnection() : nullptr;
        ConnectionUse use(connection);
        State().Hit("Recordset");
        State().Hit("Recordset:" + ownTable.Name.ToUtf8());
        const bool server = Kind == DB_MSSQL || Kind == DB_AZURE;
        own.TableName = ownTable.Name;
        own.HasData = State().WithData(ownTable.Name, [&](FakeData& data) {
            for (const auto& row : data.rows)
                if (Matches(data, row.second, filter, ownTable.Name)) own.Ids.push_back(row.first);
        });
        if (own.HasData) {
            if (server && count != 0) {
                const size_t first = static_cast<size_t>(std::min<std::int64_t>(offset, own.Ids.size()));
                const size_t last =
                    static_cast<size_t>(std::min<std::int64_t>(offset + count, own.Ids.size()));
                own.Ids = std::vector<std::int64_t>(own.Ids.begin() + first, own.Ids.begin() + last);
            }
            own.Paged = server && count == 0;
            own.PageEnd = own.Paged ? 0 : own.Ids.size();
            own.Rows = static_cast<std::int64_t>(own.Ids.size());
            own.Overstated = State().Overstated(ownTable.Name);
        } else {
            const FakeRows rows = State().TableRows(ownTable.Name);
            own.Rows = filter ? rows.filtered : rows.total;
            if (server && count != 0)
                own.Rows = std::max<std::int64_t>(0, std::min<std::int64_t>(count, own.Rows - offset));
        }
        State().RecordRowCall({"Recordset", ownTable.Name, std::this_thread::get_id(), connection,
                               filter ? filter->BuildQuery() : CString(), offset, count, orderBy, own.Rows});
    }
    CTLFunction* NewFunction() override { return new FakeFunction; }
    CTLQuery* NewQuery(CTLQueryInfo& description) override { return new FakeQuery(description); }
    CTLRecordsetQuery* NewRecordsetQuery() override { return new FakeRecordsetQuery; }
    void OpenRecordsetQuery(CTLRecordsetQuery& query, CTLDatabaseConnection& connection,
                            const CString& sql) override {
        FakeRecordsetQuery& own = Own<FakeRecordsetQuery>(query);
        Own<FakeConnection>(connection);
        State().RecordSql(sql);
        State().Hit("RecordsetQuery");
        own.Rows = sql.Left(4) == CString(u"USE ") ? std::vector<CString>() : State().Rows();
        own.Position = 0;
    }
};

// Installs an entry under a kind for the life of the object.
class Installed {
public:
    Installed(int kind, EngineEntry& entry) : m_kind(kind) {
        m_previous = tessel_seams::InstallEngine(kind, &entry);
    }
    ~Installed() { tessel_seams::InstallEngine(m_kind, m_previous); }
    Installed(const Installed&) = delete;

private:
    int m_kind;
    EngineEntry* m_previous;
};

// Ends the test program when a test hangs, so a hang is a failure rather
// than a stalled run. Generous on purpose: it measures nothing.
class Watchdog {
public:
    explicit Watchdog(int seconds = 120) {
        m_thread = std::thread([this, seconds] {
            std::unique_lock lock(m_lock);
            if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; })) {
                std::fputs("watchdog: the test hangs\n", stderr);
                std::abort();
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(m_lock);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

} // namespace fake
