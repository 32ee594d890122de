// The registry of engine kinds (see CTesselEngineEntry.h).
//
// The built-in entries serve kinds 2 (MS Access), 8 (MS SQL Server) and 20
// (Azure SQL); every other kind has no driver. An entry installed by a test
// wins over the built-in one.
#include "CTesselEngineEntry.h"
#include "AccessEngineEntry.h"
#include "MSSQLEngineEntry.h"
#include "TesselTestHooks.h"

#include <map>
#include <mutex>

namespace {

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

std::map<int, CTesselEngineEntry*>& Installed() {
    static std::map<int, CTesselEngineEntry*> entries;
    return entries;
}

CTesselEngineEntry* BuiltInEngine(int kind) {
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

CTesselEngineEntry* TesselFindEngine(int kind) {
    {
        std::lock_guard lock(RegistryLock());
        auto it = Installed().find(kind);
        if (it != Installed().end()) return it->second;
    }
    return BuiltInEngine(kind);
}

namespace tessel_testing {

CTesselEngineEntry* InstallEngine(int kind, CTesselEngineEntry* entry) {
    std::lock_guard lock(RegistryLock());
    auto& entries = Installed();
    auto it = entries.find(kind);
    CTesselEngineEntry* previous = it == entries.end() ? nullptr : it->second;
    if (entry)
        entries[kind] = entry;
    else if (it != entries.end())
        entries.erase(it);
    return previous;
}

} // namespace tessel_testing
