// Tests of the Access field description: the type vocabulary read from and
// built into catalog columns, the normalisation of defaults and the default
// expressions built from them (a default read and built again is the same
// default), the provider properties a built column carries, the type texts,
// the validation codes and equality.
//
// Relies only on the driver's descriptions and the model; no database.
#include "AccessTestFactory.h"
#include "CTLAccessFieldInfo.h"
#include "CTLAccessTableInfo.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds a bare field named "F" from a type text and length, with no catalog column behind it, so
// the type text goes straight through SetSQLType. The tests below expect some texts to be
// rewritten (decimal becomes DECIMAL) and a length given to a non-TEXT type to read back as 0.
std::unique_ptr<CTLAccessFieldInfo> Field(const CString& type, int length = 0) {
    auto field = std::make_unique<CTLAccessFieldInfo>();
    field->SetName(u"F");
    field->SetSQLType(type);
    field->SetSQLLength(length);
    return field;
}

// A catalog column named "C" of one type code and defined size, nullable, with Increment 1 already
// set, so every parsing case sees a step even when the column is no counter.
AccessColumnDefinition Column(int type, int size = 0) {
    AccessColumnDefinition column;
    column.Name = u"C";
    column.Type = type;
    column.DefinedSize = size;
    column.Nullable = true;
    column.Increment = 1;
    return column;
}

// The pointer must not be null; the tests rely on GetDefault always returning a variant, even
// after a null default is set. "<null>" is the marker the defaults table uses for a NULL value.
CString Text(CTLVariant* value) {
    return value->IsNull() ? CString(u"<null>") : CString(value->GetWideText());
}

// Each row pairs the code read from the catalog with the type text stored, the code built back and
// the data kind. Reading and building again is not the identity: 14 and 131 both store DECIMAL and
// build 131, 16 stores TINYINT and builds 17, and 17 stores SMALLINT and builds 2. An unknown code
// such as 99 stores "NOT FOUND" and builds 0.
TEST(AccessFieldTypes, ReadFoldedAndBuiltBack) {
    const struct {
        int readCode;
        const char16_t* stored;
        int builtCode;
        DataTypes kind;
    } cases[] = {
        {2, u"SMALLINT", 2, DATATYPE_NUMERIC},
        {3, u"INTEGER", 3, DATATYPE_NUMERIC},
        {4, u"SINGLE", 4, DATATYPE_NUMERIC},
        {5, u"DOUBLE", 5, DATATYPE_NUMERIC},
        {6, u"CURRENCY", 6, DATATYPE_NUMERIC},
        {7, u"DATETIME", 7, DATATYPE_DATETIME},
        {8, u"BSTR", 8, DATATYPE_STRING},
        {11, u"BOOLEAN", 11, DATATYPE_BOOLEAN},
        {14, u"DECIMAL", 131, DATATYPE_NUMERIC},
        {16, u"TINYINT", 17, DATATYPE_STRING}, // no signed byte in Access: a byte
        {17, u"SMALLINT", 2, DATATYPE_NUMERIC},
        {18, u"UNSIGNEDSMALLINT", 18, DATATYPE_STRING},
        {19, u"UNSIGNEDINT", 19, DATATYPE_STRING},
        {20, u"BIGINT", 20, DATATYPE_STRING},
        {21, u"UNSIGNEDBIGINT", 21, DATATYPE_STRING},
        {72, u"GUID", 72, DATATYPE_STRING},
        {128, u"BINARY", 128, DATATYPE_BINARY},
        {129, u"CHAR", 129, DATATYPE_STRING},
        {130, u"WCHAR", 130, DATATYPE_STRING},
        {131, u"DECIMAL", 131, DATATYPE_NUMERIC}, // exact, as the engine makes it
        {133, u"DBDATE", 133, DATATYPE_STRING},
        {134, u"DBTIME", 134, DATATYPE_STRING},
        {135, u"DBTIMESTAMP", 135, DATATYPE_STRING},
        {202, u"TEXT", 202, DATATYPE_STRING},
        {203, u"MEMO", 203, DATATYPE_STRING},
        {204, u"VARBINARY", 204, DATATYPE_BINARY},
        {205, u"LONGBINARY", 205, DATATYPE_BINARY},
        {99, u"NOT FOUND", 0, DATATYPE_STRING},
    };
    // A fresh field for each case, so nothing from an earlier parse carries over into the stored
    // type or kind.
    for (const auto& c : cases) {
        CTLAccessFieldInfo field;
        field.ADOXParseFieldInfo(Column(c.readCode));
        EXPECT_EQ(field.GetSQLType(), c.stored) << c.readCode;
        EXPECT_EQ(field.GetDataType(), c.kind) << c.readCode;
        EXPECT_EQ(field.BuildColumnDefinition().Type, c.builtCode) << c.readCode;
    }
}

// Names outside the catalog vocabulary, matched without regard to letter case ("Long" builds 3
// like "LONG"). COUNTER builds an autoincrementing INTEGER (3). FLOAT and unknown names build 0.
// Kind follows the name, not the built code: BYTE is numeric and TINYINT is a string, though both
// build 17; BIT is a string but builds 11.
TEST(AccessFieldTypes, TypeTableNamesBuildAsAccessTypes) {
    const struct {
        const char16_t* name;
        int code;
        bool autoIncrement;
        DataTypes kind;
    } cases[] = {
        {u"COUNTER", 3, true, DATATYPE_NUMERIC},    {u"LONG", 3, false, DATATYPE_NUMERIC},
        {u"BYTE", 17, false, DATATYPE_NUMERIC},     {u"TINYINT", 17, false, DATATYPE_STRING},
        {u"SHORT", 2, false, DATATYPE_NUMERIC},     {u"BIT", 11, false, DATATYPE_STRING},
        {u"TIME", 7, false, DATATYPE_DATETIME},     {u"TIMESTAMP", 7, false, DATATYPE_DATETIME},
        {u"BLOB", 205, false, DATATYPE_BINARY},     {u"LONGBLOB", 205, false, DATATYPE_BINARY},
        {u"Long", 3, false, DATATYPE_NUMERIC},      {u"decimal", 131, false, DATATYPE_NUMERIC},
        {u"numeric", 131, false, DATATYPE_NUMERIC}, {u"date", 7, false, DATATYPE_DATETIME},
        {u"LONGCHAR", 203, false, DATATYPE_STRING}, {u"varwchar", 202, false, DATATYPE_STRING},
        {u"FLOAT", 0, false, DATATYPE_NUMERIC},     {u"WhatEver", 0, false, DATATYPE_STRING},
    };
    for (const auto& c : cases) {
        auto field = Field(c.name);
        const AccessColumnDefinition column = field->BuildColumnDefinition();
        EXPECT_EQ(column.Type, c.code) << CString(c.name).ToUtf8();
        EXPECT_EQ(column.Autoincrement, c.autoIncrement) << CString(c.name).ToUtf8();
        EXPECT_EQ(field->GetDataType(), c.kind) << CString(c.name).ToUtf8();
    }
    // Of these names only "decimal" is rewritten in upper case; the others are stored as typed.
    EXPECT_EQ(Field(u"decimal")->GetSQLType(), u"DECIMAL");
    EXPECT_EQ(Field(u"Long")->GetSQLType(), u"Long") << "other names keep their case";
    // BYTE marks the field unsigned, while SMALLINT, which a read byte column also stores as, does
    // not.
    EXPECT_TRUE(Field(u"BYTE")->GetUnsigned());
    EXPECT_FALSE(Field(u"SMALLINT")->GetUnsigned());
}

TEST(AccessFieldTypes, TypeTextsLengthsAndNullability) {
    CTLAccessFieldInfo text;
    AccessColumnDefinition column = Column(202, 50);
    column.Nullable = false;
    // Nullable false parses to NOT NULL; the length 50 comes from DefinedSize.
    text.ADOXParseFieldInfo(column);
    EXPECT_EQ(text.BuildTypeString(), u"TEXT(50)");
    EXPECT_EQ(text.GetSQLTypeString(), u"TEXT(50), NOT NULL");
    EXPECT_EQ(text.GetSrcTypeString(), u"TEXT(50), NOT NULL");
    // With AllowZeroLength set, the type text says NULL although Nullable is still false.
    column.AllowZeroLength = true;
    text.ADOXParseFieldInfo(column);
    EXPECT_EQ(text.GetSQLTypeString(), u"TEXT(50), NULL") << "a zero-length text counts as nullable";

    // A TEXT of length 0 still writes its length in the type text.
    EXPECT_EQ(Field(u"TEXT", 0)->BuildTypeString(), u"TEXT(0)");
    // A length given to INTEGER is dropped. A field made by Field never had NULLable set, so its
    // text reads NOT NULL.
    auto number = Field(u"INTEGER", 4);
    EXPECT_EQ(number->GetSQLLength(), 0) << "only TEXT has a length";
    EXPECT_EQ(number->GetSQLTypeString(), u"INTEGER, NOT NULL");
    EXPECT_EQ(number->GetSQLScale(), 0);

    // A decimal keeps its precision (as its length) and scale both ways.
    CTLAccessFieldInfo decimal;
    // For a decimal, DefinedSize 19 is ignored: the length is taken from Precision 28, so the type
    // text is DECIMAL(28,10) and the build gives back precision 28 and scale 10.
    column = Column(131, 19);
    column.Precision = 28;
    column.NumericScale = 10;
    decimal.ADOXParseFieldInfo(column);
    EXPECT_EQ(decimal.GetSQLLength(), 28);
    EXPECT_EQ(decimal.GetSQLScale(), 10);
    EXPECT_EQ(decimal.BuildTypeString(), u"DECIMAL(28,10)");
    const AccessColumnDefinition built = decimal.BuildColumnDefinition();
    EXPECT_EQ(built.Type, 131);
    EXPECT_EQ(built.Precision, 28);
    EXPECT_EQ(built.NumericScale, 10);
    // The copy constructor gives an equal field; changing only the scale from 10 to 9 makes it
    // unequal.
    CTLAccessFieldInfo other(decimal);
    other.SetSQLScale(9);
    EXPECT_FALSE(decimal == other) << "another scale is another column";

    // No default can be held by MEMO, LONGBINARY or an autoincrementing field; a plain DOUBLE can
    // hold one.
    EXPECT_FALSE(Field(u"MEMO")->HaveDefault());
    EXPECT_FALSE(Field(u"LONGBINARY")->HaveDefault());
    auto counter = Field(u"INTEGER");
    counter->SetAutoIncrement(1);
    EXPECT_FALSE(counter->HaveDefault());
    EXPECT_TRUE(Field(u"DOUBLE")->HaveDefault());
}

// Each row gives the field type, the default text set, the stored default ("<null>" for NULL) and
// the reason as a message. Examples: INTEGER "2.6" rounds to 3; DATETIME "1700-05-05" is before
// the earliest date accepted and becomes "1753-01-01 00:00:00"; TEXT "\"say \"\"hi\"\"\"" loses
// its outer quotes and halves the doubled ones.
TEST(AccessFieldDefaults, Normalised) {
    const struct {
        const char16_t* type;
        const char16_t* input;
        const char16_t* stored; // "<null>" for a NULL default
        const char* why;
    } cases[] = {
        {u"TEXT", u"", u"<null>", "empty"},
        {u"INTEGER", u"NULL", u"<null>", "null in any case"},
        {u"TEXT", u"null", u"<null>", "null in any case"},
        {u"LONGBINARY", u"0x01", u"<null>", "binary never has a default"},
        {u"DOUBLE", u"1.5", u"1.5", "the decimal point stays"},
        {u"DOUBLE", u"0", u"0", ""},
        {u"DOUBLE", u"'2.25'", u"2.25", "a number in quotes is the number"},
        {u"INTEGER", u"2.6", u"3", "rounded for integers"},
        {u"SMALLINT", u"-7", u"-7", ""},
        {u"INTEGER", u"abc", u"0", "no number"},
        {u"CURRENCY", u"12.50", u"12.50", "other numbers keep their text"},
        {u"BOOLEAN", u"Yes", u"1", "boolean words"},
        {u"BOOLEAN", u"true", u"1", ""},
        {u"BOOLEAN", u"On", u"1", ""},
        {u"BOOLEAN", u"No", u"0", ""},
        {u"BOOLEAN", u"FALSE", u"0", ""},
        {u"BOOLEAN", u"Off", u"0", ""},
        {u"BOOLEAN", u"-1", u"-1", "numbers stay"},
        {u"DATETIME", u"CURRENT_TIMESTAMP", u"Now()", ""},
        {u"DATETIME", u"=Now()", u"Now()", ""},
        {u"DATETIME", u"0000-00-00 00:00:00", u"00:00:00", ""},
        {u"DATETIME", u"2001-02-03", u"2001-02-03", ""},
        {u"DATETIME", u"#2001-02-03#", u"2001-02-03", "a date literal is the date"},
        {u"DATETIME", u"1700-05-05", u"1753-01-01 00:00:00", "too early"},
        {u"DATETIME", u"tomorrow", u"1753-01-01 00:00:00", "not a date"},
        {u"DATETIME", u"Date()", u"Date()", "a function call stays a call"},
        {u"TEXT", u"\"abc\"", u"abc", "the catalog's quotes go"},
        {u"TEXT", u"\"say \"\"hi\"\"\"", u"say \"hi\"", "and their doubling inside"},
        {u"TEXT", u"'x'", u"x", ""},
        {u"TEXT", u"abc", u"abc", "no quotes, nothing removed"},
        {u"TEXT", u"\"abc", u"\"abc", "one quote is text"},
        {u"GUID", u"GenGUID()", u"GenGUID()", ""},
    };
    // Every stored default, a NULL one included, carries the field's own data kind.
    for (const auto& c : cases) {
        auto field = Field(c.type);
        field->SetDefault(CString(c.input), CString());
        EXPECT_EQ(Text(field->GetDefault()), c.stored)
            << CString(c.type).ToUtf8() << " " << CString(c.input).ToUtf8() << " " << c.why;
        EXPECT_EQ(field->GetDefault()->GetType(), field->GetDataType());
    }

    // The variant overload takes the value itself; a null pointer clears the default to a NULL
    // variant, not to a null pointer, which Text would dereference.
    auto field = Field(u"TEXT");
    CTLVariant value(u"v", DATATYPE_STRING);
    field->SetDefault(&value, CString());
    EXPECT_EQ(Text(field->GetDefault()), u"v");
    field->SetDefault(static_cast<CTLVariant*>(nullptr), CString());
    EXPECT_TRUE(field->GetDefault()->IsNull());
}

// Each row gives a stored default and the expression the build writes. Text goes in double quotes
// with inner quotes doubled, DOUBLE and INTEGER numbers in single quotes ("1.5" becomes "'1.5'"),
// booleans as 1, 0 or -1, dates between # signs, and function calls unquoted.
TEST(AccessFieldDefaults, BuiltExpressionsAndTheirReadingBack) {
    const struct {
        const char16_t* type;
        const char16_t* stored;
        const char16_t* expression;
    } cases[] = {
        {u"TEXT", u"abc", u"\"abc\""},
        {u"TEXT", u"say \"hi\"", u"\"say \"\"hi\"\"\""},
        {u"GUID", u"GenGUID()", u"GenGUID()"},
        {u"TEXT", u"Date()", u"Date()"},
        {u"DOUBLE", u"1.5", u"'1.5'"},
        {u"INTEGER", u"0", u"'0'"},
        {u"BOOLEAN", u"-1", u"-1"},
        {u"BOOLEAN", u"Yes", u"1"},
        {u"BIT", u"Yes", u"1"},
        {u"BIT", u"0", u"0"},
        {u"DATETIME", u"2001-02-03", u"#2001-02-03#"},
        {u"DATETIME", u"now()", u"now()"},
        {u"DATETIME", u"Date()", u"Date()"},
    };
    for (const auto& c : cases) {
        auto field = Field(c.type);
        field->SetDefault(CString(c.stored), CString());
        const AccessColumnDefinition built = field->BuildColumnDefinition();
        ASSERT_TRUE(built.Default.has_value()) << CString(c.stored).ToUtf8();
        EXPECT_EQ(*built.Default, c.expression)
            << CString(c.type).ToUtf8() << " " << CString(c.stored).ToUtf8();

        // Reading the built column gives the same default, and building it
        // again the same expression.
        CTLAccessFieldInfo reread;
        // The parse strips the quoting that the build added, so building again gives the same
        // text; for example "'1.5'" is read as 1.5 and built again as "'1.5'".
        AccessColumnDefinition column = built;
        reread.ADOXParseFieldInfo(column);
        EXPECT_EQ(reread.BuildColumnDefinition().Default, built.Default) << CString(c.stored).ToUtf8();
    }
    // With no default set the Default optional stays empty, not an empty string.
    EXPECT_FALSE(Field(u"TEXT")->BuildColumnDefinition().Default.has_value()) << "no default, none built";
}

TEST(AccessFieldBuild, PropertiesByKind) {
    auto text = Field(u"TEXT", 40);
    text->SetNULLable(1);
    text->SetAllowZeroLength(0);
    // A TEXT of length 40 builds DefinedSize 40, Nullable set true, and no Increment, since it is
    // not a counter.
    AccessColumnDefinition column = text->BuildColumnDefinition();
    EXPECT_EQ(column.Name, u"F");
    EXPECT_EQ(column.DefinedSize, 40);
    EXPECT_EQ(column.Nullable, std::optional<bool>(true));
    EXPECT_FALSE(column.AllowZeroLength);
    EXPECT_FALSE(column.Increment.has_value());

    // The step set on a counter becomes its Increment, and a counter builds as not nullable.
    auto counter = Field(u"COUNTER");
    counter->SetIncrementStep(5);
    column = counter->BuildColumnDefinition();
    EXPECT_TRUE(column.Autoincrement);
    EXPECT_EQ(column.Increment, std::optional<int>(5)) << "a counter numbers itself by its step";
    EXPECT_EQ(column.Nullable, std::optional<bool>(false));

    auto plain = Field(u"LONG");
    EXPECT_FALSE(plain->BuildColumnDefinition().Increment.has_value());

    // BOOLEAN and BIT build with Nullable left unset.
    for (const char16_t* boolean : {u"BOOLEAN", u"BIT"}) {
        column = Field(boolean)->BuildColumnDefinition();
        EXPECT_FALSE(column.Nullable.has_value()) << CString(boolean).ToUtf8();
        EXPECT_FALSE(column.Increment.has_value());
    }

    auto scaled = Field(u"CURRENCY");
    // Only the low byte goes into NumericScale: 0x104 gives 0x04, that is 4, and the 0x100 part is
    // dropped.
    scaled->SetSQLScale(0x104);
    EXPECT_EQ(scaled->BuildColumnDefinition().NumericScale, 4) << "low byte of the scale";

    // ADOXBuildFieldInfo appends one column per call, in call order, and returns 1; the second
    // column is the LONG field, built as code 3.
    AccessTableDefinition table;
    EXPECT_EQ(scaled->ADOXBuildFieldInfo(table), 1);
    EXPECT_EQ(plain->ADOXBuildFieldInfo(table), 1);
    ASSERT_EQ(table.Columns.size(), 2u);
    EXPECT_EQ(table.Columns[1].Type, 3);
}

TEST(AccessFieldChecks, ValidationCodes) {
    CTLAccessDatabaseInfo database;
    // The forbidden characters come from the database the table belongs to, so the field is placed
    // in a table that is placed in that database before any check.
    database.SetGarbageSymbols(u"[]!'`");
    auto ownedTable = std::make_unique<CTLAccessTableInfo>();
    CTLAccessTableInfo* table = ownedTable.get();
    database.AddTable(std::move(ownedTable));
    auto owned = Field(u"TEXT", 10);
    CTLAccessFieldInfo* field = owned.get();
    table->AddField(std::move(owned));

    // 63 letters and "!": 64 characters in all, within the length limit.
    const CString name64 = CString(u'a', 63) + u"!";
    // Length is checked before characters: 65 characters report a name too long even when one of
    // them is forbidden.
    field->SetName(CString(u'a', 65));
    EXPECT_EQ(field->GetCorrect(), TYPEERR_NAME_TOO_LONG);
    field->SetName(CString(u'a', 64) + u"!");
    EXPECT_EQ(field->GetCorrect(), TYPEERR_NAME_TOO_LONG) << "65 characters with a forbidden one";
    field->SetName(name64);
    EXPECT_EQ(field->GetCorrect(), TYPEERR_GARBAGE_SYMBOL) << "64 characters: the forbidden one counts";
    field->SetName(CString(u'a', 64));
    EXPECT_EQ(field->GetCorrect(), TYPEERR_NONE);

    // An autoincrementing field in a table whose fields are being changed is refused; both flags
    // are reset afterwards so the later checks start clean.
    field->SetAutoIncrement(1);
    table->SetModifyFields(1);
    EXPECT_EQ(field->GetCorrect(), TYPEERR_AUTOINCREMENT_IN_MODIFIED_TABLE);
    table->SetModifyFields(0);
    field->SetAutoIncrement(0);

    // A NOT NULL column left out of an existing table needs a default.
    auto other = Field(u"INTEGER");
    other->SetName(u"Other");
    table->AddField(std::move(other));
    field->SetSQLType(u"INTEGER");
    field->SetNULLable(0);
    // A deselected NOT NULL column in a selected table has no value to fill; a default of 1 clears
    // the error, and so does making the column nullable with the default removed.
    field->SetSelected(0);
    ASSERT_TRUE(table->GetSelected());
    EXPECT_EQ(field->GetCorrect(), TYPEERR_NOT_NULL_WITHOUT_DEFAULT);
    field->SetDefault(CString(u"1"), CString());
    EXPECT_EQ(field->GetCorrect(), TYPEERR_NONE);
    field->SetDefault(CString(), CString());
    field->SetNULLable(1);
    EXPECT_EQ(field->GetCorrect(), TYPEERR_NONE);

    // A stored code overrides the computed check: a negative code reads as TYPEERR_NONE, and 108
    // reads back as TYPEERR_AUTOINCREMENT_LOST.
    field->SetCorrect(-4);
    EXPECT_EQ(field->GetCorrect(), TYPEERR_NONE) << "a negative stored code is no problem";
    field->SetCorrect(108);
    EXPECT_EQ(field->GetCorrect(), TYPEERR_AUTOINCREMENT_LOST);
}

TEST(AccessFieldChecks, Equality) {
    CTLAccessFieldInfo a, b;
    AccessColumnDefinition column = Column(202, 30);
    // The catalog's quoted "\"x\"" is stored as x in both fields, so a and b start equal.
    column.Default = u"\"x\"";
    a.ADOXParseFieldInfo(column);
    b.ADOXParseFieldInfo(column);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);

    const struct {
        void (*change)(CTLAccessFieldInfo&);
        const char* what;
    } changes[] = {
        {[](CTLAccessFieldInfo& f) { f.SetName(u"c"); }, "name, letter case counts"},
        {[](CTLAccessFieldInfo& f) { f.SetSQLLength(31); }, "length of a TEXT"},
        {[](CTLAccessFieldInfo& f) { f.SetDefault(CString(u"y"), CString()); }, "default"},
        {[](CTLAccessFieldInfo& f) { f.SetSQLType(u"MEMO"); }, "type"},
        {[](CTLAccessFieldInfo& f) {
             // Both flags are cleared because an allowed zero length already counts as nullable;
             // clearing NULLable alone would leave the field nullable.
             f.SetAllowZeroLength(0);
             f.SetNULLable(0);
         },
         "nullability"},
    };
    for (const auto& c : changes) {
        CTLAccessFieldInfo changed(b);
        c.change(changed);
        EXPECT_FALSE(a == changed) << c.what;
    }
    // The type is compared without regard to letter case, while the name is compared with it.
    CTLAccessFieldInfo sameTypeOtherCase(b);
    sameTypeOtherCase.SetSQLType(u"text");
    EXPECT_TRUE(a == sameTypeOtherCase) << "type letter case does not count";

    // MEMO can hold no default, so two MEMO fields given different default texts still compare
    // equal.
    auto memo = Field(u"MEMO");
    auto memo2 = Field(u"MEMO");
    memo2->SetDefault(CString(u"other"), CString());
    EXPECT_TRUE(*memo == *memo2) << "a type without default compares no default";
}

} // namespace
