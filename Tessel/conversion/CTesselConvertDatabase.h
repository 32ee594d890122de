// CTesselConvertDatabase: restates a whole database structure in the
// destination engine's terms (MS Access, MS SQL Server, Azure SQL), the step
// between reading the source and customizing the destination.
//
// Relies on the table converter and, through it, on the field, index and
// foreign-key converters. Convert first removes a table named "history_store"
// (letter case ignored) from both structures it is given, so the caller's
// structures change; it records the source's Version text for the field
// conversion to MS Access, and tidies every result (index columns without a
// field, key pairs without a referenced field). A field the destination has
// no type for is left out with every index and foreign key, of any table,
// that names it; each is reported through the platform's message hook.
// Between two structures of one engine the result is a clone, but a field
// an Access source computes from an expression becomes a plain column that
// accepts the empty text (the values come as read), which is reported too.
// Every function returns a new structure owned by the caller, or nullptr for
// an unsupported pair of engines or a class that does not fit its kind. A
// null structure throws the CString "Memory error!!! NULL pointer." by value.
// The recorded version is one value for the whole process (the last
// conversion's wins); reading and writing it is thread-safe.
#pragma once

#include "CTLDatabaseInfo.h"

class CTesselConvertDatabase {
public:
    CTesselConvertDatabase() = default;
    ~CTesselConvertDatabase() = default;

    static CTLDatabaseInfo* Convert(CTLDatabaseInfo* source, CTLDatabaseInfo* destination);
    // An MS SQL Server structure, also for an Azure SQL destination.
    static CTLDatabaseInfo* ConvertAccessToMSSQL(CTLDatabaseInfo* source, CTLDatabaseInfo* destination);
    // Serves MS SQL Server and Azure SQL sources.
    static CTLDatabaseInfo* ConvertMSSQLToAccess(CTLDatabaseInfo* source, CTLDatabaseInfo* destination);
    // The tables are cloned and keep the source engine's classes.
    static CTLDatabaseInfo* ConvertMSSQLToMSSQLAzure(CTLDatabaseInfo* source, CTLDatabaseInfo* destination);
    static CTLDatabaseInfo* ConvertMSSQLAzureToMSSQL(CTLDatabaseInfo* source, CTLDatabaseInfo* destination);

    // The Version text of the source of the last Convert ("" before any).
    static CString GetRecordedVersion();

private:
    static void CheckDataBaseStructure(CTLDatabaseInfo* database);
};
