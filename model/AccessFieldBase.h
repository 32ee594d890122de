// AccessFieldBase: what layers above the Access driver reach of an Access
// field description beyond the common field interface.
//
// Relies only on CTLFieldInfo. The Access driver's field description derives
// from it; the core library reaches these members through a checked cast
// (the object's own GetDBType is DB_ACCESS and the cast succeeds), so it never
// needs the driver's headers. Used by one thread at a time, like every field.
#pragma once

#include "CTLFieldInfo.h"

class AccessFieldBase : public CTLFieldInfo {
public:
    AccessFieldBase() = default;
    AccessFieldBase(const AccessFieldBase& other) : CTLFieldInfo(other) {}

    DBTypes GetDBType() const override { return DB_ACCESS; }
    AccessFieldBase* Clone(int selectedOnly) const override = 0;

    // Whether a text column accepts the empty string.
    virtual int GetAllowZeroLength() = 0;
    virtual void SetAllowZeroLength(int allow) = 0;
    // Whether the column's values are computed from an expression in the
    // file read; a column built is always a plain one.
    virtual int GetCalculated() = 0;
    virtual void SetCalculated(int calculated) = 0;
};
