// CTLMSSQLRecordset: opening the rows of one table, choosing the keys that
// page and match them, and starting over (see CTLMSSQLRecordset.h). Paging,
// moves, writes, bulk writes and change texts each have a file of their own
// (CTLMSSQLRecordset<Concern>.cpp).
#include "CTLMSSQLRecordset.h"

#include "MSSQLStringTable.h"

#include <algorithm>

namespace {

// The names of an order text: "a", "b ""c""", [d], e; empty on any other
// shape (a direction word, an expression), which the caller refuses.
std::vector<CString> OrderNames(const CString& text) {
    // Reads names separated by commas, with blanks allowed around each. A quoted or bracketed name
    // runs to its closing mark, and a doubled mark stands for one. A bare name takes letters,
    // digits, _ @ # $ and any code unit above 127. For example `[a]]b], c` gives "a]b" and "c".
    std::vector<CString> names;
    int i = 0;
    const int n = text.GetLength();
    auto blanks = [&] {
        while (i < n && (text[i] == u' ' || text[i] == u'\t'))
            ++i;
    };
    for (;;) {
        blanks();
        // An empty text, or one ending in a comma such as "a,", reaches this point with no name
        // left to read and gives the empty list.
        if (i >= n) return {};
        CString name;
        if (text[i] == u'"' || text[i] == u'[') {
            const char16_t close = text[i] == u'"' ? u'"' : u']';
            ++i;
            for (;;) {
                if (i >= n) return {};
                if (text[i] == close) {
                    // A doubled closing mark is kept as one character, so "b ""c""" yields the
                    // name b "c".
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
                // A dot, parenthesis or operator refuses the whole text, so "dbo.col" or "f(x)"
                // give an empty list.
                if (!word) return {};
                name += ch;
                ++i;
            }
        }
        if (name.IsEmpty()) return {};
        names.push_back(name);
        blanks();
        if (i >= n) return names;
        // Anything after a name other than a comma refuses the text, so the direction word in "a
        // DESC" gives an empty list.
        if (text[i] != u',') return {};
        ++i;
    }
}

} // namespace

CTLMSSQLRecordset::CTLMSSQLRecordset() = default;

CTLMSSQLRecordset::~CTLMSSQLRecordset() {
    // A registered read ahead is taken off the connection before the recordset goes.
    LeaveReadAhead();
}

void CTLMSSQLRecordset::LeaveReadAhead() {
    // Only a registered read touches the connection: a recordset let go
    // after its connection never does.
    if (ReadAheadRegistered && Connection) Connection->RemoveReadAhead(this);
    ReadAheadRegistered = false;
}

// Builds a detail such as (table "T", order "x"), reports it to the connection when there is one,
// then throws, so it never returns.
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
    // Only a table of this engine that has a table set is accepted, and the check comes before any
    // member changes.
    if (!own || !own->GetTableSet()) throw CTLMSSQLException(MSSQL_ERR_FOREIGN_OBJECT, u"(table)");
    // Runs before Table and Connection are replaced, so a registered read ahead is removed from
    // the connection that holds it.
    LeaveReadAhead();
    Table = own;
    Connection = static_cast<CTLMSSQLTableSet*>(own->GetTableSet())->GetConnection();
    Qualified = mssql::QualifiedName(static_cast<CTLMSSQLTableSet*>(own->GetTableSet())->GetTableSchema(),
                                     own->GetTableName());
    Columns.clear();
    for (auto& field : own->GetTableInfo()->Fields)
        Columns.push_back(mssql::FactsOf(*field));
    // The filter is cloned so later changes to the caller's object leave these rows alone.
    // FilterGiven and FilterText are what the "same filter" test compares.
    Filter.reset(filter ? filter->Clone() : nullptr);
    FilterGiven = filter;
    FilterText = FilterSignature(filter);
    // Refuse a filter the table cannot answer now, not at the first page.
    mssql::BuildWhere(Filter.get(), Columns, Table->GetTableName());
    Chunk = count > 0;
    ChunkOffset = std::max<std::int64_t>(0, offset);
    ChunkCount = count;
    // The order text matters only for a chunk; a read of every row passes an empty text and gets
    // the table's own keys.
    ChooseKeys(Chunk ? orderBy : CString());
    // Without a page key a later chunk's first row cannot be found by key. For example, offset 100
    // with count 50 on a keyless table fails here.
    if (Chunk && PageKey.empty() && ChunkOffset > 0)
        Fail(MSSQL_ERR_ORDER, u"order \"" + orderBy + u"\": a chunk after the first needs a key");
    // Reading ahead needs a keyed chunk that starts at row 0. StartOver copies this flag into
    // ReadAhead, so the flag must be set first.
    ReadAheadAllowed = Chunk && ChunkOffset == 0 && !PageKey.empty();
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
    // Yields the index's key columns as field positions, skipping included columns. It fails when
    // a column is not in the table, when NOT NULL is required and a column takes NULL, or when no
    // column is left.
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
    // Trims a copy, so orderBy stays as given for parsing and for the error texts.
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
    // The named columns and each key are compared as sorted sets, and PageKey then takes the order
    // as named. For example, a key on (a, b) has positions [0,1]; "b, a" gives named [1,0], which
    // sorts to [0,1] and matches, so PageKey is [1,0].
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
    // An order that matches no key fails, even though a page key was chosen above.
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
    LeaveReadAhead();
    ReadAhead = ReadAheadAllowed;
}

void CTLMSSQLRecordset::StopReadingAhead() {
    ReadAhead = false;
    LeaveReadAhead();
    // A keyless stream is kept, since without a key its rows could not be read again from where
    // they stopped. Only a keyed stream is closed.
    if (!Stream || PageKey.empty()) return;
    Stream.reset();
    StreamSession.reset();
}

void CTLMSSQLRecordset::RefreshRecordset() {
    // Before the first Open there is nothing to reset.
    if (!Table) return;
    StartOver();
    Mode = Pending::None;
    Last = LastChange::None;
    // The flags are cleared in place, keeping one per column. OldValues and NewValues stay as they
    // are.
    std::fill(Given.begin(), Given.end(), false);
    std::fill(Known.begin(), Known.end(), false);
    std::fill(BulkGiven.begin(), BulkGiven.end(), false);
    CTLRecordset::SetRowStrings({});
}

void CTLMSSQLRecordset::SetQuantizationParameters(unsigned int size) {
    // Sizes are capped at 2^30 so the cast to int cannot overflow; 0 leaves PageSize unchanged.
    if (size > 0) PageSize = static_cast<int>(std::min<unsigned int>(size, 1u << 30));
}

CString CTLMSSQLRecordset::FilterSignature(CTLFilterInfo* filter) const {
    if (!filter) return CString();
    CString text = mssql::OwnQuery(filter) + u"\n";
    // Each item adds field id, condition, the added condition and a null flag, then for a value
    // its bytes in hex and its charset. For example, bytes 01 AB give "01ab/" followed by the
    // charset, so equal conditions give equal texts.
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

int CTLMSSQLRecordset::GetHaveGeometry() {
    // Gives 1 at the first GEOMETRY or GEOGRAPHY base type and 0 when there is none.
    for (const auto& column : Columns)
        if (column.BaseType == u"GEOMETRY" || column.BaseType == u"GEOGRAPHY") return 1;
    return 0;
}
