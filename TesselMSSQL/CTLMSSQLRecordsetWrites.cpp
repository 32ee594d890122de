// CTLMSSQLRecordset writes: values given, one row inserted, updated or
// deleted, matched by its key, under the history mark and identity switch a
// write needs (see the writing contract in CTLMSSQLRecordset.h). A write that
// finds no row throws; a failed write leaves no switch on the session.
#include "CTLMSSQLRecordset.h"

#include "MSSQLStringTable.h"

#include "HistoryMarker.h"

namespace {

// The session variable that RunWrite puts the statement's row count into.
const char16_t* const kRowsVariable = u"@tessel_rows";

// The history mark is written only when ApplyFlag is exactly 1.
bool UsesHistoryMark(const CTLRecordset& recordset) {
    return recordset.ApplyFlag == 1;
}

} // namespace

// ---- writing

int CTLMSSQLRecordset::SetFieldValue(int position, CTLVariant* value) {
    // The position is checked before anything else. A value given outside AddNew, AddBulk or Edit
    // fails. A null pointer stores an empty variant, and SetType then brings the value to the
    // column's group.
    RequireColumn(position);
    if (Mode == Pending::None) Fail(MSSQL_ERR_NO_ROW, u"a value given outside AddNew or Edit");
    CTLVariant& target = NewValues[position];
    if (value)
        target = *value;
    else
        target = CTLVariant();
    target.SetType(Columns[position].Group);
    // Refused now, while the caller is still at this row: a bulk row's value
    // refused when its batch is sent would fail the rows around it as well.
    try {
        mssql::CheckValue(Columns[position], target, Table->GetTableName());
    } catch (const CTLMSSQLException&) {
        // The refused value is replaced by the column's null, so the pending row never holds it.
        // Given and Known stay as they were.
        target.SetData(nullptr, 0, Columns[position].Group);
        throw;
    }
    // Given decides which columns an insert or update writes. Known decides which columns a change
    // text may match on.
    Given[position] = true;
    Known[position] = true;
    if (Mode == Pending::Bulk) BulkGiven[position] = true;
    return 1;
}

int CTLMSSQLRecordset::SetFieldValue(const CString& fieldName, CTLVariant* value) {
    if (!Table) Fail(MSSQL_ERR_NOT_OPEN, CString());
    const int position = Table->GetFieldIndexByName(fieldName);
    if (position < 0) Fail(MSSQL_ERR_VALUE, u"column \"" + fieldName + u"\" not found");
    return SetFieldValue(position, value);
}

// Both row images are reset to typed nulls, and no column is given or known. Last is left alone,
// so the change texts still describe the previous write until the next one succeeds.
int CTLMSSQLRecordset::AddNew() {
    if (!Table) Fail(MSSQL_ERR_NOT_OPEN, CString());
    Mode = Pending::New;
    for (size_t i = 0; i < Columns.size(); ++i) {
        NewValues[i].SetData(nullptr, 0, Columns[i].Group);
        OldValues[i].SetData(nullptr, 0, Columns[i].Group);
    }
    std::fill(Given.begin(), Given.end(), false);
    std::fill(Known.begin(), Known.end(), false);
    return 1;
}

// The bulk row is written later, with its batch, so Last is set here for the change texts of this
// row.
int CTLMSSQLRecordset::AddBulk(CTLVariant*) {
    AddNew();
    Mode = Pending::Bulk;
    Last = LastChange::Insert; // what a change text of this row describes
    return 1;
}

// Both images start as the current row. Every column is known because every value was read, and
// none is given until SetFieldValue is called.
int CTLMSSQLRecordset::Edit() {
    if (!Table) Fail(MSSQL_ERR_NOT_OPEN, CString());
    if (WriteKey.empty()) Fail(MSSQL_ERR_NO_KEY, CString());
    Row* row = CurrentRow();
    if (!row || row->Deleted) Fail(MSSQL_ERR_NO_ROW, CString());
    OldValues = row->Values;
    NewValues = row->Values;
    std::fill(Given.begin(), Given.end(), false);
    std::fill(Known.begin(), Known.end(), true);
    Mode = Pending::Edit;
    return 1;
}

// The delete runs at once, not at Update. The row stays in the page marked Deleted, so positions
// do not shift, and Edit and DeleteRecord refuse it afterwards. Its values are kept in both images
// for the change texts.
int CTLMSSQLRecordset::DeleteRecord() {
    if (!Table) Fail(MSSQL_ERR_NOT_OPEN, CString());
    if (WriteKey.empty()) Fail(MSSQL_ERR_NO_KEY, CString());
    Row* row = CurrentRow();
    if (!row || row->Deleted) Fail(MSSQL_ERR_NO_ROW, CString());
    std::vector<CTLVariant> values = row->Values;
    std::vector<mssql::OdbcParameter> parameters;
    const CString match = KeyMatch(values, parameters);
    mssql::OdbcRow counted =
        RunWrite(u"DELETE FROM " + Qualified + u" WHERE " + match, parameters, false, CString());
    // The first cell is @tessel_rows as text. A missing cell, a null or "0" means no row matched
    // the key.
    if (counted.empty() || !counted[0] || *counted[0] == u"0") Fail(MSSQL_ERR_ROW_MISSING, u"delete");
    row->Deleted = true;
    OldValues = values;
    NewValues = values;
    std::fill(Given.begin(), Given.end(), false);
    std::fill(Known.begin(), Known.end(), true);
    Mode = Pending::None;
    Last = LastChange::Delete;
    return 1;
}

// Update(0) drops the pending row without writing. In bulk mode, or with nothing pending, only
// rows already gathered are sent.
int CTLMSSQLRecordset::Update(int save) {
    if (!Table) Fail(MSSQL_ERR_NOT_OPEN, CString());
    if (!save) {
        Mode = Pending::None;
        return 1;
    }
    switch (Mode) {
    case Pending::Edit:
        WriteUpdate();
        break;
    case Pending::New:
        WriteInsert();
        break;
    case Pending::Bulk:
    case Pending::None:
        if (!GetRowStrings().empty()) WriteBulk();
        break;
    }
    Mode = Pending::None;
    return 1;
}

// Parameters are appended after any already in the list, in marker order. A null key value gets IS
// NULL and no parameter, so markers and parameters stay paired.
CString CTLMSSQLRecordset::KeyMatch(const std::vector<CTLVariant>& values,
                                    std::vector<mssql::OdbcParameter>& parameters) {
    CString match;
    for (int position : WriteKey) {
        if (!match.IsEmpty()) match += u" AND ";
        const mssql::ColumnFacts& column = Columns[position];
        CTLVariant value = values[position];
        if (value.IsNull()) {
            match += mssql::QuoteName(column.Name) + u" IS NULL";
            continue;
        }
        match += mssql::QuoteName(column.Name) + u" = " + mssql::ParameterSql(column);
        parameters.push_back(mssql::ParameterOf(column, value, Table->GetTableName()));
    }
    return match;
}

// The switches nest: the mark goes on first and off last, with the identity switch inside.
void CTLMSSQLRecordset::WriteSwitches(bool identityInsert, CString& before, CString& after) const {
    const bool mark = UsesHistoryMark(*this);
    before.Empty();
    after.Empty();
    if (mark) before += CString(mssql::kSetHistoryMarkerSql) + u"; ";
    if (identityInsert) before += u"SET IDENTITY_INSERT " + Qualified + u" ON; ";
    if (identityInsert) after += u"SET IDENTITY_INSERT " + Qualified + u" OFF; ";
    if (mark) after += CString(mssql::kClearHistoryMarkerSql) + u"; ";
}

// Errors from the clean-up are swallowed so that the caller rethrows the write's own failure.
void CTLMSSQLRecordset::ClearSwitches(const CString& after, bool bulk) {
    // A failed batch can stop before its own clean-up: the session must not
    // keep the mark or the identity switch for its next statement.
    if (after.IsEmpty()) return;
    try {
        if (bulk)
            Connection->RunBulk(after);
        else
            Connection->Run(after);
    } catch (const CTLMSSQLException&) {
    }
}

// The batch reads @@ROWCOUNT straight after the statement, before the SET statements that follow
// can replace it. It then returns the count, followed by any extra column, as the first row.
mssql::OdbcRow CTLMSSQLRecordset::RunWrite(const CString& dml,
                                           const std::vector<mssql::OdbcParameter>& parameters,
                                           bool identityInsert, const CString& extraSelect) {
    CString before, after;
    WriteSwitches(identityInsert, before, after);
    CString sql = before + u"DECLARE " + kRowsVariable + u" BIGINT; " + dml + u"; SET " + kRowsVariable +
                  u" = @@ROWCOUNT; " + after + u"SELECT " + kRowsVariable +
                  (extraSelect.IsEmpty() ? CString() : u", " + extraSelect) + u";";
    try {
        mssql::OdbcResult result = Connection->RunParameters(sql, parameters);
        if (result.Rows.empty()) Fail(MSSQL_ERR_ROW_MISSING, u"no row count");
        return result.Rows[0];
    } catch (const CTLMSSQLException&) {
        ClearSwitches(after);
        throw;
    }
}

// InsertText uses the same choice, so a change text names the same columns as the write.
std::vector<int> CTLMSSQLRecordset::InsertColumns(const std::vector<bool>& given) const {
    std::vector<int> columns;
    for (size_t i = 0; i < Columns.size(); ++i)
        if (given[i] && !Columns[i].ServerFilled()) columns.push_back(static_cast<int>(i));
    return columns;
}

// An identity column with a given value needs IDENTITY_INSERT. One without a given value is
// numbered by the server, and SCOPE_IDENTITY reads that number back as text. Exactly "1" row must
// be reported.
void CTLMSSQLRecordset::WriteInsert() {
    const std::vector<int> columns = InsertColumns(Given);
    bool identity = false;
    int numbered = -1; // an identity the server numbers, read back
    for (size_t i = 0; i < Columns.size(); ++i)
        if (Columns[i].Identity) {
            if (Given[i])
                identity = true;
            else
                numbered = static_cast<int>(i);
        }
    CString names, markers;
    std::vector<mssql::OdbcParameter> parameters;
    for (int position : columns) {
        if (!names.IsEmpty()) {
            names += u", ";
            markers += u", ";
        }
        names += mssql::QuoteName(Columns[position].Name);
        markers += mssql::ValueParameterSql(Columns[position]);
        parameters.push_back(
            mssql::ParameterOf(Columns[position], NewValues[position], Table->GetTableName()));
    }
    const CString dml = columns.empty()
                            ? u"INSERT INTO " + Qualified + u" DEFAULT VALUES"
                            : u"INSERT INTO " + Qualified + u" (" + names + u") VALUES (" + markers + u")";
    mssql::OdbcRow counted = RunWrite(dml, parameters, identity,
                                      numbered >= 0 ? u"CONVERT(NVARCHAR(40), SCOPE_IDENTITY())" : CString());
    if (counted.empty() || !counted[0] || *counted[0] != u"1") Fail(MSSQL_ERR_ROW_MISSING, u"insert");
    // The number read back is stored and marked known, so a later DELETE change text can match the
    // new row by it.
    if (numbered >= 0 && counted.size() > 1 && counted[1]) {
        mssql::ReadValue(Columns[numbered], counted[1], NewValues[numbered]);
        Known[numbered] = true;
    }
    Last = LastChange::Insert;
}

void CTLMSSQLRecordset::WriteUpdate() {
    CString assignments;
    std::vector<mssql::OdbcParameter> parameters;
    for (size_t i = 0; i < Columns.size(); ++i) {
        if (!Given[i] || Columns[i].ServerFilled() || Columns[i].Identity) continue;
        if (!assignments.IsEmpty()) assignments += u", ";
        assignments += mssql::QuoteName(Columns[i].Name) + u" = " + mssql::ValueParameterSql(Columns[i]);
        parameters.push_back(mssql::ParameterOf(Columns[i], NewValues[i], Table->GetTableName()));
    }
    // Last is set even when nothing is assigned, in which case UpdateText gives no text.
    Last = LastChange::Update;
    if (assignments.IsEmpty()) return; // nothing to set
    // The key parameters come after the assignment parameters, in marker order. The match uses
    // OldValues, so an edited key still finds the row.
    const CString match = KeyMatch(OldValues, parameters);
    mssql::OdbcRow counted = RunWrite(u"UPDATE " + Qualified + u" SET " + assignments + u" WHERE " + match,
                                      parameters, false, CString());
    if (counted.empty() || !counted[0] || *counted[0] == u"0") Fail(MSSQL_ERR_ROW_MISSING, u"update");
    // Only the columns written are copied into the page row. Server-filled and identity columns
    // keep the values that were read.
    if (Row* row = CurrentRow())
        for (size_t i = 0; i < Columns.size(); ++i)
            if (Given[i] && !Columns[i].ServerFilled() && !Columns[i].Identity) row->Values[i] = NewValues[i];
}

// Returns the RowCount that RunBulk reports, and clears the switches through the bulk path when
// the batch fails.
std::int64_t CTLMSSQLRecordset::RunCounted(const CString& dml,
                                           const std::vector<mssql::OdbcParameter>& parameters,
                                           bool identityInsert) {
    // The count is the one the server reports for the statement itself (the
    // SET statements around it report none, and a trigger's own counts come
    // before it): no variable and SELECT around every batch.
    CString before, after;
    WriteSwitches(identityInsert, before, after);
    try {
        return Connection->RunBulk(before + dml + u"; " + after, parameters).RowCount;
    } catch (const CTLMSSQLException&) {
        ClearSwitches(after, true);
        throw;
    }
}
