// Property blobs as the writer encodes them, read back by the engine's own
// property reader: the table's block and the column blocks, every value
// type a property is stored under, names shared between blocks listed once,
// the properties a new column is made with, and the values refused.
// Relies on: PropertyBlobWriter, DatabaseImpl::parseProperties (over a new
// in-memory database), NewDatabase, GoogleTest.
#include "PropertyBlobWriter.h"

#include "Database.h"
#include "DatabaseImpl.h"
#include "NewDatabase.h"

#include <gtest/gtest.h>

namespace {

using namespace jet;

using Blocks = std::vector<std::pair<std::string, std::vector<Property>>>;

std::vector<Property> readBack(const std::vector<std::uint8_t>& blob, Blocks& byName) {
    auto db = Database::openMemory(newDatabaseImage(Format::Jet4, {}, 46000.0));
    return DatabaseImpl::of(*db).parseProperties(ByteView(blob.data(), blob.size(), "blob"), &byName);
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

    ASSERT_EQ(byName.size(), 3u); // the table's block (no name) and the two columns with properties
    const auto& name = byName[1];
    EXPECT_EQ(name.first, "Name");
    std::vector<std::string> got;
    for (const Property& p : name.second)
        got.push_back(p.name + "=" + p.value.toText() + "/" + std::to_string(p.dataType));
    EXPECT_EQ(got, (std::vector<std::string>{"DefaultValue=\"n/a\"/12", "Required=1/1", "AllowZeroLength=0/1",
                                             "Description=who/10"}));
    const auto& amount = byName[2];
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

} // namespace
