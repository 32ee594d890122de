// The engine's floors hold: every source file of jet/ includes only files of
// its own floor or lower ones (common < storage < crypto < table < the database in
// jet/ itself < sql < ado), so the public Database.h is included only from
// the database's floor and above. An include is resolved as the compiler
// does - beside the including file first, then from jet/ - so a path that
// climbs ("../ado/...") is judged by where it lands, and spaces around the
// '#' or before "include" hide nothing.
// Relies on: GoogleTest, TESSEL_SOURCE_DIR (the sources are read as text).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

// The floor of a file by its path below jet/; -1 for files outside the floors.
int floorOf(const std::string& relative) {
    static const std::map<std::string, int> kFloors = {
        {"common", 0}, {"storage", 1}, {"crypto", 2}, {"table", 3}, {"", 4}, {"sql", 5}, {"ado", 6}};
    const auto slash = relative.find('/');
    const std::string folder = slash == std::string::npos ? "" : relative.substr(0, slash);
    const auto it = kFloors.find(folder);
    return it == kFloors.end() ? -1 : it->second;
}

TEST(JetLayering, FilesIncludeOnlyTheirFloorAndBelow) {
    const fs::path jet = fs::path(TESSEL_SOURCE_DIR) / "jet";
    ASSERT_TRUE(fs::is_directory(jet));
    const std::regex include("^\\s*#\\s*include\\s*\"([^\"]+)\"");
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(jet)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const std::string relative = fs::relative(entry.path(), jet).generic_string();
        const int floor = floorOf(relative);
        if (floor < 0) continue; // tests
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const std::string named = m[1];
            const fs::path beside = (entry.path().parent_path() / named).lexically_normal();
            const fs::path fromTop = (jet / named).lexically_normal();
            fs::path target;
            if (fs::exists(beside))
                target = beside;
            else if (fs::exists(fromTop))
                target = fromTop;
            else
                continue; // a header of another library or of the system
            const int targetFloor = floorOf(target.lexically_relative(jet).generic_string());
            EXPECT_LE(targetFloor, floor) << relative << " includes " << named << ", which lies above it";
            ++checked;
        }
    }
    EXPECT_GT(checked, 50);
}

} // namespace
