// Test hooks of the Access driver library (see TesselAccessTestHooks.h),
// reaching the library's texts through its internal header.
#include "TesselAccessTestHooks.h"

#include "AccessStringTable.h"

namespace tesselaccess_testing {

void ForgetLanguageFolder() {
    AccessStringTable().ForgetLanguageFolder();
}

} // namespace tesselaccess_testing
