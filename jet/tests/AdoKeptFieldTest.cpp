// Tests of the recordset's kept-row read (Recordset::keptField): it answers
// only while the row read last is the current row and nothing happened to
// the recordset since, and then exactly what storedField answers; in every
// other state - after a move, an assignment, a new row, a delete, a save, a
// cancel, a closed connection, a row taken at the opening and not read
// yet, COUNT(*), a field out of range - it answers nothing, so the caller
// takes the general read, which sees the change.
//
// Relies on: the facade (jet/ado), NewDatabase for a file of our own
// making, WriteScratch's temporary folder.
#include "NewDatabase.h"
#include "WriteScratch.h"
#include "ado/AdoConnection.h"
#include "ado/AdoRecordset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using jet::ado::Connection;
using jet::ado::KeyCondition;
using jet::ado::PreparedSelect;
using jet::ado::Recordset;
using jet::ado::Variant;

// People (ID long primary key, Name text 20) holding 1 "a", 2 "b", 3 "c";
// Pets (Tag long primary key, Kind text 20) holding 1 "cat".
std::string MakeFile(jet::testing::Scratch& scratch) {
    jet::IndexColumn first;
    first.columnNumber = 0;
    jet::FileTableSpec people;
    people.name = "People";
    people.columns = {jet::Column("ID", jet::ColumnType::Long),
                      jet::Column("Name", jet::ColumnType::Text, 40)};
    people.indexes = {jet::FileIndexSpec{"PrimaryKey", {first}, true, true, false, true}};
    for (std::int64_t i = 1; i <= 3; ++i)
        people.rows.push_back(
            {jet::Value{i}, jet::Value{std::u16string(1, static_cast<char16_t>(u'a' + i - 1))}});
    jet::FileTableSpec pets;
    pets.name = "Pets";
    pets.columns = {jet::Column("Tag", jet::ColumnType::Long),
                    jet::Column("Kind", jet::ColumnType::Text, 40)};
    pets.indexes = {jet::FileIndexSpec{"PrimaryKey", {first}, true, true, false, true}};
    pets.rows = {{jet::Value{std::int64_t{1}}, jet::Value{std::u16string(u"cat")}}};
    const std::string path = scratch.path("kept.mdb");
    const std::vector<std::uint8_t> image =
        jet::newDatabaseImage(jet::newDatabaseFormat(path), {}, 45000.0, {people, pets});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return path;
}

std::string ProviderText(const std::string& path) {
    return "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=\"" + path + "\"";
}

// What keptField answers for the field, as text; "-" when it answers nothing.
// When it answers, it must be storedField's own answer: the same value and
// column.
std::string Kept(const Recordset& rows, int index) {
    const jet::Column* keptColumn = nullptr;
    const jet::Value* kept = rows.keptField(index, keptColumn);
    if (!kept) return "-";
    const jet::Column* column = nullptr;
    const jet::Value* stored = rows.storedField(index, column);
    EXPECT_EQ(kept, stored) << "keptField answers storedField's value";
    EXPECT_EQ(keptColumn, column);
    return kept->toText();
}

// The field as the general read gives it.
std::string Read(const Recordset& rows, int index) {
    return rows.field(index).toString();
}

class AdoKeptField : public ::testing::Test {
protected:
    void SetUp() override {
        connection.open(ProviderText(MakeFile(scratch)));
        rows.open("SELECT ID, Name FROM People", connection, jet::ado::CursorType::Keyset,
                  jet::ado::LockType::Optimistic);
    }

    jet::testing::Scratch scratch{"ado-kept"};
    Connection connection;
    Recordset rows;
};

// The row read last stands until the recordset moves; a move answers
// nothing until the new row is read, and then the new row.
TEST_F(AdoKeptField, AnswersTheRowReadLastUntilTheRecordsetMoves) {
    EXPECT_EQ(Kept(rows, 1), "-") << "nothing read yet";
    EXPECT_EQ(Read(rows, 1), "a");
    EXPECT_EQ(Kept(rows, 0), "1");
    EXPECT_EQ(Kept(rows, 1), "a");
    EXPECT_EQ(Kept(rows, 2), "-") << "a field past the row's";
    EXPECT_EQ(Kept(rows, -1), "-");

    rows.moveNext();
    EXPECT_EQ(Kept(rows, 1), "-") << "moved: the row read last is not the current one";
    EXPECT_EQ(Read(rows, 1), "b");
    EXPECT_EQ(Kept(rows, 1), "b");
    rows.movePrevious();
    EXPECT_EQ(Kept(rows, 1), "-");
    EXPECT_EQ(Read(rows, 0), "1");
    EXPECT_EQ(Kept(rows, 1), "a");
    rows.moveLast();
    rows.moveNext();
    EXPECT_TRUE(rows.eof());
    EXPECT_EQ(Kept(rows, 0), "-") << "at EOF";
    rows.moveFirst();
    rows.movePrevious();
    EXPECT_TRUE(rows.bof());
    EXPECT_EQ(Kept(rows, 0), "-") << "at BOF";
}

// Changes through this recordset: an assignment, a save, a cancel, a new
// row and a delete each leave keptField answering nothing until the row is
// read again, and the read gives the change.
TEST_F(AdoKeptField, ChangesThroughTheRecordsetAreNeverAnsweredStale) {
    EXPECT_EQ(Read(rows, 1), "a");
    rows.setField(1, Variant::fromText(u"a2"));
    EXPECT_EQ(Kept(rows, 1), "-") << "assigned";
    EXPECT_EQ(Kept(rows, 0), "-") << "a field not assigned, while the row is being edited";
    EXPECT_EQ(Read(rows, 1), "a2");
    rows.cancelUpdate();
    EXPECT_EQ(Read(rows, 1), "a");
    EXPECT_EQ(Kept(rows, 1), "a") << "cancelled: the row read stands";

    rows.setField(1, Variant::fromText(u"a3"));
    rows.update();
    EXPECT_EQ(Kept(rows, 1), "-") << "saved: read back as stored";
    EXPECT_EQ(Read(rows, 1), "a3");
    EXPECT_EQ(Kept(rows, 1), "a3");

    rows.addNew();
    EXPECT_EQ(Kept(rows, 1), "-") << "a new row";
    rows.setField(0, Variant::fromInt(jet::ado::VarType::I4, 4));
    rows.setField(1, Variant::fromText(u"d"));
    rows.update();
    EXPECT_EQ(Kept(rows, 1), "-") << "the new row is current, not read yet";
    EXPECT_EQ(Read(rows, 1), "d");
    EXPECT_EQ(Kept(rows, 1), "d");

    rows.moveFirst();
    EXPECT_EQ(Read(rows, 1), "a3");
    rows.deleteCurrent();
    EXPECT_EQ(Kept(rows, 1), "-") << "deleted";
    rows.moveNext();
    EXPECT_EQ(Kept(rows, 1), "-");
    EXPECT_EQ(Read(rows, 1), "b");
}

// A row taken at a lookup's opening is answered as its first read only
// while the connection has changed nothing since, and is then that read; a
// closed connection is never answered from the row kept; nor are COUNT(*)
// rows; and the rows of another table are their own.
TEST_F(AdoKeptField, OpeningsConnectionsAndOtherTablesAreNotAnsweredFromTheKeptRow) {
    PreparedSelect select("SELECT ID, Name FROM People");
    KeyCondition key({"ID"});
    key.value(0) = jet::Value{std::int64_t{2}};
    Recordset lookup;
    ASSERT_TRUE(lookup.openWhere(select, key, connection));
    EXPECT_EQ(Kept(lookup, 1), "b") << "taken at the opening, nothing changed since";
    key.value(0) = jet::Value{std::int64_t{3}};
    ASSERT_TRUE(lookup.openWhere(select, key, connection));
    // Changed through another recordset of the connection before the read.
    rows.moveNext();
    rows.moveNext();
    rows.setField(1, Variant::fromText(u"c2"));
    rows.update();
    EXPECT_EQ(Kept(lookup, 1), "-") << "taken at the opening, changed since";
    EXPECT_EQ(Read(lookup, 1), "c2");
    EXPECT_EQ(Kept(lookup, 1), "c2");
    key.value(0) = jet::Value{std::int64_t{2}};
    ASSERT_TRUE(lookup.openWhere(select, key, connection));
    rows.movePrevious();
    rows.setField(1, Variant::fromText(u"b2"));
    rows.update();
    EXPECT_EQ(Read(lookup, 1), "b2");
    EXPECT_EQ(Kept(lookup, 1), "b2");

    Recordset pets;
    pets.open("SELECT Tag, Kind FROM Pets", connection, jet::ado::CursorType::Keyset,
              jet::ado::LockType::Optimistic);
    EXPECT_EQ(Read(pets, 1), "cat");
    EXPECT_EQ(Kept(pets, 1), "cat");
    EXPECT_EQ(Kept(lookup, 1), "b2") << "each recordset its own row";

    Recordset count;
    count.open("SELECT COUNT(*) FROM People", connection, jet::ado::CursorType::Keyset,
               jet::ado::LockType::Optimistic);
    EXPECT_EQ(Read(count, 0), "3");
    EXPECT_EQ(Kept(count, 0), "-");

    connection.close();
    const jet::Column* column = nullptr;
    EXPECT_EQ(lookup.keptField(1, column), nullptr) << "the connection is closed";
    EXPECT_THROW(lookup.field(1), jet::ado::AdoError);
    lookup.release();
    EXPECT_EQ(lookup.keptField(1, column), nullptr) << "closed rows";
}

} // namespace
