// Test hooks of the Access driver library: not part of its interface, and
// not part of the library either. They are built into a static library of
// their own that only test programs link, so the shipped library holds no
// way in for a test.
//
// Tests run in one process and TLAccessInit remembers the last language
// folder; this puts the library back to the built-in texts between tests.
#pragma once

namespace tesselaccess_testing {

// Forgets the remembered language folder; the next TLAccessInit with an
// empty folder loads the built-in texts again.
void ForgetLanguageFolder();

} // namespace tesselaccess_testing
