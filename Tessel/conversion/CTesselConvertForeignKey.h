// CTesselConvertForeignKey: restates one foreign-key description, with its
// column pairs, in another engine's terms (MS Access, MS SQL Server, Azure
// SQL). The referenced table is named by its ID only.
//
// Relies on the model and the drivers' key classes. Every function returns a
// new key owned by the caller (it belongs to no table until one adopts it),
// or nullptr for an unsupported pair of engines or a class that does not fit
// its kind; the source is only read. A null key throws the CString "Memory
// error!!! NULL pointer." by value. No state; any thread.
#pragma once

#include "CTLForeignKeyInfo.h"

class CTesselConvertForeignKey {
public:
    CTesselConvertForeignKey() = default;
    ~CTesselConvertForeignKey() = default;

    static CTLForeignKeyInfo* Convert(CTLForeignKeyInfo* key, DBTypes destination);
    // Also serves Azure SQL to MS SQL Server.
    static CTLForeignKeyInfo* ConvertAccessToMSSQL(CTLForeignKeyInfo* key);
    static CTLForeignKeyInfo* ConvertMSSQLToAccess(CTLForeignKeyInfo* key);
    static CTLForeignKeyInfo* ConvertMSSQLToMSSQLAzure(CTLForeignKeyInfo* key);
};
