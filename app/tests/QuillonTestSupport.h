// What the program's tests share: the Quillon program (or its console helper)
// started as a process without a display (its standard error read line by
// line, a hook that may signal it), private XDG folders for each test, a
// stored session made through the program's own session code, and what reads
// the results back (rows of an Access table, lines of a log).
#pragma once

#include "CTLAccessDatabaseConnectionInfo.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLTableInfo.h"
#include "CTesselInfo.h"
#include "CVekAppState.h"
#include "Database.h"
#include "ProgramConstants.h"
#include "SampleDatabase.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillontest {

namespace fs = std::filesystem;

struct Finished {
    int exitCode = -1; // -1: ended by a signal
    std::string out;
    std::vector<std::string> errLines;
    std::string Err() const {
        std::string all;
        for (const std::string& line : errLines)
            all += line + "\n";
        return all;
    }
};

// Called with each line of standard error as it comes, and the child's id.
using LineHook = std::function<void(const std::string& line, pid_t child)>;

inline std::string ProgramPath() {
    return std::string(TESSEL_BINARY_DIR) + "/bin/Quillon";
}

inline std::string HelperPath() {
    return std::string(TESSEL_BINARY_DIR) + "/bin/Quillon_Cons";
}

// Runs `program` with the arguments, with no display and the test's own
// environment otherwise; waits for its end.
inline Finished RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const LineHook& hook = nullptr) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    Finished finished;
    std::string pending;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            if (i == 0) {
                finished.out.append(buffer, static_cast<size_t>(n));
                continue;
            }
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                finished.errLines.push_back(line);
                if (hook) hook(line, child);
            }
        }
    }
    if (!pending.empty()) finished.errLines.push_back(pending);
    int status = 0;
    ::waitpid(child, &status, 0);
    finished.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return finished;
}

inline Finished RunQuillon(const std::vector<std::string>& arguments, const LineHook& hook = nullptr) {
    return RunProgram(ProgramPath(), arguments, hook);
}

// Each test's own settings, data and runtime folders, for this process and
// the programs it starts.
class XdgFolders {
public:
    XdgFolders() {
        ::setenv("XDG_CONFIG_HOME", temp.path("config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", temp.path("data").c_str(), 1);
        fs::create_directories(temp.path("runtime"));
        fs::permissions(temp.path("runtime"), fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", temp.path("runtime").c_str(), 1);
    }
    // The program's data folder, where its logs, sessions and scripts go.
    fs::path Data() const {
        return fs::path(temp.path("data")) / CString(quillon::kMaker).ToUtf8() /
               CString(quillon::kProductTitle).ToUtf8();
    }
    fs::path Log() const { return Data() / "LOG"; }
    fs::path Diffs() const { return Data() / "Quillon Diffs"; }
    std::string Path(const std::string& name) const { return temp.path(name); }

    tessel::testing::TempFolder temp{"quillon"};
};

// A state as the program starts it, on the test's folders.
inline std::unique_ptr<CVekAppState> StartState() {
    auto state = std::make_unique<CVekAppState>();
    state->SetSessionVersion(quillon::kSessionVersionHi, quillon::kSessionVersionLo);
    state->LoadSettings();
    return state;
}

// The structure as read, cloned (the reader keeps its own).
inline std::unique_ptr<CTLDatabaseInfo> ReadStructure(CTLDatabaseConnectionInfo& settings) {
    CTesselInfo reader(nullptr);
    CTLDatabaseInfo* read = reader.GetDatabaseStructure(&settings, 0, nullptr, 0);
    if (!read) {
        ADD_FAILURE() << "cannot read " << settings.GetDatabaseName().ToUtf8() << ": "
                      << reader.GetLastErrorString().ToUtf8();
        return nullptr;
    }
    return std::unique_ptr<CTLDatabaseInfo>(static_cast<CTLDatabaseInfo*>(read->Clone(0)));
}

// Every table copied whole, dropped and made anew, with both scripts.
inline void CopyEveryTable(CTLDatabaseInfo& structure) {
    for (const auto& table : structure.Tables) {
        table->SetSelected(1);
        table->SetOverwriteTable(1);
    }
    structure.SetCreateDiff(1);
    structure.SetCreateUndiff(1);
}

// Stores the session `name`: every table of the Access source copied whole
// into the Access destination, which is made now (as the destination step
// makes it); `adjust` may change the stored structure.
inline void StoreAccessCopy(const CString& name, const std::string& source, const std::string& destination,
                            const std::function<void(CTLDatabaseInfo&)>& adjust = nullptr,
                            const CString& destinationPassword = CString()) {
    auto state = StartState();
    auto from = std::make_unique<CTLAccessDatabaseConnectionInfo>();
    from->SetDatabaseName(CString(source));
    auto to = std::make_unique<CTLAccessDatabaseConnectionInfo>();
    to->SetDatabaseName(CString(destination));
    to->SetUserPass(destinationPassword);
    std::unique_ptr<CTLDatabaseInfo> structure = ReadStructure(*from);
    ASSERT_TRUE(structure);
    CopyEveryTable(*structure);
    if (adjust) adjust(*structure);
    CTesselInfo maker(nullptr);
    ASSERT_TRUE(maker.CheckCreation(to.get(), 0, nullptr)) << maker.GetLastErrorString().ToUtf8();
    state->SourceConnection = std::move(from);
    state->DestinationConnection = std::move(to);
    state->Structure = std::move(structure);
    ASSERT_TRUE(state->StoreSession(name, false, {}));
}

struct SampleCopy {
    std::string source, destination;
};

// A sample Access source of the given size in the test's folders, stored as
// the session `name` that copies it whole into a destination beside it.
inline SampleCopy StoreSampleCopy(const XdgFolders& xdg, const CString& name, int customers, int orders) {
    SampleCopy copy{xdg.Path("source.accdb"), xdg.Path("destination.accdb")};
    sample::SampleOptions options;
    options.customers = customers;
    options.orders = orders;
    sample::writeSampleDatabase(copy.source, options);
    StoreAccessCopy(name, copy.source, copy.destination);
    return copy;
}

inline std::int64_t CountRows(const std::string& path, const char* table) {
    auto db = jet::Database::open(path);
    auto cursor = db->openCursor(table);
    std::int64_t rows = 0;
    while (cursor->next())
        ++rows;
    return rows;
}

inline std::vector<std::string> ReadLines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        files.push_back(entry.path());
    return files;
}

} // namespace quillontest
