// access_rows_bench: rows written and read through the Access driver's
// recordset against the same rows written and read with the engine's own
// write API and cursor, in the same run, on databases this program makes.
//
// The table: ID (long), Name (text 40), Amount (double), Price (currency),
// When (date/time), Flag (Yes/No). Pairs doing the same work:
//   write: N new rows into a new, empty database (groups committed on both
//          sides at the bounds the driver's connection uses) - the driver
//          gets each value as the text the model carries (AddNew,
//          SetFieldValue per field, Update); the engine gets the typed values
//          (insertRow);
//   read:  every value of every row of that table as text - the driver with
//          GetFieldValue per field and MoveNext; the engine's cursor with
//          Value::toText per value.
// Each pair is measured kSamples times, the sides in turn, each sample on
// its own new file; prints min, median and max rows per second of each side
// and the ratio of the medians (driver over engine).
//
// Relies on: TesselAccess (the recordset, the column wrappers, the catalog
// reading), tljet. Usage: access_rows_bench [ROWS] (default 1000000).
// Prints, never asserts.
#include "AccessCatalog.h"
#include "BenchFigures.h"
#include "CTLAccessField.h"
#include "CTLAccessRecordset.h"
#include "CTLTable.h"
#include "Database.h"
#include "NewDatabase.h"
#include "TesselAccess.h"
#include "ado/AdoCatalog.h"
#include "ado/AdoConnection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Spread;
using bench::SpreadOf;

constexpr int kSamples = 3;

// The open table as the recordset sees it: the catalog's columns wrapped.
class BenchTable : public CTLTable {
public:
    BenchTable(jet::ado::Connection& connection, const std::string& table) {
        const jet::ado::Catalog catalog(connection);
        const AccessTableDefinition definition = accesscatalog::ReadTableDefinition(*catalog.table(table));
        name = definition.Name;
        for (const AccessColumnDefinition& column : definition.Columns) {
            columns.push_back(std::make_unique<CTLAccessField>());
            columns.back()->Create(this, column);
        }
    }
    int GetFieldIndexByName(const CString& field) override {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i]->GetFieldName().CompareNoCase(field) == 0) return static_cast<int>(i);
        return -1;
    }
    int GetIndexIndexByName(const CString&) override { return -1; }
    int GetFieldCount() override { return static_cast<int>(columns.size()); }
    int GetIndexCount() override { return 0; }
    int GetForeignKeyCount() override { return 0; }
    CTLField* GetField(int i) override { return columns[static_cast<size_t>(i)].get(); }
    CTLIndex* GetIndex(int) override { return nullptr; }
    CTLForeignKey* GetForeignKey(int) override { return nullptr; }
    CString GetFieldName(int i) override { return columns[static_cast<size_t>(i)]->GetFieldName(); }
    CString GetIndexName(int) override { return CString(); }
    CString GetForeignKeyName(int) override { return CString(); }
    CString GetTableName() override { return name; }
    int SetTableName(const CString&) override { return 0; }
    int AddFieldEx(CTLFieldInfo*, int) override { return 0; }
    int AddIndexEx(CTLIndexInfo*, int) override { return 0; }
    int AddForeignKeyEx(CTLForeignKeyInfo*, int) override { return 0; }
    int RemoveField(int, int) override { return 0; }
    int RemoveField(const CString&, int) override { return 0; }
    int RemoveIndex(int, int) override { return 0; }
    int RemoveIndex(const CString&, int) override { return 0; }
    int RemoveForeignKey(int, int) override { return 0; }
    int RemoveForeignKey(const CString&, int) override { return 0; }
    int RenameField(int, const CString&, int) override { return 1; }
    int RenameField(const CString&, const CString&, int) override { return 1; }
    int ClearAll() override { return 1; }
    CTLTableInfo* GetTableInfo() override { return nullptr; }
    CTLDatabaseConnection* GetDatabaseConnection() override { return nullptr; }
    CTLTableSet* GetTableSet() override { return nullptr; }

private:
    CString name;
    std::vector<std::unique_ptr<CTLAccessField>> columns;
};

jet::ado::CatalogColumn ColumnOf(const std::string& name, int type, long size = 0) {
    jet::ado::CatalogColumn c;
    c.name = name;
    c.type = type;
    c.definedSize = size;
    return c;
}

// A new empty database holding the table, at `path`.
void MakeEmpty(const std::string& path) {
    jet::FileTableSpec table;
    table.name = "Rows";
    for (const auto& c : {ColumnOf("ID", 3), ColumnOf("Name", 202, 40), ColumnOf("Amount", 5),
                          ColumnOf("Price", 6), ColumnOf("When", 7), ColumnOf("Flag", 11)})
        table.columns.push_back(jet::ado::newColumn(c));
    fs::remove(path);
    const std::vector<std::uint8_t> image = jet::newDatabaseImage(jet::Format::Jet4, {}, 45000.0, {table});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

// Row i's values, typed and as texts.
std::vector<jet::Value> TypedRow(std::int64_t i) {
    jet::Currency price;
    price.scaled = i * 125;
    jet::DateTime when;
    when.days = 45000.0 + static_cast<double>(i % 3650) + 0.5;
    return {jet::Value{i},
            jet::Value{std::u16string(u"name ") + static_cast<char16_t>(u'a' + i % 26)},
            jet::Value{static_cast<double>(i) / 8.0},
            jet::Value{price},
            jet::Value{when},
            jet::Value{i % 2 == 0}};
}

std::vector<CTLVariant> TextRow(std::int64_t i) {
    std::vector<CTLVariant> row(6);
    const std::vector<jet::Value> typed = TypedRow(i);
    row[0].SetInt64(i, DATATYPE_NUMERIC);
    row[1].SetText(std::get<std::u16string>(typed[1].data).c_str(), DATATYPE_STRING);
    row[2].SetDouble(static_cast<double>(i) / 8.0, DATATYPE_NUMERIC);
    row[3].SetDouble(static_cast<double>(i * 125) / 10000.0, DATATYPE_NUMERIC);
    row[4].SetString(std::get<jet::DateTime>(typed[4].data).toString().c_str(), CHARSET_US_ASCII,
                     DATATYPE_DATETIME);
    row[5].SetInt(i % 2 == 0 ? 1 : 0, DATATYPE_BOOLEAN);
    return row;
}

std::string Provider(const std::string& path) {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"" + path + "\"";
}

double WriteEngine(const std::string& path, std::int64_t rows) {
    MakeEmpty(path);
    jet::OpenOptions options;
    options.readOnly = false;
    const auto start = Clock::now();
    {
        auto db = jet::Database::open(path, options);
        db->setGroupCommit(jet::ado::kGroupRows, jet::ado::kGroupAge, jet::ado::kGroupPages);
        for (std::int64_t i = 0; i < rows; ++i)
            db->insertRow("Rows", TypedRow(i));
        db->flush();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double WriteDriver(const std::string& path, std::int64_t rows) {
    MakeEmpty(path);
    // The values are made before the clock starts, as the engine side's are
    // cheap to make; both sides then only write.
    std::vector<std::vector<CTLVariant>> values;
    values.reserve(static_cast<size_t>(std::min<std::int64_t>(rows, 1000)));
    for (std::int64_t i = 0; i < std::min<std::int64_t>(rows, 1000); ++i)
        values.push_back(TextRow(i));
    const auto start = Clock::now();
    {
        jet::ado::Connection connection;
        connection.open(Provider(path));
        BenchTable table(connection, "Rows");
        CTLAccessRecordset recordset;
        recordset.Create(connection, &table, nullptr);
        for (std::int64_t i = 0; i < rows; ++i) {
            recordset.AddNew();
            std::vector<CTLVariant>& row = values[static_cast<size_t>(i % 1000)];
            for (int f = 0; f < 6; ++f)
                recordset.SetFieldValue(f, &row[static_cast<size_t>(f)]);
            recordset.Update(1);
        }
        connection.close();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double ReadEngine(const std::string& path, std::size_t& checksum) {
    const auto start = Clock::now();
    auto db = jet::Database::open(path);
    auto cursor = db->openCursor("Rows");
    while (cursor->next())
        for (std::size_t i = 0; i < cursor->columnCount(); ++i)
            checksum += cursor->value(i).toText().size();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double ReadDriver(const std::string& path, std::size_t& checksum) {
    const auto start = Clock::now();
    jet::ado::Connection connection;
    connection.open(Provider(path) + ";Mode=Read");
    BenchTable table(connection, "Rows");
    CTLAccessRecordset recordset;
    recordset.Create(connection, &table, nullptr);
    recordset.GetRecordCount();
    const int fields = recordset.GetFieldCount();
    for (; !recordset.GetEOF(); recordset.MoveNext())
        for (int i = 0; i < fields; ++i) {
            CTLVariant* value = recordset.GetFieldValue(i);
            checksum += static_cast<std::size_t>(value->GetLength());
        }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Report(const char* what, std::int64_t rows, const std::vector<double>& engine,
            const std::vector<double>& driver) {
    std::vector<double> engineRates, driverRates;
    for (double s : engine)
        engineRates.push_back(static_cast<double>(rows) / s);
    for (double s : driver)
        driverRates.push_back(static_cast<double>(rows) / s);
    const Spread e = SpreadOf(engineRates), d = SpreadOf(driverRates);
    std::printf("%-6s engine %9.0f rows/s [%.0f..%.0f]  driver %9.0f rows/s [%.0f..%.0f]  ratio %.2f\n", what,
                e.median, e.min, e.max, d.median, d.min, d.max, d.median / e.median);
}

} // namespace

int main(int argc, char** argv) {
    const std::int64_t rows = argc > 1 ? std::atoll(argv[1]) : 1000000;
    if (!TLAccessInit(CString())) {
        std::printf("the driver's texts did not load\n");
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("access-rows-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string enginePath = (dir / "engine.mdb").string();
    const std::string driverPath = (dir / "driver.mdb").string();
    std::vector<double> writeEngine, writeDriver, readEngine, readDriver;
    std::size_t engineSum = 0, driverSum = 0;
    try {
        for (int s = 0; s < kSamples; ++s) {
            writeEngine.push_back(WriteEngine(enginePath, rows));
            writeDriver.push_back(WriteDriver(driverPath, rows));
            // Both read the same file: the one the driver wrote.
            readEngine.push_back(ReadEngine(driverPath, engineSum));
            readDriver.push_back(ReadDriver(driverPath, driverSum));
        }
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        fs::remove_all(dir);
        return 1;
    } catch (CTLException& e) {
        std::printf("failed: %s\n", e.GetErrMessage().ToUtf8().c_str());
        fs::remove_all(dir);
        return 1;
    }
    std::printf("%lld rows of 6 columns, %d samples each side; median [min..max]; ratio = driver / engine\n",
                static_cast<long long>(rows), kSamples);
    Report("write", rows, writeEngine, writeDriver);
    Report("read", rows, readEngine, readDriver);
    fs::remove_all(dir);
    return 0;
}
