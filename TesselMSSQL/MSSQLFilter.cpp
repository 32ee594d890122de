// Row filters of the SQL Server drivers as SQL (see MSSQLFilter.h).
#include "MSSQLFilter.h"

#include "CTLMSSQLException.h"
#include "MSSQLStringTable.h"

namespace mssql {

namespace {

// Marked [[noreturn]] so BuildWhere can call it instead of branching; the message names both, as
// in (table "T", column "X": no such column).
[[noreturn]] void RefuseCondition(const CString& table, const CString& column, const CString& why) {
    throw CTLMSSQLException(MSSQL_ERR_FILTER,
                            u"(table \"" + table + u"\", column \"" + column + u"\": " + why + u")");
}

// Only FILTER_AND gives AND; every other join code gives OR. The join is taken from the item it
// precedes, so the first item's own code is never read.
CString Joiner(const CTLFilterItemInfo& item) {
    return item.GetConditionAdd() == FILTER_AND ? CString(u" AND ") : CString(u" OR ");
}

} // namespace

CString OperatorOf(int condition) {
    // Indexed by the condition code, so 0 is "=" and 5 is ">="; the bounds check keeps any other
    // code from reading past the array.
    static const char16_t* const ops[] = {u"=", u"<>", u"<", u"<=", u">", u">="};
    return condition >= 0 && condition <= 5 ? CString(ops[condition]) : CString();
}

CString OwnQuery(const CTLFilterInfo* filter) {
    if (!filter || !filter->GetUseSQLQuery()) return CString();
    // Trimming changes only this copy, so a text of blanks counts as no query, while a real one is
    // returned untrimmed.
    CString sql = filter->GetSQLQuery();
    return sql.Trim().IsEmpty() ? CString() : filter->GetSQLQuery();
}

WhereClause BuildWhere(const CTLFilterInfo* filter, const std::vector<ColumnFacts>& columns,
                       const CString& table) {
    WhereClause where;
    if (!filter) return where;
    for (const auto& item : filter->Items) {
        const CString& name = item->GetFieldID();
        const ColumnFacts* column = nullptr;
        // The first column matching with letter case ignored is used, and its own spelling, not
        // the filter's, is quoted into the SQL.
        for (const ColumnFacts& candidate : columns)
            if (candidate.Name.CompareNoCase(name) == 0) {
                column = &candidate;
                break;
            }
        if (!column) RefuseCondition(table, name, u"no such column");
        CString op = OperatorOf(item->GetCondition());
        if (op.IsEmpty()) {
            CString code;
            code.Format(u"condition code %d", item->GetCondition());
            RefuseCondition(table, name, code);
        }
        if (!where.Sql.IsEmpty()) where.Sql += Joiner(*item);
        const CString quoted = QuoteName(column->Name);
        CTLVariant value = *item->GetValue();
        // A NULL value takes no parameter: FILTER_EQUAL gives IS NULL and any other code, whatever
        // its operator, gives IS NOT NULL, so the Comparable check is skipped.
        if (value.IsNull()) {
            where.Sql += quoted + (item->GetCondition() == FILTER_EQUAL ? u" IS NULL" : u" IS NOT NULL");
            continue;
        }
        if (!column->Comparable()) RefuseCondition(table, name, u"a column of this type cannot be compared");
        where.Sql += quoted + u" " + op + u" " + ParameterSql(*column);
        where.Parameters.push_back(ParameterOf(*column, value, table));
    }
    return where;
}

} // namespace mssql
