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
// Every measurement is a pass over the keys (or one SELECT), repeated for
// kSampleSeconds, taken kSamples times; prints the median [min..max] of lookups (or rows) per second
// for both sides and the ratio of the medians.
//
// Up to 200 keys a table, fewer on large tables (the scan side reads the
// whole table for each).
// Relies on: tljet (Database, the Ado facade, SqlParser for literals).
// Usage: jet_query_bench [FILE TABLE]...  (default: the fixture tables;
// jet_insert_bench --keep DIR leaves tables of 100,000 and 1,000,000 rows)
#include "BenchFigures.h"
#include "Database.h"
#include "ado/AdoRecordset.h"
#include "common/TextCollation.h"
#include "sql/SqlParser.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace jet;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Spread;
using bench::SpreadOf;

constexpr int kSamples = 7;
constexpr double kSampleSeconds = 0.02;

// Runs every pass (each returns the units it did) in kSamples samples, each
// sample repeating the pass for at least kSampleSeconds; the passes take
// their samples in turn, so that a change in the machine's load falls on
// all of them. The rates are in units per second.
template <typename... Pass> std::array<Spread, sizeof...(Pass)> measureInTurn(Pass&&... passes) {
    std::array<std::vector<double>, sizeof...(Pass)> rates;
    auto sample = [](auto& pass, std::vector<double>& into) {
        const auto start = Clock::now();
        std::uint64_t total = 0;
        double seconds = 0;
        do {
            total += pass();
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        } while (seconds < kSampleSeconds);
        into.push_back(static_cast<double>(total) / seconds);
    };
    for (int s = 0; s < kSamples; ++s) {
        std::size_t i = 0;
        (sample(passes, rates[i++]), ...);
    }
    std::array<Spread, sizeof...(Pass)> out;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        out[i] = SpreadOf(rates[i]);
    }
    return out;
}

std::string spreadText(const Spread& s, const char* unit) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%9.0f [%.0f..%.0f] %s", s.median, s.min, s.max, unit);
    return buf;
}

// Equality of the typed key values as the SQL layer sees it, for the
// hand-written reference: integers by value, text in the General order.
// The keys are taken from the table itself, so both sides hold the same
// type; a key of another type (no index over a number or text column) is
// compared through its text.
bool sameValue(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return false;
    if (const auto* x = std::get_if<std::int64_t>(&a.data)) {
        const auto* y = std::get_if<std::int64_t>(&b.data);
        return y && *x == *y;
    }
    if (const auto* s = std::get_if<std::u16string>(&a.data)) {
        const auto* t = std::get_if<std::u16string>(&b.data);
        return t && textEquals(*s, *t);
    }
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
    // The bare-scan side reads the whole table once a key: on large tables
    // fewer keys keep a pass near 20 million rows read.
    const std::uint64_t scanBudget = 20000000;
    keys.resize(
        std::min<std::size_t>(keys.size(), static_cast<std::size_t>(std::clamp<std::uint64_t>(
                                               scanBudget / std::max<std::uint64_t>(rows, 1), 5, 200))));
    std::printf("%s [%s]: %llu rows, key column [%s], %zu lookups\n", target.file.c_str(),
                target.table.c_str(), static_cast<unsigned long long>(rows), keyName.c_str(), keys.size());
    if (keys.empty()) return;

    ado::Connection conn;
    conn.open("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=\"" + target.file + "\";");

    // 1. Key lookups: through the index (engine and recordset) against a bare scan.
    std::uint64_t foundIndex = 0, foundSql = 0, foundScan = 0, viaIndex = 0, sqlViaIndex = 0;
    std::string scanReason;
    auto indexPass = [&] {
        foundIndex = viaIndex = 0;
        for (const Value& k : keys) {
            const KeyLookup hit = db->findRows(target.table, {{keyName, k}});
            for (const RowLocation& at : hit.rows)
                foundIndex += db->readRow(target.table, at).empty() ? 0 : 1;
            if (hit.usedIndex())
                ++viaIndex;
            else
                scanReason = hit.scanReason;
        }
        return static_cast<std::uint64_t>(keys.size());
    };
    auto recordsetPass = [&] {
        foundSql = sqlViaIndex = 0;
        for (const Value& k : keys) {
            ado::Recordset rs;
            rs.open("SELECT * FROM [" + target.table + "] WHERE [" + keyName + "] = " + constantText(k),
                    conn);
            for (; !rs.eof(); rs.moveNext())
                foundSql += rs.fieldCount() > 0 ? 1 : 0;
            sqlViaIndex += rs.usedIndex() ? 1 : 0;
        }
        return static_cast<std::uint64_t>(keys.size());
    };
    auto scanPass = [&] {
        foundScan = 0;
        for (const Value& k : keys) {
            auto c = db->openCursor(target.table);
            while (c->next())
                if (sameValue(c->value(key), k)) ++foundScan;
        }
        return static_cast<std::uint64_t>(keys.size());
    };
    const auto [index, recordset, scan] = measureInTurn(indexPass, recordsetPass, scanPass);
    std::printf("  key lookups  index     %-40s bare scan %-40s ratio %.2f%s\n",
                spreadText(index, "lookups/s").c_str(), spreadText(scan, "lookups/s").c_str(),
                index.median / scan.median, foundIndex == foundScan ? "" : "   (ROW COUNTS DIFFER)");
    std::printf("               recordset %-40s ratio to bare scan %.2f%s\n",
                spreadText(recordset, "lookups/s").c_str(), recordset.median / scan.median,
                foundSql == foundScan ? "" : "   (ROW COUNTS DIFFER)");
    std::printf("               %llu of %zu engine lookups and %llu recordsets used the index%s%s\n",
                static_cast<unsigned long long>(viaIndex), keys.size(),
                static_cast<unsigned long long>(sqlViaIndex), scanReason.empty() ? "" : "; scanned because ",
                scanReason.c_str());

    // 2. Filtered, ordered SELECT.
    const std::string sql = "SELECT * FROM [" + target.table + "] WHERE [" + keyName +
                            "] IS NOT NULL ORDER BY [" + keyName + "] DESC";
    std::uint64_t outSql = 0, outScan = 0;
    auto selectPass = [&] {
        ado::Recordset rs;
        rs.open(sql, conn);
        outSql = 0;
        for (; !rs.eof(); rs.moveNext())
            ++outSql;
        return outSql;
    };
    const BoundSelect bound(parseSelect(sql), def);
    auto byHandPass = [&] {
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
        outScan = kept.size();
        return outScan;
    };
    const auto [select, byHand] = measureInTurn(selectPass, byHandPass);
    std::printf("  filtered, ordered SELECT  recordset %-40s by hand %-40s ratio %.2f%s\n",
                spreadText(select, "rows/s").c_str(), spreadText(byHand, "rows/s").c_str(),
                select.median / byHand.median, outSql == outScan ? "" : "   (ROW COUNTS DIFFER)");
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
    std::printf("median [min..max] of %d samples; ratio = the index or recordset side's median rate over the "
                "bare scan's "
                "(or the hand-made reference's): above 1, faster than the reference\n",
                kSamples);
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
