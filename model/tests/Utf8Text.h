// Utf8: a string's UTF-8, for the model tests' comparisons and messages.
// Relies on platform/CString.h. Lives in a header so that the test files,
// compiled a few at a time as one unit, share it rather than each defining
// its own.
#pragma once

#include "CString.h"

#include <string>

inline std::string Utf8(const CString& s) {
    return s.ToUtf8();
}
