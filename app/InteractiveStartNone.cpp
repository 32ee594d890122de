// The interactive start of a build without the windows: it says so and
// fails, so that no caller takes the start for a success.
#include "InteractiveStart.h"

#include <cstdio>

int RunInteractive(int, char**) {
    std::fputs("Quillon: the windows are not built into this program; run a stored session with "
               "/Session:NAME\n",
               stderr);
    return 1;
}
