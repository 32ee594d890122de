// TypeMappingTestFields: minimal field descriptions for the type-table tests,
// one per engine kind, with a creator, so the mappings can be exercised
// without any driver.
//
// Relies on the model and on the core library's type tables. A test field
// keeps its engine view in plain members and classifies its SQL type by the
// group of the type's first row in a type table: the SQL Server table for
// kinds 8 and 20, the Access table for kind 2, or any table given. It takes
// a length when that row has a default or minimum length, and a scale only
// when told. It can report a set SQL type under another name, as a driver
// that normalises type names does. Everything lives in the header.
#pragma once

#include "AccessFieldBase.h"
#include "CTLVariant.h"
#include "CTesselFieldTypeMapping.h"

#include <memory>
#include <utility>
#include <vector>

namespace typemaptest {

template <class Derived, class Base> class CTestFieldImpl : public Base {
public:
    CTestFieldImpl(DBTypes kind, const CTesselFieldTypeMapping& classifier)
        : Kind(kind), Classifier(&classifier) {}
    CTestFieldImpl(const CTestFieldImpl&) = default;

    DBTypes GetDBType() const override { return Kind; }
    Base* Clone(int) const override { return new Derived(static_cast<const Derived&>(*this)); }
    bool operator==(CTLObjectInfo& other) override { return this->GetID() == other.GetID(); }
    bool operator!=(CTLObjectInfo& other) override { return !(*this == other); }

    int HaveLength() override {
        const _FIELDTYPESMAP* row = Classifier->GetTypeFromMap(SQLType);
        return row && (row->DefaultLength != -1 || row->MinLength != -1);
    }
    int NeedLength() override { return 0; }
    int HaveScale() override { return TakesScale; }
    int HaveDefault() override { return 1; }
    CString GetSQLTypeString() override { return SQLType; }
    CString GetSrcTypeString() override { return SrcTypeString; }
    void SetSrcTypeString(const CString& type) override { SrcTypeString = type; }
    DataTypes GetDataType() override {
        const _FIELDTYPESMAP* row = Classifier->GetTypeFromMap(SQLType);
        return row ? static_cast<DataTypes>(row->Group) : DATATYPE_NONE;
    }
    CString GetSQLType() override { return SQLType; }
    int GetSQLLength() override { return SQLLength; }
    int GetSQLScale() override { return SQLScale; }
    CTLVariant* GetDefault() override { return nullptr; }
    int GetNULLable() override { return Nullable; }
    int GetUnsigned() override { return IsUnsigned; }
    int GetAutoIncrement() override { return AutoIncrement; }
    void SetSQLType(const CString& type) override {
        SQLType = type;
        for (const auto& [given, reported] : Aliases)
            if (type.CompareNoCase(given) == 0) SQLType = reported;
    }
    void SetSQLLength(int length) override { SQLLength = length; }
    void SetSQLScale(int scale) override { SQLScale = scale; }
    void SetDefault(const CString&, const CString&) override {}
    void SetDefault(CTLVariant*, const CString&) override {}
    void SetNULLable(int nullable) override { Nullable = nullable; }
    void SetUnsigned(int isUnsigned) override { IsUnsigned = isUnsigned; }
    void SetAutoIncrement(int autoIncrement) override { AutoIncrement = autoIncrement; }

    // Describes the field as a driver would after reading it: source type
    // and kind, source length, and the same SQL type.
    void Describe(const CString& type, int kind, int length = -1, int autoIncrement = 0, int nullable = 1) {
        this->SetSrcType(type);
        this->SetDataType(kind);
        this->SetLength(length);
        SQLType = type;
        SQLLength = length;
        AutoIncrement = autoIncrement;
        Nullable = nullable;
    }

    DBTypes Kind;
    const CTesselFieldTypeMapping* Classifier;
    CString SQLType;
    int SQLLength = -1;
    int SQLScale = 0;
    int Nullable = 1;
    int IsUnsigned = 0;
    int AutoIncrement = 0;
    int TakesScale = 0;
    CString SrcTypeString;
    // Set type names the field reports under another name.
    std::vector<std::pair<CString, CString>> Aliases;
};

class CTestField : public CTestFieldImpl<CTestField, CTLFieldInfo> {
public:
    using CTestFieldImpl::CTestFieldImpl;
};

class CTestAccessField : public CTestFieldImpl<CTestAccessField, AccessFieldBase> {
public:
    using CTestFieldImpl::CTestFieldImpl;
    int GetAllowZeroLength() override { return AllowZeroLength; }
    void SetAllowZeroLength(int allow) override { AllowZeroLength = allow != 0; }
    int GetCalculated() override { return Calculated; }
    void SetCalculated(int calculated) override { Calculated = calculated != 0; }
    int AllowZeroLength = 1;
    int Calculated = 0;
};

inline const CTesselFieldTypeMapping& MSSQLClassifier() {
    static const CTesselFieldTypeMappingMSSQL table;
    return table;
}

inline const CTesselFieldTypeMapping& AccessClassifier() {
    static const CTesselFieldTypeMappingAccessDAO table;
    return table;
}

inline constexpr DBTypes DB_OTHER = static_cast<DBTypes>(78); // an engine without its own field class

inline std::unique_ptr<CTestField> NewServerField(DBTypes kind = DB_MSSQL) {
    return std::make_unique<CTestField>(kind, MSSQLClassifier());
}

inline std::unique_ptr<CTestAccessField> NewAccessField() {
    return std::make_unique<CTestAccessField>(DB_ACCESS, AccessClassifier());
}

// The creator: the field class of an engine kind, or nothing for a kind it
// does not serve.
inline std::unique_ptr<CTLFieldInfo> CreateTestField(DBTypes kind) {
    switch (kind) {
    case DB_ACCESS:
        return NewAccessField();
    case DB_MSSQL:
    case DB_AZURE:
        return NewServerField(kind);
    default:
        return nullptr;
    }
}

// A field of an engine without a driver here, classified by that engine's table.
inline std::unique_ptr<CTestField> CreateTestFieldFor(const CTesselFieldTypeMapping& table) {
    return std::make_unique<CTestField>(DB_OTHER, table);
}

} // namespace typemaptest
