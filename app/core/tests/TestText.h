// Text helpers shared by the program library's tests: a string's UTF-8 and a
// file's whole content. Relies on QtText.h (quillon::ToQString). Lives in a
// header so that the test files, compiled a few at a time as one unit, share
// them rather than each defining its own.
#pragma once

#include "QtText.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline std::string U8(const CString& s) {
    return quillon::ToQString(s).toStdString();
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
