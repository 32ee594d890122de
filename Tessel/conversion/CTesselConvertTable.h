// CTesselConvertTable: restates one table description, with its fields,
// indexes and foreign keys, in another engine's terms (MS Access, MS SQL
// Server, Azure SQL). Nothing else of the table (options, filter, row
// counts) is taken.
//
// Relies on the field, index and foreign-key converters. A field whose type
// has no counterpart in the destination is left out, and with it every index
// and foreign key of the table that names it; each left-out object is
// reported through the platform's message hook. Every function returns a new
// table owned by the caller, or nullptr for an unsupported pair of engines or
// a class that does not fit its kind; the source is only read. A null table
// throws the CString "Memory error!!! NULL pointer." by value. No state; any
// thread.
#pragma once

#include "CTLTableInfo.h"

class CTesselConvertTable {
public:
    CTesselConvertTable() = default;
    ~CTesselConvertTable() = default;

    static CTLTableInfo* Convert(CTLTableInfo* table, DBTypes destination);
    // Also serves Azure SQL to MS SQL Server.
    static CTLTableInfo* ConvertAccessToMSSQL(CTLTableInfo* table);
    static CTLTableInfo* ConvertMSSQLToAccess(CTLTableInfo* table);
    static CTLTableInfo* ConvertMSSQLToMSSQLAzure(CTLTableInfo* table);
};
