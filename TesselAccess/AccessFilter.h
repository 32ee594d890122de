// AccessFilter: how the Access driver writes values into SQL - the literals,
// the row filters' WHERE text (CTLAccessFilterInfo, CTLAccessFilterItemInfo)
// and the names in brackets - for the recordset's SELECT and the change
// scripts.
//
// Literals, by the value's type tag:
//   NULL              NULL
//   1 binary          0x and two lowercase hex digits per byte
//   3 numeric         the number, checked first: optional sign, digits with
//                     one decimal point ("," is written as "."), optional
//                     exponent; anything else is refused
//   4 boolean         Yes when the low 8 bits of its integer are nonzero, No
//   5 date/time       #YYYY-MM-DD HH:MM:SS#, the text read by the date reader
//                     first (a time alone is on 1899-12-30); a text that is
//                     no date is refused
//   other (2, -1)     'text' with every apostrophe doubled. Access SQL has
//                     no backslash escape, so a backslash stays single: a
//                     doubled one would be a different text that no row
//                     holds.
// A refused value throws CTLAccessException (number 6) naming the field, so
// no doubtful text ever reaches SQL.
//
// Conditions: "[field]op literal" with = <> < <= > >= for codes 0 to 5, and
// IS NULL (code 0) or IS NOT NULL (codes 1 to 5) for a NULL value; any other
// code is refused naming the field, since a condition without an operator
// would not be SQL. A filter joins its conditions in list order with AND
// (combinator 0) or OR (any other), adding no parentheses.
//
// Constants without text (AccessSqlConstantOf): the value the engine's SQL
// reads from a literal, made directly where that is plain - a text as it
// stands, bytes, Yes/No - and read from the literal itself for numbers and
// dates, so the two ways never differ; a value refused as a literal is
// refused the same way.
//
// Relies on the model's filters and values, the platform's date reader.
// The filter classes are the model's (one thread at a time; a filter owns
// its conditions); the functions keep no state.
#pragma once

#include "CString.h"
#include "CTLFilterInfo.h"
#include "CTLVariant.h"

namespace jet {
struct Value;
}

// A name in square brackets ("]" doubled, as the SQL reads it).
CString BracketAccessName(const CString& name);

// 'text' with apostrophes doubled.
CString QuoteAccessString(const CString& text);
// #YYYY-MM-DD HH:MM:SS#; refused (naming `field`) when the text is no date.
CString FormatAccessDateLiteral(const CString& text, const CString& field = {});
// 0x and the bytes in lowercase hex.
CString FormatAccessBinaryLiteral(const unsigned char* bytes, int length);
// The literal of a value by its tag (see above); `field` names the field in
// a refusal.
CString FormatAccessSqlLiteral(CTLVariant* value, const CString& field = {});

// The constant the engine's SQL reads from FormatAccessSqlLiteral(value,
// field), into `out`. False when the value is NULL or its literal is no
// constant the SQL reads on its own (empty bytes): the caller writes the text
// instead, whose reading reports it.
bool AccessSqlConstantOf(CTLVariant& value, const CString& field, jet::Value& out);

// The operator of a condition code; empty for a code outside 0..5.
CString AccessOperatorOf(int condition);

class CTLAccessFilterItemInfo : public CTLFilterItemInfo {
public:
    CTLAccessFilterItemInfo() = default;
    using CTLFilterItemInfo::CTLFilterItemInfo;
    CTLAccessFilterItemInfo(const CTLAccessFilterItemInfo& other) = default;
    ~CTLAccessFilterItemInfo() override = default;
    // Field name, condition, combinator, value (payload included) and field
    // link.
    CTLAccessFilterItemInfo& operator=(const CTLAccessFilterItemInfo& other);

    CString BuildQuery() const override;
    CTLAccessFilterItemInfo* Clone() const override { return new CTLAccessFilterItemInfo(*this); }
};

class CTLAccessFilterInfo : public CTLFilterInfo {
public:
    CTLAccessFilterInfo() = default;
    CTLAccessFilterInfo(const CTLAccessFilterInfo& other) = default;
    ~CTLAccessFilterInfo() override = default;

    DBTypes GetDBType() const override { return DB_ACCESS; }
    CString BuildQuery() const override;
    CTLAccessFilterInfo* Clone() const override { return new CTLAccessFilterInfo(*this); }
};
