// The sample files the engine's tests read (TESSEL_FIXTURES_DIR), in one
// place: their paths, the skip when the folder is absent, and reading a file
// whole.
// Relies on: GoogleTest, TESSEL_FIXTURES_DIR. The originals are only read;
// a test that writes copies a file to a temporary folder first.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace jet::testing {

inline const std::string kFixturesDir = TESSEL_FIXTURES_DIR;

// The path of a sample file, relative to the fixtures folder.
inline std::string fixture(const std::string& relative) {
    return kFixturesDir + "/" + relative;
}

inline bool haveFixtures() {
    std::error_code ec;
    return std::filesystem::is_directory(kFixturesDir, ec);
}

inline std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace jet::testing

// Skips the running test when the fixtures folder is absent.
#define REQUIRE_FIXTURES()                                                                                   \
    do {                                                                                                     \
        if (!::jet::testing::haveFixtures())                                                                 \
            GTEST_SKIP() << "Access sample files not found at " << ::jet::testing::kFixturesDir;             \
    } while (0)

// Skips the running test when one sample file is absent.
#define REQUIRE_FIXTURE(path)                                                                                \
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture not found: " << (path)
