// Index key encoding of the Access file engine for the types and shapes the
// sample tables' indexes do not hold (Byte, Integer, Currency, Single, Double,
// Date/Time, Boolean, descending text in a multi-column index, text with
// trailing blanks or NUL), checked against bytes worked out by hand from the
// key format; the largest and smallest value of every type; and the Byte, BigInt and complex-column keys that
// Access itself stored in the sample files (skipped when the fixtures are absent); and every entry of every
// index of every Jet 4 / ACE sample against the key the index writer makes for its row.
//
// Relies on: IndexReader (encodeIndexColumn), TableIndexes (indexEntryKey),
// jet/Database.h and DatabaseImpl.h, the shared
// fixtures helper, GoogleTest.
#include "Database.h"
#include "DatabaseImpl.h"
#include "Fixtures.h"
#include "table/IndexReader.h"
#include "table/TableIndexes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace jet;
using namespace std::string_literals;

Bytes hex(const char* text) {
    Bytes out;
    std::istringstream in(text);
    unsigned v = 0;
    while (in >> std::hex >> v)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

std::string hexText(const Bytes& b) {
    std::string s;
    char buf[4];
    for (std::uint8_t x : b) {
        std::snprintf(buf, sizeof buf, "%s%02X", s.empty() ? "" : " ", x);
        s += buf;
    }
    return s;
}

std::string hexText(const std::vector<Bytes>& alternatives) {
    std::string s;
    for (const Bytes& b : alternatives)
        s += "[" + hexText(b) + "]";
    return s;
}

Column column(ColumnType type, TextOrder order = TextOrder::GeneralLegacy) {
    Column c;
    c.name = "c";
    c.typeCode = static_cast<std::uint8_t>(type);
    c.textOrder = order;
    c.sortOrder = 1033;
    return c;
}

template <class T> Value value(T v) {
    Value x;
    x.data = v;
    return x;
}

struct KeyCase {
    ColumnType type;
    bool ascending;
    Value key;
    std::vector<const char*> expected; // one per alternative; empty: refused
    const char* why;
};

// Flag byte 7F (ascending) / 80 (descending), then the value bytes: integers
// big-endian with the sign bit flipped; IEEE numbers with the sign bit set when
// clear, inverted whole when set; descending inverts the value bytes.
TEST(JetKeyEncoding, NumbersDatesAndBooleansAsTheFormatWritesThem) {
    constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
    constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
    const KeyCase cases[] = {
        {ColumnType::Byte, true, value(std::int64_t{0}), {"7F 00"}, "Byte 0"},
        {ColumnType::Byte, true, value(std::int64_t{255}), {"7F FF"}, "largest Byte"},
        {ColumnType::Byte, false, value(std::int64_t{255}), {"80 00"}, "largest Byte, descending"},
        {ColumnType::Byte, false, value(std::int64_t{1}), {"80 FE"}, "Byte, descending"},
        {ColumnType::Byte, true, value(std::int64_t{256}), {}, "past the largest Byte"},
        {ColumnType::Byte, true, value(std::int64_t{-1}), {}, "below the smallest Byte"},
        {ColumnType::Integer, true, value(std::int64_t{-2}), {"7F 7F FE"}, "negative Integer"},
        {ColumnType::Integer, true, value(std::int64_t{32767}), {"7F FF FF"}, "largest Integer"},
        {ColumnType::Integer, true, value(std::int64_t{-32768}), {"7F 00 00"}, "smallest Integer"},
        {ColumnType::Integer, false, value(std::int64_t{-2}), {"80 80 01"}, "negative Integer, descending"},
        {ColumnType::Integer, false, value(std::int64_t{32767}), {"80 00 00"}, "largest Integer, descending"},
        {ColumnType::Integer, true, value(std::int64_t{32768}), {}, "past the largest Integer"},
        {ColumnType::Integer, true, value(std::int64_t{-32769}), {}, "below the smallest Integer"},
        {ColumnType::Long, true, value(std::int64_t{2147483647}), {"7F FF FF FF FF"}, "largest Long"},
        {ColumnType::Long, true, value(std::int64_t{-2147483648LL}), {"7F 00 00 00 00"}, "smallest Long"},
        {ColumnType::Long, true, value(std::int64_t{-1}), {"7F 7F FF FF FF"}, "Long -1"},
        {ColumnType::Long, false, value(std::int64_t{2147483647}), {"80 00 00 00 00"}, "largest Long, desc"},
        {ColumnType::Long, true, value(std::int64_t{2147483648LL}), {}, "past the largest Long"},
        {ColumnType::BigInt, true, value(i64max), {"7F FF FF FF FF FF FF FF FF"}, "largest BigInt"},
        {ColumnType::BigInt, true, value(i64min), {"7F 00 00 00 00 00 00 00 00"}, "smallest BigInt"},
        {ColumnType::BigInt, false, value(i64min), {"80 FF FF FF FF FF FF FF FF"}, "smallest BigInt, desc"},
        {ColumnType::Currency, true, value(Currency{15000}), {"7F 80 00 00 00 00 00 3A 98"}, "Currency 1.5"},
        {ColumnType::Currency, false, value(Currency{15000}), {"80 7F FF FF FF FF FF C5 67"}, "1.5, desc"},
        {ColumnType::Currency, true, value(Currency{-1}), {"7F 7F FF FF FF FF FF FF FF"}, "Currency -0.0001"},
        {ColumnType::Currency,
         true,
         value(Currency{i64max}),
         {"7F FF FF FF FF FF FF FF FF"},
         "largest Currency"},
        {ColumnType::Currency,
         true,
         value(Currency{i64min}),
         {"7F 00 00 00 00 00 00 00 00"},
         "smallest Currency"},
        {ColumnType::Currency, true, value(2.5), {"7F 80 00 00 00 00 00 61 A8"}, "a Double key on Currency"},
        {ColumnType::Currency, true, value(0.00001), {}, "more than 4 decimals"},
        {ColumnType::Currency,
         true,
         value(std::int64_t{3}),
         {"7F 80 00 00 00 00 00 75 30"},
         "a whole key on Currency"},
        {ColumnType::Single, true, value(1.0f), {"7F BF 80 00 00"}, "Single 1"},
        {ColumnType::Single, true, value(-2.5f), {"7F 3F DF FF FF"}, "negative Single"},
        {ColumnType::Single, false, value(1.0f), {"80 40 7F FF FF"}, "Single 1, descending"},
        {ColumnType::Single, false, value(-2.5f), {"80 C0 20 00 00"}, "negative Single, descending"},
        {ColumnType::Single,
         true,
         value(std::numeric_limits<float>::max()),
         {"7F FF 7F FF FF"},
         "largest Single"},
        {ColumnType::Single,
         true,
         value(std::numeric_limits<float>::lowest()),
         {"7F 00 80 00 00"},
         "smallest Single"},
        {ColumnType::Single, true, value(0.0f), {"7F 80 00 00 00", "7F 7F FF FF FF"}, "+0 and -0"},
        {ColumnType::Single, true, value(0.1), {}, "a Double with no exact Single"},
        {ColumnType::Double, true, value(1.0), {"7F BF F0 00 00 00 00 00 00"}, "Double 1"},
        {ColumnType::Double, true, value(-1.0), {"7F 40 0F FF FF FF FF FF FF"}, "Double -1"},
        {ColumnType::Double, false, value(-1.0), {"80 BF F0 00 00 00 00 00 00"}, "Double -1, descending"},
        {ColumnType::Double, false, value(1.0), {"80 40 0F FF FF FF FF FF FF"}, "Double 1, descending"},
        {ColumnType::Double,
         true,
         value(std::numeric_limits<double>::max()),
         {"7F FF EF FF FF FF FF FF FF"},
         "largest Double"},
        {ColumnType::Double,
         true,
         value(std::numeric_limits<double>::lowest()),
         {"7F 00 10 00 00 00 00 00 00"},
         "smallest Double"},
        {ColumnType::Double, true, value(std::int64_t{3}), {"7F C0 08 00 00 00 00 00 00"}, "a whole key"},
        {ColumnType::DateTime,
         true,
         value(DateTime{45352.5}),
         {"7F C0 E6 25 10 00 00 00 00"},
         "2024-03-01 12:00"},
        {ColumnType::DateTime,
         false,
         value(DateTime{45352.5}),
         {"80 3F 19 DA EF FF FF FF FF"},
         "2024-03-01 12:00, descending"},
        {ColumnType::DateTime,
         true,
         value(DateTime{-1.25}),
         {"7F 40 0B FF FF FF FF FF FF"},
         "1899-12-29 06:00 (negative)"},
        {ColumnType::DateTime,
         true,
         value(DateTime{2958465.0}),
         {"7F C1 46 92 40 80 00 00 00"},
         "9999-12-31, the last day"},
        {ColumnType::Boolean, true, value(true), {"7F 00"}, "Yes"},
        {ColumnType::Boolean, true, value(false), {"7F FF"}, "No"},
        {ColumnType::Boolean, false, value(true), {"80 FF"}, "Yes, descending"},
        {ColumnType::Boolean, true, Value{}, {"7F FF"}, "a missing Boolean is No"},
        {ColumnType::Long, true, Value{}, {"00"}, "NULL"},
        {ColumnType::Double, false, Value{}, {"FF"}, "NULL, descending"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<Bytes> got{Bytes{}};
        std::string why;
        const bool encoded = encodeIndexColumn(column(c.type), c.ascending, c.key, got, why);
        std::vector<Bytes> expected;
        for (const char* e : c.expected)
            expected.push_back(hex(e));
        EXPECT_EQ(encoded, !expected.empty()) << why;
        if (encoded) {
            EXPECT_EQ(hexText(got), hexText(expected));
        }
    }
}

// Decimal keys (ascending; the only form Jet 4 and ACE files share): 7F,
// then FF and the 16-byte magnitude big-endian at the column's scale, or
// for a value below zero 00 and the magnitude inverted. Codes sort as the
// numbers do, a value of another scale is rescaled exactly, and the engine
// compares decimals exactly where a long double would not.
TEST(JetKeyEncoding, DecimalKeysSortAsTheirNumbers) {
    auto decimal = [](bool negative, unsigned __int128 magnitude, int scale) {
        Decimal d;
        d.negative = negative;
        d.scale = static_cast<std::uint8_t>(scale);
        d.high = static_cast<std::uint64_t>(magnitude >> 64);
        d.low = static_cast<std::uint64_t>(magnitude);
        return value(d);
    };
    Column c = column(ColumnType::Decimal);
    c.precision = 28;
    c.scale = 10;
    std::vector<Bytes> got{Bytes{}};
    std::string why;
    ASSERT_TRUE(encodeIndexColumn(c, true, decimal(false, 15, 1), got, why)) << why;
    EXPECT_EQ(hexText(got), "[7F FF 00 00 00 00 00 00 00 00 00 00 00 03 7E 11 D6 00]") << "1.5 at scale 10";
    got = {Bytes{}};
    ASSERT_TRUE(encodeIndexColumn(c, true, value(std::int64_t{-1}), got, why)) << why;
    EXPECT_EQ(hexText(got), "[7F 00 FF FF FF FF FF FF FF FF FF FF FF FD AB F4 1B FF]") << "-1 at scale 10";
    got = {Bytes{}};
    EXPECT_FALSE(encodeIndexColumn(c, true, decimal(false, 1, 11), got, why))
        << "more decimals than the scale";
    got = {Bytes{}};
    EXPECT_FALSE(encodeIndexColumn(c, false, decimal(false, 1, 0), got, why)) << "descending";
    got = {Bytes{}};
    EXPECT_FALSE(encodeIndexColumn(c, true, value(0.5), got, why)) << "a double is not told exactly";

    // Ascending numbers give ascending codes.
    const unsigned __int128 big =
        static_cast<unsigned __int128>(9999999999999999999ULL) * 1000000000ULL + 999999999;
    const Value ordered[] = {decimal(true, big, 10),      decimal(true, big - 1, 10),
                             value(std::int64_t{-2}),     decimal(true, 1, 10),
                             decimal(false, 0, 3),        decimal(false, 1, 10),
                             value(std::int64_t{1}),      decimal(false, 12345678901, 1),
                             decimal(false, big - 1, 10), decimal(false, big, 10)};
    Bytes before;
    for (const Value& v : ordered) {
        got = {Bytes{}};
        ASSERT_TRUE(encodeIndexColumn(c, true, v, got, why)) << why;
        EXPECT_LT(before, got[0]) << v.toText();
        before = got[0];
    }
    EXPECT_TRUE(keyValueEquals(c, decimal(false, big, 10), decimal(false, big, 10)));
    EXPECT_FALSE(keyValueEquals(c, decimal(false, big, 10), decimal(false, big - 1, 10)))
        << "28 digits told apart";
    EXPECT_TRUE(keyValueEquals(c, decimal(false, 150, 2), decimal(false, 15, 1)));
    EXPECT_TRUE(keyValueEquals(c, decimal(true, 30, 1), value(std::int64_t{-3})));
}

// Descending text in a multi-column index: its part is the ascending part
// (codes, 01, accents, 00) inverted, then 00; the other columns' parts stand
// before and after it unchanged.
TEST(JetKeyEncoding, DescendingTextInAMultiColumnIndex) {
    struct Part {
        ColumnType type;
        bool ascending;
        Value key;
    };
    const struct {
        std::vector<Part> parts;
        const char* expected;
        const char* why;
    } cases[] = {
        {{{ColumnType::Text, true, value(std::u16string(u"ab"))}}, "7F 4A 4C 01 00", "ascending \"ab\""},
        {{{ColumnType::Text, false, value(std::u16string(u"AB"))}}, "80 B5 B3 FE FF 00", "descending \"AB\""},
        {{{ColumnType::Long, true, value(std::int64_t{5})},
          {ColumnType::Text, false, value(std::u16string(u"ab"))}},
         "7F 80 00 00 05 80 B5 B3 FE FF 00",
         "Long, then descending text"},
        {{{ColumnType::Text, false, value(std::u16string(u"ab"))},
          {ColumnType::Long, false, value(std::int64_t{5})}},
         "80 B5 B3 FE FF 00 80 7F FF FF FA",
         "descending text, then descending Long"},
        {{{ColumnType::Text, false, value(std::u16string(u"\u00e9"))},
          {ColumnType::Text, true, value(std::u16string(u"b"))}},
         "80 AE FE F1 FF 00 7F 4C 01 00",
         "descending accented text (e, accent 0E), then ascending text"},
        {{{ColumnType::Text, false, Value{}}, {ColumnType::Text, false, value(std::u16string(u"a"))}},
         "FF 80 B5 FE FF 00",
         "descending NULL, then descending text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<Bytes> got{Bytes{}};
        for (const Part& p : c.parts) {
            std::string why;
            ASSERT_TRUE(encodeIndexColumn(column(p.type), p.ascending, p.key, got, why)) << why;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(hexText(got[0]), hexText(hex(c.expected)));
    }
}

// Trailing blanks leave no code in a text key, in every order and either
// direction (inner and leading blanks and other spaces keep theirs), so "x "
// and "x" are one key; NUL is coded 10 in Access 97's order and refused by
// name in the later ones, whose code for it is not known. The values' own
// blanks are a matter of the row, not of these bytes.
TEST(JetKeyEncoding, TrailingBlanksAndNulInTextKeys) {
    constexpr TextOrder L = TextOrder::GeneralLegacy, G = TextOrder::General, A97 = TextOrder::General97;
    const struct {
        TextOrder order;
        bool ascending;
        std::u16string text;
        const char* expected; // nullptr: refused
        const char* why;
    } cases[] = {
        {L, true, u"x", "7F 75 01 00", "the text without a blank"},
        {L, true, u"x ", "7F 75 01 00", "one trailing blank: the key of \"x\""},
        {L, true, u"x    ", "7F 75 01 00", "several trailing blanks"},
        {L, true, u"a b ", "7F 4A 07 4C 01 00", "an inner blank keeps its code 07"},
        {L, true, u" a", "7F 07 4A 01 00", "a leading blank keeps its code"},
        {L, true, u"  ", "7F 01 00", "blanks only: the key of the empty text"},
        {L, true, u"x\u00A0", "7F 75 08 02 01 00", "a no-break space is not a blank"},
        {L, true, u"x\t", "7F 75 08 03 01 00", "nor is a tab"},
        {L, true, u"\u00e9 ", "7F 51 01 0E 00", "an accent part after the dropped blank"},
        {L, true, u"a-b ", "7F 4A 4C 01 01 01 01 80 0B 06 82 00", "an unprintable's place is unchanged"},
        {L, false, u"a b  ", "80 B5 F8 B3 FE FF 00", "descending: dropped before the bytes are inverted"},
        {G, true, u"a b ", "7F 0E 02 07 02 0E 09 01 00", "General: inner blank 07 02, trailing none"},
        {G, false, u"a ", "80 F1 FD FE FF 00", "General, descending"},
        {A97, true, u"a b ", "7F 60 11 61 00", "Access 97: inner blank 11, trailing none"},
        {A97, true, u"Frankfurt a.M. ", "7F 67 75 60 70 6C 67 78 75 77 11 60 1F 6F 1F 00",
         "Access 97: as Access stores it"},
        {A97, false, u"a ", "80 9F FF", "Access 97, descending (no closing 00 in this order)"},
        {A97, true, u"a\0b"s, "7F 60 10 61 00", "Access 97: NUL is coded 10"},
        {A97, true, u"\0"s, "7F 10 00", "Access 97: NUL alone"},
        {A97, true, u"a\0 "s, "7F 60 10 00", "Access 97: a NUL before a trailing blank stays"},
        {L, true, u"a\0b"s, nullptr, "General - Legacy: NUL's code is not known"},
        {G, true, u"\0"s, nullptr, "General: NUL's code is not known"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<Bytes> got{Bytes{}};
        std::string why;
        const bool encoded =
            encodeIndexColumn(column(ColumnType::Text, c.order), c.ascending, value(c.text), got, why);
        if (!c.expected) {
            EXPECT_FALSE(encoded) << hexText(got);
            EXPECT_EQ(why,
                      "column [c]: the key holds the character U+0000, whose index code in this sort order "
                      "is not known");
            continue;
        }
        ASSERT_TRUE(encoded) << why;
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(hexText(got[0]), hexText(hex(c.expected)));
    }
}

// Access's own entries for Byte, BigInt and complex-column keys: walking each
// such index of the sample files, our encoding of every row's values is the
// entry Access stored for it.
TEST(JetKeyEncoding, ByteBigIntAndComplexKeysAreAccesssOwn) {
    REQUIRE_FIXTURES();
    const struct {
        const char* file;
        const char* table;
        const char* index;
        std::size_t entries;
        const char* why;
    } cases[] = {
        {"jackcess/V2003/queryTestV2003.mdb", "MSysQueries", "ObjectIdAttribute", 90, "Long, Byte, Binary"},
        {"jackcess/V2010/queryTestV2010.accdb", "MSysQueries", "ObjectIdAttribute", 90, "the same in ACE 14"},
        {"mdb-reader/data/V2016/bigint.accdb", "Table", "Numeric", 1, "BigInt"},
        {"mdb-reader/data/V2016/attachments.accdb", "Table1", nullptr, 3, "attachment column"},
        {"jackcess/V2010/complexDataTestV2010.accdb", "Table1", nullptr, 12, "complex columns"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " [" + c.table + "]: " + c.why);
        auto db = Database::open(jet::testing::fixture(c.file));
        const TableDef& def = db->tableDef(c.table);
        std::map<RowLocation, std::vector<Value>> rows;
        for (auto cur = db->openCursor(c.table); cur->next();) {
            std::vector<Value>& v = rows[cur->location()];
            for (std::size_t i = 0; i < cur->columnCount(); ++i)
                v.push_back(cur->value(i));
        }
        std::size_t checked = 0;
        for (const Index& ix : def.indexes) {
            if (c.index && ix.name != c.index) continue;
            bool complex = false;
            for (const IndexColumn& ic : ix.columns)
                for (const Column& col : def.columns)
                    if (col.columnNumber == ic.columnNumber && col.type() == ColumnType::Complex)
                        complex = true;
            if (!c.index && !complex) continue;
            for (auto walk = db->openIndex(c.table, ix.name); walk->next();) {
                const std::vector<Value>& row = rows.at(walk->location());
                std::vector<Bytes> ours{Bytes{}};
                for (const IndexColumn& ic : ix.columns)
                    for (const Column& col : def.columns)
                        if (col.columnNumber == ic.columnNumber) {
                            std::string why;
                            ASSERT_TRUE(encodeIndexColumn(
                                col, ic.ascending, row[static_cast<std::size_t>(col.position)], ours, why))
                                << why;
                        }
                EXPECT_EQ(hexText(ours), hexText(std::vector<Bytes>{walk->key()})) << "index " << ix.name;
                ++checked;
            }
        }
        EXPECT_EQ(checked, c.entries);
    }
}

// Whether a text key column of the entry's row holds a character beyond U+00FF.
bool beyondLatin1(const TableDef& def, const Index& ix, const std::vector<Value>& row) {
    for (const IndexColumn& ic : ix.columns)
        for (const Column& col : def.columns)
            if (col.columnNumber == ic.columnNumber)
                if (const auto* t =
                        std::get_if<std::u16string>(&row[static_cast<std::size_t>(col.position)].data))
                    for (char16_t ch : *t)
                        if (ch > 0xFF) return true;
    return false;
}

// The keys the index writer makes are the ones Access wrote: for every entry
// of every index (system tables included) of every Jet 4 / ACE sample that
// opens, the key made from the entry's row is the stored key. Keys the writer
// declines (characters without known codes, types it does not encode) are
// counted by reason and printed; the writer refuses to write such keys.
TEST(JetKeyEncoding, EveryIndexEntryOfEverySampleIsTheKeyTheWriterMakes) {
    REQUIRE_FIXTURES();
    std::size_t files = 0, indexes = 0, matched = 0, mismatched = 0, matchedBeyondLatin1 = 0;
    std::map<std::string, std::size_t> skipped; // by reason
    for (const auto& entry : std::filesystem::recursive_directory_iterator(jet::testing::kFixturesDir)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".mdb" && ext != ".accdb") continue;
        std::unique_ptr<Database> db;
        for (const char* password : {"", "password"}) {
            OpenOptions o;
            o.password = password;
            try {
                db = Database::open(entry.path().string(), o);
                break;
            } catch (const Error&) {
            }
        }
        if (!db || DatabaseImpl::of(*db).file.jet3()) continue; // encrypted, or Jet 3
        ++files;
        for (const TableInfo& t : db->tables()) {
            if (t.tdefPage == 0) continue;
            const TableDef& def = db->tableDef(t.name);
            if (def.indexes.empty()) continue;
            std::map<RowLocation, std::vector<Value>> rows;
            for (auto cur = db->openCursor(t.name); cur->next();) {
                std::vector<Value>& v = rows[cur->location()];
                for (std::size_t i = 0; i < cur->columnCount(); ++i)
                    v.push_back(cur->value(i));
            }
            std::set<std::uint32_t> trees;
            for (const Index& ix : def.indexes) {
                if (!trees.insert(ix.rootPage).second) continue;
                ++indexes;
                for (auto walk = db->openIndex(t.name, ix.name); walk->next();) {
                    const auto row = rows.find(walk->location());
                    ASSERT_NE(row, rows.end()) << entry.path() << " [" << t.name << "] " << ix.name;
                    Bytes key;
                    std::string why;
                    if (!indexEntryKey(def, ix, row->second, key, why)) {
                        const std::size_t at = why.find("]: ");
                        ++skipped[at == std::string::npos ? why : why.substr(at + 3)];
                    } else if (key == walk->key()) {
                        ++matched;
                        if (beyondLatin1(def, ix, row->second)) ++matchedBeyondLatin1;
                    } else if (++mismatched <= 10) {
                        ADD_FAILURE() << entry.path() << " [" << t.name << "] index " << ix.name << ": ours "
                                      << hexText(key) << ", stored " << hexText(walk->key());
                    }
                }
            }
        }
    }
    std::size_t declined = 0;
    for (const auto& [reason, n] : skipped) {
        std::cout << "  declined " << n << ": " << reason << "\n";
        declined += n;
    }
    std::cout << "  " << files << " files, " << indexes << " index trees: " << matched
              << " entries as stored (" << matchedBeyondLatin1 << " with text beyond U+00FF), " << declined
              << " declined, " << mismatched << " different\n";
    EXPECT_EQ(mismatched, 0u);
    EXPECT_GT(files, 20u);
    EXPECT_GT(matched, 3000u);
    // Cyrillic, and Greek with Greek Extended letters, in a Jet 4 text index.
    EXPECT_GE(matchedBeyondLatin1, 2u);
}

} // namespace
