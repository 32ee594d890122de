// The structure reader: each request succeeding and failing, the error box,
// the wait dialog in its states, the database and schema list queries,
// database creation, and two instances on two threads.
#include "FakeDriver.h"

#include "CTesselInfo.h"
#include "LanguageFolders.h"
#include "TesselEntry.h"
#include "WaitDialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using fake::FakeEntry;
using fake::FakeSettings;
using fake::FaultMode;
using fake::Installed;
using fake::State;
using testengine::DB_TEST;

namespace {

// Exposes the last error number.
class Reader : public CTesselInfo {
public:
    using CTesselInfo::CTesselInfo;
    int LastErrorNumber() const { return m_nLastError; }
};

struct Box {
    HWND parent;
    CString text;
    CString caption;
    unsigned style;
};

class TesselInfo : public ::testing::Test {
protected:
    void SetUp() override {
        State().Reset();
        ForgetLanguageFolders();
        ASSERT_NE(TesselInit(CString()), 0);
        // The hook records each box instead of showing it and answers IDOK as if it were
        // confirmed; boxes is written and read only under boxLock, so a hook call on another
        // thread cannot race Boxes().
        previousHook = tl::SetMessageHook(
            [this](HWND parent, const CString& text, const CString& caption, unsigned style) {
                std::lock_guard lock(boxLock);
                boxes.push_back({parent, text, caption, style});
                return tl::IDOK;
            });
    }
    void TearDown() override {
        tl::SetMessageHook(previousHook);
        State().Reset();
    }
    // Returns a copy taken under the lock, so a test can compare the count before and after a
    // request while other calls may still add boxes.
    std::vector<Box> Boxes() {
        std::lock_guard lock(boxLock);
        return boxes;
    }

    fake::Watchdog watchdog;
    FakeEntry entry{DB_TEST}, server{DB_MSSQL}, azure{DB_AZURE}, access{DB_ACCESS};
    // Registers the fake as the driver of four kinds for the fixture's life; kind 23 has no entry,
    // which is how the tests get kNoDriver and error number -1.
    Installed i1{DB_TEST, entry}, i2{DB_MSSQL, server}, i3{DB_AZURE, azure}, i4{DB_ACCESS, access};
    int window = 0;
    // A non-null handle that the tests can compare with the parent each recorded box was given.
    HWND parent = &window;
    tl::MessageHookFunction previousHook;
    std::mutex boxLock;
    std::vector<Box> boxes;
};

// The five requests, each answering whether it succeeded.
struct Request {
    const char* name;
    // Reduces each request to a success flag: the two checks succeed on 1, the three gets on a
    // non-null result.
    std::function<bool(Reader&, CTLDatabaseConnectionInfo*, int, tl::WaitDialog*)> run;
};

const Request kRequests[] = {
    {"CheckConnection",
     [](Reader& r, auto* s, int show, auto* d) { return r.CheckConnection(s, show, d) == 1; }},
    {"CheckCreation", [](Reader& r, auto* s, int show, auto* d) { return r.CheckCreation(s, show, d) == 1; }},
    {"GetDatabaseStructure",
     [](Reader& r, auto* s, int show, auto* d) { return r.GetDatabaseStructure(s, show, d, 0) != nullptr; }},
    {"GetDatabaseList",
     [](Reader& r, auto* s, int show, auto* d) { return r.GetDatabaseList(s, show, d) != nullptr; }},
    {"GetSchemaList",
     [](Reader& r, auto* s, int show, auto* d) { return r.GetSchemaList(s, show, d) != nullptr; }},
};

// A dialog that counts its showings and lets a blocked opening go on once it
// shows, so the request cannot end before it ran.
class ShowingDialog : public tl::WaitDialog {
public:
    std::atomic<int> runs{0};

protected:
    // Counts the showing and sets release so the Block fault lets the connection go on; it then
    // waits until the worker closes it, so the request cannot return before its dialog has shown.
    int RunModal() override {
        ++runs;
        State().release.Set();
        WaitForClose();
        return 1;
    }
};

// A dialog that cannot show: it lets the blocked worker go on only after it
// has given up, so the caller must then wait for the worker by itself.
class RefusingDialog : public tl::WaitDialog {
protected:
    // Waits until the worker is inside the blocked connection, then releases it and answers -1, so
    // the request must wait for the worker without the dialog.
    int RunModal() override {
        State().entered.Wait();
        State().release.Set();
        return -1;
    }
};

// A dialog that does not run before the worker has closed it.
class LateDialog : public tl::BlockingWaitDialog {
public:
    int result = -99;
    // Waits for the close before calling the base DoModal, so the base always sees a dialog that
    // is already closed; -99 in result means it never ran.
    int DoModal() override {
        WaitForClose();
        result = tl::BlockingWaitDialog::DoModal();
        return result;
    }
};

} // namespace

TEST_F(TesselInfo, EveryRequestSucceedsAndFailsByTheRules) {
    struct Failure {
        const char* why;
        int kind;
        FaultMode mode;
        int number;
        CString expectedText;
        int expectedNumber;
    };
    // The second row carries a text but number 0, so it is a failure without a box even when show
    // is 1; kind 23 and a non-driver exception both end as kNoDriver with -1.
    const Failure failures[] = {
        {"driver error", DB_MSSQL, FaultMode::DriverException, 4060, u"Login failed", 4060},
        {"driver error number 0", DB_MSSQL, FaultMode::DriverException, 0, u"quiet", 0},
        {"unknown kind", 23, FaultMode::None, 0, kNoDriver, -1},
        {"other exception", DB_MSSQL, FaultMode::OtherException, 0, kNoDriver, -1},
    };
    // Five requests, each with and without boxes: each pair runs one success and then four
    // failures, or three for the list requests.
    for (const Request& request : kRequests) {
        for (int show : {0, 1}) {
            SCOPED_TRACE(std::string(request.name) + (show ? " with box" : " without box"));
            // One reader serves the success and every failure after it, so each failure's text and
            // number must replace what the previous request left.
            Reader reader(parent);
            FakeSettings settings(DB_MSSQL);
            settings.SetDatabaseName(u"shop");
            State().Reset();
            EXPECT_TRUE(request.run(reader, &settings, show, nullptr));
            EXPECT_TRUE(reader.GetLastErrorString().IsEmpty());
            EXPECT_EQ(reader.LastErrorNumber(), 0);

            const bool isList = std::string(request.name).find("List") != std::string::npos;
            for (const Failure& f : failures) {
                // A kind without lists is no failure of a list request (see
                // OtherEnginesGetAnEmptyList).
                if (isList && f.kind != DB_MSSQL) continue;
                SCOPED_TRACE(f.why);
                State().Reset();
                FakeSettings failing(static_cast<DBTypes>(f.kind));
                failing.SetDatabaseName(u"shop");
                State().SetFault("Connection", f.mode, f.number, f.expectedText);
                // The fixture never clears boxes, so only the growth during this one request is
                // checked.
                const size_t boxesBefore = Boxes().size();
                EXPECT_FALSE(request.run(reader, &failing, show, nullptr));
                EXPECT_EQ(reader.GetLastErrorString(), f.expectedText);
                EXPECT_EQ(reader.LastErrorNumber(), f.expectedNumber);
                const std::vector<Box> seen = Boxes();
                // A box appears only when show is set and the error number is not 0; its caption
                // is kVersion and its style MB_ICONERROR.
                if (show && f.expectedNumber != 0) {
                    ASSERT_EQ(seen.size(), boxesBefore + 1);
                    EXPECT_EQ(seen.back().parent, parent);
                    EXPECT_EQ(seen.back().text, f.expectedText);
                    EXPECT_EQ(seen.back().caption, kVersion);
                    EXPECT_EQ(seen.back().style, unsigned(tl::MB_ICONERROR));
                } else {
                    EXPECT_EQ(seen.size(), boxesBefore) << "no box";
                }
            }
        }
    }
    // live counts the fake's objects still alive; 0 after every success and failure means each
    // connection and query was deleted.
    EXPECT_EQ(State().live, 0) << "every connection and query was deleted";
}

TEST_F(TesselInfo, NullSettingsAndAFailedThreadStart) {
    Reader reader(parent);
    ShowingDialog dialog;
    // Null settings fail at once: the dialog never runs and, although show is 1, no box is shown.
    EXPECT_EQ(reader.CheckConnection(nullptr, 1, &dialog), 0);
    EXPECT_EQ(reader.GetDatabaseList(nullptr, 1, &dialog), nullptr);
    EXPECT_EQ(dialog.runs, 0);
    EXPECT_TRUE(Boxes().empty());

    FakeSettings settings(DB_TEST);
    // Only the next thread start fails, as the call at the end shows; that failure is reported
    // like a missing driver, text kNoDriver and number -1.
    tessel_seams::FailThreadStarts(1);
    EXPECT_EQ(reader.CheckConnection(&settings, 0, &dialog), 0);
    EXPECT_EQ(reader.LastErrorNumber(), -1);
    EXPECT_EQ(reader.GetLastErrorString(), kNoDriver);
    EXPECT_EQ(dialog.runs, 0) << "no dialog without a worker";
    EXPECT_EQ(reader.CheckConnection(&settings, 0, nullptr), 1) << "the next start works again";
}

TEST_F(TesselInfo, WaitDialogShownRefusingClosedEarlyOrNone) {
    FakeSettings settings(DB_TEST);
    Reader reader(parent);

    // Shown twice: each request re-arms the dialog the last one closed.
    ShowingDialog shown;
    for (int request = 1; request <= 2; ++request) {
        // release is reset and the connection blocked on each pass, so the second request must
        // also show the dialog before it can end; the dialog is re-armed although the first
        // request closed it.
        State().release.Reset();
        State().SetFault("Connection", FaultMode::Block);
        EXPECT_EQ(reader.CheckConnection(&settings, 1, &shown), 1);
        EXPECT_EQ(shown.runs, request);
    }

    // Cannot show: the caller waits for the worker without it.
    State().Reset();
    State().SetFault("Connection", FaultMode::Block);
    RefusingDialog refusing;
    EXPECT_EQ(reader.CheckConnection(&settings, 1, &refusing), 1);

    // Closed before it runs: returns at once without showing.
    State().Reset();
    // No fault is set, so the worker finishes and closes the dialog before it runs; the base
    // DoModal then returns 0 without showing.
    LateDialog late;
    EXPECT_EQ(reader.CheckConnection(&settings, 1, &late), 1);
    EXPECT_EQ(late.result, 0);

    // No dialog at all.
    EXPECT_EQ(reader.CheckConnection(&settings, 1, nullptr), 1);
    EXPECT_TRUE(Boxes().empty());
}

// The version text picks the query: a version holding "2000" anywhere, even only in the build
// number 15.0.2000.5, gets the sysdatabases query; other server versions get sys.databases without
// the four system databases.
TEST_F(TesselInfo, DatabaseListQueryFollowsTheServer) {
    struct Case {
        DBTypes kind;
        CString version;
        CString sql;
    } cases[] = {
        {DB_MSSQL, u"Microsoft SQL Server  2000 - 8.00.2039", u"SELECT name, dbid, mode FROM sysdatabases"},
        {DB_MSSQL, u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5",
         u"SELECT name, dbid, mode FROM sysdatabases"}, // the build number holds "2000" too
        {DB_MSSQL, u"Microsoft SQL Server 2019 (RTM) - 15.0.4153.1",
         u"SELECT d.name db_name, d.database_id, d.state, d.user_access, d.is_read_only FROM sys.databases d "
         u"WHERE d.name NOT IN ('master', 'tempdb', 'model', 'msdb')"},
        {DB_AZURE, u"Microsoft SQL Azure (RTM) - 12.0.2000.8", u"select name from sysdatabases"},
    };
    Reader reader(parent);
    for (const Case& c : cases) {
        State().Reset();
        State().SetVersion(c.version);
        State().SetRows({u"shop", u"stock"});
        FakeSettings settings(c.kind);
        CStringList* list = reader.GetDatabaseList(&settings, 0, nullptr);
        ASSERT_NE(list, nullptr) << c.version.ToUtf8();
        EXPECT_EQ(*list, (CStringList{u"shop", u"stock"}));
        // Exactly one statement is sent for each list, so the version is read without SQL of its
        // own.
        EXPECT_EQ(State().Sql(), std::vector<CString>{c.sql}) << c.version.ToUtf8();
    }
    // The next request empties the list first.
    State().Reset();
    FakeSettings settings(DB_MSSQL);
    // After Reset no rows are set, so an empty result shows that the list returned before is
    // emptied rather than added to.
    EXPECT_TRUE(reader.GetDatabaseList(&settings, 0, nullptr)->empty());
}

TEST_F(TesselInfo, SchemaListQuotesTheDatabaseName) {
    Reader reader(parent);
    // Quoting example: for the server the name becomes [we]]ird'db], with the bracket doubled; for
    // the cloud kind it becomes N'we]ird''db', with the quote doubled.
    const CString name = u"we]ird'db";

    State().SetRows({u"dbo", u"sales"});
    FakeSettings server(DB_MSSQL);
    server.SetDatabaseName(name);
    CStringList* list = reader.GetSchemaList(&server, 0, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(*list, (CStringList{u"dbo", u"sales"}));
    EXPECT_EQ(State().Sql(),
              (std::vector<CString>{
                  u"USE [we]]ird'db]",
                  u"SELECT s.name FROM sys.schemas s INNER JOIN sys.all_objects ao ON ao.schema_id = "
                  u"s.schema_id WHERE ao.type='u' AND ao.object_id > 0 GROUP BY s.name ORDER BY s.name;",
              }));

    State().Reset();
    State().SetRows({u"dbo"});
    FakeSettings cloud(DB_AZURE);
    cloud.SetDatabaseName(name);
    list = reader.GetSchemaList(&cloud, 0, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(*list, CStringList{u"dbo"});
    EXPECT_EQ(State().Sql(),
              std::vector<CString>{u"SELECT DISTINCT SCHEMA_NAME FROM INFORMATION_SCHEMA.SCHEMATA "
                                   u"WHERE CATALOG_NAME = N'we]ird''db' ORDER BY SCHEMA_NAME"});
}

TEST_F(TesselInfo, OtherEnginesGetAnEmptyList) {
    Reader reader(parent);
    // Kind 23 has no driver entry, yet the list requests give empty lists instead of failing,
    // because these kinds are not asked at all.
    for (DBTypes kind : {DB_TEST, DB_ACCESS, static_cast<DBTypes>(23)}) {
        FakeSettings settings(kind);
        State().SetRows({u"never"});
        CStringList* databases = reader.GetDatabaseList(&settings, 1, nullptr);
        ASSERT_NE(databases, nullptr);
        EXPECT_TRUE(databases->empty());
        CStringList* schemas = reader.GetSchemaList(&settings, 1, nullptr);
        ASSERT_NE(schemas, nullptr);
        EXPECT_TRUE(schemas->empty());
    }
    EXPECT_TRUE(State().Sql().empty());
    EXPECT_TRUE(State().Opened().empty()) << "no connection is made for them";
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(TesselInfo, CheckCreationMakesAServerDatabaseAndAFile) {
    Reader reader(parent);

    FakeSettings server(DB_MSSQL);
    server.SetDatabaseName(u"shop");
    EXPECT_EQ(reader.CheckCreation(&server, 1, nullptr), 1);
    // For the server kind the connection is opened with an empty database name, that is the
    // server, and the database is created over it.
    EXPECT_EQ(State().Opened(), std::vector<CString>{CString()})
        << "connected to the server, not the database";
    EXPECT_EQ(State().Created(), std::vector<CString>{u"shop"});
    EXPECT_EQ(server.GetDatabaseName(), u"shop") << "the caller's settings are untouched";
    // The second call finds "shop" already created, so Created() still holds one name.
    EXPECT_EQ(reader.CheckCreation(&server, 1, nullptr), 1);
    EXPECT_EQ(State().Created().size(), 1u) << "an existing database is left alone";

    State().Reset();
    FakeSettings file(DB_ACCESS);
    file.SetDatabaseName(u"/data/new.accdb");
    file.SetUserPass(u"file pw");
    EXPECT_EQ(reader.CheckCreation(&file, 1, nullptr), 1);
    EXPECT_EQ(State().Created(), std::vector<CString>{u"/data/new.accdb"})
        << "created before it is opened, once";
    EXPECT_EQ(State().CreatedPasswords(), std::vector<CString>{u"file pw"}) << "with the password";
    // Made over a connection given the settings without a name (it opens
    // nothing, but has the password), then opened.
    EXPECT_EQ(State().Opened(), (std::vector<CString>{CString(), u"/data/new.accdb"}));
    EXPECT_EQ(State().live, 0);
}

TEST_F(TesselInfo, StructureBelongsToTheReaderUntilItsNextRequest) {
    Reader reader(parent);
    FakeSettings settings(DB_TEST);
    settings.SetDatabaseName(u"shop");

    CTLDatabaseInfo* first = reader.GetDatabaseStructure(&settings, 1, nullptr, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->GetTableBySrcName(u"Customers"), nullptr);
    EXPECT_EQ(first->GetTableBySrcName(u"Customers")->Fields.size(), 1u);
    // The structure belongs to the reader, so a clone is kept to survive the next request.
    std::unique_ptr<CTLDatabaseInfo> kept(first->Clone(0));
    EXPECT_EQ(State().live, 0) << "the connection that read it is gone";

    // The last argument 1 reads the tables without their fields, so Customers now has none where
    // the full read had one.
    CTLDatabaseInfo* tablesOnly = reader.GetDatabaseStructure(&settings, 1, nullptr, 1);
    ASSERT_NE(tablesOnly, nullptr);
    EXPECT_TRUE(tablesOnly->GetTableBySrcName(u"Customers")->Fields.empty());
    EXPECT_EQ(kept->GetName(), u"shop") << "a clone taken before survives";

    // A connection that gives no structure is a failure.
    State().SetNoStructure(true);
    EXPECT_EQ(reader.GetDatabaseStructure(&settings, 1, nullptr, 0), nullptr);
    EXPECT_EQ(reader.GetLastErrorString(), kNoDriver);
    // The two earlier reads succeeded without a box, so this one box is the structure failure's,
    // shown because show is 1.
    ASSERT_EQ(Boxes().size(), 1u);
}

TEST_F(TesselInfo, TwoInstancesOnTwoThreadsKeepTheirOwnResults) {
    // Each thread has its own reader, settings and dialog and runs 20 rounds; a structure named
    // after the other thread's database would mean the two readers shared results.
    auto work = [this](const CString& name, CTLDatabaseInfo** last, bool* allRight) {
        Reader reader(parent);
        FakeSettings settings(DB_TEST);
        settings.SetDatabaseName(name);
        tl::BlockingWaitDialog dialog;
        *allRight = true;
        for (int i = 0; i < 20; ++i) {
            CTLDatabaseInfo* structure = reader.GetDatabaseStructure(&settings, 0, &dialog, 0);
            if (!structure || structure->GetName() != name) *allRight = false;
            if (reader.CheckConnection(&settings, 0, &dialog) != 1) *allRight = false;
        }
        // Read again after the other thread's requests: still this reader's.
        CTLDatabaseInfo* structure = reader.GetDatabaseStructure(&settings, 0, nullptr, 0);
        *last = structure;
        if (!structure || structure->GetName() != name) *allRight = false;
    };
    CTLDatabaseInfo* lastA = nullptr;
    CTLDatabaseInfo* lastB = nullptr;
    bool rightA = false, rightB = false;
    // The names are copied into each thread, so each lambda keeps its own CString while both run.
    std::thread a(work, CString(u"alpha"), &lastA, &rightA);
    std::thread b(work, CString(u"beta"), &lastB, &rightB);
    a.join();
    b.join();
    EXPECT_TRUE(rightA);
    EXPECT_TRUE(rightB);
    EXPECT_EQ(State().live, 0);
}
