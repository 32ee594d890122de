// CTLMSSQLRecordset change texts: the statements that describe the row just
// written or deleted, and the one that undoes an update (see the change texts
// contract in CTLMSSQLRecordset.h). Literals only; nothing here runs.
#include "CTLMSSQLRecordset.h"

// ---- change texts

CString CTLMSSQLRecordset::LiteralOf(int column, CTLVariant& value) const {
    // Every literal in the change texts is made by this one call, from the column's facts and the
    // table's and column's names.
    return mssql::Literal(&Columns[column], value, Table->GetTableName(), Columns[column].Name);
}

// Builds the WHERE condition from literals. When every WriteKey column is known, the key alone
// matches. Otherwise every known column that is comparable and not filled by the server matches.
// An empty WriteKey counts as not known. For example, with WriteKey {0}, known[0] false and
// columns 1 and 2 known, the result is "[b] = … AND [c] = …". An empty result tells the callers to
// give no statement.
CString CTLMSSQLRecordset::MatchText(std::vector<CTLVariant>& values, const std::vector<bool>& known) const {
    std::vector<int> match;
    bool keyKnown = !WriteKey.empty();
    for (int position : WriteKey)
        keyKnown = keyKnown && known[position];
    if (keyKnown) {
        match = WriteKey;
    } else {
        for (size_t i = 0; i < Columns.size(); ++i)
            if (known[i] && Columns[i].Comparable() && !Columns[i].ServerFilled())
                match.push_back(static_cast<int>(i));
    }
    CString text;
    for (int position : match) {
        if (!text.IsEmpty()) text += u" AND ";
        const CString name = mssql::QuoteName(Columns[position].Name);
        // A null needs IS NULL, because = NULL matches no row.
        text += values[position].IsNull() ? name + u" IS NULL"
                                          : name + u" = " + LiteralOf(position, values[position]);
    }
    return text;
}

// Columns are chosen as in WriteInsert, and DEFAULT VALUES is used when none is chosen. If any
// chosen column is an identity, the insert is wrapped in IDENTITY_INSERT ON and OFF, so the server
// takes its explicit value.
CString CTLMSSQLRecordset::InsertText(std::vector<CTLVariant>& values, const std::vector<bool>& given) const {
    const std::vector<int> columns = InsertColumns(given);
    CString names, literals;
    bool identity = false;
    for (int position : columns) {
        if (!names.IsEmpty()) {
            names += u", ";
            literals += u", ";
        }
        identity = identity || Columns[position].Identity;
        names += mssql::QuoteName(Columns[position].Name);
        literals += LiteralOf(position, values[position]);
    }
    CString text = columns.empty()
                       ? u"INSERT INTO " + Qualified + u" DEFAULT VALUES;"
                       : u"INSERT INTO " + Qualified + u" (" + names + u") VALUES (" + literals + u");";
    if (identity)
        text = u"SET IDENTITY_INSERT " + Qualified + u" ON; " + text + u" SET IDENTITY_INSERT " + Qualified +
               u" OFF;";
    return text;
}

// The columns set come from the member Given, not from a parameter, so an update and its reverse
// set the same columns. The result is empty when there is nothing to set or nothing to match.
CString CTLMSSQLRecordset::UpdateText(std::vector<CTLVariant>& to, std::vector<CTLVariant>& where,
                                      const std::vector<bool>& whereKnown) const {
    CString assignments;
    for (size_t i = 0; i < Columns.size(); ++i) {
        if (!Given[i] || Columns[i].ServerFilled() || Columns[i].Identity) continue;
        if (!assignments.IsEmpty()) assignments += u", ";
        assignments += mssql::QuoteName(Columns[i].Name) + u" = " + LiteralOf(static_cast<int>(i), to[i]);
    }
    if (assignments.IsEmpty()) return CString();
    const CString match = MatchText(where, whereKnown);
    if (match.IsEmpty()) return CString();
    return u"UPDATE " + Qualified + u" SET " + assignments + u" WHERE " + match + u";";
}

// After an insert, DELETE matches NewValues by Known, which includes an identity read back. After
// a delete, INSERT restores OldValues and DELETE matches them with every column known. UPDATE and
// its reverse exist only after an update; the reverse swaps the two images.
CString CTLMSSQLRecordset::getDiffQuery(QUERY_TYPE kind) {
    if (!Table || Last == LastChange::None) return CString();
    // The row as it is after the change, and as it was before it.
    std::vector<CTLVariant>& after = Last == LastChange::Delete ? OldValues : NewValues;
    std::vector<bool> all(Columns.size(), true);
    switch (kind) {
    case QUERY_INSERT:
        // After a delete: the whole row back (identity included).
        if (Last == LastChange::Delete) {
            // Every column is offered, but InsertColumns still leaves out those the server fills.
            std::vector<bool> insertable(Columns.size(), true);
            return InsertText(OldValues, insertable);
        }
        return InsertText(NewValues, Given);
    case QUERY_DELETE: {
        const CString match = MatchText(after, Last == LastChange::Delete ? all : Known);
        return match.IsEmpty() ? CString() : u"DELETE FROM " + Qualified + u" WHERE " + match + u";";
    }
    case QUERY_UPDATE:
        if (Last != LastChange::Update) return CString();
        return UpdateText(NewValues, OldValues, all);
    case QUERY_REVERSE_UPDATE:
        if (Last != LastChange::Update) return CString();
        return UpdateText(OldValues, NewValues, all);
    default:
        return CString();
    }
}
