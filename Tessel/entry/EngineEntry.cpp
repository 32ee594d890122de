// The registry of engine kinds (see EngineEntry.h).
//
// The built-in entries serve kinds 2 (MS Access), 8 (MS SQL Server) and 20
// (Azure SQL); every other kind has no driver. An entry installed by a test
// wins over the built-in one.
#include "EngineEntry.h"
#include "AccessEngineEntry.h"
#include "MSSQLEngineEntry.h"
#include "TesselSeams.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

// How many entries tests have installed. Every recordset the engine opens
// (two per row of a synchronisation, on every worker) asks for its kind's
// entry; with nothing installed that is the built-in one, found without the
// lock.
std::atomic<int> g_installedCount{0};

std::map<int, EngineEntry*>& Installed() {
    static std::map<int, EngineEntry*> entries;
    return entries;
}

EngineEntry* BuiltInEngine(int kind) {
    switch (kind) {
    case DB_ACCESS:
        return AccessEngineEntry();
    case DB_MSSQL:
        return MSSQLEngineEntry();
    case DB_AZURE:
        return MSSQLAzureEngineEntry();
    default:
        return nullptr;
    }
}

} // namespace

EngineEntry* TesselFindEngine(int kind) {
    if (g_installedCount.load(std::memory_order_acquire) == 0) return BuiltInEngine(kind);
    {
        std::lock_guard lock(RegistryLock());
        auto it = Installed().find(kind);
        if (it != Installed().end()) return it->second;
    }
    return BuiltInEngine(kind);
}

namespace tessel_seams {

EngineEntry* InstallEngine(int kind, EngineEntry* entry) {
    std::lock_guard lock(RegistryLock());
    auto& entries = Installed();
    auto it = entries.find(kind);
    EngineEntry* previous = it == entries.end() ? nullptr : it->second;
    if (entry)
        entries[kind] = entry;
    else if (it != entries.end())
        entries.erase(it);
    g_installedCount.store(static_cast<int>(entries.size()), std::memory_order_release);
    return previous;
}

} // namespace tessel_seams
