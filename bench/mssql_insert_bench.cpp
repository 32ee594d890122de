// Load benchmark of the SQL Server drivers: the same rows inserted into the
// same table of the test server in several ways, in one run:
//   recordset: the driver's bulk path as the engine drives it (AddBulk and
//           SetFieldValue per row, SetRowStrings and Update(1) per batch of
//           100 rows, the engine's batch for 5 columns) in the form the
//           driver picks for this server: one JSON text parameter per batch
//           (INSERT ... SELECT ... FROM OPENJSON) where the database reads
//           JSON;
//   literals: the same as one literal multi-row INSERT ... VALUES per
//           batch, the driver's form where the database reads no JSON;
//   values: the same as parameterised multi-row INSERT ... VALUES (the
//           driver's form with literals switched off);
//   batch1000: the recordset side with batches of 1000 rows, which the
//           engine does not send: what its batch size costs on this server;
//   literal: the same connection layer sending the rows as 1000-row literal
//           INSERT statements (values as N'' texts), the work isql does, so
//           the cost of parameters and of the batch size can be told apart;
//   isql:   the same rows as 1000-row literal INSERT statements piped into
//           unixODBC's isql over the same ODBC driver (the client-side
//           reference);
//   COPY:   the same rows as CSV through COPY on the server's own PostgreSQL
//           port (TDS_TEST_PSQL, the local test server only): the server's
//           ingest limit, which no TDS client can pass.
// The table has an identity key, carried by every side as a copy carries
// it (IDENTITY_INSERT on). Against a real SQL Server (no TDS_TEST_PSQL) the
// reference to use is freebcp (-c -b 1000), which this bench does not run.
// TDS bulk copy itself is no side here: the local test server refuses
// FreeTDS's bulk-copy stream ("Trying to read more data than available in
// BCP request"), from freebcp and from the ODBC driver's bcp calls alike.
//
// Relies on TesselMSSQL and a server named by TDS_TEST_HOST, TDS_TEST_PORT,
// TDS_TEST_USER, TDS_TEST_PASSWORD and TDS_TEST_ODBC; without them it says so
// and exits 0. Rows are counted back after every load; a count that differs
// is reported as a failure (exit 1). Each side runs kSamples times, in turn;
// min, median and max are printed with rows/s, and the ratios of the medians.
#include "BenchFigures.h"
#include "CTLMSSQLDatabaseConnection.h"
#include "CTLMSSQLTableSet.h"
#include "MSSQLQuoting.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using bench::Figures;
using bench::Print;

constexpr int kSamples = 3;
constexpr int kBatchRows = 100;  // the engine's bulk batch
constexpr int kMaxValues = 2099; // the server's parameter limit, less one
constexpr int kColumns = 5;
constexpr int kStatementRows = 1000; // rows per isql statement
const char* const kTable = "bench_rows";

struct Row {
    std::string Id, Name, Price, At, Flag;
};

std::vector<Row> MakeRows(int count) {
    std::vector<Row> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        char at[32];
        std::snprintf(at, sizeof at, "2024-%02d-%02d %02d:%02d:%02d", 1 + i % 12, 1 + i % 28, i % 24, i % 60,
                      (i / 60) % 60);
        rows.push_back(
            {std::to_string(i), "name " + std::to_string(i * 7919 % 100000),
             std::to_string(i % 10000) + "." + std::to_string(i % 100 / 10) + std::to_string(i % 10), at,
             std::to_string(i % 2)});
    }
    return rows;
}

std::int64_t CountRows(CTLMSSQLDatabaseConnection& connection) {
    auto result = connection.Run(u"SELECT COUNT(*) FROM " + CString(u"dbo.") + CString(kTable));
    return result.Rows.empty() || !result.Rows[0][0] ? -1 : std::atoll(result.Rows[0][0]->ToUtf8().c_str());
}

const CString kIdentityOn = u"SET IDENTITY_INSERT dbo.bench_rows ON; ";
const CString kIdentityOff = u"; SET IDENTITY_INSERT dbo.bench_rows OFF";

void Empty(CTLMSSQLDatabaseConnection& connection) {
    connection.RunSQL(u"TRUNCATE TABLE dbo." + CString(kTable));
}

enum class Form { Chosen, Literals, Parameters };

double RecordsetLoad(CTLMSSQLDatabaseConnection& connection, const std::vector<Row>& rows, Form form,
                     int batchRows = kBatchRows) {
    connection.SetBulkLiterals(form != Form::Parameters);
    connection.SetJsonRows(form == Form::Chosen ? -1 : 0);
    CTLMSSQLTableSet set;
    set.Create(&connection);
    CTLMSSQLTable table;
    table.Create(&set, CString(kTable));
    CTLMSSQLRecordset recordset;
    recordset.Create(&table, nullptr, 0, 0, CString());
    const int perBatch = std::min(batchRows, batchRows == kBatchRows ? kMaxValues / kColumns : batchRows);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::vector<CTLVariant>> buffers;
    RowList list;
    for (size_t i = 0; i < rows.size(); ++i) {
        buffers.emplace_back(kColumns);
        std::vector<CTLVariant>& row = buffers.back();
        row[0].SetText(CString(rows[i].Id).GetString(), DATATYPE_NUMERIC);
        row[1].SetText(CString(rows[i].Name).GetString(), DATATYPE_STRING);
        row[2].SetText(CString(rows[i].Price).GetString(), DATATYPE_NUMERIC);
        row[3].SetText(CString(rows[i].At).GetString(), DATATYPE_DATETIME);
        row[4].SetText(CString(rows[i].Flag).GetString(), DATATYPE_NUMERIC);
        recordset.AddBulk(row.data());
        for (int f = 0; f < kColumns; ++f)
            recordset.SetFieldValue(f, &row[f]);
        list.push_back(row.data());
        if (static_cast<int>(list.size()) == perBatch || i + 1 == rows.size()) {
            recordset.SetRowStrings(list);
            recordset.Update(1);
            list.clear();
            buffers.clear();
        }
    }
    // The last batch may still be in flight.
    recordset.FinishBatches();
    return bench::SecondsSince(start);
}

double LiteralLoad(CTLMSSQLDatabaseConnection& connection, const std::vector<Row>& rows) {
    auto start = std::chrono::steady_clock::now();
    for (size_t first = 0; first < rows.size(); first += kStatementRows) {
        const size_t last = std::min(rows.size(), first + kStatementRows);
        CString sql =
            kIdentityOn + u"INSERT INTO dbo." + CString(kTable) + u" (id, name, price, at, flag) VALUES ";
        for (size_t i = first; i < last; ++i) {
            sql += i == first ? u"(" : u",(";
            sql += CString(rows[i].Id) + u"," + mssql::QuoteText(CString(rows[i].Name)) + u"," +
                   CString(rows[i].Price) + u"," + mssql::QuoteText(CString(rows[i].At)) + u"," +
                   CString(rows[i].Flag) + u")";
        }
        connection.Run(sql + kIdentityOff);
    }
    return bench::SecondsSince(start);
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

double IsqlLoad(const std::string& odbc, const std::string& database, const std::vector<Row>& rows,
                const std::string& file) {
    {
        std::ofstream out(file);
        out << "SET IDENTITY_INSERT dbo." << kTable << " ON\n;\n";
        for (size_t first = 0; first < rows.size(); first += kStatementRows) {
            // isql cuts long lines, so in its multi-line mode (-n) each row
            // has a line and a statement ends at a line holding ';'.
            out << "INSERT INTO dbo." << kTable << " (id, name, price, at, flag) VALUES\n";
            for (size_t i = first; i < std::min(rows.size(), first + kStatementRows); ++i)
                out << (i == first ? "(" : ",\n(") << rows[i].Id << "," << Quoted(rows[i].Name) << ","
                    << rows[i].Price << "," << Quoted(rows[i].At) << "," << rows[i].Flag << ")";
            out << "\n;\n";
        }
    }
    // The connection text names the bench database; the test's own password
    // is in it, as isql needs it.
    std::string text = odbc;
    // Another Database= pair would win over the one appended.
    size_t at = text.find("Database=");
    if (at != std::string::npos)
        text.erase(at,
                   text.find(';', at) == std::string::npos ? std::string::npos : text.find(';', at) - at + 1);
    if (!text.empty() && text.back() != ';') text += ';';
    const std::string command =
        "isql -b -n -k \"" + text + "Database=" + database + "\" < " + file + " > /dev/null";
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    double seconds = bench::SecondsSince(start);
    return rc == 0 ? seconds : -1;
}

double CopyLoad(const std::string& psql, const std::string& database, const std::vector<Row>& rows,
                const std::string& file) {
    {
        std::ofstream out(file);
        for (const Row& row : rows)
            out << row.Id << "," << row.Name << "," << row.Price << "," << row.At << "," << row.Flag << "\n";
    }
    const std::string command = psql + " -q -c \"\\copy " + database + "_dbo." + kTable +
                                " (id, name, price, at, flag) FROM '" + file +
                                "' WITH (FORMAT csv)\" > /dev/null";
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    double seconds = bench::SecondsSince(start);
    return rc == 0 ? seconds : -1;
}

int Run(CTLMSSQLDatabaseConnection& connection, const char* odbc, const char* psql,
        const std::string& database, int count) {
    connection.RunSQL(u"CREATE TABLE dbo.bench_rows (id int IDENTITY(1,1) NOT NULL PRIMARY KEY, name "
                      u"nvarchar(40) NOT NULL, "
                      u"price decimal(12,2) NOT NULL, at datetime2(0) NOT NULL, flag bit NOT NULL)");
    const std::vector<Row> rows = MakeRows(count);
    const std::string file = "/tmp/tessel_mssql_bench_" + std::to_string(getpid());
    Figures recordset, literals, values, batch1000, literal, isql, copy;
    bool counted = true;
    auto check = [&](const char* side) {
        std::int64_t n = CountRows(connection);
        if (n != count) {
            std::printf("%s: %lld rows counted back, %d sent\n", side, static_cast<long long>(n), count);
            counted = false;
        }
        Empty(connection);
    };
    connection.SetJsonRows(-1);
    const bool json = connection.ReadsJsonRows();
    for (int sample = 0; sample < kSamples; ++sample) {
        recordset.Seconds.push_back(RecordsetLoad(connection, rows, Form::Chosen));
        check("recordset");
        literals.Seconds.push_back(RecordsetLoad(connection, rows, Form::Literals));
        check("literals");
        batch1000.Seconds.push_back(RecordsetLoad(connection, rows, Form::Chosen, kStatementRows));
        check("batch1000");
        values.Seconds.push_back(RecordsetLoad(connection, rows, Form::Parameters));
        check("values");
        literal.Seconds.push_back(LiteralLoad(connection, rows));
        check("literal");
        double s = IsqlLoad(odbc, database, rows, file + ".sql");
        if (s < 0) std::puts("isql failed");
        isql.Seconds.push_back(s);
        check("isql");
        if (psql) {
            s = CopyLoad(psql, database, rows, file + ".csv");
            if (s < 0) std::puts("COPY failed");
            copy.Seconds.push_back(s);
            check("COPY");
        }
    }
    std::remove((file + ".sql").c_str());
    std::remove((file + ".csv").c_str());
    std::printf("%d rows of 5 columns (identity key carried), %d samples each, into %s (%s); rows counted "
                "back after every load: %s\n",
                count, kSamples, connection.GetDBMSVersion().ToUtf8().c_str(),
                psql ? "local test server" : "server", counted ? "all" : "SHORT");
    std::printf("recordset: %s per batch of %d rows\n", json ? "a JSON text" : "literal INSERT ... VALUES",
                std::min(kBatchRows, kMaxValues / kColumns));
    Print("recordset", recordset, count);
    Print("literals", literals, count);
    Print("values", values, count);
    Print("batch1000", batch1000, count);
    Print("literal", literal, count);
    Print("isql", isql, count);
    if (psql) Print("COPY", copy, count);
    std::printf("isql / recordset time ratio (medians; speed of the recordset over isql): %.2f\n",
                isql.Median() / recordset.Median());
    if (psql)
        std::printf("COPY / recordset time ratio (medians; share of COPY's speed): %.2f\n",
                    copy.Median() / recordset.Median());
    std::printf("isql / literals time ratio (medians): %.2f\n", isql.Median() / literals.Median());
    std::printf("isql / batch1000 time ratio (medians): %.2f\n", isql.Median() / batch1000.Median());
    std::printf("isql / values time ratio (medians): %.2f\n", isql.Median() / values.Median());
    std::printf("literal / isql time ratio (medians): %.2f\n", literal.Median() / isql.Median());
    connection.RunSQL(u"DROP TABLE dbo.bench_rows");
    return counted ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const char* host = std::getenv("TDS_TEST_HOST");
    const char* odbc = std::getenv("TDS_TEST_ODBC");
    if (!host || !odbc) {
        std::puts("mssql_insert_bench: no server (TDS_TEST_HOST, TDS_TEST_ODBC); eval "
                  "../shared/tds-server/start.sh");
        return 0;
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const char* psql = std::getenv("TDS_TEST_PSQL");
    CTLMSSQLDatabaseConnectionInfo settings;
    settings.SetHostName(CString(host));
    settings.SetHostPort(std::getenv("TDS_TEST_PORT") ? std::atoi(std::getenv("TDS_TEST_PORT")) : 1433);
    settings.SetUserName(CString(std::getenv("TDS_TEST_USER") ? std::getenv("TDS_TEST_USER") : "sa"));
    settings.SetUserPass(CString(std::getenv("TDS_TEST_PASSWORD") ? std::getenv("TDS_TEST_PASSWORD") : ""));
    // A database of this process's own, so that runs side by side do not
    // meet.
    const std::string database = "tessel_bench_" + std::to_string(getpid());
    try {
        CTLMSSQLDatabaseConnection server;
        server.Create(&settings);
        if (!server.ExistDB(CString(database))) server.NewDB(CString(database));
        settings.SetDatabaseName(CString(database));
        int result = 0;
        {
            CTLMSSQLDatabaseConnection connection;
            connection.Create(&settings);
            result = Run(connection, odbc, psql, database, count);
        }
        server.DeleteDB(CString(database), 0);
        return result;
    } catch (CTLMSSQLException& error) {
        std::printf("mssql_insert_bench: %s\n", error.GetErrMessage().ToUtf8().c_str());
        return 1;
    }
}
