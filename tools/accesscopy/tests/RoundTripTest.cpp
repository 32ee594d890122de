// Every sample file the engine opens, copied with accesscopy into the same
// format family and across, then compared with the original: the schema
// (columns, their properties, indexes, relationships, saved queries) and
// every row through our reader; columns and every row through the node
// reader (mdb-reader, tools/nodereader/dump.mjs) of both files; the saved
// queries as mdbtools' mdb-queries lists and prints them; the copy passes
// the consistency check. Whatever the copy lacks must be listed as skipped
// with a reason, and the list is printed. The samples are small (the
// largest table holds a few thousand rows), so every row is compared.
//
// Relies on: AccessCopy, the engine's reader and check, ReaderProcess (the
// other readers as child processes). Skips, saying why, without the
// samples, and leaves out a reader's part when it is not installed.
#include "AccessCopy.h"

#include "Check.h"
#include "Database.h"
#include "ReaderCompare.h"
#include "ReaderProcess.h"
#include "StructureCreate.h"
#include "TempFolderTest.h"
#include "sql/QueryDefinition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Copies each Access sample found under the fixtures folder twice: into its own format family and
// into the other. Each copy is then checked against the source. For every copy the test checks its
// format and the consistency check. A RoundTrip then compares the two through the engine's reader,
// through mdb-queries when the copy has queries, and through the node reader when it is available.
// Anything the source has that the copy lacks must appear in summary.skipped with a non-empty
// reason. It is matched by exact strings built with quoted names, such as "table 'T', column 'C'".
const fs::path kFixtures = TESSEL_FIXTURES_DIR;
// The one parameter used when no sample is found, so the suite still has an instance, and that
// instance skips.
const std::string kNoFixtures = "NoFixtures";

// Lowercases ASCII letters only, which is enough for comparing extensions such as ".MDB".
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Builds the quoted form that skipped items are matched against, e.g. "table 'Orders'".
std::string quoted(const std::string& name) {
    return "'" + name + "'";
}

bool isAccessFile(const fs::path& p) {
    const std::string ext = lower(p.extension().string());
    return ext == ".mdb" || ext == ".accdb";
}

// Walks the fixtures folder recursively and keeps .mdb and .accdb files as relative, forward-slash
// paths. Sorting keeps test order and names stable.
std::vector<std::string> fixtureFiles() {
    std::vector<std::string> files;
    std::error_code ec;
    if (fs::is_directory(kFixtures, ec))
        for (const auto& entry : fs::recursive_directory_iterator(kFixtures, ec))
            if (entry.is_regular_file() && isAccessFile(entry.path()))
                files.push_back(fs::relative(entry.path(), kFixtures).generic_string());
    std::sort(files.begin(), files.end());
    if (files.empty()) files.push_back(kNoFixtures);
    return files;
}

// What the node reader prints for a file: `--columns` or the rows as CSV.
std::string nodeDump(const std::vector<std::string>& args) {
    const jet::readers::ProcessResult r = jet::readers::runNodeReader(args);
    // A failed run is recorded as a test failure, but its output is still returned, so the
    // comparison goes on and fails on the content.
    EXPECT_TRUE(r.ok()) << "dump.mjs " << args.front() << " failed: " << r.err;
    return r.out;
}

// Flattens properties in order into "name=value;". Two lists compare equal only with the same
// names, values and order.
std::string propertiesText(const std::vector<jet::Property>& properties) {
    std::string out;
    for (const jet::Property& p : properties)
        out += p.name + "=" + p.value.toText() + ";";
    return out;
}

// Gives each index one line with its flags and its columns' directions, e.g. "PK primary unique
// (ID asc,)".
std::string indexText(const jet::Index& ix) {
    std::string out = ix.name + (ix.primary ? " primary" : "") + (ix.unique ? " unique" : "") +
                      (ix.ignoreNulls ? " ignore-nulls" : "") + (ix.required ? " required" : "") + " (";
    for (const jet::IndexColumn& c : ix.columns)
        out += c.name + (c.ascending ? " asc," : " desc,");
    return out + ")";
}

// Builds a line such as "R: Orders -> Customers (CustID=ID,) enforced cascade-deletes".
std::string relationshipText(const jet::Relationship& r) {
    std::string out = r.name + ": " + r.table + " -> " + r.referencedTable + " (";
    for (const jet::RelationshipColumn& c : r.columns)
        out += c.column + "=" + c.referencedColumn + ",";
    return out + ")" + (r.enforced ? " enforced" : " not-enforced") + (r.oneToOne ? " one-to-one" : "") +
           (r.cascadeUpdates ? " cascade-updates" : "") + (r.cascadeDeletes ? " cascade-deletes" : "") +
           (r.cascadeNull ? " cascade-null" : "") + (r.leftJoin ? " left-join" : "") +
           (r.rightJoin ? " right-join" : "");
}

// Compares one source with one copy. summary_ is a reference, so the CopySummary must outlive the
// object; in the test both live in the same loop body.
class RoundTrip {
public:
    RoundTrip(const fs::path& source, const fs::path& copy, const accesscopy::CopySummary& summary)
        : sourcePath_(source), copyPath_(copy), summary_(summary) {}

    // Requires an exact match and a non-empty reason, so a skip without a reason does not excuse a
    // missing item.
    bool listed(const std::string& what) const {
        for (const accesscopy::SkippedItem& s : summary_.skipped)
            if (s.what == what && !s.reason.empty()) return true;
        return false;
    }

    // Our reader: everything the source has is in the copy, the same, or
    // listed as skipped.
    void compareThroughOurReader() {
        auto source = jet::Database::open(sourcePath_.string());
        auto copy = jet::Database::open(copyPath_.string());
        std::uint64_t rows = 0;
        for (const jet::TableInfo& info : source->tables()) {
            if (info.kind == jet::TableKind::System) continue;
            const std::string table = "table " + quoted(info.name);
            // Any kind other than System or User is treated as a link and compared by its
            // definition, not its rows.
            if (info.kind != jet::TableKind::User) {
                compareLink(*source, *copy, info);
                continue;
            }
            if (!copy->findTable(info.name)) {
                EXPECT_TRUE(listed(table)) << info.name << " is neither copied nor listed";
                continue;
            }
            rows += compareTable(*source, *copy, info.name);
        }
        // Only rows of copied user tables are counted, so the summary's row total must leave out
        // the rows of skipped tables.
        EXPECT_EQ(rows, summary_.rows);
        compareRelationships(*source, *copy);
        compareQueries(*source, *copy);
        compareDatabaseProperties(*source, *copy);
    }

    // The node reader: the copy's columns and rows as it reads them are the
    // source's, without the skipped columns.
    void compareThroughNodeReader(bool fromJet3) {
        auto copy = jet::Database::open(copyPath_.string());
        compareCatalogRowsThroughNodeReader();
        for (const std::string& name : copy->userTableNames()) {
            if (copy->findTable(name)->kind != jet::TableKind::User) continue; // never followed
            SCOPED_TRACE("table " + name);
            // Source dumps go through sourceDump's cache, because both copies of a sample ask for
            // the same ones.
            const auto theirs = columnsByName(sourceDump({"--columns", sourcePath_.string(), name}));
            const auto ours = columnsByName(nodeDump({"--columns", copyPath_.string(), name}));
            // Only the copy's columns are walked, so skipped source columns are not demanded. Each
            // copy column must exist in the source with the same fields.
            for (const auto& [column, fields] : ours) {
                auto it = theirs.find(column);
                ASSERT_NE(it, theirs.end()) << "the copy has a column the source lacks: " << column;
                std::vector<std::string> expected = it->second;
                // The node reader halves a Jet 3 text's byte size as if it
                // were two bytes a character; our reader compared the
                // character lengths, so only the type is compared here.
                if (fromJet3 && expected.size() > 1 && expected[0] == "Text")
                    EXPECT_EQ(fields.at(0), expected[0]) << column;
                else
                    EXPECT_EQ(fields, expected) << column;
            }
            const auto sourceRows = jet::readers::parseCsv(sourceDump({sourcePath_.string(), name}));
            const auto copyRows = jet::readers::parseCsv(nodeDump({copyPath_.string(), name}));
            ASSERT_FALSE(sourceRows.empty());
            ASSERT_FALSE(copyRows.empty());
            ASSERT_EQ(sourceRows.size(), copyRows.size()) << "rows";
            const auto same = [](const jet::readers::Cell& a, const jet::readers::Cell& b) {
                return a.text == b.text && a.quoted == b.quoted;
            };
            // Columns are matched by header text and quoting, so their order may differ. at[c] is
            // the source index of copy column c, while rows are matched by position.
            std::vector<std::size_t> at;
            for (const jet::readers::Cell& header : copyRows.front()) {
                auto it = std::find_if(sourceRows.front().begin(), sourceRows.front().end(),
                                       [&](const jet::readers::Cell& c) { return same(c, header); });
                ASSERT_NE(it, sourceRows.front().end()) << header.text;
                at.push_back(static_cast<std::size_t>(it - sourceRows.front().begin()));
            }
            int failures = 0;
            // Reports at most ten mismatching cells, and stops at the next row once ten are
            // counted.
            for (std::size_t r = 1; r < copyRows.size() && failures < 10; ++r)
                for (std::size_t c = 0; c < at.size(); ++c)
                    if (!same(copyRows[r].at(c), sourceRows[r].at(at[c])) && ++failures <= 10)
                        ADD_FAILURE() << "row " << r << ", column " << copyRows.front()[c].text << ": copy "
                                      << copyRows[r][c].text << ", source " << sourceRows[r][at[c]].text;
        }
    }

    // mdbtools: the copy's saved queries, as mdb-queries lists and prints
    // them, are the source's.
    void compareQueriesThroughMdbTools() {
        // Without mdb-queries only a note is printed, and the other comparisons still run.
        const std::string program = jet::readers::findInPath("mdb-queries");
        if (program.empty()) {
            std::cout << "mdbtools not compared: mdb-queries is not installed\n";
            return;
        }
        const auto run = [&](const std::vector<std::string>& args) {
            std::vector<std::string> argv{program};
            argv.insert(argv.end(), args.begin(), args.end());
            const jet::readers::ProcessResult r = jet::readers::runProcess(argv);
            EXPECT_TRUE(r.ok()) << "mdb-queries failed: " << r.err;
            return r.out;
        };
        std::istringstream names(run({"-L", "-1", sourcePath_.string()}));
        std::string listed, name;
        while (std::getline(names, name)) {
            // this-> is needed because the local string listed hides the member. Skipped queries
            // are left out of both the comparison and the expected listing. The copy's listing
            // must then equal the kept names in the source's order.
            if (name.empty() || this->listed("query " + ::quoted(name))) continue;
            listed += name + "\n";
            EXPECT_EQ(run({copyPath_.string(), name}), run({sourcePath_.string(), name})) << name;
        }
        EXPECT_EQ(run({"-L", "-1", copyPath_.string()}), listed);
    }

    // The node reader: the copy's links (their catalog rows' Type, Flags,
    // Database, Connect and ForeignName) and relationships (every column of
    // their MSysRelationships rows) read as the source's.
    void compareCatalogRowsThroughNodeReader() {
        auto copy = jet::Database::open(copyPath_.string());
        // Groups the chosen columns of each kept row under its key value, joined with '|', into a
        // multiset. Row order then does not matter, but duplicates do. Fields follow the dump's
        // header order. If the key column is absent, key stays 0.
        const auto rowsOf = [](const std::string& csv, const std::vector<std::string>& columns,
                               const std::string& keyColumn,
                               const std::function<bool(const std::string&)>& keep) {
            const auto rows = jet::readers::parseCsv(csv);
            std::map<std::string, std::multiset<std::string>> out;
            if (rows.empty()) return out;
            std::vector<std::size_t> at;
            std::size_t key = 0;
            for (std::size_t c = 0; c < rows.front().size(); ++c) {
                if (rows.front()[c].text == keyColumn) key = c;
                if (std::find(columns.begin(), columns.end(), rows.front()[c].text) != columns.end())
                    at.push_back(c);
            }
            EXPECT_EQ(at.size(), columns.size()) << keyColumn;
            for (std::size_t r = 1; r < rows.size(); ++r) {
                if (!keep(rows[r].at(key).text)) continue;
                std::string line;
                for (std::size_t c : at)
                    line += rows[r].at(c).text + "|";
                out[rows[r].at(key).text].insert(line);
            }
            return out;
        };
        // Both sets come from the copy, so only what was copied is compared, and relationships on
        // system tables are left out.
        std::set<std::string> links, relationships;
        for (const jet::TableInfo& t : copy->tables())
            if (t.kind == jet::TableKind::Linked || t.kind == jet::TableKind::LinkedOdbc)
                links.insert(t.name);
        for (const jet::Relationship& r : copy->relationships())
            if (copy->findTable(r.table)->kind != jet::TableKind::System) relationships.insert(r.name);
        const std::vector<std::string> linkColumns{"Name",     "Type",    "Flags",
                                                   "Database", "Connect", "ForeignName"};
        const auto isLink = [&](const std::string& name) { return links.count(name) > 0; };
        const auto copiedLinks =
            rowsOf(nodeDump({copyPath_.string(), "MSysObjects"}), linkColumns, "Name", isLink);
        // Every link in the copy must have its own catalog row in the copy's dump.
        EXPECT_EQ(copiedLinks.size(), links.size());
        EXPECT_EQ(copiedLinks,
                  rowsOf(sourceDump({sourcePath_.string(), "MSysObjects"}), linkColumns, "Name", isLink));
        const std::vector<std::string> relationshipColumns{
            "szRelationship",    "grbit", "ccolumn", "icolumn", "szObject", "szColumn", "szReferencedObject",
            "szReferencedColumn"};
        const auto isCopied = [&](const std::string& name) { return relationships.count(name) > 0; };
        // MSysRelationships is dumped only when the copy has a relationship to compare.
        if (!relationships.empty()) {
            const auto copied = rowsOf(nodeDump({copyPath_.string(), "MSysRelationships"}),
                                       relationshipColumns, "szRelationship", isCopied);
            EXPECT_EQ(copied.size(), relationships.size());
            EXPECT_EQ(copied, rowsOf(sourceDump({sourcePath_.string(), "MSysRelationships"}),
                                     relationshipColumns, "szRelationship", isCopied));
        }
    }

private:
    // A link is copied as the source holds it, never followed, or listed.
    void compareLink(jet::Database& source, jet::Database& copy, const jet::TableInfo& info) {
        SCOPED_TRACE("link " + info.name);
        const jet::TableInfo* made = copy.findTable(info.name);
        if (!made) {
            EXPECT_TRUE(listed("linked table " + quoted(info.name)))
                << info.name << " is neither copied nor listed";
            return;
        }
        EXPECT_EQ(made->kind, info.kind);
        EXPECT_EQ(made->flags, info.flags);
        EXPECT_EQ(made->linkDatabase, info.linkDatabase);
        EXPECT_EQ(made->linkTable, info.linkTable);
        EXPECT_EQ(made->connect, info.connect);
        // Link-level properties and each column's properties are compared in order, by column name
        // and flattened text.
        const jet::LinkProperties from = jet::linkedTableProperties(source, info.name);
        const jet::LinkProperties to = jet::linkedTableProperties(copy, info.name);
        EXPECT_EQ(propertiesText(to.properties), propertiesText(from.properties));
        ASSERT_EQ(to.columnProperties.size(), from.columnProperties.size());
        for (std::size_t i = 0; i < from.columnProperties.size(); ++i) {
            EXPECT_EQ(to.columnProperties[i].first, from.columnProperties[i].first);
            EXPECT_EQ(propertiesText(to.columnProperties[i].second),
                      propertiesText(from.columnProperties[i].second));
        }
        ++linksCompared;
    }

public:
    // Counts the links that compareLink found in the copy and compared.
    int linksCompared = 0;

private:
    // name -> the fields after it (type, size, precision, scale)
    static std::map<std::string, std::vector<std::string>> columnsByName(const std::string& text) {
        std::map<std::string, std::vector<std::string>> out;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            // Strips a trailing carriage return, so output with CRLF line ends parses the same. A
            // repeated column name keeps its last line.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::vector<std::string> fields;
            std::string field;
            std::istringstream parts(line);
            while (std::getline(parts, field, '\t'))
                fields.push_back(field);
            if (fields.empty()) continue;
            const std::string name = fields.front();
            fields.erase(fields.begin());
            out[name] = fields;
        }
        return out;
    }

    // Returns the number of source rows read, which compareThroughOurReader adds to its total.
    std::uint64_t compareTable(jet::Database& source, jet::Database& copy, const std::string& name) {
        SCOPED_TRACE("table " + name);
        const std::string table = "table " + quoted(name);
        const jet::TableDef& from = source.tableDef(name);
        const jet::TableDef& to = copy.tableDef(name);
        // Gathers every skipped item starting with "table 'T', propert" (property or properties).
        // A source property is expected in the copy unless its quoted name appears in any of them.
        std::string leftOut; // the table's properties listed as not copied
        for (const accesscopy::SkippedItem& s : summary_.skipped)
            if (s.what.rfind(table + ", propert", 0) == 0) leftOut += s.what + ";";
        std::vector<jet::Property> expected;
        for (const jet::Property& p : from.properties)
            if (leftOut.find(quoted(p.name)) == std::string::npos) expected.push_back(p);
        EXPECT_EQ(propertiesText(to.properties), propertiesText(expected));
        // Copy columns must be packed in source order with the skipped ones removed. For example,
        // source A, B, C with B skipped gives positions {0,2} and copy positions 0 and 1.
        std::vector<std::size_t> positions; // source position of each copy column
        for (const jet::Column& c : from.columns) {
            const jet::Column* d = to.column(c.name);
            if (!d) {
                EXPECT_TRUE(listed(table + ", column " + quoted(c.name)))
                    << c.name << " is neither copied nor listed";
                continue;
            }
            positions.push_back(static_cast<std::size_t>(c.position));
            EXPECT_EQ(d->position, static_cast<int>(positions.size()) - 1) << c.name;
            EXPECT_EQ(d->typeCode, c.typeCode) << c.name;
            EXPECT_EQ(d->charLength, c.charLength) << c.name;
            EXPECT_EQ(d->autoNumber, c.autoNumber) << c.name;
            EXPECT_EQ(d->autoGuid, c.autoGuid) << c.name;
            EXPECT_EQ(d->hyperlink, c.hyperlink) << c.name;
            EXPECT_EQ(propertiesText(d->properties), propertiesText(c.properties)) << c.name;
        }
        // Rules out copy columns that the source lacks.
        EXPECT_EQ(positions.size(), to.columns.size());
        for (const jet::Index& ix : from.indexes) {
            if (ix.foreignKey) continue; // compared with the relationships
            // Indexes are matched by name and must then agree in every flag and column.
            const auto found = std::find_if(to.indexes.begin(), to.indexes.end(),
                                            [&](const jet::Index& other) { return other.name == ix.name; });
            if (found == to.indexes.end())
                EXPECT_TRUE(listed(table + ", index " + quoted(ix.name)))
                    << ix.name << " is neither copied nor listed";
            else
                EXPECT_EQ(indexText(*found), indexText(ix));
        }
        auto a = source.openCursor(name);
        auto b = copy.openCursor(name);
        std::uint64_t rows = 0;
        int failures = 0;
        // Both cursors step together, and values are compared as text. The copy must end exactly
        // where the source does.
        while (a->next()) {
            ++rows;
            if (!b->next()) {
                ADD_FAILURE() << "the copy ends after " << rows - 1 << " rows";
                return rows;
            }
            // After ten mismatches, cells are no longer compared, but rows are still counted.
            for (std::size_t i = 0; i < positions.size() && failures < 10; ++i) {
                const std::string want = a->value(positions[i]).toText();
                const std::string got = b->value(i).toText();
                if (want != got && ++failures <= 10)
                    ADD_FAILURE() << "row " << rows << ", column " << to.columns[i].name << ": " << got
                                  << " instead of " << want;
            }
        }
        EXPECT_FALSE(b->next()) << "the copy has more rows than the source";
        return rows;
    }

    void compareRelationships(jet::Database& source, jet::Database& copy) {
        std::map<std::string, std::string> copied;
        for (const jet::Relationship& r : copy.relationships())
            copied[r.name] = relationshipText(r);
        // A relationship is passed over only when both of its tables are system tables. Otherwise
        // it must be copied with the same text, or listed.
        for (const jet::Relationship& r : source.relationships()) {
            const jet::TableInfo* table = source.findTable(r.table);
            const jet::TableInfo* referenced = source.findTable(r.referencedTable);
            if (table && referenced && table->kind == jet::TableKind::System &&
                referenced->kind == jet::TableKind::System)
                continue; // Access's own, with its system tables
            auto it = copied.find(r.name);
            if (it == copied.end()) {
                EXPECT_TRUE(listed("relationship " + quoted(r.name)))
                    << r.name << " is neither copied nor listed";
                continue;
            }
            EXPECT_EQ(it->second, relationshipText(r));
        }
    }

    void compareQueries(jet::Database& source, jet::Database& copy) {
        std::map<std::string, std::string> copied; // name -> kind and SQL
        for (const jet::SavedQuery& q : copy.queries())
            copied[q.name] = std::to_string(q.flags) + " " + jet::QueryDefinition::fromSaved(q).sql;
        for (const jet::SavedQuery& q : source.queries()) {
            auto it = copied.find(q.name);
            if (it == copied.end())
                EXPECT_TRUE(listed("query " + quoted(q.name))) << q.name << " is neither copied nor listed";
            else
                EXPECT_EQ(it->second, std::to_string(q.flags) + " " + jet::QueryDefinition::fromSaved(q).sql);
        }
    }

    // The source's dumps are the same for every copy of it.
    static std::string sourceDump(const std::vector<std::string>& args) {
        // The cache is keyed by the whole argument list and lasts the whole test run. A failed
        // dump is cached too, so its failure is reported once.
        static std::map<std::vector<std::string>, std::string> done;
        auto it = done.find(args);
        if (it == done.end()) it = done.emplace(args, nodeDump(args)).first;
        return it->second;
    }

    void compareDatabaseProperties(jet::Database& source, jet::Database& copy) {
        std::string listed;
        for (const accesscopy::SkippedItem& s : summary_.skipped)
            if (s.what.rfind("database properties ", 0) == 0) listed = s.what;
        std::vector<jet::Property> expected;
        for (const jet::Property& p : source.databaseProperties())
            if (listed.find(quoted(p.name)) == std::string::npos) expected.push_back(p);
        EXPECT_EQ(propertiesText(copy.databaseProperties()), propertiesText(expected));
        // These two property sets are compared in full, with no skip list.
        for (const char* document : {"SummaryInfo", "UserDefined"})
            EXPECT_EQ(propertiesText(jet::databaseObjectProperties(copy, document)),
                      propertiesText(jet::databaseObjectProperties(source, document)))
                << document;
    }

    fs::path sourcePath_;
    fs::path copyPath_;
    const accesscopy::CopySummary& summary_;
};

// Adds the per-sample path parameter to the temporary folder fixture.
class RoundTripTest : public accesscopy::testing::TempFolderTest,
                      public ::testing::WithParamInterface<std::string> {};

TEST_P(RoundTripTest, CopyReadsAsTheOriginal) {
    if (GetParam() == kNoFixtures) GTEST_SKIP() << "no Access sample files under " << kFixtures;
    const fs::path source = kFixtures / GetParam();
    jet::Format format;
    // A sample the engine cannot open is skipped, not failed. The format is kept for the Jet 3
    // text-size rule in the node reader comparison.
    try {
        format = jet::Database::open(source.string())->format();
    } catch (const jet::Error& e) {
        GTEST_SKIP() << "the engine does not open " << GetParam() << " without more: " << e.what();
    }
    const bool fromAccdb = lower(source.extension().string()) == ".accdb";
    // Into the same family, and across.
    for (const char* extension : {fromAccdb ? ".accdb" : ".mdb", fromAccdb ? ".mdb" : ".accdb"}) {
        const fs::path copy = dir_ / (source.stem().string() + "-copy" + extension);
        SCOPED_TRACE(copy.filename().string());
        accesscopy::CopyOptions options;
        options.source = source.string();
        options.destination = copy.string();
        accesscopy::CopySummary summary;
        try {
            summary = accesscopy::copyDatabase(options);
        } catch (const std::exception& e) {
            // A failed copy fails the test but still lets the other extension run.
            ADD_FAILURE() << "the copy failed: " << e.what();
            continue;
        }
        std::cout << GetParam() << " -> " << extension << ": " << summary.text();
        // Every sample's links and relationships (enforced or not, to a
        // link or not) are of forms the copy writes.
        for (const accesscopy::SkippedItem& s : summary.skipped)
            EXPECT_TRUE(s.what.rfind("linked table ", 0) != 0 && s.what.rfind("relationship ", 0) != 0)
                << s.what << ": " << s.reason;
        {
            // The braces limit this open Database to the format and consistency checks.
            auto copied = jet::Database::open(copy.string());
            // The format follows the destination extension whatever the source's was: Jet 4 for
            // .mdb, ACE 12 for .accdb.
            EXPECT_EQ(copied->format(),
                      extension == std::string(".mdb") ? jet::Format::Jet4 : jet::Format::Ace12);
            const jet::CheckReport check = jet::checkDatabase(*copied);
            EXPECT_TRUE(check.clean()) << check.text();
        }
        RoundTrip trip(source, copy, summary);
        trip.compareThroughOurReader();
        if (summary.queries > 0) trip.compareQueriesThroughMdbTools();
        // An empty reason means the node reader can run.
        if (const std::string why = jet::readers::whyNoNodeReader(); why.empty())
            trip.compareThroughNodeReader(format == jet::Format::Jet3);
        else
            std::cout << "node reader not compared: " << why << "\n";
    }
}

// gtest parameter names allow only letters, digits and underscores, so every other character
// becomes '_', e.g. "sub/a-b.mdb" gives "sub_a_b_mdb".
std::string testName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (char c : info.param)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Creates one instance per file that fixtureFiles finds, or a single kNoFixtures instance.
INSTANTIATE_TEST_SUITE_P(Samples, RoundTripTest, ::testing::ValuesIn(fixtureFiles()), testName);

} // namespace
