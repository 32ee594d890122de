// Row decoding tests on hand-made rows and property blobs: calculated columns
// whose value is present with an empty payload, and failures that name the
// table and the column or property they were found in.
// Relies on: jet/DatabaseImpl.h (TableReader, parseProperties), GoogleTest, an
// ACE sample file (the shared fixtures helper) for the open database the
// decoder needs (skipped when absent; none of its bytes are used in the rows).
#include "DatabaseImpl.h"
#include "Fixtures.h"
#include "storage/DataPage.h"
#include "table/ScanCursor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace jet;

const std::string kAceFile = jet::testing::fixture("jackcess/V2010/testV2010.accdb");

void put16(Bytes& b, std::size_t at, std::size_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A Jet 4/ACE row of one variable column (column number 0, slot 0) holding
// `value`; `present` is its null-mask bit.
Bytes rowBytes(const Bytes& value, bool present) {
    Bytes row(2 + value.size() + 7, 0);
    put16(row, 0, 1); // column count
    std::copy(value.begin(), value.end(), row.begin() + 2);
    const std::size_t maskPos = row.size() - 1;
    put16(row, maskPos - 2, 1);                // variable column count
    put16(row, maskPos - 4, 2);                // offset of slot 0
    put16(row, maskPos - 6, 2 + value.size()); // end of the variable data
    row[maskPos] = present ? 0x01 : 0x00;
    return row;
}

// The wrapper of a calculated value: 16 bytes, the payload length, the payload.
Bytes calculated(const Bytes& payload) {
    Bytes b(20, 0);
    b[16] = static_cast<std::uint8_t>(payload.size());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// An inline long value holding `data`.
Bytes inlineLongValue(const Bytes& data) {
    Bytes b(12, 0);
    b[0] = static_cast<std::uint8_t>(data.size());
    b[3] = 0x80;
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Column calculatedColumn(ColumnType type) {
    Column c;
    c.name = "Calc";
    c.typeCode = static_cast<std::uint8_t>(type);
    c.extraFlags = 0xC0;
    c.calculated = true;
    return c;
}

// A table reader of the open file whose definition is replaced by one column.
TableReader& readerWith(Database& db, const Column& column) {
    const TableInfo* info = db.findTable("Table1");
    TableReader& reader = DatabaseImpl::of(db).reader(info->tdefPage, info->name);
    TableDef& def = reader.mutableDef();
    def.name = "Hand Made";
    def.columns = {column};
    def.variableColumns = 1;
    return reader;
}

TEST(JetRowDecode, CalculatedValuesPresentWithAnEmptyPayload) {
    REQUIRE_FIXTURE(kAceFile);
    const Bytes ab{'a', 0, 'b', 0};
    struct Case {
        ColumnType type;
        Bytes stored;
        bool present;
        std::optional<std::u16string> text; // nullopt: NULL
        const char* why;
    };
    const Case cases[] = {
        {ColumnType::Text, calculated({}), true, u"", "present, empty payload: the empty string"},
        {ColumnType::Text, calculated(ab), true, u"ab", "present with a payload"},
        {ColumnType::Text, calculated({}), false, std::nullopt, "null-mask bit clear: NULL"},
        {ColumnType::Memo, inlineLongValue(calculated({})), true, u"", "a calculated Memo reads the same"},
        {ColumnType::Memo, inlineLongValue(calculated(ab)), true, u"ab", "calculated Memo with a payload"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto db = Database::open(kAceFile);
        TableReader& reader = readerWith(*db, calculatedColumn(c.type));
        const Bytes row = rowBytes(c.stored, c.present);
        std::vector<Value> values;
        reader.decodeRow(ByteView(row, "row"), values);
        ASSERT_EQ(values.size(), 1u);
        if (!c.text) {
            EXPECT_TRUE(values[0].isNull());
        } else {
            ASSERT_TRUE(std::holds_alternative<std::u16string>(values[0].data)) << "NULL, not text";
            EXPECT_EQ(std::get<std::u16string>(values[0].data), *c.text);
        }
    }
}

// A Jet 4/ACE row of one fixed 4-byte column (column number 0) holding
// `value` when `present`, and no variable data.
Bytes fixedRowOf(std::int32_t value, bool present) {
    Bytes row(2 + 4 + 2 + 2 + 1, 0);
    put16(row, 0, 1);
    for (int i = 0; i < 4; ++i)
        row[2 + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    const std::size_t maskPos = row.size() - 1;
    put16(row, maskPos - 2, 0); // no variable columns
    put16(row, maskPos - 4, 6); // the end of the (empty) variable data
    row[maskPos] = present ? 0x01 : 0x00;
    return row;
}

// A cursor decodes every row into the same buffer: each row must read as
// itself, never keep a value of the row before.
TEST(JetRowDecode, OneBufferTakesEachRowsOwnValues) {
    REQUIRE_FIXTURE(kAceFile);
    auto db = Database::open(kAceFile);
    Column text;
    text.name = "T";
    text.typeCode = static_cast<std::uint8_t>(ColumnType::Text);
    Column number;
    number.name = "N";
    number.typeCode = static_cast<std::uint8_t>(ColumnType::Long);
    number.fixedLength = true;
    number.size = 4;
    struct Case {
        const Column* column;
        Bytes row;
        std::optional<std::string> text; // nullopt: NULL
        const char* why;
    };
    const Case cases[] = {
        {&text, rowBytes({'a', 0, 'b', 0}, true), "ab", "text"},
        {&text, rowBytes({}, false), std::nullopt, "NULL after a text"},
        {&text, rowBytes({'c', 0}, true), "c", "text after a NULL"},
        {&number, fixedRowOf(-7, true), "-7", "a number where a text was"},
        {&number, fixedRowOf(0, false), std::nullopt, "NULL after a number"},
        {&number, fixedRowOf(123456, true), "123456", "number after a NULL"},
        {&number, fixedRowOf(5, true), "5", "number after a number"},
    };
    std::vector<Value> values;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TableReader& reader = readerWith(*db, *c.column);
        reader.decodeRow(ByteView(c.row, "row"), values);
        ASSERT_EQ(values.size(), 1u);
        if (!c.text)
            EXPECT_TRUE(values[0].isNull());
        else
            EXPECT_EQ(values[0].toText(), *c.text);
    }
}

// A decode of some columns gives those columns exactly as the whole-row
// decode does (every row of every table, each column alone and a pair in
// reverse order with a repeat), and leaves every other slot as it was.
TEST(JetRowDecode, SomeColumnsReadAsTheWholeRowReadsThem) {
    for (const char* name :
         {"jackcess/V2003/testV2003.mdb", "jackcess/V2010/testV2010.accdb",
          "jackcess/V2010/complexDataTestV2010.accdb", "mdb-reader/data/V1997/test.mdb",
          "mdb-reader/data/V2016/bigint.accdb", "mdb-reader/data/V2016/currency.accdb",
          "mdb-reader/data/V2016/withdeletedcol.accdb", "mdb-reader/data/V2016/withinsertedcol.accdb"}) {
        const std::string path = jet::testing::fixture(name);
        REQUIRE_FIXTURE(path);
        SCOPED_TRACE(name);
        auto db = Database::open(path);
        DatabaseImpl& d = DatabaseImpl::of(*db);
        std::size_t rowsSeen = 0;
        for (const TableInfo& info : db->tables()) {
            if (info.tdefPage == 0) continue;
            SCOPED_TRACE(info.name);
            TableReader& reader = d.reader(info.tdefPage, info.name);
            const TableDef& def = reader.def();
            const std::size_t n = def.columns.size();
            ScanCursor cursor(d.file, reader, def);
            const Value marker{std::u16string(u"untouched")};
            while (cursor.next()) {
                ++rowsSeen;
                const RowRef ref = findLiveRow(d.file, def.tdefPage, cursor.location());
                std::vector<Value> whole;
                reader.decodeRow(ref.bytes, whole);
                ASSERT_EQ(whole.size(), n);
                std::vector<std::vector<std::size_t>> subsets;
                for (std::size_t i = 0; i < n; ++i)
                    subsets.push_back({i});
                if (n >= 2) subsets.push_back({n - 1, 0, n - 1});
                for (const auto& subset : subsets) {
                    std::vector<Value> some(n, marker);
                    reader.decodeColumns(ref.bytes, some, subset);
                    for (std::size_t i = 0; i < n; ++i) {
                        const bool asked = std::find(subset.begin(), subset.end(), i) != subset.end();
                        const Value& expected = asked ? whole[i] : marker;
                        EXPECT_EQ(some[i].data.index(), expected.data.index()) << def.columns[i].name;
                        EXPECT_EQ(some[i].toText(), expected.toText()) << def.columns[i].name;
                    }
                }
            }
        }
        EXPECT_GT(rowsSeen, 0u);
    }
}

// A scan asked for some columns gives those of every row as a whole scan
// does, at the same places, and leaves the others NULL.
TEST(JetRowDecode, AScanOfSomeColumnsReadsThemAsAWholeScan) {
    for (const char* name :
         {"jackcess/V2010/testV2010.accdb", "mdb-reader/data/V2016/withdeletedcol.accdb"}) {
        const std::string path = jet::testing::fixture(name);
        REQUIRE_FIXTURE(path);
        SCOPED_TRACE(name);
        auto db = Database::open(path);
        DatabaseImpl& d = DatabaseImpl::of(*db);
        std::size_t rowsSeen = 0;
        for (const TableInfo& info : db->tables()) {
            if (info.tdefPage == 0) continue;
            SCOPED_TRACE(info.name);
            TableReader& reader = d.reader(info.tdefPage, info.name);
            const TableDef& def = reader.def();
            const std::size_t n = def.columns.size();
            if (n < 3) continue;
            ScanCursor all(d.file, reader, def), some(d.file, reader, def);
            some.onlyColumns({n - 1, 0});
            while (all.next()) {
                ASSERT_TRUE(some.next());
                ++rowsSeen;
                EXPECT_EQ(some.location(), all.location());
                for (std::size_t i = 0; i < n; ++i) {
                    const Value& expected = i == 0 || i == n - 1 ? all.value(i) : Value();
                    EXPECT_EQ(some.value(i).data.index(), expected.data.index()) << def.columns[i].name;
                    EXPECT_EQ(some.value(i).toText(), expected.toText()) << def.columns[i].name;
                }
            }
            EXPECT_FALSE(some.next());
        }
        EXPECT_GT(rowsSeen, 0u);
    }
}

TEST(JetValueText, DateTexts) {
    struct Case {
        double days;
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {0, "1899-12-30 00:00:00", "the epoch"},
        {36526.75, "2000-01-01 18:00:00", "a time of day"},
        {-1.25, "1899-12-29 06:00:00", "before the epoch the fraction still adds time"},
        {45352.5 + 1.0 / 86400 * 3723, "2024-03-01 13:02:03", "hours, minutes and seconds"},
        {0.9999999999, "1899-12-31 00:00:00", "rounds into the next day"},
        {-657434, "0100-01-01 00:00:00", "a year of three digits is padded"},
        {2958465.9999884, "9999-12-31 23:59:59", "the last second of year 9999"},
        {2958466, "10000-01-01 00:00:00", "a five-digit year"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateTime{c.days}.toString(), c.text) << c.why;
    DateTimeExtended e;
    e.days = 0;
    e.seconds = 3661;
    e.fraction = 1234500;
    EXPECT_EQ(e.toString(), "0001-01-01 01:01:01.12345");
}

std::string messageOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(JetRowDecode, FailuresNameTheTableAndColumn) {
    REQUIRE_FIXTURE(kAceFile);
    Column text;
    text.name = "Notes";
    text.typeCode = static_cast<std::uint8_t>(ColumnType::Text);
    Column memo = text;
    memo.typeCode = static_cast<std::uint8_t>(ColumnType::Memo);
    Bytes badOffsets = rowBytes({'a', 0}, true);
    put16(badOffsets, badOffsets.size() - 1 - 6, 200); // the column's end past the row
    const Bytes shortRow{0x09, 0x00};                  // nine columns, no room for their null mask
    struct Case {
        Column column;
        Bytes row;
        std::string expected;
    };
    const Case cases[] = {
        {text, badOffsets, "table 'Hand Made', column 'Notes': offsets 2..200 lie outside the row"},
        {memo, rowBytes({1, 2, 3}, true),
         "table 'Hand Made', column 'Notes': long value reference of 3 bytes (needs 12)"},
        {text, shortRow, "table 'Hand Made': row is shorter than its null mask"},
    };
    for (const Case& c : cases) {
        auto db = Database::open(kAceFile);
        TableReader& reader = readerWith(*db, c.column);
        std::vector<Value> values;
        EXPECT_EQ(messageOf([&] { reader.decodeRow(ByteView(c.row, "row"), values); }), c.expected);
        // A decode of that column alone fails the same way.
        EXPECT_EQ(messageOf([&] { reader.decodeColumns(ByteView(c.row, "row"), values, {0}); }), c.expected);
    }
}

// A property blob: the names chunk, then one block of `records` for `block`.
Bytes propertyBlob(const std::string& block, const std::vector<std::string>& names, const Bytes& records) {
    auto ucs2 = [](const std::string& s) {
        Bytes b;
        for (char ch : s) {
            b.push_back(static_cast<std::uint8_t>(ch));
            b.push_back(0);
        }
        return b;
    };
    auto put32 = [](Bytes& b, std::size_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    Bytes blob{'M', 'R', '2', 0};
    Bytes namesChunk;
    for (const std::string& n : names) {
        const Bytes u = ucs2(n);
        namesChunk.push_back(static_cast<std::uint8_t>(u.size()));
        namesChunk.push_back(0);
        namesChunk.insert(namesChunk.end(), u.begin(), u.end());
    }
    put32(blob, namesChunk.size() + 6);
    blob.insert(blob.end(), {0x80, 0x00});
    blob.insert(blob.end(), namesChunk.begin(), namesChunk.end());
    const Bytes blockName = ucs2(block);
    Bytes values;
    put32(values, 6 + blockName.size() + records.size());
    values.push_back(static_cast<std::uint8_t>(blockName.size()));
    values.push_back(0);
    values.insert(values.end(), blockName.begin(), blockName.end());
    values.insert(values.end(), records.begin(), records.end());
    put32(blob, values.size() + 6);
    blob.insert(blob.end(), {0x01, 0x00});
    blob.insert(blob.end(), values.begin(), values.end());
    return blob;
}

TEST(JetRowDecode, PropertyFailuresNameTheTableColumnAndProperty) {
    REQUIRE_FIXTURE(kAceFile);
    // Record: length 10, DDL flag, type Text, name 1 ("Format"), value length 9 (> 10 - 8).
    const Bytes tooLong{10, 0, 0, 0x0A, 1, 0, 9, 0, 'x', 0};
    // Record naming property 5 of 2.
    const Bytes unknownName{10, 0, 0, 0x0A, 5, 0, 2, 0, 'x', 0};
    struct Case {
        Bytes records;
        std::string expected;
    };
    const Case cases[] = {
        {tooLong, "table 'Table1': properties of 'A': property 'Format' is longer than its record"},
        {unknownName, "table 'Table1': properties of 'A': a property names an unknown property name"},
    };
    for (const Case& c : cases) {
        auto db = Database::open(kAceFile);
        const TableInfo* info = db->findTable("Table1");
        ASSERT_NE(info, nullptr);
        DatabaseImpl& impl = DatabaseImpl::of(*db);
        impl.catalog.at(impl.catalogById.at(info->objectId)).lvProp =
            propertyBlob("A", {"Caption", "Format"}, c.records);
        const std::string message = messageOf([&] { db->tableDef("Table1"); });
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

} // namespace
