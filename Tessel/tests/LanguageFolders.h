// Puts the core library and the Access driver back to their built-in texts
// between tests: TesselInit hands its language folder to the Access driver,
// and each library remembers the last folder it was given.
// Relies on the two libraries' test hooks (the Access driver's are linked
// into the test programs only).
#pragma once

#include "TesselAccessTestHooks.h"
#include "TesselSeams.h"

inline void ForgetLanguageFolders() {
    tessel_seams::ForgetLanguageFolder();
    tesselaccess_testing::ForgetLanguageFolder();
}
