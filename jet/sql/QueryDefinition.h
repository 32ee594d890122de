// QueryDefinition: a saved query of an Access database turned back into its
// SQL text, with its kind and parameters.
//
// Access keeps a saved query not as text but as attribute rows of the system
// query table (see FORMAT.md, "Saved queries"): one row for the kind, one per
// parameter, table, column, join, ordering, and so on. This module assembles
// those rows into the SQL text Access itself shows for the query: clauses on
// lines of their own separated by CR LF, ending in ";". Pass-through and
// data-definition queries keep their stored text verbatim.
//
// Relies on: Database.h (SavedQuery, QueryRow, Error).
// Guarantees: every query yields a kind and a parameter count. A definition
// whose rows contradict each other (a join between tables the query does not
// name, an unknown parameter type, a union without parts, a query of no
// known kind) throws jet::Error naming the query and the fault; nothing is
// guessed. Pure functions; no state.
#pragma once

#include "Database.h"

#include <string>
#include <vector>

namespace jet {

enum class QueryKind {
    Select,
    MakeTable,
    Append,
    Update,
    Delete,
    Crosstab,
    DataDefinition,
    PassThrough,
    Union
};
const char* queryKindName(QueryKind kind); // "Select", "MakeTable", ...

struct QueryParameter {
    std::string name;
    std::string type; // "Text", "Long", "DateTime", ... as the PARAMETERS clause writes it
};

struct QueryDefinition {
    std::string name;
    QueryKind kind = QueryKind::Select;
    std::string sql;                        // the SQL text
    std::vector<QueryParameter> parameters; // declared parameters, in order
    std::string connect;                    // pass-through: the ODBC connect text

    int parameterCount() const { return static_cast<int>(parameters.size()); }
    // A view is a select query without parameters; every other saved query
    // (actions, unions, crosstabs, pass-through, data definition, and select
    // queries with parameters) is a procedure.
    bool isView() const { return kind == QueryKind::Select && parameters.empty(); }

    // Throws jet::Error when the rows do not describe a query we can render.
    static QueryDefinition fromSaved(const SavedQuery& query);
};

} // namespace jet
