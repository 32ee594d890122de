// The incremental synchronisation of the trigger mode (see
// TableSteps.h): a table's recorded changes are applied from the
// history rows of both databases instead of comparing the whole table, one
// way (the source is the master) or both ways (the later change wins).
//
// Relies on the history tables the run opened (CTesselCopy::GetHistoryTable*),
// the key fragments and their filters (CTesselCopyHistory.cpp), the row
// writers (TableStepsWriters.cpp), the drivers' conditional delete
// (CTLTable::DeleteRows), filters whose AND binds before OR, and the engine's
// main connections (slot 0: the history steps run on the run thread while no
// worker runs).
// Guarantees: a history row goes only after its change was applied, and
// only while it still holds the change that was read; every failure and
// every history row that cannot be read is reported and makes the table's
// result at least 2; a driver failure ends this table only.
//
// Choices of this implementation, each kept in one place below:
//  - A history row is deleted only while its timemark and record_state still
//    equal what was read: a trigger that recorded a newer change of the same
//    key in the meantime keeps that change for the next run.
//  - The history rows of a sweep are read before the first is applied; a
//    change recorded during the sweep waits for the next run.
//  - The history rows are decided and applied a page at a time: the other
//    side's history rows and the data rows of the page's keys are read with
//    one statement per side (the keys' conditions joined by OR), each row is
//    applied in the order read, and the page's applied history rows go with
//    one conditional delete per side. A data row another session changes
//    after that read is applied as read; its trigger gave its history row a
//    newer mark, so the row stays for the next run, which applies the newer
//    state. A stop is honoured before each row; the history rows of the rows
//    applied before it still go.
//  - The one-way destination sweep removes its history row after every
//    applied action, also when a row inserted only on the destination was
//    deleted again (else it would be handled anew in every run).
//  - A row written to the source in the two-way mode is written with the
//    apply flag, and only when the destination still holds the row to copy.
//  - Times are read as ISO texts in UTC, to 100 ns; a time that cannot be
//    read makes its row a bad record, and the other side's valid time wins.
//  - A row-filter test repeats the key in each OR group of the filter and
//    counts each group alone, so the filter keeps its meaning whatever the
//    driver's precedence of AND and OR. A filter given as SQL text cannot be
//    tested per key, and the two-way mode tests no filter: such a table is
//    compared in full, with a message.
//  - Two-way is refused for a table whose key has an auto-increment field
//    (each database numbers its new rows alone, so one key may name two
//    unrelated rows), and when the destination keeps no triggers.
//  - Two-way after new triggers on either side: the history of a side whose
//    triggers already existed is applied first, then the tables are merged:
//    source rows are copied to the destination, destination-only rows are
//    copied to the source (never deleted), and both histories of the table
//    are cleared.
//  - A clock that differs between the two servers shifts which change is
//    later: the times are compared as each server recorded them.
#include "TableSteps.h"

#include "CTLDatabaseConnection.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLDateTimeParser.h"
#include "CTLException.h"
#include "CTLFieldInfo.h"
#include "CTLFilterInfo.h"
#include "CTLRecordset.h"
#include "CTLTable.h"
#include "CTLTableInfo.h"
#include "CTLTableSet.h"
#include "CTesselClassFactory.h"
#include "CTesselCopy.h"
#include "TesselEntry.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char16_t kTimeMark[] = u"timemark";
constexpr char16_t kTableName[] = u"table_name";
constexpr char16_t kKeySource[] = u"pk_date_src";
constexpr char16_t kKeyDestination[] = u"pk_date_dest";
constexpr char16_t kRecordState[] = u"record_state";

// History rows decided and applied together: their keys' rows are read
// with one statement per side, and their history rows deleted with one,
// as far as kConditionsPerRead allows.
constexpr size_t kPageRows = 200;
// Conditions of one statement: the file engine's SQL takes at most 500
// AND/OR operators, and a server's parameters (2,100) stay few.
constexpr size_t kConditionsPerRead = 400;
// History rows read per statement.
constexpr int kHistoryReadRows = 1000;

// Two times this close count as equal: the row being processed wins.
constexpr std::int64_t kTieTicks = 5'000'000; // 0.5 s in 100 ns

// The action for a recorded kind (1 insert, 2 update, 3 delete) and whether
// the side looked up has the row: [kind - 1][row there ? 0 : 1].
using ActionTable = int[3][2];
constexpr ActionTable kOneWaySourceActions = {{2, 1}, {2, 1}, {3, 3}};
// Restores the destination from the source.
constexpr ActionTable kOneWayDestinationActions = {{2, 3}, {2, 3}, {1, 3}};
constexpr ActionTable kTwoWayActions = {{2, 1}, {2, 1}, {3, 3}};

CString TextOf(const CTLVariant& value) {
    CTLVariant copy = value;
    const char16_t* text = copy.IsNull() ? nullptr : copy.GetWideText();
    return text ? CString(text) : CString();
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

} // namespace

// A history time as 100 ns ticks, nothing when the text is no date and time.
std::optional<std::int64_t> TableSteps::HistoryTimeTicks(const CString& text) {
    CTLDateTimeParser parser(text);
    if (!parser.Valid || !parser.HasDate || !parser.ZonePart.IsEmpty()) return std::nullopt;
    std::int64_t fraction = 0;
    const CString digits = parser.FractionPart.IsEmpty() ? CString() : parser.FractionPart.Mid(1);
    for (int i = 0; i < 7; ++i) {
        fraction *= 10;
        if (i < digits.GetLength()) {
            const char16_t c = digits[i];
            if (c < u'0' || c > u'9') return std::nullopt;
            fraction += c - u'0';
        }
    }
    const std::int64_t seconds =
        DaysFromCivil(parser.Year, static_cast<unsigned>(parser.Month), static_cast<unsigned>(parser.Day)) *
            86400 +
        parser.Hour * 3600 + parser.Minute * 60 + parser.Second;
    return seconds * 10'000'000 + fraction;
}

namespace {

// One history row as read.
struct HistoryRow {
    CTLVariant timemark, tableName, keySource, keyDestination, recordState;

    int State() const {
        const CString text = TextOf(recordState).Trim();
        // No kind has more than one digit; a longer text is no kind.
        if (text.IsEmpty() || text.GetLength() > 9) return 0;
        for (int i = 0; i < text.GetLength(); ++i)
            if ((text[i] < u'0' || text[i] > u'9') && !(i == 0 && text[i] == u'-')) return 0;
        return std::stoi(text.ToUtf8());
    }
    CString Describe() const {
        return u"[" + TextOf(timemark) + u"], [" + TextOf(tableName) + u"], [" + TextOf(keySource) + u"], [" +
               TextOf(keyDestination) + u"], [" + TextOf(recordState) + u"]";
    }
};

std::unique_ptr<CTLFilterInfo> EqualFilter(DBTypes kind,
                                           const std::vector<std::pair<CString, CTLVariant>>& items) {
    std::unique_ptr<CTLFilterInfo> filter(g_ClassFactory.CreateFilterInfo(kind));
    if (!filter) return nullptr;
    for (const auto& [column, value] : items) {
        std::unique_ptr<CTLFilterItemInfo> item(g_ClassFactory.CreateFilterItemInfo(kind));
        if (!item) return nullptr;
        item->Set(column, FILTER_EQUAL, &value, FILTER_AND);
        filter->Items.push_back(std::move(item));
    }
    return filter;
}

// Opens the rows the filter selects and reads its first page; a recordset
// that pages brings the next one through GetNextRecordset. pageRows, when
// given, is the size of a page.
std::unique_ptr<CTLRecordset> OpenRows(CTLTable* table, DBTypes kind, CTLFilterInfo* filter,
                                       int pageRows = 0) {
    std::unique_ptr<CTLRecordset> rows(
        g_ClassFactory.CreateRecordset(table, kind, filter, 0, 0, 0, CString()));
    if (!rows) throw std::runtime_error("no recordset for table " + table->GetTableName().ToUtf8());
    if (pageRows > 0) {
        rows->PageSize = pageRows;
        rows->SetQuantizationParameters(static_cast<unsigned>(pageRows));
    }
    rows->GetNextRecordset(table, filter, 0);
    rows->MoveFirst();
    return rows;
}

// Every history row the filter selects, each page read.
std::vector<HistoryRow> ReadHistory(CTLTable* history, DBTypes kind, CTLFilterInfo* filter,
                                    int pageRows = kHistoryReadRows) {
    std::vector<HistoryRow> out;
    std::unique_ptr<CTLRecordset> rows(
        g_ClassFactory.CreateRecordset(history, kind, filter, 0, 0, 0, CString()));
    if (!rows) throw std::runtime_error("no recordset for the history table");
    rows->PageSize = pageRows;
    rows->SetQuantizationParameters(static_cast<unsigned>(pageRows));
    const std::int64_t n = rows->GetRecordCount();
    while (static_cast<std::int64_t>(out.size()) < n) {
        rows->GetNextRecordset(history, filter, 0);
        rows->MoveFirst();
        if (rows->GetEOF()) break;
        for (; !rows->GetEOF(); rows->MoveNext()) {
            HistoryRow row;
            row.timemark = *rows->GetFieldValue(CString(kTimeMark));
            row.tableName = *rows->GetFieldValue(CString(kTableName));
            row.keySource = *rows->GetFieldValue(CString(kKeySource));
            row.keyDestination = *rows->GetFieldValue(CString(kKeyDestination));
            row.recordState = *rows->GetFieldValue(CString(kRecordState));
            out.push_back(std::move(row));
        }
    }
    return out;
}

// One filter for the rows of any of the groups: the conditions of a group
// joined by AND, the groups by OR; AND binds first, as in SQL.
std::unique_ptr<CTLFilterInfo> AnyOf(DBTypes kind, const std::vector<CTLFilterInfo*>& groups) {
    std::unique_ptr<CTLFilterInfo> filter(g_ClassFactory.CreateFilterInfo(kind));
    if (!filter) throw std::runtime_error("no filter of the driver");
    for (CTLFilterInfo* group : groups) {
        bool first = true;
        for (const auto& item : group->Items) {
            if (!item) continue;
            std::unique_ptr<CTLFilterItemInfo> copy(item->Clone());
            copy->SetConditionAdd(first ? FILTER_OR : FILTER_AND);
            first = false;
            filter->Items.push_back(std::move(copy));
        }
    }
    return filter;
}

// The groups in runs whose conditions together stay within
// kConditionsPerRead, each run one statement (a larger group alone).
std::vector<std::vector<CTLFilterInfo*>> Batches(const std::vector<CTLFilterInfo*>& groups) {
    std::vector<std::vector<CTLFilterInfo*>> out;
    size_t conditions = 0;
    for (CTLFilterInfo* group : groups) {
        const size_t n = group->Items.size();
        if (out.empty() || conditions + n > kConditionsPerRead) {
            out.emplace_back();
            conditions = 0;
        }
        out.back().push_back(group);
        conditions += n;
    }
    return out;
}

CString SideName(CTLFieldInfo* field, DBRoles role) {
    return role == ROLE_SOURCE ? field->GetSrcName() : field->GetName();
}

// A key's text in one side's names: the same for a key filter of the side
// and for a row read from it whose key values read back as the filter's
// texts.
std::string KeyText(CTLTableInfo* table, DBRoles role, CTLFilterInfo* key) {
    std::vector<CTLVariant> values;
    for (CTLFieldInfo* field : CTesselCopy::HistoryKeyFields(table)) {
        CTLVariant value;
        for (const auto& item : key->Items)
            if (item && item->GetFieldID() == SideName(field, role)) value = *item->GetValue();
        values.push_back(value);
    }
    return CTesselCopy::HistoryFragment(table, role, values).ToUtf8();
}

std::string KeyText(CTLTableInfo* table, DBRoles role, CTLRecordset& rows) {
    std::vector<CTLVariant> values;
    for (CTLFieldInfo* field : CTesselCopy::HistoryKeyFields(table)) {
        CTLVariant* value = rows.GetFieldValue(SideName(field, role));
        values.push_back(value ? *value : CTLVariant());
    }
    return CTesselCopy::HistoryFragment(table, role, values).ToUtf8();
}

// The data rows of a page's keys on one side, read with one statement;
// every recordset it opens writes as the engine (ApplyFlag).
// A key's row is found by its key text. When a row read matches no key's
// text (a value that reads back in another form than its key text, or a
// server that compares texts more loosely), the keys not found are looked
// up one by one, as their filters select, so the page's read decides no
// row's fate alone.
class PageRows {
public:
    PageRows(CTLTable* data, DBTypes kind, DBRoles role, CTLTableInfo* table)
        : m_data(data), m_kind(kind), m_role(role), m_table(table) {}

    // keys[i] is the filter of key i (nullptr: a key not looked up).
    void Read(const std::vector<CTLFilterInfo*>& keys) {
        m_keys = keys;
        m_at.assign(keys.size(), {-1, -1});
        m_complete = true;
        m_single.clear();
        m_single.resize(keys.size());
        m_reads.clear();
        std::vector<CTLFilterInfo*> groups;
        std::map<std::string, size_t> byText;
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i]) {
                groups.push_back(keys[i]);
                // A second key of the same text is looked up alone.
                if (!byText.emplace(KeyText(m_table, m_role, keys[i]), i).second) m_complete = false;
            }
        for (const std::vector<CTLFilterInfo*>& batch : Batches(groups)) {
            std::unique_ptr<CTLFilterInfo> any = AnyOf(m_kind, batch);
            const int pageRows = static_cast<int>(batch.size()) + 1;
            m_reads.push_back(OpenRows(m_data, m_kind, any.get(), pageRows));
            CTLRecordset& rows = *m_reads.back();
            rows.ApplyFlag = 1;
            const std::int64_t read = static_cast<std::int64_t>(m_reads.size()) - 1;
            std::int64_t position = 0;
            for (; !rows.GetEOF(); rows.MoveNext(), ++position) {
                auto found = byText.find(KeyText(m_table, m_role, rows));
                if (found == byText.end() || m_at[found->second].first >= 0)
                    m_complete = false;
                else
                    m_at[found->second] = {read, position};
            }
            if (position >= pageRows) m_complete = false;
        }
    }
    // The recordset at key i's row; nullptr when the side has none.
    CTLRecordset* Find(size_t i) {
        if (i >= m_keys.size() || !m_keys[i]) return nullptr;
        if (m_at[i].first >= 0) {
            CTLRecordset& rows = *m_reads[static_cast<size_t>(m_at[i].first)];
            rows.MoveFirst();
            for (std::int64_t k = 0; k < m_at[i].second; ++k)
                rows.MoveNext();
            return &rows;
        }
        if (m_complete) return nullptr;
        if (!m_single[i]) {
            m_single[i] = OpenRows(m_data, m_kind, m_keys[i]);
            m_single[i]->ApplyFlag = 1;
        }
        m_single[i]->MoveFirst();
        return m_single[i]->GetEOF() ? nullptr : m_single[i].get();
    }
    // A recordset of the side to add rows to: the engine's own writes.
    CTLRecordset* ForInsert(size_t i) {
        if (!m_insert) {
            m_insert = OpenRows(m_data, m_kind, m_keys[i]);
            m_insert->ApplyFlag = 1;
        }
        return m_insert.get();
    }

private:
    CTLTable* m_data;
    DBTypes m_kind;
    DBRoles m_role;
    CTLTableInfo* m_table;
    std::vector<CTLFilterInfo*> m_keys;
    std::vector<std::pair<std::int64_t, std::int64_t>> m_at; // read, position; -1: not read
    std::vector<std::unique_ptr<CTLRecordset>> m_reads, m_single;
    std::unique_ptr<CTLRecordset> m_insert;
    bool m_complete = true;
};

// One side of a run: its kind, data table, history table and table name.
struct Side {
    DBRoles role = ROLE_SOURCE;
    DBTypes kind = DB_MSSQL;
    CTLTable* data = nullptr;
    CTLTable* history = nullptr;
    CString name;
    std::int64_t inserted = 0, updated = 0, deleted = 0;
};

// The sweeps of one table and one pass.
class HistorySweeps {
public:
    HistorySweeps(CTesselCopy& engine, CTLTableInfo* table, int deletePass, bool twoWay)
        : m_engine(engine), m_table(table), m_deletePass(deletePass), m_twoWay(twoWay) {}

    OperationResult Run(bool sourceSweep, bool destinationSweep);
    std::int64_t Inserted(DBRoles role) const { return SideOf(role).inserted; }

    // Writes the action to the destination from the source row of the
    // page's key (or, On Source, the other way). 0 applied or nothing to
    // delete; 1 the writer failed; 2 nothing applied: the row to copy from
    // is gone, or the action is none of 1, 2 and 3.
    OperationResult ExecuteActionOnDestination(int action, size_t key);
    OperationResult ExecuteActionOnSource(int action, size_t key);

private:
    const Side& SideOf(DBRoles role) const { return role == ROLE_SOURCE ? m_src : m_dst; }
    Side& SideOf(DBRoles role) { return role == ROLE_SOURCE ? m_src : m_dst; }
    void Prepare();
    void Sweep(DBRoles recorded, int progressBase);
    void SweepPage(DBRoles recorded, const std::vector<HistoryRow>& rows, size_t first, size_t end);
    void ReadTheirs(const Side& other, const std::vector<CTLFilterInfo*>& keys,
                    const std::function<std::vector<HistoryRow>&(size_t)>& theirs);
    bool Gate(int action) const;
    bool PassesRowFilter(const Side& side, CTLFilterInfo* key, int recordedKind, bool keepDeletes);
    OperationResult Execute(int action, DBRoles to, size_t key);
    void DeleteHistoryRows(const Side& side, const std::vector<HistoryRow>& rows);
    void BadRecord(DBRoles recorded, const HistoryRow& row);
    void Report(std::int64_t started, std::int64_t total, std::int64_t filtered);

    CTesselCopy& m_engine;
    CTLTableInfo* m_table;
    int m_deletePass;
    bool m_twoWay;
    Side m_src, m_dst;
    RowMaps m_maps;
    // The data rows of the page being applied, on each side.
    std::unique_ptr<PageRows> WorkRecordsetSrc, WorkRecordsetDst;
    OperationResult m_result = RESULT_COMPLETED;
    bool m_stopped = false;
};

void HistorySweeps::Prepare() {
    m_src.role = ROLE_SOURCE;
    m_dst.role = ROLE_DESTINATION;
    m_src.kind = m_engine.GetSourceSettings()->GetDBType();
    m_dst.kind = m_engine.GetDestinationSettings()->GetDBType();
    m_src.name = m_table->GetSrcName();
    m_dst.name = m_table->GetName();
    m_src.history = m_engine.GetHistoryTableSrc();
    m_dst.history = m_engine.GetHistoryTableDst();
    if (!m_src.history || !m_dst.history)
        throw std::runtime_error("the history table of the " +
                                 std::string(m_src.history ? "destination" : "source") + " is not open");
    CTLTableSet* setSrc = m_engine.GetTableSetSrc(m_table, 0);
    CTLTableSet* setDst = m_engine.GetTableSetDst(m_table, 0);
    m_src.data = setSrc ? m_engine.GetTableSrc(m_table, setSrc, 0) : nullptr;
    m_dst.data = setDst ? m_engine.GetTableDst(m_table, setDst, 0) : nullptr;
    if (!m_src.data || !m_dst.data) throw std::runtime_error("the table cannot be opened");
    m_maps = TableSteps::BuildRowMaps(m_table, m_src.data, m_dst.data);
}

bool HistorySweeps::Gate(int action) const {
    switch (action) {
    case 1:
        return !m_deletePass && m_table->GetSyncInsert();
    case 2:
        return !m_deletePass && m_table->GetSyncUpdate();
    case 3:
        return m_deletePass && m_table->GetSyncDrop();
    default:
        return false;
    }
}

void HistorySweeps::BadRecord(DBRoles recorded, const HistoryRow& row) {
    m_engine.WriteError((recorded == ROLE_SOURCE ? CString(u"Bad history record in master: ")
                                                 : CString(u"Bad history record in slave: ")) +
                        row.Describe());
    if (m_result == RESULT_COMPLETED) m_result = RESULT_COMPLETED_WITH_ERRORS;
}

// Whether the side's row of the key passes the table's row filter. The key
// is repeated in each OR group and each group counted alone.
bool HistorySweeps::PassesRowFilter(const Side& side, CTLFilterInfo* key, int recordedKind,
                                    bool keepDeletes) {
    CTLFilterInfo* own = m_table->GetFilter();
    if (!own || own->Items.empty()) return true;
    std::unique_ptr<CTLRecordset> found(OpenRows(side.data, side.kind, key));
    const std::int64_t c1 = found->GetRecordCount();
    found.reset();
    if (c1 == 0) return !(keepDeletes && recordedKind != 3);
    std::vector<std::vector<const CTLFilterItemInfo*>> groups(1);
    for (const auto& item : own->Items) {
        if (!item) continue;
        if (!groups.back().empty() && item->GetConditionAdd() != FILTER_AND) groups.emplace_back();
        groups.back().push_back(item.get());
    }
    for (const auto& group : groups) {
        std::unique_ptr<CTLFilterInfo> test(key->Clone());
        for (const CTLFilterItemInfo* condition : group) {
            std::unique_ptr<CTLFilterItemInfo> item(g_ClassFactory.CreateFilterItemInfo(side.kind));
            if (!item) throw std::runtime_error("no filter of the driver");
            CTLFieldInfo* field = m_table->GetFieldBySrcName(condition->GetFieldID());
            const CString name =
                side.role == ROLE_SOURCE || !field ? condition->GetFieldID() : field->GetName();
            item->Set(name, condition->GetCondition(), condition->GetValue(), FILTER_AND);
            test->Items.push_back(std::move(item));
        }
        std::unique_ptr<CTLRecordset> rows(OpenRows(side.data, side.kind, test.get()));
        if (rows->GetRecordCount() == c1) return true;
    }
    return false;
}

// Deletes the history rows while each still records what was read: the
// condition is tested by the delete itself, so a change a trigger records
// in the meantime stays for the next run.
void HistorySweeps::DeleteHistoryRows(const Side& side, const std::vector<HistoryRow>& rows) {
    std::vector<std::unique_ptr<CTLFilterInfo>> owned;
    std::vector<CTLFilterInfo*> groups;
    for (const HistoryRow& row : rows) {
        owned.push_back(EqualFilter(side.kind, {{kTableName, row.tableName},
                                                {kKeyDestination, row.keyDestination},
                                                {kTimeMark, row.timemark},
                                                {kRecordState, row.recordState}}));
        if (!owned.back()) throw std::runtime_error("no filter of the driver");
        groups.push_back(owned.back().get());
    }
    for (const std::vector<CTLFilterInfo*>& batch : Batches(groups)) {
        std::unique_ptr<CTLFilterInfo> any = AnyOf(side.kind, batch);
        // Reading a row and then deleting it would lose a change recorded
        // in between: a driver without the conditional delete keeps its
        // history rows, and the table reports the failure.
        if (side.history->DeleteRows(any.get()) < 0)
            throw std::runtime_error("the driver cannot delete history rows only while they hold what was "
                                     "read; they stay");
    }
}

OperationResult HistorySweeps::Execute(int action, DBRoles to, size_t key) {
    const bool toDestination = to == ROLE_DESTINATION;
    Side& target = SideOf(to);
    PageRows& origin = toDestination ? *WorkRecordsetSrc : *WorkRecordsetDst;
    PageRows& into = toDestination ? *WorkRecordsetDst : *WorkRecordsetSrc;
    if (action < 1 || action > 3) return RESULT_COMPLETED_WITH_ERRORS;
    CTLRecordset* from = action == 3 ? nullptr : origin.Find(key);
    if (action != 3 && !from) return RESULT_COMPLETED_WITH_ERRORS;
    RowMaps maps = m_maps;
    if (!toDestination) {
        std::swap(maps.fieldSrc, maps.fieldDst);
        std::swap(maps.keySrc, maps.keyDst);
    }
    OperationResult written = RESULT_COMPLETED;
    switch (action) {
    case 1:
        written = TableSteps::CopyTableDataInsert(m_engine, from, into.ForInsert(key), maps, 0, false);
        if (written == RESULT_COMPLETED) ++target.inserted;
        break;
    case 2: {
        CTLRecordset* row = into.Find(key);
        if (!row) return RESULT_COMPLETED_WITH_ERRORS;
        written = TableSteps::CopyTableDataUpdate(m_engine, from, row, maps);
        if (written == RESULT_COMPLETED) ++target.updated;
        break;
    }
    case 3: {
        CTLRecordset* row = into.Find(key);
        if (!row) return RESULT_COMPLETED;
        written = TableSteps::CopyTableDataDrop(m_engine, row);
        if (written == RESULT_COMPLETED) ++target.deleted;
        break;
    }
    }
    return written == RESULT_COMPLETED ? RESULT_COMPLETED : RESULT_FAILED;
}

OperationResult HistorySweeps::ExecuteActionOnDestination(int action, size_t key) {
    return Execute(action, ROLE_DESTINATION, key);
}

OperationResult HistorySweeps::ExecuteActionOnSource(int action, size_t key) {
    return Execute(action, ROLE_SOURCE, key);
}

// The history rows recorded on one side, applied to the other (one-way:
// always to the destination), a page at a time.
void HistorySweeps::Sweep(DBRoles recorded, int progressBase) {
    Side& own = SideOf(recorded);
    try {
        std::unique_ptr<CTLFilterInfo> filter =
            EqualFilter(own.kind, {{kTableName, CTLVariant(own.name.GetString(), DATATYPE_STRING)}});
        if (!filter) throw std::runtime_error("no filter of the driver");
        const std::vector<HistoryRow> rows = ReadHistory(own.history, own.kind, filter.get());
        const size_t n = rows.size();
        int lastPercent = 0;
        for (size_t first = 0; first < n && !m_stopped; first += kPageRows) {
            const size_t end = std::min(n, first + kPageRows);
            SweepPage(recorded, rows, first, end);
            const int percent = progressBase + static_cast<int>(end * 50 / n);
            if (percent > lastPercent) {
                lastPercent = percent;
                m_engine.SetProgressOperation(percent);
            }
        }
    } catch (CTLException& e) {
        m_engine.WriteDriverError(e);
        m_result = RESULT_FAILED;
    }
    WorkRecordsetSrc.reset();
    WorkRecordsetDst.reset();
}

// One page of history rows: the other side's history rows of its keys and
// the data rows of its keys on both sides are read first, one statement
// each; then each row is decided and applied in the order read; the history
// rows of the applied ones go at the end of the page (or at a stop), the
// other side's first. A failure before they go leaves them for the next
// run, which applies them again to the same end.
void HistorySweeps::SweepPage(DBRoles recorded, const std::vector<HistoryRow>& rows, size_t first,
                              size_t end) {
    Side& own = SideOf(recorded);
    const DBRoles otherRole = recorded == ROLE_SOURCE ? ROLE_DESTINATION : ROLE_SOURCE;
    Side& other = SideOf(otherRole);
    const ActionTable& actions = m_twoWay                  ? kTwoWayActions
                                 : recorded == ROLE_SOURCE ? kOneWaySourceActions
                                                           : kOneWayDestinationActions;
    const DBRoles target = m_twoWay ? otherRole : ROLE_DESTINATION;
    struct Item {
        const HistoryRow* row = nullptr;
        int kind = 0;
        std::unique_ptr<CTLFilterInfo> ownKey, otherKey, otherHistory;
        bool apply = true;
        std::vector<HistoryRow> theirs;
    };
    std::vector<Item> items(end - first);
    const bool readTheirs = m_twoWay || recorded == ROLE_SOURCE;
    std::vector<CTLFilterInfo*> ownKeys, otherKeys, historyKeys;
    for (size_t i = 0; i < items.size(); ++i) {
        Item& item = items[i];
        item.row = &rows[first + i];
        item.kind = item.row->State();
        item.ownKey.reset(CTesselCopy::GetFilterFromHistoryTable(item.row->keySource, own.kind, own.role,
                                                                 own.role, m_table));
        item.otherKey.reset(CTesselCopy::GetFilterFromHistoryTable(item.row->keySource, other.kind,
                                                                   other.role, own.role, m_table));
        CTLVariant otherName(other.name.GetString(), DATATYPE_STRING);
        item.otherHistory.reset(CTesselCopy::GetFilterForHistoryTable(
            otherName, item.row->keySource, other.kind, other.role, own.role, m_table, 2));
        if (!item.ownKey || !item.otherKey || !item.otherHistory || item.kind < 1 || item.kind > 3) {
            BadRecord(recorded, *item.row);
            item.apply = false;
        }
        ownKeys.push_back(item.apply ? item.ownKey.get() : nullptr);
        otherKeys.push_back(item.apply ? item.otherKey.get() : nullptr);
        historyKeys.push_back(item.apply && readTheirs ? item.otherHistory.get() : nullptr);
    }
    if (readTheirs)
        ReadTheirs(other, historyKeys, [&](size_t i) -> std::vector<HistoryRow>& { return items[i].theirs; });
    auto ownRows = std::make_unique<PageRows>(own.data, own.kind, own.role, m_table);
    auto otherRows = std::make_unique<PageRows>(other.data, other.kind, other.role, m_table);
    ownRows->Read(ownKeys);
    otherRows->Read(otherKeys);
    WorkRecordsetSrc = std::move(recorded == ROLE_SOURCE ? ownRows : otherRows);
    WorkRecordsetDst = std::move(recorded == ROLE_SOURCE ? otherRows : ownRows);
    PageRows& lookedUp = recorded == ROLE_SOURCE ? *WorkRecordsetDst : *WorkRecordsetSrc;

    std::vector<HistoryRow> doneOwn, doneOther;
    auto flush = [&] {
        DeleteHistoryRows(other, doneOther);
        DeleteHistoryRows(own, doneOwn);
    };
    for (size_t i = 0; i < items.size(); ++i) {
        Item& item = items[i];
        if (m_engine.GetStopRequest()) {
            m_stopped = true;
            m_result = RESULT_ABORTED;
            break;
        }
        bool apply = item.apply;
        const HistoryRow& row = *item.row;
        if (apply && m_twoWay && !item.theirs.empty()) {
            const std::optional<std::int64_t> mine = TableSteps::HistoryTimeTicks(TextOf(row.timemark));
            const std::optional<std::int64_t> their =
                TableSteps::HistoryTimeTicks(TextOf(item.theirs.front().timemark));
            if (!mine) BadRecord(recorded, row);
            if (!their) BadRecord(otherRole, item.theirs.front());
            if (!mine)
                apply = false;
            else if (their)
                apply = *mine - *their > -kTieTicks;
        }
        if (apply && !m_twoWay &&
            !PassesRowFilter(own, item.ownKey.get(), item.kind, recorded == ROLE_SOURCE))
            apply = false;
        int action = 0;
        if (apply) {
            action = actions[item.kind - 1][lookedUp.Find(i) ? 0 : 1];
            apply = Gate(action);
        }
        if (!apply) continue;
        const OperationResult r = target == ROLE_DESTINATION ? ExecuteActionOnDestination(action, i)
                                                             : ExecuteActionOnSource(action, i);
        if (r != RESULT_COMPLETED) {
            m_result = RESULT_FAILED;
            continue;
        }
        doneOther.insert(doneOther.end(), item.theirs.begin(), item.theirs.end());
        doneOwn.push_back(row);
    }
    flush();
}

// The other side's history rows of the page's keys, read with one
// statement and handed to each key by its pk_date_dest text; as with the
// data rows, a row read that names none of the keys makes the keys without
// a row read one by one.
void HistorySweeps::ReadTheirs(const Side& other, const std::vector<CTLFilterInfo*>& keys,
                               const std::function<std::vector<HistoryRow>&(size_t)>& theirs) {
    std::vector<CTLFilterInfo*> groups;
    std::map<std::string, size_t> byText;
    bool complete = true;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!keys[i]) continue;
        groups.push_back(keys[i]);
        CString text;
        for (const auto& item : keys[i]->Items)
            if (item && item->GetFieldID() == kKeyDestination) text = TextOf(*item->GetValue());
        if (!byText.emplace(text.ToUtf8(), i).second) complete = false;
    }
    std::vector<bool> found(keys.size(), false);
    for (const std::vector<CTLFilterInfo*>& batch : Batches(groups)) {
        std::unique_ptr<CTLFilterInfo> any = AnyOf(other.kind, batch);
        for (HistoryRow& row : ReadHistory(other.history, other.kind, any.get())) {
            auto at = byText.find(TextOf(row.keyDestination).ToUtf8());
            if (at == byText.end()) {
                complete = false;
                continue;
            }
            found[at->second] = true;
            theirs(at->second).push_back(std::move(row));
        }
    }
    if (complete) return;
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] && !found[i]) theirs(i) = ReadHistory(other.history, other.kind, keys[i]);
}

void HistorySweeps::Report(std::int64_t started, std::int64_t total, std::int64_t filtered) {
    m_engine.SetProgressOperation(100);
    const std::int64_t seconds = SteadySeconds() - started;
    CString text;
    text.Format(u"Elapsed %.2d:%.2d:%.2d.", seconds / 3600, seconds / 60 % 60, seconds % 60);
    if (m_engine.GetThreadsCount() == 1) {
        if (!m_deletePass) {
            text.AppendFormat(u" Total source records: %lld.", total);
            if (filtered != total) text.AppendFormat(u" Filtered source records: %lld.", filtered);
        } else {
            text.AppendFormat(u" Total destination records: %lld.", total);
        }
        m_engine.WriteMessage(text);
        text.Empty();
    }
    if (!m_deletePass) {
        if (m_table->GetSyncInsert()) {
            if (m_twoWay)
                text.AppendFormat(u" Inserted: source(%lld) target(%lld)", m_src.inserted, m_dst.inserted);
            else
                text.AppendFormat(u" Inserted: %lld", m_dst.inserted);
        }
        if (m_table->GetSyncUpdate()) {
            if (m_twoWay)
                text.AppendFormat(u" Updated: source(%lld) target(%lld)", m_src.updated, m_dst.updated);
            else
                text.AppendFormat(u" Updated: %lld", m_dst.updated);
        }
    } else if (m_table->GetSyncDrop()) {
        if (m_twoWay)
            text.AppendFormat(u" Deleted: source(%lld) target(%lld)", m_src.deleted, m_dst.deleted);
        else
            text.AppendFormat(u" Deleted: %lld", m_dst.deleted);
    }
    m_engine.WriteMessage(text);
}

OperationResult HistorySweeps::Run(bool sourceSweep, bool destinationSweep) {
    const std::int64_t started = SteadySeconds();
    std::int64_t total = 0, filtered = 0;
    if (m_engine.GetThreadsCount() == 1) {
        CString text;
        text.Format(LoadCoreString(IDS_TESSEL_SYNCHRONIZING_TABLE).GetString(), m_table->GetName());
        text += m_twoWay ? u" With bidirectional triggers." : u" With triggers.";
        try {
            if (!m_deletePass) {
                CTLTableInfo* source = m_engine.FindTableInfoSrc(m_table);
                CTLDatabaseConnection* connection = m_engine.GetConnectionSrc(0);
                if (source && connection) {
                    total = connection->GetRecordsCountTable(source, ROLE_SOURCE, nullptr);
                    CTLFilterInfo* own = m_table->GetFilter();
                    filtered = own && !own->Items.empty()
                                   ? connection->GetRecordsCountTable(source, ROLE_SOURCE, own)
                                   : total;
                }
            } else if (CTLDatabaseConnection* connection = m_engine.GetConnectionDst(0)) {
                total = connection->GetRecordsCountTable(m_table, ROLE_DESTINATION, nullptr);
            }
        } catch (CTLException& e) {
            // The counts are for the report; the sweeps still run.
            m_engine.WriteDriverError(e);
            m_result = RESULT_COMPLETED_WITH_ERRORS;
        }
        m_engine.WriteMessage(text);
    }
    m_engine.SetProgressOperationRange(0, 100);
    m_engine.SetProgressOperation(0);
    // A table whose preparation fails is this table's failure: the driver's
    // text is reported and the run goes on with the next table.
    try {
        Prepare();
        if (sourceSweep) Sweep(ROLE_SOURCE, 0);
        if (destinationSweep && !m_stopped) Sweep(ROLE_DESTINATION, 50);
        for (CTLDatabaseConnection* connection : {m_engine.GetConnectionSrc(0), m_engine.GetConnectionDst(0)})
            if (connection && !m_stopped) connection->CommitChanges();
    } catch (CTLException& e) {
        m_engine.WriteDriverError(e);
        if (m_result != RESULT_ABORTED) m_result = RESULT_COMPLETED_WITH_ERRORS;
    } catch (const std::exception& e) {
        m_engine.WriteError(u"Table '" + m_table->GetName() + u"': " + CString(e.what()));
        if (m_result != RESULT_ABORTED) m_result = RESULT_COMPLETED_WITH_ERRORS;
    }
    if (TableSteps::ReportRoundedValues(m_engine, m_table, m_maps) && m_result == RESULT_COMPLETED)
        m_result = RESULT_COMPLETED_WITH_ERRORS;
    WorkRecordsetSrc.reset();
    WorkRecordsetDst.reset();
    Report(started, total, filtered);
    m_engine.FreeTableMap();
    return m_result;
}

// Why the table cannot be synchronised both ways; empty when it can.
CString TwoWayRefusal(CTesselCopy& engine, CTLTableInfo* table) {
    if (engine.GetCustomizedStructure()->GetUseTriggersOnlyMaster())
        return u"the destination keeps no triggers (UseTriggersOnlyMaster)";
    for (CTLFieldInfo* field : CTesselCopy::HistoryKeyFields(table))
        if (field->GetAutoIncrement())
            return u"its key field '" + field->GetName() +
                   u"' is numbered by each database on its own, so one key may name two unrelated rows";
    return CString();
}

bool Refused(CTesselCopy& engine, CTLTableInfo* table) {
    const CString why = TwoWayRefusal(engine, table);
    if (why.IsEmpty()) return false;
    CString text;
    text.Format(LoadCoreString(IDS_TESSEL_TWO_WAY_REFUSED).GetString(), table->GetName(), why);
    engine.WriteError(text);
    return true;
}

// Why the table's recorded changes cannot be tested against its row
// filter; empty when they can.
CString FilterProblem(CTLTableInfo* table, bool twoWay) {
    CTLFilterInfo* filter = table->GetFilter();
    if (!filter) return CString();
    if (filter->GetUseSQLQuery() && !filter->GetSQLQuery().Trim().IsEmpty())
        return u"its row filter is SQL text, which cannot be tested for each recorded change";
    if (twoWay && !filter->Items.empty()) return u"it has a row filter, which the two-way mode does not test";
    return CString();
}

void ReportFullCompare(CTesselCopy& engine, CTLTableInfo* table, const CString& why) {
    CString text;
    text.Format(LoadCoreString(IDS_TESSEL_HISTORY_KEY_REFUSED).GetString(), table->GetName(), why);
    engine.WriteMessage(text);
}

} // namespace

OperationResult TableSteps::CopyHistoryTableData(CTesselCopy& engine, CTLTableInfo* table, int deletePass) {
    const CString why = FilterProblem(table, false);
    if (!why.IsEmpty()) {
        // Compared in full: the history of the table is spent.
        if (deletePass) return DropTableDataEx(engine, table);
        ReportFullCompare(engine, table, why);
        OperationResult result = ClearRecordsFromHistoryForTable(engine, table, ROLE_SOURCE);
        const OperationResult cleared = ClearRecordsFromHistoryForTable(engine, table, ROLE_DESTINATION);
        if (cleared != RESULT_COMPLETED) result = cleared;
        const OperationResult copied = CopyTableDataEx(engine, table);
        return copied != RESULT_COMPLETED ? copied : result;
    }
    HistorySweeps sweeps(engine, table, deletePass, false);
    return sweeps.Run(true, true);
}

OperationResult TableSteps::CopyHistoryTableDataDual(CTesselCopy& engine, CTLTableInfo* table,
                                                     int deletePass) {
    if (Refused(engine, table)) return RESULT_FAILED;
    const CString why = FilterProblem(table, true);
    if (!why.IsEmpty()) {
        // Merged in the data pass; nothing is deleted for it.
        if (deletePass) return RESULT_COMPLETED;
        ReportFullCompare(engine, table, why);
        return MergeTableDataDual(engine, table, 1, 1);
    }
    HistorySweeps sweeps(engine, table, deletePass, true);
    return sweeps.Run(true, true);
}

OperationResult TableSteps::MergeTableDataDual(CTesselCopy& engine, CTLTableInfo* table, int newSrc,
                                               int newDst) {
    if (Refused(engine, table)) return RESULT_FAILED;
    OperationResult result = RESULT_COMPLETED;
    auto merge = [&result](OperationResult step) {
        if (step == RESULT_ABORTED)
            result = RESULT_ABORTED;
        else if (step != RESULT_COMPLETED && result != RESULT_ABORTED)
            result = RESULT_COMPLETED_WITH_ERRORS;
    };
    // The changes a side recorded before the merge, as the two-way sweeps
    // apply them, deletes too: the merge below would otherwise bring a row
    // deleted there back.
    for (int pass = 0; pass < 2 && (!newSrc || !newDst); ++pass) {
        HistorySweeps sweeps(engine, table, pass, true);
        merge(sweeps.Run(!newSrc, !newDst));
        if (result == RESULT_ABORTED) return result;
    }
    if (engine.GetStopRequest()) return RESULT_ABORTED;
    // Source rows to the destination, written with the apply flag.
    merge(CopyTableDataEx(engine, table));
    if (result == RESULT_ABORTED || engine.GetStopRequest()) return RESULT_ABORTED;
    // Destination rows the source lacks go to the source, not away.
    std::int64_t inserted = 0;
    try {
        CTLTableSet* setSrc = engine.GetTableSetSrc(table, 0);
        CTLTableSet* setDst = engine.GetTableSetDst(table, 0);
        CTLTable* source = setSrc ? engine.GetTableSrc(table, setSrc, 0) : nullptr;
        CTLTable* destination = setDst ? engine.GetTableDst(table, setDst, 0) : nullptr;
        if (!source || !destination) throw std::runtime_error("the table cannot be opened");
        RowMaps maps = BuildRowMaps(table, source, destination);
        RowMaps reverse = maps;
        std::swap(reverse.fieldSrc, reverse.fieldDst);
        std::swap(reverse.keySrc, reverse.keyDst);
        // The decimals described are the destination's, not the columns
        // written here.
        reverse.decimals.assign(reverse.decimals.size(), RowMaps::DecimalColumn{});
        const DBTypes srcKind = engine.GetSourceSettings()->GetDBType();
        const DBTypes dstKind = engine.GetDestinationSettings()->GetDBType();
        std::unique_ptr<CTLRecordset> rows(
            g_ClassFactory.CreateRecordset(destination, dstKind, nullptr, 0, 0, 0, CString()));
        if (!rows) throw std::runtime_error("no recordset for the destination");
        const std::int64_t n = rows->GetRecordCount();
        std::int64_t seen = 0;
        while (seen < n) {
            rows->GetNextRecordset(destination, nullptr, 0);
            rows->MoveFirst();
            if (rows->GetEOF()) break;
            for (; !rows->GetEOF(); rows->MoveNext(), ++seen) {
                if (engine.GetStopRequest()) return RESULT_ABORTED;
                std::vector<std::pair<CString, CTLVariant>> key;
                for (size_t i = 0; i < maps.keyFields.size(); ++i) {
                    CTLVariant* value = maps.keyDst[i] >= 0 ? rows->GetFieldValue(maps.keyDst[i]) : nullptr;
                    key.emplace_back(maps.keyFields[i]->GetSrcName(), value ? *value : CTLVariant());
                }
                std::unique_ptr<CTLFilterInfo> filter = EqualFilter(srcKind, key);
                if (!filter) throw std::runtime_error("no filter of the driver");
                std::unique_ptr<CTLRecordset> found(OpenRows(source, srcKind, filter.get()));
                if (!found->GetEOF()) continue;
                found->ApplyFlag = 1;
                if (CopyTableDataInsert(engine, rows.get(), found.get(), reverse, 0, false) ==
                    RESULT_COMPLETED)
                    ++inserted;
                else
                    merge(RESULT_FAILED);
            }
        }
        if (CTLDatabaseConnection* connection = engine.GetConnectionSrc(0)) connection->CommitChanges();
    } catch (CTLException& e) {
        engine.WriteDriverError(e);
        merge(RESULT_FAILED);
    } catch (const std::exception& e) {
        engine.WriteError(u"Table '" + table->GetName() + u"': " + CString(e.what()));
        merge(RESULT_FAILED);
    }
    engine.FreeTableMap();
    CString counts;
    counts.Format(u" Inserted: source(%lld)", inserted);
    engine.WriteMessage(counts);
    // Both tables now hold the same rows: what the histories still record
    // of the table is spent.
    merge(ClearRecordsFromHistoryForTable(engine, table, ROLE_SOURCE));
    merge(ClearRecordsFromHistoryForTable(engine, table, ROLE_DESTINATION));
    return result;
}
