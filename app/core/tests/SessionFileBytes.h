// Bytes of session files for the tests: text as UTF-16LE, lines with CR LF,
// and whole files read and written as they lie on disk.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

namespace sessiontest {

inline std::string Utf16Le(std::u16string_view text) {
    std::string out;
    for (char16_t unit : text) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

// The lines as a session file holds them: each ended by CR LF.
inline std::string FileBytes(std::initializer_list<std::u16string_view> lines) {
    std::string out;
    for (std::u16string_view line : lines)
        out += Utf16Le(std::u16string(line) + u"\r\n");
    return out;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace sessiontest
