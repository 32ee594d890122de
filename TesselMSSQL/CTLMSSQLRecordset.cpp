// Rows of the SQL Server and Azure SQL drivers: reading by key pages or one
// stream, writing rows and batches, change texts, and the connection's row
// count (see CTLMSSQLRecordset.h).
#include "CTLMSSQLRecordset.h"

#include "HistoryMarker.h"
#include "MSSQLStringTable.h"

#include <algorithm>

namespace {

// The server's limits on one statement: 2100 parameters, of which
// sp_executesql takes two, and 1000 rows of a VALUES list.
constexpr int kMaxParameters = 2098;
constexpr int kMaxRowsPerInsert = 1000;
// Bulk rows in one JSON text: one statement for every batch the engine
// sends (100 rows), and a bound on the text's size for larger lists.
constexpr int kJsonRowsPerStatement = 10000;
// Text of one literal VALUES statement, in UTF-16 units: well inside the
// server's batch limit (65,536 network packets) and the client's memory.
constexpr size_t kLiteralStatementChars = 4 * 1024 * 1024;

const char16_t* const kRowsVariable = u"@tessel_rows";

// The names of an order text: "a", "b ""c""", [d], e; empty on any other
// shape (a direction word, an expression), which the caller refuses.
std::vector<CString> OrderNames(const CString& text) {
    std::vector<CString> names;
    int i = 0;
    const int n = text.GetLength();
    auto blanks = [&] {
        while (i < n && (text[i] == u' ' || text[i] == u'\t'))
            ++i;
    };
    for (;;) {
        blanks();
        if (i >= n) return {};
        CString name;
        if (text[i] == u'"' || text[i] == u'[') {
            const char16_t close = text[i] == u'"' ? u'"' : u']';
            ++i;
            for (;;) {
                if (i >= n) return {};
                if (text[i] == close) {
                    if (i + 1 < n && text[i + 1] == close) {
                        name += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += text[i++];
            }
        } else {
            while (i < n && text[i] != u',' && text[i] != u' ' && text[i] != u'\t') {
                const char16_t ch = text[i];
                const bool word = (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') ||
                                  (ch >= u'0' && ch <= u'9') || ch == u'_' || ch == u'@' || ch == u'#' ||
                                  ch == u'$' || ch > 127;
                if (!word) return {};
                name += ch;
                ++i;
            }
        }
        if (name.IsEmpty()) return {};
        names.push_back(name);
        blanks();
        if (i >= n) return names;
        if (text[i] != u',') return {};
        ++i;
    }
}

bool UsesHistoryMark(const CTLRecordset& recordset) {
    return recordset.ApplyFlag == 1;
}

} // namespace

CTLMSSQLRecordset::CTLMSSQLRecordset() = default;

CTLMSSQLRecordset::~CTLMSSQLRecordset() = default;

int CTLMSSQLRecordset::RowsPerStatement(int columns) {
    return std::max(1, std::min(kMaxRowsPerInsert, kMaxParameters / std::max(1, columns)));
}

void CTLMSSQLRecordset::Fail(int number, const CString& detail) const {
    const CString text = u"(table \"" + (Table ? Table->GetTableName() : CString()) + u"\"" +
                         (detail.IsEmpty() ? CString() : u", " + detail) + u")";
    if (Connection) Connection->Fail(number, text);
    throw CTLMSSQLException(number, text);
}

// ---- opening

void CTLMSSQLRecordset::Create(CTLTable* table, CTLFilterInfo* filter, std::int64_t offset, int count,
                               const CString& orderBy) {
    Open(table, filter, offset, count, orderBy);
}

void CTLMSSQLRecordset::Open(CTLTable* table, CTLFilterInfo* filter, std::int64_t offset, int count,
                             const CString& orderBy) {
    auto* own = dynamic_cast<CTLMSSQLTable*>(table);
    if (!own || !own->GetTableSet()) throw CTLMSSQLException(MSSQL_ERR_FOREIGN_OBJECT, u"(table)");
    Table = own;
    Connection = static_cast<CTLMSSQLTableSet*>(own->GetTableSet())->GetConnection();
    Qualified = mssql::QualifiedName(static_cast<CTLMSSQLTableSet*>(own->GetTableSet())->GetTableSchema(),
                                     own->GetTableName());
    Columns.clear();
    for (auto& field : own->GetTableInfo()->Fields)
        Columns.push_back(mssql::FactsOf(*field));
    Filter.reset(filter ? filter->Clone() : nullptr);
    FilterGiven = filter;
    FilterText = FilterSignature(filter);
    // Refuse a filter the table cannot answer now, not at the first page.
    mssql::BuildWhere(Filter.get(), Columns, Table->GetTableName());
    Chunk = count > 0;
    ChunkOffset = std::max<std::int64_t>(0, offset);
    ChunkCount = count;
    ChooseKeys(Chunk ? orderBy : CString());
    if (Chunk && PageKey.empty() && ChunkOffset > 0)
        Fail(MSSQL_ERR_ORDER, u"order \"" + orderBy + u"\": a chunk after the first needs a key");
    StartOver();
    Mode = Pending::None;
    Last = LastChange::None;
    const size_t n = Columns.size();
    OldValues.assign(n, CTLVariant());
    NewValues.assign(n, CTLVariant());
    Given.assign(n, false);
    Known.assign(n, false);
    BulkGiven.assign(n, false);
    CTLRecordset::SetRowStrings({});
}

void CTLMSSQLRecordset::ChooseKeys(const CString& orderBy) {
    PageKey.clear();
    WriteKey.clear();
    CTLTableInfo* info = Table->GetTableInfo();
    auto positions = [this](CTLIndexInfo& index, bool needNotNull, std::vector<int>& out) {
        out.clear();
        for (auto& column : index.Fields) {
            auto* own = dynamic_cast<CTLMSSQLIndexFieldInfo*>(column.get());
            if (own && own->IsIncluded()) continue;
            const int position = Table->GetFieldIndexByName(column->GetName());
            if (position < 0) return false;
            if (needNotNull && Table->GetTableInfo()->Fields[position]->GetNULLable()) return false;
            out.push_back(position);
        }
        return !out.empty();
    };
    std::vector<int> candidate;
    // Writes: the primary key, else the first unfiltered unique index on NOT
    // NULL columns. A unique index lets many rows be NULL, and a filtered one
    // leaves rows out: "WHERE k IS NULL" would change every such row.
    for (auto& index : info->Indexes)
        if (index->GetPrimaryKey() && positions(*index, false, candidate)) {
            WriteKey = candidate;
            break;
        }
    if (WriteKey.empty())
        for (auto& index : info->Indexes)
            if (index->GetUnique() && !index->GetFiltered() && positions(*index, true, candidate)) {
                WriteKey = candidate;
                break;
            }
    // Pages: the primary key, else a unique index on NOT NULL columns.
    for (auto& index : info->Indexes)
        if (index->GetPrimaryKey() && positions(*index, true, candidate)) {
            PageKey = candidate;
            break;
        }
    if (PageKey.empty())
        for (auto& index : info->Indexes)
            if (index->GetUnique() && !index->GetFiltered() && positions(*index, true, candidate)) {
                PageKey = candidate;
                break;
            }
    CString text = orderBy;
    if (text.Trim().IsEmpty()) return;
    // A chunk's order must name a key of the table: its columns are the
    // order of the chunk's pages.
    std::vector<CString> names = OrderNames(orderBy);
    if (names.empty()) Fail(MSSQL_ERR_ORDER, u"order \"" + orderBy + u"\"");
    std::vector<int> named;
    for (const CString& name : names) {
        const int position = Table->GetFieldIndexByName(name);
        if (position < 0) Fail(MSSQL_ERR_ORDER, u"column \"" + name + u"\" not found");
        if (Table->GetTableInfo()->Fields[position]->GetNULLable())
            Fail(MSSQL_ERR_ORDER, u"column \"" + name + u"\" takes NULL");
        named.push_back(position);
    }
    std::vector<int> sortedNamed = named;
    std::sort(sortedNamed.begin(), sortedNamed.end());
    for (auto& index : info->Indexes) {
        if (!index->GetPrimaryKey() && !index->GetUnique()) continue;
        if (!positions(*index, true, candidate)) continue;
        std::sort(candidate.begin(), candidate.end());
        if (candidate == sortedNamed) {
            PageKey = named;
            return;
        }
    }
    Fail(MSSQL_ERR_ORDER, u"order \"" + orderBy + u"\" is not a key");
}

void CTLMSSQLRecordset::StartOver() {
    Started = false;
    Prefetched = false;
    Exhausted = false;
    HaveBound = false;
    BoundInclusive = false;
    Bound.clear();
    Delivered = 0;
    Page.clear();
    Position = 0;
    Stream.reset();
    StreamSession.reset();
}

void CTLMSSQLRecordset::RefreshRecordset() {
    if (!Table) return;
    StartOver();
    Mode = Pending::None;
    Last = LastChange::None;
    std::fill(Given.begin(), Given.end(), false);
    std::fill(Known.begin(), Known.end(), false);
    std::fill(BulkGiven.begin(), BulkGiven.end(), false);
    CTLRecordset::SetRowStrings({});
}

void CTLMSSQLRecordset::SetQuantizationParameters(unsigned int size) {
    if (size > 0) PageSize = static_cast<int>(std::min<unsigned int>(size, 1u << 30));
}

CString CTLMSSQLRecordset::FilterSignature(CTLFilterInfo* filter) const {
    if (!filter) return CString();
    CString text = mssql::OwnQuery(filter) + u"\n";
    for (const auto& item : filter->Items) {
        CTLVariant value = *item->GetValue();
        text.AppendFormat(u"%s|%d|%d|%d|", item->GetFieldID(), item->GetCondition(), item->GetConditionAdd(),
                          value.IsNull() ? 0 : 1);
        if (!value.IsNull()) {
            int length = 0;
            const unsigned char* bytes = value.GetData(length);
            for (int i = 0; i < length; ++i)
                text.AppendFormat(u"%02x", bytes[i]);
            text.AppendFormat(u"/%d\n", value.GetCharset());
        }
    }
    return text;
}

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

void CTLMSSQLRecordset::FetchPage() {
    Page.clear();
    Position = 0;
    if (Exhausted) return;
    if (PageKey.empty() || SortField >= 0) {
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
        Row row;
        row.Values.resize(Columns.size());
        for (size_t i = 0; i < Columns.size(); ++i)
            mssql::ReadValue(Columns[i], i < raw.size() ? raw[i] : mssql::OdbcValue(), row.Values[i]);
        Page.push_back(std::move(row));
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

void CTLMSSQLRecordset::FetchStreamPage() {
    if (!Stream) {
        std::vector<mssql::OdbcParameter> parameters;
        const CString where = WhereText(nullptr, false, parameters);
        CString sql = u"SELECT " + SelectList() + u" FROM " + Source();
        if (!where.IsEmpty()) sql += u" WHERE " + where;
        if (SortField >= 0 && SortField < static_cast<int>(Columns.size()))
            sql += u" ORDER BY " + mssql::QuoteName(Columns[SortField].Name) +
                   (SortAscending ? u" ASC" : u" DESC");
        StreamSession = Connection->OpenSession(Connection->GetCurrentDatabase());
        try {
            Stream = StreamSession->Open(sql, parameters);
        } catch (const mssql::OdbcError& error) {
            StreamSession.reset();
            Connection->Fail(MSSQL_ERR_STATEMENT, u"(table \"" + Table->GetTableName() + u"\")",
                             error.Diagnostics);
        }
    }
    std::int64_t want = PageSize;
    if (Chunk) want = std::min<std::int64_t>(want, ChunkCount - Delivered);
    mssql::OdbcRow raw;
    try {
        while (static_cast<std::int64_t>(Page.size()) < want && Stream->Fetch(raw)) {
            Row row;
            row.Values.resize(Columns.size());
            for (size_t i = 0; i < Columns.size(); ++i)
                mssql::ReadValue(Columns[i], i < raw.size() ? raw[i] : mssql::OdbcValue(), row.Values[i]);
            Page.push_back(std::move(row));
        }
    } catch (const mssql::OdbcError& error) {
        Stream.reset();
        StreamSession.reset();
        Connection->Fail(MSSQL_ERR_STATEMENT, u"(table \"" + Table->GetTableName() + u"\")",
                         error.Diagnostics);
    }
    Delivered += static_cast<std::int64_t>(Page.size());
    if (static_cast<std::int64_t>(Page.size()) < want || (Chunk && Delivered >= ChunkCount)) {
        // The end: the second session is not kept a moment longer.
        Exhausted = true;
        Stream.reset();
        StreamSession.reset();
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
    if (Row* row = CurrentRow())
        Value = row->Values[position];
    else
        Value.SetData(nullptr, 0, Columns[position].Group);
    return &Value;
}

CTLVariant* CTLMSSQLRecordset::GetFieldValue(const CString& fieldName) {
    if (!Table) Fail(MSSQL_ERR_NOT_OPEN, CString());
    const int position = Table->GetFieldIndexByName(fieldName);
    if (position < 0) Fail(MSSQL_ERR_VALUE, u"column \"" + fieldName + u"\" not found");
    return GetFieldValue(position);
}

// ---- writing

int CTLMSSQLRecordset::SetFieldValue(int position, CTLVariant* value) {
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
        target.SetData(nullptr, 0, Columns[position].Group);
        throw;
    }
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

int CTLMSSQLRecordset::AddBulk(CTLVariant*) {
    AddNew();
    Mode = Pending::Bulk;
    Last = LastChange::Insert; // what a change text of this row describes
    return 1;
}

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

void CTLMSSQLRecordset::WriteSwitches(bool identityInsert, CString& before, CString& after) const {
    const bool mark = UsesHistoryMark(*this);
    before.Empty();
    after.Empty();
    if (mark) before += CString(mssql::kSetHistoryMarkerSql) + u"; ";
    if (identityInsert) before += u"SET IDENTITY_INSERT " + Qualified + u" ON; ";
    if (identityInsert) after += u"SET IDENTITY_INSERT " + Qualified + u" OFF; ";
    if (mark) after += CString(mssql::kClearHistoryMarkerSql) + u"; ";
}

void CTLMSSQLRecordset::ClearSwitches(const CString& after) {
    // A failed batch can stop before its own clean-up: the session must not
    // keep the mark or the identity switch for its next statement.
    if (after.IsEmpty()) return;
    try {
        Connection->Run(after);
    } catch (const CTLMSSQLException&) {
    }
}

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

std::vector<int> CTLMSSQLRecordset::InsertColumns(const std::vector<bool>& given) const {
    std::vector<int> columns;
    for (size_t i = 0; i < Columns.size(); ++i)
        if (given[i] && !Columns[i].ServerFilled()) columns.push_back(static_cast<int>(i));
    return columns;
}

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
    Last = LastChange::Update;
    if (assignments.IsEmpty()) return; // nothing to set
    const CString match = KeyMatch(OldValues, parameters);
    mssql::OdbcRow counted = RunWrite(u"UPDATE " + Qualified + u" SET " + assignments + u" WHERE " + match,
                                      parameters, false, CString());
    if (counted.empty() || !counted[0] || *counted[0] == u"0") Fail(MSSQL_ERR_ROW_MISSING, u"update");
    if (Row* row = CurrentRow())
        for (size_t i = 0; i < Columns.size(); ++i)
            if (Given[i] && !Columns[i].ServerFilled() && !Columns[i].Identity) row->Values[i] = NewValues[i];
}

std::int64_t CTLMSSQLRecordset::RunCounted(const CString& dml,
                                           const std::vector<mssql::OdbcParameter>& parameters,
                                           bool identityInsert) {
    // The count is the one the server reports for the statement itself (the
    // SET statements around it report none, and a trigger's own counts come
    // before it): no variable and SELECT around every batch.
    CString before, after;
    WriteSwitches(identityInsert, before, after);
    try {
        return Connection->RunParameters(before + dml + u"; " + after, parameters).RowCount;
    } catch (const CTLMSSQLException&) {
        ClearSwitches(after);
        throw;
    }
}

void CTLMSSQLRecordset::WriteBulk() {
    const RowList rows = GetRowStrings();
    std::vector<bool> given = BulkGiven;
    if (std::find(given.begin(), given.end(), true) == given.end()) {
        // Rows handed over without values given through the recordset: every
        // column the server does not number or fill.
        for (size_t i = 0; i < Columns.size(); ++i)
            given[i] = !Columns[i].Identity;
    }
    const std::vector<int> columns = InsertColumns(given);
    bool identity = false;
    bool json = !columns.empty();
    CString names;
    for (int position : columns) {
        identity = identity || Columns[position].Identity;
        json = json && !mssql::JsonColumnType(Columns[position]).IsEmpty();
        if (!names.IsEmpty()) names += u", ";
        names += mssql::QuoteName(Columns[position].Name);
    }
    const CString insert = u"INSERT INTO " + Qualified + u" (" + names + u") ";
    auto handBack = [this] {
        // The rows are the caller's and are freed after this call.
        CTLRecordset::SetRowStrings({});
        std::fill(BulkGiven.begin(), BulkGiven.end(), false);
    };
    try {
        json = json && Connection->ReadsJsonRows();
        Results.push_back(
            SendBulk(rows, columns, insert, json, identity, BuildBulk(rows, columns, insert, json)));
    } catch (const CTLMSSQLException&) {
        handBack();
        throw;
    }
    handBack();
}

int CTLMSSQLRecordset::TakeBatchResults(std::vector<BatchResult>& results) {
    for (BatchResult& result : Results)
        results.push_back(std::move(result));
    Results.clear();
    return 1;
}

std::vector<CTLMSSQLRecordset::BulkStatement> CTLMSSQLRecordset::BuildBulk(const RowList& rows,
                                                                           const std::vector<int>& columns,
                                                                           const CString& insert,
                                                                           bool json) const {
    const CString& table = Table->GetTableName();
    using Statement = BulkStatement;
    std::vector<Statement> statements;

    // One JSON text per statement where the database reads JSON: the
    // statement text is the same for every batch, so the server plans it
    // once, and reads each value once, typed (the fastest form measured).
    // Else literal VALUES lists where the connection writes them (the
    // default): each value spelled from the checked parameter it would
    // otherwise be bound as (ValueLiteralSql), within 1000 rows and
    // kLiteralStatementChars of text a statement; a row whose text alone
    // passes that bound sends the flush as parameters. Else VALUES lists of
    // parameters within the server's limits of rows and parameters (each
    // value a parameter of its own, the slowest form measured).
    bool literals = !json && !columns.empty() && Connection->WritesBulkLiterals();
    std::u16string row;
    auto literalRow = [&](size_t r) {
        row.clear();
        row += u'(';
        for (size_t c = 0; c < columns.size(); ++c) {
            const mssql::ColumnFacts& column = Columns[columns[c]];
            if (c) row += u", ";
            row += mssql::ValueLiteralSql(column, mssql::ParameterOf(column, rows[r][columns[c]], table))
                       .GetString();
        }
        row += u')';
    };
    bool unpaired = false; // a JSON text met a value it cannot carry exactly
    CString jsonSelect, tuple;
    auto shape = [&] {
        jsonSelect.Empty();
        tuple.Empty();
        if (!literals && json) {
            CString list, with;
            for (size_t c = 0; c < columns.size(); ++c) {
                CString name, path;
                name.Format(u"[c%d]", static_cast<int>(c));
                path.Format(u" '$[%d]'", static_cast<int>(c));
                list += (c ? u", " : u"") + name;
                with += (c ? u", " : u"") + name + u" " + mssql::JsonColumnType(Columns[columns[c]]) + path;
            }
            jsonSelect =
                u"SELECT " + list + u" FROM OPENJSON(CONVERT(NVARCHAR(MAX), ?)) WITH (" + with + u")";
        } else if (!literals) {
            for (int position : columns) {
                tuple += tuple.IsEmpty() ? u"(" : u", ";
                tuple += mssql::ValueParameterSql(Columns[position]);
            }
            tuple += u")";
        }
    };
    // Rows [start, end) as one statement of the parameter forms, or, for
    // one row, of the literal form.
    auto build = [&](size_t start, size_t end) {
        Statement statement;
        statement.Rows = end - start;
        if (literals) {
            literalRow(start);
            statement.Dml = insert + u"VALUES " + CString(row);
        } else if (json) {
            std::u16string text = u"[";
            for (size_t r = start; r < end; ++r) {
                text += r > start ? u",[" : u"[";
                for (size_t c = 0; c < columns.size(); ++c) {
                    if (c) text += u',';
                    if (!mssql::AppendJson(
                            text, mssql::ParameterOf(Columns[columns[c]], rows[r][columns[c]], table).Text))
                        unpaired = true;
                }
                text += u']';
            }
            text += u']';
            statement.Parameters.resize(1);
            statement.Parameters[0].Text = CString(std::move(text));
            statement.Dml = insert + jsonSelect;
        } else {
            CString values;
            statement.Parameters.reserve((end - start) * columns.size());
            for (size_t r = start; r < end; ++r) {
                if (r > start) values += u", ";
                values += tuple;
                for (int position : columns)
                    statement.Parameters.push_back(
                        mssql::ParameterOf(Columns[position], rows[r][position], table));
            }
            statement.Dml = insert + u"VALUES " + values;
        }
        return statement;
    };
    // A JSON text that cannot carry a value exactly gives way to the other
    // forms for the whole flush.
    for (;;) {
        statements.clear();
        if (literals) {
            std::u16string values;
            size_t inStatement = 0;
            auto close = [&] {
                if (!inStatement) return;
                statements.push_back({insert + u"VALUES " + CString(std::move(values)), {}, inStatement});
                values.clear();
                inStatement = 0;
            };
            for (size_t r = 0; r < rows.size() && literals; ++r) {
                literalRow(r);
                if (row.size() > kLiteralStatementChars) {
                    literals = false;
                    break;
                }
                if (inStatement == static_cast<size_t>(kMaxRowsPerInsert) ||
                    values.size() + row.size() > kLiteralStatementChars)
                    close();
                values += inStatement ? u", " : u"";
                values += row;
                ++inStatement;
            }
            if (literals)
                close();
            else
                statements.clear();
        }

        if (!literals) {
            shape();
            const size_t perStatement =
                json ? static_cast<size_t>(kJsonRowsPerStatement)
                     : static_cast<size_t>(RowsPerStatement(static_cast<int>(columns.size())));
            for (size_t start = 0; start < rows.size(); start += perStatement)
                statements.push_back(build(start, std::min(rows.size(), start + perStatement)));
        }

        if (!(json && unpaired)) break;
        json = false;
        unpaired = false;
        literals = !columns.empty() && Connection->WritesBulkLiterals();
    }
    return statements;
}

BatchResult CTLMSSQLRecordset::SendBulk(const RowList& rows, const std::vector<int>& columns,
                                        const CString& insert, bool json, bool identity,
                                        const std::vector<BulkStatement>& statements) {
    const CString& table = Table->GetTableName();
    auto rollBack = [this] {
        try {
            Connection->Run(u"IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
        } catch (const CTLMSSQLException&) {
        }
    };
    BatchResult result;
    result.rows = static_cast<int>(rows.size());
    const bool several = statements.size() > 1;
    try {
        if (several) Connection->Run(u"BEGIN TRANSACTION");
        for (const BulkStatement& statement : statements) {
            const std::int64_t counted = RunCounted(statement.Dml, statement.Parameters, identity);
            if (counted != static_cast<std::int64_t>(statement.Rows)) {
                CString detail;
                detail.Format(u"batch of %d rows, %lld written", static_cast<int>(statement.Rows),
                              static_cast<long long>(counted));
                Fail(MSSQL_ERR_ROW_MISSING, detail);
            }
        }
        if (several) Connection->Run(u"COMMIT TRANSACTION");
        return result;
    } catch (CTLMSSQLException& error) {
        if (several) rollBack();
        if (error.GetErrNumber() == MSSQL_ERR_ROW_MISSING || error.IsConnectionLost()) throw;
    }

    // The server refused the batch, and none of it stays. Its rows are sent
    // again one at a time, in order, in one transaction: a row the server
    // refuses alone is left out and named with its place and key, and the
    // others are committed together, so no row is written twice, and a
    // failure of the connection meanwhile loses the whole batch (its result
    // is then the failure). Where a refusal ends the transaction on the
    // server, the rows taken in it are gone, and they are sent again.
    auto keyOf = [&](size_t r) {
        CString key;
        for (int position : WriteKey) {
            if (std::find(columns.begin(), columns.end(), position) == columns.end())
                return CString(); // numbered by the server: not known yet
            CTLVariant& value = rows[r][position];
            CString text;
            if (value.IsNull()) {
                text = u"NULL";
            } else if (Columns[position].Group == DATATYPE_BINARY) {
                int length = 0;
                const unsigned char* bytes = value.GetData(length);
                text = mssql::HexText(std::vector<unsigned char>(bytes, bytes + length));
            } else {
                text = value.GetWideText();
            }
            key += (key.IsEmpty() ? u"" : u", ") + (u"[" + Columns[position].Name + u" = " + text + u"]");
        }
        return key;
    };
    auto inTransaction = [this] {
        mssql::OdbcResult count = Connection->Run(u"SELECT @@TRANCOUNT");
        return !count.Rows.empty() && !count.Rows[0].empty() && count.Rows[0][0] && *count.Rows[0][0] != u"0";
    };
    std::vector<bool> refused(rows.size(), false);
    try {
        for (bool again = true; again;) {
            again = false;
            Connection->Run(u"BEGIN TRANSACTION");
            for (size_t r = 0; r < rows.size(); ++r) {
                if (refused[r]) continue;
                const std::vector<BulkStatement> alone = BuildBulk({rows[r]}, columns, insert, json);
                try {
                    if (alone.size() != 1 || RunCounted(alone[0].Dml, alone[0].Parameters, identity) != 1)
                        Fail(MSSQL_ERR_ROW_MISSING, u"batch row written alone");
                } catch (CTLMSSQLException& rowError) {
                    if (rowError.GetErrNumber() == MSSQL_ERR_ROW_MISSING || rowError.IsConnectionLost())
                        throw;
                    refused[r] = true;
                    CString detail;
                    detail.Format(u"(table \"%s\", row %d of %d in the batch", table, static_cast<int>(r + 1),
                                  static_cast<int>(rows.size()));
                    const CString key = keyOf(r);
                    if (!key.IsEmpty()) detail += u", key " + key;
                    detail += u")";
                    CTLMSSQLException named(rowError.GetErrNumber(), detail, rowError.GetDiagnostics());
                    result.refused.push_back({static_cast<int>(r), named.GetErrMessage()});
                    if (!inTransaction()) {
                        again = true;
                        break;
                    }
                }
            }
        }
        Connection->Run(u"COMMIT TRANSACTION");
    } catch (const CTLMSSQLException&) {
        rollBack();
        throw;
    }
    std::sort(result.refused.begin(), result.refused.end(),
              [](const RefusedRow& a, const RefusedRow& b) { return a.row < b.row; });
    return result;
}

// ---- whether the database reads JSON rows

bool CTLMSSQLDatabaseConnection::ReadsJsonRows() {
    if (JsonRows >= 0 && JsonRowsDatabase == CurrentDatabase) return JsonRows == 1;
    JsonRowsDatabase = CurrentDatabase;
    JsonRows = 0;
    try {
        std::vector<mssql::OdbcParameter> probe(1);
        probe[0].Text = mssql::JsonProbeParameter();
        mssql::OdbcResult result = RunParameters(mssql::kJsonProbeSql, probe);
        JsonRows = result.Rows.size() == 1 && !result.Rows[0].empty() && result.Rows[0][0] &&
                           *result.Rows[0][0] == mssql::JsonProbeText()
                       ? 1
                       : 0;
    } catch (const CTLMSSQLException&) {
        // No OPENJSON here (an older server, or a database at an older
        // compatibility level): rows go as VALUES lists.
    }
    return JsonRows == 1;
}

// ---- change texts

CString CTLMSSQLRecordset::LiteralOf(int column, CTLVariant& value) const {
    return mssql::Literal(&Columns[column], value, Table->GetTableName(), Columns[column].Name);
}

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
        text += values[position].IsNull() ? name + u" IS NULL"
                                          : name + u" = " + LiteralOf(position, values[position]);
    }
    return text;
}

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

CString CTLMSSQLRecordset::getDiffQuery(QUERY_TYPE kind) {
    if (!Table || Last == LastChange::None) return CString();
    // The row as it is after the change, and as it was before it.
    std::vector<CTLVariant>& after = Last == LastChange::Delete ? OldValues : NewValues;
    std::vector<bool> all(Columns.size(), true);
    switch (kind) {
    case QUERY_INSERT:
        // After a delete: the whole row back (identity included).
        if (Last == LastChange::Delete) {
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

int CTLMSSQLRecordset::GetHaveGeometry() {
    for (const auto& column : Columns)
        if (column.BaseType == u"GEOMETRY" || column.BaseType == u"GEOGRAPHY") return 1;
    return 0;
}

// ---- the connection's row count

std::int64_t CTLMSSQLDatabaseConnection::GetRecordsCountTable(CTLTableInfo* table, DBRoles role,
                                                              CTLFilterInfo* filter) {
    if (!table) Fail(MSSQL_ERR_NOT_OPEN, u"(no table)");
    const CString name = role == ROLE_SOURCE ? table->GetSrcName() : table->GetName();
    const CString own = mssql::OwnQuery(filter);
    CString sql;
    std::vector<mssql::OdbcParameter> parameters;
    if (!own.IsEmpty()) {
        sql = u"SELECT COUNT_BIG(*) FROM (" + own + u") AS [tessel_rows]";
    } else {
        sql = u"SELECT COUNT_BIG(*) FROM " + mssql::QualifiedName(GetSchemaName(), name);
        if (filter && !filter->Items.empty()) {
            // Parameters typed as the live columns, which the description
            // passed in may not carry (a converted structure).
            std::unique_ptr<CTLMSSQLDatabaseInfo> live = ReadStructure(0, &name);
            if (live->Tables.empty())
                Fail(MSSQL_ERR_CATALOG,
                     u"(table \"" + name + u"\" does not exist in schema \"" + GetSchemaName() + u"\")");
            std::vector<mssql::ColumnFacts> columns;
            for (auto& field : live->Tables.front()->Fields)
                columns.push_back(mssql::FactsOf(*field));
            try {
                mssql::WhereClause where = mssql::BuildWhere(filter, columns, name);
                sql += u" WHERE " + where.Sql;
                parameters = std::move(where.Parameters);
            } catch (const CTLMSSQLException& error) {
                Rethrow(error);
                throw;
            }
        }
    }
    mssql::OdbcResult result = RunParameters(sql, parameters);
    if (result.Rows.empty() || result.Rows[0].empty() || !result.Rows[0][0])
        Fail(MSSQL_ERR_STATEMENT, u"(table \"" + name + u"\": no row count)");
    return std::strtoll(result.Rows[0][0]->ToUtf8().c_str(), nullptr, 10);
}
