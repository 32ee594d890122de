// The engine connection under a driver connection (see CTLAccessRecordset.h).
//
// Until the driver's connection class is part of the library, no driver
// connection carries an engine connection: recordsets are opened over an
// engine connection given directly.
#include "CTLAccessException.h"
#include "CTLAccessRecordset.h"

jet::ado::Connection& AccessEngineConnection(CTLDatabaseConnection*) {
    throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
}
