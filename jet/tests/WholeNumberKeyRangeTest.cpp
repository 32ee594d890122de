// Whole-number keys at the ends of their column's range, looked up through
// an index: the largest (and smallest) Byte, Integer, Long and BigInt are
// found there, given as a whole number or as a double that holds one, and a
// key one past the range is refused by the index as out of range rather than
// cut to the column's width (256 would otherwise find the Byte 0, -1 the
// Byte 255, 2^31 the smallest Long). The Byte, Integer and Long tables are
// made here; the BigInt one is a sample's (the engine makes no BigInt
// column), in a copy with the rows added.
// Relies on: jet/Database.h, StructureCreate, NewDatabase, WriteScratch.h,
// GoogleTest.
#include "Database.h"
#include "NewDatabase.h"
#include "StructureCreate.h"
#include "WriteScratch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace jet::testing;
using jet::ColumnType;
using jet::Value;

constexpr std::int64_t kLongMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kLongMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kBigMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kBigMin = std::numeric_limits<std::int64_t>::min();

const char* const kBigIntSample = "mdb-reader/data/V2016/bigint.accdb";

struct KeyTable {
    const char* name;
    const char* column;             // the key column, also the name of its index
    ColumnType type;                // made here unless BigInt
    std::vector<std::int64_t> keys; // one row each, the ends of the range and their neighbours
};

const KeyTable kTables[] = {
    {"Bytes", "K", ColumnType::Byte, {0, 1, 254, 255}},
    {"Integers", "K", ColumnType::Integer, {-32768, -32767, -1, 0, 32766, 32767}},
    {"Longs", "K", ColumnType::Long, {kLongMin, kLongMin + 1, -1, 0, kLongMax - 1, kLongMax}},
    // The sample's table holds the key 42 already.
    {"Table", "Numeric", ColumnType::BigInt, {kBigMin, kBigMin + 1, -1, 0, kBigMax - 1, kBigMax}},
};

const KeyTable& tableNamed(const char* name) {
    for (const KeyTable& t : kTables)
        if (std::string(t.name) == name) return t;
    throw std::logic_error(name);
}

struct LookupCase {
    const char* table;
    Value key;
    std::int64_t found; // the key of the one row found through the index
    const char* why;
};

struct RefusalCase {
    const char* table;
    Value key;
    const char* reason; // in the lookup's reason for taking no index
    const char* why;
};

std::string makeTables(const Scratch& scratch) {
    const std::string path = scratch.copy(kBigIntSample);
    auto db = openForWriting(path);
    for (const KeyTable& t : kTables) {
        if (t.type != ColumnType::BigInt) {
            jet::TableSpec spec;
            spec.name = t.name;
            jet::ColumnSpec key;
            key.column.name = t.column;
            key.column.typeCode = static_cast<std::uint8_t>(t.type);
            spec.columns = {key};
            spec.indexes = {jet::IndexSpec{t.column, {{t.column, true}}, false, false, false, false}};
            jet::createTable(*db, spec);
        }
        const jet::TableDef def = db->tableDef(t.name);
        std::int64_t id = 100;
        db->beginTransaction();
        for (std::int64_t k : t.keys) {
            std::vector<Value> row;
            for (const jet::Column& c : def.columns)
                row.push_back(c.name == t.column ? Value{k} : c.autoNumber ? Value{} : Value{id++});
            db->insertRow(t.name, std::move(row));
        }
        db->commit();
    }
    return path;
}

std::int64_t keyOfRow(jet::Database& db, const KeyTable& t, jet::RowLocation at) {
    const std::vector<Value> row = db.readRow(t.name, at);
    const jet::TableDef def = db.tableDef(t.name);
    for (const jet::Column& c : def.columns)
        if (c.name == t.column)
            if (const auto* k = std::get_if<std::int64_t>(&row.at(static_cast<std::size_t>(c.position)).data))
                return *k;
    return -12345;
}

TEST(WholeNumberKeyRange, TheEndsOfTheRangeAreFoundThroughTheIndex) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-key-range");
    const std::string path = makeTables(scratch);
    const LookupCase cases[] = {
        {"Bytes", Value{std::int64_t{255}}, 255, "largest Byte"},
        {"Bytes", Value{255.0}, 255, "largest Byte as a double"},
        {"Bytes", Value{std::int64_t{0}}, 0, "smallest Byte"},
        {"Integers", Value{std::int64_t{32767}}, 32767, "largest Integer"},
        {"Integers", Value{-32768.0}, -32768, "smallest Integer as a double"},
        {"Longs", Value{kLongMax}, kLongMax, "largest Long"},
        {"Longs", Value{static_cast<double>(kLongMax)}, kLongMax, "largest Long as a double"},
        {"Longs", Value{kLongMin}, kLongMin, "smallest Long"},
        {"Table", Value{kBigMax}, kBigMax, "largest BigInt"},
        {"Table", Value{kBigMin}, kBigMin, "smallest BigInt"},
        {"Table", Value{kBigMax - 1}, kBigMax - 1, "next to the largest BigInt"},
    };
    auto db = jet::Database::open(path);
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.why);
        const KeyTable& t = tableNamed(c.table);
        const jet::KeyLookup found = db->findRows(t.name, {{t.column, c.key}}, false);
        EXPECT_EQ(found.index, t.column) << found.scanReason;
        ASSERT_EQ(found.rows.size(), 1u);
        EXPECT_EQ(keyOfRow(*db, t, found.rows[0]), c.found);
    }
}

TEST(WholeNumberKeyRange, OnePastTheRangeIsRefusedNotWrapped) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-key-range");
    const std::string path = makeTables(scratch);
    const char* const outside = "outside the column's range";
    const RefusalCase cases[] = {
        {"Bytes", Value{std::int64_t{256}}, outside, "256 cut to a byte is 0"},
        {"Bytes", Value{std::int64_t{-1}}, outside, "-1 cut to a byte is 255"},
        {"Bytes", Value{256.0}, outside, "256 as a double"},
        {"Integers", Value{std::int64_t{32768}}, outside, "2^15 cut to 16 bits is the smallest Integer"},
        {"Integers", Value{std::int64_t{-32769}}, outside, "cut to 16 bits it is the largest Integer"},
        {"Longs", Value{kLongMax + 1}, outside, "2^31 cut to 32 bits is the smallest Long"},
        {"Longs", Value{kLongMin - 1}, outside, "cut to 32 bits it is the largest Long"},
        {"Longs", Value{static_cast<double>(kLongMax + 1)}, outside, "2^31 as a double"},
        {"Longs", Value{std::int64_t{1} << 32}, outside, "2^32 cut to 32 bits is 0"},
        // No 64-bit whole number lies past a BigInt: the nearest double above
        // the range is no whole number a key can hold.
        {"Table", Value{9223372036854775808.0}, "not a whole number", "2^63 as a double"},
    };
    auto db = jet::Database::open(path);
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.why);
        const KeyTable& t = tableNamed(c.table);
        const jet::KeyLookup refused = db->findRows(t.name, {{t.column, c.key}}, false);
        EXPECT_EQ(refused.index, "");
        EXPECT_TRUE(refused.rows.empty());
        EXPECT_NE(refused.scanReason.find(c.reason), std::string::npos) << refused.scanReason;
        // A scan finds no row either: no stored key equals the value.
        EXPECT_TRUE(db->findRows(t.name, {{t.column, c.key}}, true).rows.empty());
    }
}

} // namespace
