// New databases built by the engine: a new Jet 4 file read through the
// engine holds the same system tables, columns, indexes and rows as the
// database the catalog API made (the sample adox_jet4.mdb); a new ACE file
// holds the system tables of the .accdb samples; mdbtools and mdb-reader
// read both; the system indexes answer lookups; the Jet 4 password is kept
// and asked for; what cannot be made is refused with nothing left behind,
// and an existing file is never written over. A user table made with the
// database (every creatable column type, indexes, rows) is read back by the
// engine and the other readers exactly.
// Relies on: NewDatabase, Database, ReaderProcess, WriteScratch, GoogleTest.
#include "NewDatabase.h"
#include "TempFolder.h"

#include "Check.h"
#include "Database.h"
#include "ReaderProcess.h"
#include "WriteScratch.h"
#include "ado/AdoCatalog.h"
#include "ado/AdoConnection.h"
#include "ado/AdoError.h"
#include "storage/FileLayout.h"
#include "table/TableDefWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace jet::testing;
using jet::readers::runProcess;

// Fixture made by the catalog API; the new Jet 4 file must match it system table by system table.
constexpr const char* kCatalogApiFile = "jackcess/adox_jet4.mdb";
// ACE sample whose engine system tables, their columns, indexes and MSysObjects flags the new
// .accdb must repeat.
constexpr const char* kAce12File = "jackcess/V2007/testV2007.accdb";
// The one creation value handed to every newDatabaseImage call in this file.
constexpr double kCreated = 46000.25; // 2025-12-09 06:00

// Writes an image from newDatabaseImage to dir/name and returns the path, so it can be opened like
// a file made by createDatabase. The temporary ofstream is destroyed, and so flushed and closed,
// at the end of its statement, before the path is returned.
std::string writeImage(const fs::path& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
}

std::vector<std::string> systemTables(jet::Database& db) {
    std::vector<std::string> out;
    for (const jet::TableInfo& t : db.tables())
        if (t.kind == jet::TableKind::System) out.push_back(t.name);
    return out;
}

// A table's shape as text: one line per column, then per index (in name
// order), so two files can be compared line by line.
std::vector<std::string> shape(jet::Database& db, const std::string& table) {
    const jet::TableDef& def = db.tableDef(table);
    std::vector<std::string> out;
    for (const jet::Column& c : def.columns) {
        std::ostringstream s;
        s << "column " << c.columnNumber << " " << c.name << " " << jet::columnTypeName(c.typeCode)
          << " size " << c.size << (c.fixedLength ? " fixed" : " variable") << " flags " << int(c.flags)
          << " extra " << int(c.extraFlags);
        // Variable columns are told apart by their slot and fixed ones by their offset; Boolean
        // columns print neither, so no offset of theirs is compared.
        if (!c.fixedLength)
            s << " slot " << c.varIndex;
        else if (c.type() != jet::ColumnType::Boolean)
            s << " at " << c.fixedOffset;
        out.push_back(s.str());
    }
    // A copy is sorted, so the TableDef the database holds stays as it was.
    std::vector<jet::Index> indexes = def.indexes;
    std::sort(indexes.begin(), indexes.end(),
              [](const jet::Index& a, const jet::Index& b) { return a.name < b.name; });
    for (const jet::Index& ix : indexes) {
        std::ostringstream s;
        s << "index " << ix.name << " number " << ix.number << " physical " << ix.physicalIndex << " flags "
          << int(ix.physicalFlags) << (ix.primary ? " primary" : "") << (ix.foreignKey ? " foreign" : "")
          << " on";
        for (const jet::IndexColumn& ic : ix.columns)
            s << " " << ic.name << (ic.ascending ? "" : " desc");
        out.push_back(s.str());
    }
    // Sorting the whole list makes the result independent of the order the definition holds
    // columns and indexes in. The sort is by text, so "column 10" comes before "column 2", alike
    // for both files.
    std::sort(out.begin(), out.end());
    // Appended after the sort so the table-level line always stays last.
    out.push_back("row count " + std::to_string(def.storedRowCount) + " autonumber " +
                  std::to_string(def.nextAutoNumber) + " type " + std::to_string(def.tableType));
    return out;
}

// Every row as text in storage order, leaving out the named columns.
std::vector<std::string> rows(jet::Database& db, const std::string& table,
                              const std::vector<std::string>& skip = {}) {
    std::vector<std::string> out;
    auto cursor = db.openCursor(table);
    const jet::TableDef& def = db.tableDef(table);
    while (cursor->next()) {
        std::string line;
        for (std::size_t i = 0; i < cursor->columnCount(); ++i) {
            // A skipped name drops that column's value and its separator. Columns are matched by
            // position: cursor column i is taken to be def.columns[i].
            if (std::find(skip.begin(), skip.end(), def.columns[i].name) != skip.end()) continue;
            // Each value ends with '|', so a row of two NULL text values reads "||", and an empty
            // table gives an empty list.
            line += cursor->value(i).toText() + "|";
        }
        out.push_back(line);
    }
    return out;
}

// The consistency check's findings on the file, "" when it is clean.
std::string checkFindings(const std::string& path, const std::string& password = {}) {
    jet::OpenOptions o;
    o.password = password;
    auto db = jet::Database::open(path, o);
    const jet::CheckReport report = jet::checkDatabase(*db);
    // A report that is clean but has keys it could not verify still returns its text, so
    // unverifiable keys also fail a comparison with "".
    return report.clean() && report.keysNotVerifiable == 0 ? "" : report.text();
}

// Ids of the system tables differ between files only where their pages do;
// in these files they do not.
TEST(NewDatabase, Jet4HoldsWhatTheCatalogApiMakes) {
    REQUIRE_FIXTURES();
    tessel::testing::TempFolder dir;
    const std::string path = (dir.dir() / "new.mdb").string();
    // The .mdb ending makes this a Jet 4 file, as the format check just below requires.
    jet::createDatabase(path);
    auto ours = jet::Database::open(path);
    auto theirs = jet::Database::open(fixture(kCatalogApiFile));
    EXPECT_EQ(ours->format(), jet::Format::Jet4);
    // The new file must span as many pages as the catalog API's file.
    EXPECT_EQ(ours->pageCount(), theirs->pageCount());
    EXPECT_EQ(ours->sortOrder(), theirs->sortOrder());
    EXPECT_EQ(ours->codePage(), theirs->codePage());
    // ASSERT stops the test if the lists differ, so the loop below never asks either file for a
    // table it lacks.
    ASSERT_EQ(systemTables(*ours), systemTables(*theirs));
    EXPECT_TRUE(ours->userTableNames().empty());
    for (const std::string& t : systemTables(*theirs)) {
        SCOPED_TRACE(t);
        EXPECT_EQ(shape(*ours, t), shape(*theirs, t));
        // The two date columns are left out of the row comparison; every other column must match
        // value for value, row by row in storage order.
        EXPECT_EQ(rows(*ours, t, {"DateCreate", "DateUpdate"}),
                  rows(*theirs, t, {"DateCreate", "DateUpdate"}));
    }
    // Only property names are compared, in order; their values are not.
    auto names = [](const std::vector<jet::Property>& ps) {
        std::vector<std::string> n;
        for (const auto& p : ps)
            n.push_back(p.name);
        return n;
    };
    EXPECT_EQ(names(ours->databaseProperties()), names(theirs->databaseProperties()));
    // A new file holds no relationships and no queries.
    EXPECT_TRUE(ours->relationships().empty());
    EXPECT_TRUE(ours->queries().empty());
    EXPECT_EQ(checkFindings(path), "");
}

// Name -> Flags of every MSysObjects row.
std::map<std::string, std::string> catalogFlags(jet::Database& db) {
    std::map<std::string, std::string> out;
    auto cursor = db.openCursor("MSysObjects");
    while (cursor->next())
        out[cursor->value(2).toText()] = cursor->value(7).toText();
    return out;
}

TEST(NewDatabase, Ace12HoldsTheEngineSystemTablesOfTheSamples) {
    REQUIRE_FIXTURES();
    tessel::testing::TempFolder dir;
    const std::string path = (dir.dir() / "new.accdb").string();
    jet::createDatabase(path);
    auto ours = jet::Database::open(path);
    auto theirs = jet::Database::open(fixture(kAce12File));
    EXPECT_EQ(ours->format(), jet::Format::Ace12);
    const std::vector<std::string> engineTables = {"MSysObjects",
                                                   "MSysACEs",
                                                   "MSysQueries",
                                                   "MSysRelationships",
                                                   "MSysComplexColumns",
                                                   "MSysComplexType_UnsignedByte",
                                                   "MSysComplexType_Short",
                                                   "MSysComplexType_Long",
                                                   "MSysComplexType_IEEESingle",
                                                   "MSysComplexType_IEEEDouble",
                                                   "MSysComplexType_GUID",
                                                   "MSysComplexType_Decimal",
                                                   "MSysComplexType_Text",
                                                   "MSysComplexType_Attachment"};
    // Exact list, order included: no other system table may be made.
    EXPECT_EQ(systemTables(*ours), engineTables);
    const auto ourFlags = catalogFlags(*ours);
    const auto theirFlags = catalogFlags(*theirs);
    for (const std::string& t : engineTables) {
        SCOPED_TRACE(t);
        // Stops before at() is asked for a table the sample lacks, which would throw.
        ASSERT_NE(theirs->findTable(t), nullptr);
        EXPECT_EQ(ourFlags.at(t), theirFlags.at(t));
        // Columns by number, name, type and size (the sample's decimal
        // template column is a 9-byte variable one; ours is a plain Decimal);
        // indexes by name, flags and columns.
        auto columns = [&](jet::Database& db) {
            std::vector<std::string> out;
            const jet::TableDef& def = db.tableDef(t);
            for (const jet::Column& c : def.columns)
                out.push_back(std::to_string(c.columnNumber) + " " + c.name + " " +
                              jet::columnTypeName(c.typeCode) + " " +
                              (c.type() == jet::ColumnType::Decimal ? std::to_string(c.precision)
                                                                    : std::to_string(c.size)));
            for (const jet::Index& ix : def.indexes) {
                std::string line = "index " + ix.name + " " + std::to_string(ix.physicalFlags);
                for (const jet::IndexColumn& ic : ix.columns)
                    line += " " + ic.name;
                out.push_back(line);
            }
            out.push_back("type " + std::to_string(def.tableType));
            return out;
        };
        EXPECT_EQ(columns(*ours), columns(*theirs));
    }
    // Four rows beside one per engine table: 4 + 14 = 18 rows in MSysObjects.
    EXPECT_EQ(rows(*ours, "MSysObjects").size(), 4u + engineTables.size());
    EXPECT_EQ(checkFindings(path), "");
}

// mdbtools and mdb-reader open a new file of each format and read its catalog.
TEST(NewDatabase, OtherReadersOpenNewFiles) {
    // Only mdb-tables is looked for; mdb-export and mdb-ver are run on the assumption that they
    // come with it.
    if (jet::readers::findInPath("mdb-tables").empty()) GTEST_SKIP() << "mdbtools not installed";
    tessel::testing::TempFolder dir;
    for (const char* name : {"new.mdb", "new.accdb"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir.dir() / name).string();
        jet::createDatabase(path);
        // -S lists system tables as well and -1 puts one name per line, so the two catalog names
        // can be searched for in the output.
        auto tables = runProcess({"mdb-tables", "-S", "-1", path});
        ASSERT_TRUE(tables.ok()) << tables.err;
        EXPECT_NE(tables.out.find("MSysObjects"), std::string::npos);
        EXPECT_NE(tables.out.find("MSysRelationships"), std::string::npos);
        auto objects = runProcess({"mdb-export", path, "MSysObjects"});
        ASSERT_TRUE(objects.ok()) << objects.err;
        // The quotes make the search match a whole exported field rather than part of a longer
        // name.
        EXPECT_NE(objects.out.find("\"MSysDb\""), std::string::npos);
        auto ver = runProcess({"mdb-ver", path});
        // mdb-ver must name the format the file ending chose: JET4 for new.mdb, ACE12 for
        // new.accdb.
        EXPECT_EQ(ver.out, std::string(name) == std::string("new.mdb") ? "JET4\n" : "ACE12\n");
    }
}

TEST(NewDatabase, SystemIndexesAnswerLookups) {
    tessel::testing::TempFolder dir;
    const std::string path =
        writeImage(dir.dir(), "new.mdb", jet::newDatabaseImage(jet::Format::Jet4, {}, kCreated));
    auto db = jet::Database::open(path);
    // The test requires scanReason to stay empty for this primary-key lookup, and prints it when
    // it is not.
    jet::KeyLookup byId = db->findRows("MSysObjects", {{"Id", jet::Value{std::int64_t{4}}}});
    EXPECT_TRUE(byId.scanReason.empty()) << byId.scanReason;
    ASSERT_EQ(byId.rows.size(), 1u);
    // Column 2 of the found row is its name; id 4 must be MSysQueries.
    EXPECT_EQ(db->readRow("MSysObjects", byId.rows[0])[2].toText(), "MSysQueries");
    jet::KeyLookup byName =
        db->findRows("MSysObjects", {{"ParentId", jet::Value{std::int64_t{0x0F000000}}},
                                     {"Name", jet::Value{std::u16string(u"relationships")}}});
    EXPECT_TRUE(byName.scanReason.empty()) << byName.scanReason;
    EXPECT_EQ(byName.rows.size(), 1u);
    // 0x0F000001 is 251658241, the fifth id in the walk below; that object must have three rows in
    // MSysACEs.
    jet::KeyLookup aces = db->findRows("MSysACEs", {{"ObjectId", jet::Value{std::int64_t{0x0F000001}}}});
    EXPECT_TRUE(aces.scanReason.empty()) << aces.scanReason;
    EXPECT_EQ(aces.rows.size(), 3u);
    // The ordered walk of the primary key gives the ids in order.
    auto walk = db->openIndex("MSysObjects", "Id");
    std::vector<std::string> ids;
    while (walk->next())
        ids.push_back(db->readRow("MSysObjects", walk->location())[0].toText());
    // Ids come back as decimal text: 251658241 to 251658243 are 0x0F000001 to 0x0F000003 and
    // 268435456 is 0x10000000. As text "3" would sort after "268435456", so this order can only
    // come from numeric key order.
    EXPECT_EQ(ids, (std::vector<std::string>{"2", "3", "4", "5", "251658241", "251658242", "251658243",
                                             "268435456"}));
}

TEST(NewDatabase, Jet4PasswordIsKeptAndAskedFor) {
    tessel::testing::TempFolder dir;
    const std::string path = (dir.dir() / "locked.mdb").string();
    jet::NewDatabaseOptions o;
    // A non-ASCII last character; the wrong password below differs from it only there.
    o.password = "s3cret-Ä";
    jet::createDatabase(path, o);
    try {
        // Opening with no password must throw an Error of kind WrongPassword; returning counts as
        // a failure.
        jet::Database::open(path);
        ADD_FAILURE() << "opened without the password";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.kind(), jet::ErrorKind::WrongPassword);
    }
    jet::OpenOptions wrong;
    wrong.password = "s3cret-a";
    // Here any Error is accepted, not only WrongPassword.
    EXPECT_THROW(jet::Database::open(path, wrong), jet::Error);
    EXPECT_EQ(checkFindings(path, o.password), "");
    jet::OpenOptions right;
    right.password = o.password;
    // With the right password the new Jet 4 file shows four tables.
    EXPECT_EQ(jet::Database::open(path, right)->tables().size(), 4u);
    // The password never lies in the file as plain text.
    const auto bytes = readFile(path);
    const std::string raw(bytes.begin(), bytes.end());
    // Searches for the first four characters as UTF-16LE bytes. Each NUL is written \000 because
    // \0 followed by the digit 3 would be read as one octal escape, and the length 7 is given
    // because the literal holds NULs.
    EXPECT_EQ(raw.find(std::string("s\0003\000c\000r", 7)), std::string::npos);
}

TEST(NewDatabase, RefusalsLeaveNothingBehind) {
    tessel::testing::TempFolder dir;
    struct Case {
        const char* why;
        std::string name;
        std::string password;
        jet::ErrorKind kind;
    };
    // Limits the cases show: 256 characters is refused for an .accdb and 21 for an .mdb; endings
    // other than these two, or none, are refused as well.
    const Case cases[] = {
        {"password past 255 characters for an .accdb", "enc.accdb", std::string(256, 'p'),
         jet::ErrorKind::InvalidArgument},
        {"password past 20 characters", "long.mdb", std::string(21, 'p'), jet::ErrorKind::InvalidArgument},
        {"unknown ending", "new.xls", "", jet::ErrorKind::InvalidArgument},
        {"no ending", "new", "", jet::ErrorKind::InvalidArgument},
    };
    for (const Case& c : cases) {
        const std::string path = (dir.dir() / c.name).string();
        jet::NewDatabaseOptions o;
        o.password = c.password;
        try {
            jet::createDatabase(path, o);
            ADD_FAILURE() << c.why << ": created";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.why << ": " << e.what();
            // With an empty password the search is for "\x01" instead, since find of an empty
            // string returns 0 and would always fail the check.
            EXPECT_EQ(std::string(e.what()).find(o.password.empty() ? "\x01" : o.password), std::string::npos)
                << c.why << ": the message shows the password";
        }
        // A refusal must not leave even an empty file at the path.
        EXPECT_FALSE(fs::exists(path)) << c.why;
    }
    const std::string existing = (dir.dir() / "there.mdb").string();
    // A small text file stands at the path; createDatabase must refuse and leave these bytes as
    // they were.
    std::ofstream(existing) << "keep me";
    try {
        jet::createDatabase(existing);
        ADD_FAILURE() << "wrote over an existing file";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.kind(), jet::ErrorKind::InvalidArgument);
    }
    std::ifstream in(existing);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
    // A journal an earlier file of the name left would be played back into
    // the new file at its first open: nothing is made beside it, and the
    // journal stays as it was.
    const std::string orphaned = (dir.dir() / "gone.accdb").string();
    // Only the journal exists; the database file it is named after does not.
    std::ofstream(orphaned + "-journal") << "an earlier file's pages";
    try {
        jet::createDatabase(orphaned);
        ADD_FAILURE() << "made a file beside a journal";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.kind(), jet::ErrorKind::InvalidArgument);
    }
    EXPECT_FALSE(fs::exists(orphaned));
    std::ifstream journal(orphaned + "-journal");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(journal), {}), "an earlier file's pages");
    // The ending is matched without regard to case.
    EXPECT_EQ(jet::newDatabaseFormat("A.MDB"), jet::Format::Jet4);
    EXPECT_EQ(jet::newDatabaseFormat("b.AccDb"), jet::Format::Ace12);
}

// A user table of every creatable type, with indexes and rows, in both formats.
jet::FileTableSpec everyType() {
    jet::FileTableSpec t;
    t.name = "Every Type";
    // Text takes its size in bytes: 2 * 40 is room for 40 characters, which mdb-schema reports as
    // Text (40) below.
    t.columns = {
        jet::Column("ID", jet::ColumnType::Long),        jet::Column("Name", jet::ColumnType::Text, 2 * 40),
        jet::Column("Notes", jet::ColumnType::Memo),     jet::Column("Flag", jet::ColumnType::Boolean),
        jet::Column("Tiny", jet::ColumnType::Byte),      jet::Column("Small", jet::ColumnType::Integer),
        jet::Column("Price", jet::ColumnType::Currency), jet::Column("Ratio", jet::ColumnType::Single),
        jet::Column("Measure", jet::ColumnType::Double), jet::Column("When", jet::ColumnType::DateTime),
        jet::Column("Key", jet::ColumnType::GUID),       jet::Column("Raw", jet::ColumnType::Binary, 8),
        jet::Column("Picture", jet::ColumnType::OLE)};
    // The rows leave ID NULL; the expected rows below read 1 to 4 in it.
    t.columns[0].autoNumber = true;
    jet::IndexColumn id;
    id.columnNumber = 0;
    jet::IndexColumn name;
    name.columnNumber = 1;
    jet::IndexColumn when;
    // Column 9 is When, taken in descending order inside NameWhen.
    when.columnNumber = 9;
    when.ascending = false;
    t.indexes = {jet::FileIndexSpec{"PrimaryKey", {id}, true, true, false, true},
                 jet::FileIndexSpec{"NameWhen", {name, when}, false, true, true, false}};
    using jet::Value;
    // Three filled rows with i = 0, 1 and 2, so each column's values differ from row to row.
    for (int i = 0; i < 3; ++i) {
        std::vector<Value> r(t.columns.size());
        r[1] = Value{std::u16string(u"name ") + char16_t(u'a' + i)};
        r[2] = Value{std::u16string(u"a longer note")};
        r[3] = Value{i % 2 == 0};
        r[4] = Value{std::int64_t{200 + i}};
        r[5] = Value{std::int64_t{-300 * i}};
        r[6] = Value{jet::Currency{123456 * (i + 1)}};
        r[7] = Value{0.5f * static_cast<float>(i)};
        r[8] = Value{1.25 * i - 2};
        r[9] = Value{jet::DateTime{45000.5 + i}};
        // Zeroed, then only the first byte set to i + 1, so each row's GUID differs.
        jet::Guid g{};
        g.bytes[0] = static_cast<std::uint8_t>(i + 1);
        r[10] = Value{g};
        r[11] = Value{jet::Bytes{1, 2, static_cast<std::uint8_t>(i)}};
        r[12] = Value{jet::Bytes{0xFF, 0x00}};
        t.rows.push_back(r);
    }
    t.rows.push_back(std::vector<Value>(t.columns.size())); // all NULL but the autonumber
    return t;
}

// The difference between accessdump and mdb-reader on a table, "" when they
// agree or mdb-reader is not installed.
std::string modeDifference(const std::string& path, const std::string& table, const std::string& mode) {
    // Without the node reader nothing is compared and the result is "", as if both agreed.
    if (!jet::readers::whyNoNodeReader().empty()) return "";
    std::vector<std::string> theirs;
    // theirs holds only arguments for runNodeReader; ours starts with the accessdump program under
    // the build's bin folder.
    std::vector<std::string> ours = {(fs::path(TESSEL_BINARY_DIR) / "bin" / "accessdump").string()};
    // Both lists get the same mode, when one is given, then path and table, so the two readers are
    // asked the same thing.
    for (auto* args : {&theirs, &ours}) {
        if (!mode.empty()) args->push_back(mode);
        args->insert(args->end(), {path, table});
    }
    auto a = jet::readers::runNodeReader(theirs);
    auto b = runProcess(ours);
    if (!a.ok()) return "mdb-reader failed: " + a.err;
    if (!b.ok()) return "accessdump failed: " + b.err;
    // Compared line by line after splitLines; on a difference both outputs are returned for the
    // failure message.
    return jet::readers::splitLines(a.out) == jet::readers::splitLines(b.out)
               ? ""
               : "accessdump:\n" + b.out + "mdb-reader:\n" + a.out;
}

TEST(NewDatabase, UserTableOfEveryTypeReadsBackEverywhere) {
    tessel::testing::TempFolder dir;
    for (jet::Format format : {jet::Format::Jet4, jet::Format::Ace12}) {
        const std::string name = format == jet::Format::Jet4 ? "typed.mdb" : "typed.accdb";
        SCOPED_TRACE(name);
        // The table is built into the image together with the system tables, not added to an
        // existing file.
        const std::string path =
            writeImage(dir.dir(), name, jet::newDatabaseImage(format, {}, kCreated, {everyType()}));
        EXPECT_EQ(checkFindings(path), "");
        auto db = jet::Database::open(path);
        ASSERT_EQ(db->userTableNames(), std::vector<std::string>{"Every Type"});
        const std::vector<std::string> got = rows(*db, "Every Type");
        // Three filled rows and the all-NULL one.
        ASSERT_EQ(got.size(), 4u);
        // Row i = 0 traced: Flag true prints 1, Tiny 200, Small -300 * 0 = 0, Price 123456 prints
        // 12.3456, Ratio 0, Measure 1.25 * 0 - 2 = -2, Raw bytes 1, 2, 0 print 010200, Picture
        // ff00.
        EXPECT_EQ(got[0], "1|name a|a longer note|1|200|0|12.3456|0|-2|2023-03-15 12:00:00|"
                          "{00000001-0000-0000-0000-000000000000}|010200|ff00|");
        // The all-NULL row: ID 4 from the autonumber, Flag reads 0, every other column empty.
        EXPECT_EQ(got[3], "4|||0||||||||||");
        const jet::TableDef& def = db->tableDef("Every Type");
        // Four rows stored, and nextAutoNumber must read 4 after them.
        EXPECT_EQ(def.nextAutoNumber, 4u);
        EXPECT_EQ(def.storedRowCount, 4u);
        // The index walk gives the rows in key order: NameWhen skips the all-NULL row.
        auto walk = db->openIndex("Every Type", "NameWhen");
        std::vector<std::string> names;
        while (walk->next())
            names.push_back(db->readRow("Every Type", walk->location())[1].toText());
        EXPECT_EQ(names, (std::vector<std::string>{"name a", "name b", "name c"}));
        // ID 3 is the third row; the primary key must find it, and only it, without a scan.
        jet::KeyLookup pk = db->findRows("Every Type", {{"ID", jet::Value{std::int64_t{3}}}});
        EXPECT_TRUE(pk.scanReason.empty()) << pk.scanReason;
        EXPECT_EQ(pk.rows.size(), 1u);

        // The mdbtools checks run only where mdb-export is found.
        if (!jet::readers::findInPath("mdb-export").empty()) {
            // -H leaves the header out, so the line count equals the four rows.
            auto exported = runProcess({"mdb-export", "-H", path, "Every Type"});
            ASSERT_TRUE(exported.ok()) << exported.err;
            EXPECT_EQ(jet::readers::splitLines(exported.out).size(), 4u);
            EXPECT_NE(exported.out.find("\"name b\""), std::string::npos) << exported.out;
            // Schema lines put tabs between the bracketed name and the type; Name's 80 bytes
            // appear as Text (40).
            auto schema = runProcess({"mdb-schema", "-T", "Every Type", path, "access"});
            ASSERT_TRUE(schema.ok()) << schema.err;
            for (const char* expect :
                 {"[Name]\t\t\tText (40)", "[Measure]\t\t\tDouble", "[Notes]\t\t\tMemo/Hyperlink"})
                EXPECT_NE(schema.out.find(expect), std::string::npos) << expect << "\n" << schema.out;
        }
        // accessdump and mdb-reader must agree both in --columns mode and in the plain listing.
        EXPECT_EQ(modeDifference(path, "Every Type", "--columns"), "");
        EXPECT_EQ(modeDifference(path, "Every Type", ""), "");
    }
}

} // namespace

namespace {

std::string providerText(const std::string& provider, const std::string& path,
                         const std::string& password = {}) {
    // Builds a connection text; with no password the password field is still present, empty.
    return "Provider=" + provider + ";Data Source=" + path + ";Jet OLEDB:Database Password=" + password + ";";
}

// The catalog's creation call, as the Access driver makes it: the format by
// the file's name, the password from the text, every refusal an AdoError
// that leaves no file behind.
TEST(NewDatabase, CatalogCreatesFromAConnectionText) {
    using jet::ado::AdoError;
    using jet::ado::ErrorCode;
    tessel::testing::TempFolder dir;
    const std::string mdb = (dir.dir() / "made.mdb").string();
    // The format comes from the .mdb ending, not from the ACE provider name, as the Jet4 check
    // below shows.
    jet::ado::Catalog::create(providerText("Microsoft.ACE.OLEDB.12.0", mdb, "pw"));
    try {
        jet::ado::Connection without;
        // Opening without the password from the creation text must throw WrongPassword.
        without.open(providerText("Microsoft.Jet.OLEDB.4.0", mdb));
        ADD_FAILURE() << "opened without the password the text gave";
    } catch (const AdoError& e) {
        EXPECT_EQ(e.code(), ErrorCode::WrongPassword);
    }
    jet::ado::Connection conn;
    conn.open(providerText("Microsoft.Jet.OLEDB.4.0", mdb, "pw"));
    jet::ado::Catalog catalog(conn);
    // A new file holds only system tables.
    for (const auto& t : catalog.tables())
        EXPECT_EQ(t.type, "SYSTEM TABLE") << t.name;
    // The engine opens the same file with the password and must read it as Jet 4.
    EXPECT_EQ(jet::Database::open((dir.dir() / "made.mdb").string(),
                                  [] {
                                      jet::OpenOptions o;
                                      o.password = "pw";
                                      return o;
                                  }())
                  ->format(),
              jet::Format::Jet4);

    const std::string accdb = (dir.dir() / "made.accdb").string();
    // The reverse pairing: a Jet provider with an .accdb ending gives ACE 12.
    jet::ado::Catalog::create(providerText("Microsoft.Jet.OLEDB.4.0", accdb));
    EXPECT_EQ(jet::Database::open(accdb)->format(), jet::Format::Ace12);

    struct Case {
        const char* why;
        std::string text;
        ErrorCode code;
    };
    const std::string fresh = (dir.dir() / "fresh.accdb").string();
    // Each case must be refused without creating anything: an existing file, a password of 9 + 250
    // = 259 characters for an .accdb, a .txt ending, an unknown provider, and a text with no Data
    // Source.
    const Case cases[] = {
        {"existing file", providerText("Microsoft.ACE.OLEDB.12.0", mdb), ErrorCode::CannotCreate},
        {"password past 255 characters for an .accdb",
         providerText("Microsoft.ACE.OLEDB.12.0", fresh, "hidden-pw" + std::string(250, 'x')),
         ErrorCode::CannotCreate},
        {"other ending", providerText("Microsoft.ACE.OLEDB.12.0", (dir.dir() / "x.txt").string()),
         ErrorCode::CannotCreate},
        {"unknown provider", providerText("SQLOLEDB", fresh), ErrorCode::UnknownProvider},
        {"no data source", "Provider=Microsoft.ACE.OLEDB.12.0;", ErrorCode::BadConnectionText},
    };
    // made.mdb's bytes before the refusals, so the existing-file case can be shown to leave it
    // alone.
    const auto before = readFile(mdb);
    for (const Case& c : cases) {
        try {
            jet::ado::Catalog::create(c.text);
            ADD_FAILURE() << c.why << ": created";
        } catch (const AdoError& e) {
            EXPECT_EQ(e.code(), c.code) << c.why << ": " << e.what();
            // No message may repeat the password, here found by its "hidden-pw" start.
            EXPECT_EQ(std::string(e.what()).find("hidden-pw"), std::string::npos) << c.why;
        }
    }
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(dir.dir() / "x.txt"));
    EXPECT_EQ(readFile(mdb), before);
}

} // namespace

namespace {

// The catalog's column definitions become engine columns with the sizes and
// rules the driver relies on, and a table made of them reads back with the
// same types and sizes through the catalog.
TEST(NewDatabase, CatalogColumnsBecomeEngineColumns) {
    using jet::ado::CatalogColumn;
    struct Case {
        int type;
        long definedSize;
        int precision, scale;
        bool autoIncrement;
        jet::ColumnType want;
        int size; // stored bytes (Decimal: precision)
        bool fixed;
    };
    // The expected size is stored bytes, or precision for Decimal: text of 40 gives 80 bytes, text
    // with no size 255 characters or 510 bytes, code 129 of 10 gives 20 fixed bytes.
    const Case cases[] = {
        {202, 40, 0, 0, false, jet::ColumnType::Text, 80, false},
        {202, 0, 0, 0, false, jet::ColumnType::Text, 510, false}, // no size: 255 characters
        {129, 10, 0, 0, false, jet::ColumnType::Text, 20, true},
        {203, 0, 0, 0, false, jet::ColumnType::Memo, 0, false},
        {17, 0, 0, 0, false, jet::ColumnType::Byte, 1, true},
        {2, 0, 0, 0, false, jet::ColumnType::Integer, 2, true},
        {3, 0, 0, 0, true, jet::ColumnType::Long, 4, true},
        {4, 0, 0, 0, false, jet::ColumnType::Single, 4, true},
        {5, 0, 0, 0, false, jet::ColumnType::Double, 8, true},
        {6, 0, 0, 0, false, jet::ColumnType::Currency, 8, true},
        {7, 0, 0, 0, false, jet::ColumnType::DateTime, 8, true},
        {11, 0, 0, 0, false, jet::ColumnType::Boolean, 0, true},
        {72, 0, 0, 0, true, jet::ColumnType::GUID, 16, true},
        {204, 16, 0, 0, false, jet::ColumnType::Binary, 16, false},
        {205, 0, 0, 0, false, jet::ColumnType::OLE, 0, false},
        {131, 0, 12, 3, false, jet::ColumnType::Decimal, 12, true},
        {131, 0, 0, 0, false, jet::ColumnType::Decimal, 18, true}, // no precision: 18
    };
    jet::FileTableSpec table;
    table.name = "Made";
    for (const Case& c : cases) {
        CatalogColumn in;
        // Names c0, c1 and on follow the case order, so column i below is case i.
        in.name = "c" + std::to_string(table.columns.size());
        in.type = c.type;
        in.definedSize = c.definedSize;
        in.precision = c.precision;
        in.numericScale = c.scale;
        in.autoIncrement = c.autoIncrement;
        // newColumn turns each catalog definition into an engine column; none of these may throw.
        table.columns.push_back(jet::ado::newColumn(in));
    }
    tessel::testing::TempFolder dir;
    const std::string path =
        writeImage(dir.dir(), "made.accdb", jet::newDatabaseImage(jet::Format::Ace12, {}, kCreated, {table}));
    {
        // Closed before the connection opens the file (a connection may hold it alone).
        auto db = jet::Database::open(path);
        const jet::TableDef& def = db->tableDef("Made");
        ASSERT_EQ(def.columns.size(), std::size(cases));
        for (std::size_t i = 0; i < def.columns.size(); ++i) {
            const jet::Column& got = def.columns[i];
            const Case& c = cases[i];
            SCOPED_TRACE("type code " + std::to_string(c.type));
            EXPECT_EQ(got.type(), c.want);
            // Decimal is checked by precision: 12 when given, 18 when left at 0.
            EXPECT_EQ(got.type() == jet::ColumnType::Decimal ? got.precision : got.size, c.size);
            EXPECT_EQ(got.fixedLength, c.fixed);
            // autoIncrement must show up as one of the two engine flags, and neither may be set
            // when it was not asked for.
            EXPECT_EQ(got.autoNumber || got.autoGuid, c.autoIncrement);
            if (c.type == 131) {
                // Scale is checked only for the two Decimal cases, 3 and 0.
                EXPECT_EQ(got.scale, c.scale);
            }
        }
    }
    jet::ado::Connection conn;
    conn.open(providerText("Microsoft.ACE.OLEDB.12.0", path));
    jet::ado::Catalog catalog(conn);
    const jet::ado::CatalogTable* made = catalog.table("Made");
    ASSERT_NE(made, nullptr);
    // Column c1 was made with no size and must read back through the catalog as 255 characters.
    EXPECT_EQ(made->columns[1].definedSize, 255);
    EXPECT_EQ(made->columns[2].type, 202) << "fixed-length text reads as text";
    // Column c6 is the Long made with autoIncrement.
    EXPECT_TRUE(made->columns[6].autoIncrement);

    struct Refused {
        const char* why;
        int type;
        long definedSize;
        int precision, scale;
        bool autoIncrement;
    };
    // Refused definitions: the type codes labelled big integer, date text and BSTR, no type at
    // all, text of 256, binary of 511, precision 29, scale above precision, and autoIncrement on
    // text.
    const Refused refused[] = {
        {"big integer", 20, 0, 0, 0, false},
        {"date text", 133, 0, 0, 0, false},
        {"BSTR", 8, 0, 0, 0, false},
        {"no type", 0, 0, 0, 0, false},
        {"text of 256", 202, 256, 0, 0, false},
        {"binary of 511", 204, 511, 0, 0, false},
        {"precision 29", 131, 0, 29, 0, false},
        {"scale over precision", 131, 0, 4, 5, false},
        {"counting text", 202, 10, 0, 0, true},
    };
    for (const Refused& r : refused) {
        CatalogColumn in;
        in.name = "bad";
        in.type = r.type;
        in.definedSize = r.definedSize;
        in.precision = r.precision;
        in.numericScale = r.scale;
        in.autoIncrement = r.autoIncrement;
        try {
            jet::ado::newColumn(in);
            // newColumn must throw; returning means the definition was accepted.
            ADD_FAILURE() << r.why << ": accepted";
        } catch (const jet::ado::AdoError& e) {
            EXPECT_EQ(e.code(), jet::ado::ErrorCode::InvalidColumn) << r.why;
            // The message must name the column, in single quotes.
            EXPECT_NE(std::string(e.what()).find("'bad'"), std::string::npos) << r.why;
        }
    }
}

} // namespace
