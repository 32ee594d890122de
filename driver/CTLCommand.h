// CTLCommand: runs SQL text on a connection.
//
// The command keeps a plain pointer to its connection, which must outlive it.
// ExecuteSQL throws the driver's CTLException subclass on failure.
#pragma once

#include "CString.h"

class CTLDatabaseConnection;

class CTLCommand {
public:
    virtual ~CTLCommand() = default;

    // The number of rows the statement touched.
    virtual unsigned int ExecuteSQL(const CString& sql) = 0;
    virtual CTLDatabaseConnection* GetDatabaseConnection() = 0;

protected:
    CTLCommand() = default;
    CTLCommand(const CTLCommand&) = delete;
    CTLCommand& operator=(const CTLCommand&) = delete;
};
