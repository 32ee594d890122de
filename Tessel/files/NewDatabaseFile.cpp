// A new database file made with the destination's settings (see
// NewDatabaseFile.h).
#include "NewDatabaseFile.h"

#include "CTLDatabaseConnection.h"
#include "CTLDatabaseConnectionInfo.h"
#include "EngineEntry.h"
#include "TesselEntry.h"

#include <memory>

// Returns false without touching anything when no driver serves the engine kind or the clone or
// connection cannot be made; otherwise true once NewDB returns, driver failures arriving as
// exceptions.
bool MakeNewDatabaseFile(const CTLDatabaseConnectionInfo& settings) {
    EngineEntry* entry = TesselFindEngine(settings.GetDBType());
    if (!entry) return false;
    std::unique_ptr<CTLDatabaseConnectionInfo> unopened(settings.Clone());
    std::unique_ptr<CTLDatabaseConnection> connection(entry->NewDatabaseConnection());
    if (!unopened || !connection) return false;
    // Only the clone loses its database name, so the connection opens no database while the
    // caller's settings still name the file NewDB makes.
    unopened->SetDatabaseName(CString());
    entry->OpenDatabaseConnection(*connection, *unopened);
    connection->NewDB(settings.GetDatabaseName());
    return true;
}

bool MakeNewDatabaseFileIfMissing(const CTLDatabaseConnectionInfo& settings,
                                  const std::function<void()>& beforeMaking) {
    if (settings.GetDBType() != DB_ACCESS || settings.GetDatabaseName().IsEmpty()) return false;
    EngineEntry* entry = TesselFindEngine(settings.GetDBType());
    std::unique_ptr<CTLDatabaseConnection> unopened(entry ? entry->NewDatabaseConnection() : nullptr);
    // ExistDB is asked of a connection that was never opened; an existing file, or no driver, ends
    // the call before beforeMaking runs.
    if (!unopened || unopened->ExistDB(settings.GetDatabaseName())) return false;
    if (beforeMaking) beforeMaking();
    return MakeNewDatabaseFile(settings);
}
