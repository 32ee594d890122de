// The engine connection under a driver connection (see CTLAccessRecordset.h).
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessException.h"
#include "CTLAccessRecordset.h"

jet::ado::Connection& AccessEngineConnection(CTLDatabaseConnection* connection) {
    auto* access = dynamic_cast<CTLAccessDatabaseConnection*>(connection);
    if (!access) throw CTLAccessException(connection ? ACCESS_ERR_WRONG_ENGINE : ACCESS_ERR_NO_OBJECT);
    return access->GetAdoConnection();
}
