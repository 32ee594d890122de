// CTLFieldInfo: one field (column) of a table description.
//
// Relies on CTLObjectInfo for names, types and persistence and on the owning
// CTLTableInfo, which it points at without owning it. The engine's view of
// the SQL type, default, nullability, sign and auto-increment is left to each
// driver's subclass. A field tells its table when its selection changes so
// the table can bring its own options in line. Only the base attributes are
// ever saved. Used by one thread at a time.
#pragma once

#include "CTLObjectInfo.h"

class CTLTableInfo;
class CTLVariant;

class CTLFieldInfo : public CTLSourceFildInfo {
public:
    CTLFieldInfo() = default;
    // Same ID as the other; a copy belongs to no table until one adopts it.
    CTLFieldInfo(const CTLFieldInfo& other) : CTLSourceFildInfo(other) {}

    // Stores the flag, then lets the owning table recompute its selection.
    void SetSelected(int selected) override;
    // The driver's SQL type text followed by the collation, if any.
    void UpdateTypeMappedString() override;
    CTLFieldInfo* Clone(int selectedOnly) const override = 0;

    virtual CTLTableInfo* GetTable() const;
    virtual void SetTable(CTLTableInfo* table);
    virtual int HaveLength() = 0;
    virtual int NeedLength() = 0;
    virtual int HaveScale() = 0;
    virtual int HaveDefault() = 0;
    virtual CString GetSQLTypeString() = 0;
    virtual CString GetSrcTypeString() = 0;
    virtual void SetSrcTypeString(const CString& type) = 0;
    // Computed by the driver from the SQL type; the stored member stays
    // reachable as CTLObjectInfo::GetDataType.
    virtual DataTypes GetDataType() = 0;
    virtual CString GetSQLType() = 0;
    virtual int GetSQLLength() = 0;
    virtual int GetSQLScale() = 0;
    // The default value or nullptr; it stays owned by the field.
    virtual CTLVariant* GetDefault() = 0;
    virtual int GetNULLable() = 0;
    virtual int GetUnsigned() = 0;
    virtual int GetAutoIncrement() = 0;
    virtual CString GetCollation();
    virtual void SetSQLType(const CString& type) = 0;
    virtual void SetSQLLength(int length) = 0;
    virtual void SetSQLScale(int scale) = 0;
    virtual void SetDefault(const CString& value, const CString& type) = 0;
    virtual void SetDefault(CTLVariant* value, const CString& type) = 0;
    virtual void SetNULLable(int nullable) = 0;
    virtual void SetUnsigned(int isUnsigned) = 0;
    virtual void SetAutoIncrement(int autoIncrement) = 0;

protected:
    CTLTableInfo* Table = nullptr; // not owned
};
