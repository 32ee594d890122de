// ConnectionString: the ODBC connection string of an SQL Server or Azure SQL
// connection, built from its settings, and the choice of ODBC driver.
//
// Relies on the settings classes and the drivers' exception. Guarantees:
// every value is written so the ODBC driver reads it back unchanged, or the
// settings are refused with the driver's exception (never a text that logs
// in with a cut password). The text holds the password: callers keep it out
// of messages and logs.
//
// Quoting. A value holding ';', '{', '}', '=' or blanks at either end is
// braced. Microsoft's driver and FreeTDS 1.4 and later read "}}" inside
// braces as one '}' (BraceStyle::Doubled). FreeTDS 1.3 has no escape: a
// braced value ends at the first "};" (BraceStyle::Plain), so a value
// holding "};" cannot be carried and is refused.
//
// Certificate checks. An encrypted, checked connection through FreeTDS takes
// its CA file and host-name check from a freetds.conf section
// (CheckedTlsConfig writes a private 0600 one and names it through
// FREETDSCONF); FreeTDS offers no minimum TLS version there beyond leaving
// TLS 1.0 off by default.
#pragma once

#include "CString.h"

#include <memory>
#include <string>

class CTLMSSQLDatabaseConnectionInfo;

namespace mssql {

enum class BraceStyle { Doubled, Plain };

struct OdbcDriverChoice {
    CString Driver;      // a driver name or the path of its library
    bool FreeTds = true; // FreeTDS's own keywords are used
    BraceStyle Braces = BraceStyle::Doubled;
};

// The driver TESSEL_MSSQL_ODBC_DRIVER names, else FreeTDS's library (by its
// usual paths, else the name "FreeTDS"). The brace style is read from the
// FreeTDS library's version text when it can be, else TESSEL_MSSQL_ODBC_BRACES
// ("doubled" or "plain"), else Plain for FreeTDS (the careful choice) and
// Doubled for other drivers.
OdbcDriverChoice ChooseOdbcDriver();

// The style a FreeTDS version text ("freetds v1.3.17") implies.
BraceStyle BraceStyleOfFreeTdsVersion(const std::string& versionText);

// One "Key=value;" pair with the value quoted as needed; throws the
// drivers' exception (number in refusal) when the value cannot be carried.
CString ConnectionPair(const CString& key, const CString& value, BraceStyle style, int refusal);

// The whole text for the settings and database ("" for the server itself).
// checkedTlsServer names the freetds.conf section of a checked connection
// ("" when the connection is not checked or the driver is not FreeTDS).
CString BuildConnectionText(const CTLMSSQLDatabaseConnectionInfo& settings, const CString& database,
                            const OdbcDriverChoice& driver, const CString& checkedTlsServer);

// A section of the process's private freetds.conf and a hold on the file.
struct CheckedTls {
    CString Section;
    // While any hold lives the file stays; when the last one goes, the file
    // and its folder are removed and FREETDSCONF is set back to what it was.
    std::shared_ptr<void> Hold;
};

// Adds (once per host and port) a section for a checked connection to the
// process's private freetds.conf (made, in a fresh 0700 folder under /tmp,
// when no connection holds one), points FREETDSCONF at it, and returns the
// section name with a hold on the file. Sections of a freetds.conf named
// before by FREETDSCONF stay readable: the private file starts with its
// content.
CheckedTls CheckedTlsConfig(const CString& host, int port);

} // namespace mssql
