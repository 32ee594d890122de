// The one table of facts per column type, as the facade reports it: each
// type's name, ADO type code, defined size and precision, and its width in a
// row's fixed part; unknown codes read as memo text.
// Relies on: GoogleTest, common/ColumnType.h, ado/AdoCatalog.h.
#include "common/ColumnType.h"
#include "ado/AdoCatalog.h"

#include <gtest/gtest.h>

namespace {

using namespace jet;

TEST(ColumnTypeFacts, FacadeReportsTheFactsOfEachType) {
    struct Case {
        std::uint8_t code;
        const char* name;
        int adoType;
        long definedSize; // with a column of size 100 (50 characters of text)
        int precision;
        int fixedSize;
    };
    const Case cases[] = {
        {0x01, "Boolean", 11, 2, 0, 0},
        {0x02, "Byte", 17, 1, 3, 1},
        {0x03, "Integer", 2, 2, 5, 2},
        {0x04, "Long", 3, 4, 10, 4},
        {0x05, "Currency", 6, 8, 19, 8},
        {0x06, "Single", 4, 4, 7, 4},
        {0x07, "Double", 5, 8, 15, 8},
        {0x08, "DateTime", 7, 8, 0, 8},
        {0x09, "Binary", 204, 100, 0, 0},
        {0x0A, "Text", 202, 50, 0, 0},
        {0x0B, "OLE", 205, 1073741823, 0, 0},
        {0x0C, "Memo", 203, 536870910, 0, 0},
        {0x0F, "GUID", 72, 16, 0, 16},
        {0x10, "Decimal", 131, 19, 0, 17},
        {0x11, "Attachment", 203, 536870910, 0, 4},
        {0x12, "Complex", 203, 536870910, 0, 4},
        {0x13, "BigInt", 20, 8, 19, 8},
        {0x14, "DateTimeExtended", 202, 27, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Column col;
        col.typeCode = c.code;
        col.size = 100;
        col.charLength = 50;
        EXPECT_EQ(columnTypeName(c.code), c.name);
        EXPECT_EQ(ado::columnTypeCode(col), c.adoType);
        EXPECT_EQ(ado::fieldDefinedSize(col), c.definedSize);
        const ColumnTypeFacts* facts = columnTypeFacts(c.code);
        ASSERT_NE(facts, nullptr);
        EXPECT_EQ(facts->precision, c.precision);
        EXPECT_EQ(facts->fixedSize, c.fixedSize);
    }
    Column unknown;
    unknown.typeCode = 0x7E;
    EXPECT_EQ(columnTypeFacts(0x7E), nullptr);
    EXPECT_EQ(columnTypeName(0x7E), "Unknown(0x7E)");
    EXPECT_EQ(ado::columnTypeCode(unknown), 203) << "read as memo text";
    EXPECT_EQ(ado::fieldDefinedSize(unknown), 536870910);
}

} // namespace
