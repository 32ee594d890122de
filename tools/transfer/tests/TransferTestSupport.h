// What the transfer tool's end-to-end tests share: both sides on the test
// server, and what they read from a run: its log as one text, its
// per-table count lines, and the statements of a difference script file.
// Relies on GoogleTest (a malformed script line is a failure of the calling
// test).
#pragma once

#include "CTLMSSQLDatabaseConnectionInfo.h"
#include "TransferRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace transfertest {

// Both sides of a transfer on the server the settings reach, with their
// login.
inline void OnServer(transfer::Options& options, CTLMSSQLDatabaseConnectionInfo& settings) {
    for (auto* side : {&options.source, &options.destination}) {
        side->kind = transfer::EngineKind::SqlServer;
        side->host = settings.GetHostName().ToUtf8();
        side->port = settings.GetHostPort();
        side->user = settings.GetUserName().ToUtf8();
        side->password = settings.GetUserPass().ToUtf8();
    }
}

inline std::string Log(const transfer::RunReport& report) {
    std::string all;
    for (const std::string& line : report.lines)
        all += line + "\n";
    return all;
}

// The per-table count lines of a run (" Inserted: ...", " Deleted: ..."),
// sorted.
inline std::vector<std::string> CountLines(const transfer::RunReport& report) {
    std::vector<std::string> lines;
    for (const std::string& line : report.lines)
        if (line.rfind(" Inserted: ", 0) == 0 || line.rfind(" Deleted: ", 0) == 0) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The statements of the one script file in the folder whose name starts
// with the prefix: each entry is an empty line and the statement on one
// line, CR LF ended.
inline std::vector<std::string> ScriptStatements(const std::filesystem::path& folder,
                                                 const std::string& prefix) {
    std::vector<std::string> statements;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(!line.empty() && line.back() == '\r') << "lines end with CR LF";
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) statements.push_back(line);
        }
    }
    EXPECT_EQ(files, 1) << prefix;
    return statements;
}

} // namespace transfertest
