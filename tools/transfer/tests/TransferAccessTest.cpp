// The transfer tool end to end between Access files: the generated sample is
// copied into a new file with its columns, keys, indexes and enforced
// foreign key, then rows are inserted, updated and deleted at the source
// (parents and children, in the order the key allows) and synchronised; the
// destination then equals the source row by row, the per-table counts equal
// the changes, a further run changes no keyed table, and every file written
// passes the engine's consistency check. With one thread and four, whole
// tables and chunked (an Access source is copied as one chunk). The diff and
// undiff scripts of a synchronisation replayed on copies through our
// engine's SQL give the rows after and before it.
#include "CTLAccessDatabaseConnection.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTesselClassFactory.h"
#include "Check.h"
#include "Database.h"
#include "SampleDatabase.h"
#include "TLTypes.h"
#include "TransferRun.h"
#include "TransferTestSupport.h"
#include "ado/AdoConnection.h"
#include "ado/AdoRecordset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace transfer;
using namespace transfertest;

namespace {

// A table's rows as text by their key (the first column).
using KeyedRows = std::map<std::string, std::vector<std::string>>;

KeyedRows ReadRows(const std::string& path, const char* table) {
    auto db = jet::Database::open(path);
    auto cursor = db->openCursor(table);
    KeyedRows rows;
    while (cursor->next()) {
        std::vector<std::string> cells;
        for (std::size_t i = 0; i < cursor->columnCount(); ++i)
            cells.push_back(cursor->value(i).toText());
        const std::string key = cells.front();
        EXPECT_TRUE(rows.emplace(key, std::move(cells)).second) << "key " << key << " twice in " << table;
    }
    return rows;
}

std::string CheckFindings(const std::string& path) {
    auto db = jet::Database::open(path);
    const jet::CheckReport report = jet::checkDatabase(*db);
    return report.findings.empty() ? std::string() : report.text();
}

// The changes ChangeSource makes, as the per-table counts show them.
struct Changes {
    int customersDeleted = 0, ordersDeleted = 0;
};

// Changes at the source: 3 customers and 5 orders added (orders of the new
// customers), 7 orders and 2 customers changed (one order moved to a new
// customer), 4 orders deleted, and customer 7 deleted with its orders.
Changes ChangeSource(const std::string& path) {
    Changes changes;
    jet::OpenOptions open;
    open.readOnly = false;
    auto db = jet::Database::open(path, open);
    db->beginTransaction();
    auto at = [&](const char* table, const char* column, std::int64_t key) {
        jet::KeyLookup found = db->findRows(table, {{column, jet::Value{key}}});
        EXPECT_EQ(found.rows.size(), 1u) << table << " " << key;
        return found.rows.at(0);
    };
    for (int i = 0; i < 3; ++i) {
        std::vector<jet::Value> row(7);
        row[1] = jet::Value{std::u16string(u"Neu Kunde ") + char16_t(u'α' + i)};
        row[4] = jet::Value{true};
        db->insertRow(sample::kCustomers, row);
    }
    for (std::int64_t key = 9001; key <= 9005; ++key) {
        std::vector<jet::Value> row(12);
        row[0] = jet::Value{key};
        row[1] = jet::Value{std::int64_t{201 + key % 2}};
        row[2] = jet::Value{std::int64_t{-5}};
        row[4] = jet::Value{jet::Currency{12345}};
        row[6] = jet::Value{0.5};
        row[7] = jet::Value{jet::DateTime{45000.25}};
        row[8] = jet::Value{jet::Guid{}};
        row[11] = jet::Value{std::u16string(u"neu – ñ")};
        db->insertRow(sample::kOrders, row);
    }
    for (std::int64_t key : {2, 30, 31, 100, 250, 599, 600}) {
        const jet::RowLocation where = at(sample::kOrders, "OrderID", key);
        std::vector<jet::Value> row = db->readRow(sample::kOrders, where);
        row[4] = jet::Value{jet::Currency{key * 10000 + 1}};
        row[11] = key % 2 ? jet::Value{} : jet::Value{std::u16string(u"geändert")};
        if (key == 250) row[1] = jet::Value{std::int64_t{203}};
        db->updateRow(sample::kOrders, where, row);
    }
    for (std::int64_t key : {5, 6}) {
        const jet::RowLocation where = at(sample::kCustomers, "ID", key);
        std::vector<jet::Value> row = db->readRow(sample::kCustomers, where);
        row[2] = jet::Value{std::u16string(u"Zürich")};
        row[3] = jet::Value{std::u16string(5000, u'ж')};
        db->updateRow(sample::kCustomers, where, row);
    }
    for (std::int64_t key : {1, 77, 500, 598}) {
        db->deleteRow(sample::kOrders, at(sample::kOrders, "OrderID", key));
        ++changes.ordersDeleted;
    }
    for (const jet::RowLocation& order :
         db->findRows(sample::kOrders, {{"CustomerID", jet::Value{std::int64_t{7}}}}).rows) {
        db->deleteRow(sample::kOrders, order);
        ++changes.ordersDeleted;
    }
    db->deleteRow(sample::kCustomers, at(sample::kCustomers, "ID", 7));
    ++changes.customersDeleted;
    db->commit();
    return changes;
}

// What a copy must carry over: columns with their types and sizes, the
// indexes (foreign-key indexes aside: the relationship stands for them) and
// the relationships.
std::vector<std::string> Structure(const std::string& path) {
    auto db = jet::Database::open(path);
    std::vector<std::string> lines;
    for (const char* table : {sample::kCustomers, sample::kOrders}) {
        auto cursor = db->openCursor(table);
        const jet::TableDef& def = cursor->definition();
        for (const jet::Column& column : def.columns)
            lines.push_back(std::string(table) + "." + column.name + " type " +
                            std::to_string(column.typeCode) + " size " + std::to_string(column.size) +
                            (column.autoNumber ? " autonumber" : "") +
                            (column.hyperlink ? " hyperlink" : ""));
        for (const jet::Index& index : def.indexes) {
            if (index.foreignKey) continue;
            std::string line = std::string(table) + " index " + index.name + " (";
            for (const jet::IndexColumn& column : index.columns)
                line += column.name + (column.ascending ? " " : " desc ");
            line += std::string(")") + (index.primary ? " primary" : "") + (index.unique ? " unique" : "");
            lines.push_back(line);
        }
    }
    for (const jet::Relationship& key : db->relationships()) {
        std::string line = "key " + key.name + " " + key.table + " -> " + key.referencedTable + " (";
        for (const jet::RelationshipColumn& column : key.columns)
            line += column.column + "=" + column.referencedColumn + " ";
        line += std::string(")") + (key.enforced ? " enforced" : "");
        lines.push_back(line);
    }
    return lines;
}

class TransferAccess : public ::testing::TestWithParam<std::pair<int, int>> {
protected:
    void SetUp() override {
        Dir = fs::temp_directory_path() /
              ("tessel-transfer-" + std::to_string(getpid()) + "-" + std::to_string(GetParam().first) + "-" +
               std::to_string(GetParam().second));
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        Source = (Dir / "source.mdb").string();
        Destination = (Dir / "destination.mdb").string();
        // 600 orders rather than the sample's 2000: the rows' number adds
        // nothing here, and the threaded runs are also checked under the
        // race detector, which is slow.
        sample::SampleOptions sizes;
        sizes.orders = 600;
        sample::writeSampleDatabase(Source, sizes);
    }
    void TearDown() override {
        if (!Dir.empty()) fs::remove_all(Dir);
    }
    Options Transfer(Mode mode) const {
        Options options;
        options.source.kind = EngineKind::Access;
        options.source.database = Source;
        options.destination.kind = EngineKind::Access;
        options.destination.database = Destination;
        options.mode = mode;
        options.threads = GetParam().first;
        options.chunkSize = GetParam().second;
        return options;
    }
    RunReport Run(Mode mode) const { return transfertest::RunTool(Transfer(mode)); }
    void ExpectEqualFiles() const {
        for (const char* table : {sample::kCustomers, sample::kOrders}) {
            SCOPED_TRACE(table);
            const KeyedRows source = ReadRows(Source, table);
            const KeyedRows destination = ReadRows(Destination, table);
            EXPECT_EQ(destination.size(), source.size());
            for (const auto& [key, row] : source) {
                auto found = destination.find(key);
                if (found == destination.end()) {
                    ADD_FAILURE() << "row " << key << " missing at the destination";
                    continue;
                }
                EXPECT_EQ(found->second, row) << "row " << key;
            }
        }
        EXPECT_EQ(CheckFindings(Destination), "");
    }

    fs::path Dir;
    std::string Source, Destination;
};

} // namespace

TEST_P(TransferAccess, CopyThenSynchroniseMakesTheDestinationEqualTheSourceRowByRow) {
    const int threads = GetParam().first, chunkSize = GetParam().second;
    RunReport copy = Run(Mode::Copy);
    ASSERT_EQ(copy.result, RESULT_COMPLETED) << Log(copy);
    // Stated foldings: a Byte column is read as SMALLINT and built back as
    // Integer, and the structure model carries no hyperlink flag.
    std::vector<std::string> expected = Structure(Source);
    for (std::string& line : expected) {
        if (line == "Orders.Priority type 2 size 1") line = "Orders.Priority type 3 size 2";
        if (const auto at = line.find(" hyperlink"); at != std::string::npos) line.erase(at);
    }
    EXPECT_EQ(Structure(Destination), expected);
    ExpectEqualFiles();

    const Changes changes = ChangeSource(Source);
    RunReport sync = Run(Mode::Synchronise);
    ASSERT_EQ(sync.result, RESULT_COMPLETED) << Log(sync);
    ExpectEqualFiles();
    // The per-table lines: the one-thread pass gives inserts, updates and
    // deletes, the chunked pass inserts and updates, whole-table workers none.
    auto counts = [&](int customersInserted, int customersUpdated, int ordersInserted, int ordersUpdated,
                      const Changes& deleted) {
        std::vector<std::string> lines;
        if (threads > 1 && chunkSize == 0) return lines;
        const std::string dot = threads == 1 ? "" : ".";
        for (auto [inserted, updated] :
             {std::pair{customersInserted, customersUpdated}, std::pair{ordersInserted, ordersUpdated}})
            lines.push_back(" Inserted: " + std::to_string(inserted) + dot +
                            " Updated: " + std::to_string(updated) + dot);
        if (threads == 1)
            for (int n : {deleted.customersDeleted, deleted.ordersDeleted})
                lines.push_back(" Deleted: " + std::to_string(n));
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    ASSERT_GT(changes.ordersDeleted, 4) << "customer 7 has orders";
    EXPECT_EQ(CountLines(sync), counts(3, 2, 5, 7, changes)) << Log(sync);

    RunReport again = Run(Mode::Synchronise);
    ASSERT_EQ(again.result, RESULT_COMPLETED) << Log(again);
    ExpectEqualFiles();
    EXPECT_EQ(CountLines(again), counts(0, 0, 0, 0, Changes{})) << Log(again);
    EXPECT_EQ(CheckFindings(Source), "");
}

// A row that differs from its copy in one field alone, of any kind and by
// the least step its kind has (one unit, a real's last bit, a second, a
// character, NULL against a value), is rewritten; the rows around it,
// unchanged, are not.
TEST_P(TransferAccess, ARowDifferingInOneFieldOfAnyKindIsRewritten) {
    RunReport copy = Run(Mode::Copy);
    ASSERT_EQ(copy.result, RESULT_COMPLETED) << Log(copy);
    auto changed = [](const jet::Column& column, const jet::Value& value) -> jet::Value {
        using T = jet::ColumnType;
        const auto& v = value.data;
        if (const auto* whole = std::get_if<std::int64_t>(&v)) return jet::Value{*whole > 0 ? *whole - 1 : 1};
        if (const auto* flag = std::get_if<bool>(&v)) return jet::Value{!*flag};
        if (const auto* amount = std::get_if<jet::Currency>(&v))
            return jet::Value{jet::Currency{amount->scaled + 1}};
        if (const auto* single = std::get_if<float>(&v)) return jet::Value{std::nextafter(*single, 1e30f)};
        if (const auto* real = std::get_if<double>(&v)) return jet::Value{std::nextafter(*real, 1e300)};
        if (const auto* date = std::get_if<jet::DateTime>(&v))
            return jet::Value{jet::DateTime{date->days + 1.0 / 86400}};
        if (const auto* text = std::get_if<std::u16string>(&v)) return jet::Value{*text + u"!"};
        switch (column.type()) { // NULL: a value
        case T::Text:
        case T::Memo:
            return jet::Value{std::u16string(u"new")};
        case T::Currency:
            return jet::Value{jet::Currency{1}};
        case T::DateTime:
            return jet::Value{jet::DateTime{45000.5}};
        default:
            ADD_FAILURE() << column.name << " is NULL";
            return value;
        }
    };
    // Per table, the field changed in each changed row (by key).
    const std::vector<std::pair<const char*, std::vector<std::pair<std::int64_t, std::size_t>>>> changes = {
        {sample::kOrders, {{10, 2}, {11, 3}, {12, 4}, {13, 5}, {14, 6}, {15, 7}, {16, 11}}},
        {sample::kCustomers, {{2, 3}, {3, 4}, {4, 6}, {5, 1}}},
    };
    {
        jet::OpenOptions open;
        open.readOnly = false;
        auto db = jet::Database::open(Source, open);
        db->beginTransaction();
        for (const auto& [table, rows] : changes) {
            const char* key = table == std::string(sample::kOrders) ? "OrderID" : "ID";
            const jet::TableDef definition = db->tableDef(table);
            for (const auto& [id, field] : rows) {
                const jet::KeyLookup found = db->findRows(table, {{key, jet::Value{id}}});
                ASSERT_EQ(found.rows.size(), 1u) << table << " " << id;
                std::vector<jet::Value> row = db->readRow(table, found.rows[0]);
                row[field] = changed(definition.columns[field], row[field]);
                db->updateRow(table, found.rows[0], row);
            }
        }
        // The Comment of order 17 to NULL, or from NULL.
        const jet::RowLocation at =
            db->findRows(sample::kOrders, {{"OrderID", jet::Value{std::int64_t{17}}}}).rows.at(0);
        std::vector<jet::Value> row = db->readRow(sample::kOrders, at);
        row[11] = row[11].isNull() ? jet::Value{std::u16string(u"new")} : jet::Value{};
        db->updateRow(sample::kOrders, at, row);
        db->commit();
    }
    RunReport sync = Run(Mode::SynchroniseKeep);
    ASSERT_EQ(sync.result, RESULT_COMPLETED) << Log(sync);
    ExpectEqualFiles();
    if (GetParam().first == 1) { // the one-thread pass counts per table
        EXPECT_EQ(CountLines(sync),
                  (std::vector<std::string>{" Inserted: 0 Updated: 4", " Inserted: 0 Updated: 8"}))
            << Log(sync);
    }
}

// Keeping what the source lacks: every source row arrives, changed rows
// are rewritten, and the rows deleted at the source stay.
TEST_P(TransferAccess, SynchroniseKeepingLeavesTheRowsTheSourceLacks) {
    RunReport copy = Run(Mode::Copy);
    ASSERT_EQ(copy.result, RESULT_COMPLETED) << Log(copy);
    const KeyedRows before = ReadRows(Destination, sample::kOrders);
    const Changes changes = ChangeSource(Source);
    RunReport sync = Run(Mode::SynchroniseKeep);
    ASSERT_EQ(sync.result, RESULT_COMPLETED) << Log(sync);
    const KeyedRows source = ReadRows(Source, sample::kOrders);
    const KeyedRows destination = ReadRows(Destination, sample::kOrders);
    for (const auto& [key, row] : source) {
        auto found = destination.find(key);
        if (found == destination.end())
            ADD_FAILURE() << "row " << key << " missing at the destination";
        else
            EXPECT_EQ(found->second, row) << "row " << key;
    }
    int kept = 0;
    for (const auto& [key, row] : before)
        if (!source.count(key)) {
            ++kept;
            EXPECT_TRUE(destination.count(key)) << "row " << key << " deleted";
        }
    EXPECT_EQ(kept, changes.ordersDeleted);
    EXPECT_EQ(destination.size(), source.size() + static_cast<std::size_t>(kept));
    EXPECT_EQ(CheckFindings(Destination), "");
    // The run's summary counts each end afresh: here they differ by the
    // rows kept.
    auto summary = std::find_if(sync.tables.begin(), sync.tables.end(),
                                [](const TableSummary& t) { return t.table == sample::kOrders; });
    ASSERT_NE(summary, sync.tables.end()) << Log(sync);
    EXPECT_EQ(summary->sourceRows, static_cast<std::int64_t>(source.size()));
    EXPECT_EQ(summary->destinationRows, static_cast<std::int64_t>(destination.size()));
}

INSTANTIATE_TEST_SUITE_P(ThreadsAndChunks, TransferAccess,
                         ::testing::Values(std::pair{1, 0}, std::pair{4, 0}, std::pair{1, 500},
                                           std::pair{4, 500}),
                         [](const auto& info) {
                             return "threads" + std::to_string(info.param.first) + "_chunk" +
                                    std::to_string(info.param.second);
                         });

namespace {

// Row by row, naming only the rows that differ.
void ExpectSameKeyedRows(const KeyedRows& got, const KeyedRows& want, const char* table) {
    EXPECT_EQ(got.size(), want.size()) << table;
    for (const auto& [key, row] : want) {
        auto found = got.find(key);
        if (found == got.end())
            ADD_FAILURE() << table << " row " << key << " missing";
        else
            EXPECT_EQ(found->second, row) << table << " row " << key;
    }
    for (const auto& [key, row] : got)
        if (!want.count(key)) ADD_FAILURE() << table << " row " << key << " not expected";
}

// Runs the statements on the file through the Access driver's connection
// and our engine's SQL. Gives the reason when that SQL cannot run them.
std::string Replay(const std::string& path, const std::vector<std::string>& statements) {
    std::unique_ptr<CTLDatabaseConnectionInfo> settings(
        g_ClassFactory.CreateDatabaseConnectionInfo(DB_ACCESS));
    settings->SetDatabaseName(CString(path));
    std::unique_ptr<CTLDatabaseConnection> opened(g_ClassFactory.CreateDatabaseConnection(settings.get()));
    auto* connection = dynamic_cast<CTLAccessDatabaseConnection*>(opened.get());
    if (!connection) return "the Access driver gave no connection";
    for (const std::string& statement : statements) {
        try {
            connection->GetAdoConnection().execute(statement);
        } catch (const jet::ado::AdoError& error) {
            if (error.code() == jet::ado::ErrorCode::NotSupportedYet) return error.what();
            ADD_FAILURE() << statement.substr(0, 200) << ": " << error.what();
        }
    }
    connection->GetAdoConnection().close();
    return {};
}

} // namespace

// Runs side by side from one source: five transfer programs started at
// once, each into a file of its own, all read the source together and all
// complete (exit 0) with every row, each file clean.
TEST(TransferAccessSideBySide, FiveRunsFromOneSourceAllComplete) {
    const fs::path dir = fs::temp_directory_path() / ("tessel-transfer-side-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string source = (dir / "source.mdb").string();
    sample::SampleOptions sizes;
    sizes.orders = 600;
    sample::writeSampleDatabase(source, sizes);
    const std::string program = std::string(TESSEL_BINARY_DIR) + "/bin/transfer";
    constexpr int kRuns = 5;
    std::vector<pid_t> children;
    for (int i = 0; i < kRuns; ++i) {
        const std::string destination = (dir / ("copy" + std::to_string(i) + ".mdb")).string();
        const std::string output = (dir / ("copy" + std::to_string(i) + ".out")).string();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execl(program.c_str(), program.c_str(), "--source", "access", "--source-database",
                    source.c_str(), "--destination", "access", "--destination-database", destination.c_str(),
                    "--threads", "2", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        children.push_back(child);
    }
    for (int i = 0; i < kRuns; ++i) {
        int status = 0;
        ASSERT_EQ(::waitpid(children[i], &status, 0), children[i]);
        std::ifstream out(dir / ("copy" + std::to_string(i) + ".out"));
        const std::string printed((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(WIFEXITED(status)) << printed;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "run " << i << ":\n" << printed;
    }
    for (int i = 0; i < kRuns; ++i) {
        const std::string destination = (dir / ("copy" + std::to_string(i) + ".mdb")).string();
        for (const char* table : {sample::kCustomers, sample::kOrders})
            EXPECT_EQ(ReadRows(destination, table), ReadRows(source, table)) << destination << " " << table;
        EXPECT_EQ(CheckFindings(destination), "") << destination;
    }
    fs::remove_all(dir);
}

// The scripts of a synchronisation: the diff script replayed on a copy
// taken before it gives the rows after it; the undiff script, its entries
// undone last first, on a copy taken after it gives the rows before.
TEST(TransferAccessScripts, TheDiffScriptRedoesASynchronisationAndTheUndiffScriptUndoesIt) {
    const fs::path dir = fs::temp_directory_path() / ("tessel-transfer-scripts-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "scripts");
    const std::string source = (dir / "source.mdb").string(),
                      destination = (dir / "destination.mdb").string();
    const std::string before = (dir / "before.mdb").string(), after = (dir / "after.mdb").string();
    sample::SampleOptions small;
    small.customers = 40;
    small.orders = 300;
    sample::writeSampleDatabase(source, small);
    Options options;
    options.source.database = source;
    options.destination.database = destination;
    RunReport report;
    std::ostringstream out;
    ASSERT_EQ(RunTransfer(options, out, &report), RESULT_COMPLETED) << Log(report);
    fs::copy_file(destination, before);

    // Rows of the sample's size: the changes of the other tests, less the
    // orders past 300.
    jet::OpenOptions open;
    open.readOnly = false;
    {
        auto db = jet::Database::open(source, open);
        std::vector<jet::Value> customer(7);
        customer[1] = jet::Value{std::u16string(u"Neu Kunde ä")};
        customer[4] = jet::Value{true};
        db->insertRow(sample::kCustomers, customer);
        const jet::RowLocation order =
            db->findRows(sample::kOrders, {{"OrderID", jet::Value{std::int64_t{30}}}}).rows.at(0);
        std::vector<jet::Value> row = db->readRow(sample::kOrders, order);
        row[4] = jet::Value{jet::Currency{300001}};
        row[11] = jet::Value{std::u16string(u"it's geändert")};
        db->updateRow(sample::kOrders, order, row);
        db->deleteRow(sample::kOrders,
                      db->findRows(sample::kOrders, {{"OrderID", jet::Value{std::int64_t{77}}}}).rows.at(0));
    }
    options.mode = Mode::Synchronise;
    options.scriptsFolder = (dir / "scripts").string();
    report = RunReport{};
    ASSERT_EQ(RunTransfer(options, out, &report), RESULT_COMPLETED) << Log(report);
    fs::copy_file(destination, after);
    const std::vector<std::string> diff = ScriptStatements(dir / "scripts", "diff[");
    const std::vector<std::string> undiff = ScriptStatements(dir / "scripts", "undiff[");
    EXPECT_EQ(diff.size(), 3u);
    EXPECT_EQ(undiff.size(), diff.size());

    std::map<std::string, KeyedRows> rowsBefore;
    for (const char* table : {sample::kCustomers, sample::kOrders})
        rowsBefore[table] = ReadRows(before, table);
    EXPECT_EQ(Replay(before, diff), "");
    for (const char* table : {sample::kCustomers, sample::kOrders})
        ExpectSameKeyedRows(ReadRows(before, table), ReadRows(destination, table), table);
    EXPECT_EQ(Replay(after, std::vector<std::string>(undiff.rbegin(), undiff.rend())), "");
    for (const char* table : {sample::kCustomers, sample::kOrders})
        ExpectSameKeyedRows(ReadRows(after, table), rowsBefore.at(table), table);
    EXPECT_EQ(CheckFindings(before), "");
    EXPECT_EQ(CheckFindings(after), "");
    fs::remove_all(dir);
}

// Access keeps no triggers: a run with them is refused before either file
// is touched, naming the side, and both files keep every byte.
TEST(TransferAccessTriggers, AnAccessSideIsRefusedAndItsFileStaysAsItWas) {
    const fs::path dir = fs::temp_directory_path() / ("tessel-transfer-triggers-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string source = (dir / "source.mdb").string(),
                      destination = (dir / "destination.mdb").string();
    sample::SampleOptions small;
    small.customers = 10;
    small.orders = 20;
    sample::writeSampleDatabase(source, small);
    fs::copy_file(source, destination);
    const std::string sourceBytes = Bytes(source), destinationBytes = Bytes(destination);

    Options options;
    options.source.database = source;
    options.destination.database = destination;
    std::ostringstream out;
    options.mode = Mode::Synchronise;
    options.withTriggers = true;
    options.keepHistory = true;
    RunReport refused;
    EXPECT_EQ(RunTransfer(options, out, &refused), RESULT_FAILED) << Log(refused);
    EXPECT_NE(Log(refused).find("the source database"), std::string::npos) << Log(refused);
    EXPECT_TRUE(Bytes(source) == sourceBytes);
    EXPECT_TRUE(Bytes(destination) == destinationBytes);
    fs::remove_all(dir);
}

// A terminal's progress line: the rows handled and their rate while tables
// are copied, rewritten in place and erased before each line of the log
// (both share the terminal here, as they do on a screen); none without one.
TEST(TransferAccessProgress, AProgressLineOnlyWhereAskedAndErasedAtTheEnd) {
    const fs::path dir = fs::temp_directory_path() / ("tessel-transfer-progress-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string source = (dir / "source.mdb").string();
    sample::SampleOptions small;
    small.customers = 40;
    small.orders = 3000;
    sample::writeSampleDatabase(source, small);
    for (const bool terminal : {false, true}) {
        Options options;
        options.source.database = source;
        options.destination.database = (dir / (terminal ? "shown.mdb" : "quiet.mdb")).string();
        RunReport report;
        std::ostringstream out;
        ASSERT_EQ(RunTransfer(options, out, &report, nullptr, terminal ? &out : nullptr), RESULT_COMPLETED)
            << Log(report);
        const std::string shown = out.str();
        if (!terminal) {
            EXPECT_EQ(shown.find("rows/s"), std::string::npos);
            continue;
        }
        // A log line never follows the progress on its row.
        for (size_t at = shown.find("rows/s\033[K"); at != std::string::npos;
             at = shown.find("rows/s\033[K", at + 1))
            EXPECT_EQ(shown.substr(at + 9, 1), "\r") << shown.substr(at, 80);
        // Each update starts its row again; the counts only grow and never
        // pass the rows there are.
        std::int64_t last = 0;
        size_t updates = 0;
        for (size_t at = shown.find("% - "); at != std::string::npos; at = shown.find("% - ", at + 1)) {
            const std::int64_t rows = std::stoll(shown.substr(at + 4));
            EXPECT_GE(rows, last);
            EXPECT_LE(rows, 40 + 3000 + 100); // customers, orders and the small tables
            last = rows;
            ++updates;
        }
        EXPECT_GT(updates, 0u) << shown;
        EXPECT_NE(shown.find(" rows/s\033[K"), std::string::npos) << shown;
    }
    EXPECT_EQ(ProgressText(43, 430000, 20.0), "43% - 430000 rows, 21500 rows/s");
    fs::remove_all(dir);
}
