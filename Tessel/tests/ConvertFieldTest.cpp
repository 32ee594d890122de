// Field conversion between MS Access and MS SQL Server: the type tables both
// ways, lengths, nullability with the primary-key rule, auto-increment,
// "allow zero length", defaults, the version rule of TIMESTAMP, the types
// the SQL Server driver reads with their own size, and the plain copies
// between MS SQL Server and Azure SQL.
#include "CTLMSSQLFieldInfo.h"
#include "CTLMSSQLIndexInfo.h"
#include "CTLMSSQLTableInfo.h"
#include "ConvertTestSupport.h"

#include "CTLAccessIndexInfo.h"
#include "CTLAccessTableInfo.h"
#include "CTesselConvertField.h"

using namespace converttest;

namespace {

// One row per Access type: the server type and length Convert must produce, then the Access type
// and defined size that server field must turn into again. A null serverType means Convert returns
// nullptr and the round trip for that row is skipped.
struct AccessToServerCase {
    const char16_t* accessType;
    // The Access length. It is 0 for types whose size is fixed by the type, and a precision or
    // character count otherwise, as in DECIMAL 28 or TEXT 40.
    int accessLength;
    const char16_t* serverType; // nullptr: no counterpart
    int serverLength;
    const char16_t* backType; // what the server field becomes in Access again
    int backLength;
};

// Back to Access: a decimal keeps its precision (the length) both ways, a
// server BIGINT becomes DECIMAL(19,0); the server's TIMESTAMP goes back as
// LONGBINARY (no "2000" recorded).
const AccessToServerCase kAccessToServer[] = {
    {u"DECIMAL", 28, u"DECIMAL", 28, u"DECIMAL", 28},
    {u"BOOLEAN", 0, u"BIT", 0, u"BOOLEAN", 0},
    {u"BYTE", 0, u"TINYINT", 0, u"TINYINT", 0},
    {u"SMALLINT", 0, u"SMALLINT", 0, u"SMALLINT", 0},
    {u"INTEGER", 0, u"INT", 0, u"INTEGER", 0},
    {u"LONG", 0, u"BIGINT", 0, u"DECIMAL", 19},
    {u"COUNTER", 0, u"INT", 0, u"INTEGER", 0},
    {u"FLOAT", 0, u"FLOAT", 0, u"DOUBLE", 0},
    {u"SINGLE", 0, u"REAL", 0, u"SINGLE", 0},
    {u"DOUBLE", 0, u"FLOAT", 0, u"DOUBLE", 0},
    {u"CURRENCY", 0, u"MONEY", 0, u"CURRENCY", 0},
    {u"DATE", 0, u"DATETIME", 0, u"DATETIME", 0},
    {u"DATETIME", 0, u"DATETIME", 0, u"DATETIME", 0},
    {u"TIME", 0, u"TIME", 0, u"TIME", 0},
    {u"TIMESTAMP", 0, u"TIMESTAMP", 0, u"LONGBINARY", 0},
    {u"TEXT", 40, u"NVARCHAR", 40, u"TEXT", 40},
    {u"MEMO", 0, u"NTEXT", 0, u"MEMO", 0},
    {u"WCHAR", 0, u"NTEXT", 0, u"MEMO", 0},
    // Binary columns reach the server at length 0: the server driver must
    // build them as columns that hold the bytes.
    {u"BINARY", 0, u"BINARY", 0, u"VARBINARY", 0},
    {u"LONGBINARY", 0, u"IMAGE", 0, u"LONGBINARY", 0},
    {u"VARBINARY", 0, u"VARBINARY", 0, u"VARBINARY", 0},
    {u"GUID", 0, u"NVARCHAR", 50, u"TEXT", 50},
    {u"ATTACHMENT", 0, u"IMAGE", 0, u"LONGBINARY", 0},
    // An Access large-number column: without this row it never reached the server.
    {u"BIGINT", 0, u"BIGINT", 0, u"DECIMAL", 19},
    {u"CHAR", 10, nullptr, 0, nullptr, 0},
    {u"NOT FOUND", 0, nullptr, 0, nullptr, 0},
    {u"", 0, nullptr, 0, nullptr, 0},
};

// An empty subclass, so every test here shares ConvertFixture's setup under the suite name
// ConvertField.
class ConvertField : public ConvertFixture {};

// The recorded version has no "2000" in it. So the server TIMESTAMP row must come back as
// LONGBINARY, following the version rule tested in TimestampFollowsTheRecordedVersion.
TEST_F(ConvertField, EveryAccessTypeToServerAndBack) {
    RecordVersion(u"SQL Server 15.0");
    for (const AccessToServerCase& c : kAccessToServer) {
        // All rows run inside one test, so the trace names the Access type of the row that failed.
        SCOPED_TRACE(U8(c.accessType));
        RawAccessField source;
        source.SetName(u"Amount");
        source.SetSrcName(u"AmountSrc");
        source.SetSrcTypeString(u"source type text");
        source.SetSQLType(c.accessType);
        source.SetSQLLength(c.accessLength);
        // The field is nullable and belongs to no table, so no primary key can force NOT NULL. The
        // server field must stay nullable.
        source.SetNULLable(1);
        // The result is held in unique_ptr, so it is freed on every exit, including the early
        // return of a failed ASSERT.
        std::unique_ptr<CTLFieldInfo> server(CTesselConvertField::Convert(&source, DB_MSSQL));
        if (!c.serverType) {
            EXPECT_EQ(server, nullptr);
            continue;
        }
        ASSERT_NE(server, nullptr);
        // The result must be the server's own field class, not merely some CTLFieldInfo, so the
        // check goes through dynamic_cast.
        ASSERT_NE(dynamic_cast<CTLMSSQLFieldInfo*>(server.get()), nullptr);
        EXPECT_EQ(server->GetDBType(), DB_MSSQL);
        EXPECT_EQ(U8(server->GetSQLType()), U8(c.serverType));
        EXPECT_EQ(server->GetSQLLength(), c.serverLength);
        EXPECT_EQ(server->GetNULLable(), 1);
        EXPECT_EQ(server->GetAutoIncrement(), 0);
        // ID, name, source name and source type text must pass through the conversion unchanged.
        EXPECT_EQ(server->GetID(), source.GetID());
        EXPECT_EQ(U8(server->GetName()), "Amount");
        EXPECT_EQ(U8(server->GetSrcName()), "AmountSrc");
        EXPECT_EQ(U8(server->GetSrcTypeString()), "source type text");
        // No default was set on the source, so DefaultText is expected to give its "<null>"
        // marker.
        EXPECT_EQ(U8(DefaultText(*server)), "<null>");

        // The field actually produced is converted back, not the source. This checks the reverse
        // table against what the forward table really yields, e.g. GUID → NVARCHAR 50 → TEXT 50.
        std::unique_ptr<CTLFieldInfo> back(CTesselConvertField::Convert(server.get(), DB_ACCESS));
        ASSERT_NE(back, nullptr);
        auto* access = dynamic_cast<CTLAccessFieldInfo*>(back.get());
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(U8(access->GetSQLType()), U8(c.backType));
        // The Access length is read as the defined size. LONG comes back as 19 because the
        // server's BIGINT maps to DECIMAL(19,0).
        EXPECT_EQ(access->GetDefinedSize(), c.backLength);
        EXPECT_EQ(access->GetNULLable(), 1);
        // Access fields made from the server allow zero length whatever their type, including the
        // numeric ones.
        EXPECT_EQ(access->GetAllowZeroLength(), 1);
        EXPECT_EQ(access->GetID(), source.GetID());
    }
}

// One row per server type, with the length as the driver reports it, -1 standing for none or MAX.
// A null accessType means Convert returns nullptr.
struct ServerToAccessCase {
    const char16_t* serverType;
    int serverLength;
    const char16_t* accessType; // nullptr: left out
    int accessLength;
};

// The NVARCHAR rows show the length threshold: 255 stays TEXT 255, while 256 or -1 become MEMO
// with size 0.
const ServerToAccessCase kServerToAccess[] = {
    {u"DECIMAL", 18, u"DECIMAL", 18},
    {u"BIT", -1, u"BOOLEAN", 0},
    {u"TINYINT", -1, u"TINYINT", 0},
    {u"SMALLINT", -1, u"SMALLINT", 0},
    // Every BIGINT value fits 19 digits (an Access Long holds 32 bits).
    {u"BIGINT", -1, u"DECIMAL", 19},
    {u"INT", -1, u"INTEGER", 0},
    {u"NUMERIC", 10, u"DECIMAL", 10},
    {u"FLOAT", 53, u"DOUBLE", 0},
    {u"REAL", -1, u"SINGLE", 0},
    {u"MONEY", -1, u"CURRENCY", 0},
    {u"SMALLMONEY", -1, u"CURRENCY", 0},
    {u"DATE", -1, u"DATETIME", 0},
    {u"DATETIME", -1, u"DATETIME", 0},
    {u"DATETIME2", -1, u"DATETIME", 0},
    {u"SMALLDATETIME", -1, u"DATETIME", 0},
    {u"TIME", -1, u"TIME", 0},
    {u"CHAR", 10, u"TEXT", 10},
    {u"NCHAR", 10, u"TEXT", 10},
    {u"VARCHAR", 100, u"TEXT", 100},
    {u"NVARCHAR", 255, u"TEXT", 255},
    {u"NVARCHAR", 256, u"MEMO", 0},
    {u"NVARCHAR", -1, u"MEMO", 0},
    {u"TEXT", -1, u"MEMO", 0},
    {u"NTEXT", -1, u"MEMO", 0},
    {u"XML", -1, u"MEMO", 0},
    {u"UNIQUEIDENTIFIER", -1, u"GUID", 0},
    {u"BINARY", 16, u"VARBINARY", 16},
    {u"IMAGE", -1, u"LONGBINARY", 0},
    {u"VARBINARY", 100, u"VARBINARY", 100},
    {u"VARBINARY", -1, u"LONGBINARY", 0},
    {u"SQL_VARIANT", -1, u"LONGBINARY", 0},
    // As the SQL Server driver reads them: the size in the type name.
    {u"NVARCHAR(MAX)", -1, u"MEMO", 0},
    {u"VARCHAR(MAX)", -1, u"MEMO", 0},
    {u"VARBINARY(MAX)", -1, u"LONGBINARY", 0},
    {u"DATETIME2(3)", -1, u"DATETIME", 0},
    {u"TIME(0)", -1, u"TIME", 0},
    {u"DATETIMEOFFSET", -1, nullptr, 0},
    {u"DATETIMEOFFSET(0)", -1, nullptr, 0},
    {u"HIERARCHYID", -1, nullptr, 0},
};

TEST_F(ConvertField, EveryServerTypeToAccess) {
    RecordVersion(u"SQL Server 15.0");
    // Every row runs for both the plain server class and its Azure subclass, so both kinds must
    // map the same way.
    for (DBTypes kind : {DB_MSSQL, DB_AZURE}) {
        for (const ServerToAccessCase& c : kServerToAccess) {
            // The kind is printed as its enum number beside the type and length.
            SCOPED_TRACE(U8(c.serverType) + " " + std::to_string(c.serverLength) + " kind " +
                         std::to_string(kind));
            // Both classes are held through CTLMSSQLFieldInfo, so the Azure field class derives
            // from it.
            std::unique_ptr<CTLMSSQLFieldInfo> source(kind == DB_MSSQL ? new CTLMSSQLFieldInfo
                                                                       : new CTLMSSQLAzureFieldInfo);
            source->SetName(u"Col");
            source->SetSQLType(c.serverType);
            source->SetSQLLength(c.serverLength);
            // The source is NOT NULL and belongs to no table, so any nullable result comes from
            // the Access type alone.
            source->SetNULLable(0);
            // The default is written as the server returns it, with doubled parentheses. Numeric
            // results must strip it down to the bare "12".
            source->SetDefault(CString(u"((12))"), CString());
            std::unique_ptr<CTLFieldInfo> access(CTesselConvertField::Convert(source.get(), DB_ACCESS));
            if (!c.accessType) {
                EXPECT_EQ(access, nullptr);
                continue;
            }
            ASSERT_NE(access, nullptr);
            auto* field = dynamic_cast<CTLAccessFieldInfo*>(access.get());
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(U8(field->GetSQLType()), U8(c.accessType));
            EXPECT_EQ(field->GetDefinedSize(), c.accessLength);
            EXPECT_EQ(field->GetAllowZeroLength(), 1);
            EXPECT_EQ(field->GetAutoIncrement(), 0);
            // TEXT and MEMO read as nullable while zero length is allowed.
            const bool text = field->GetSQLType() == u"TEXT" || field->GetSQLType() == u"MEMO";
            // E.g. NVARCHAR 255 becomes TEXT and reads 1 although the source said 0, while INT
            // becomes INTEGER and keeps 0.
            EXPECT_EQ(field->GetNULLable(), text ? 1 : 0);
            // Only numeric results that kept a default are checked. Other types may drop or
            // reshape it, and the test does not pin that down.
            if (field->HaveDefault() && field->GetDataType() == DATATYPE_NUMERIC) {
                EXPECT_EQ(U8(DefaultText(*field)), "12");
            }
        }
    }
}

// Decimals keep precision and scale both ways; past Access's 28 digits the
// whole digits stay and decimals go.
TEST_F(ConvertField, DecimalPrecisionAndScale) {
    // Each case pairs a server precision and scale with what Access must keep: at most 28 digits,
    // whole digits first. For 38,20 there are 18 whole digits, so Access keeps 28 with 28 − 18 =
    // 10 decimals. For 30,2 there are 28 whole digits, leaving 0 decimals.
    const struct {
        int precision, scale, accessPrecision, accessScale;
    } cases[] = {{28, 10, 28, 10}, {20, 5, 20, 5}, {38, 20, 28, 10},
                 {38, 0, 28, 0},   {30, 2, 28, 0}, {1, 0, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.precision) + "," + std::to_string(c.scale));
        CTLMSSQLFieldInfo source;
        source.SetSQLType(u"DECIMAL");
        source.SetSQLLength(c.precision);
        source.SetSQLScale(c.scale);
        std::unique_ptr<CTLFieldInfo> access(CTesselConvertField::Convert(&source, DB_ACCESS));
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(U8(access->GetSQLType()), "DECIMAL");
        EXPECT_EQ(access->GetSQLLength(), c.accessPrecision);
        EXPECT_EQ(access->GetSQLScale(), c.accessScale);
        // The clipped Access field is converted back. The server must take exactly the clipped
        // precision and scale, not the source's original ones.
        std::unique_ptr<CTLFieldInfo> server(CTesselConvertField::Convert(access.get(), DB_MSSQL));
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(U8(server->GetSQLType()), "DECIMAL");
        EXPECT_EQ(server->GetSQLLength(), c.accessPrecision);
        EXPECT_EQ(server->GetSQLScale(), c.accessScale);
    }
}

// The Access type of a server TIMESTAMP depends only on the version text recorded before the
// conversion.
TEST_F(ConvertField, TimestampFollowsTheRecordedVersion) {
    struct {
        const char16_t* version;
        const char* expected;
    } cases[] = {
        {u"Microsoft SQL Server 2000 - 8.00.2039", "TIMESTAMP"},
        {u"SQL Server 2000", "TIMESTAMP"},
        {u"12.0.2000.8", "TIMESTAMP"}, // "2000" anywhere counts
        {u"SQL Server 15.0", "LONGBINARY"},
        {u"", "LONGBINARY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.version));
        // RecordVersion must run before Convert. The check below confirms the recorded text reads
        // back unchanged, so the conversion sees exactly this string.
        RecordVersion(c.version);
        EXPECT_EQ(U8(CTesselConvertDatabase::GetRecordedVersion()), U8(c.version));
        CTLMSSQLFieldInfo source;
        source.SetSQLType(u"TIMESTAMP");
        std::unique_ptr<CTLFieldInfo> access(CTesselConvertField::Convert(&source, DB_ACCESS));
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(U8(access->GetSQLType()), c.expected);
    }
}

// Auto-increment is carried both ways where the target type can number itself, and a plain default
// passes from Access to the server.
TEST_F(ConvertField, AutoIncrementAndDefaultsCarried) {
    RawAccessField counter;
    counter.SetSQLType(u"COUNTER");
    counter.SetAutoIncrement(1);
    std::unique_ptr<CTLFieldInfo> server(CTesselConvertField::Convert(&counter, DB_MSSQL));
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(U8(server->GetSQLType()), "INT");
    EXPECT_EQ(server->GetAutoIncrement(), 1);

    CTLAccessFieldInfo withDefault;
    withDefault.SetSQLType(u"INTEGER");
    // A bare number default, as the Access catalog writes it, must arrive on the server as the
    // same "7".
    withDefault.SetDefault(CString(u"7"), CString());
    server.reset(CTesselConvertField::Convert(&withDefault, DB_MSSQL));
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(U8(DefaultText(*server)), "7");

    CTLMSSQLFieldInfo identity;
    identity.SetSQLType(u"INT");
    identity.SetAutoIncrement(1);
    // A server INT identity keeps auto-increment 1 in Access.
    std::unique_ptr<CTLFieldInfo> access(CTesselConvertField::Convert(&identity, DB_ACCESS));
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->GetAutoIncrement(), 1);
    // Access numbers only a Long itself: a BIGINT identity arrives as a
    // plain DECIMAL(19,0), its values given by the copy.
    identity.SetSQLType(u"BIGINT");
    // The same object is reused with only its type changed, so its auto-increment flag is still 1.
    // The 0 expected below therefore comes from the BIGINT rule, not from the source.
    access.reset(CTesselConvertField::Convert(&identity, DB_ACCESS));
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(U8(access->GetSQLType()), "DECIMAL");
    EXPECT_EQ(access->GetAutoIncrement(), 0);
}

// A nullable field in its table's primary key becomes NOT NULL when the key
// is selected, in either direction; with the key unselected it keeps NULL.
TEST_F(ConvertField, PrimaryKeyRule) {
    // The same setup runs twice, first with the key index selected and then unselected.
    for (int selected : {1, 0}) {
        SCOPED_TRACE(selected);
        CTLAccessTableInfo accessTable;
        auto accessField = std::make_unique<CTLAccessFieldInfo>();
        accessField->SetName(u"Key");
        accessField->SetSQLType(u"INTEGER");
        accessField->SetNULLable(1);
        // The raw pointer is taken before the move because accessField is empty after it.
        CTLFieldInfo* accessKeyField = accessField.get();
        accessTable.AddField(std::move(accessField));
        auto accessKey = std::make_unique<CTLAccessIndexInfo>();
        accessKey->SetPrimaryKey(1);
        // The index entry refers to the field by its ID, which is how the key is tied to the
        // field.
        accessKey->Fields.push_back(std::make_unique<CTLAccessIndexFieldInfo>(accessKeyField->GetID(), 1));
        CTLIndexInfo* key = accessKey.get();
        accessTable.AddIndex(std::move(accessKey));
        // Selection is set after AddIndex, through the pointer taken before the move, on the index
        // the table now holds.
        key->SetSelected(selected);
        // Convert receives only the field, yet the expected nullability depends on its table's
        // key. The field must therefore be able to reach the table it was added to.
        std::unique_ptr<CTLFieldInfo> server(CTesselConvertField::Convert(accessKeyField, DB_MSSQL));
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(server->GetNULLable(), selected ? 0 : 1);

        CTLMSSQLTableInfo serverTable;
        auto serverField = std::make_unique<CTLMSSQLFieldInfo>();
        serverField->SetName(u"Key");
        serverField->SetSQLType(u"INT");
        serverField->SetNULLable(1);
        CTLFieldInfo* serverKeyField = serverField.get();
        serverTable.AddField(std::move(serverField));
        auto serverKey = std::make_unique<CTLMSSQLIndexInfo>();
        serverKey->SetPrimaryKey(1);
        serverKey->Fields.push_back(
            std::make_unique<CTLMSSQLIndexFieldInfo>(serverKeyField->GetID(), 1, 1, 0));
        CTLIndexInfo* skey = serverKey.get();
        serverTable.AddIndex(std::move(serverKey));
        skey->SetSelected(selected);
        // The mirror case: a server field in a selected server primary key must become NOT NULL in
        // Access.
        std::unique_ptr<CTLFieldInfo> access(CTesselConvertField::Convert(serverKeyField, DB_ACCESS));
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->GetNULLable(), selected ? 0 : 1);
    }
}

// Between the server and Azure every property must be copied as is, including type extras,
// default, and identity start and step. The loop checks both the Azure copy and the copy made back
// from it.
TEST_F(ConvertField, ServerToAzureAndBackCopiesEverything) {
    CTLMSSQLFieldInfo source;
    source.SetName(u"Price");
    source.SetSrcName(u"PriceSrc");
    source.SetSrcTypeString(u"decimal");
    source.SetSQLType(u"DECIMAL");
    source.SetSQLTypeExtra(u"extra");
    source.SetSQLTypeModifiers(u"mods");
    source.SetSQLTypeValues(u"values");
    source.SetSQLLength(18);
    source.SetSQLScale(4);
    source.SetNULLable(0);
    // The default is set in parenthesized form, yet both copies below must read back as 1.5
    // through DefaultText.
    source.SetDefault(CString(u"((1.5))"), CString());
    source.SetAutoIncrement(1);
    source.SetAutoIncrementStartValue(100);
    source.SetAutoIncrementStepValue(5);
    std::unique_ptr<CTLFieldInfo> azure(CTesselConvertField::Convert(&source, DB_AZURE));
    ASSERT_NE(azure, nullptr);
    ASSERT_EQ(azure->GetDBType(), DB_AZURE);
    std::unique_ptr<CTLFieldInfo> back(CTesselConvertField::Convert(azure.get(), DB_MSSQL));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetDBType(), DB_MSSQL);
    // Both made fields, the Azure one included, must be CTLMSSQLFieldInfo for the detailed getters
    // to be reached.
    for (CTLFieldInfo* made : {azure.get(), back.get()}) {
        auto* field = dynamic_cast<CTLMSSQLFieldInfo*>(made);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->GetID(), source.GetID());
        EXPECT_EQ(U8(field->GetName()), "Price");
        EXPECT_EQ(U8(field->GetSrcName()), "PriceSrc");
        EXPECT_EQ(U8(field->GetSrcTypeString()), "decimal");
        EXPECT_EQ(U8(field->GetSQLType()), "DECIMAL");
        EXPECT_EQ(U8(field->GetSQLTypeExtra()), "extra");
        EXPECT_EQ(U8(field->GetSQLTypeModifiers()), "mods");
        EXPECT_EQ(U8(field->GetSQLTypeValues()), "values");
        EXPECT_EQ(field->GetSQLLength(), 18);
        EXPECT_EQ(field->GetSQLScale(), 4);
        EXPECT_EQ(field->GetNULLable(), 0);
        EXPECT_EQ(U8(DefaultText(*field)), "1.5");
        EXPECT_EQ(field->GetAutoIncrement(), 1);
        EXPECT_EQ(field->GetAutoIncrementStartValue(), 100);
        EXPECT_EQ(field->GetAutoIncrementStepValue(), 5);
    }
}

// A field whose class does not fit its own kind gives nothing, like an
// unsupported pair; a null field throws the text by value.
TEST_F(ConvertField, GuardsAndNullArgument) {
    // A local class that is an Access field by class but reports DB_AZURE. Convert must notice the
    // mismatch between the reported kind and the object's class and return nullptr rather than
    // throwing.
    class ForeignField : public CTLAccessFieldInfo {
    public:
        DBTypes GetDBType() const override { return DB_AZURE; }
    } misfit;
    misfit.SetSQLType(u"INTEGER");
    EXPECT_EQ(CTesselConvertField::Convert(&misfit, DB_MSSQL), nullptr);

    CTLAccessFieldInfo access;
    access.SetSQLType(u"INTEGER");
    // Access to Azure is not a supported pair, so it gives nullptr just like the misfit.
    EXPECT_EQ(CTesselConvertField::Convert(&access, DB_AZURE), nullptr);
    // A DBTypes value with no conversion gives nullptr rather than throwing.
    EXPECT_EQ(CTesselConvertField::Convert(&access, static_cast<DBTypes>(5)), nullptr);

    // Unary plus turns each captureless lambda into a plain function pointer, so the braced list
    // has one element type to iterate.
    for (auto call : {+[] { CTesselConvertField::Convert(nullptr, DB_MSSQL); },
                      +[] { CTesselConvertField::ConvertAccessToMSSQL(nullptr); },
                      +[] { CTesselConvertField::ConvertMSSQLToAccess(nullptr); },
                      +[] { CTesselConvertField::ConvertMSSQLToMSSQLAzure(nullptr); }}) {
        // Each entry point must throw on a null field. A normal return fails the test, and an
        // exception of another type escapes this catch and fails it too.
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const CString& text) {
            // The thrown object must be a CString, and its exact text is compared.
            EXPECT_EQ(U8(text), "Memory error!!! NULL pointer.");
        }
    }
}

} // namespace

// An Access default (as the catalog writes it, read by the driver into its
// value) becomes the server's expression, and that expression becomes the
// same Access default again: texts quoted with their quotes doubled, numbers
// bare, the current date and time by each engine's function. A default one
// side has no counterpart for is reported and left out; the field is made.
TEST_F(ConvertField, DefaultsTravelAsExpressionsOfTheOtherEngine) {
    // Each case gives the Access type, the default as the Access catalog writes it, the server
    // expression expected from it, and the value Access must read once that expression comes back.
    // For example, "it's ""x""" loses its doubled double quotes and has its single quote doubled,
    // giving N'it''s "x"'.
    struct Case {
        const char* why;
        const char16_t* type;
        const char16_t* written;   // the Access catalog's expression
        const char16_t* server;    // nullptr: left out
        const char16_t* backValue; // the Access value read back
    } cases[] = {
        {"a text", u"TEXT", u"\"open\"", u"N'open'", u"open"},
        {"a text like a sum", u"TEXT", u"\"5020 - Sunday Offering\"", u"N'5020 - Sunday Offering'",
         u"5020 - Sunday Offering"},
        {"quotes inside", u"TEXT", u"\"it's \"\"x\"\"\"", u"N'it''s \"x\"'", u"it's \"x\""},
        {"a doubled quote alone", u"TEXT", u"\"a\"\"b\"", u"N'a\"b'", u"a\"b"},
        {"two quotes side by side", u"TEXT", u"\"a\"\"\"\"b\"", u"N'a\"\"b'", u"a\"\"b"},
        {"an empty text", u"TEXT", u"\"\"", u"N''", u""},
        {"a whole number", u"INTEGER", u"7", u"7", u"7"},
        {"a fraction", u"DOUBLE", u"1.5", u"1.5", u"1.5"},
        {"yes", u"BOOLEAN", u"Yes", u"1", u"1"},
        {"no", u"BOOLEAN", u"No", u"0", u"0"},
        {"now", u"DATETIME", u"Now()", u"GETDATE()", u"Now()"},
        {"today", u"DATETIME", u"=Date()", u"CAST(GETDATE() AS DATE)", u"Date()"},
        {"a date", u"DATETIME", u"#2001-02-03#", u"'2001-02-03T00:00:00'", u"2001-02-03 00:00:00"},
        {"an Access function", u"TEXT", u"=UCase(\"x\")", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The reports are cleared per case, so the count checked below belongs to this conversion
        // alone.
        reports.clear();
        CTLAccessFieldInfo source;
        source.SetName(u"F");
        source.SetSQLType(c.type);
        source.SetDefault(CString(c.written), CString());
        std::unique_ptr<CTLFieldInfo> server(CTesselConvertField::Convert(&source, DB_MSSQL));
        ASSERT_NE(server, nullptr);
        // A default with no server counterpart still yields a field, with the default dropped and
        // exactly one report naming the field 'F'.
        if (!c.server) {
            EXPECT_EQ(U8(DefaultText(*server)), "<null>");
            ASSERT_EQ(Reports().size(), 1u);
            EXPECT_NE(Reports()[0].find("'F'"), std::string::npos) << Reports()[0];
            continue;
        }
        EXPECT_TRUE(Reports().empty());
        EXPECT_EQ(U8(DefaultText(*server)), U8(c.server));
        // As the server gives it back: in parentheses.
        CTLMSSQLFieldInfo read;
        read.SetName(u"F");
        read.SetSQLType(server->GetSQLType());
        read.SetSQLLength(server->GetSQLLength());
        read.SetDefault(u"(" + CString(c.server) + u")", CString());
        std::unique_ptr<CTLFieldInfo> back(CTesselConvertField::Convert(&read, DB_ACCESS));
        ASSERT_NE(back, nullptr);
        // Back in Access the default is read as a value, not an expression. So N'it''s "x"'
        // returns as it's "x", and GETDATE() returns as Now().
        EXPECT_EQ(U8(DefaultText(*back)), U8(c.backValue));
        EXPECT_TRUE(Reports().empty());
        // A text is written to the Access catalog as it was read, quotes
        // doubled inside.
        if (CString(c.type) == u"TEXT") {
            auto* access = dynamic_cast<CTLAccessFieldInfo*>(back.get());
            ASSERT_NE(access, nullptr);
            EXPECT_EQ(U8(access->BuildColumnDefinition().Default.value_or(u"<none>")), U8(c.written));
        }
    }
    // Server expressions Access has no counterpart for.
    for (const char16_t* expression : {u"(newid())", u"(N'a'+N'b')", u"(suser_sname())"}) {
        reports.clear();
        CTLMSSQLFieldInfo read;
        read.SetName(u"G");
        read.SetSQLType(u"NVARCHAR");
        read.SetSQLLength(40);
        read.SetDefault(CString(expression), CString());
        std::unique_ptr<CTLFieldInfo> back(CTesselConvertField::Convert(&read, DB_ACCESS));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(U8(DefaultText(*back)), "<null>") << U8(CString(expression));
        EXPECT_EQ(Reports().size(), 1u) << U8(CString(expression));
    }
}
