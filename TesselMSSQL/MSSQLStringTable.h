// MSSQLStringTable: the user-visible texts of the SQL Server drivers, by id, and
// the drivers' entry points.
//
// Relies on the platform's string tables. The built-in English table is
// served after TLMSSQLInit (or TLMSSQLAzureInit) with an empty folder; a
// language folder may supply "<folder>/TesselMSSQL_Res.strings" (without it
// the built-in texts stay; a malformed one fails the init). Before any
// init, and after a failed load, the built-in texts are served, so an
// exception never has an empty message. Safe from any thread.
#pragma once

#include "CString.h"

// Error numbers of the drivers' exceptions; each is also the id of its text.
enum MSSQLErrors : int {
    MSSQL_ERR_CONNECT = 18001,        // the connection could not be opened
    MSSQL_ERR_STATEMENT = 18002,      // a statement failed on the server
    MSSQL_ERR_SETTING = 18003,        // a setting the driver refuses
    MSSQL_ERR_PASSWORD = 18004,       // a password the ODBC driver cannot carry
    MSSQL_ERR_CATALOG = 18005,        // a catalog row the driver cannot read
    MSSQL_ERR_FOREIGN_OBJECT = 18006, // an object of another engine
    MSSQL_ERR_NAME_LENGTH = 18007,    // a name longer than 128 characters
    MSSQL_ERR_NOT_AVAILABLE = 18008,  // an operation this build does not offer
    MSSQL_ERR_UNKNOWN_TYPE = 18009,   // a type the driver does not know
    MSSQL_ERR_SERVER_VERSION = 18010, // a server older than the oldest supported
    MSSQL_ERR_DATABASE = 18011,       // a database the driver will not drop or create
    MSSQL_ERR_NOT_OPEN = 18012,       // the object is not open
    MSSQL_ERR_TLS = 18013,            // the certificate check cannot be set up
    MSSQL_ERR_DEFINITION = 18020,     // a structure change the driver refuses
    // Rows (recordsets, filters, counts).
    MSSQL_ERR_VALUE = 18030,       // a value the column cannot take
    MSSQL_ERR_ORDER = 18031,       // an order text that names no key of the table
    MSSQL_ERR_NO_KEY = 18032,      // a row change on a table without a key
    MSSQL_ERR_ROW_MISSING = 18033, // a row change that found no row, or rows not all written
    MSSQL_ERR_FILTER = 18034,      // a filter condition the driver cannot write
    MSSQL_ERR_NO_ROW = 18035,      // no current row
};

enum MSSQLTextIds : int {
    IDS_MSSQL_VERSION = 18100,
    IDS_MSSQL_CAPTION = 18101,
};

// The text of an id (an error number or one of the ids above).
CString LoadMSSQLString(int id);

// Entry points: nonzero when the texts are ready. A missing ODBC driver is
// not a failure here: it is reported when a connection is made, so a run
// that never reaches a server is not stopped by it.
int TLMSSQLInit(CString folder);
int TLMSSQLAzureInit(CString folder);
void TLMSSQLDestroy();
CString TLMSSQLGetVer();
