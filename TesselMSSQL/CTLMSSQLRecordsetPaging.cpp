// CTLMSSQLRecordset paging: the statements that read a page by key or one
// stream, a chunk's first key, the row count and the sort (see the reading
// contract in CTLMSSQLRecordset.h). Every keyed page is one statement read
// whole; a stream holds a session of its own until its end (a keyed read
// ahead: until the connection runs another statement).
#include "CTLMSSQLRecordset.h"

#include "MSSQLStringTable.h"

#include <cstdio>
#include <cstdlib>

// ---- statements

CString CTLMSSQLRecordset::Source() const {
    const CString own = mssql::OwnQuery(Filter.get());
    return own.IsEmpty() ? Qualified : u"(" + own + u") AS [tessel_rows]";
}

CString CTLMSSQLRecordset::SelectList() const {
    CString list;
    for (const auto& column : Columns) {
        if (!list.IsEmpty()) list += u", ";
        list += mssql::QuoteName(column.Name);
    }
    return list;
}

CString CTLMSSQLRecordset::KeyOrder() const {
    CString order;
    for (int position : PageKey) {
        if (!order.IsEmpty()) order += u", ";
        order += mssql::QuoteName(Columns[position].Name);
    }
    return order;
}

CString CTLMSSQLRecordset::WhereText(const std::vector<CTLVariant>* bound, bool inclusive,
                                     std::vector<mssql::OdbcParameter>& parameters) const {
    CString where;
    // A filter's own query already holds its conditions.
    if (mssql::OwnQuery(Filter.get()).IsEmpty()) {
        mssql::WhereClause clause = mssql::BuildWhere(Filter.get(), Columns, Table->GetTableName());
        if (!clause.Sql.IsEmpty()) {
            where = u"(" + clause.Sql + u")";
            parameters.insert(parameters.end(), clause.Parameters.begin(), clause.Parameters.end());
        }
    }
    if (bound && !PageKey.empty()) {
        // (k1 > a) OR (k1 = a AND ((k2 > b) OR (k2 = b AND k3 > c))), the
        // last comparison >= for a chunk's first page.
        CString keyset;
        for (size_t i = PageKey.size(); i-- > 0;) {
            const mssql::ColumnFacts& column = Columns[PageKey[i]];
            const CString name = mssql::QuoteName(column.Name);
            const CString marker = mssql::ParameterSql(column);
            const bool last = i + 1 == PageKey.size();
            CString part = name + (last && inclusive ? u" >= " : u" > ") + marker;
            if (!keyset.IsEmpty())
                part = u"(" + part + u" OR (" + name + u" = " + marker + u" AND " + keyset + u"))";
            keyset = part;
        }
        // Parameters in the order their markers appear.
        std::vector<mssql::OdbcParameter> keyParameters;
        for (size_t i = 0; i < PageKey.size(); ++i) {
            CTLVariant value = (*bound)[i];
            mssql::OdbcParameter parameter =
                mssql::ParameterOf(Columns[PageKey[i]], value, Table->GetTableName());
            keyParameters.push_back(parameter);
            if (i + 1 < PageKey.size()) keyParameters.push_back(parameter);
        }
        parameters.insert(parameters.end(), keyParameters.begin(), keyParameters.end());
        where = where.IsEmpty() ? keyset : where + u" AND " + keyset;
    }
    return where;
}

void CTLMSSQLRecordset::FindChunkStart() {
    // The chunk's first key, by one OFFSET in key order; from there on the
    // chunk is read by key like any other rows.
    std::vector<mssql::OdbcParameter> parameters;
    const CString where = WhereText(nullptr, false, parameters);
    CString keys;
    for (int position : PageKey) {
        if (!keys.IsEmpty()) keys += u", ";
        keys += mssql::QuoteName(Columns[position].Name);
    }
    CString sql;
    int major = 0;
    std::sscanf(Connection->GetProductVersion().ToUtf8().c_str(), "%d", &major);
    if (major >= 11) {
        sql.Format(u"SELECT %s FROM %s%s ORDER BY %s OFFSET %lld ROWS FETCH NEXT 1 ROWS ONLY", keys, Source(),
                   where.IsEmpty() ? CString() : u" WHERE " + where, KeyOrder(),
                   static_cast<long long>(ChunkOffset));
    } else {
        // SQL Server 2008 has no OFFSET.
        sql.Format(
            u"SELECT %s FROM (SELECT %s, ROW_NUMBER() OVER (ORDER BY %s) AS [tessel_row] FROM %s%s) AS "
            u"[tessel_keys] WHERE [tessel_row] = %lld",
            keys, keys, KeyOrder(), Source(), where.IsEmpty() ? CString() : u" WHERE " + where,
            static_cast<long long>(ChunkOffset + 1));
    }
    mssql::OdbcResult result = Connection->RunParameters(sql, parameters);
    if (result.Rows.empty()) {
        Exhausted = true;
        return;
    }
    Bound.assign(PageKey.size(), CTLVariant());
    for (size_t i = 0; i < PageKey.size(); ++i)
        mssql::ReadValue(Columns[PageKey[i]],
                         i < result.Rows[0].size() ? result.Rows[0][i] : mssql::OdbcValue(), Bound[i]);
    HaveBound = true;
    BoundInclusive = true;
}

CTLMSSQLRecordset::Row& CTLMSSQLRecordset::NextRow() {
    // Every way of reading a page takes its rows here, so the rows of the
    // page before are used again and never gather.
    if (Spare.empty()) {
        Page.emplace_back();
    } else {
        Page.push_back(std::move(Spare.back()));
        Spare.pop_back();
    }
    Row& row = Page.back();
    row.Deleted = false;
    row.Values.resize(Columns.size());
    return row;
}

void CTLMSSQLRecordset::FetchPage() {
    for (Row& row : Page)
        Spare.push_back(std::move(row));
    Page.clear();
    Position = 0;
    if (Exhausted) return;
    // A keyed read from the first row reads on ahead after its first page;
    // where the stream cannot be had (no second session), by key pages.
    if (!PageKey.empty() && SortField < 0 && !Stream && ReadAhead && HaveBound && Delivered > 0) {
        try {
            OpenStream();
        } catch (CTLMSSQLException&) {
            ReadAhead = false;
        }
    }
    if (PageKey.empty() || SortField >= 0 || Stream) {
        FetchStreamPage();
        return;
    }
    if (Chunk && ChunkOffset > 0 && !HaveBound && Delivered == 0) {
        FindChunkStart();
        if (Exhausted) return;
    }
    std::int64_t want = PageSize;
    if (Chunk) want = std::min<std::int64_t>(want, ChunkCount - Delivered);
    if (want <= 0) {
        Exhausted = true;
        return;
    }
    std::vector<mssql::OdbcParameter> parameters;
    const CString where = WhereText(HaveBound ? &Bound : nullptr, BoundInclusive, parameters);
    CString sql;
    sql.Format(u"SELECT TOP (%lld) %s FROM %s%s ORDER BY %s", static_cast<long long>(want), SelectList(),
               Source(), where.IsEmpty() ? CString() : u" WHERE " + where, KeyOrder());
    mssql::OdbcResult result = Connection->RunParameters(sql, parameters);
    for (auto& raw : result.Rows) {
        Row& row = NextRow();
        for (size_t i = 0; i < Columns.size(); ++i)
            mssql::ReadValue(Columns[i], i < raw.size() ? raw[i] : mssql::OdbcValue(), row.Values[i]);
    }
    Delivered += static_cast<std::int64_t>(Page.size());
    if (static_cast<std::int64_t>(Page.size()) < want || (Chunk && Delivered >= ChunkCount)) Exhausted = true;
    if (!Page.empty()) {
        Bound.clear();
        for (int position : PageKey)
            Bound.push_back(Page.back().Values[position]);
        HaveBound = true;
        BoundInclusive = false;
    }
}

void CTLMSSQLRecordset::OpenStream() {
    // Keyed rows stream on after the last row read, in key order.
    const bool keyed = !PageKey.empty() && SortField < 0;
    std::vector<mssql::OdbcParameter> parameters;
    const CString where = WhereText(keyed && HaveBound ? &Bound : nullptr, BoundInclusive, parameters);
    CString top;
    if (keyed && Chunk) top.Format(u"TOP (%lld) ", static_cast<long long>(ChunkCount - Delivered));
    CString sql = u"SELECT " + top + SelectList() + u" FROM " + Source();
    if (!where.IsEmpty()) sql += u" WHERE " + where;
    if (keyed)
        sql += u" ORDER BY " + KeyOrder();
    else if (SortField >= 0 && SortField < static_cast<int>(Columns.size()))
        sql +=
            u" ORDER BY " + mssql::QuoteName(Columns[SortField].Name) + (SortAscending ? u" ASC" : u" DESC");
    StreamSession = Connection->OpenSession(Connection->GetCurrentDatabase());
    try {
        Stream = StreamSession->Open(sql, parameters);
    } catch (const mssql::OdbcError& error) {
        StreamSession.reset();
        Connection->Fail(MSSQL_ERR_STATEMENT, u"(table \"" + Table->GetTableName() + u"\")",
                         error.Diagnostics);
    }
    if (keyed) {
        Connection->AddReadAhead(this);
        ReadAheadRegistered = true;
    }
}

void CTLMSSQLRecordset::FetchStreamPage() {
    const bool keyed = !PageKey.empty() && SortField < 0;
    if (!Stream) OpenStream();
    std::int64_t want = PageSize;
    if (Chunk) want = std::min<std::int64_t>(want, ChunkCount - Delivered);
    // The cells and the rows of the page before are used again: a stream's
    // rows cost no allocation once their values' storage is made.
    static const mssql::OdbcCell kNull;
    try {
        while (static_cast<std::int64_t>(Page.size()) < want && Stream->FetchCells(Cells)) {
            Row& row = NextRow();
            for (size_t i = 0; i < Columns.size(); ++i)
                mssql::ReadCell(Columns[i], i < Cells.size() ? Cells[i] : kNull, row.Values[i]);
        }
    } catch (const mssql::OdbcError& error) {
        Stream.reset();
        StreamSession.reset();
        LeaveReadAhead();
        Connection->Fail(MSSQL_ERR_STATEMENT, u"(table \"" + Table->GetTableName() + u"\")",
                         error.Diagnostics);
    }
    Delivered += static_cast<std::int64_t>(Page.size());
    if (keyed && !Page.empty()) {
        Bound.clear();
        for (int position : PageKey)
            Bound.push_back(Page.back().Values[position]);
        HaveBound = true;
        BoundInclusive = false;
    }
    if (static_cast<std::int64_t>(Page.size()) < want || (Chunk && Delivered >= ChunkCount)) {
        // The end: the second session is not kept a moment longer.
        Exhausted = true;
        Stream.reset();
        StreamSession.reset();
        LeaveReadAhead();
    }
}

std::int64_t CTLMSSQLRecordset::CountRows() {
    std::vector<mssql::OdbcParameter> parameters;
    const CString where = WhereText(nullptr, false, parameters);
    CString sql = u"SELECT COUNT_BIG(*) FROM " + Source();
    if (!where.IsEmpty()) sql += u" WHERE " + where;
    mssql::OdbcResult result = Connection->RunParameters(sql, parameters);
    if (result.Rows.empty() || result.Rows[0].empty() || !result.Rows[0][0])
        Fail(MSSQL_ERR_STATEMENT, u"no row count");
    return std::strtoll(result.Rows[0][0]->ToUtf8().c_str(), nullptr, 10);
}

std::int64_t CTLMSSQLRecordset::GetRecordCount() {
    if (!Table) Fail(MSSQL_ERR_NOT_OPEN, CString());
    if (Chunk)
        return std::max<std::int64_t>(0, std::min<std::int64_t>(ChunkCount, CountRows() - ChunkOffset));
    if (!PageKey.empty() && SortField < 0 && !Started && !Prefetched) {
        // Page 1 is wanted next anyway; when it holds every row it is the count.
        FetchPage();
        Prefetched = true;
    }
    if (Prefetched && Exhausted) return static_cast<std::int64_t>(Page.size());
    return CountRows();
}

int CTLMSSQLRecordset::GetNextRecordset(CTLTable* table, CTLFilterInfo* filter, int) {
    const bool same =
        Table && table == Table && filter == FilterGiven && FilterSignature(filter) == FilterText;
    if (!same) {
        Open(table, filter, 0, 0, CString());
    }
    if (Prefetched) {
        Prefetched = false;
        Started = true;
        Position = 0;
        return !Page.empty();
    }
    Started = true;
    FetchPage();
    return !Page.empty();
}

int CTLMSSQLRecordset::SetSort(int fieldPosition, int ascending) {
    if (!Table) {
        SortField = fieldPosition;
        SortAscending = ascending;
        return 1;
    }
    if (fieldPosition < 0 || fieldPosition >= GetFieldCount()) return 0;
    // Pages follow their key; only rows read in one statement can take
    // another order.
    if (!PageKey.empty()) return 0;
    SortField = fieldPosition;
    SortAscending = ascending;
    StartOver();
    return 1;
}

int CTLMSSQLRecordset::SetSort(const CString& fieldName, int ascending) {
    if (!Table) return 0;
    const int position = Table->GetFieldIndexByName(fieldName);
    return position < 0 ? 0 : SetSort(position, ascending);
}
