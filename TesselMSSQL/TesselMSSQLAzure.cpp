// The Azure SQL driver library: its entry point. Its classes live in the
// shared code of TesselMSSQL (the CTLMSSQLAzure subclasses), so both
// libraries carry one implementation.
#include "MSSQLStringTable.h"

extern "C" int TesselMSSQLAzureLinked() {
    return 1;
}
