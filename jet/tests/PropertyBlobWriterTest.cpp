// Property blobs as the writer encodes them, read back by the engine's own
// property reader: the table's block and the column blocks, every value
// type a property is stored under, names shared between blocks listed once,
// the properties a new column is made with, and the values refused; a
// table's own properties found in the block without a name wherever it
// stands, never in a column's named like the table.
// Relies on: PropertyBlobWriter, DatabaseImpl::parseProperties (over a new
// in-memory database), NewDatabase, StructureCreate/StructureAlter (a new
// table in a new file), the samples when present, GoogleTest.
#include "PropertyBlobWriter.h"

#include "Database.h"
#include "DatabaseImpl.h"
#include "NewDatabase.h"
#include "StructureAlter.h"
#include "StructureCreate.h"
#include "WriteScratch.h"

#include <gtest/gtest.h>

namespace {

using namespace jet;

using Blocks = std::vector<std::pair<std::string, std::vector<Property>>>;

std::vector<Property> readBack(const std::vector<std::uint8_t>& blob, Blocks& byName) {
    auto db = Database::openMemory(newDatabaseImage(Format::Jet4, {}, 46000.0));
    DatabaseImpl::PropertyBlocks blocks = DatabaseImpl::of(*db).parseProperties(ByteView(blob, "blob"));
    byName = blocks.columns;
    return blocks.own;
}

constexpr auto type(ColumnType t) {
    return static_cast<std::uint8_t>(t);
}

TEST(PropertyBlobWriter, BlocksAndValuesReadBackAsWritten) {
    Column text;
    text.name = "Name";
    text.typeCode = type(ColumnType::Text);
    Column number;
    number.name = "Amount";
    number.typeCode = type(ColumnType::Long);
    Guid g{};
    g.bytes[3] = 7;
    const std::vector<PropertyBlock> blocks = {
        {"",
         true,
         {makeProperty("Description", type(ColumnType::Text), Value{std::u16string(u"Kunden – Ärger")}),
          makeProperty("GUID", type(ColumnType::GUID), Value{g}, false)}},
        {"Name", false, columnProperties(text, std::string("\"n/a\""), true, false, std::string("who"))},
        {"Amount", false,
         [&] {
             auto ps = columnProperties(number, std::string("0"), false, true, std::nullopt);
             ps.push_back(makeProperty("DecimalPlaces", type(ColumnType::Byte), Value{std::int64_t{255}}));
             ps.push_back(
                 makeProperty("ColumnWidth", type(ColumnType::Integer), Value{std::int64_t{-1}}, false));
             ps.push_back(
                 makeProperty("CurrencyLCID", type(ColumnType::Long), Value{std::int64_t{1031}}, false));
             return ps;
         }()},
        {"Unused", false, {}},
    };
    const auto blob = encodePropertyBlob(blocks);
    Blocks byName;
    const std::vector<Property> table = readBack(blob, byName);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].value.toText(), "Kunden – Ärger");
    EXPECT_EQ(table[0].ddlFlag, 1);
    EXPECT_EQ(table[1].value.toText(), g.toString());
    EXPECT_EQ(table[1].ddlFlag, 0);

    ASSERT_EQ(byName.size(), 2u); // the two columns with properties; the table's block has no name
    const auto& name = byName[0];
    EXPECT_EQ(name.first, "Name");
    std::vector<std::string> got;
    for (const Property& p : name.second)
        got.push_back(p.name + "=" + p.value.toText() + "/" + std::to_string(p.dataType));
    EXPECT_EQ(got, (std::vector<std::string>{"DefaultValue=\"n/a\"/12", "Required=1/1", "AllowZeroLength=0/1",
                                             "Description=who/10"}));
    const auto& amount = byName[1];
    got.clear();
    for (const Property& p : amount.second)
        got.push_back(p.name + "=" + p.value.toText());
    // A number column has no AllowZeroLength.
    EXPECT_EQ(got, (std::vector<std::string>{"DefaultValue=0", "Required=0", "DecimalPlaces=255",
                                             "ColumnWidth=-1", "CurrencyLCID=1031"}));

    // Each name is stored once: "Description" and "Required" serve several blocks.
    const std::string raw(blob.begin(), blob.end());
    const std::string description = std::string("D\0e\0s\0c\0r\0i\0p\0t\0i\0o\0n\0", 22);
    EXPECT_EQ(raw.find(description), raw.rfind(description));
    EXPECT_TRUE(encodePropertyBlob({{"x", false, {}}}).empty());
}

TEST(PropertyBlobWriter, RefusesValuesTheirTypeCannotHold) {
    struct Case {
        const char* why;
        ColumnType type;
        Value value;
    };
    const Case cases[] = {
        {"byte past 255", ColumnType::Byte, Value{std::int64_t{256}}},
        {"integer past 16 bits", ColumnType::Integer, Value{std::int64_t{40000}}},
        {"text as a number", ColumnType::Long, Value{std::u16string(u"1")}},
        {"number as text", ColumnType::Text, Value{std::int64_t{1}}},
        {"a type properties do not take", ColumnType::Decimal, Value{std::int64_t{1}}},
    };
    for (const Case& c : cases) {
        try {
            makeProperty("P", type(c.type), c.value);
            ADD_FAILURE() << c.why << ": accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::InvalidArgument) << c.why;
            EXPECT_NE(std::string(e.what()).find("property 'P'"), std::string::npos) << c.why;
        }
    }
}

// "name=value" of each property, in order.
std::vector<std::string> listed(const std::vector<Property>& properties) {
    std::vector<std::string> out;
    for (const Property& p : properties)
        out.push_back(p.name + "=" + p.value.toText());
    return out;
}

ColumnSpec newColumn(const std::string& name, ColumnType columnType, int size = 0) {
    ColumnSpec c;
    c.column = jet::Column(name, columnType, size);
    return c;
}

Property text(const std::string& name, const std::u16string& value) {
    return makeProperty(name, type(ColumnType::Text), Value{value});
}

// The table's own properties are the block stored without a name, as
// Access and this writer store them, wherever the block stands; a column
// named like its table keeps its block to itself, and a block named as the
// table (no writer of ours makes one) is a column's, so it lends the table
// nothing. Each case is a table "Orders" with the columns "Orders" and
// "Amount" whose blob is replaced in the catalog as read.
TEST(PropertyBlobReader, TheUnnamedBlockIsTheTablesOwn) {
    jet::testing::Scratch scratch("jet-props");
    const std::string path = scratch.path("own.accdb");
    createDatabase(path);
    {
        auto db = jet::testing::openForWriting(path);
        TableSpec spec;
        spec.name = "Orders";
        spec.columns.push_back(newColumn("Orders", ColumnType::Text, 40));
        spec.columns.push_back(newColumn("Amount", ColumnType::Long));
        createTable(*db, spec);
    }
    const std::vector<Property> table{text("Description", u"Bestellungen – alle"),
                                      text("ValidationRule", u"[Amount]>0"),
                                      text("ValidationText", u"Amount must be positive")};
    const std::vector<Property> column{text("Description", u"the order's name")};
    const std::vector<Property> amount{text("Format", u"Standard")};
    // The same blob with its column block named "Orders" stored as a
    // table block (kind 0) by another writer.
    auto kindZero = [](std::vector<std::uint8_t> blob) {
        const std::size_t names = blob[4] | (blob[5] << 8);
        blob.at(4 + names + 4) = 0;
        return blob;
    };
    struct Case {
        const char* why;
        std::vector<std::uint8_t> blob;
        std::vector<std::string> table, orders, amount;
    };
    const Case cases[] = {
        {"Access's order: the table's block first",
         encodePropertyBlob({{"", true, table}, {"Orders", false, column}, {"Amount", false, amount}}),
         listed(table), listed(column), listed(amount)},
        {"the table's block after the columns'",
         encodePropertyBlob({{"Amount", false, amount}, {"Orders", false, column}, {"", true, table}}),
         listed(table), listed(column), listed(amount)},
        {"no table block: the column named like the table lends nothing",
         encodePropertyBlob({{"Orders", false, column}, {"Amount", false, amount}}),
         {},
         listed(column),
         listed(amount)},
        {"a block named as the table, of kind 0, is the column's",
         kindZero(encodePropertyBlob({{"Orders", false, column}})),
         {},
         listed(column),
         {}},
    };
    for (const Case& c : cases) {
        auto db = Database::open(path);
        DatabaseImpl& impl = DatabaseImpl::of(*db);
        impl.catalog.at(impl.catalogById.at(db->findTable("Orders")->objectId)).lvProp = c.blob;
        const TableDef& def = db->tableDef("Orders");
        EXPECT_EQ(listed(def.properties), c.table) << c.why;
        EXPECT_EQ(listed(def.column("Orders")->properties), c.orders) << c.why;
        EXPECT_EQ(listed(def.column("Amount")->properties), c.amount) << c.why;
    }

    // Written by createTable and read from the file; a rename keeps them.
    {
        auto db = jet::testing::openForWriting(path);
        TableSpec spec;
        spec.name = "Lines";
        spec.properties = table;
        ColumnSpec named = newColumn("Lines", ColumnType::Text, 40);
        named.description = "one line";
        spec.columns.push_back(named);
        createTable(*db, spec);
        renameTable(*db, "Lines", "Items");
    }
    auto db = Database::open(path);
    const TableDef& def = db->tableDef("Items");
    EXPECT_EQ(listed(def.properties), listed(table));
    EXPECT_EQ(listed(def.column("Lines")->properties),
              (std::vector<std::string>{"Required=0", "AllowZeroLength=0", "Description=one line"}));
}

// A sample whose table "data" has a column "data": the table's own
// properties are Access's table block, the column's its own.
TEST(PropertyBlobReader, SampleTableWithAColumnOfItsName) {
    REQUIRE_FIXTURES();
    auto db = Database::open(jet::testing::fixture("jackcess/V2010/testEmoticonsV2010.accdb"));
    const TableDef& def = db->tableDef("data");
    auto own = [&](const std::string& name) {
        for (const Property& p : def.properties)
            if (p.name == name) return p.value.toText();
        return std::string("(none)");
    };
    EXPECT_EQ(own("GUID"), "{C699AB73-6131-41C4-8BCB-D206E0E0D477}");
    EXPECT_EQ(own("PublishToWeb"), "1");
    ASSERT_NE(def.column("data"), nullptr);
    EXPECT_EQ(def.column("data")->property("PublishToWeb"), nullptr);
}

} // namespace
