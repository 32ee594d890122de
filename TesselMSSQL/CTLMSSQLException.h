// CTLMSSQLException: the failure of an SQL Server or Azure SQL driver
// operation: the driver's error number, a message naming what failed (table,
// column, database), and the ODBC diagnostics of the server when there are
// any. GetErrCode gives the first diagnostic's native error code (SQL
// Server's error number), or -1.
//
// Relies on the driver interface's CTLException and the platform's message
// hook. Thrown by value; copies carry everything. Messages never hold a
// password or a connection text.
#pragma once

#include "CTLException.h"
#include "OdbcSession.h"

#include <vector>

class CTLMSSQLException : public CTLException {
public:
    // The message is the text of the number, then the detail when given.
    CTLMSSQLException(int number, const CString& detail, std::vector<mssql::OdbcDiagnostic> diagnostics = {});
    CTLMSSQLException(const CTLMSSQLException&) = default;
    ~CTLMSSQLException() override = default;

    void DoMessageBox(HWND parent) override;
    int GetErrNumber() override { return Number; }
    int GetErrCode() override;
    CString GetErrString() override { return Message; }
    // The message with one line per diagnostic: "[SQLSTATE] (code) text".
    CString GetErrMessage() override;

    const std::vector<mssql::OdbcDiagnostic>& GetDiagnostics() const { return Diagnostics; }
    // The SQLSTATE of the first diagnostic, "" when none.
    std::string GetSqlState() const { return Diagnostics.empty() ? std::string() : Diagnostics[0].SqlState; }
    // The link to the server is broken or the server ended the session: a
    // diagnostic of the connection class (SQLSTATE 08...), or the ODBC
    // driver's own signal that the server's stream ended.
    bool IsConnectionLost() override;

protected:
    int Number;
    CString Message;
    std::vector<mssql::OdbcDiagnostic> Diagnostics;
};

class CTLMSSQLAzureException : public CTLMSSQLException {
public:
    using CTLMSSQLException::CTLMSSQLException;
    explicit CTLMSSQLAzureException(const CTLMSSQLException& other) : CTLMSSQLException(other) {}
};
