// typemapdump: the tool that prints every type table runs, exits cleanly and
// prints each table in its notation, built for the versions on both sides of
// each version rule.
//
// Relies on: typemapdump in TESSEL_BINARY_DIR/bin (built with these tests).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <sys/wait.h>

namespace {

struct Output {
    std::string text;
    int status = -1;
};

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
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// The part of the output from the heading that contains `heading` to the
// next heading (a line ending in "rows):").
std::string Section(const std::string& text, const std::string& heading) {
    const size_t start = text.find(heading);
    if (start == std::string::npos) return {};
    const size_t bodyStart = text.find('\n', start);
    const size_t next = text.find("rows):", bodyStart);
    const size_t end = next == std::string::npos ? text.size() : text.rfind('\n', next);
    return text.substr(start, end - start);
}

TEST(TypeMapDump, PrintsEveryTableInItsNotation) {
    const Output out = RunDump();
    ASSERT_EQ(out.status, 0);

    const std::string server =
        Section(out.text, "MS SQL Server (`CTesselFieldTypeMappingMSSQL`, version text \"\"");
    const std::string server2000 = Section(out.text, "version text \"Microsoft SQL Server 2000");
    EXPECT_NE(server.find("; 39 rows):"), std::string::npos);
    EXPECT_NE(server2000.find("; 38 rows):"), std::string::npos);
    EXPECT_NE(server.find("| 36 | \"VARBINARY(MAX)\" | 1 | 11 | -1 | -1 | -1 | 0 | 0 |"), std::string::npos);
    EXPECT_EQ(server2000.find("VARBINARY(MAX)"), std::string::npos);
    EXPECT_NE(server2000.find("| 38 | \"VARCHAR(MAX)\" | 1 | 11 |"), std::string::npos);
    for (const std::string& section : {server, server2000}) {
        EXPECT_NE(section.find("| 9 | \"TEXT\" | 2 | 2 | -1 | -1 | -1 | 0 | 0 |"), std::string::npos);
        EXPECT_NE(section.find("| 15 | \"BIT\" | 3 | 1 | -1 | -1 | -1 | 0 | 1 |"), std::string::npos);
        EXPECT_NE(section.find("| 10 | \"SEPARATOR\" | 2 | \xE2\x80\x94 |"), std::string::npos);
    }

    const std::string access = Section(out.text, "MS Access (`CTesselFieldTypeMappingAccessDAO`; 25 rows):");
    EXPECT_NE(access.find("| 20 | \"SEPARATOR\" | 3 |"), std::string::npos);
    EXPECT_NE(access.find("| 25 | \"LONGBINARY\" | 1 | 3 | -1 | -1 | -1 | 0 | 0 |"), std::string::npos);

    const std::string mysqlOld = Section(out.text, "version text \"5.0.3\"; 38 rows):");
    const std::string mysqlNew = Section(out.text, "version text \"5.0.30\"; 38 rows):");
    EXPECT_NE(mysqlOld.find("\"VARCHAR\" of group 2 255/1/255;"), std::string::npos);
    EXPECT_NE(mysqlNew.find("\"VARCHAR\" of group 2 255/1/15000;"), std::string::npos);
    for (const std::string& section : {mysqlOld, mysqlNew}) {
        EXPECT_NE(section.find("\"VARCHAR\" of group 1 255/1/15000."), std::string::npos);
        EXPECT_NE(section.find("- group 4: \"BOOL\" (1), \"BIT\" (2)\n"), std::string::npos);
    }

    const std::string foxpro = Section(out.text, "FoxPro (`CTesselFieldTypeMappingFoxPro`; 18 rows):");
    EXPECT_NE(foxpro.find("- group 3: \"SEPARATOR\", \"B\" (8),"), std::string::npos);
    EXPECT_NE(foxpro.find("- group 5: \"D\" (8), \"T\" (8), then a \"SEPARATOR\" of group 3\n"),
              std::string::npos);

    for (const char* heading : {"Oracle (`CTesselFieldTypeMappingOracle`; 23 rows):",
                                "DB2 (`CTesselFieldTypeMappingDB2`; 19 rows):",
                                "PostgreSQL (`CTesselFieldTypeMappingPostgreSQL`; 60 rows):",
                                "SQLite (`CTesselFieldTypeMappingSQLite`; 22 rows):",
                                "Firebird (`CTesselFieldTypeMappingFirebird`; 15 rows):"})
        EXPECT_NE(out.text.find(heading), std::string::npos) << heading;
    EXPECT_NE(out.text.find("- auto-increment: none.\n"), std::string::npos);
    EXPECT_NE(out.text.find("- not indexable: none.\n"), std::string::npos);
}

} // namespace
