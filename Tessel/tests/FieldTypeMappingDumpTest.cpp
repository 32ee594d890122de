// typemapdump: the tool that prints every type table runs, exits cleanly and
// prints each table in its notation, built for the versions on both sides of
// each version rule, with every cell as the tables were written down by hand.
//
// Relies on: typemapdump in TESSEL_BINARY_DIR/bin (built with these tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Captured standard output of the tool and its exit code. The status stays -1 when the pipe cannot
// be opened or the tool does not exit normally, so the status assertions fail in both cases.
struct Output {
    std::string text;
    int status = -1;
};

// Runs the tool through popen and reads its whole standard output in 4096-byte chunks until fread
// returns 0. Standard error is not captured.
Output RunDump() {
    Output out;
    const std::string command = std::string(TESSEL_BINARY_DIR) + "/bin/typemapdump";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t read;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.text.append(buffer, read);
    const int status = pclose(pipe);
    // pclose waits for the process. WIFEXITED and WEXITSTATUS turn its wait status into the plain
    // exit code, or -1 when the process ended by a signal.
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// The part of the output from the heading that contains `heading` to the
// next heading (a line ending in "rows):").
std::string Section(const std::string& text, const std::string& heading) {
    // The section starts at the first match of the heading, so a heading that is a prefix of
    // another must carry enough text to be unique. A heading that is not found gives an empty
    // string, and every later find on it fails.
    const size_t start = text.find(heading);
    if (start == std::string::npos) return {};
    const size_t bodyStart = text.find('\n', start);
    // The next heading is found by its "rows):" ending. The search starts from the end of the
    // current heading's line so that the current heading itself is skipped. If the heading is the
    // last line, bodyStart is npos and this find also returns npos.
    const size_t next = text.find("rows):", bodyStart);
    // Cutting at the newline before the next "rows):" leaves out the whole line of the next
    // heading, so the section ends with its own body. The last section runs to the end of the
    // text.
    const size_t end = next == std::string::npos ? text.size() : text.rfind('\n', next);
    return text.substr(start, end - start);
}

TEST(TypeMapDump, PrintsEveryTableInItsNotation) {
    const Output out = RunDump();
    // ASSERT stops the test on a failed run, so the checks below do not all report empty sections.
    ASSERT_EQ(out.status, 0);

    // The heading with version text "" is the table built without a version. The second table's
    // heading carries a version text containing "2000".
    const std::string server =
        Section(out.text, "MS SQL Server (`CTesselFieldTypeMappingMSSQL`, version text \"\"");
    const std::string server2000 = Section(out.text, "version text \"Microsoft SQL Server 2000");
    // Row counts are read from the heading line, which Section keeps: 39 rows without the 2000
    // rule, 38 with it. The one row of difference is VARBINARY(MAX).
    EXPECT_NE(server.find("; 39 rows):"), std::string::npos);
    EXPECT_NE(server2000.find("; 38 rows):"), std::string::npos);
    // In the full table VARBINARY(MAX) is row 36. The 2000 table has no such row, so its last row,
    // the binary VARCHAR(MAX), moves from 39 to 38.
    EXPECT_NE(server.find("| 36 | \"VARBINARY(MAX)\" | 1 | 11 | -1 | -1 | -1 | 0 | 0 |"), std::string::npos);
    EXPECT_EQ(server2000.find("VARBINARY(MAX)"), std::string::npos);
    EXPECT_NE(server2000.find("| 38 | \"VARCHAR(MAX)\" | 1 | 11 |"), std::string::npos);
    // TEXT with indexable 0 and BIT with auto-increment 0 hold in both tables; these are the cells
    // listed in kDepartures. Rows 9, 10 and 15 keep their numbers in both tables because the
    // dropped row comes after them.
    for (const std::string& section : {server, server2000}) {
        EXPECT_NE(section.find("| 9 | \"TEXT\" | 2 | 2 | -1 | -1 | -1 | 0 | 0 |"), std::string::npos);
        EXPECT_NE(section.find("| 15 | \"BIT\" | 3 | 1 | -1 | -1 | -1 | 0 | 1 |"), std::string::npos);
        EXPECT_NE(section.find("| 10 | \"SEPARATOR\" | 2 | \xE2\x80\x94 |"), std::string::npos);
    }

    // The Access heading has no version text. Its separator row 21 carries group 3 although it
    // follows the date rows of group 5, and LONGBINARY is the last row, with capacity 3.
    const std::string access = Section(out.text, "MS Access (`CTesselFieldTypeMappingAccessDAO`; 26 rows):");
    EXPECT_NE(access.find("| 21 | \"SEPARATOR\" | 3 |"), std::string::npos);
    EXPECT_NE(access.find("| 26 | \"LONGBINARY\" | 1 | 3 | -1 | -1 | -1 | 0 | 0 |"), std::string::npos);

    // The closing quote in each heading keeps "5.0.3" from also matching the "5.0.30" heading.
    // Only the maximum of the string VARCHAR differs between the two: 255 up to 5.0.3, 15000
    // above.
    const std::string mysqlOld = Section(out.text, "version text \"5.0.3\"; 38 rows):");
    const std::string mysqlNew = Section(out.text, "version text \"5.0.30\"; 38 rows):");
    EXPECT_NE(mysqlOld.find("\"VARCHAR\" of group 2 255/1/255;"), std::string::npos);
    EXPECT_NE(mysqlNew.find("\"VARCHAR\" of group 2 255/1/15000;"), std::string::npos);
    // Both versions share the binary VARCHAR maximum of 15000 and the group 4 list. The trailing
    // "\n" makes sure group 4 lists exactly these two rows.
    for (const std::string& section : {mysqlOld, mysqlNew}) {
        EXPECT_NE(section.find("\"VARCHAR\" of group 1 255/1/15000."), std::string::npos);
        EXPECT_NE(section.find("- group 4: \"BOOL\" (1), \"BIT\" (2)\n"), std::string::npos);
    }

    const std::string foxpro = Section(out.text, "FoxPro (`CTesselFieldTypeMappingFoxPro`; 18 rows):");
    // FoxPro's number group opens with a separator. A separator of group 3 that stands after the
    // date rows is printed at the end of the group 5 list, not in group 3's list.
    EXPECT_NE(foxpro.find("- group 3: \"SEPARATOR\", \"B\" (8),"), std::string::npos);
    EXPECT_NE(foxpro.find("- group 5: \"D\" (8), \"T\" (8), then a \"SEPARATOR\" of group 3\n"),
              std::string::npos);

    // These tables are checked here only by heading, which holds the name, the class and the row
    // count. Their cells are covered by the whole-output test below.
    for (const char* heading : {"Oracle (`CTesselFieldTypeMappingOracle`; 23 rows):",
                                "DB2 (`CTesselFieldTypeMappingDB2`; 19 rows):",
                                "PostgreSQL (`CTesselFieldTypeMappingPostgreSQL`; 60 rows):",
                                "SQLite (`CTesselFieldTypeMappingSQLite`; 22 rows):",
                                "Firebird (`CTesselFieldTypeMappingFirebird`; 15 rows):"})
        EXPECT_NE(out.text.find(heading), std::string::npos) << heading;
    // The "none." lines are searched across the whole output, so each passes if any table prints
    // it. In the written tables Oracle prints the first and SQLite the second.
    EXPECT_NE(out.text.find("- auto-increment: none.\n"), std::string::npos);
    EXPECT_NE(out.text.find("- not indexable: none.\n"), std::string::npos);
}

// The whole output against the tables as they were written down by hand,
// every cell of them: capacities, default, minimum and maximum lengths (the
// 4000 of NVARCHAR, the 255 of an Access CHAR), auto-increment, indexable.
// A row's cells that differ show as the first lines that differ.
const char* const kColumns =
    "| # | type name | group | capacity | default length | min length | max length | "
    "auto-increment | indexable |\n|---|---|---|---|---|---|---|---|---|\n";

// The SQL Server rows for a version without "2000".
const char* const kServerRows = R"golden(| 1 | "UNIQUEIDENTIFIER" | 2 | 1 | 38 | 1 | 38 | 0 | 1 |
| 2 | "CHAR" | 2 | 1 | 800 | 1 | 8000 | 0 | 1 |
| 3 | "NCHAR" | 2 | 1 | 800 | 1 | 4000 | 0 | 1 |
| 4 | "VARCHAR" | 2 | 1 | 800 | 1 | 8000 | 0 | 1 |
| 5 | "VARCHAR(MAX)" | 2 | 2 | -1 | -1 | -1 | 0 | 0 |
| 6 | "NVARCHAR" | 2 | 1 | 800 | 1 | 4000 | 0 | 1 |
| 7 | "NVARCHAR(MAX)" | 2 | 2 | -1 | -1 | -1 | 0 | 0 |
| 8 | "NTEXT" | 2 | 2 | -1 | -1 | -1 | 0 | 0 |
| 9 | "TEXT" | 2 | 2 | -1 | -1 | -1 | 0 | 1 |
| 10 | "SEPARATOR" | 2 | — | — | — | — | — | — |
| 11 | "TINYINT" | 3 | 1 | -1 | -1 | -1 | 1 | 1 |
| 12 | "SMALLINT" | 3 | 2 | -1 | -1 | -1 | 1 | 1 |
| 13 | "INT" | 3 | 4 | -1 | -1 | -1 | 1 | 1 |
| 14 | "BIGINT" | 3 | 8 | -1 | -1 | -1 | 1 | 1 |
| 15 | "BIT" | 3 | 1 | -1 | -1 | -1 | 1 | 1 |
| 16 | "SEPARATOR" | 3 | — | — | — | — | — | — |
| 17 | "FLOAT" | 3 | 8 | 53 | 1 | 53 | 0 | 1 |
| 18 | "REAL" | 3 | 4 | -1 | -1 | -1 | 0 | 1 |
| 19 | "SEPARATOR" | 3 | — | — | — | — | — | — |
| 20 | "DECIMAL" | 3 | 9 | 18 | -1 | -1 | 1 | 1 |
| 21 | "NUMERIC" | 3 | 17 | 18 | -1 | -1 | 1 | 1 |
| 22 | "SEPARATOR" | 3 | — | — | — | — | — | — |
| 23 | "SMALLMONEY" | 3 | 4 | -1 | -1 | -1 | 0 | 1 |
| 24 | "MONEY" | 3 | 8 | -1 | -1 | -1 | 0 | 1 |
| 25 | "SEPARATOR" | 3 | — | — | — | — | — | — |
| 26 | "SMALLDATETIME" | 5 | 4 | -1 | -1 | -1 | 0 | 1 |
| 27 | "TIMESTAMP" | 5 | 8 | -1 | -1 | -1 | 0 | 1 |
| 28 | "DATETIME" | 5 | 8 | -1 | -1 | -1 | 0 | 1 |
| 29 | "DATE" | 5 | 8 | -1 | -1 | -1 | 0 | 1 |
| 30 | "TIME" | 5 | 8 | -1 | -1 | -1 | 0 | 1 |
| 31 | "DATETIME2" | 5 | 8 | -1 | -1 | -1 | 0 | 1 |
| 32 | "DATETIME2(3)" | 5 | 8 | -1 | -1 | -1 | 0 | 1 |
| 33 | "SEPARATOR" | 5 | — | — | — | — | — | — |
| 34 | "BINARY" | 1 | 9 | -1 | -1 | -1 | 0 | 1 |
| 35 | "VARBINARY" | 1 | 9 | -1 | -1 | -1 | 0 | 1 |
| 36 | "VARBINARY(MAX)" | 1 | 11 | -1 | -1 | -1 | 0 | 0 |
| 37 | "SQL_VARIANT" | 1 | 10 | -1 | -1 | -1 | 0 | 1 |
| 38 | "IMAGE" | 1 | 11 | -1 | -1 | -1 | 0 | 0 |
| 39 | "VARCHAR(MAX)" | 1 | 11 | -1 | -1 | -1 | 0 | 0 |)golden";

// Access is written as a full cell table like SQL Server, with its heading and a trailing newline,
// so it is appended unchanged. The MySQL and later tables use the grouped list notation instead.
const char* const kAccess = R"golden(MS Access (`CTesselFieldTypeMappingAccessDAO`; 26 rows):

| # | type name | group | capacity | default length | min length | max length | auto-increment | indexable |
|---|---|---|---|---|---|---|---|---|
| 1 | "CHAR" | 2 | 1 | 255 | 1 | 255 | 0 | 1 |
| 2 | "TEXT" | 2 | 1 | -1 | 1 | -1 | 0 | 1 |
| 3 | "MEMO" | 2 | 2 | -1 | -1 | -1 | 0 | 0 |
| 4 | "GUID" | 2 | 16 | -1 | -1 | -1 | 0 | 1 |
| 5 | "SEPARATOR" | 2 | — | — | — | — | — | — |
| 6 | "BIT" | 4 | 1 | -1 | -1 | -1 | 0 | 1 |
| 7 | "SEPARATOR" | 3 | — | — | — | — | — | — |
| 8 | "COUNTER" | 3 | 4 | -1 | -1 | -1 | 1 | 1 |
| 9 | "BYTE" | 3 | 1 | -1 | -1 | -1 | 0 | 1 |
| 10 | "SHORT" | 3 | 2 | -1 | -1 | -1 | 0 | 1 |
| 11 | "LONG" | 3 | 4 | -1 | -1 | -1 | 0 | 1 |
| 12 | "INTEGER" | 3 | 4 | -1 | -1 | -1 | 0 | 1 |
| 13 | "SINGLE" | 3 | 4 | -1 | -1 | -1 | 0 | 1 |
| 14 | "DOUBLE" | 3 | 8 | 20 | 1 | 30 | 0 | 1 |
| 15 | "CURRENCY" | 3 | 8 | -1 | -1 | -1 | 0 | 1 |
| 16 | "DECIMAL" | 3 | 17 | 18 | 1 | 28 | 0 | 1 |
| 17 | "SEPARATOR" | 3 | — | — | — | — | — | — |
| 18 | "TIME" | 5 | 1 | -1 | -1 | -1 | 0 | 1 |
| 19 | "TIMESTAMP" | 5 | 1 | -1 | -1 | -1 | 0 | 1 |
| 20 | "DATETIME" | 5 | 1 | -1 | -1 | -1 | 0 | 1 |
| 21 | "SEPARATOR" | 3 | — | — | — | — | — | — |
| 22 | "BINARY" | 1 | 1 | -1 | -1 | -1 | 0 | 0 |
| 23 | "VARBINARY" | 1 | 1 | -1 | -1 | -1 | 0 | 0 |
| 24 | "BLOB" | 1 | 1 | -1 | -1 | -1 | 0 | 0 |
| 25 | "LONGBLOB" | 1 | 2 | -1 | -1 | -1 | 0 | 0 |
| 26 | "LONGBINARY" | 1 | 3 | -1 | -1 | -1 | 0 | 0 |
)golden";

// MySQL up to version 5.0.3.
const char* const kMySQL = R"golden(MySQL (`CTesselFieldTypeMappingMySQL`, version text "5.0.3"; 38 rows):

- group 4: "BOOL" (1), "BIT" (2)
- group 2: "CHAR" (1), "VARCHAR" (1), "TINYBLOB" (1), "TINYTEXT" (1), "BLOB" (2), "TEXT" (2), "MEDIUMBLOB" (3), "MEDIUMTEXT" (3), "LONGBLOB" (4), "LONGTEXT" (4), "SEPARATOR"
- group 3: "TINYINT" (1), "BIT" (2), "SMALLINT" (2), "MEDIUMINT" (3), "INT" (4), "BIGINT" (8), "FLOAT" (4), "DOUBLE" (8), "DECIMAL" (8), "SEPARATOR"
- group 5: "YEAR" (1), "DATE" (3), "TIME" (3), "DATETIME" (8), "TIMESTAMP" (5), "TIME(3)" (3), "DATETIME(3)" (8), "TIMESTAMP(3)" (5), "TIME(6)" (3), "DATETIME(6)" (8), "TIMESTAMP(6)" (5)
- group 1: "MEDIUMBLOB" (3), "LONGBLOB" (4), "BLOB" (3), "VARCHAR" (1)
- lengths: "BIT" of group 4 1/1/64; "CHAR" 255/1/255; "VARCHAR" of group 2 255/1/255; "BIT" of group 3 1/1/64; "FLOAT" 10/-1/-1; "DOUBLE" 10/-1/-1; "DECIMAL" 10/-1/-1; "VARCHAR" of group 1 255/1/15000.
- auto-increment: "BIT" of group 4, "TINYINT", "BIT" of group 3, "SMALLINT", "MEDIUMINT", "INT", "BIGINT".
- not indexable: "TINYBLOB", "TINYTEXT", "BLOB" of group 2, "TEXT", "MEDIUMBLOB" of group 2, "MEDIUMTEXT", "LONGBLOB" of group 2, "LONGTEXT", "MEDIUMBLOB" of group 1, "LONGBLOB" of group 1, "BLOB" of group 1.
)golden";

// The remaining tables in the order they are printed. The text ends with an empty line after
// Firebird, so the printed output must end the same way.
const char* const kOthers = R"golden(Oracle (`CTesselFieldTypeMappingOracle`; 23 rows):

- group 2: "ROWID" (1), "CHAR" (2), "NCHAR" (2), "UROWID" (3), "VARCHAR2" (3), "NVARCHAR2" (3), "LONG" (4), "CLOB" (5), "NCLOB" (5)
- group 3: "NUMBER" (1), "FLOAT" (1), "BINARY_FLOAT" (1), "BINARY_DOUBLE" (1)
- group 5: "DATE" (1), "TIMESTAMP" (1), "TIMESTAMP WITH LOCAL TIME ZONE" (1), "TIMESTAMP WITH TIME ZONE" (2), "INTERVAL YEAR TO MONTH" (1), "INTERVAL DAY TO SECOND" (1)
- group 1: "RAW" (1), "LONG RAW" (2), "BLOB" (3), "BFILE" (3)
- lengths: "CHAR" 1/1/2000; "NCHAR" 1/1/2000; "VARCHAR2" 1/1/4000; "NVARCHAR2" 1/1/4000; "NUMBER" 1/1/38; "FLOAT" 1/1/126; "TIMESTAMP" 6/0/9; "TIMESTAMP WITH LOCAL TIME ZONE" 6/0/9; "TIMESTAMP WITH TIME ZONE" 6/0/9; "INTERVAL YEAR TO MONTH" 2/0/9; "INTERVAL DAY TO SECOND" 2/0/9; "RAW" 1/1/2000.
- auto-increment: none.
- not indexable: "LONG", "CLOB", "NCLOB", "TIMESTAMP WITH TIME ZONE", "LONG RAW", "BLOB", "BFILE".

DB2 (`CTesselFieldTypeMappingDB2`; 19 rows):

- group 2: "CHAR" (1), "VARCHAR" (2), "GRAPHIC" (2), "VARGRAPHIC" (2)
- group 3: "SMALLINT" (2), "INTEGER" (4), "REAL" (4), "FLOAT" (4), "DECFLOAT" (4), "DOUBLE" (8), "DECIMAL" (8), "NUMERIC" (8), "BIGINT" (8)
- group 5: "DATE" (4), "TIME" (3), "TIMESTAMP" (10)
- group 1: "BLOB" (3), "CLOB" (3), "VARCHAR" (2)
- lengths: "CHAR" 1/1/254; "VARCHAR" of group 2 1/1/32000; "GRAPHIC" 2/2/127; "VARGRAPHIC" 2/2/32000; "SMALLINT" 1/1/2; "INTEGER" 1/1/-1; "FLOAT" 1/1/53; "DECFLOAT" 34/16/34; "DOUBLE" 1/1/-1; "DECIMAL" 1/1/31; "NUMERIC" 1/1/31; "BIGINT" 1/1/-1; "DATE" 1/1/-1; "TIME" 1/1/-1; "TIMESTAMP" 6/6/9; "BLOB" 1/1/200000000; "CLOB" 200000000/0/200000000; "VARCHAR" of group 1 1/1/32000.
- auto-increment: "SMALLINT", "INTEGER", "BIGINT".
- not indexable: "BLOB", "CLOB".

FoxPro (`CTesselFieldTypeMappingFoxPro`; 18 rows):

- group 2: "C" (1), "V" (1)
- group 3: "SEPARATOR", "B" (8), "F" (8), "N" (8), "I" (4), "Y" (8), "SEPARATOR"
- group 5: "D" (8), "T" (8), then a "SEPARATOR" of group 3
- group 1: "G" (4), "M" (4), "W" (4), "Q" (1), then a "SEPARATOR" of group 3
- group 4: "L" (1)
- lengths: "C" 254/1/254; "V" 255/1/255; "F" 5/1/20; "N" 5/1/20.
- auto-increment: "I".
- not indexable: "G", "M", "W", "Q", "L".

PostgreSQL (`CTesselFieldTypeMappingPostgreSQL`; 60 rows):

- group 2: "CHAR" (1), "VARCHAR" (1), "BPCHAR" (1), "TEXT" (4), "CITEXT" (4), "JSON" (4), "JSONB" (4), "RELTIME" (4), "TINTERVAL" (50), "INTERVAL" (12), "BIT" (50), "VARBIT" (50), "CIRCLE" (24), "CIDR" (24), "PATH" (50), "POLYGON" (50), "INET" (24), "MACADDR" (6), "REGPROC" (50), "REGTYPE" (50), "REGCLASS" (50), "REFCURSOR" (50), "REGPROCEDURE" (50), "REGOPER" (50), "REGOPERATOR" (50), "ACLITEM" (50), "SMGR" (50), ""UNKNOWN"" (50), "ARRAY" (50), "USER-DEFINED" (50), "SEPARATOR"
- group 3: "BIGINT" (8), "INTEGER" (4), "SMALLINT" (2), "TINYINT" (1), "SEPARATOR", "NUMERIC" (50), "REAL" (4), "DOUBLE PRECISION" (8), "MONEY" (4), "SEPARATOR", "SERIAL" (4), "BIGSERIAL" (8), "OID" (4), "TID" (4), "XID" (4), "CID" (4), "BIT" (2), "BOOLEAN" (1), then a "SEPARATOR" of group 2
- group 5: "ABSTIME" (50), "DATE" (4), "TIMESTAMP" (8), "TIME" (8), "TIMETZ" (12), then a "SEPARATOR" of group 2
- group 1: "BYTEA" (4), "TEXT" (11), then a "SEPARATOR" of group 2
- group 4: "BOOLEAN" (1)
- lengths: "CHAR" 50/1/255; "VARCHAR" 50/1/255; "BPCHAR" 50/1/255; "BIT" of group 2 10/1/100; "NUMERIC" 10/1/1000.
- auto-increment: "SERIAL", "BIGSERIAL".
- not indexable: "CIRCLE", "PATH", "POLYGON", "REFCURSOR", "ACLITEM", "SMGR", ""UNKNOWN"", "ARRAY", "USER-DEFINED", "CID", "TEXT" of group 1.

SQLite (`CTesselFieldTypeMappingSQLite`; 22 rows):

- group 2: "CHAR" (1), "VARCHAR" (1), "NVARCHAR" (1), "TEXT" (2), "SEPARATOR"
- group 3: "SMALLINT" (2), "INT" (4), "INTEGER" (4), "FLOAT" (8), "REAL" (8), "NUMERIC" (17), "SEPARATOR"
- group 4: "BOOLEAN" (17), "BIT" (17), "SEPARATOR"
- group 5: "DATETIME" (8), "DATE" (8), "TIME" (4), "TIMESTAMP" (8), "SEPARATOR"
- group 1: "BLOB" (9), "CLOB" (9)
- lengths: "CHAR" 800/1/8000; "VARCHAR" 800/1/8000; "NVARCHAR" 800/1/4000; "FLOAT" 1/1/4000; "REAL" 1/1/4000; "NUMERIC" 1/1/4000.
- auto-increment: "SMALLINT", "INT", "INTEGER".
- not indexable: none.

Firebird (`CTesselFieldTypeMappingFirebird`; 15 rows):

- group 2: "CHAR" (1), "VARCHAR" (1), "SEPARATOR"
- group 3: "SMALLINT" (2), "INT" (4), "BIGINT" (4), "DECIMAL" (4), "FLOAT" (8), "NUMERIC" (17), "SEPARATOR"
- group 5: "DATE" (8), "TIME" (4), "TIMESTAMP" (8), "SEPARATOR"
- group 1: "BLOB" (9)
- lengths: "CHAR" 800/1/8000; "VARCHAR" 800/1/8000; "DECIMAL" 5/1/18; "FLOAT" 10/1/10; "NUMERIC" 1/1/4000.
- auto-increment: "SMALLINT", "INT", "BIGINT", "DECIMAL".
- not indexable: "FLOAT".

)golden";

// Replaces only the first occurrence of from. If from is absent the text comes back unchanged, so
// a mistyped pattern leaves the MySQL copy as it was, and the comparison then fails on that line.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The SQL Server rows without VARBINARY(MAX), numbered again.
std::string RowsWithout2000(const std::string& rows) {
    // Each kept line is renumbered from 1 by cutting it at its first " |" and putting the new
    // number in front. For example "| 37 | "SQL_VARIANT" …" becomes "| 36 | "SQL_VARIANT" …", and
    // row 39 becomes 38. Every line must contain " |". Unlike kServerRows, the result ends in a
    // newline after its last line.
    std::string out;
    int number = 0;
    size_t start = 0;
    while (start < rows.size()) {
        size_t end = rows.find('\n', start);
        if (end == std::string::npos) end = rows.size();
        const std::string line = rows.substr(start, end - start);
        start = end + 1;
        if (line.find("\"VARBINARY(MAX)\"") != std::string::npos) continue;
        out += "| " + std::to_string(++number) + line.substr(line.find(" |")) + "\n";
    }
    return out;
}

// The whole output as the tables were written down: each table once, the
// versions' differences as their rules give them.
std::string WrittenDown() {
    // After kServerRows, which has no final newline, the pieces join with "\n\n". After
    // RowsWithout2000 and kAccess, which do end in one, they join with a single "\n", so each
    // table is followed by exactly one blank line. The newer MySQL table is the older one with its
    // version text and its group 2 VARCHAR lengths replaced.
    const std::string heading = "MS SQL Server (`CTesselFieldTypeMappingMSSQL`, version text ";
    return heading + "\"\"; 39 rows):\n\n" + kColumns + kServerRows + "\n\n" + heading +
           "\"Microsoft SQL Server 2000 - 8.00.2039\"; 38 rows):\n\n" + kColumns +
           RowsWithout2000(kServerRows) + "\n" + kAccess + "\n" + kMySQL + "\n" +
           Replaced(Replaced(kMySQL, "\"5.0.3\"", "\"5.0.30\""), "\"VARCHAR\" of group 2 255/1/255;",
                    "\"VARCHAR\" of group 2 255/1/15000;") +
           "\n" + kOthers;
}

// Splits on '\n' and always appends what follows the last newline. A text ending in a newline
// therefore yields a final empty line, and an empty text yields one empty line. Both sides are
// split the same way, so a missing or extra trailing newline shows up as a differing line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

// Cells where the tables depart from what was written down, on purpose:
// each line as written, as printed, and why. A departure that no longer
// shows must leave this list.
struct Departure {
    // The line as the hand-written tables give it.
    const char* written;
    // The line the tool prints in its place.
    const char* printed;
    // The reason reported when the departure is not seen exactly twice.
    const char* why;
};
// Both departures are SQL Server rows numbered 9 and 15, which come before the dropped
// VARBINARY(MAX) row. The same written/printed pair therefore appears in both SQL Server tables.
const Departure kDepartures[] = {
    {R"(| 9 | "TEXT" | 2 | 2 | -1 | -1 | -1 | 0 | 1 |)", R"(| 9 | "TEXT" | 2 | 2 | -1 | -1 | -1 | 0 | 0 |)",
     "the server takes no TEXT column as an index key"},
    {R"(| 15 | "BIT" | 3 | 1 | -1 | -1 | -1 | 1 | 1 |)", R"(| 15 | "BIT" | 3 | 1 | -1 | -1 | -1 | 0 | 1 |)",
     "the server builds no identity column of type BIT"},
};

TEST(TypeMapDump, EveryCellIsAsTheTablesWereWrittenDown) {
    const Output out = RunDump();
    ASSERT_EQ(out.status, 0);
    // The comparison is by position. An inserted or missing line shifts every line after it, and
    // each of those lines then fails.
    const std::vector<std::string> expected = Lines(WrittenDown()), printed = Lines(out.text);
    // Counts, for each departure, how many lines showed exactly its written/printed pair.
    std::vector<int> shown(std::size(kDepartures), 0);
    // Runs to the longer of the two lists. A side that has run out shows as "(no line)", so extra
    // and missing lines are both reported.
    for (size_t i = 0; i < std::max(expected.size(), printed.size()); ++i) {
        const std::string want = i < expected.size() ? expected[i] : "(no line)";
        const std::string got = i < printed.size() ? printed[i] : "(no line)";
        bool departs = false;
        // A line is exempt only when both sides match one departure exactly. Any other difference
        // on that line is compared normally and fails.
        for (size_t d = 0; d < std::size(kDepartures); ++d)
            if (want == kDepartures[d].written && got == kDepartures[d].printed) {
                ++shown[d];
                departs = true;
            }
        if (!departs) {
            // The number is 1-based and counts lines of both texts alike.
            EXPECT_EQ(got, want) << "line " << i + 1;
        }
    }
    // Each departure must be seen exactly twice. A count of 0 means the tool now prints the
    // written cell, so the entry must leave the list. A count of 1 means only one SQL Server table
    // departs.
    for (size_t d = 0; d < std::size(kDepartures); ++d)
        EXPECT_EQ(shown[d], 2) << kDepartures[d].why << ": once in each SQL Server table";
}

} // namespace
