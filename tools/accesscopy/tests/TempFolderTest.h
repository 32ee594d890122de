// A test fixture with a temporary folder of the test's own (dir_), removed
// with everything in it when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "TempFolder.h"

namespace accesscopy::testing {

class TempFolderTest : public ::testing::Test {
protected:
    tessel::testing::TempFolder folder_{"accesscopy"};
    const std::filesystem::path dir_ = folder_.dir();
};

} // namespace accesscopy::testing
