// The built-in engine entry of MS Access (2); see EngineEntry.h. It
// lives for the whole process.
#pragma once

#include "EngineEntry.h"

EngineEntry* AccessEngineEntry();
