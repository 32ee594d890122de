// TesselSeams: the core library's seams - the places where a caller may put
// something in place of what the library would otherwise reach (an engine
// entry, thread starts that fail, the remembered language folder, the delay
// between chunk workers). They are part of the shipped library, so that no
// test build differs from what ships; the program never sets them, only
// tests do.
//
// Relies on the engine registry and the worker threads. Guarantees: each seam
// is safe to set from any thread; an installed entry is borrowed and must
// outlive its use.
#pragma once

class EngineEntry;

namespace tessel_seams {

// Serves the kind through the entry in place of the built-in one (nullptr
// removes the installed entry). Returns the entry installed before.
EngineEntry* InstallEngine(int kind, EngineEntry* entry);

// The next count worker threads fail to start, as when the system has no
// threads to give.
void FailThreadStarts(int count);

// Forgets the language folder of earlier TesselInit calls, so the next
// TesselInit with an empty folder takes the built-in texts again. The Access
// driver keeps its own, which TesselInit hands it: tests forget both
// (tests/LanguageFolders.h).
void ForgetLanguageFolder();

// The time between the starts of two chunk workers of one table, so tests
// need not wait the full delay; a negative value restores the default.
void SetChunkStartDelay(int milliseconds);

} // namespace tessel_seams
