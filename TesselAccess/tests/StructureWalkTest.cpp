// Tests of reading an Access database's structure through the driver: on
// every sample file the engine opens, GetDatabaseInfo gives the tables,
// fields, indexes, foreign keys and queries the engine's catalog holds, with
// linked tables and queries switched on and off and names only; the
// selected-table map; the table set's cursor; the table object (names with
// ".", names only, lookups, descriptions, links that cannot be read and the
// message they give); and the saved queries left out of a structure.
#include "AccessCatalog.h"
#include "AccessFiles.h"
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessForeignKeyInfo.h"
#include "CTLAccessIndexInfo.h"
#include "CTLAccessQuery.h"
#include "CTLAccessTable.h"
#include "CTLAccessTableSet.h"
#include "TesselAccess.h"

#include <gtest/gtest.h>

namespace {

using accessfiles::Fixture;
using accessfiles::MessageCatcher;
using accessfiles::ScratchFolder;
using accessfiles::Text;
using accessfiles::ErrorNumberOf;

// Fixture for every test below; SetUp asserts that TLAccessInit with an empty CString succeeds, so
// a failed start stops the test before its body runs.
class AccessStructureTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TLAccessInit(CString())); }
};

// Catalog entry types the structure walk keeps. Any other type is passed over, which is why the
// walked list in TableSetCursor is shorter than catalog.tables().
bool IsWalked(const jet::ado::CatalogTable& table) {
    return table.type == "TABLE" || table.type == "LINK" || table.type == "PASS-THROUGH";
}

// A subset of IsWalked. Only these entries are dropped when linked tables are switched off, and
// only these can be unreadable links.
bool IsLink(const jet::ado::CatalogTable& table) {
    return table.type == "LINK" || table.type == "PASS-THROUGH";
}

// The query texts as a description keeps them.
CString StoredSql(const std::string& text, bool trimLeft) {
    CString sql = Text(text);
    // Each CR LF becomes one space, and the right trim then drops trailing blanks: "SELECT * FROM
    // [Orders]\r\nWHERE [Id] > 1;  " becomes "SELECT * FROM [Orders] WHERE [Id] > 1;".
    sql.Replace(u"\r\n", u" ");
    sql.TrimRight();
    // The left trim applies to procedures only; view texts keep their leading blanks.
    if (trimLeft) sql.TrimLeft();
    return sql;
}

// One sample file path and its password, which is an empty CString when the file has none.
struct SampleFile {
    std::string path;
    CString password;
};

// Every sample file, with the password the README gives for those that
// have one.
std::vector<SampleFile> SampleFiles() {
    std::vector<SampleFile> files;
    const std::filesystem::path root = Fixture("");
    // With no fixture folder the list is empty, and EverySampleFileReadsAsTheEngineReadsIt skips.
    if (!std::filesystem::exists(root)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".mdb" && ext != ".accdb") continue;
        // The password is chosen only by a substring in the file name.
        const bool secret = entry.path().filename().string().find("with-password") != std::string::npos ||
                            entry.path().filename().string().find("office-agile") != std::string::npos;
        files.push_back({entry.path().string(), secret ? CString(u"password") : CString()});
    }
    // Sorting by path gives a fixed file order whatever order the directory iteration yields, so a
    // failure names the same file on each run.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return files;
}

// The engine's catalog of a file, or nullptr when the engine cannot open it.
std::unique_ptr<jet::ado::Catalog> EngineCatalog(const SampleFile& file, jet::ado::Connection& connection) {
    try {
        // Uses the connection text the driver itself formats from the ACE pattern, path and
        // password, then appends "Mode=Read;" so the engine opens the file read-only.
        connection.open(CTLAccessDatabaseConnection::FormatConnectionText(
                            CTLAccessDatabaseConnection::kAcePattern, Text(file.path), file.password)
                            .ToUtf8() +
                        "Mode=Read;");
        return std::make_unique<jet::ado::Catalog>(connection);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The structure of a file compared with the engine's catalog.
void ExpectStructure(const jet::ado::Catalog& catalog, CTLDatabaseInfo& structure, int linked, int queries,
                     int namesOnly, const std::vector<CString>& unreadableLinks, const std::string& where) {
    // t steps through structure.Tables in lock step with the filtered catalog tables, so both
    // lists must hold the same tables in the same order.
    size_t t = 0;
    for (const jet::ado::CatalogTable& table : catalog.tables()) {
        // The filter that GetDatabaseInfo must also apply: non-walked types are left out, and so
        // are links when linked is 0.
        if (!IsWalked(table) || (!linked && IsLink(table))) continue;
        // The ASSERT stops before structure.Tables[t] could index past the end.
        ASSERT_LT(t, structure.Tables.size()) << where << ": missing " << table.name;
        CTLTableInfo& read = *structure.Tables[t++];
        const std::string at = where + " " + table.name;
        EXPECT_EQ(read.GetSrcName(), Text(table.name)) << at;
        EXPECT_EQ(read.GetName(), Text(table.name)) << at;
        // Each table description must point back to the structure that holds it.
        EXPECT_EQ(read.GetDatabase(), &structure) << at;
        // Links the engine reports as unreadable are expected to come back with no detail at all.
        const bool unreadable = std::find(unreadableLinks.begin(), unreadableLinks.end(), Text(table.name)) !=
                                unreadableLinks.end();
        // In names-only mode, or for an unreadable link, fields, indexes and foreign keys must all
        // be empty. The continue skips the per-column checks.
        if (namesOnly || unreadable) {
            EXPECT_TRUE(read.Fields.empty() && read.Indexes.empty() && read.ForeignKeys.empty()) << at;
            continue;
        }
        // Fields are compared by position, so the driver must keep the catalog's column order.
        // Nullable and auto-increment are 0/1 ints on the driver side.
        ASSERT_EQ(read.Fields.size(), table.columns.size()) << at;
        for (size_t f = 0; f < table.columns.size(); ++f) {
            EXPECT_EQ(read.Fields[f]->GetSrcName(), Text(table.columns[f].name)) << at;
            EXPECT_EQ(read.Fields[f]->GetNULLable(), table.columns[f].nullable ? 1 : 0) << at;
            EXPECT_EQ(read.Fields[f]->GetAutoIncrement(), table.columns[f].autoIncrement ? 1 : 0) << at;
        }
        ASSERT_EQ(read.Indexes.size(), table.indexes.size()) << at;
        for (size_t i = 0; i < table.indexes.size(); ++i) {
            EXPECT_EQ(read.Indexes[i]->GetName(), Text(table.indexes[i].name)) << at;
            EXPECT_EQ(read.Indexes[i]->Fields.size(), table.indexes[i].columns.size()) << at;
            // Every index must be the Access subclass; the ASSERT ends this table's checks if it
            // is not.
            auto* index = dynamic_cast<CTLAccessIndexInfo*>(read.Indexes[i].get());
            ASSERT_NE(index, nullptr) << at;
            // Through the base, as the engine asks it.
            EXPECT_EQ(read.Indexes[i]->GetForeignKey(), table.indexes[i].foreignKey ? 1 : 0) << at;
        }
        // Expected foreign keys are the catalog keys of the type tested here whose related table
        // is a different table. A key relating a table to itself (compared ignoring case) is not
        // expected among ForeignKeys.
        std::vector<CString> keys;
        for (const jet::ado::CatalogKey& key : table.keys)
            if (key.type == 2 && Text(key.relatedTable).CompareNoCase(Text(table.name)) != 0)
                keys.push_back(Text(key.name));
        ASSERT_EQ(read.ForeignKeys.size(), keys.size()) << at;
        for (size_t k = 0; k < keys.size(); ++k) {
            EXPECT_EQ(read.ForeignKeys[k]->GetName(), keys[k]) << at;
            // GetRefTableID must equal the ID of the table in this same structure that carries the
            // referenced source name. If no such table is in the structure, it must be an empty
            // CString.
            EXPECT_EQ(read.ForeignKeys[k]->GetRefTableID(),
                      structure.GetTableBySrcName(read.ForeignKeys[k]->GetRefTableName())
                          ? structure.GetTableBySrcName(read.ForeignKeys[k]->GetRefTableName())->GetID()
                          : CString())
                << at << ": linked to the table it refers to";
        }
    }
    // Fails when the structure holds tables left over after every kept catalog table was matched.
    EXPECT_EQ(t, structure.Tables.size()) << where << ": tables the catalog does not hold";

    // Expected queries as (name, stored SQL) pairs: all kept views first, then all kept
    // procedures, in catalog order.
    std::vector<std::pair<CString, CString>> expected;
    // No queries are expected when queries are not asked for or in names-only mode.
    if (queries && !namesOnly) {
        // A view is kept only when the engine read it without error and it takes no parameters.
        // Its text is trimmed on the right only.
        for (const jet::ado::CatalogQuery& view : catalog.views())
            if (view.error.empty() && view.command.parameterCount == 0)
                expected.emplace_back(Text(view.name), StoredSql(view.command.commandText, false));
        // A procedure also needs a name that does not start with '~' and a left-trimmed text whose
        // first six letters are "select" ignoring case. For example "   select [Id] FROM [Orders]"
        // is kept, while "UPDATE ..." is dropped.
        for (const jet::ado::CatalogQuery& procedure : catalog.procedures()) {
            const CString sql = StoredSql(procedure.command.commandText, true);
            if (procedure.error.empty() && procedure.command.parameterCount == 0 &&
                procedure.name[0] != '~' && sql.Left(6).CompareNoCase(u"select") == 0)
                expected.emplace_back(Text(procedure.name), sql);
        }
    }
    // Queries are compared by position, so their order must match too.
    ASSERT_EQ(structure.Queries.size(), expected.size()) << where;
    for (size_t q = 0; q < expected.size(); ++q) {
        EXPECT_EQ(structure.Queries[q]->GetSrcName(), expected[q].first) << where;
        EXPECT_EQ(structure.Queries[q]->GetName(), expected[q].first) << where;
        EXPECT_EQ(structure.Queries[q]->GetSQL(), expected[q].second) << where;
        EXPECT_EQ(structure.Queries[q]->GetDBType(), DB_ACCESS) << where;
    }
}

// Runs each file the engine can open through all eight combinations of linked tables, read queries
// and names-only, and compares each result with the engine's catalog.
TEST_F(AccessStructureTest, EverySampleFileReadsAsTheEngineReadsIt) {
    const std::vector<SampleFile> files = SampleFiles();
    // Without any sample files there is nothing to compare.
    if (files.empty()) GTEST_SKIP() << "no sample files";
    int opened = 0, links = 0, queries = 0;
    for (const SampleFile& file : files) {
        jet::ado::Connection engine;
        const auto catalog = EngineCatalog(file, engine);
        // Files the engine cannot open are skipped and are not counted in opened.
        if (!catalog) continue;
        ++opened;
        // Counts readable views across all files, only for the final check that some saved queries
        // exist.
        for (const auto& view : catalog->views())
            queries += view.error.empty() ? 1 : 0;
        for (int linked = 0; linked <= 1; ++linked) {
            for (int readQueries = 0; readQueries <= 1; ++readQueries) {
                for (int namesOnly = 0; namesOnly <= 1; ++namesOnly) {
                    // Each of the eight runs builds its own settings and connection from the file
                    // path and password.
                    CTLAccessDatabaseConnectionInfo settings;
                    settings.SetDatabaseName(Text(file.path));
                    settings.SetUserPass(file.password);
                    settings.SetUseLinkedTables(linked);
                    settings.SetReadQueries(readQueries);
                    CTLAccessDatabaseConnection connection;
                    connection.Create(&settings, 1);
                    // Created before GetDatabaseInfo so that the messages raised by the walk are
                    // the ones counted below.
                    MessageCatcher messages;
                    CTLDatabaseInfo* structure = connection.GetDatabaseInfo(1, namesOnly);
                    ASSERT_NE(structure, nullptr);
                    EXPECT_EQ(structure->GetDBType(), DB_ACCESS);
                    // Every file and every combination must report these symbols and this
                    // replacement.
                    EXPECT_EQ(structure->GetGarbageSymbols(), u"[]!'`");
                    EXPECT_EQ(structure->GetGarbageReplace(), u"_");
                    // A link the engine cannot follow: one message each, when
                    // its fields are read.
                    std::vector<CString> unreadable;
                    // The unreadable links are the catalog's link entries that carry an engine
                    // error.
                    for (const auto& table : catalog->tables())
                        if (IsLink(table) && !table.error.empty()) unreadable.push_back(Text(table.name));
                    links += linked && !namesOnly ? static_cast<int>(unreadable.size()) : 0;
                    // Messages come only when links are included and their fields are read: one
                    // per unreadable link. Otherwise there must be none.
                    EXPECT_EQ(messages.Messages.size(), linked && !namesOnly ? unreadable.size() : 0u)
                        << file.path;
                    ExpectStructure(*catalog, *structure, linked, readQueries, namesOnly, unreadable,
                                    file.path + " linked " + std::to_string(linked) + " queries " +
                                        std::to_string(readQueries) + " names only " +
                                        std::to_string(namesOnly));
                }
            }
        }
        // Queries are not read when the caller does not ask for them.
        CTLAccessDatabaseConnection connection;
        // The connection is built through the other Create overload with no settings object.
        connection.Create(u"", u"", u"", Text(file.path), u"", file.password, 0);
        MessageCatcher quiet;
        // With 0 as GetDatabaseInfo's first argument, the query list must be empty for every file.
        EXPECT_TRUE(connection.GetDatabaseInfo(0, 0)->Queries.empty()) << file.path;
    }
    // A floor on how many fixtures the engine must open, so that a broken engine setup cannot pass
    // by skipping every file.
    EXPECT_GE(opened, 25) << "the engine opens most of the sample files";
    EXPECT_GT(queries, 0) << "some files hold saved queries";
    (void)links;
}

// Checks the same linking file twice: once with its link target beside it and once alone, each
// with linked tables switched off and on.
TEST_F(AccessStructureTest, LinkedTablesFollowedOrLeftOut) {
    const std::string linker = Fixture("jackcess/V2007/linkerTestV2007.accdb");
    const std::string linkee = Fixture("jackcess/linkeeTest.accdb");
    REQUIRE_ACCESS_FIXTURE(linker);
    REQUIRE_ACCESS_FIXTURE(linkee);
    // The link's target beside the linking file, where the engine looks.
    ScratchFolder reachable;
    // The linker and linkee are copied into one folder, so the link's target can be found there.
    const std::string linkerCopy = reachable.copy(linker);
    reachable.copy(linkee);
    // And the linking file alone.
    ScratchFolder alone;
    // This folder holds the linker only, so every link points at a missing file.
    const std::string lonely = alone.copy(linker);

    for (const std::string& file : {linkerCopy, lonely}) {
        jet::ado::Connection engine;
        // The engine's own catalog of each copy provides the local and linked table names to
        // expect.
        engine.open("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=\"" + file + "\";Mode=Read");
        const jet::ado::Catalog catalog(engine);
        std::vector<CString> local, linked;
        for (const auto& table : catalog.tables()) {
            if (table.type == "TABLE") local.push_back(Text(table.name));
            if (IsLink(table)) linked.push_back(Text(table.name));
        }
        // The fixture must actually hold links, or the checks below would prove nothing.
        ASSERT_FALSE(linked.empty()) << file;
        for (int useLinked = 0; useLinked <= 1; ++useLinked) {
            CTLAccessDatabaseConnection connection;
            connection.Create(u"", u"", u"", Text(file), u"", u"", 0);
            connection.SetUseLinkedTables(useLinked);
            MessageCatcher messages;
            CTLDatabaseInfo* structure = connection.GetDatabaseInfo(1, 0);
            // Expected table count: the local tables, plus the links only when they are followed.
            EXPECT_EQ(structure->GetTableCount(),
                      static_cast<int>(local.size() + (useLinked ? linked.size() : 0)));
            for (const CString& name : linked) {
                CTLTableInfo* table = structure->GetTableBySrcName(name);
                EXPECT_EQ(table != nullptr, useLinked == 1) << name.ToUtf8();
                if (!table) continue;
                // A followed link has fields only when its target is present. In the lonely copy
                // it is listed but empty.
                EXPECT_EQ(table->Fields.empty(), file == lonely)
                    << name.ToUtf8() << ": followed to its target when it is there";
            }
            // Messages are expected only for links that are followed but cannot be reached: one
            // per link.
            const size_t expectedMessages = useLinked && file == lonely ? linked.size() : 0;
            ASSERT_EQ(messages.Messages.size(), expectedMessages) << file;
            for (const auto& message : messages.Messages) {
                EXPECT_EQ(message.caption, TLAccessGetVer());
                // Each message text must contain the first link's name.
                EXPECT_NE(message.text.Find(linked.front()), -1) << "names the table";
                // The message style must carry the error icon bit.
                EXPECT_NE(message.style & tl::MB_ICONERROR, 0u);
            }
        }
    }
}

// Checks that only the tables named in the settings' selection map are walked, with full detail.
TEST_F(AccessStructureTest, SelectedTablesOnly) {
    const std::string file = Fixture("jackcess/V2003/indexTestV2003.mdb");
    REQUIRE_ACCESS_FIXTURE(file);
    CTLAccessDatabaseConnectionInfo settings;
    settings.SetDatabaseName(Text(file));
    settings.GetSelectedTables()[u"Table2"] = u"Table2";
    settings.GetSelectedTables()[u"table3"] = u"table3"; // the map's names match exactly
    CTLAccessDatabaseConnection connection;
    connection.Create(&settings, 1);
    CTLDatabaseInfo* structure = connection.GetDatabaseInfo(1, 0);
    // Exactly one table results, so the lower-case entry matches no table.
    ASSERT_EQ(structure->GetTableCount(), 1);
    EXPECT_EQ(structure->Tables[0]->GetSrcName(), u"Table2");
    // A selected table still has its fields read.
    EXPECT_FALSE(structure->Tables[0]->Fields.empty());
}

TEST_F(AccessStructureTest, TableSetCursor) {
    const std::string file = Fixture("jackcess/V2003/indexTestV2003.mdb");
    const std::string empty = Fixture("jackcess/emptyJet4.mdb");
    REQUIRE_ACCESS_FIXTURE(file);
    REQUIRE_ACCESS_FIXTURE(empty);
    CTLAccessDatabaseConnection connection;
    connection.Create(u"", u"", u"", Text(file), u"", u"", 0);
    CTLAccessTableSet set;
    set.Create(&connection);
    EXPECT_EQ(set.GetDatabaseConnection(), &connection);

    std::vector<CString> walked;
    // MoveFirst and MoveNext return nonzero while the cursor stands on a table and 0 once it
    // passes the end.
    for (int more = set.MoveFirst(); more; more = set.MoveNext())
        walked.push_back(set.GetTableName());
    EXPECT_TRUE(set.GetEOF());
    // Past the end, MoveNext keeps returning 0.
    EXPECT_EQ(set.MoveNext(), 0);
    std::vector<CString> expected;
    for (const auto& table : set.GetCatalog().tables())
        if (IsWalked(table)) expected.push_back(Text(table.name));
    ASSERT_GE(expected.size(), 3u);
    EXPECT_EQ(walked, expected) << "user tables in catalog order, system tables passed over";
    // The catalog holds more entries than the set walks.
    EXPECT_LT(expected.size(), set.GetCatalog().tables().size());

    // Backwards from the end, and past the first table.
    std::vector<CString> back;
    // MovePrev from past the end lands on the last table and walks back. The expected result is
    // the exact reverse of the forward walk.
    for (int more = set.MovePrev(); more; more = set.MovePrev())
        back.push_back(set.GetTableName());
    EXPECT_EQ(back, std::vector<CString>(expected.rbegin(), expected.rend()));
    EXPECT_TRUE(set.GetEOF()) << "past the first table the cursor stands past the end";
    // Reading a name while past the end is reported as ACCESS_ERR_NO_OBJECT, as caught by
    // ErrorNumberOf.
    EXPECT_EQ(ErrorNumberOf([&] { set.GetTableName(); }), ACCESS_ERR_NO_OBJECT);

    // MoveTo matches ignoring case: the lower-cased second name finds expected[1] and returns 1.
    EXPECT_EQ(set.MoveTo(CString(expected[1]).MakeLower()), 1);
    EXPECT_EQ(set.GetTableName(), expected[1]);
    // An empty name returns 0 without moving the cursor.
    EXPECT_EQ(set.MoveTo(u""), 0);
    EXPECT_EQ(set.GetTableName(), expected[1]) << "an empty name leaves the cursor";
    // An unknown name returns 0 and, unlike the empty name, puts the cursor on the first table.
    EXPECT_EQ(set.MoveTo(u"NoSuchTable"), 0);
    EXPECT_EQ(set.GetTableName(), expected[0]) << "a miss leaves the cursor on the first table";

    const std::string properties = Fixture("jackcess/V2003/testIndexPropertiesV2003.mdb");
    // This check runs only when that fixture exists.
    if (std::filesystem::exists(properties)) {
        CTLAccessDatabaseConnection other;
        other.Create(u"", u"", u"", Text(properties), u"", u"", 0);
        CTLAccessTableSet dotted;
        dotted.Create(&other);
        // A "." in the requested name is read as "_", so "TableUnique2.temp" finds
        // "TableUnique2_temp".
        EXPECT_EQ(dotted.MoveTo(u"TableUnique2.temp"), 1);
        EXPECT_EQ(dotted.GetTableName(), u"TableUnique2_temp");
    }

    CTLAccessDatabaseConnection nothing;
    nothing.Create(u"", u"", u"", Text(empty), u"", u"", 0);
    CTLAccessTableSet none;
    none.Create(&nothing);
    // A file without user tables gives 0 from MoveFirst and is at EOF at once. Its structure holds
    // no tables.
    EXPECT_EQ(none.MoveFirst(), 0);
    EXPECT_TRUE(none.GetEOF());
    EXPECT_EQ(nothing.GetDatabaseInfo(1, 0)->GetTableCount(), 0);

    // A set over no connection, or a closed one.
    CTLAccessTableSet unbound;
    // A set never bound to a connection, or bound with nullptr, reports ACCESS_ERR_NO_OBJECT.
    EXPECT_EQ(ErrorNumberOf([&] { unbound.MoveFirst(); }), ACCESS_ERR_NO_OBJECT);
    EXPECT_EQ(ErrorNumberOf([&] { unbound.Create(nullptr); }), ACCESS_ERR_NO_OBJECT);
    CTLAccessDatabaseConnection closed;
    // A connection that was never Created is an engine error, both for binding a set and for
    // GetDatabaseInfo.
    EXPECT_EQ(ErrorNumberOf([&] { unbound.Create(&closed); }), ACCESS_ERR_ENGINE);
    EXPECT_EQ(ErrorNumberOf([&] { closed.GetDatabaseInfo(1, 0); }), ACCESS_ERR_ENGINE);
    // A table without fields is refused before anything is made.
    CTLAccessTableInfo noFields;
    noFields.SetName(u"Empty");
    // Both a table without fields and nullptr give ACCESS_ERR_NO_FIELDS.
    EXPECT_EQ(ErrorNumberOf([&] { set.AddTableEx(&noFields, 1); }), ACCESS_ERR_NO_FIELDS);
    EXPECT_EQ(ErrorNumberOf([&] { set.AddTableEx(nullptr, 1); }), ACCESS_ERR_NO_FIELDS);
}

// Checks CTLAccessTable binding in names-only and full mode, its lookups and range errors, the
// descriptions it builds, the changes that do nothing, and the guards on Add calls.
TEST_F(AccessStructureTest, TableObject) {
    const std::string file = Fixture("jackcess/V2003/indexTestV2003.mdb");
    REQUIRE_ACCESS_FIXTURE(file);
    CTLAccessDatabaseConnection connection;
    connection.Create(u"", u"", u"", Text(file), u"", u"", 0);
    CTLAccessTableSet set;
    set.Create(&connection);
    // The catalog entry supplies the expected counts and names.
    const jet::ado::CatalogTable* entry = set.FindTable(u"Table1");
    ASSERT_NE(entry, nullptr);

    CTLAccessTable table;
    // A third argument of 1 binds names only. The name is kept as passed ("table1"), and all three
    // counts are zero.
    table.Create(&set, u"table1", 1);
    EXPECT_EQ(table.GetTableName(), u"table1");
    EXPECT_EQ(table.GetFieldCount() + table.GetIndexCount() + table.GetForeignKeyCount(), 0) << "names only";
    EXPECT_FALSE(table.IsLinked());

    // Calling Create again on the same object with 0 rebinds it and reads full detail.
    table.Create(&set, u"Table1", 0);
    EXPECT_EQ(table.GetDatabaseConnection(), &connection);
    EXPECT_EQ(table.GetTableSet(), &set);
    ASSERT_EQ(table.GetFieldCount(), static_cast<int>(entry->columns.size()));
    ASSERT_EQ(table.GetIndexCount(), static_cast<int>(entry->indexes.size()));
    EXPECT_EQ(table.GetFieldName(0), Text(entry->columns[0].name));
    CString lower = Text(entry->columns[0].name);
    // Field lookup ignores case; an unknown name gives -1.
    EXPECT_EQ(table.GetFieldIndexByName(lower.MakeLower()), 0);
    EXPECT_EQ(table.GetFieldIndexByName(u"NoSuchField"), -1);
    // The last index is found at its own position, count minus one.
    EXPECT_EQ(table.GetIndexIndexByName(Text(entry->indexes.back().name)),
              static_cast<int>(entry->indexes.size()) - 1);
    EXPECT_EQ(table.GetIndexIndexByName(u"NoSuchIndex"), -1);
    // An index equal to the count, or -1, is reported as ACCESS_ERR_NO_OBJECT for fields, indexes
    // and keys alike.
    EXPECT_EQ(ErrorNumberOf([&] { table.GetField(table.GetFieldCount()); }), ACCESS_ERR_NO_OBJECT);
    EXPECT_EQ(ErrorNumberOf([&] { table.GetIndex(-1); }), ACCESS_ERR_NO_OBJECT);
    EXPECT_EQ(ErrorNumberOf([&] { table.GetForeignKey(table.GetForeignKeyCount()); }), ACCESS_ERR_NO_OBJECT);
    ASSERT_GT(table.GetForeignKeyCount(), 0);
    // Each foreign key wrapper points back to the table object that made it.
    EXPECT_EQ(table.GetForeignKey(0)->GetTable(), &table);

    // The description uses the catalog's spelling "Table1", not the name passed to Create.
    CTLTableInfo* first = table.GetTableInfo();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), u"Table1");
    EXPECT_EQ(first->GetSrcName(), u"Table1");
    EXPECT_EQ(first->Fields.size(), entry->columns.size());
    EXPECT_EQ(static_cast<int>(first->ForeignKeys.size()), table.GetForeignKeyCount());
    ASSERT_FALSE(first->Indexes.empty());
    ASSERT_FALSE(first->Indexes[0]->Fields.empty());
    // An index column's field ID must equal the ID of the same-named field in this description,
    // not a field of another object.
    EXPECT_EQ(first->Indexes[0]->Fields[0]->GetFieldID(),
              first->GetFieldByName(first->Indexes[0]->Fields[0]->GetName())->GetID())
        << "index columns linked to the description's own fields";
    // Each call builds a new description, so a second call returns a different pointer.
    CTLTableInfo* second = table.GetTableInfo();
    EXPECT_NE(second, first);

    // The changes that do nothing, the checks before a change.
    EXPECT_EQ(table.RenameField(0, u"Other", 1), 1);
    EXPECT_EQ(table.RenameField(u"id", u"Other", 1), 1);
    EXPECT_EQ(table.ClearAll(), 1);
    EXPECT_EQ(table.GetFieldName(0), Text(entry->columns[0].name));
    EXPECT_EQ(ErrorNumberOf([&] { table.AddFieldEx(nullptr, 1); }), ACCESS_ERR_NO_OBJECT);
    EXPECT_EQ(ErrorNumberOf([&] { table.AddIndexEx(nullptr, 1); }), ACCESS_ERR_NO_OBJECT);
    EXPECT_EQ(ErrorNumberOf([&] { table.AddForeignKeyEx(nullptr, 1); }), ACCESS_ERR_NO_OBJECT);
    // A field whose GetDBType reports another engine is rejected with ACCESS_ERR_WRONG_ENGINE.
    class OtherField : public CTLAccessFieldInfo {
    public:
        DBTypes GetDBType() const override { return DB_MSSQL; }
    } other;
    EXPECT_EQ(ErrorNumberOf([&] { table.AddFieldEx(&other, 1); }), ACCESS_ERR_WRONG_ENGINE);
    // An index or key that cannot be built (here: no table of their own to
    // take their columns from) is an error, not a success with nothing made.
    CTLAccessIndexInfo loneIndex;
    loneIndex.SetName(u"Lone");
    EXPECT_EQ(ErrorNumberOf([&] { table.AddIndexEx(&loneIndex, 1); }), ACCESS_ERR_NO_OBJECT);
    CTLAccessForeignKeyInfo loneKey;
    loneKey.SetName(u"Lone");
    EXPECT_EQ(ErrorNumberOf([&] { table.AddForeignKeyEx(&loneKey, 1); }), ACCESS_ERR_NO_OBJECT);

    // A name the catalog lacks; "." read as "_".
    CTLAccessTable missing;
    // Binding to a name the catalog lacks is an engine error.
    EXPECT_EQ(ErrorNumberOf([&] { missing.Create(&set, u"NoSuchTable", 0); }), ACCESS_ERR_ENGINE);
    const std::string properties = Fixture("jackcess/V2003/testIndexPropertiesV2003.mdb");
    if (std::filesystem::exists(properties)) {
        CTLAccessDatabaseConnection other;
        other.Create(u"", u"", u"", Text(properties), u"", u"", 0);
        CTLAccessTableSet otherSet;
        otherSet.Create(&other);
        CTLAccessTable dotted;
        // Table binding reads "." as "_" just as the set's MoveTo does, and the bound table has
        // fields.
        dotted.Create(&otherSet, u"TableUnique2.temp", 0);
        EXPECT_EQ(dotted.GetTableName(), u"TableUnique2_temp");
        EXPECT_GT(dotted.GetFieldCount(), 0);
    }
}

// Checks which saved queries become descriptions and with what text, then checks the writer side,
// which writes nothing.
TEST_F(AccessStructureTest, SavedQueriesReadOrLeftOut) {
    // Each case gives the engine's definition and the expected stored text.
    const struct {
        const char* name;
        const char* text;
        int parameters;
        bool readable;
        bool procedure;
        const char16_t* stored; // nullptr: left out
    } cases[] = {
        {"Orders", "SELECT * FROM [Orders]\r\nWHERE [Id] > 1;  ", 0, true, false,
         u"SELECT * FROM [Orders] WHERE [Id] > 1;"},
        {"WithParameter", "SELECT * FROM [Orders] WHERE [Id] = [Which];", 1, true, false, nullptr},
        {"Unreadable", "", 0, false, false, nullptr},
        {"Padded", "   select [Id] FROM [Orders]", 0, true, true, u"select [Id] FROM [Orders]"},
        {"Change", "UPDATE [Orders] SET [Id] = 1", 0, true, true, nullptr},
        {"~sq_cForm", "SELECT * FROM [Orders]", 0, true, true, nullptr},
        {"Asking", "SELECT * FROM [Orders] WHERE [Id] = [Which]", 1, true, true, nullptr},
        {"Selection", "SELECTION", 0, true, true, u"SELECTION"},
    };
    for (const auto& c : cases) {
        AccessQueryDefinition definition;
        definition.Name = Text(c.name);
        definition.CommandText = Text(c.text);
        definition.ParameterCount = c.parameters;
        definition.Readable = c.readable;
        CTLAccessQuery query;
        // Procedures and views are built through separate calls, both with no connection.
        if (c.procedure)
            query.CreateProcedure(nullptr, definition);
        else
            query.Create(nullptr, definition);
        // A left-out query reports a nonzero parameter count even when it has none, as
        // "Unreadable", "Change" and "~sq_cForm" show. It also has no description.
        if (!c.stored) {
            EXPECT_NE(query.GetCountParams(), 0) << c.name;
            EXPECT_EQ(query.GetQueryInfo(), nullptr) << c.name;
            continue;
        }
        // A kept query reports zero parameters. "Padded" loses its leading blanks because it is a
        // procedure. "SELECTION" is kept because only its first six letters are compared with
        // "select".
        EXPECT_EQ(query.GetCountParams(), 0) << c.name;
        ASSERT_NE(query.GetQueryInfo(), nullptr) << c.name;
        EXPECT_EQ(query.GetQueryInfo()->GetSQL(), c.stored) << c.name;
        EXPECT_EQ(query.GetQueryInfo()->GetName(), Text(c.name));
        EXPECT_EQ(query.GetQueryInfo()->GetSrcName(), Text(c.name));
        // Never ready to be written: the text no engine runs.
        EXPECT_EQ(query.GetQueryInfo()->BuildQuerySQL(), u"H@H");
    }

    // The writer side: nothing written, connections borrowed, never deleted
    // (a deletion would free these stack objects).
    CTLAccessDatabaseConnection first, second;
    CTLAccessQueryInfo description;
    description.SetName(u"View");
    description.SetSQL(u"SELECT 1");
    description.SetSQLReady(1);
    // The constructor keeps its own description, so the pointer differs from the one passed in
    // while the SQL matches.
    CTLAccessQuery writer(&description);
    ASSERT_NE(writer.GetQueryInfo(), &description) << "a copy";
    EXPECT_EQ(writer.GetQueryInfo()->GetSQL(), u"SELECT 1");
    // Marked ready with SetSQLReady(1), so BuildQuerySQL gives the SQL itself, not the text that
    // read queries return.
    EXPECT_EQ(writer.GetQueryInfo()->BuildQuerySQL(), u"SELECT 1");
    EXPECT_EQ(writer.GetQueryInfo()->GetDBType(), DB_ACCESS);
    writer.SetDBConnection(&first);
    // A later SetDBConnection replaces the earlier one.
    writer.SetDBConnection(&second);
    EXPECT_EQ(writer.GetDBConnection(), &second);
    // Write must return without throwing on connections that were never Created; the same holds
    // for the function object below.
    writer.Write();
    CTLAccessFunction function;
    function.SetDBConnection(&first);
    function.SetDBConnection(&second);
    EXPECT_EQ(function.GetDBConnection(), &second);
    function.Write();
}

// Every query read from a sample file starts with SELECT (ignoring case) and points back to its
// structure.
TEST_F(AccessStructureTest, QueriesOfASampleFile) {
    const std::string file = Fixture("jackcess/V2003/queryTestV2003.mdb");
    REQUIRE_ACCESS_FIXTURE(file);
    CTLAccessDatabaseConnection connection;
    connection.Create(u"", u"", u"", Text(file), u"", u"", 0);
    CTLDatabaseInfo* structure = connection.GetDatabaseInfo(1, 0);
    ASSERT_FALSE(structure->Queries.empty());
    for (const auto& query : structure->Queries) {
        EXPECT_EQ(query->GetSQL().Left(6).CompareNoCase(u"SELECT"), 0) << query->GetName().ToUtf8();
        EXPECT_EQ(query->GetDatabase(), structure);
    }
}

} // namespace

namespace {

// Attachment and multi-value columns read as memo but are marked, so that
// their contents are never dropped without a word; every other column is not.
TEST_F(AccessStructureTest, ComplexColumnsAreMarked) {
    // Counts the complex columns seen across both fixtures.
    int marked = 0;
    for (const char* relative :
         {"jackcess/V2010/complexDataTestV2010.accdb", "mdb-reader/data/V2016/attachments.accdb"}) {
        const std::string file = Fixture(relative);
        // Fixtures that are missing are skipped; the skip below covers the case where both are
        // missing.
        if (!std::filesystem::exists(file)) continue;
        jet::ado::Connection engine;
        engine.open("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=\"" + file + "\";Mode=Read");
        CTLAccessDatabaseConnection connection;
        connection.Create(u"", u"", u"", Text(file), u"", u"", 0);
        CTLDatabaseInfo* structure = connection.GetDatabaseInfo(0, 0);
        for (const auto& table : structure->Tables) {
            // The engine's table definition is looked up by source name. Its columns are compared
            // with the fields by position.
            const jet::TableDef& definition = engine.database().tableDef(table->GetSrcName().ToUtf8());
            ASSERT_EQ(definition.columns.size(), table->Fields.size());
            for (size_t i = 0; i < table->Fields.size(); ++i) {
                // Complex and attachment column types are the ones that must be marked.
                const bool complex = definition.columns[i].type() == jet::ColumnType::Complex ||
                                     definition.columns[i].type() == jet::ColumnType::Attachment;
                auto* field = dynamic_cast<CTLAccessFieldInfo*>(table->Fields[i].get());
                ASSERT_NE(field, nullptr);
                EXPECT_EQ(field->GetComplex(), complex ? 1 : 0)
                    << relative << " " << table->GetSrcName().ToUtf8() << "." << field->GetName().ToUtf8();
                // Clone(0) must carry the mark over to the copy.
                std::unique_ptr<CTLAccessFieldInfo> copy(field->Clone(0));
                EXPECT_EQ(copy->GetComplex(), field->GetComplex());
                marked += complex ? 1 : 0;
            }
        }
    }
    if (marked == 0) GTEST_SKIP() << "no sample file with complex columns";
    // At least two marked columns are expected once any fixture was read.
    EXPECT_GE(marked, 2);
}

} // namespace

namespace {

// Tables renamed and removed through the set, indexes, keys and columns
// removed through the table, on a copy of a sample file; each change is seen
// by the set and by a new structure walk at once.
TEST_F(AccessStructureTest, RemovingAndRenaming) {
    const std::string original = Fixture("jackcess/V2003/indexTestV2003.mdb");
    REQUIRE_ACCESS_FIXTURE(original);
    ScratchFolder folder;
    // Changes are made on a scratch copy, so the fixture itself stays unchanged.
    const std::string file = folder.copy(original);
    CTLAccessDatabaseConnection connection;
    connection.Create(u"", u"", u"", Text(file), u"", u"", 0);
    CTLAccessTableSet set;
    set.Create(&connection);

    CTLAccessTable table;
    table.Create(&set, u"Table1", 0);
    ASSERT_GT(table.GetForeignKeyCount(), 0);
    const CString key = table.GetForeignKeyName(0);
    const int keys = table.GetForeignKeyCount();
    // The removal succeeds at once, but the table object keeps its old count until Create binds it
    // again.
    EXPECT_EQ(table.RemoveForeignKey(0, 1), 1);
    EXPECT_EQ(table.GetForeignKeyCount(), keys) << "the wrappers show it after the next Create";
    table.Create(&set, u"Table1", 0);
    EXPECT_EQ(table.GetForeignKeyCount(), keys - 1);
    for (int i = 0; i < table.GetForeignKeyCount(); ++i)
        EXPECT_NE(table.GetForeignKeyName(i), key);

    // A column no index or key uses, and an index no key needs.
    ASSERT_NE(set.FindTable(u"Table1"), nullptr);
    const jet::ado::CatalogTable entry = *set.FindTable(u"Table1"); // a copy: changes refresh the snapshot
    CString freeColumn;
    // freeColumn ends as the last column used by no index and no key column, so removing it cannot
    // break those.
    for (const auto& column : entry.columns) {
        bool used = false;
        for (const auto& index : entry.indexes)
            for (const auto& c : index.columns)
                used = used || c.name == column.name;
        for (const auto& k : entry.keys)
            for (const auto& c : k.columns)
                used = used || c.name == column.name;
        if (!used) freeColumn = Text(column.name);
    }
    // Column removal is tried only when such a column exists.
    if (!freeColumn.IsEmpty()) {
        const int fields = table.GetFieldCount();
        EXPECT_EQ(table.RemoveField(freeColumn, 1), 1);
        table.Create(&set, u"Table1", 0);
        EXPECT_EQ(table.GetFieldCount(), fields - 1);
        EXPECT_EQ(table.GetFieldIndexByName(freeColumn), -1);
    }
    CString freeIndex;
    for (const auto& index : entry.indexes)
        if (!index.foreignKey && !index.primaryKey) freeIndex = Text(index.name);
    if (!freeIndex.IsEmpty()) {
        EXPECT_EQ(table.RemoveIndex(freeIndex, 1), 1);
        table.Create(&set, u"Table1", 0);
        EXPECT_EQ(table.GetIndexIndexByName(freeIndex), -1);
    }
    // Removing an index the table lacks is an engine error.
    EXPECT_EQ(ErrorNumberOf([&] { table.RemoveIndex(u"NoSuchIndex", 1); }), ACCESS_ERR_ENGINE);

    // Renamed through the table (and so the set), then removed by the cursor.
    EXPECT_EQ(table.SetTableName(u"Renamed"), 1);
    EXPECT_EQ(table.GetTableName(), u"Renamed");
    EXPECT_GT(table.GetFieldCount(), 0) << "bound again to the renamed table";
    EXPECT_EQ(set.MoveTo(u"Table1"), 0);
    ASSERT_EQ(set.MoveTo(u"renamed"), 1);
    // RemoveTable(1) removes the table under the cursor. A new structure walk no longer holds it.
    EXPECT_EQ(set.RemoveTable(1), 1);
    EXPECT_EQ(set.MoveTo(u"Renamed"), 0);
    EXPECT_EQ(connection.GetDatabaseInfo(0, 0)->GetTableBySrcName(u"Renamed"), nullptr);
    // Removing or renaming a table that is gone is an engine error.
    EXPECT_EQ(ErrorNumberOf([&] { set.RemoveTable(u"Renamed", 1); }), ACCESS_ERR_ENGINE);
    EXPECT_EQ(ErrorNumberOf([&] { set.RenameTable(u"Renamed", u"Again", 1); }), ACCESS_ERR_ENGINE);
    ASSERT_EQ(set.MoveTo(u"Table2"), 1);
    // Renames the table under the cursor, Table2, and a new structure walk finds it as "Second".
    EXPECT_EQ(set.RenameTable(u"Second", 1), 1);
    EXPECT_NE(connection.GetDatabaseInfo(0, 0)->GetTableBySrcName(u"Second"), nullptr);
}

} // namespace
