// Quoting of names and texts for the SQL Server drivers (see MSSQLQuoting.h).
#include "MSSQLQuoting.h"

namespace mssql {

CString QuoteName(const CString& name) {
    CString inner = name;
    inner.Replace(u"]", u"]]");
    return u"[" + inner + u"]";
}

CString QualifiedName(const CString& schema, const CString& name) {
    return schema.IsEmpty() ? QuoteName(name) : QuoteName(schema) + u"." + QuoteName(name);
}

CString QuoteText(const CString& text) {
    CString inner = text;
    inner.Replace(u"'", u"''");
    return u"N'" + inner + u"'";
}

CString StripOuterParentheses(const CString& text) {
    CString result = text;
    result.Trim();
    while (result.GetLength() >= 2 && result[0] == u'(' && result[result.GetLength() - 1] == u')') {
        // The first '(' must close at the very end, not earlier as in "(1)+(2)".
        int depth = 0;
        bool inText = false;
        int closesAt = -1;
        for (int i = 0; i < result.GetLength(); ++i) {
            char16_t ch = result[i];
            if (ch == u'\'') inText = !inText;
            if (inText) continue;
            if (ch == u'(') ++depth;
            if (ch == u')' && --depth == 0) {
                closesAt = i;
                break;
            }
        }
        if (closesAt != result.GetLength() - 1) break;
        result = result.Mid(1, result.GetLength() - 2);
        result.Trim();
    }
    return result;
}

} // namespace mssql
