// The built-in engine entry of MS Access (2); see CTesselEngineEntry.h. It
// lives for the whole process.
#pragma once

#include "CTesselEngineEntry.h"

CTesselEngineEntry* AccessEngineEntry();
