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
// The state is guarded by a lock, so workers may use the fake while the test
// thread reads it. A Watchdog turns a hang into a failure.
#pragma once

#include "MinimalDriver.h"
#include "TestEngine.h"

#include "CTesselEngineEntry.h"
#include "Event.h"
#include "TesselTestHooks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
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

enum class FaultMode { None, DriverException, OtherException, Block, Sleep };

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
};

struct FakeRows {
    std::int64_t total = 0;
    std::int64_t filtered = 0;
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
        m_opened.clear();
        m_recordset = {};
        m_noStructure = false;
        m_faultNth = 0;
        m_faultSeen = 0;
        m_tables.clear();
        m_rowCalls.clear();
        m_deleted.clear();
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
    void Create(const CString& name) {
        std::lock_guard lock(m_lock);
        m_existing.insert(name);
        m_created.push_back(name);
    }
    std::vector<CString> Created() {
        std::lock_guard lock(m_lock);
        return m_created;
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
    std::vector<CString> m_opened;
    RecordsetCall m_recordset;
    bool m_noStructure = false;
    int m_faultNth = 0;
    int m_faultSeen = 0;
    std::map<CString, FakeRows> m_tables;
    std::vector<RowCall> m_rowCalls;
    std::vector<CString> m_deleted;
};

inline FakeState& State() {
    return FakeState::Get();
}

class FakeException : public minimaldriver::Exception {
public:
    using minimaldriver::Exception::Exception;
};

inline void FakeState::Hit(const std::string& where) {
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
    DBTypes Kind;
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
    void NewDB(const CString& name) override { State().Create(name); }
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
    const FakeRows rows = State().TableRows(name);
    const std::int64_t count = filter ? rows.filtered : rows.total;
    State().RecordRowCall({"Count", name, std::this_thread::get_id(), this,
                           filter ? filter->BuildQuery() : CString(), 0, 0, CString(), count});
    return count;
}

class FakeTableSet : public minimaldriver::TableSet, Live {
public:
    CTLDatabaseConnection* Connection = nullptr;
    CTLDatabaseConnection* GetDatabaseConnection() override { return Connection; }
};

class FakeTable : public minimaldriver::Table, Live {
public:
    CTLTableSet* Set = nullptr;
    CString Name;
    CString GetTableName() override { return Name; }
    CTLTableSet* GetTableSet() override { return Set; }
};

class FakeField : public minimaldriver::Field, Live {
public:
    CTLTable* Table = nullptr;
    CString Name;
    CString GetFieldName() override { return Name; }
    CTLTable* GetTable() override { return Table; }
};

class FakeRecordset : public minimaldriver::Recordset, Live {
public:
    CTLTable* Table = nullptr;
    std::int64_t Rows = 0;
    CTLTable* GetTable() override { return Table; }
    std::int64_t GetRecordCount() override { return Rows; }
};

class FakeFunction : public minimaldriver::Function, Live {
public:
    FakeFunction() { State().Hit("Function"); }
};

class FakeQuery : public minimaldriver::Query, Live {
public:
    explicit FakeQuery(const CTLQueryInfo& description) {
        State().Hit("Query");
        Description.reset(description.Clone(0));
    }
    CTLQueryInfo* GetQueryInfo() override { return Description.get(); }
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

// Casts an object handed to the fake's opening steps, throwing the fake's
// exception when it belongs to another engine.
template <typename T, typename Base> T& Own(Base& object) {
    T* own = dynamic_cast<T*>(&object);
    if (!own) throw FakeException(900, u"object of another engine");
    return *own;
}

class FakeEntry : public CTesselEngineEntry {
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
    CTLDatabaseInfo* NewDatabaseInfo() override { return new testengine::CTestDatabaseInfo; }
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
        own.Name = name;
        State().Hit("Table");
    }
    CTLField* NewField() override { return HasField ? new FakeField : nullptr; }
    void OpenField(CTLField& field, CTLTable& table, const CString& name) override {
        FakeField& own = Own<FakeField>(field);
        own.Table = &Own<FakeTable>(table);
        own.Name = name;
        State().Hit("Field");
    }
    CTLRecordset* NewRecordset() override { return new FakeRecordset; }
    void OpenRecordset(CTLRecordset& recordset, CTLTable& table, CTLFilterInfo* filter, std::int64_t offset,
                       int count, const CString& orderBy) override {
        FakeRecordset& own = Own<FakeRecordset>(recordset);
        FakeTable& ownTable = Own<FakeTable>(table);
        own.Table = &ownTable;
        State().SetRecordsetCall({filter, offset, count, orderBy});
        CTLDatabaseConnection* connection = ownTable.Set ? ownTable.Set->GetDatabaseConnection() : nullptr;
        ConnectionUse use(connection);
        State().Hit("Recordset");
        const FakeRows rows = State().TableRows(ownTable.Name);
        own.Rows = filter ? rows.filtered : rows.total;
        if ((Kind == DB_MSSQL || Kind == DB_AZURE) && count != 0)
            own.Rows = std::max<std::int64_t>(0, std::min<std::int64_t>(count, own.Rows - offset));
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
    Installed(int kind, CTesselEngineEntry& entry) : m_kind(kind) {
        m_previous = tessel_testing::InstallEngine(kind, &entry);
    }
    ~Installed() { tessel_testing::InstallEngine(m_kind, m_previous); }
    Installed(const Installed&) = delete;

private:
    int m_kind;
    CTesselEngineEntry* m_previous;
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
