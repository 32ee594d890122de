// MSSQLQuoting: names and texts of the SQL Server drivers as SQL writes
// them: bracketed names, N'' texts, and a default's text without the
// parentheses the server wraps it in.
//
// No state; safe from any thread.
#pragma once

#include "CString.h"

namespace mssql {
// "[name]" with every ']' doubled.
CString QuoteName(const CString& name);
// "[schema].[name]", or "[name]" when the schema is empty.
CString QualifiedName(const CString& schema, const CString& name);
// "N'text'" with every quote doubled.
CString QuoteText(const CString& text);
// The text without one pair of enclosing parentheses at a time, as long as
// the outer pair encloses the whole text: "((0))" gives "0".
CString StripOuterParentheses(const CString& text);
} // namespace mssql
