// Round trips of a value of every Access type through the recordset: written
// as other engines give values (texts, bytes), read back as the model holds
// them, into a database of our own making and into copies of sample files;
// each written file then passes the engine's consistency check and reads the
// same through mdb-reader, and mdbtools reads the written rows.
#include "AccessRowsSupport.h"
#include "CTLAccessRecordset.h"
#include "CheckClean.h"
#include "ReadBack.h"
#include "TesselAccess.h"

#include <gtest/gtest.h>

namespace {

using accessrows::CatalogTable;
using accessrows::ColumnOf;
using accessrows::Folder;
using accessrows::TableOf;

// One column's case in a round trip: the text written (hex after "0x" for bytes, nullptr to leave
// the field unset), the text expected back, and a reason printed when they differ.
struct Field {
    const char16_t* name;
    const char16_t* written; // nullptr: NULL
    const char* read;        // what GetFieldValue gives back ("<NULL>" for NULL)
    const char* why;
};

// Renders a value the way the cases spell it: "<NULL>" for a null, binary as "0x" and two
// lowercase hex digits per byte, anything else as the value's wide text converted to UTF-8.
std::string TextOrBytes(CTLVariant* value) {
    if (value->IsNull()) return "<NULL>";
    if (value->GetType() == DATATYPE_BINARY) {
        int length = 0;
        const unsigned char* bytes = value->GetData(length);
        std::string hex = "0x";
        for (int i = 0; i < length; ++i) {
            static const char* digits = "0123456789abcdef";
            // High four bits first, then the low four, so the byte 0x1f gives "1f".
            hex += digits[bytes[i] >> 4];
            hex += digits[bytes[i] & 15];
        }
        return hex;
    }
    return CString(value->GetWideText()).ToUtf8();
}

// Writes one new row of the fields through the recordset, then reads it back
// (the last row) through a new connection.
void RoundTrip(const std::string& path, const std::string& tableName, const std::vector<Field>& fields) {
    {
        // The writing connection lives only in this block and is closed before reading, so the row
        // is read back through a second connection opened afterwards rather than from the writer's
        // own state.
        jet::ado::Connection connection;
        connection.open(accessrows::ProviderText(path));
        CatalogTable table(connection, tableName);
        CTLAccessRecordset rows;
        rows.Create(connection, &table, nullptr);
        rows.AddNew();
        for (const Field& f : fields) {
            // An unwritten field is never set after AddNew, so the new row keeps whatever AddNew
            // gave it; the case's read text says what that must be.
            if (!f.written) continue;
            CTLVariant value;
            const CString written(f.written);
            // A text beginning "0x" is parsed as hex pairs and written as binary. For example,
            // "0x0001ff10" gives the four bytes 00 01 ff 10. Any other text is written as a
            // string, and the recordset converts it to the column's type.
            if (written.Left(2) == u"0x") {
                std::vector<unsigned char> bytes;
                // The pair starting at i needs i+1 inside the text, so a trailing single digit is
                // dropped.
                for (int i = 2; i + 1 < written.GetLength(); i += 2)
                    bytes.push_back(
                        static_cast<unsigned char>(std::stoi(written.Mid(i, 2).ToUtf8(), nullptr, 16)));
                value.SetData(bytes.data(), static_cast<int>(bytes.size()), DATATYPE_BINARY);
            } else {
                value.SetText(f.written, DATATYPE_STRING);
            }
            rows.SetFieldValue(CString(f.name), &value);
        }
        // Update(1) saves the row. Here it is the only write before the connection closes.
        rows.Update(1);
        connection.close();
    }
    jet::ado::Connection connection;
    connection.open(accessrows::ProviderText(path));
    CatalogTable table(connection, tableName);
    CTLAccessRecordset rows;
    rows.Create(connection, &table, nullptr);
    ASSERT_GT(rows.GetRecordCount(), 0);
    // The written row is expected to be the last one read. MoveOffset counts from the first row,
    // so with three rows the offset is 2.
    rows.MoveOffset(rows.GetRecordCount() - 1);
    for (const Field& f : fields)
        EXPECT_EQ(TextOrBytes(rows.GetFieldValue(CString(f.name))), f.read)
            << tableName << "." << CString(f.name).ToUtf8() << ": " << f.why;
}

// The file is consistent and mdb-reader reads the table as our engine does.
void ReadersAgree(const std::string& path, const std::string& table) {
    // The check runs on the closed file. An empty difference from mdb-reader means it reads the
    // table exactly as this engine does.
    jet::testing::expectClean(path);
    EXPECT_EQ(jet::testing::differenceFromMdbReader(path, table), "");
}

class AccessRoundTrip : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TLAccessInit(CString())); }
    Folder folder;
};

// Decimal columns are read (IntoCopiesOfSampleFiles) but not written: the
// engine does not write them yet.
TEST_F(AccessRoundTrip, EveryTypeIntoANewDatabase) {
    // The same table and values are written into both file formats, each in its own file within
    // the test folder.
    for (const char* file : {"every.mdb", "every.accdb"}) {
        SCOPED_TRACE(file);
        jet::FileTableSpec every = TableOf(
            "Every",
            {ColumnOf("ID", 3, 0, true), ColumnOf("Txt", 202, 40), ColumnOf("Memo", 203),
             ColumnOf("Tiny", 17), ColumnOf("Small", 2), ColumnOf("Whole", 3), ColumnOf("Ratio", 4),
             ColumnOf("Measure", 5), ColumnOf("Price", 6), ColumnOf("When", 7), ColumnOf("TimeOnly", 7),
             ColumnOf("Flag", 11), ColumnOf("Key", 72), ColumnOf("Raw", 204, 16), ColumnOf("Picture", 205)},
            true);
        const std::string path = accessrows::MakeDatabase(folder, file, {every});
        // The memo holds 3000 copies of é, two bytes each in UTF-8, so 6000 bytes.
        const std::u16string longText(3000, u'\u00e9');
        const std::string longUtf8 = CString(longText).ToUtf8();
        const std::vector<Field> values = {
            {u"Txt", u"it's a\\b \u00e9\u4e2d", "it's a\\b \xc3\xa9\xe4\xb8\xad",
             "text, apostrophe and backslash"},
            {u"Memo", longText.c_str(), longUtf8.c_str(), "a long memo"},
            {u"Tiny", u"200", "200", "byte"},
            {u"Small", u"-32768", "-32768", "integer"},
            {u"Whole", u"2147483647", "2147483647", "long"},
            {u"Ratio", u"1,5", "1.5", "single, decimal comma"},
            {u"Measure", u"0.1", "0.1", "double, shortest text"},
            {u"Price", u"12.3456", "12.345600", "currency"},
            {u"When", u"2024-03-01 14:05:09", "2024-03-01 14:05:09", "date and time"},
            {u"TimeOnly", u"14:30:00", "1899-12-30 14:30:00", "a time of day"},
            {u"Flag", u"1", "1", "Yes/No"},
            {u"Key", u"6f9619ff-8b86-d011-b42d-00c04fc964ff", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}",
             "GUID without braces"},
            {u"Raw", u"0x0001ff10", "0x0001ff10", "binary bytes"},
            {u"Picture", u"0x15ff0203", "0x15ff0203", "OLE bytes without an object header"},
        };
        RoundTrip(path, "Every", values);
        // A row of NULLs: a Yes/No holds no NULL and reads as No.
        std::vector<Field> nulls;
        // A second case list leaves every field unwritten. Flag is the exception among the reads:
        // it comes back "0", not "<NULL>".
        for (const Field& f : values)
            nulls.push_back({f.name, nullptr, CString(f.name) == u"Flag" ? "0" : "<NULL>", f.why});
        // This appends a second row, so the read-back finds the null row last and the earlier row
        // stays in the file for ReadersAgree.
        RoundTrip(path, "Every", nulls);
        ReadersAgree(path, "Every");
    }
}

TEST_F(AccessRoundTrip, IntoCopiesOfSampleFiles) {
    REQUIRE_FIXTURES();
    const std::string v2003 = folder.copy("jackcess/V2003/testV2003.mdb");
    RoundTrip(v2003, "Table1",
              {{u"A", u"O'Brien \\ 1", "O'Brien \\ 1", "text"},
               {u"B", nullptr, "<NULL>", "text left NULL"},
               {u"C", u"255", "255", "byte"},
               {u"D", u"-7", "-7", "integer"},
               {u"E", u"-2147483648", "-2147483648", "long"},
               {u"F", u"444.555", "444.555", "double"},
               {u"G", u"1974-09-21", "1974-09-21 00:00:00", "a date alone"},
               {u"H", u"-3,5", "-3.500000", "currency, decimal comma"},
               {u"I", u"0", "0", "Yes/No"}});
    ReadersAgree(v2003, "Table1");
    // The check runs only where mdbtools is installed. It passes if any exported line contains the
    // written text, including its apostrophe and backslash.
    if (jet::testing::haveMdbTools()) {
        const std::vector<std::string> exported = jet::testing::mdbExport(v2003, "Table1");
        EXPECT_NE(std::find_if(
                      exported.begin(), exported.end(),
                      [](const std::string& line) { return line.find("O'Brien \\ 1") != std::string::npos; }),
                  exported.end())
            << "mdbtools reads the written row";
    }

    // The big integer needs more digits than a double holds exactly, so reading it back unchanged
    // shows it was not passed through a double.
    const std::string bigint = folder.copy("mdb-reader/data/V2016/bigint.accdb");
    RoundTrip(
        bigint, "Table",
        {{u"ID", u"99", "99", "long"},
         {u"Numeric", u"-9007199254740993", "-9007199254740993", "a big integer past a double's digits"}});
    ReadersAgree(bigint, "Table");

    // Decimal values read as their exact digits.
    const std::string numeric = folder.copy("mdb-reader/data/V2000/numeric.mdb");
    jet::ado::Connection connection;
    connection.open(accessrows::ProviderText(numeric));
    CatalogTable table(connection, "Test");
    CTLAccessRecordset rows;
    rows.Create(connection, &table, nullptr);
    std::vector<std::string> texts;
    // Reads only the first row, from position 1 up, skipping the field at position 0.
    for (int i = 1; i < rows.GetFieldCount(); ++i)
        texts.push_back(TextOrBytes(rows.GetFieldValue(i)));
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "0", "0", "4", "-1", "1"}));
    // The type tag of the decimal column at position 1, which the first loop read as "1".
    EXPECT_EQ(rows.GetFieldValue(1)->GetType(), DATATYPE_NUMERIC)
        << "a decimal column reads as DOUBLE, a number";
}

} // namespace
