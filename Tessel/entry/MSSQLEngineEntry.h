// The built-in engine entries of MS SQL Server (8) and Azure SQL (20); see
// EngineEntry.h. Each lives for the whole process.
#pragma once

#include "EngineEntry.h"

EngineEntry* MSSQLEngineEntry();
EngineEntry* MSSQLAzureEngineEntry();
