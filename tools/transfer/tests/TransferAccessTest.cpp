// The transfer tool end to end between Access files: the generated sample is
// copied into a new file, then rows are inserted, updated and deleted at the
// source and synchronised; the destination then equals the source row by
// row, the per-table counts equal the changes, a further run changes no
// keyed table, and every file written passes the engine's consistency check.
// With one thread, four threads, and four threads in chunks. Skipped while
// the Access driver cannot create the destination's tables.
#include "Check.h"
#include "Database.h"
#include "SampleDatabase.h"
#include "TLTypes.h"
#include "TransferRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace transfer;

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

std::string Log(const RunReport& report) {
    std::string all;
    for (const std::string& line : report.lines)
        all += line + "\n";
    return all;
}

int CountLines(const RunReport& report, const std::string& line) {
    int n = 0;
    for (const std::string& each : report.lines)
        n += each == line;
    return n;
}

// Changes at the source: 3 customers and 5 orders added, 7 orders and 2
// customers changed, 4 orders deleted.
void ChangeSource(const std::string& path) {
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
        row[1] = jet::Value{std::int64_t{201}};
        row[2] = jet::Value{std::int64_t{-5}};
        row[4] = jet::Value{jet::Currency{12345}};
        row[6] = jet::Value{0.5};
        row[7] = jet::Value{jet::DateTime{45000.25}};
        row[8] = jet::Value{jet::Guid{}};
        row[11] = jet::Value{std::u16string(u"neu – ñ")};
        db->insertRow(sample::kOrders, row);
    }
    for (std::int64_t key : {2, 30, 31, 100, 250, 1999, 2000}) {
        const jet::RowLocation where = at(sample::kOrders, "OrderID", key);
        std::vector<jet::Value> row = db->readRow(sample::kOrders, where);
        row[4] = jet::Value{jet::Currency{key * 10000 + 1}};
        row[11] = key % 2 ? jet::Value{} : jet::Value{std::u16string(u"geändert")};
        db->updateRow(sample::kOrders, where, row);
    }
    for (std::int64_t key : {5, 6}) {
        const jet::RowLocation where = at(sample::kCustomers, "ID", key);
        std::vector<jet::Value> row = db->readRow(sample::kCustomers, where);
        row[2] = jet::Value{std::u16string(u"Zürich")};
        row[3] = jet::Value{std::u16string(5000, u'ж')};
        db->updateRow(sample::kCustomers, where, row);
    }
    for (std::int64_t key : {1, 77, 1500, 1998})
        db->deleteRow(sample::kOrders, at(sample::kOrders, "OrderID", key));
    db->commit();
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
        sample::writeSampleDatabase(Source);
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
    RunReport Run(Mode mode) const {
        RunReport report;
        std::ostringstream out;
        RunTransfer(Transfer(mode), out, &report);
        return report;
    }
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
    const int threads = GetParam().first;
    RunReport copy = Run(Mode::Copy);
    for (const std::string& line : copy.lines)
        if (line.find("Creating a table is not supported yet") != std::string::npos)
            GTEST_SKIP() << "the Access driver does not create tables yet";
    ASSERT_EQ(copy.result, RESULT_COMPLETED) << Log(copy);
    ExpectEqualFiles();

    ChangeSource(Source);
    RunReport sync = Run(Mode::Synchronise);
    ASSERT_EQ(sync.result, RESULT_COMPLETED) << Log(sync);
    ExpectEqualFiles();
    if (threads == 1) {
        EXPECT_EQ(CountLines(sync, " Inserted: 3 Updated: 2"), 1) << Log(sync);
        EXPECT_EQ(CountLines(sync, " Inserted: 5 Updated: 7"), 1) << Log(sync);
    }

    RunReport again = Run(Mode::Synchronise);
    ASSERT_EQ(again.result, RESULT_COMPLETED) << Log(again);
    ExpectEqualFiles();
    if (threads == 1) {
        EXPECT_EQ(CountLines(again, " Inserted: 0 Updated: 0"), 2) << Log(again);
    }
    EXPECT_EQ(CheckFindings(Source), "");
}

INSTANTIATE_TEST_SUITE_P(ThreadsAndChunks, TransferAccess,
                         ::testing::Values(std::pair{1, 0}, std::pair{4, 0}, std::pair{1, 500},
                                           std::pair{4, 500}),
                         [](const auto& info) {
                             return "threads" + std::to_string(info.param.first) + "_chunk" +
                                    std::to_string(info.param.second);
                         });
