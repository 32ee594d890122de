// Tests of the Access recordset's lookups by key: a filter of field = value
// conditions joined by AND is opened from names and values instead of its
// text, and must select the same rows and fail with the same errors as the
// text the filter writes. Each case is opened both ways over one file - the
// driver's own filter, and a filter class of the driver's whose text is the
// same but which the recordset opens by that text - and the outcomes
// (opened statement, rows, or the error's number and text) are compared.
#include "AccessRowsSupport.h"
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessException.h"
#include "CTLAccessRecordset.h"
#include "CTLAccessTable.h"
#include "CTLAccessTableSet.h"
#include "StructureAlter.h"
#include "TesselAccess.h"
#include "ado/AdoRecordset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using accessrows::ColumnOf;
using accessrows::Folder;
using accessrows::TableOf;
using accessrows::TextOf;

// A filter of the driver whose own class the recordset does not recognise:
// it is opened by the text it writes, which is the driver filter's text.
class LookupFilter : public CTLAccessFilterInfo {};

struct Term {
    const char16_t* field;
    int type;             // the value's tag
    const char16_t* text; // null: NULL
    std::vector<unsigned char> bytes = {};
};

CTLVariant ValueOf(const Term& term) {
    static const unsigned char none = 0;
    CTLVariant value;
    if (term.type == DATATYPE_BINARY && term.text) {
        value.SetData(term.bytes.empty() ? &none : term.bytes.data(), static_cast<int>(term.bytes.size()),
                      term.type);
    } else if (term.text) {
        value.SetText(term.text, term.type);
    } else {
        value.SetData(nullptr, 0, term.type);
    }
    return value;
}

// The opened statement and the rows, or the error.
std::string Outcome(CTLAccessTable& table, CTLAccessFilterInfo& filter) {
    try {
        CTLAccessRecordset rows;
        rows.Create(&table, &filter);
        std::string text = rows.GetOpenedSQL().ToUtf8() + ":";
        for (; !rows.GetEOF(); rows.MoveNext())
            for (int i = 0; i < rows.GetFieldCount(); ++i)
                text += " " + TextOf(rows.GetFieldValue(i));
        return text;
    } catch (CTLAccessException& e) {
        return "error " + std::to_string(e.GetErrNumber()) + " " + e.GetErrMessage().ToUtf8();
    }
}

class KeyedLookup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TLAccessInit(CString()));
        jet::FileTableSpec kinds =
            TableOf("Kinds",
                    {ColumnOf("ID", 3), ColumnOf("Name", 202, 40), ColumnOf("Small", 2), ColumnOf("Tiny", 17),
                     ColumnOf("Real", 4), ColumnOf("Dbl", 5), ColumnOf("Money", 6),
                     ColumnOf("Dec", 131, 0, false, 18, 4), ColumnOf("When", 7), ColumnOf("Flag", 11),
                     ColumnOf("Guid", 72), ColumnOf("Bin", 128, 8), ColumnOf("Memo", 203)},
                    true);
        path = accessrows::MakeDatabase(folder, "kinds.accdb", {kinds});
        jet::ado::Connection engine;
        engine.open(accessrows::ProviderText(path));
        for (const char* row : {
                 "(1, 'Café', 1, 1, 0.1, 9007199254740993, 12.34, 1.5, #2020-01-02 03:04:05#, Yes, "
                 "'{6F9619FF-8B86-D011-B42D-00C04FC964FF}', 0x0102, 'memo one')",
                 "(2, 'cafe', -2, 255, 2.5, 1e300, 0.0001, -12.3456, #2020-01-02#, No, "
                 "'{00000000-0000-0000-0000-000000000001}', 0x00, 'O''Brien')",
                 "(3, 'CAFÉ', 3, 3, 3, 3, 3, 3, #1899-12-30 12:00:00#, No, NULL, NULL, NULL)",
                 "(4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, No, NULL, NULL, NULL)",
             })
            engine.execute(std::string("INSERT INTO [Kinds] ([ID], [Name], [Small], [Tiny], [Real], "
                                       "[Dbl], [Money], [Dec], [When], [Flag], [Guid], [Bin], [Memo]) "
                                       "VALUES ") +
                           row);
        engine.close();
        connection.Create(u"", u"", u"", CString::FromUtf8(path), u"", u"", 0);
        set.Create(&connection);
        table.Create(&set, u"Kinds", 0);
    }

    // Opens the terms both ways, in turn on one table object (the kept
    // condition and SELECT are shared between the two ways and the cases).
    void ExpectSame(const std::vector<Term>& terms, const std::string& label) {
        CTLAccessFilterInfo keyed;
        LookupFilter text;
        for (const Term& term : terms) {
            const CTLVariant value = ValueOf(term);
            keyed.Items.push_back(std::make_unique<CTLAccessFilterItemInfo>(CString(term.field), FILTER_EQUAL,
                                                                            &value, FILTER_AND));
            text.Items.push_back(std::make_unique<CTLAccessFilterItemInfo>(CString(term.field), FILTER_EQUAL,
                                                                           &value, FILTER_AND));
        }
        const std::string byText = Outcome(table, text);
        const std::string byKey = Outcome(table, keyed);
        EXPECT_EQ(byKey, byText) << label;
        EXPECT_EQ(Outcome(table, text), byText) << label << " (the text way again, after the keyed way)";
        outcomes.push_back(byText);
    }

    Folder folder;
    std::string path;
    CTLAccessDatabaseConnection connection;
    CTLAccessTableSet set;
    CTLAccessTable table;
    std::vector<std::string> outcomes;
};

TEST_F(KeyedLookup, ValuesOfEveryKindSelectWhatTheirTextSelects) {
    const char16_t* lone = u"caf\xD800";
    const std::vector<std::pair<std::string, std::vector<Term>>> cases = {
        // Text: case and accents by the column's order, quotes, a lone
        // surrogate, a number against text, a text that is a number.
        {"text exact", {{u"Name", DATATYPE_STRING, u"Café"}}},
        {"text case", {{u"Name", DATATYPE_STRING, u"café"}}},
        {"text accents", {{u"Name", DATATYPE_STRING, u"cafe"}}},
        {"text empty", {{u"Memo", DATATYPE_STRING, u""}}},
        {"text quote", {{u"Memo", DATATYPE_STRING, u"O'Brien"}}},
        {"text lone surrogate", {{u"Name", DATATYPE_STRING, lone}}},
        {"number against text", {{u"Name", DATATYPE_NUMERIC, u"1"}}},
        {"text against long", {{u"ID", DATATYPE_STRING, u"2"}}},
        {"words against long", {{u"ID", DATATYPE_STRING, u"two"}}},
        // Whole numbers of each width, written in every way a number is.
        {"long", {{u"ID", DATATYPE_NUMERIC, u"2"}}},
        {"long negative zero", {{u"ID", DATATYPE_NUMERIC, u"-0"}}},
        {"long leading zeros", {{u"ID", DATATYPE_NUMERIC, u"0002"}}},
        {"long with point", {{u"ID", DATATYPE_NUMERIC, u"2.0"}}},
        {"long with comma", {{u"ID", DATATYPE_NUMERIC, u"2,0"}}},
        {"long with exponent", {{u"ID", DATATYPE_NUMERIC, u"0.2e1"}}},
        {"long with blanks and plus", {{u"ID", DATATYPE_NUMERIC, u" +2 "}}},
        {"long fraction", {{u"ID", DATATYPE_NUMERIC, u"2.5"}}},
        {"no number", {{u"ID", DATATYPE_NUMERIC, u"2x"}}},
        {"integer negative", {{u"Small", DATATYPE_NUMERIC, u"-2"}}},
        {"byte", {{u"Tiny", DATATYPE_NUMERIC, u"255"}}},
        {"past 2^53", {{u"Dbl", DATATYPE_NUMERIC, u"9007199254740993"}}},
        {"past 2^53, the neighbour", {{u"Dbl", DATATYPE_NUMERIC, u"9007199254740992"}}},
        {"smallest 64-bit", {{u"ID", DATATYPE_NUMERIC, u"-9223372036854775808"}}},
        {"past 64 bits", {{u"Dbl", DATATYPE_NUMERIC, u"9223372036854775808"}}},
        {"far past 64 bits", {{u"ID", DATATYPE_NUMERIC, u"123456789012345678901234567890"}}},
        {"number out of range", {{u"Dbl", DATATYPE_NUMERIC, u"1e999"}}},
        // Single, double, currency and decimal: exact decimals and roundings.
        {"single", {{u"Real", DATATYPE_NUMERIC, u"0.1"}}},
        {"single half", {{u"Real", DATATYPE_NUMERIC, u"2.5"}}},
        {"double", {{u"Dbl", DATATYPE_NUMERIC, u"0.1"}}},
        {"double huge", {{u"Dbl", DATATYPE_NUMERIC, u"1e300"}}},
        {"double written whole", {{u"Dbl", DATATYPE_NUMERIC, u"3"}}},
        {"currency", {{u"Money", DATATYPE_NUMERIC, u"12.34"}}},
        {"currency trailing zero", {{u"Money", DATATYPE_NUMERIC, u"12.340"}}},
        {"currency small", {{u"Money", DATATYPE_NUMERIC, u"0.0001"}}},
        {"currency as text", {{u"Money", DATATYPE_STRING, u"12.34"}}},
        {"decimal", {{u"Dec", DATATYPE_NUMERIC, u"-12.3456"}}},
        {"decimal whole", {{u"Dec", DATATYPE_NUMERIC, u"3"}}},
        // Dates: with and without a time, a time alone, text, no date, a
        // number against a date, a date against a number.
        {"date and time", {{u"When", DATATYPE_DATETIME, u"2020-01-02 03:04:05"}}},
        {"date alone", {{u"When", DATATYPE_DATETIME, u"2020-01-02"}}},
        {"time alone", {{u"When", DATATYPE_DATETIME, u"12:00:00"}}},
        {"date month first", {{u"When", DATATYPE_DATETIME, u"1/2/2020 3:04:05 AM"}}},
        {"date as text", {{u"When", DATATYPE_STRING, u"2020-01-02"}}},
        {"no date", {{u"When", DATATYPE_DATETIME, u"not a date"}}},
        {"words against date", {{u"When", DATATYPE_STRING, u"soon"}}},
        {"number against date", {{u"When", DATATYPE_NUMERIC, u"43832"}}},
        {"date against number", {{u"ID", DATATYPE_DATETIME, u"2020-01-02"}}},
        // Yes/No: tags, numbers and words.
        {"boolean yes", {{u"Flag", DATATYPE_BOOLEAN, u"1"}}},
        {"boolean no", {{u"Flag", DATATYPE_BOOLEAN, u"0"}}},
        {"boolean low byte zero", {{u"Flag", DATATYPE_BOOLEAN, u"256"}}},
        {"boolean as number", {{u"Flag", DATATYPE_NUMERIC, u"-1"}}},
        {"boolean as word", {{u"Flag", DATATYPE_STRING, u"Yes"}}},
        {"boolean against long", {{u"ID", DATATYPE_BOOLEAN, u"1"}}},
        // GUIDs in their forms, and bytes.
        {"guid braced", {{u"Guid", DATATYPE_STRING, u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"}}},
        {"guid bare lower", {{u"Guid", DATATYPE_STRING, u"6f9619ff-8b86-d011-b42d-00c04fc964ff"}}},
        {"guid malformed", {{u"Guid", DATATYPE_STRING, u"{6F9619FF}"}}},
        {"bytes", {{u"Bin", DATATYPE_BINARY, u"", {0x01, 0x02}}}},
        {"bytes zero", {{u"Bin", DATATYPE_BINARY, u"", {0x00}}}},
        {"bytes none", {{u"Bin", DATATYPE_BINARY, u""}}},
        {"bytes against text", {{u"Name", DATATYPE_BINARY, u"", {0x41}}}},
        // Several terms, NULL, unknown fields, a name in any case.
        {"two terms", {{u"ID", DATATYPE_NUMERIC, u"1"}, {u"Name", DATATYPE_STRING, u"CAFÉ"}}},
        {"two terms, one row", {{u"Small", DATATYPE_NUMERIC, u"-2"}, {u"Name", DATATYPE_STRING, u"CAFE"}}},
        {"three terms",
         {{u"Money", DATATYPE_NUMERIC, u"3"},
          {u"Dec", DATATYPE_NUMERIC, u"3"},
          {u"ID", DATATYPE_NUMERIC, u"3"}}},
        {"null", {{u"Name", DATATYPE_STRING, nullptr}}},
        {"null after a term", {{u"ID", DATATYPE_NUMERIC, u"4"}, {u"Name", DATATYPE_STRING, nullptr}}},
        {"unknown field", {{u"Nope", DATATYPE_NUMERIC, u"1"}}},
        {"field in other case", {{u"id", DATATYPE_NUMERIC, u"3"}}},
        {"field with bracket", {{u"I]D", DATATYPE_NUMERIC, u"3"}}},
    };
    for (const auto& [label, terms] : cases)
        ExpectSame(terms, label);

    // The cases are not vacuous: rows were found, and errors were given.
    int found = 0, failed = 0;
    for (const std::string& outcome : outcomes) {
        if (outcome.rfind("error", 0) == 0)
            ++failed;
        else if (outcome.back() != ':')
            ++found;
    }
    EXPECT_GE(found, 25);
    EXPECT_GE(failed, 8);
}

// A keyed opening after a change of the file, a failed opening, or a lookup
// of other fields: each reads the file as it is, with its own condition.
TEST_F(KeyedLookup, EachOpeningTakesItsOwnValuesAndTheFileAsItIs) {
    auto lookup = [&](std::vector<Term> terms) {
        CTLAccessFilterInfo filter;
        for (const Term& term : terms) {
            const CTLVariant value = ValueOf(term);
            filter.Items.push_back(std::make_unique<CTLAccessFilterItemInfo>(
                CString(term.field), FILTER_EQUAL, &value, FILTER_AND));
        }
        return Outcome(table, filter);
    };
    const std::string one = lookup({{u"ID", DATATYPE_NUMERIC, u"1"}});
    EXPECT_NE(one.find(": 1 Café"), std::string::npos) << one;
    EXPECT_EQ(lookup({{u"ID", DATATYPE_NUMERIC, u"1x"}}).rfind("error", 0), 0u);
    EXPECT_NE(lookup({{u"ID", DATATYPE_NUMERIC, u"2"}}).find(": 2 cafe"), std::string::npos);
    EXPECT_NE(lookup({{u"Name", DATATYPE_STRING, u"CAFE"}}).find(": 2 cafe"), std::string::npos);
    {
        CTLAccessRecordset rows;
        CTLAccessFilterInfo filter;
        const CTLVariant id(u"2", DATATYPE_NUMERIC);
        filter.Items.push_back(
            std::make_unique<CTLAccessFilterItemInfo>(CString(u"ID"), FILTER_EQUAL, &id, FILTER_AND));
        rows.Create(&table, &filter);
        rows.Edit();
        CTLVariant name(u"renamed", DATATYPE_STRING);
        rows.SetFieldValue(u"Name", &name);
        rows.Update(1);
    }
    EXPECT_NE(lookup({{u"ID", DATATYPE_NUMERIC, u"2"}}).find(": 2 renamed"), std::string::npos);
    EXPECT_EQ(lookup({{u"Name", DATATYPE_STRING, u"cafe"}}),
              "SELECT [ID], [Name], [Small], [Tiny], [Real], [Dbl], [Money], [Dec], [When], [Flag], "
              "[Guid], [Bin], [Memo] FROM [Kinds] WHERE [Name]='cafe':");
}

// A recordset of the driver's class that is not the class itself.
class OwnRows : public CTLAccessRecordset {};

// A whole-table read against lookups by key, as a synchronisation compares
// them: every field vouched equal compares equal once read; on an unchanged
// row the usual kinds are vouched; a lookup being edited, a field changed in
// the file between two lookups, another class of recordset and a position
// outside the fields are not.
TEST_F(KeyedLookup, FieldsVouchedEqualCompareEqualOnceRead) {
    auto byId = [&](int id) {
        auto rows = std::make_unique<CTLAccessRecordset>();
        CTLAccessFilterInfo filter;
        const CTLVariant value(CString::FromUtf8(std::to_string(id)).GetString(), DATATYPE_NUMERIC);
        filter.Items.push_back(
            std::make_unique<CTLAccessFilterItemInfo>(CString(u"ID"), FILTER_EQUAL, &value, FILTER_AND));
        rows->Create(&table, &filter);
        return rows;
    };
    // Vouched fields, each checked against the values read.
    auto vouched = [](CTLAccessRecordset& a, CTLAccessRecordset& b) {
        std::string fields;
        for (int i = 0; i < a.GetFieldCount(); ++i) {
            if (!a.FieldKnownEqual(i, b, i)) continue;
            fields += " " + std::to_string(i);
            CTLVariant first = *a.GetFieldValue(i);
            EXPECT_TRUE(first.IsEqual(*b.GetFieldValue(i))) << "field " << i << ": " << TextOf(&first);
        }
        return fields;
    };
    CTLAccessTable other;
    other.Create(&set, u"Kinds", 0);
    CTLAccessRecordset scan;
    scan.Create(&other, nullptr);
    std::vector<std::string> same, apart;
    for (int id = 1; !scan.GetEOF(); scan.MoveNext(), ++id) {
        same.push_back(vouched(scan, *byId(id)));
        apart.push_back(vouched(scan, *byId(id % 4 + 1)));
    }
    // ID, Name, Small, Tiny, Real, Dbl, Money, When, Flag, Memo (not the
    // decimal, GUID and bytes, unless NULL on both sides).
    EXPECT_EQ(same,
              (std::vector<std::string>{" 0 1 2 3 4 5 6 8 9 12", " 0 1 2 3 4 5 6 8 9 12",
                                        " 0 1 2 3 4 5 6 8 9 10 11 12", " 0 1 2 3 4 5 6 7 8 9 10 11 12"}));
    EXPECT_EQ(apart, (std::vector<std::string>{"", " 9", " 9 10 11 12", ""}));

    CTLAccessRecordset whole;
    whole.Create(&other, nullptr);
    auto edited = byId(1);
    edited->Edit();
    CTLVariant renamed(u"renamed", DATATYPE_STRING);
    edited->SetFieldValue(1, &renamed);
    EXPECT_EQ(vouched(whole, *edited), "") << "a lookup being edited";
    edited->Update(1);
    edited.reset();
    EXPECT_EQ(vouched(whole, *byId(1)), " 0 2 3 4 5 6 8 9 12") << "the name changed between two lookups";

    OwnRows own;
    own.Create(&table, nullptr);
    auto lookup = byId(1);
    EXPECT_EQ(own.FieldKnownEqual(0, *lookup, 0), 0);
    EXPECT_EQ(lookup->FieldKnownEqual(0, own, 0), 0);
    EXPECT_EQ(lookup->FieldKnownEqual(0, whole, 0), 1);
    EXPECT_EQ(lookup->FieldKnownEqual(-1, whole, 0), 0);
    EXPECT_EQ(lookup->FieldKnownEqual(0, whole, 13), 0);
}

} // namespace

// A structure change between lookups of one table object: the condition is
// bound again over the new definition, and still selects what its text does.
TEST_F(KeyedLookup, AStructureChangeBindsTheConditionAgain) {
    ExpectSame({{u"Name", DATATYPE_STRING, u"CAFE"}}, "before");
    ExpectSame({{u"ID", DATATYPE_NUMERIC, u"3"}}, "before, by number");
    jet::AddedColumnSpec note;
    note.name = "Note";
    note.typeCode = static_cast<std::uint8_t>(jet::ColumnType::Text);
    note.size = 10;
    jet::addColumn(connection.GetAdoConnection().database(), "Kinds", note);
    ExpectSame({{u"Name", DATATYPE_STRING, u"cafe"}}, "after");
    ExpectSame({{u"ID", DATATYPE_NUMERIC, u"2"}}, "after, by number");
    ExpectSame({{u"ID", DATATYPE_NUMERIC, u"x"}}, "after, refused");
    ASSERT_EQ(outcomes.size(), 5u);
    EXPECT_NE(outcomes[2].find(": 2 cafe"), std::string::npos) << outcomes[2];
    EXPECT_NE(outcomes[3].find(": 2 cafe"), std::string::npos) << outcomes[3];
}

// Two lookups of one table open at once through one filter whose value
// changes between them (as a synchronisation sets the next row's key): each
// keeps its own statement and rows, and a third made after both are gone
// takes what they let go and still reads its own.
TEST_F(KeyedLookup, LookupsOpenAtOnceKeepTheirOwnKeys) {
    CTLAccessFilterInfo filter;
    const CTLVariant one(u"1", DATATYPE_NUMERIC);
    filter.Items.push_back(
        std::make_unique<CTLAccessFilterItemInfo>(CString(u"ID"), FILTER_EQUAL, &one, FILTER_AND));
    auto rows = [](CTLAccessRecordset& set) {
        std::string text;
        for (; !set.GetEOF(); set.MoveNext())
            text += " " + TextOf(set.GetFieldValue(0)) + " " + TextOf(set.GetFieldValue(1));
        return text;
    };
    const std::string select = "SELECT [ID], [Name], [Small], [Tiny], [Real], [Dbl], [Money], [Dec], [When], "
                               "[Flag], [Guid], [Bin], [Memo] FROM [Kinds] WHERE ";
    for (int round = 0; round < 2; ++round) {
        auto first = std::make_unique<CTLAccessRecordset>();
        filter.Items[0]->GetValue()->SetText(u"1", DATATYPE_NUMERIC);
        first->Create(&table, &filter);
        filter.Items[0]->GetValue()->SetText(u"2", DATATYPE_STRING);
        CTLAccessRecordset second;
        second.Create(&table, &filter);
        EXPECT_EQ(first->GetOpenedSQL().ToUtf8(), select + "[ID]=1");
        EXPECT_EQ(second.GetOpenedSQL().ToUtf8(), select + "[ID]='2'");
        EXPECT_EQ(rows(*first), " 1 Café");
        EXPECT_EQ(rows(second), " 2 cafe");
        first.reset();
        filter.Items[0]->GetValue()->SetText(u"3", DATATYPE_NUMERIC);
        auto third = std::make_unique<CTLAccessRecordset>();
        third->Create(&table, &filter);
        filter.Items[0]->GetValue()->SetText(u"4", DATATYPE_NUMERIC);
        EXPECT_EQ(third->GetOpenedSQL().ToUtf8(), select + "[ID]=3");
        EXPECT_EQ(rows(*third), " 3 CAFÉ");
    }
}

// A lookup that outlives its table's rebinding (which lets the table's kept
// SELECT go) still reads its fields and writes its statement from what it
// was opened with, and the next lookup opens through a new one.
TEST_F(KeyedLookup, ALookupOutlivesItsTablesRebinding) {
    CTLAccessFilterInfo filter;
    const CTLVariant two(u"2", DATATYPE_NUMERIC);
    filter.Items.push_back(
        std::make_unique<CTLAccessFilterItemInfo>(CString(u"ID"), FILTER_EQUAL, &two, FILTER_AND));
    auto rows = std::make_unique<CTLAccessRecordset>();
    rows->Create(&table, &filter);
    table.Create(&set, u"Kinds", 0);
    EXPECT_EQ(rows->GetFieldCount(), 13);
    EXPECT_EQ(TextOf(rows->GetFieldValue(u"Name")), "cafe");
    EXPECT_NE(rows->GetOpenedSQL().ToUtf8().find("FROM [Kinds] WHERE [ID]=2"), std::string::npos);
    rows.reset();
    EXPECT_NE(Outcome(table, filter).find(": 2 cafe"), std::string::npos);
}
