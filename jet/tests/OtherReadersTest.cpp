// Compares what the Access file engine reads (through tools/accessdump) with
// two independent readers, file by file, over every .mdb/.accdb under
// TESSEL_FIXTURES_DIR: mdbtools (mdb-tables, mdb-sql "describe table",
// mdb-count, mdb-export) and the npm package mdb-reader (tools/nodereader/dump.mjs,
// which prints accessdump's own forms). Checked: user and linked table names,
// every column's name, type, size, precision and scale, exact row counts, the
// CSV header and every value of every row. One test case per file so ctest
// runs the files in parallel; each reader runs once per file and table.
//
// Relies on: accessdump in TESSEL_BINARY_DIR/bin; mdbtools and node with
// tools/nodereader/node_modules (tools/install-deps.sh installs both). The test
// skips, saying why, when the fixtures folder or a reader is missing.
//
// Normalisation (what "the same value" means; ReaderCompare.cpp):
//  - NULL is an unquoted empty cell; "" is an empty string. Both sides must
//    agree on NULL-ness.
//  - Integers, Currency and Decimal compare as exact decimal text after
//    dropping leading zeros, trailing fraction zeros and a "-" on zero
//    (mdbtools prints Currency with four places, "3.5000").
//  - Single/Double: parsed. Against mdb-reader (shortest round-trip text on
//    both sides) the parsed values must be identical (as float for Single).
//    mdbtools prints FLT_DIG / DBL_DIG significant digits, so against it the
//    relative difference may be 1e-6 (Single) or 1e-13 (Double).
//  - DateTime: text "YYYY-MM-DD HH:MM:SS" on all sides (mdb-export -D/-T with
//    that strftime format; dump.mjs rounds to the second as we do).
//  - DateTimeExtended: the seconds part exactly, the fraction numerically
//    (".5" equals ".5000000").
//  - GUID without braces and Binary/OLE hex compare case-insensitively
//    (mdbtools prints upper-case hex).
//  - Text/Memo byte for byte (UTF-8). Attachment/multi-value cells print
//    "<attachment>" / "<complex>".
//  - Rows are matched in storage order; when a reader returns the same rows in
//    another order they are matched as a set and the difference is only
//    noted. (Both readers skip a row slot that points to a row moved to
//    another page and read the moved row where it now lies, so an updated row
//    that outgrew its page comes later for them than for us.)
//  - Linked tables: mdbtools cannot follow links, so the test reads the
//    target table with it directly (found like the engine finds it: the
//    stored path, else the file name beside the linking file); dump.mjs
//    follows links the same way. An unreachable target must be an error.
//  - Type names: mdbtools' "Long Integer", "Memo/Hyperlink", "Replication ID",
//    "Numeric" and "Unknown_00NN" map to ours; sizes are the stored bytes on
//    all sides; precision/scale are compared with mdb-reader (Decimal only).
//
// Where a reader is wrong or blind, kQuirks says so, per reader, and the
// value must then be confirmed by the other reader; a cell no reader confirms
// fails. Where no reader can be trusted as it stands (both wrong, or one
// blind and the other right only after dump.mjs mends it), kRightValues holds
// the right value, taken from the file itself, and the engine must produce
// exactly that. Password files are read with their password; mdbtools cannot
// decrypt an encrypted .accdb, so those are compared with mdb-reader alone.
#include "Fixtures.h"
#include "ReaderCompare.h"
#include "ReaderProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace jet::readers;

namespace {

const fs::path kFixtures = jet::testing::kFixturesDir;
const std::string kAccessDump = std::string(TESSEL_BINARY_DIR) + "/bin/accessdump";
const std::string kDateFormat = "%Y-%m-%d %H:%M:%S";
constexpr auto kTimeout = std::chrono::seconds(120);
// Failures reported per table before the rest are only counted.
constexpr int kFailureBudget = 25;
const std::string kNoFixtures = "NoFixtures";

// ---- facts about particular files ---------------------------------------

struct FileFacts {
    const char* file; // relative to the fixtures folder
    bool encrypted;   // the whole file: mdb-reader alone can read it
    const char* password;
    const char* why;
};

const FileFacts kFileFacts[] = {
    {"mdb-reader/password/data/V2000_with-password.mdb", false, "password",
     "Jet 4 password, in the header only"},
    {"mdb-reader/password/data/V2003_with-password.mdb", false, "password",
     "Jet 4 password, in the header only"},
    {"mdb-reader/password/data/V2010_with-password.accdb", true, "password",
     "an ACE file with a password is encrypted as a whole"},
    {"mdb-reader/encryption/data/office-agile-4.4.accdb", true, "password", "AES (agile) encrypted ACE file"},
};

const FileFacts* factsFor(const std::string& relative) {
    for (const auto& f : kFileFacts)
        if (relative == f.file) return &f;
    return nullptr;
}

// Values both readers get wrong, with the right value. A row is named by the
// value of a key column; value nullptr means NULL.
struct RightValue {
    const char* file;
    const char* table;
    const char* keyColumn;
    const char* key;
    const char* column;
    const char* value;
    const char* why;
};

// A calculated column keeps its value behind a 20-byte header; both readers
// decode the header's zero bytes as the date and print 1899-12-30 00:00:00.
// The column's expression is [DateNormal]: its value is that row's DateNormal.
#define EXT_DATE_FILE "jackcess/V2019/extDateTestV2019.accdb", "Table1", "ID"
#define CALCULATED "calculated column read as its header by both readers"
#define NEGATIVE_DAY "date before 1899-12-30: mdbtools prints 1900-01-00, mdb-reader reads it linearly"
const RightValue kRightValues[] = {
    {EXT_DATE_FILE, "1", "DateNormalCalc", "2020-06-17 00:00:00", CALCULATED},
    {EXT_DATE_FILE, "2", "DateNormalCalc", "2021-06-14 00:00:00", CALCULATED},
    {EXT_DATE_FILE, "3", "DateNormalCalc", "2021-06-14 12:45:00", CALCULATED},
    {EXT_DATE_FILE, "4", "DateNormalCalc", "2021-06-14 01:45:00", CALCULATED},
    {EXT_DATE_FILE, "5", "DateNormalCalc", nullptr, CALCULATED},
    {EXT_DATE_FILE, "6", "DateNormalCalc", "2021-06-14 22:45:12", CALCULATED},
    {EXT_DATE_FILE, "7", "DateNormalCalc", "1765-06-14 12:45:00", CALCULATED},
    {EXT_DATE_FILE, "8", "DateNormalCalc", "0100-06-14 12:45:00", CALCULATED},
    {EXT_DATE_FILE, "9", "DateNormalCalc", "1265-06-14 12:45:00", CALCULATED},
    // Days before 1899-12-30 are negative with a positive time of day: mdbtools
    // prints 1900-01-00 and mdb-reader maps the stored number linearly (which
    // dump.mjs undoes). The row's DateExtStr column holds the date as text.
    {EXT_DATE_FILE, "7", "DateNormal", "1765-06-14 12:45:00", NEGATIVE_DAY},
    {EXT_DATE_FILE, "8", "DateNormal", "0100-06-14 12:45:00", NEGATIVE_DAY},
    {EXT_DATE_FILE, "9", "DateNormal", "1265-06-14 12:45:00", NEGATIVE_DAY},
};
#undef NEGATIVE_DAY
#undef CALCULATED
#undef EXT_DATE_FILE

// ---- what each reader gets wrong ----------------------------------------

struct CellContext {
    std::string_view type; // our type name
    const Cell& ours;
    const Cell& theirs;
};

struct Quirk {
    Reader reader;
    const char* name;
    const char* why;
    bool (*explains)(const CellContext&);
};

bool isInteger(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin() + (s[0] == '-'), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

const Quirk kQuirks[] = {
    {Reader::MdbTools, "no-bigint", "mdbtools 1.0 does not know BigInt and prints an empty cell",
     [](const CellContext& c) { return c.type == "BigInt" && c.theirs.isNull(); }},
    {Reader::MdbTools, "no-extended-date",
     "mdbtools 1.0 does not know extended Date/Time and prints an empty cell",
     [](const CellContext& c) { return c.type == "DateTimeExtended" && c.theirs.isNull(); }},
    {Reader::MdbTools, "complex-key", "mdbtools prints the hidden key of an attachment or multi-value cell",
     [](const CellContext& c) {
         return (c.type == "Attachment" || c.type == "Complex") && isInteger(c.theirs.text) &&
                (c.ours.text == "<attachment>" || c.ours.text == "<complex>");
     }},
    {Reader::MdbTools, "negative-day",
     "mdbtools cannot show a date before 1899-12-30 (a negative day number) and prints 1900-01-00",
     [](const CellContext& c) {
         return c.type == "DateTime" && c.theirs.text.rfind("1900-01-00", 0) == 0 && !c.ours.isNull() &&
                c.ours.text < "1899-12-30";
     }},
    {Reader::MdbTools, "non-bmp", "mdbtools prints each half of a UTF-16 surrogate pair as '?'",
     [](const CellContext& c) {
         return (c.type == "Text" || c.type == "Memo") && replaceNonBmp(c.ours.text, "??") == c.theirs.text;
     }},
};

const Quirk* explainingQuirk(Reader reader, const CellContext& c) {
    for (const auto& q : kQuirks)
        if (q.reader == reader && q.explains(c)) return &q;
    return nullptr;
}

// mdb-sql "describe table" type names -> ours.
bool sameTypeName(const std::string& ours, const std::string& mdbtools) {
    static const std::map<std::string, std::vector<std::string>> names = {
        {"Long Integer", {"Long"}},
        {"Memo/Hyperlink", {"Memo"}},
        {"Replication ID", {"GUID"}},
        {"Numeric", {"Decimal"}},
        {"Unknown_0012", {"Complex", "Attachment"}},
        {"Unknown_0013", {"BigInt"}},
        {"Unknown_0014", {"DateTimeExtended"}},
    };
    auto it = names.find(mdbtools);
    if (it == names.end()) return ours == mdbtools;
    return std::find(it->second.begin(), it->second.end(), ours) != it->second.end();
}

// ---- the readers ---------------------------------------------------------

// Why the comparison cannot run here, or "" when it can.
std::string missingReader() {
    for (const char* tool : {"mdb-tables", "mdb-sql", "mdb-count", "mdb-export"})
        if (findInPath(tool).empty())
            return std::string(tool) + " (Debian package mdbtools) is not installed";
    return whyNoNodeReader();
}

// accessdump takes the password from the environment only.
ProcessResult accessdump(const std::string& password, std::vector<std::string> args) {
    std::vector<std::string> argv{kAccessDump};
    if (!password.empty()) argv.insert(argv.end(), {"--password-env", "ACCESSDUMP_PASSWORD"});
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, kTimeout, {"ACCESSDUMP_PASSWORD=" + password});
}

ProcessResult mdbReader(const std::string& password, std::vector<std::string> args) {
    std::vector<std::string> argv;
    if (!password.empty()) argv.insert(argv.end(), {"--password", password});
    argv.insert(argv.end(), args.begin(), args.end());
    return runNodeReader(argv, kTimeout);
}

ProcessResult mdbTools(std::vector<std::string> argv) {
    return runProcess(argv, kTimeout, {"TZ=UTC"});
}

std::string describe(const ProcessResult& r) {
    std::ostringstream s;
    if (r.timedOut)
        s << "timed out";
    else
        s << "exit " << r.exitCode;
    if (!r.err.empty()) s << ", stderr: " << r.err.substr(0, 400);
    return s.str();
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::ostream& operator<<(std::ostream& out, Reader r) {
    return out << readerName(r);
}

std::string cellText(const Cell& c) {
    return c.isNull() ? "NULL" : "'" + c.text.substr(0, 200) + "'";
}

// ---- one file ------------------------------------------------------------

struct NamedColumn {
    std::string name, type;
};

struct ReaderRows {
    Reader reader;
    std::vector<CsvRow> rows; // without the header
};

class FileComparison {
public:
    FileComparison(fs::path file, std::string relative, std::string password, bool encrypted)
        : file_(std::move(file)), relative_(std::move(relative)), password_(std::move(password)),
          mdbtoolsBlind_(encrypted) {}

    void run() {
        ProcessResult ours = accessdump(password_, {"--tables", file_});
        ASSERT_TRUE(ours.ok()) << "accessdump --tables " << relative_ << ": " << describe(ours);
        const auto tables = splitLines(ours.out);

        // A table that cannot be read fails the catalog; in these files only a
        // linked table whose target is not beside the file may.
        ProcessResult catalog = accessdump(password_, {file_});
        if (!catalog.ok()) {
            EXPECT_EQ(catalog.exitCode, 1)
                << "accessdump (catalog) " << relative_ << ": " << describe(catalog);
            EXPECT_FALSE(catalog.out.empty()) << "the catalog should still be printed";
            for (const auto& line : splitLines(catalog.err))
                EXPECT_NE(line.find("is unreachable"), std::string::npos)
                    << "accessdump (catalog) " << relative_ << ": " << line;
        }
        for (const auto& t : tables)
            EXPECT_NE(catalog.out.find(t), std::string::npos)
                << "catalog of " << relative_ << " lacks table " << t;

        if (!mdbtoolsBlind_) {
            ProcessResult local = mdbTools({"mdb-tables", "-1", file_});
            ProcessResult linked = mdbTools({"mdb-tables", "-1", "-t", "linkedtable", file_});
            ASSERT_TRUE(local.ok() && linked.ok())
                << "mdb-tables: " << describe(local) << " " << describe(linked);
            auto mdbtoolsTables = splitLines(local.out);
            for (const auto& l : splitLines(linked.out)) {
                mdbtoolsTables.push_back(l);
                linked_.insert(l);
            }
            EXPECT_EQ(sorted(tables), sorted(mdbtoolsTables))
                << relative_ << ": table names differ from mdbtools";
        }

        ProcessResult reader = mdbReader(password_, {"--tables", file_});
        ASSERT_TRUE(reader.ok()) << "dump.mjs --tables: " << describe(reader);
        EXPECT_EQ(sorted(tables), sorted(splitLines(reader.out)))
            << relative_ << ": table names differ from mdb-reader";

        for (const auto& t : tables)
            compareTable(t);
        for (const auto& r : kRightValues)
            if (relative_ == r.file && !rightValuesUsed_.count(&r))
                ADD_FAILURE() << "kRightValues names " << r.table << "." << r.column << " where "
                              << r.keyColumn << " = " << r.key << ", which " << relative_ << " does not have";
        for (const auto& [quirk, count] : quirkUses_)
            std::cout << "[ readers  ] " << relative_ << ": " << count << " cell(s) where " << quirk << "\n";
    }

private:
    // mdbtools does not follow links; it reads the target itself, found the
    // way the engine finds it (stored path, else the same file name beside the
    // linking file). nullopt when unreachable.
    std::optional<std::pair<std::string, std::string>> linkTarget(const std::string& table) {
        ProcessResult r = mdbTools({"mdb-export", "-b", "strip", file_, "MSysObjects"});
        if (!r.ok()) return std::nullopt;
        auto rows = parseCsv(r.out);
        if (rows.empty()) return std::nullopt;
        const auto& header = rows[0];
        auto col = [&](const char* name) -> int {
            for (std::size_t i = 0; i < header.size(); ++i)
                if (header[i].text == name) return static_cast<int>(i);
            return -1;
        };
        int name = col("Name"), type = col("Type"), database = col("Database"), foreign = col("ForeignName");
        if (name < 0 || type < 0 || database < 0 || foreign < 0) return std::nullopt;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const auto& row = rows[i];
            if (static_cast<int>(row.size()) <= std::max({name, type, database, foreign})) continue;
            if (row[name].text != table || row[type].text != "6") continue;
            std::string stored = row[database].text;
            if (fs::exists(stored)) return std::make_pair(stored, row[foreign].text);
            std::string base = stored.substr(stored.find_last_of("\\/") + 1);
            fs::path beside = fs::path(file_).parent_path() / base;
            if (!base.empty() && fs::exists(beside))
                return std::make_pair(beside.string(), row[foreign].text);
            return std::nullopt;
        }
        return std::nullopt;
    }

    void compareTable(const std::string& table) {
        SCOPED_TRACE(relative_ + " table " + table);
        // mdbtools reads a linked table from its target.
        std::string mtFile = file_, mtTable = table;
        bool mdbtoolsReads = !mdbtoolsBlind_;
        if (linked_.count(table)) {
            auto target = linkTarget(table);
            mdbtoolsReads = target.has_value();
            if (target) std::tie(mtFile, mtTable) = *target;
        }

        ProcessResult ourColumns = accessdump(password_, {"--columns", file_, table});
        ProcessResult theirColumns = mdbReader(password_, {"--columns", file_, table});
        if (!ourColumns.ok() && linked_.count(table) && !mdbtoolsReads) {
            // An unreachable link target: an error naming it, not an empty table.
            EXPECT_EQ(ourColumns.exitCode, 1) << describe(ourColumns);
            EXPECT_FALSE(theirColumns.ok()) << "mdb-reader found the target that accessdump did not";
            ProcessResult count = accessdump(password_, {"--count", file_, table});
            EXPECT_EQ(count.exitCode, 1) << "row count of an unreachable linked table: " << describe(count);
            EXPECT_NE(toLower(ourColumns.err).find("unreachable"), std::string::npos)
                << "the message should say the target is unreachable: " << ourColumns.err;
            return;
        }
        ASSERT_TRUE(ourColumns.ok()) << "accessdump --columns: " << describe(ourColumns);
        std::vector<NamedColumn> columns;
        for (const auto& line : splitLines(ourColumns.out)) {
            auto f = splitFields(line, '\t');
            ASSERT_EQ(f.size(), 5u) << "accessdump --columns line: " << line;
            columns.push_back({f[0], f[1]});
        }

        ASSERT_TRUE(theirColumns.ok()) << "dump.mjs --columns: " << describe(theirColumns);
        EXPECT_EQ(splitLines(ourColumns.out), splitLines(theirColumns.out))
            << "columns (name, type, size, precision, scale) differ from mdb-reader";
        if (mdbtoolsReads) compareColumnsWithMdbTools(mtFile, mtTable, ourColumns.out);

        ProcessResult ourCount = accessdump(password_, {"--count", file_, table});
        ASSERT_TRUE(ourCount.ok()) << "accessdump --count: " << describe(ourCount);
        const std::string count = splitLines(ourCount.out).empty() ? "" : splitLines(ourCount.out)[0];
        ProcessResult theirCount = mdbReader(password_, {"--count", file_, table});
        EXPECT_TRUE(theirCount.ok()) << describe(theirCount);
        EXPECT_EQ(count + "\n", theirCount.out) << "row count differs from mdb-reader";
        if (mdbtoolsReads) {
            ProcessResult mtCount = mdbTools({"mdb-count", mtFile, mtTable});
            EXPECT_TRUE(mtCount.ok()) << describe(mtCount);
            EXPECT_EQ(count + "\n", mtCount.out) << "row count differs from mdbtools";
        }

        ProcessResult ourRows = accessdump(password_, {file_, table});
        ASSERT_TRUE(ourRows.ok()) << "accessdump rows: " << describe(ourRows);
        std::vector<CsvRow> ours;
        ASSERT_NO_THROW(ours = parseCsv(ourRows.out)) << "accessdump CSV";
        ASSERT_FALSE(ours.empty()) << "accessdump printed no header line";
        const CsvRow header = ours.front();
        ours.erase(ours.begin());
        EXPECT_EQ(std::to_string(ours.size()), count) << "--count differs from the rows printed";
        std::vector<std::string> headerNames;
        for (const auto& h : header)
            headerNames.push_back(h.text);
        std::vector<std::string> columnNames;
        for (const auto& c : columns)
            columnNames.push_back(c.name);
        EXPECT_EQ(headerNames, columnNames) << "CSV header differs from --columns";

        std::vector<ReaderRows> readers;
        readers.push_back(
            {Reader::MdbReader, readCsv(mdbReader(password_, {file_, table}), headerNames, "dump.mjs")});
        if (mdbtoolsReads) {
            readers.push_back(
                {Reader::MdbTools, readCsv(mdbTools({"mdb-export", "-b", "hex", "-D", kDateFormat, "-T",
                                                     kDateFormat, mtFile, mtTable}),
                                           headerNames, "mdb-export")});
        }
        compareRows(table, columns, ours, readers);
    }

    void compareColumnsWithMdbTools(const std::string& file, const std::string& table,
                                    const std::string& oursText) {
        // mdb-sql takes its statements from a file; the name is bracketed as
        // Access SQL wants it.
        fs::path script = fs::temp_directory_path() / ("readers-describe-" + std::to_string(::getpid()) +
                                                       "-" + std::to_string(counter_++) + ".sql");
        {
            std::ofstream out(script);
            out << "describe table [" << table << "]\ngo\n";
        }
        ProcessResult r = mdbTools({"mdb-sql", "-P", "-H", "-F", "-d", "\t", "-i", script.string(), file});
        fs::remove(script);
        ASSERT_TRUE(r.ok()) << "mdb-sql describe: " << describe(r);
        auto theirs = splitLines(r.out);
        theirs.erase(std::remove(theirs.begin(), theirs.end(), std::string()), theirs.end());
        auto ours = splitLines(oursText);
        ASSERT_EQ(ours.size(), theirs.size()) << "column count differs from mdbtools:\n" << r.out;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            auto o = splitFields(ours[i], '\t');
            auto t = splitFields(theirs[i], '\t');
            ASSERT_EQ(t.size(), 3u) << "mdb-sql line: " << theirs[i];
            // mdb-sql cuts column names at 50 bytes.
            bool sameName = o[0] == t[0] || (t[0].size() == 50 && o[0].rfind(t[0], 0) == 0);
            EXPECT_TRUE(sameName) << "column " << i << " name: ours " << o[0] << ", mdbtools " << t[0];
            EXPECT_TRUE(sameTypeName(o[1], t[1]))
                << "column " << o[0] << " type: ours " << o[1] << ", mdbtools " << t[1];
            EXPECT_EQ(o[2], t[2]) << "column " << o[0] << " size differs from mdbtools";
        }
    }

    std::vector<CsvRow> readCsv(const ProcessResult& r, const std::vector<std::string>& ourHeader,
                                const char* who) {
        EXPECT_TRUE(r.ok()) << who << ": " << describe(r);
        std::vector<CsvRow> rows;
        try {
            rows = parseCsv(r.out);
        } catch (const std::exception& e) {
            ADD_FAILURE() << who << " CSV: " << e.what();
            return {};
        }
        if (rows.empty()) {
            ADD_FAILURE() << who << " printed no header line";
            return {};
        }
        std::vector<std::string> names;
        for (const auto& c : rows.front())
            names.push_back(c.text);
        EXPECT_EQ(ourHeader, names) << "CSV header differs from " << who;
        rows.erase(rows.begin());
        return rows;
    }

    const RightValue* rightValueFor(const std::string& table, const std::vector<NamedColumn>& columns,
                                    const CsvRow& row, const std::string& column) const {
        for (const auto& r : kRightValues) {
            if (relative_ != r.file || table != r.table || column != r.column) continue;
            for (std::size_t c = 0; c < columns.size() && c < row.size(); ++c)
                if (columns[c].name == r.keyColumn && row[c].text == r.key) return &r;
        }
        return nullptr;
    }

    enum class Verdict { Match, Explained, Mismatch };

    Verdict judge(Reader reader, std::string_view type, const Cell& ours, const Cell& theirs,
                  const Quirk** quirk) {
        if (sameValue(type, reader, ours, theirs)) return Verdict::Match;
        *quirk = explainingQuirk(reader, {type, ours, theirs});
        return *quirk ? Verdict::Explained : Verdict::Mismatch;
    }

    bool rowFits(const std::string& table, Reader reader, const std::vector<NamedColumn>& columns,
                 const CsvRow& ours, const CsvRow& theirs) {
        if (ours.size() != theirs.size() || ours.size() != columns.size()) return false;
        for (std::size_t c = 0; c < ours.size(); ++c) {
            if (rightValueFor(table, columns, ours, columns[c].name)) continue;
            const Quirk* q = nullptr;
            if (judge(reader, columns[c].type, ours[c], theirs[c], &q) == Verdict::Mismatch) return false;
        }
        return true;
    }

    // Our row i is compared with the reader's row map[i] (-1: none). Storage
    // order first; a reader that lists the same rows in another order is
    // matched row by row as a set.
    std::vector<int> align(const std::string& table, const ReaderRows& r,
                           const std::vector<NamedColumn>& columns, const std::vector<CsvRow>& ours) {
        std::vector<int> identity(ours.size(), -1);
        bool inOrder = ours.size() == r.rows.size();
        for (std::size_t i = 0; i < ours.size(); ++i) {
            if (i < r.rows.size()) identity[i] = static_cast<int>(i);
            if (inOrder && !rowFits(table, r.reader, columns, ours[i], r.rows[i])) inOrder = false;
        }
        if (inOrder || ours.size() != r.rows.size()) return identity;
        std::vector<int> map(ours.size(), -1);
        std::vector<bool> used(r.rows.size(), false);
        for (std::size_t i = 0; i < ours.size(); ++i) {
            for (std::size_t j = 0; j < r.rows.size(); ++j) {
                if (!used[j] && rowFits(table, r.reader, columns, ours[i], r.rows[j])) {
                    used[j] = true;
                    map[i] = static_cast<int>(j);
                    break;
                }
            }
            if (map[i] < 0) return identity;
        }
        std::cout << "[ readers  ] " << relative_ << " " << r.reader << ": same rows in another order\n";
        return map;
    }

    void compareRows(const std::string& table, const std::vector<NamedColumn>& columns,
                     const std::vector<CsvRow>& ours, const std::vector<ReaderRows>& readers) {
        std::vector<std::vector<int>> maps;
        for (const auto& r : readers) {
            EXPECT_EQ(ours.size(), r.rows.size()) << "row count differs from " << readerName(r.reader);
            maps.push_back(align(table, r, columns, ours));
        }
        int failures = 0;
        auto fail = [&](const std::string& message) {
            if (++failures <= kFailureBudget) ADD_FAILURE() << message;
        };
        for (std::size_t i = 0; i < ours.size(); ++i) {
            if (ours[i].size() != columns.size()) {
                fail("row " + std::to_string(i) + ": " + std::to_string(ours[i].size()) + " cells for " +
                     std::to_string(columns.size()) + " columns");
                continue;
            }
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const Cell& cell = ours[i][c];
                std::string where = "row " + std::to_string(i) + " column " + columns[c].name + " (" +
                                    columns[c].type + "): ours " + cellText(cell);
                if (const RightValue* right = rightValueFor(table, columns, ours[i], columns[c].name)) {
                    bool ok = right->value ? (!cell.isNull() && cell.text == right->value) : cell.isNull();
                    rightValuesUsed_.insert(right);
                    if (!ok)
                        fail(where + ", right value " + (right->value ? right->value : "NULL") + " (" +
                             right->why + ")");
                    else
                        ++quirkUses_[std::string("the right value is known: ") + right->why];
                    continue;
                }
                int matches = 0;
                std::string report;
                bool mismatch = false;
                std::vector<const Quirk*> used;
                for (std::size_t k = 0; k < readers.size(); ++k) {
                    const auto& r = readers[k];
                    int j = maps[k][i];
                    if (j < 0 || r.rows[j].size() != columns.size()) {
                        mismatch = true;
                        report += std::string(", ") + readerName(r.reader) + " has no such row";
                        continue;
                    }
                    const Cell& theirs = r.rows[j][c];
                    const Quirk* q = nullptr;
                    switch (judge(r.reader, columns[c].type, cell, theirs, &q)) {
                    case Verdict::Match:
                        ++matches;
                        break;
                    case Verdict::Explained:
                        used.push_back(q);
                        report += std::string(", ") + readerName(r.reader) + " " + cellText(theirs) + " (" +
                                  q->why + ")";
                        break;
                    case Verdict::Mismatch:
                        mismatch = true;
                        report += std::string(", ") + readerName(r.reader) + " " + cellText(theirs);
                        break;
                    }
                }
                if (mismatch)
                    fail(where + report);
                else if (matches == 0)
                    fail(where + ": no reader confirms it" + report);
                else
                    for (const Quirk* q : used)
                        ++quirkUses_[std::string(readerName(q->reader)) + " " + q->name + ": " + q->why];
            }
        }
        if (failures > kFailureBudget)
            ADD_FAILURE() << failures - kFailureBudget << " more value differences in " << table;
    }

    std::string file_;
    std::string relative_;
    std::string password_;
    bool mdbtoolsBlind_ = false; // an encrypted .accdb
    std::set<std::string> linked_;
    std::map<std::string, int> quirkUses_;
    std::set<const RightValue*> rightValuesUsed_;
    int counter_ = 0;
};

// ---- test registration ---------------------------------------------------

bool isAccessFile(const fs::path& p) {
    std::string ext = toLower(p.extension().string());
    return ext == ".mdb" || ext == ".accdb";
}

std::vector<std::string> fixtureFiles() {
    std::vector<std::string> files;
    std::error_code ec;
    if (fs::is_directory(kFixtures, ec)) {
        for (const auto& entry : fs::recursive_directory_iterator(kFixtures, ec))
            if (entry.is_regular_file() && isAccessFile(entry.path()))
                files.push_back(fs::relative(entry.path(), kFixtures).generic_string());
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) files.push_back(kNoFixtures);
    return files;
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (char c : info.param)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Skips the running test unless the fixtures and both readers are there, and
// fails it when accessdump was not built.
#define REQUIRE_READERS()                                                                                    \
    do {                                                                                                     \
        if (!fs::is_directory(kFixtures)) GTEST_SKIP() << "fixtures folder absent: " << kFixtures;           \
        if (std::string why = missingReader(); !why.empty()) GTEST_SKIP() << why;                            \
        ASSERT_TRUE(fs::exists(kAccessDump)) << kAccessDump << " is missing: build the accessdump target";   \
    } while (0)

// Skips the running test unless the fixtures are there, and fails it when
// accessdump was not built: for tests that run only our own reader.
#define REQUIRE_ACCESSDUMP()                                                                                 \
    do {                                                                                                     \
        if (!fs::is_directory(kFixtures)) GTEST_SKIP() << "fixtures folder absent: " << kFixtures;           \
        ASSERT_TRUE(fs::exists(kAccessDump)) << kAccessDump << " is missing: build the accessdump target";   \
    } while (0)

class OtherReadersTest : public testing::TestWithParam<std::string> {};

TEST_P(OtherReadersTest, ReadsAsOtherReadersDo) {
    if (GetParam() == kNoFixtures) GTEST_SKIP() << "no Access files under " << kFixtures;
    REQUIRE_READERS();
    const std::string relative = GetParam();
    const fs::path file = kFixtures / relative;
    const FileFacts* facts = factsFor(relative);
    FileComparison(file, relative, facts && facts->password ? facts->password : "", facts && facts->encrypted)
        .run();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OtherReadersTest, testing::ValuesIn(fixtureFiles()), testName);

// A password file (Jet 4 or encrypted ACE) opens only with its password; a
// wrong or missing one is an error that says so, and nothing is read.
TEST(OtherReadersFileTest, PasswordFileNeedsItsPassword) {
    REQUIRE_ACCESSDUMP();
    int files = 0;
    for (const auto& f : kFileFacts) {
        if (!fs::exists(kFixtures / f.file)) continue;
        ++files;
        for (const std::string password : {"not-the-password", ""}) {
            SCOPED_TRACE(std::string(f.file) + " with password '" + password + "'");
            ProcessResult r = accessdump(password, {"--tables", kFixtures / f.file});
            EXPECT_EQ(r.exitCode, 1) << describe(r);
            EXPECT_TRUE(r.out.empty()) << "printed tables: " << r.out;
            EXPECT_NE(toLower(r.err).find("password"), std::string::npos) << r.err;
        }
    }
    if (files == 0) GTEST_SKIP() << "no password-protected sample files";
}

// The linking file stores a Windows path to its target; beside it in a folder
// of our own (symbolic links to the fixtures, nothing copied) the target is
// found by its file name and the linked table reads as the target's table.
TEST(OtherReadersFileTest, LinkedTableReadsItsTargetBesideTheLinkingFile) {
    REQUIRE_ACCESSDUMP();
    const fs::path linker = kFixtures / "jackcess/V2007/linkerTestV2007.accdb";
    const fs::path linkee = kFixtures / "jackcess/linkeeTest.accdb";
    if (!fs::exists(linker) || !fs::exists(linkee)) GTEST_SKIP() << "linked-table fixtures absent";

    static std::atomic<int> serial{0};
    const fs::path dir = fs::temp_directory_path() /
                         ("readers-link-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    fs::create_directories(dir);
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{dir};
    fs::create_symlink(linker, dir / linker.filename());
    fs::create_symlink(linkee, dir / linkee.filename());

    // The same rows as the target table read directly (our reader alone).
    ProcessResult viaLink = accessdump("", {dir / linker.filename(), "Table2"});
    ProcessResult direct = accessdump("", {linkee, "Table1"});
    ASSERT_TRUE(viaLink.ok()) << describe(viaLink);
    ASSERT_TRUE(direct.ok()) << describe(direct);
    EXPECT_EQ(viaLink.out, direct.out);

    // The linking file as the other readers see it.
    if (std::string why = missingReader(); !why.empty())
        GTEST_SKIP() << "comparison with the other readers skipped: " << why;
    FileComparison(dir / linker.filename(), "linked:" + linker.filename().string(), "", false).run();
}

} // namespace
