// The built-in engine entries of MS SQL Server (8) and Azure SQL (20); see
// CTesselEngineEntry.h. Each lives for the whole process.
#pragma once

#include "CTesselEngineEntry.h"

CTesselEngineEntry* MSSQLEngineEntry();
CTesselEngineEntry* MSSQLAzureEngineEntry();
