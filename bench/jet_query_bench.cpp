// jet_query_bench: the SQL the Access driver sends, measured on the largest
// tables of the Access fixtures.
//
//  1. Key-equality lookups, one per key as the synchronisation engine opens
//     one per row: through the table's index (the engine's findRows, and the
//     recordset "SELECT * FROM [t] WHERE [key] = value"), against finding the
//     same rows with a bare engine scan and a direct comparison. Says when a
//     lookup could not use the index (and was answered by a scan).
//  2. A filtered, ordered SELECT through the recordset, against the same rows
//     filtered and sorted by hand from a bare scan.
// Prints rows (or lookups) per second for both sides and their ratio.
//
// Relies on: tljet (Database, the Ado facade, SqlParser for literals).
// Usage: jet_query_bench [FILE TABLE]...  (default: the fixture tables)
#include "Database.h"
#include "ado/AdoRecordset.h"
#include "sql/SqlParser.h"
#include "common/TextCollation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace jet;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Equality as the SQL layer sees it, for the hand-written reference.
bool sameValue(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return false;
    if (const auto* s = std::get_if<std::u16string>(&a.data))
        if (const auto* t = std::get_if<std::u16string>(&b.data)) return textEquals(*s, *t);
    return a.toText() == b.toText();
}

struct Target {
    std::string file;
    std::string table;
};

void benchTable(const Target& target) {
    auto db = Database::open(target.file);
    const TableDef& def = db->tableDef(target.table);
    // The key: the first column of the first index over a number or text column.
    std::size_t key = def.columns.size();
    for (const Index& ix : def.indexes) {
        if (ix.columns.empty()) continue;
        for (std::size_t i = 0; i < def.columns.size(); ++i) {
            const auto t = def.columns[i].type();
            if (def.columns[i].name == ix.columns[0].name &&
                (t == ColumnType::Long || t == ColumnType::Integer || t == ColumnType::Text))
                key = i;
        }
        if (key < def.columns.size()) break;
    }
    if (key == def.columns.size()) key = 0;
    const std::string keyName = def.columns[key].name;

    std::vector<Value> keys;
    std::uint64_t rows = 0;
    {
        auto c = db->openCursor(target.table);
        while (c->next()) {
            ++rows;
            if (!c->value(key).isNull() && keys.size() < 200) keys.push_back(c->value(key));
        }
    }
    std::printf("%s [%s]: %llu rows, key column [%s], %zu lookups\n", target.file.c_str(),
                target.table.c_str(), static_cast<unsigned long long>(rows), keyName.c_str(), keys.size());
    if (keys.empty()) return;

    ado::Connection conn;
    conn.open("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=\"" + target.file + "\";");

    // 1. Key lookups: through the index (engine and recordset) against a bare scan.
    std::uint64_t foundIndex = 0, foundSql = 0, foundScan = 0, viaIndex = 0, sqlViaIndex = 0;
    std::string scanReason;
    auto t0 = Clock::now();
    for (const Value& k : keys) {
        const KeyLookup hit = db->findRows(target.table, {{keyName, k}});
        for (const RowLocation& at : hit.rows)
            foundIndex += db->readRow(target.table, at).empty() ? 0 : 1;
        if (hit.usedIndex())
            ++viaIndex;
        else
            scanReason = hit.scanReason;
    }
    const double indexTime = seconds(t0);
    t0 = Clock::now();
    for (const Value& k : keys) {
        ado::Recordset rs;
        rs.open("SELECT * FROM [" + target.table + "] WHERE [" + keyName + "] = " + constantText(k), conn);
        for (; !rs.eof(); rs.moveNext())
            foundSql += rs.fieldCount() > 0 ? 1 : 0;
        sqlViaIndex += rs.usedIndex() ? 1 : 0;
    }
    const double sqlTime = seconds(t0);
    t0 = Clock::now();
    for (const Value& k : keys) {
        auto c = db->openCursor(target.table);
        while (c->next())
            if (sameValue(c->value(key), k)) ++foundScan;
    }
    const double scanTime = seconds(t0);
    const double n = static_cast<double>(keys.size());
    std::printf("  key lookups   index %10.0f lookups/s   bare scan %10.0f lookups/s   ratio %.2f%s\n",
                n / indexTime, n / scanTime, scanTime / indexTime,
                foundIndex == foundScan ? "" : "   (ROW COUNTS DIFFER)");
    std::printf("                recordset %10.0f lookups/s   ratio to bare scan %.2f%s\n", n / sqlTime,
                scanTime / sqlTime, foundSql == foundScan ? "" : "   (ROW COUNTS DIFFER)");
    std::printf("                %llu of %zu engine lookups and %llu recordsets used the index%s%s\n",
                static_cast<unsigned long long>(viaIndex), keys.size(),
                static_cast<unsigned long long>(sqlViaIndex), scanReason.empty() ? "" : "; scanned because ",
                scanReason.c_str());

    // 2. Filtered, ordered SELECT.
    const int repeats = std::max(1, static_cast<int>(200000 / std::max<std::uint64_t>(rows, 1)));
    const std::string sql = "SELECT * FROM [" + target.table + "] WHERE [" + keyName +
                            "] IS NOT NULL ORDER BY [" + keyName + "] DESC";
    std::uint64_t outSql = 0, outScan = 0;
    t0 = Clock::now();
    for (int r = 0; r < repeats; ++r) {
        ado::Recordset rs;
        rs.open(sql, conn);
        for (; !rs.eof(); rs.moveNext())
            ++outSql;
    }
    const double selectTime = seconds(t0);
    const BoundSelect bound(parseSelect(sql), def);
    t0 = Clock::now();
    for (int r = 0; r < repeats; ++r) {
        std::vector<std::pair<BoundSelect::SortKey, std::vector<Value>>> kept;
        auto c = db->openCursor(target.table);
        while (c->next()) {
            if (c->value(key).isNull()) continue;
            std::vector<Value> row;
            for (std::size_t i = 0; i < c->columnCount(); ++i)
                row.push_back(c->value(i));
            BoundSelect::SortKey sortKey = bound.sortKey(ValuesRow(row));
            kept.emplace_back(std::move(sortKey), std::move(row));
        }
        std::stable_sort(kept.begin(), kept.end(), [&](const auto& a, const auto& b) {
            return bound.compareKeys(a.first, b.first) < 0;
        });
        outScan += kept.size();
    }
    const double handTime = seconds(t0);
    std::printf(
        "  filtered, ordered SELECT  recordset %10.0f rows/s   by hand %10.0f rows/s   ratio %.2f%s\n",
        static_cast<double>(outSql) / selectTime, static_cast<double>(outScan) / handTime,
        handTime / selectTime, outSql == outScan ? "" : "   (ROW COUNTS DIFFER)");
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Target> targets;
    for (int i = 1; i + 1 < argc; i += 2)
        targets.push_back({argv[i], argv[i + 1]});
    if (targets.empty()) {
        const std::string base = TESSEL_FIXTURES_DIR;
        for (const Target& t :
             {Target{base + "/jackcess/V2003/compIndexTestV2003.mdb", "Table1"},
              Target{base + "/jackcess/V2010/testEmoticonsV2010.accdb", "data"},
              Target{base + "/jackcess/V2003/testIndexPropertiesV2003.mdb", "TableIgnoreNulls2"}})
            if (std::filesystem::exists(t.file)) targets.push_back(t);
        if (targets.empty()) {
            std::printf("fixtures not found under %s; pass FILE TABLE pairs\n", base.c_str());
            return 0;
        }
    }
    std::printf(
        "ratio = time of the bare scan (or hand-made reference) / time of the index or recordset side "
        "(above 1: faster than the reference)\n");
    for (const Target& t : targets) {
        try {
            benchTable(t);
        } catch (const std::exception& e) {
            std::printf("%s [%s]: %s\n", t.file.c_str(), t.table.c_str(), e.what());
            return 1;
        }
    }
    return 0;
}
