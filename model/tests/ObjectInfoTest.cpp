// Tests of the metadata object base: naming modes, type texts, IDs, the
// attribute round trip through the serializer with its read defaults, and
// CopyFrom.
#include "CTLObjectInfo.h"
#include "MemorySerializer.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace {

// The smallest concrete description: what every driver class adds is
// Clone and the comparisons.
class TestObject : public CTLObjectInfo {
public:
    // Default and copy constructors stay available; Clone relies on the copy to carry every
    // member, ID included.
    TestObject() = default;
    TestObject(const TestObject&) = default;
    CTLObjectInfo* Clone(int) const override { return new TestObject(*this); }
    // Equality compares GetName results only, so the naming mode takes part in it.
    bool operator==(CTLObjectInfo& other) override { return GetName() == other.GetName(); }
    bool operator!=(CTLObjectInfo& other) override { return !(*this == other); }
    // Writes the inherited TypeMappedString member directly, so tests can set it.
    void SetTypeMappedString(const CString& text) { TypeMappedString = text; }
};

// A driver-like object whose validation code is computed, not stored.
class CheckedObject : public TestObject {
public:
    // Returns a fixed code whatever SetCorrect stored, so a copy that ends up with this code took
    // it from GetCorrect.
    TLTypeErrors GetCorrect() override { return TYPEERR_NAME_TOO_LONG; }
};

bool IsRegistryGuid(const CString& id) {
    // Braces around upper-case hex groups of 8, 4, 4, 4 and 12 digits; regex_match needs the whole
    // text to match, and static builds the pattern once.
    static const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    return std::regex_match(Utf8(id), form);
}

// Every attribute set to a value different from its default.
void FillAll(TestObject& o) {
    // Each value differs from its constructed default, so an attribute that is dropped or not read
    // back changes the dump.
    o.SetName(u"OrderLines");
    o.SetSrcName(u"Order Lines");
    o.SetType(u"nvarchar");
    o.SetTypeMapped(u"varchar");
    o.SetTypeMappedString(u"varchar(40), COLLATE Latin1");
    o.SetLength(40);
    o.SetLengthMapped(80);
    o.SetScale(2);
    o.SetScaleMapped(3);
    o.SetDataType(DATATYPE_STRING);
    o.SetState(5);
    o.SetCorrect(TYPEERR_SMALLER);
    o.SetDbTypeSrcLast(DB_ACCESS);
    o.SetDbTypeSrcCur(DB_MSSQL);
    o.SetAutoIncrMapped(1);
    o.SetUnsignedMapped(1);
    o.SetIndexOff(1);
    o.SetSelected(0);
    o.SetLowerCase(NAMING_SNAKE);
}

// Every saved attribute, as stored, in one comparable text.
std::string Attributes(TestObject& o) {
    // A fresh serializer for each call, so comparing two dumps compares every saved attribute and
    // nothing else.
    MemorySerializer s;
    o.Serialize(&s);
    return Utf8(s.Dump());
}

} // namespace

TEST(ObjectInfo, ConstructionGivesTheDocumentedDefaults) {
    TestObject o;
    EXPECT_TRUE(IsRegistryGuid(o.GetID())) << Utf8(o.GetID());
    EXPECT_EQ(o.GetLength(), -1);
    EXPECT_EQ(o.GetLengthMapped(), -1);
    EXPECT_EQ(o.GetScale(), 0);
    EXPECT_EQ(o.GetState(), 1);
    EXPECT_EQ(o.GetSelected(), 1);
    EXPECT_EQ(o.GetLowerCase(), 0);
    EXPECT_EQ(o.GetCorrect(), TYPEERR_NONE);
    EXPECT_EQ(o.GetDataType(), 0);
    EXPECT_EQ(o.GetDBType(), DB_NONE);
    EXPECT_TRUE(o.GetName().IsEmpty());
}

TEST(ObjectInfo, SnakeCaseModeRewritesTheDestinationName) {
    struct Case {
        const char16_t* name;
        const char* expected;
        const char* why;
    };
    // CustomerID traced: a _ goes before each capital except the first one and one right after _,
    // then every ASCII capital is lowered, so Customer, _I, _D gives customer_i_d.
    const Case cases[] = {
        {u"OrderDetails", "order_details", "camel case words"},
        {u"CustomerID", "customer_i_d", "every capital of a run gets its own _"},
        {u"ABC", "a_b_c", "first letter gets none"},
        {u"My_Table", "my_table", "a capital after _ gets no second _"},
        {u"_Abc", "_abc", "leading _"},
        {u"", "", "empty stays empty"},
        {u"order2Ship", "order2_ship", "digits are not capitals"},
        {u"ÄbcDéf", "Äbc_déf", "only ASCII letters change"},
    };
    for (const Case& c : cases) {
        TestObject o;
        // The name is set before the mode, and GetName applies the mode when read; the stored Name
        // stays OrderLines under upper case in the serializer test.
        o.SetName(c.name);
        o.SetLowerCase(NAMING_SNAKE);
        EXPECT_EQ(Utf8(o.GetName()), c.expected) << c.why;
    }
}

TEST(ObjectInfo, NamingModesApplyToNameAndTypeGetters) {
    struct Case {
        short mode;
        const char* name;
        const char* type;
        const char* why;
    };
    // Modes 1 and 2 change names and types alike; mode 3 changes only the name, and values outside
    // 0 to 3 behave like 0.
    const Case cases[] = {
        {0, "My_TableName", "NVarChar", "as stored"},
        {1, "MY_TABLENAME", "NVARCHAR", "upper case"},
        {2, "my_tablename", "nvarchar", "lower case"},
        {3, "my_table_name", "NVarChar", "snake case renames, types unchanged"},
        {4, "My_TableName", "NVarChar", "unknown mode behaves like 0"},
        {-1, "My_TableName", "NVarChar", "negative mode behaves like 0"},
    };
    for (const Case& c : cases) {
        TestObject o;
        o.SetName(u"My_TableName");
        o.SetType(u"NVarChar");
        o.SetTypeMapped(u"NVarChar");
        o.SetTypeMappedString(u"NVarChar");
        o.SetLowerCase(c.mode);
        EXPECT_EQ(Utf8(o.GetName()), c.name) << c.why;
        EXPECT_EQ(Utf8(o.GetType()), c.type) << c.why;
        EXPECT_EQ(Utf8(o.GetSrcType()), c.type) << c.why;
        EXPECT_EQ(Utf8(o.GetTypeMapped()), c.type) << c.why;
        EXPECT_EQ(Utf8(o.GetTypeMappedString()), c.type) << c.why;
        // SrcName was never set, and no mode gives it a value.
        EXPECT_EQ(Utf8(o.GetSrcName()), "") << c.why;
    }
}

TEST(ObjectInfo, TypeSettersTrimButNameSettersDoNot) {
    TestObject o;
    // Spaces, tabs and newlines are trimmed from both ends of type texts.
    o.SetType(u" \tint ");
    EXPECT_EQ(Utf8(o.GetType()), "int");
    o.SetSrcType(u"  bigint\n");
    EXPECT_EQ(Utf8(o.GetType()), "bigint"); // one member behind both pairs
    o.SetTypeMapped(u" text ");
    EXPECT_EQ(Utf8(o.GetTypeMapped()), "text");
    o.SetName(u" Orders ");
    o.SetSrcName(u" Src ");
    o.SetID(u" id ");
    EXPECT_EQ(Utf8(o.GetName()), " Orders ");
    EXPECT_EQ(Utf8(o.GetSrcName()), " Src ");
    EXPECT_EQ(Utf8(o.GetID()), " id ");
}

TEST(ObjectInfo, IdsAreNewPerObjectKeptByCopiesAndRenewedOnReload) {
    std::set<std::string> ids;
    // Fifty objects give fifty distinct IDs: each construction makes a new one.
    for (int i = 0; i < 50; ++i)
        ids.insert(Utf8(TestObject().GetID()));
    EXPECT_EQ(ids.size(), 50u);

    TestObject original;
    FillAll(original);
    // Both the copy constructor and Clone carry the ID over instead of generating one.
    TestObject copy(original);
    EXPECT_EQ(copy.GetID(), original.GetID());
    std::unique_ptr<CTLObjectInfo> clone(original.Clone(0));
    EXPECT_EQ(clone->GetID(), original.GetID());

    const CString before = original.GetID();
    // GenerateID replaces the ID with a new one of the same form.
    original.GenerateID();
    EXPECT_TRUE(IsRegistryGuid(original.GetID()));
    EXPECT_NE(original.GetID(), before);

    MemorySerializer s;
    original.Serialize(&s);
    EXPECT_EQ(Utf8(s.Dump()).find(Utf8(original.GetID())), std::string::npos) << "IDs are never saved";
    TestObject reloaded;
    // With no ID in the dump, reloaded has an ID of its own, not the original's.
    reloaded.UnSerialize(&s, nullptr);
    EXPECT_NE(reloaded.GetID(), original.GetID());
    EXPECT_TRUE(IsRegistryGuid(reloaded.GetID()));
}

TEST(ObjectInfo, SerializeWritesTheStoredAttributesUnderTheirKeys) {
    TestObject o;
    FillAll(o);
    o.SetLowerCase(NAMING_UPPER); // the saved name is the stored one, not ORDERLINES
    MemorySerializer s;
    o.Serialize(&s);
    // Options holds only Selected and LowerCase, Common holds the rest, and each section is
    // indented two spaces deeper than its parent.
    EXPECT_EQ(Utf8(s.Dump()), "[Session]\n"
                              "  [Options]\n"
                              "    Selected=0\n"
                              "    LowerCase=1\n"
                              "  [Common]\n"
                              "    Name=OrderLines\n"
                              "    Type=nvarchar\n"
                              "    TypeMapped=varchar\n"
                              "    TypeMappedString=varchar(40), COLLATE Latin1\n"
                              "    SrcName=Order Lines\n"
                              "    Length=40\n"
                              "    LengthMapped=80\n"
                              "    Scale=2\n"
                              "    ScaleMapped=3\n"
                              "    DataType=2\n"
                              "    State=5\n"
                              "    Correct=107\n"
                              "    DbTypeSrcLast=2\n"
                              "    DbTypeSrcCur=8\n"
                              "    AutoIncrMapped=1\n"
                              "    UnsignedMapped=1\n"
                              "    IndexOff=1\n");
    // The path is back at Session after Serialize, so every section it opened was closed.
    EXPECT_EQ(Utf8(s.GetCurrentPath()), "Session");
}

TEST(ObjectInfo, RoundTripGivesTheSameAttributesAndTheSameTree) {
    TestObject o;
    FillAll(o);
    MemorySerializer first;
    // Writing goes into a named section and reading reopens that same section, so UnSerialize sees
    // the layout Serialize wrote beneath it.
    first.OpenSection(u"Table1", 1);
    o.Serialize(&first);
    first.CloseSection();

    first.OpenSection(u"Table1", 0);
    TestObject back;
    back.UnSerialize(&first, nullptr);
    first.CloseSection();

    EXPECT_EQ(Attributes(back), Attributes(o));
    // LowerCase was saved as NAMING_SNAKE, so the reloaded name reads in snake case.
    EXPECT_EQ(Utf8(back.GetName()), "order_lines"); // the mode came back too
    EXPECT_EQ(Utf8(back.GetSrcName()), "Order Lines");
    EXPECT_EQ(Utf8(back.GetTypeMappedString()), "varchar(40), COLLATE Latin1");
}

TEST(ObjectInfo, MissingKeysTakeTheirReadDefaults) {
    MemorySerializer s;
    s.OpenSection(u"Options", 1);
    s.WriteString(u"SrcName", u"FromOptions", 0);
    s.CloseSection();
    s.OpenSection(u"Common", 1);
    s.WriteString(u"Name", u"Only", 0);
    s.CloseSection();

    TestObject o;
    // FillAll first, so each attribute shows whether a missing key reset it or left it as it was.
    FillAll(o);
    o.SetLength(12);
    o.SetScaleMapped(7);
    o.UnSerialize(&s, nullptr);

    EXPECT_EQ(Utf8(o.GetSrcName()), "FromOptions") << "Common lacks SrcName: the Options value stays";
    // A missing Selected and LowerCase read as 1 and 0, the constructor's values.
    EXPECT_EQ(o.GetSelected(), 1);
    EXPECT_EQ(o.GetLowerCase(), 0);
    EXPECT_EQ(Utf8(o.GetName()), "Only");
    // Missing string keys read as empty.
    EXPECT_EQ(Utf8(o.GetType()), "");
    EXPECT_EQ(Utf8(o.GetTypeMappedString()), "");
    EXPECT_EQ(o.GetLength(), 12) << "lengths and scales keep their current value";
    EXPECT_EQ(o.GetLengthMapped(), 80);
    EXPECT_EQ(o.GetScale(), 2);
    EXPECT_EQ(o.GetScaleMapped(), 7);
    EXPECT_EQ(o.GetState(), 0) << "a missing State reads 0, not the constructor's 1";
    EXPECT_EQ(o.GetDataType(), 0);
    // The remaining integer attributes read 0 when their key is missing.
    EXPECT_EQ(o.GetCorrect(), 0);
    EXPECT_EQ(o.GetDbTypeSrcLast(), 0);
    EXPECT_EQ(o.GetDbTypeSrcCur(), 0);
    EXPECT_EQ(o.GetAutoIncrMapped(), 0);
    EXPECT_EQ(o.GetUnsignedMapped(), 0);
    EXPECT_EQ(o.GetIndexOff(), 0);

    // Common's SrcName, when present, wins over the one from Options.
    s.OpenSection(u"Common", 0);
    s.WriteString(u"SrcName", u"FromCommon", 0);
    s.CloseSection();
    o.UnSerialize(&s, nullptr);
    EXPECT_EQ(Utf8(o.GetSrcName()), "FromCommon");
}

TEST(ObjectInfo, MissingSectionThrowsAndKeepsWhatWasRead) {
    MemorySerializer s;
    s.OpenSection(u"Options", 1);
    s.WriteString(u"SrcName", u"Read", 0);
    s.WriteInt(u"Selected", 0);
    s.CloseSection();

    TestObject o;
    o.SetName(u"Kept");
    try {
        // Options is read before Common is looked up, so the throw comes after SrcName and
        // Selected were taken; Name stays as it was because Common was never read.
        o.UnSerialize(&s, nullptr);
        FAIL() << "no exception without Common";
    } catch (const SerializerException& e) {
        EXPECT_EQ(Utf8(e.GetErrMessage()), "Section not found");
    }
    EXPECT_EQ(Utf8(o.GetSrcName()), "Read");
    EXPECT_EQ(o.GetSelected(), 0);
    EXPECT_EQ(Utf8(o.GetName()), "Kept");
    // The path is back at Session even after the throw.
    EXPECT_EQ(Utf8(s.GetCurrentPath()), "Session");

    MemorySerializer empty;
    // A serializer with no sections at all throws as well.
    EXPECT_THROW(o.UnSerialize(&empty, nullptr), SerializerException);
}

TEST(ObjectInfo, CopyFromTakesTheMappedNameAndTheComputedCode) {
    CheckedObject other;
    FillAll(other);
    other.SetLowerCase(NAMING_UPPER);

    TestObject o;
    o.SetSrcName(u"MySource");
    // The ID is kept to show that CopyFrom leaves it alone.
    const CString id = o.GetID();
    // other's mode is upper case, so the names and types it hands over are already upper-cased;
    // the mode is copied too, and the code comes through other's GetCorrect override.
    o.CopyFrom(&other);

    EXPECT_EQ(o.GetLowerCase(), NAMING_UPPER);
    // Switching o to as-stored shows the upper case is in the copied texts themselves.
    o.SetLowerCase(NAMING_AS_STORED);
    EXPECT_EQ(Utf8(o.GetName()), "ORDERLINES") << "the other's mode was applied before copying";
    EXPECT_EQ(Utf8(o.GetType()), "NVARCHAR");
    EXPECT_EQ(Utf8(o.GetTypeMapped()), "VARCHAR");
    EXPECT_EQ(Utf8(o.GetTypeMappedString()), "VARCHAR(40), COLLATE LATIN1");
    EXPECT_EQ(o.GetCorrect(), TYPEERR_NAME_TOO_LONG) << "the other's GetCorrect, not its member";
    // ID and SrcName stay the target's own.
    EXPECT_EQ(o.GetID(), id);
    EXPECT_EQ(Utf8(o.GetSrcName()), "MySource");
    // Lengths, scales, codes and flags are copied as other stores them.
    EXPECT_EQ(o.GetLength(), 40);
    EXPECT_EQ(o.GetLengthMapped(), 80);
    EXPECT_EQ(o.GetScale(), 2);
    EXPECT_EQ(o.GetScaleMapped(), 3);
    EXPECT_EQ(o.GetDataType(), DATATYPE_STRING);
    EXPECT_EQ(o.GetState(), 5);
    EXPECT_EQ(o.GetDbTypeSrcLast(), DB_ACCESS);
    EXPECT_EQ(o.GetDbTypeSrcCur(), DB_MSSQL);
    EXPECT_EQ(o.GetSelected(), 0);
    EXPECT_EQ(o.GetAutoIncrMapped(), 1);
    EXPECT_EQ(o.GetUnsignedMapped(), 1);
    EXPECT_EQ(o.GetIndexOff(), 1);
}
