// A folder of a test's own under the system's temporary folder, removed with
// everything in it when the object goes. mkdtemp picks the name, so parallel
// test processes and tests within one never share a folder. Throws
// std::runtime_error when no folder can be made; removal never throws.
// A test program has it by linking tltestsupport (base/CMakeLists.txt).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace tessel::testing {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "tessel-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder from " + pattern);
        dir_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& dir() const { return dir_; }

    // Where a file named `name` goes in the folder.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Writes `bytes` as the file `name`, replacing one there; returns its path.
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const std::filesystem::path file = dir_ / name;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

    // A writable copy of `source` under its own name (the original is only
    // read, so shared samples stay untouched); returns the copy's path.
    std::string copy(const std::string& source) const {
        const std::filesystem::path to = dir_ / std::filesystem::path(source).filename();
        std::filesystem::copy_file(source, to, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(to, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        return to.string();
    }

private:
    std::filesystem::path dir_;
};

} // namespace tessel::testing
