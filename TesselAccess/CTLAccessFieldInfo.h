// CTLAccessFieldInfo: the MS Access form of a field description: the type in
// the driver's vocabulary with its length, the default value, NULL and
// zero-length settings and auto-increment, the translation of type names to
// and from the catalog's type codes, reading from and building of a catalog
// column, and the checks of the customization step.
//
// Type names: a column read from the catalog gets the name of its type code,
// folded to the driver's vocabulary (NUMERIC to DECIMAL, DATE to DATETIME,
// VarWChar to TEXT, LongVarWChar and LONGCHAR to MEMO, UNSIGNEDTINYINT to
// SMALLINT). A DECIMAL keeps its precision as the length and its scale, so
// its values stay exact (read as doubles they lost every digit past the
// fifteenth); it is built as the catalog's exact decimal type. The names the
// type tables give (COUNTER,
// LONG, BYTE, SHORT, BIT, TIME, TIMESTAMP, BLOB, LONGBLOB, and TINYINT from
// the server side) build as the Access types that hold them.
//
// Defaults are kept as normalised text, tagged with the field's kind: a
// number as its text with a decimal point, a boolean as "1" or "0", a text
// without the quotes the catalog stores around it, a date as its text, a
// function call (Now(), Date(), GenGUID()) as the call. Building turns the
// text back into the catalog's expression, so a default read and built again
// is the same default.
//
// Relies on the model (AccessFieldBase, CTLVariant) and on
// AccessCatalogDefinition.h. Owned by its table; one thread at a time.
#pragma once

#include "AccessCatalogDefinition.h"
#include "AccessFieldBase.h"
#include "CTLVariant.h"

class CTLAccessFieldInfo : public AccessFieldBase {
public:
    CTLAccessFieldInfo() = default;
    CTLAccessFieldInfo(const CTLAccessFieldInfo& other);
    // Every attribute of the field description, the owner table included,
    // then the Access members.
    CTLAccessFieldInfo& operator=(const CTLAccessFieldInfo& other);
    ~CTLAccessFieldInfo() override = default;

    TLTypeErrors GetCorrect() override;
    CTLAccessFieldInfo* Clone(int selectedOnly) const override;
    bool operator==(CTLObjectInfo& other) override;
    bool operator!=(CTLObjectInfo& other) override;

    int HaveLength() override;
    int NeedLength() override;
    int HaveScale() override;
    int HaveDefault() override;
    CString GetSQLTypeString() override;
    CString GetSrcTypeString() override;
    void SetSrcTypeString(const CString& type) override;
    DataTypes GetDataType() override;
    CString GetSQLType() override;
    int GetSQLLength() override;
    int GetSQLScale() override;
    CTLVariant* GetDefault() override;
    int GetNULLable() override;
    int GetUnsigned() override;
    int GetAutoIncrement() override;
    void SetSQLType(const CString& type) override;
    void SetSQLLength(int length) override;
    void SetSQLScale(int scale) override;
    // Normalises the text (see the file comment); the type text is not used.
    void SetDefault(const CString& value, const CString& type) override;
    void SetDefault(CTLVariant* value, const CString& type) override;
    void SetNULLable(int nullable) override;
    void SetUnsigned(int isUnsigned) override;
    void SetAutoIncrement(int autoIncrement) override;

    int GetAllowZeroLength() override;
    void SetAllowZeroLength(int allow) override;
    // 1 for a column the source computes (AccessColumnDefinition::Calculated).
    int GetCalculated() override { return Calculated ? 1 : 0; }
    void SetCalculated(int calculated) override { Calculated = calculated != 0; }
    // The size the column is built with, whatever the type (GetSQLLength
    // answers only for TEXT): a CHAR column takes it in every row.
    int GetDefinedSize() const { return SQLLength; }
    int GetIncrementStep() const { return IncrementStep; }
    // 1 for an attachment or multi-value column, whose contents are not
    // carried (see AccessColumnDefinition::Complex); read, never saved.
    int GetComplex() const { return Complex ? 1 : 0; }
    void SetComplex(int complex) { Complex = complex != 0; }
    void SetIncrementStep(int step) { IncrementStep = step; }

    // The type text without NULL clause: the type, and "(length)" for TEXT.
    CString BuildTypeString();

    // The kind of a type name, ignoring letter case.
    static DataTypes GetDataType(const CString& name);
    // The catalog type code of a type name (letter case ignored); 0 for a
    // name the catalog has no type for.
    static int ConvertSQL2ADO(const CString& name);

    // Fills the description from a catalog column.
    void ADOXParseFieldInfo(const AccessColumnDefinition& column);
    // Appends the column this description defines to the table; TRUE.
    int ADOXBuildFieldInfo(AccessTableDefinition& table);
    // The column this description defines.
    AccessColumnDefinition BuildColumnDefinition();

protected:
    static CString ConvertADO2SQL(int value);
    static CString CorrectSQLSynonymous(const CString& name);
    // The type is DECIMAL: its length is the precision, and it has a scale.
    bool IsDecimal() const;

    CString SQLType;
    CString SrcTypeString;
    int SQLLength = 0;
    int SQLScale = 0;
    CTLVariant Default;
    bool AutoIncrement = false;
    int IncrementStep = 1;
    bool NULLable = false;
    bool AllowZeroLength = true;
    bool Calculated = false;
    bool Complex = false;
};
