// The engine connection under a driver connection (see CTLAccessRecordset.h).
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessException.h"
#include "CTLAccessRecordset.h"

#include <typeinfo>

jet::ado::Connection& AccessEngineConnection(CTLDatabaseConnection* connection) {
    // The exact class is checked first: a lookup per row asks this for every
    // opening, and comparing the type is cheaper than a cast's search.
    auto* access = connection && typeid(*connection) == typeid(CTLAccessDatabaseConnection)
                       ? static_cast<CTLAccessDatabaseConnection*>(connection)
                       : dynamic_cast<CTLAccessDatabaseConnection*>(connection);
    if (!access) throw CTLAccessException(connection ? ACCESS_ERR_WRONG_ENGINE : ACCESS_ERR_NO_OBJECT);
    return access->GetAdoConnection();
}
