// Test helpers for writing into copies of the Access sample files: the
// sample's path, a temporary folder of copies removed at the end, a
// database opened for writing, a file's bytes, a new table's column.
// Relies on: jet/Database.h, TESSEL_FIXTURES_DIR. Guarantees: the originals
// are only ever copied, never opened for writing.
#pragma once

#include "Database.h"
#include "TempFolder.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace jet::testing {

namespace fs = std::filesystem;

inline std::string fixture(const std::string& rel) {
    return std::string(TESSEL_FIXTURES_DIR) + "/" + rel;
}

#define REQUIRE_FIXTURES()                                                                                   \
    do {                                                                                                     \
        if (!std::filesystem::is_directory(TESSEL_FIXTURES_DIR))                                             \
            GTEST_SKIP() << "Access sample files not found at " << TESSEL_FIXTURES_DIR;                      \
    } while (0)

// A temporary folder holding copies of sample files, removed at the end.
class Scratch : public tessel::testing::TempFolder {
public:
    explicit Scratch(const std::string& prefix = "jet-write") : TempFolder(prefix) {}
    // A writable copy of the sample file at `rel` (the sample itself is only read).
    std::string copy(const std::string& rel) const { return TempFolder::copy(fixture(rel)); }
};

inline std::unique_ptr<jet::Database> openForWriting(const std::string& path) {
    jet::OpenOptions o;
    o.readOnly = false;
    return jet::Database::open(path, o);
}

inline std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace jet::testing
