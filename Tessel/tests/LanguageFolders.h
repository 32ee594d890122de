// Puts the core library and the Access driver back to their built-in texts
// between tests: TesselInit hands its language folder to the Access driver,
// and each library remembers the last folder it was given. Also two of the
// built-in texts the tests expect back.
// Relies on the two libraries' test hooks (the Access driver's are linked
// into the test programs only).
#pragma once

#include "TesselAccessTestHooks.h"
#include "TesselSeams.h"

#include "CString.h"

inline void ForgetLanguageFolders() {
    tessel_seams::ForgetLanguageFolder();
    tesselaccess_testing::ForgetLanguageFolder();
}

// The library's version text and its message when no driver answers, as built in.
inline const CString kVersion = u"Tidemark. Core library 1.6 (Unicode).";
inline const CString kNoDriver =
    u"Tidemark core error. Unhandled exception. Operation stopped. Contact software vendor.";
