// CTLFunction: writes one stored function into a database.
//
// The function's definition is the public Text (assigned by the class factory
// when it makes the function from a text) and its running number the public
// Number (assigned by the engine before Write). The connection given to
// SetDBConnection is borrowed. Write throws the driver's CTLException
// subclass on failure.
#pragma once

#include "CString.h"

class CTLDatabaseConnection;

class CTLFunction {
public:
    virtual ~CTLFunction() = default;

    virtual void Write() = 0;
    virtual void SetDBConnection(CTLDatabaseConnection* connection) = 0;

    CString Text;
    int Number = 0;

protected:
    CTLFunction() = default;
    CTLFunction(const CTLFunction&) = delete;
    CTLFunction& operator=(const CTLFunction&) = delete;
};
