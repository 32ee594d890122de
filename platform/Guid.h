// GUID texts: new random identifiers in the registry form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters, upper-case hex).
//
// Relies on the kernel's random source (getrandom(2), falling back to
// /dev/urandom). Guarantees: a version-4, variant-1 GUID whose 122 random
// bits come from that source; never a predictable or repeated value when the
// source is unavailable - the call reports failure instead. Thread-safe.
#pragma once

#include "CString.h"

namespace tl {

// On success sets out and returns true; on failure leaves out untouched.
bool TryNewGuidText(CString& out);

// A new GUID text, or the empty text when no random bytes could be had.
CString NewGuidText();

} // namespace tl
