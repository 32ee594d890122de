// Test hooks of the Access driver library: not part of its interface.
//
// Tests run in one process and TLAccessInit remembers the last language
// folder; this puts the library back to the built-in texts between tests.
#pragma once

namespace tesselaccess_testing {

// Forgets the remembered language folder; the next TLAccessInit with an
// empty folder loads the built-in texts again.
void ForgetLanguageFolder();

} // namespace tesselaccess_testing
