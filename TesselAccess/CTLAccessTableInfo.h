// CTLAccessTableInfo: the MS Access form of a table description: the
// table's attribute bits, saved with the session in the section
// "AccessDAO", and the checks of the customization step (a forbidden
// character in the name; selected fields that need more than the row size an
// Access table allows, 2014 bytes).
//
// Relies on the model. Its fields, indexes and foreign keys are the Access
// descriptions of this driver. Owned by its database; one thread at a time.
#pragma once

#include "CTLTableInfo.h"

class CTLAccessTableInfo : public CTLTableInfo {
public:
    // The most bytes the fixed-size columns of one row may take.
    static constexpr int kMaxRowBytes = 2014;

    CTLAccessTableInfo() = default;
    CTLAccessTableInfo(const CTLAccessTableInfo& other, int selectedOnly)
        : CTLTableInfo(other, selectedOnly), TableAttributes(other.TableAttributes) {}

    DBTypes GetDBType() const override { return DB_ACCESS; }
    TLTypeErrors GetCorrect() override;
    void Serialize(CTLSerializer* serializer) override;
    void UnSerialize(CTLSerializer* serializer, CTLClassFactory* factory) override;
    CTLAccessTableInfo* Clone(int selectedOnly) const override;
    // Two tables are never taken as equal (the model's rule).
    bool operator==(CTLObjectInfo& other) override { return CTLTableInfo::operator==(other); }
    bool operator!=(CTLObjectInfo& other) override { return !(*this == other); }

    int GetTableAttributes() const { return TableAttributes; }
    void SetTableAttributes(int attributes) { TableAttributes = attributes; }

    // The bytes a field of the type takes in a row (letter case ignored);
    // 0 for types kept outside the fixed part of the row or not sized here.
    static int GetRowBytes(const CString& type, int length);
    // The bytes the selected fields take.
    int GetSelectedRowBytes();

protected:
    int TableAttributes = 0;
};
