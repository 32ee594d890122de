// MSSQLValues: how the SQL Server drivers turn column values into the
// model's values and back, into statement parameters and into SQL literals.
//
// Value texts (what GetFieldValue gives, and what history fragments compare):
//   numbers     as the server writes them ("12", "12.500", "12.5000"); FLOAT
//               and REAL in the shortest text that reads back the same
//               ("0.1", "1e+20");
//   BIT         "1" or "0";
//   date/time   "YYYY-MM-DD HH:MM:SS", a fraction only when it is not zero
//               (trailing zeros cut), DATETIMEOFFSET with " +hh:mm" after it;
//               DATE as "YYYY-MM-DD 00:00:00", TIME as "HH:MM:SS[.f]";
//   binary      the bytes themselves (TIMESTAMP/ROWVERSION too);
//   other       the server's text (UNIQUEIDENTIFIER upper case, no braces).
// Each value carries its column's DataTypes group as its tag.
//
// Parameters are always typed as their column (CONVERT to the column's own
// type, date texts read with style 121, which no language setting changes),
// so a comparison keeps the column's index usable and no text is ever
// re-read under the session's date format. Bytes travel as bytes.
//
// Literals (filter previews and change scripts): N'' texts with ' doubled,
// numbers only after checking they are numbers, dates as
// 'YYYY-MM-DDTHH:MM:SS' (ISO 8601, read the same under every language),
// binary as 0x; anything else is refused rather than written into SQL.
//
// Relies on the model's values and field descriptions. Failures throw
// CTLMSSQLException (MSSQL_ERR_VALUE) naming table and column. No state.
#pragma once

#include "CTLFieldInfo.h"
#include "CTLVariant.h"
#include "MSSQLQuoting.h"
#include "OdbcSession.h"

namespace mssql {

// A type text's name without its size, upper case: "nvarchar(50)" gives
// "NVARCHAR".
CString TypeBaseName(const CString& type);
using tl::IsOneOf;

// What the row code needs to know of one column.
struct ColumnFacts {
    CString Name;
    CString TypeText; // as DDL writes it: "NVARCHAR(40)", "DECIMAL(18,2)"
    CString BaseType; // upper case, no size: "NVARCHAR"
    DataTypes Group = DATATYPE_STRING;
    bool Identity = false;
    bool Computed = false;
    bool RowVersion = false;
    // The most a value may hold where the driver can tell before the server
    // does: characters (UTF-16 units) of NCHAR and NVARCHAR, bytes of BINARY
    // and VARBINARY; 0 for (MAX) and every other type.
    int MaxLength = 0;
    // Never written: the server computes or stamps it.
    bool ServerFilled() const { return Computed || RowVersion; }
    // Can be matched with '=' (TEXT, NTEXT, IMAGE, XML and the CLR types
    // cannot).
    bool Comparable() const;
};

// The facts of a field description of either engine; a description that is
// not the SQL Server driver's gives its name and group only.
ColumnFacts FactsOf(CTLFieldInfo& field);

// The server's text of a value (NULL for nullopt) as the model's value.
void ReadValue(const ColumnFacts& column, const OdbcValue& text, CTLVariant& value);
// The same for a value as a cursor's FetchCells gives it: the same model
// value as ReadValue makes of the server's text (bytes kept as they are, a
// FLOAT's or REAL's double written as its shortest text).
void ReadCell(const ColumnFacts& column, const OdbcCell& cell, CTLVariant& value);

// The parameter marker as the statement writes it: "CONVERT(INT, ?)".
CString ParameterSql(const ColumnFacts& column);
// The marker of a value written into its column (INSERT values): a plain
// "?" for numbers, texts, GUIDs and bytes, which the server converts on
// assignment and so refuses a value that does not fit (a CONVERT would cut
// a long text silently, and costs a call per value on some servers); date
// and time texts keep the CONVERT with style 121 of ParameterSql.
CString ValueParameterSql(const ColumnFacts& column);
// The type a bulk row's value of the column is read as from a JSON text
// (OPENJSON ... WITH): numbers and GUIDs as the column's own type, texts
// as their (MAX) form so that the insert refuses what does not fit, dates
// and times as DATETIME2(7) or DATETIMEOFFSET(7) (their ISO texts read the
// same under every language setting; the insert converts to the column).
// Empty when the column's values cannot travel as JSON text: bytes,
// SQL_VARIANT, XML, TEXT, NTEXT, the CLR types, other engines' columns.
CString JsonColumnType(const ColumnFacts& column);
// Appends the text as a JSON string, escaped, or null for NULL; false when
// the text holds half of a surrogate pair without its other half, which no
// JSON reader is known to give back as it was (the rows then go another
// way).
bool AppendJson(std::u16string& out, const OdbcValue& text);
// The question whether a database reads bulk rows out of a JSON text: one
// value read back by the statement form the rows use, the probe text sent
// as a one-row JSON text (JsonProbeParameter). The probe holds every
// character AppendJson escapes (quotes, backslash, every control character,
// NUL too) and what a reader must pass through unchanged (a solidus, letters
// beyond ASCII, a character outside the BMP); a database whose answer is not
// the probe exactly (one that keeps escapes in its values) gets no JSON
// rows, since it would store those escapes in place of the characters.
extern const char16_t* const kJsonProbeSql;
CString JsonProbeText();
CString JsonProbeParameter();
// The parameter for a value; table names the table in a refusal.
OdbcParameter ParameterOf(const ColumnFacts& column, CTLVariant& value, const CString& table);
// Refuses, as ParameterOf does, a value its column cannot take as it is: no
// number, no date, or longer than MaxLength (a text longer than its column
// by trailing blanks too, which the server would cut without a word). Run
// when a value is given, so that a bulk row is refused on its own before its
// batch is sent.
void CheckValue(const ColumnFacts& column, CTLVariant& value, const CString& table);

// The text a bulk row's value is written as in a literal VALUES list: the
// parameter ParameterOf made (so checked and refused exactly as it is)
// spelled where its marker would stand. NULL; bytes as 0x; dates as
// 'YYYYMMDD HH:MM:SS[.f]' (the unseparated form, read the same under every
// language and DATEFORMAT setting and cheaper for a server to read than the
// ISO 8601 form), times alone and dates with an offset as
// '[YYYY-MM-DDT]HH:MM:SS[.f][+hh:mm]' (ISO 8601); no CONVERT, which costs a
// call per value on some servers; a number bare only where the server reads it as the parameter's
// text would be read: plain digits with an optional point, at most 38
// digits, and a point only for a column whose type keeps fractions; every
// other value as N'' with ' doubled, a NUL and half of a surrogate pair
// without its other half (on which the client library drops the rest of the
// statement) as NCHAR(n) outside the quotes
// (the text is joined as NVARCHAR(MAX), so nothing is cut at 4000).
CString ValueLiteralSql(const ColumnFacts& column, const OdbcParameter& parameter);

// The literal of a value. With column facts the column's group decides the
// form, without them the value's tag.
CString Literal(const ColumnFacts* column, CTLVariant& value, const CString& table,
                const CString& columnName);

// Checked forms, exposed for tests: a number text (base::checkedNumberText:
// blanks around cut, "," read as "."), empty when it is no number; a date text in the
// parameter form ("YYYY-MM-DD HH:MM:SS[.f][ +hh:mm]" or "HH:MM:SS[.f]") and
// in the literal form ("YYYY-MM-DDTHH:MM:SS[.f][+hh:mm]"), empty when the
// text is no date.
CString CheckedNumber(const CString& text);
CString DateParameterText(const CString& text);
CString DateLiteralText(const CString& text);
// The server's date text in the value form described above.
CString DateValueText(const CString& serverText, const CString& baseType);
// The shortest text that reads back as the same double (or float).
CString ShortestNumberText(const CString& serverText, bool singlePrecision);
CString ShortestNumberText(double value, bool singlePrecision);

} // namespace mssql
