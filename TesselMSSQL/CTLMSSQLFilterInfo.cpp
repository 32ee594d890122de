// The SQL Server row filter's own text (see CTLMSSQLFilterInfo.h).
#include "CTLMSSQLFilterInfo.h"

#include "CTLFieldInfo.h"
#include "CTLMSSQLException.h"
#include "CTLTableInfo.h"
#include "MSSQLFilter.h"
#include "MSSQLQuoting.h"
#include "MSSQLStringTable.h"

// The table name serves only the error text; an unknown condition code throws MSSQL_ERR_FILTER
// naming the table, column and code.
CString CTLMSSQLFilterItemInfo::BuildQuery() const {
    const CString column = mssql::QuoteName(GetFieldID());
    const CString table =
        GetField() && GetField()->GetTable() ? GetField()->GetTable()->GetName() : CString();
    CString op = mssql::OperatorOf(GetCondition());
    if (op.IsEmpty()) {
        CString code;
        code.Format(u"condition code %d", GetCondition());
        throw CTLMSSQLException(MSSQL_ERR_FILTER, u"(table \"" + table + u"\", column \"" + GetFieldID() +
                                                      u"\": " + code + u")");
    }
    CTLVariant value = *GetValue();
    // A NULL value gives IS NULL for FILTER_EQUAL and IS NOT NULL for every other condition,
    // whatever the operator.
    if (value.IsNull()) return column + (GetCondition() == FILTER_EQUAL ? u" IS NULL" : u" IS NOT NULL");
    // When the field is known, its facts let Literal check and write the value for that column.
    if (GetField()) {
        mssql::ColumnFacts facts = mssql::FactsOf(*GetField());
        return column + u" " + op + u" " + mssql::Literal(&facts, value, table, GetFieldID());
    }
    return column + u" " + op + u" " + mssql::Literal(nullptr, value, table, GetFieldID());
}

// Items are joined in order without parentheses, so SQL precedence applies: "A OR B AND C" binds B
// AND C first; the first item's GetConditionAdd is ignored, and no items give an empty string.
CString CTLMSSQLFilterInfo::BuildQuery() const {
    CString text;
    for (const auto& item : Items) {
        if (!text.IsEmpty()) text += item->GetConditionAdd() == FILTER_AND ? u" AND " : u" OR ";
        text += item->BuildQuery();
    }
    return text;
}
