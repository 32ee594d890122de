// CTLMSSQLRecordset moves: the place in the page read last and the values
// at it (see CTLMSSQLRecordset.h). A chunk reads its next page as MoveNext
// passes the end of one; nothing else here talks to the server.
#include "CTLMSSQLRecordset.h"

#include "MSSQLStringTable.h"

// ---- moving and reading

int CTLMSSQLRecordset::GetEOF() {
    // A chunk is opened as its own rows: a reader that walks it without
    // asking for its first page (as the copy of a chunk does) gets it at the
    // first look, and a later GetNextRecordset gives that same page.
    if (Chunk && Table && !Started && !Prefetched) {
        FetchPage();
        Prefetched = true;
    }
    return Position < 0 || Position >= static_cast<std::int64_t>(Page.size());
}

int CTLMSSQLRecordset::MoveNext() {
    if (GetEOF()) return 0;
    ++Position;
    // A chunk is read to its end by MoveNext alone.
    if (Chunk && GetEOF() && !Exhausted) FetchPage();
    return !GetEOF();
}

int CTLMSSQLRecordset::MovePrev() {
    if (GetEOF()) return 0;
    --Position;
    return 1;
}

int CTLMSSQLRecordset::MoveFirst() {
    Position = 0;
    return 1;
}

int CTLMSSQLRecordset::MoveOffset(std::int64_t rows) {
    Position += rows;
    if (Position < -1) Position = -1;
    if (Position > static_cast<std::int64_t>(Page.size())) Position = static_cast<std::int64_t>(Page.size());
    return 1;
}

void CTLMSSQLRecordset::RequireColumn(int position) const {
    if (position < 0 || position >= static_cast<int>(Columns.size())) {
        CString detail;
        detail.Format(u"no column at position %d", position);
        Fail(MSSQL_ERR_VALUE, detail);
    }
}

CTLMSSQLRecordset::Row* CTLMSSQLRecordset::CurrentRow() {
    return GetEOF() ? nullptr : &Page[static_cast<size_t>(Position)];
}

CTLVariant* CTLMSSQLRecordset::GetFieldValue(int position) {
    RequireColumn(position);
    // A copy, which the caller may change; one per column, so a column's
    // values reuse their own storage (a long value's next to short ones'
    // would be made again at every change of column).
    if (Copies.size() != Columns.size()) Copies.resize(Columns.size());
    CTLVariant& copy = Copies[static_cast<size_t>(position)];
    if (Row* row = CurrentRow())
        copy = row->Values[position];
    else
        copy.SetData(nullptr, 0, Columns[position].Group);
    return &copy;
}

CTLVariant* CTLMSSQLRecordset::GetFieldValue(const CString& fieldName) {
    if (!Table) Fail(MSSQL_ERR_NOT_OPEN, CString());
    const int position = Table->GetFieldIndexByName(fieldName);
    if (position < 0) Fail(MSSQL_ERR_VALUE, u"column \"" + fieldName + u"\" not found");
    return GetFieldValue(position);
}
