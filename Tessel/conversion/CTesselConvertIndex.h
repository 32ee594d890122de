// CTesselConvertIndex: restates one index description, with its columns, in
// another engine's terms (MS Access, MS SQL Server, Azure SQL).
//
// Relies on the model and the drivers' index classes, reached through
// checked casts by each object's own engine kind. Every function returns a
// new index owned by the caller (it belongs to no table until one adopts
// it), or nullptr for an unsupported pair of engines or an object whose
// class does not fit its kind; the source is only read. A null index throws
// the CString "Memory error!!! NULL pointer." by value. No state; any thread.
#pragma once

#include "CTLIndexInfo.h"

class CTesselConvertIndex {
public:
    CTesselConvertIndex() = default;
    ~CTesselConvertIndex() = default;

    static CTLIndexInfo* Convert(CTLIndexInfo* index, DBTypes destination);
    static CTLIndexInfo* ConvertAccessToMSSQL(CTLIndexInfo* index);
    static CTLIndexInfo* ConvertMSSQLToAccess(CTLIndexInfo* index);
    static CTLIndexInfo* ConvertMSSQLToMSSQLAzure(CTLIndexInfo* index);
    static CTLIndexInfo* ConvertMSSQLAzureToMSSQL(CTLIndexInfo* index);
};
