// The layers hold across the whole repository, tests included: a file
// includes only headers of its own folder's layer or of the layers that
// layer may use (docs/DESIGN.md, "Layers"), and a test's includes follow its
// folder's layer. jet/ is the Access driver's own engine: above it only
// TesselAccess/ (and tools/, bench/) reach it; the other layers see Access
// files through the driver. Console/ includes no Qt header. An include is
// resolved as the compiler does - beside the including file first, then
// from the include folders the CMakeLists.txt files name - so a path that
// climbs ("../x.h") is judged by where it lands. The few test includes that
// cross a layer on purpose are listed below, each with its reason; any
// other crossing fails. jet/tests/LayeringTest.cpp checks the engine's own
// floors.
// Relies on: GoogleTest, TESSEL_SOURCE_DIR (the sources are read as text).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each layer and the layers it may include besides its own; tools/ and bench/
// sit on top and may include any.
const std::map<std::string, std::set<std::string>>& allowedLayers() {
    static const std::map<std::string, std::set<std::string>> kAllowed = [] {
        std::map<std::string, std::set<std::string>> a;
        a["base"] = {};
        a["platform"] = {"base"};
        a["model"] = {"base", "platform"};
        a["jet"] = {"base"};
        a["driver"] = {"base", "platform", "model"};
        a["TesselMSSQL"] = {"base", "platform", "model", "driver"};
        a["TesselAccess"] = {"base", "platform", "model", "driver", "jet"};
        a["Tessel"] = {"base", "platform", "model", "driver", "TesselAccess", "TesselMSSQL"};
        a["app/core"] = a["Tessel"];
        a["app/core"].insert("Tessel");
        a["app/ui"] = a["app/core"];
        a["app/ui"].insert("app/core");
        a["app"] = a["app/ui"];
        a["app"].insert("app/ui");
        a["Console"] = {"base", "platform"};
        a["Trove"] = {};
        return a;
    }();
    return kAllowed;
}

// The layer of a path below the repository: its longest matching layer folder.
std::string layerOf(const std::string& relative) {
    static const std::vector<std::string> kLayers = {
        "app/core",     "app/ui",      "app",    "base",    "platform", "model", "jet",  "driver",
        "TesselAccess", "TesselMSSQL", "Tessel", "Console", "Trove",    "tools", "bench"};
    for (const auto& layer : kLayers)
        if (relative == layer || relative.rfind(layer + "/", 0) == 0) return layer;
    return "";
}

// Test includes that cross a layer on purpose: (including file, include as
// written) and why.
const std::map<std::pair<std::string, std::string>, std::string>& allowedCrossings() {
    static const std::string kWalk = "damaged-file tests walk whole databases with the fuzz harness's walk, "
                                     "so both check the same decoding (jet/CMakeLists.txt)";
    static const std::string kSample = "end-to-end tests run on the sample database the main job and the "
                                       "benches use, made by our engine from a fixed seed";
    static const std::string kCheck = "the file a run wrote is checked with the engine itself, below the "
                                      "driver under test, so the driver does not judge its own work";
    static const std::map<std::pair<std::string, std::string>, std::string> kCrossings = {
        {{"jet/tests/IndexTest.cpp", "ParseBytes.h"}, kWalk},
        {{"jet/tests/IndexPageLayoutTest.cpp", "ParseBytes.h"}, kWalk},
        {{"jet/tests/ReadTest.cpp", "ParseBytes.h"}, kWalk},
        {{"app/tests/QuillonTestSupport.h", "SampleDatabase.h"}, kSample},
        {{"app/tests/SessionRunTest.cpp", "SampleDatabase.h"}, kSample},
        {{"app/tests/RunnerCopyTest.cpp", "SampleDatabase.h"}, kSample},
        {{"app/ui/tests/ConnectionPanelsTest.cpp", "SampleDatabase.h"}, kSample},
        {{"app/ui/tests/FilterEditorTest.cpp", "SampleDatabase.h"}, kSample},
        {{"app/ui/tests/WizardWalkTest.cpp", "SampleDatabase.h"}, kSample},
        {{"app/ui/tests/PreviewWorkerTest.cpp", "SampleDatabase.h"}, kSample},
        {{"app/tests/QuillonTestSupport.h", "Database.h"}, kCheck},
        {{"app/ui/tests/WizardWalkTest.cpp", "Check.h"}, kCheck},
        {{"app/ui/tests/WizardWalkTest.cpp", "Database.h"}, kCheck},
        {{"app/ui/tests/ConnectionPanelsTest.cpp", "Database.h"}, kCheck},
    };
    return kCrossings;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The include folders the build names (target_include_directories), in the
// order the CMakeLists.txt files are met; a name found in several is judged
// by the first.
std::vector<fs::path> includeFolders(const fs::path& top) {
    const std::regex call("target_include_directories\\s*\\(([^)]*)\\)");
    const std::regex folder("\\$\\{CMAKE_(CURRENT_)?SOURCE_DIR\\}([A-Za-z0-9_./-]*)");
    std::vector<fs::path> folders;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        if (!entry.is_regular_file() || entry.path().filename() != "CMakeLists.txt") continue;
        const std::string text = readText(entry.path());
        for (std::sregex_iterator c(text.begin(), text.end(), call), end; c != end; ++c) {
            const std::string args = (*c)[1];
            for (std::sregex_iterator f(args.begin(), args.end(), folder); f != end; ++f) {
                const fs::path base = (*f)[1].matched ? entry.path().parent_path() : top;
                folders.push_back((base / ("./" + (*f)[2].str())).lexically_normal());
            }
        }
    }
    return folders;
}

bool skipped(const fs::path& relative) {
    const std::string first = relative.begin()->string();
    return first.empty() || first[0] == '.' || first.rfind("build", 0) == 0;
}

TEST(RepositoryLayering, IncludesRunOnlyDownward) {
    const fs::path top = fs::path(TESSEL_SOURCE_DIR);
    ASSERT_TRUE(fs::is_regular_file(top / "base" / "CMakeLists.txt"));
    const std::vector<fs::path> folders = includeFolders(top);
    ASSERT_GT(folders.size(), 10u);
    const std::regex quoted("^\\s*#\\s*include\\s*\"([^\"]+)\"");
    const std::regex qt("^\\s*#\\s*include\\s*<Q");
    int checked = 0;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relativePath = fs::relative(it->path(), top);
        if (it->is_directory() && skipped(relativePath)) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const std::string relative = relativePath.generic_string();
        const std::string layer = layerOf(relative);
        const auto allowed = allowedLayers().find(layer);
        if (allowed == allowedLayers().end()) continue; // tools/, bench/ and files outside the layers
        std::ifstream in(it->path());
        std::string line;
        while (std::getline(in, line)) {
            if (layer == "Console") {
                EXPECT_FALSE(std::regex_search(line, qt)) << relative << " includes Qt: " << line;
            }
            std::smatch m;
            if (!std::regex_search(line, m, quoted)) continue;
            const std::string named = m[1];
            fs::path target = (it->path().parent_path() / named).lexically_normal();
            for (size_t f = 0; !fs::exists(target) && f < folders.size(); ++f)
                target = (folders[f] / named).lexically_normal();
            if (!fs::exists(target)) continue; // a header of another library or of the system
            ++checked;
            const std::string targetLayer = layerOf(target.lexically_relative(top).generic_string());
            if (targetLayer == layer || allowed->second.count(targetLayer) != 0) continue;
            if (allowedCrossings().count({relative, named}) != 0) continue;
            ADD_FAILURE() << relative << " (" << layer << ") includes " << named << " of " << targetLayer
                          << ", which its layer may not use";
        }
    }
    EXPECT_GT(checked, 1000);
}

} // namespace
