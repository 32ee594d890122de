// MSSQLFilter: row filters of the SQL Server drivers as SQL. Two forms:
//   - the filter's own text (BuildQuery), with the values as literals, for
//     previews and scripts a person reads (see MSSQLValues.h for literals);
//   - the WHERE the recordsets and counts send: one parameter per value,
//     typed as its column, NULL as IS [NOT] NULL, conditions joined in list
//     order with AND / OR as the model gives them (no grouping added).
// A condition naming a column the table lacks, or a condition code outside
// 0..5, is refused (MSSQL_ERR_FILTER) naming table and column: a filter that
// silently matched everything or nothing would copy or delete the wrong rows.
//
// A filter's own SQL text (UseSQLQuery with a text) is the user's query:
// the rows are read from it as a derived table, so it must be one SELECT.
//
// Relies on MSSQLValues. No state.
#pragma once

#include "CTLFilterInfo.h"
#include "MSSQLValues.h"

#include <vector>

namespace mssql {

struct WhereClause {
    CString Sql; // without the word WHERE; empty: no condition
    std::vector<OdbcParameter> Parameters;
};

// The filter's conditions over the table's columns (matched by name,
// letter case ignored).
WhereClause BuildWhere(const CTLFilterInfo* filter, const std::vector<ColumnFacts>& columns,
                       const CString& table);

// The user's own query of the filter, or empty when it has none in use.
CString OwnQuery(const CTLFilterInfo* filter);

// The operator text of a condition code ("=", "<>", ...); empty for a code
// outside 0..5.
CString OperatorOf(int condition);

} // namespace mssql
