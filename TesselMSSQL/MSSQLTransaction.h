// MSSQLTransaction: runs a piece of work on a connection inside one server
// transaction, and turns the text builders' exceptions into the
// connection's own exception class.
//
// Relies on CTLMSSQLDatabaseConnection. Guarantees: the work's statements
// are committed together or not at all; a failure is rethrown after the
// rollback (a rollback that fails too is not reported over the first
// failure, which is the one the caller needs). One thread.
#pragma once

#include "CTLMSSQLDatabaseConnection.h"

namespace mssql {

template <class Work> void InTransaction(CTLMSSQLDatabaseConnection& connection, Work&& work) {
    connection.Run(u"BEGIN TRANSACTION");
    try {
        work();
        connection.Run(u"COMMIT TRANSACTION");
    } catch (...) {
        try {
            connection.Run(u"IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
        } catch (const CTLMSSQLException&) {
            // The first failure is the one reported.
        }
        throw;
    }
}

// Runs the work; an exception of the SQL Server class leaves as the
// connection's class (Azure SQL's for an Azure connection).
template <class Work> auto AsConnectionError(CTLMSSQLDatabaseConnection& connection, Work&& work) {
    try {
        return work();
    } catch (const CTLMSSQLAzureException&) {
        throw;
    } catch (const CTLMSSQLException& error) {
        connection.Rethrow(error);
        throw;
    }
}

} // namespace mssql
