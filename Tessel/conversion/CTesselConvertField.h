// CTesselConvertField: restates one field description in another engine's
// terms: between MS Access and MS SQL Server (Azure SQL sources too) by a
// fixed table of types with the length, nullability and auto-increment
// rules; between MS SQL Server and Azure SQL by a plain copy. A field an
// Access source computes from an expression becomes a plain column (into
// Access, one that accepts the empty text, as the values come as read),
// and the conversion reports it.
//
// Relies on the model, the drivers' field descriptions (reached through
// checked casts by each object's own engine kind) and the source version
// recorded by CTesselConvertDatabase. Every function returns a new field
// owned by the caller, or nullptr for an unsupported pair of engines, a
// source type without counterpart, or an object whose class does not fit its
// kind; the source is only read. A null field throws the CString "Memory
// error!!! NULL pointer." by value. No state; any thread.
#pragma once

#include "CTLFieldInfo.h"

class CTesselConvertField {
public:
    CTesselConvertField() = default;
    ~CTesselConvertField() = default;

    static CTLFieldInfo* Convert(CTLFieldInfo* field, DBTypes destination);
    static CTLFieldInfo* ConvertAccessToMSSQL(CTLFieldInfo* field);
    static CTLFieldInfo* ConvertMSSQLToAccess(CTLFieldInfo* field);
    static CTLFieldInfo* ConvertMSSQLToMSSQLAzure(CTLFieldInfo* field);
    static CTLFieldInfo* ConvertMSSQLAzureToMSSQL(CTLFieldInfo* field);
};
