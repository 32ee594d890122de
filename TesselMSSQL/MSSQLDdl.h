// MSSQLDdl: the texts of the structure statements the SQL Server drivers
// send: column types and definitions, primary keys, indexes, foreign keys
// and whole CREATE TABLE scripts built from the model's descriptions.
//
// Relies on the model classes and on MSSQLQuoting. Every
// identifier is bracketed with ']' doubled; the only SQL text taken from a
// description (a default or a computed column's expression) is checked to
// stay one parenthesised expression (no statement separator, no comment,
// balanced quotes and parentheses) before it is written. A description the
// server would refuse or that would lose data (an unknown type, IDENTITY on
// a type that cannot count, an index on a large-object column, a name over
// 128 characters) is refused with CTLMSSQLException (MSSQL_ERR_DEFINITION)
// naming the table and the column, before anything is sent. No state.
#pragma once

#include "CTLForeignKeyInfo.h"
#include "CTLIndexInfo.h"
#include "CTLMSSQLException.h"
#include "CTLTableInfo.h"
#include "MSSQLQuoting.h"
#include "MSSQLValues.h"

#include <functional>
#include <vector>

namespace mssql {

// The column type as a CREATE TABLE writes it. Length -1 means MAX where the
// type has a MAX form; a length 0 or over the type's limit on a sized type
// becomes the (MAX) form too, so the column holds every value (a BINARY of
// unknown length from an Access file becomes VARBINARY(MAX)); DECIMAL and
// NUMERIC without a precision take 18. TIMESTAMP and ROWVERSION are row
// versions the server fills: accepted only for a column read as one from a
// server, never for a date that a type table called TIMESTAMP.
CString ColumnTypeText(CTLFieldInfo& field, const CString& table);

// Whether a type (as ColumnTypeText wrote it) can carry IDENTITY: the
// integers and DECIMAL/NUMERIC of scale 0.
bool CanCountUp(const CString& typeText);
// Whether a column of the type can be an index key: not TEXT, NTEXT,
// IMAGE, XML, the spatial types or a (MAX) type.
bool CanBeIndexKey(const CString& typeText);

// Checks that an expression taken from a description stays one expression
// inside the parentheses it is written in; refused naming table and column.
void CheckExpression(const CString& expression, const CString& table, const CString& column);

// "[name] TYPE [IDENTITY(seed,step)] NULL|NOT NULL [DEFAULT (expr)]", or
// "[name] AS (expr)" for a computed column. keyColumn forces NOT NULL (a
// key column never holds NULL).
CString ColumnDefinition(CTLFieldInfo& field, const CString& table, bool keyColumn);

// "NO ACTION", "CASCADE", "SET NULL", "SET DEFAULT"; codes other than 0,
// 2, 3 and 4 are NO ACTION.
CString ReferentialAction(int code);

// The fields of a table description an index or foreign key names, by the
// entries' field IDs, else by their names.
CTLFieldInfo* IndexColumnField(CTLTableInfo& table, const CTLIndexFieldInfo& entry);

// "CONSTRAINT [name] PRIMARY KEY [NON]CLUSTERED ([a] ASC, ...)" (without
// the name when the index has none); columns checked as index keys.
CString PrimaryKeyConstraint(CTLTableInfo& table, CTLIndexInfo& index, const CString& constraintName);
// "CREATE [UNIQUE] [NON]CLUSTERED INDEX [name] ON [s].[t] (...) [INCLUDE (...)]".
CString CreateIndexStatement(CTLTableInfo& table, CTLIndexInfo& index, const CString& schema);
// "CONSTRAINT [name] FOREIGN KEY (...) REFERENCES [s].[ref] (...) ON DELETE
// ... ON UPDATE ..."; the referenced table and columns by ID in the
// description's database, else by the names the key carries.
CString ForeignKeyConstraint(CTLTableInfo& table, CTLForeignKeyInfo& key, const CString& schema);

// The statements that make the table with its selected fields, its
// selected indexes and its selected foreign keys, in order; run in one
// transaction. The primary key is named "<table>_<index>" when
// nameTaken(index name) says the name is used in the schema already.
std::vector<CString> CreateTableStatements(CTLTableInfo& table, const CString& schema,
                                           const std::function<bool(const CString&)>& nameTaken);

// A name checked against the server's 128-character limit.
void CheckName(const CString& name, const CString& table, const CString& column);

// The exception of a refused definition.
CTLMSSQLException DefinitionError(const CString& table, const CString& column, const CString& reason);

} // namespace mssql

namespace mssql {

// The statement that creates the view: a definition that is a SELECT (or
// WITH) is written as "CREATE VIEW [schema].[name] AS ..."; a CREATE VIEW
// is taken as it stands when it names this view. Anything else (another
// object, another kind of statement, more than one statement) is refused.
CString ViewStatement(const CString& definition, const CString& name, const CString& schema);
// The function's text when it is a CREATE FUNCTION; anything else refused.
CString FunctionStatement(const CString& text);

} // namespace mssql
