// CTLException: the failure of a driver operation.
//
// Every driver derives its own exception class, carrying the driver's error
// number and message, and throws it by value; callers catch CTLException by
// reference. The base holds nothing and never throws. DoMessageBox goes to
// the platform's message hook, so a headless run logs what a windowed run
// shows.
#pragma once

#include "CString.h"
#include "MessageHook.h"

class CTLException {
public:
    virtual ~CTLException() = default;

    // Shows the error in a message box owned by parent.
    virtual void DoMessageBox(HWND parent) = 0;
    virtual int GetErrNumber() = 0;
    // The first detail code, or -1 when there is none.
    virtual int GetErrCode() = 0;
    // The bare message.
    virtual CString GetErrString() = 0;
    // The message formatted for the user.
    virtual CString GetErrMessage() = 0;
    // True when the failure lost the connection the operation used (the
    // server went away or ended the session): every later call on that
    // connection fails alike.
    virtual bool IsConnectionLost() { return false; }

protected:
    CTLException() = default;
    CTLException(const CTLException&) = default;
    CTLException& operator=(const CTLException&) = default;
};
