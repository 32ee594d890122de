// The row passes of the engine's own steps (see TableSteps.h): the
// copy of one table or chunk with key-compare synchronisation, and the
// delete pass that removes destination rows whose key the source lacks.
//
// Relies on the engine's per-slot caches, row state and counters, and on
// the class factory for recordsets and the lookup filters. A step with a
// slot touches only that slot's objects; the one-thread variants (the Ex
// steps) open their own objects on the main connections. Row counts,
// positions and percents are 64-bit, so tables past 2^31 rows, and
// products of their counts with 100, stay right.
#include "TableSteps.h"

#include "CTLDatabaseConnection.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLException.h"
#include "CTLFilterInfo.h"
#include "CTLRecordset.h"
#include "CTLTable.h"
#include "CTLTableInfo.h"
#include "CTLTableSet.h"
#include "CTLVariant.h"
#include "CTesselClassFactory.h"
#include "CTesselCopy.h"
#include "TesselEntry.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

std::int64_t SteadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

CString ElapsedText(std::int64_t seconds, bool hoursWithinDay) {
    std::int64_t hours = seconds / 3600;
    if (hoursWithinDay) hours %= 24;
    CString text;
    text.Format(u"Elapsed %.2d:%.2d:%.2d.", hours, seconds / 60 % 60, seconds % 60);
    return text;
}

// The filter that finds rows by key: for the i-th key field its name on the
// searched side, equal to the row's value at the i-th key position on the
// other side (NULL where the field is absent there). It is built once for a
// table's row loop, and each lookup only sets its values from the row: a
// filter and its conditions per row cost more than the rest of a lookup's
// own work. Without a filter of the engine kind every lookup reports the
// missing driver, as a filter built per row would.
class KeyFilter {
public:
    KeyFilter(DBTypes kind, const RowMaps& maps, bool bySourceName, const std::vector<int>& positions)
        : m_positions(positions) {
        std::unique_ptr<CTLFilterInfo> filter(g_ClassFactory.CreateFilterInfo(kind));
        if (!filter) return;
        for (size_t i = 0; i < maps.keyFields.size(); ++i) {
            std::unique_ptr<CTLFilterItemInfo> item(g_ClassFactory.CreateFilterItemInfo(kind));
            if (!item) return;
            CTLFieldInfo* field = maps.keyFields[i];
            item->Set(bySourceName ? field->GetSrcName() : field->GetName(), FILTER_EQUAL, nullptr,
                      FILTER_AND);
            item->SetField(field);
            filter->Items.push_back(std::move(item));
        }
        m_filter = std::move(filter);
    }

    // The filter holding the row's key; nullptr when the engine kind has no
    // filters. The values are copies, so the row may move on afterwards.
    CTLFilterInfo* For(CTLRecordset* row) {
        if (!m_filter) return nullptr;
        for (size_t i = 0; i < m_positions.size(); ++i)
            m_filter->Items[i]->SetValue(m_positions[i] >= 0 ? row->GetFieldValue(m_positions[i]) : nullptr);
        return m_filter.get();
    }

    // The filter holding these key values (copies).
    CTLFilterInfo* ForValues(std::vector<CTLVariant>& values) {
        if (!m_filter) return nullptr;
        for (size_t i = 0; i < m_filter->Items.size() && i < values.size(); ++i)
            m_filter->Items[i]->SetValue(&values[i]);
        return m_filter.get();
    }

    // The filter as the last For left it.
    CTLFilterInfo* Current() const { return m_filter.get(); }

private:
    const std::vector<int>& m_positions;
    std::unique_ptr<CTLFilterInfo> m_filter;
};

// The rows of the other side with the row's key; nullptr when no lookup is
// made (unkeyed, or no key field selected) or when it failed, which is
// reported and told by failed.
std::unique_ptr<CTLRecordset> Lookup(CTesselCopy& engine, CTLRecordset* row, CTLTable* searched,
                                     DBTypes searchedKind, const RowMaps& maps, KeyFilter& key,
                                     bool& failed) {
    failed = false;
    if (!maps.keyed || maps.keyFields.empty()) return nullptr;
    try {
        CTLFilterInfo* filter = key.For(row);
        if (!filter) {
            engine.WriteError(LoadCoreString(IDS_TESSEL_NO_DRIVER));
            failed = true;
            return nullptr;
        }
        std::unique_ptr<CTLRecordset> rows(
            g_ClassFactory.CreateRecordset(searched, searchedKind, filter, 0, 0, 0, CString()));
        if (!rows) failed = true;
        return rows;
    } catch (CTLException& e) {
        engine.WriteDriverError(e);
        failed = true;
    }
    return nullptr;
}

// The destination rows with the source row's key (names and filter of the
// destination's kind: the key filter of the table's kind in destination
// names over the key's source positions).
std::unique_ptr<CTLRecordset> CopyTableDataQuery(CTesselCopy& engine, CTLRecordset* source,
                                                 CTLTable* destination, const RowMaps& maps, KeyFilter& key,
                                                 bool& failed) {
    return Lookup(engine, source, destination, engine.GetDestinationSettings()->GetDBType(), maps, key,
                  failed);
}

// The source rows with the destination row's key, in source names (the key
// filter of the source's kind over the key's destination positions). The
// table's row filter is not applied: a key the source has keeps its row.
std::unique_ptr<CTLRecordset> DropTableDataQuery(CTesselCopy& engine, CTLRecordset* destination,
                                                 CTLTable* source, const RowMaps& maps, KeyFilter& key,
                                                 bool& failed) {
    return Lookup(engine, destination, source, engine.GetSourceSettings()->GetDBType(), maps, key, failed);
}

// A whole number as the merge orders it: an optional sign, then digits,
// without leading zeros. Read from the value's own text, whichever its
// charset (digits are the same units in each), with no copy or conversion:
// the merge reads one key of each side per row.
struct WholeNumber {
    // More digits than any number type holds; a longer text is no key the
    // merge takes (the row is looked up).
    static constexpr size_t kMostDigits = 64;
    bool negative = false;
    size_t count = 0;
    char digits[kMostDigits];

    // False, leaving this undefined, for NULL, a value that is no number, a
    // fraction, an exponent or another text.
    bool Read(const CTLVariant* value) {
        if (!value || value->IsNull() || value->GetType() != DATATYPE_NUMERIC) return false;
        int length = 0;
        const unsigned char* bytes = value->GetData(length);
        if (!bytes) return false;
        if (value->GetCharset() == CHARSET_UTF16)
            return ReadUnits(reinterpret_cast<const char16_t*>(bytes), static_cast<size_t>(length) / 2);
        return ReadUnits(bytes, static_cast<size_t>(length));
    }

    // -1, 0 or 1 as this is below, equal to or above other. Whole numbers
    // order by their digits, so BIGINT keys past 2^53 order right; equal
    // here is equal for CTLVariant::IsEqual.
    int Compare(const WholeNumber& other) const {
        if (negative != other.negative) return negative ? -1 : 1;
        int order = count != other.count ? (count < other.count ? -1 : 1)
                                         : std::char_traits<char>::compare(digits, other.digits, count);
        order = order < 0 ? -1 : order > 0 ? 1 : 0;
        return negative ? -order : order;
    }

private:
    // The text ends at its length or at its first zero unit.
    template <typename Unit> bool ReadUnits(const Unit* text, size_t length) {
        size_t i = 0;
        negative = false;
        if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
        count = 0;
        bool digit = false;
        for (; i < length && text[i] != 0; ++i) {
            const Unit c = text[i];
            if (c < '0' || c > '9') return false;
            digit = true;
            if (count == 0 && c == '0') continue; // a leading zero
            if (count == kMostDigits) return false;
            digits[count++] = static_cast<char>(c);
        }
        if (!digit) return false;
        if (count == 0) {
            digits[count++] = '0';
            negative = false; // -0 is 0
        }
        return true;
    }
};

// One key as whole numbers, field by field; its room is kept from row to
// row.
using WholeKey = std::vector<WholeNumber>;

// Reads the key at positions of the row into key; false when a field is
// absent or no whole number.
bool ReadWholeKey(CTLRecordset* row, const std::vector<int>& positions, WholeKey& key) {
    key.resize(positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
        if (!key[i].Read(row->GetFieldValue(positions[i]))) return false;
    return true;
}

// Two keys field by field.
int CompareKeys(const WholeKey& a, const WholeKey& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (const int order = a[i].Compare(b[i]); order != 0) return order;
    return 0;
}

// The rows of one side, found by key as the rows of the other side come
// along: that side is read once, in ascending key order, and merged with
// the other's rows, in place of one lookup by key per row.
//
// Which tables merge, and why: only a key whose every field is a number on
// the side read here (the customized table's types; each value read is
// checked again). Numbers order alike on the server, in the file engine and
// here (whole numbers, by their digits), so the server's order, the file's
// order and ours cannot disagree. Texts keep the lookup by key: case,
// accents, trailing spaces, width and each side's collation decide their
// order and their equality, differently on each side, and a merge over two
// orders that disagree misses rows, then inserts or deletes them; so do
// GUIDs (the server orders their bytes in groups of its own), dates and
// binary keys. The server side is read by its key in the key's own field
// order (a chunk naming the key, which the driver refuses unless it is a
// unique key of the table); an Access side is sorted by one field, so a key
// of several fields searched in a file keeps the lookup too.
//
// The other side's rows need not come in key order (an Access source is
// read in storage order): a key sought that is not above the one sought
// before, or that is no whole number, is answered Unknown, and the caller
// looks that row up as before. The rows read here are checked too: a key
// not above the one read before ends the merge, and every later row is
// looked up.
class OrderedSide {
public:
    enum class Match { Found, Absent, Unknown };

    // The searched table's rows in key order, or nothing when the table
    // keeps the lookup. positions: the key fields on the searched side;
    // bySourceName: the searched side is the source (source names).
    static std::unique_ptr<OrderedSide> Open(CTLTable* searched, DBTypes kind, const RowMaps& maps,
                                             bool bySourceName, const std::vector<int>& positions,
                                             const std::vector<int>& otherPositions, int pageSize,
                                             bool apply) {
        if (!maps.keyed || maps.keyFields.empty() || !searched) return nullptr;
        for (size_t i = 0; i < maps.keyFields.size(); ++i)
            if (i >= positions.size() || i >= otherPositions.size() || positions[i] < 0 ||
                otherPositions[i] < 0 || maps.keyFields[i]->GetDataType() != DATATYPE_NUMERIC)
                return nullptr;
        auto name = [&](CTLFieldInfo* field) {
            return bySourceName ? field->GetSrcName() : field->GetName();
        };
        std::unique_ptr<CTLRecordset> rows;
        if (kind == DB_MSSQL || kind == DB_AZURE) {
            CString order;
            for (CTLFieldInfo* field : maps.keyFields) {
                CString quoted = name(field);
                quoted.Replace(CString(u"\""), CString(u"\"\""));
                if (!order.IsEmpty()) order += u", ";
                order += u"\"" + quoted + u"\"";
            }
            rows.reset(g_ClassFactory.CreateRecordset(searched, kind, nullptr, 0, 0, kMostRows, order));
        } else if (kind == DB_ACCESS && maps.keyFields.size() == 1) {
            rows.reset(g_ClassFactory.CreateRecordset(searched, kind, nullptr, 0, 0, 0, CString()));
            if (rows && !rows->SetSort(name(maps.keyFields[0]), 1)) rows.reset();
        }
        if (!rows) return nullptr;
        rows->SetQuantizationParameters(static_cast<unsigned>(std::max(pageSize, kLeastPage)));
        rows->ApplyFlag = apply ? 1 : 0;
        return std::unique_ptr<OrderedSide>(
            new OrderedSide(std::move(rows), searched, positions, otherPositions));
    }

    // Moves to the row with the key of `row` (at the other side's
    // positions): Found leaves this side's recordset on it.
    Match Seek(CTLRecordset* row) {
        const Match match = SeekKey(row);
        if (match == Match::Unknown) m_answeredUnknown = true;
        if (match == Match::Found) m_currentFound = true;
        return match;
    }

    CTLRecordset* Rows() const { return m_rows.get(); }

    // From now on the keys of the rows passed over (found by no key sought)
    // are kept, up to a bound.
    void KeepPassedOver() { m_keepPassed = true; }
    // After the other side's every row was sought, in order (none answered
    // Unknown): the keys of every row of this side that no key sought
    // found, this side read to its end. Nothing when that cannot be told:
    // a row answered Unknown, the merge broke, or more keys than the bound.
    std::optional<std::vector<std::vector<CTLVariant>>> PassedOver() {
        if (!m_keepPassed || m_answeredUnknown || m_broken) return std::nullopt;
        if (!m_started) {
            m_started = true;
            m_rows->GetNextRecordset(m_table, nullptr, 0);
            if (!Arrived()) return std::nullopt;
        }
        while (!m_ended) {
            PassCurrent();
            if (!Arrived()) return std::nullopt;
        }
        if (m_passedTooMany) return std::nullopt;
        return std::move(m_passed);
    }

private:
    // A page of a server side names its count as an int.
    static constexpr int kMostRows = 0x7FFFFFFF;
    static constexpr int kLeastPage = 1000;
    // The keys passed over kept at most (their memory stays small; a table
    // with more leaves its delete pass to read both sides).
    static constexpr size_t kMostPassed = 100000;

    // The key sought is read in place from the row into the room of the
    // one sought before, which it then replaces.
    Match SeekKey(CTLRecordset* row) {
        if (m_broken) return Match::Unknown;
        // The first key sought must be a whole number too.
        if (!ReadWholeKey(row, m_otherPositions, m_soughtNext)) return Match::Unknown;
        if (m_haveSought && CompareKeys(m_soughtNext, m_sought) <= 0) return Match::Unknown;
        if (!m_started) {
            m_started = true;
            m_rows->GetNextRecordset(m_table, nullptr, 0);
            if (!Arrived()) return Match::Unknown;
        }
        int order = 0;
        while (!m_ended) {
            order = CompareKeys(m_current, m_soughtNext);
            if (order >= 0) break;
            PassCurrent();
            if (!Arrived()) return Match::Unknown;
        }
        m_sought.swap(m_soughtNext);
        m_haveSought = true;
        return !m_ended && order == 0 ? Match::Found : Match::Absent;
    }

    // Moves past the current row, keeping its key when no key sought found
    // it.
    void PassCurrent() {
        if (m_keepPassed && !m_currentFound && !m_passedTooMany) {
            if (m_passed.size() < kMostPassed)
                m_passed.push_back(ReadKeyAt(m_rows.get(), m_positions));
            else
                m_passedTooMany = true;
        }
        m_currentFound = false;
        m_rows->MoveNext();
        if (m_rows->GetEOF()) m_rows->GetNextRecordset(m_table, nullptr, 0);
    }

    OrderedSide(std::unique_ptr<CTLRecordset> rows, CTLTable* table, const std::vector<int>& positions,
                const std::vector<int>& otherPositions)
        : m_rows(std::move(rows)), m_table(table), m_positions(positions), m_otherPositions(otherPositions) {}

    static std::vector<CTLVariant> ReadKeyAt(CTLRecordset* row, const std::vector<int>& positions) {
        std::vector<CTLVariant> values(positions.size());
        for (size_t i = 0; i < positions.size(); ++i)
            if (CTLVariant* value = row->GetFieldValue(positions[i])) values[i] = *value;
        return values;
    }

    // After a move: the row reached, or the end. False when the merge
    // broke (a key out of order or no whole number, or as many rows as a
    // server page can name: its end would not be the table's).
    bool Arrived() {
        if (m_rows->GetEOF()) {
            m_ended = true;
            return !m_broken;
        }
        // Read into the room of the key before it, which it then replaces.
        if (!ReadWholeKey(m_rows.get(), m_positions, m_next)) m_broken = true;
        if (++m_read >= kMostRows) m_broken = true;
        if (!m_broken && m_haveCurrent && CompareKeys(m_current, m_next) >= 0) m_broken = true;
        m_current.swap(m_next);
        m_haveCurrent = true;
        return !m_broken;
    }

    std::unique_ptr<CTLRecordset> m_rows;
    CTLTable* m_table;
    const std::vector<int>& m_positions;
    const std::vector<int>& m_otherPositions;
    WholeKey m_sought, m_soughtNext, m_current, m_next;
    bool m_haveSought = false, m_haveCurrent = false;
    bool m_started = false, m_ended = false, m_broken = false;
    std::int64_t m_read = 0;
    bool m_answeredUnknown = false;
    bool m_currentFound = false; // a key sought found the current row
    bool m_keepPassed = false, m_passedTooMany = false;
    std::vector<std::vector<CTLVariant>> m_passed;
};

// The merge's answer for the row; Unknown (the row is looked up) without a
// merge, and from the failure on after a read of the merged side failed
// (reported: the table's result is then 2 at least).
OrderedSide::Match SeekOrLookUp(CTesselCopy& engine, std::unique_ptr<OrderedSide>& ordered, CTLRecordset* row,
                                OperationResult& result) {
    if (!ordered) return OrderedSide::Match::Unknown;
    try {
        return ordered->Seek(row);
    } catch (CTLException& e) {
        engine.WriteDriverError(e);
        if (result == RESULT_COMPLETED) result = RESULT_COMPLETED_WITH_ERRORS;
        ordered.reset();
    }
    return OrderedSide::Match::Unknown;
}

// 1 when every copied field of the source row equals the current row of
// the other recordset; 0 when one differs or the comparison failed
// (reported), so the row is then rewritten.
int SameRow(CTesselCopy& engine, CTLRecordset* source, CTLRecordset* lookup, const RowMaps& maps) {
    if (!maps.keyed) return 0;
    try {
        for (size_t i = 0; i < maps.fieldSrc.size(); ++i) {
            if (maps.fieldSrc[i] < 0 || maps.fieldDst[i] < 0) continue;
            // Told by the driver without reading the values when it can (an
            // unchanged row, the usual case, mostly is).
            if (source->FieldKnownEqual(maps.fieldSrc[i], *lookup, maps.fieldDst[i])) continue;
            CTLVariant* a = source->GetFieldValue(maps.fieldSrc[i]);
            CTLVariant* b = lookup->GetFieldValue(maps.fieldDst[i]);
            if (a && b) {
                if (!a->IsEqual(*b) && !HoldsWritten(maps, i, a, b)) return 0;
                continue;
            }
            // A field a driver gives no value for compares as NULL (made
            // only then: every field of every row passes here).
            CTLVariant null;
            if (!(a ? a : &null)->IsEqual(b ? *b : null) && !HoldsWritten(maps, i, a, b)) return 0;
        }
        return 1;
    } catch (CTLException& e) {
        engine.WriteDriverError(e);
    }
    return 0;
}

// SameRow on the first row of a lookup. The lookup's page is asked for with
// the key filter the lookup was opened with, which still holds this source
// row's key: the same filter object with the same values, so a paging
// driver sees the query it already ran.
int CopyTableDataCompare(CTesselCopy& engine, CTLRecordset* source, CTLRecordset* lookup,
                         CTLTable* destination, const RowMaps& maps, const KeyFilter& key) {
    if (!maps.keyed) return 0;
    try {
        lookup->GetNextRecordset(destination, key.Current(), 0);
    } catch (CTLException& e) {
        engine.WriteDriverError(e);
        return 0;
    }
    return SameRow(engine, source, lookup, maps);
}

// The row's key values at the positions (NULL where a field is absent).
std::vector<CTLVariant> ReadKey(CTLRecordset* row, const std::vector<int>& positions) {
    std::vector<CTLVariant> values(positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
        if (CTLVariant* value = positions[i] >= 0 ? row->GetFieldValue(positions[i]) : nullptr)
            values[i] = *value;
    return values;
}

bool IsPlainCopy(CTLTableInfo* table, const RowMaps& maps) {
    return !maps.keyed || !(table->GetSyncInsert() || table->GetSyncUpdate() || table->GetSyncDrop());
}

// The destination's own filter from the table's row filter: the same
// conditions, each naming the destination field of the source name it was
// given (the row filter is written in source names). The filter's own SQL
// text belongs to the source and is not carried over. nullptr without
// conditions.
std::unique_ptr<CTLFilterInfo> DestinationFilter(CTLTableInfo* table, DBTypes kind) {
    CTLFilterInfo* own = table->GetFilter();
    if (!own || own->Items.empty()) return nullptr;
    std::unique_ptr<CTLFilterInfo> filter(g_ClassFactory.CreateFilterInfo(kind));
    if (!filter) return nullptr;
    for (const auto& condition : own->Items) {
        if (!condition) continue;
        std::unique_ptr<CTLFilterItemInfo> item(g_ClassFactory.CreateFilterItemInfo(kind));
        if (!item) return nullptr;
        CTLFieldInfo* field = table->GetFieldBySrcName(condition->GetFieldID());
        const CString name = field ? field->GetName() : condition->GetFieldID();
        item->Set(name, condition->GetCondition(), condition->GetValue(), condition->GetConditionAdd());
        if (field) item->SetField(field);
        filter->Items.push_back(std::move(item));
    }
    return filter;
}

void ConfirmCommitted(CTLDatabaseConnection* connection, CTesselCopy::SlotRowState& state) {
    state.unconfirmed.Confirm(connection);
}

// The rows counted but not committed, out of the counts.
void TakeBackUnconfirmed(CTesselCopy& engine, CTesselCopy::SlotRowState& state) {
    engine.AddCountInsertedDst(-state.unconfirmed.Count(UnconfirmedChanges::Inserted));
    engine.AddCountUpdatedDst(-state.unconfirmed.Count(UnconfirmedChanges::Updated));
    state.unconfirmed.Clear();
}

// After a write the destination could not make, the rows it held back were
// lost with their group: their counts are taken back, and the run ends.
// False when the failure was the row's own (a refused value, a key).
bool TakeBackLostRows(CTesselCopy& engine, CTLDatabaseConnection* connection,
                      CTesselCopy::SlotRowState& state) {
    if (!connection || !connection->GetWriteFailed()) return false;
    TakeBackUnconfirmed(engine, state);
    engine.SetDestinationWriteFailed();
    return true;
}

} // namespace

// ---- copy ------------------------------------------------------------------

OperationResult TableSteps::CopyTableData(CTesselCopy& engine, CTLTableInfo* table, int slot, int chunk,
                                          std::int64_t offset, int count, const CString& orderBy) {
    return CopyRows(engine, table, slot, chunk, offset, count, orderBy, false);
}

OperationResult TableSteps::CopyTableDataEx(CTesselCopy& engine, CTLTableInfo* table) {
    return CopyRows(engine, table, 0, 0, 0, 0, CString(), true);
}

// One table's (or one chunk's) row pass, in its phases: the count and the
// start line, opening both sides, preparing the writers and the merge,
// the loop over the source rows, settling and committing what was
// written, and the closing lines. The phases share the pass's state; each
// says in its result whether the pass goes on.
class TableRowPass {
public:
    TableRowPass(TableSteps& steps, CTesselCopy& engine, CTLTableInfo* table, int slot, int chunk,
                 std::int64_t offset, int count, const CString& orderBy, bool ex)
        : m_steps(steps), m_engine(engine), m_table(table), m_slot(slot), m_chunk(ex ? 0 : chunk),
          m_offset(offset), m_count(count), m_orderBy(orderBy), m_ex(ex), m_started(SteadySeconds()),
          m_structure(engine.GetCustomizedStructure()), m_threads(engine.GetThreadsCount()),
          m_sourceKind(engine.GetSourceSettings()->GetDBType()),
          m_destinationKind(engine.GetDestinationSettings()->GetDBType()), m_rowFilter(table->GetFilter()),
          m_quant(m_structure->GetQuant()),
          m_state(engine.GetSlotRowState(slot)), m_tellHandled{engine, m_handled} {}

    OperationResult Run() {
        if (!CountAndAnnounce()) return RESULT_FAILED;
        if (const std::optional<OperationResult> early = OpenSides()) return *early;
        PrepareWriting();
        if (!WriteRows()) return RESULT_FAILED;
        HandOverDestinationOnlyKeys();
        CloseAndReport();
        return m_result;
    }

private:
    void Report(CTLException& e) {
        CString message = e.GetErrMessage();
        if (m_threads > 1) message = u"[" + m_table->GetName() + u"] " + message;
        m_engine.WriteDriverError(e, message);
    }

    // The source's row counts and the table's start line (one thread).
    bool CountAndAnnounce() {
        const bool keyedTable = m_table->GetWriteKey() != nullptr;
        const bool synchronizing = (m_table->GetSyncInsert() || m_table->GetSyncUpdate()) && keyedTable;
        if (m_ex) m_engine.ResetCountsDst();
        if (m_threads != 1) return true;
        if (!m_ex) m_engine.ResetCountsDst();
        m_engine.SetSourceRecordCounts(0, 0);
        try {
            CTLTableInfo* source = m_engine.FindTableInfoSrc(m_table);
            CTLDatabaseConnection* connection = m_engine.GetConnectionSrc(0);
            // Counted once: the sequential pass counted it for its shares.
            const std::optional<std::int64_t> counted = m_engine.GetCountedSourceRows(m_table);
            const std::int64_t total = counted ? *counted
                                       : source && connection
                                           ? connection->GetRecordsCountTable(source, ROLE_SOURCE, nullptr)
                                           : 0;
            const std::int64_t filtered =
                source && connection && m_rowFilter
                    ? connection->GetRecordsCountTable(source, ROLE_SOURCE, m_rowFilter)
                    : total;
            m_engine.SetSourceRecordCounts(total, filtered);
        } catch (CTLException& e) {
            Report(e);
            return false;
        }
        CString startLine;
        startLine.Format(
            LoadCoreString(synchronizing ? IDS_TESSEL_SYNCHRONIZING_TABLE : IDS_TESSEL_COPYING_TABLE)
                .GetString(),
            m_table->GetName());
        m_engine.WriteMessage(startLine);
        m_engine.SetProgressOperationRange(0, 100);
        m_engine.SetProgressOperation(0);
        return true;
    }

    // Tables, maps, the source rows and the destination recordset; a result
    // when the pass ends here.
    std::optional<OperationResult> OpenSides() {
        try {
            if (m_ex) {
                m_ownSetSrc.reset(g_ClassFactory.CreateTableSet(m_engine.GetConnectionSrc(0), m_sourceKind));
                m_ownSetDst.reset(
                    g_ClassFactory.CreateTableSet(m_engine.GetConnectionDst(0), m_destinationKind));
                if (m_ownSetSrc)
                    m_ownSrc.reset(
                        g_ClassFactory.CreateTable(m_table->GetSrcName(), m_ownSetSrc.get(), m_sourceKind));
                if (m_ownSetDst)
                    m_ownDst.reset(
                        g_ClassFactory.CreateTable(m_table->GetName(), m_ownSetDst.get(), m_destinationKind));
                m_sourceTable = m_ownSrc.get();
                m_destinationTable = m_ownDst.get();
            } else {
                CTLTableSet* setSrc = m_engine.GetTableSetSrc(m_table, m_slot);
                CTLTableSet* setDst = m_engine.GetTableSetDst(m_table, m_slot);
                m_sourceTable = setSrc ? m_engine.GetTableSrc(m_table, setSrc, m_slot) : nullptr;
                m_destinationTable = setDst ? m_engine.GetTableDst(m_table, setDst, m_slot) : nullptr;
            }
            if (!m_sourceTable || !m_destinationTable) return RESULT_FAILED;
            m_maps = TableSteps::BuildRowMaps(m_table, m_sourceTable, m_destinationTable);
            m_source.reset(g_ClassFactory.CreateRecordset(m_sourceTable, m_sourceKind, m_rowFilter, m_quant,
                                                          m_chunk ? m_offset : 0, m_chunk ? m_count : 0,
                                                          m_chunk ? m_orderBy : CString()));
            if (!m_source) return RESULT_FAILED;
            m_source->SetQuantizationParameters(static_cast<unsigned>(m_structure->GetMaxQuant()));
            m_m = m_source->GetRecordCount();
            if (m_m > 0) {
                if (m_ex) {
                    m_ownRecordsetDst.reset(g_ClassFactory.CreateRecordset(
                        m_destinationTable, m_destinationKind, nullptr, 0, 0, 0, CString()));
                    m_destination = m_ownRecordsetDst.get();
                    if (m_destination) m_destination->ApplyFlag = 1;
                } else {
                    m_destination = m_engine.GetRecordsetDst(m_destinationTable, m_destinationKind, m_slot);
                }
                if (!m_destination) return RESULT_COMPLETED_WITH_ERRORS;
                m_d = m_destination->GetRecordCount();
            }
        } catch (CTLException& e) {
            Report(e);
            return RESULT_FAILED;
        }
        return std::nullopt;
    }

    // The slot's row state made this table's, the batch size, the kind of
    // writing, the lookup filter and the merge.
    void PrepareWriting() {
        // A batch left from an earlier table (after a stop or a failure) is
        // not this table's.
        m_state.bufferedRows.clear();
        m_state.batchesInFlight.clear();
        m_state.currentRow.reset();
        m_state.flush = false;
        m_state.unconfirmed.Clear();
        m_written = m_destinationTable->GetDatabaseConnection();
        if (m_destination && (m_destinationKind == DB_MSSQL || m_destinationKind == DB_AZURE) &&
            m_destination->GetFieldCount() > 20)
            m_batch = std::max(1, 2099 / m_destination->GetFieldCount());
        m_rowWidth = m_destination ? m_destination->GetFieldCount() : 0;
        m_plain = IsPlainCopy(m_table, m_maps);
        // Bulk only for plain-copy rows: a synchronised insert is written
        // singly.
        m_bulk = m_plain && m_structure->GetBulkInsert() && m_rowWidth > 0;
        m_overwriting = m_engine.GetOverwriteFlag() != 0;
        // Lookups in destination names, filters of the table's kind.
        m_destinationKey = std::make_unique<KeyFilter>(m_table->GetDBType(), m_maps, false, m_maps.keySrc);
        // The destination read once in key order where the table's key
        // allows it (OrderedSide). A chunk reads a slice of the source, so it
        // keeps the lookup: reading the whole destination for every chunk
        // would cost more than the slice's lookups.
        try {
            if (!m_plain && !m_chunk && m_d > 0 && (m_table->GetSyncInsert() || m_table->GetSyncUpdate()))
                m_ordered = OrderedSide::Open(m_destinationTable, m_destinationKind, m_maps, false,
                                              m_maps.keyDst, m_maps.keySrc, m_structure->GetMaxQuant(), m_ex);
            // An Access source comes in storage order, which need not be key
            // order, and each row out of order would be looked up: without a
            // row filter (a sort reopens the whole table) it is read sorted
            // by its key's one field. A key of several fields, or a filtered
            // source, keeps storage order.
            if (m_ordered && m_sourceKind == DB_ACCESS && m_maps.keyFields.size() == 1 && Unfiltered())
                m_source->SetSort(m_maps.keyFields[0]->GetSrcName(), 1);
            if (m_ordered && PassesOverForDeletes()) m_ordered->KeepPassedOver();
        } catch (CTLException&) {
            m_ordered.reset(); // the lookup by key stays
        }
        // The filtered row count is fixed for the table before its chunks
        // start, so it is read once rather than under the counter lock for
        // every row.
        m_filteredRows = m_chunk ? m_engine.GetFilteredSourceRecords() : 0;
        m_lastPercent = m_chunk ? m_state.workerPercent : 0;
    }

    // Whether the merge also tells the delete pass which destination rows
    // the source lacks: in the sequential pass (one thread), for the whole
    // source (no chunk, no row filter: the delete pass keeps a row whose
    // key the source has anywhere), without history (the Ex step removes
    // each row's history with it), into a server, whose delete by key is a
    // statement that runs or fails. An Access destination deletes through
    // its stream as before: that is the path its full-disk tests prove (a
    // failed commit of a recordset opened by key now reaches the
    // connection too, but deletes by key on a file are not tested on a
    // full disk).
    bool PassesOverForDeletes() const {
        return m_threads == 1 && !m_ex && !m_chunk && m_table->GetSyncDrop() && Unfiltered() &&
               (m_destinationKind == DB_MSSQL || m_destinationKind == DB_AZURE);
    }
    bool Unfiltered() const {
        return !m_rowFilter || (m_rowFilter->Items.empty() && !m_rowFilter->GetUseSQLQuery());
    }

    // The destination rows no source row found, for the delete pass
    // (CTesselCopy::SetDestinationOnlyKeys), when the merge answered every
    // row, the pass ended cleanly and the source was read to its end.
    // Otherwise nothing is handed over and the delete pass reads both sides.
    void HandOverDestinationOnlyKeys() {
        if (!m_ordered || !PassesOverForDeletes() || m_stopped || m_result != RESULT_COMPLETED) return;
        try {
            if (!m_source->GetEOF() || m_source->GetNextRecordset(m_sourceTable, m_rowFilter, m_quant) != 0)
                return;
            if (std::optional<std::vector<std::vector<CTLVariant>>> keys = m_ordered->PassedOver())
                m_engine.SetDestinationOnlyKeys(m_table, std::move(*keys));
        } catch (CTLException&) {
            // The delete pass reads both sides and reports what fails.
        }
    }

    // The rows and what follows them; false after a driver failure
    // (reported, the pass failed).
    bool WriteRows() {
        try {
            CopyEachRow();
            SettleAndCommit();
        } catch (CTLException& e) {
            Report(e);
            // Batches handed over are still settled: their rows are counted.
            TableSteps::SettleBatches(m_engine, m_destination, m_slot, true);
            m_source.reset();
            if (m_threads == 1 && !m_ex) m_engine.FreeMapRecordsetDst();
            return false;
        }
        return true;
    }

    void CopyEachRow() {
        while (m_m > 0 && m_j < m_m && !m_stopped) {
            if (!m_chunk) m_source->GetNextRecordset(m_sourceTable, m_rowFilter, m_quant);
            m_state.flush = false;
            // A page or chunk without rows ends the loop, also when the
            // driver's count promised more.
            if (m_source->GetEOF()) break;
            for (; !m_source->GetEOF(); m_source->MoveNext()) {
                // A lost connection stops the run and fails the table.
                if (m_engine.GetStopRequest()) {
                    m_result = m_engine.IsConnectionLost() ? RESULT_FAILED : RESULT_ABORTED;
                    m_stopped = true;
                    break;
                }
                CopyRow();
                // Also a write the connection found failed as a lookup's
                // recordset closed, committing the row it updated: the
                // commit below tells it and takes its rows back.
                if (m_writeFailed || (m_written && m_written->GetWriteFailed())) {
                    m_stopped = true;
                    break;
                }
                if (m_ex && !m_structure->GetBulkInsert() && !m_overwriting)
                    m_steps.ClearHistoryRowsOfRow(m_engine, m_table, m_maps.keyFields,
                                                  ReadKey(m_source.get(), m_maps.keySrc));
                ++m_j;
                Progress();
            }
        }
    }

    // The source's current row: copied, or inserted, updated or left as it
    // is by its key.
    void CopyRow() {
        if (m_plain) {
            if (m_bulk) {
                // A batch also ends when it is full: a row left out of it
                // (its value refused) leaves room for the next.
                if ((m_j + 1) % m_batch == 0 || m_j + 1 == m_m ||
                    static_cast<std::int64_t>(m_state.bufferedRows.size()) + 1 >= m_batch)
                    m_state.flush = true;
                m_state.currentRow.reset(new CTLVariant[static_cast<size_t>(m_rowWidth)]);
                m_state.currentRowWidth = m_rowWidth;
            }
            Insert(m_bulk);
            return;
        }
        if (m_table->GetSyncInsert() && m_d == 0) {
            Insert(false);
            return;
        }
        if (!m_table->GetSyncInsert() && !m_table->GetSyncUpdate()) return;
        const OrderedSide::Match match = SeekOrLookUp(m_engine, m_ordered, m_source.get(), m_result);
        if (match == OrderedSide::Match::Found) {
            if (m_table->GetSyncUpdate() && !SameRow(m_engine, m_source.get(), m_ordered->Rows(), m_maps))
                Update(m_ordered->Rows());
            return;
        }
        if (match == OrderedSide::Match::Absent) {
            if (m_table->GetSyncInsert()) Insert(false);
            return;
        }
        bool failed = false;
        std::unique_ptr<CTLRecordset> found = CopyTableDataQuery(m_engine, m_source.get(), m_destinationTable,
                                                                 m_maps, *m_destinationKey, failed);
        // An update is written through the lookup's recordset: after new
        // triggers it is the engine's own write too.
        if (found && m_ex) found->ApplyFlag = 1;
        if (failed) {
            m_result = RESULT_COMPLETED_WITH_ERRORS;
        } else if (found && found->GetRecordCount() > 0) {
            if (m_table->GetSyncUpdate() &&
                !CopyTableDataCompare(m_engine, m_source.get(), found.get(), m_destinationTable, m_maps,
                                      *m_destinationKey))
                Update(found.get());
        } else if (found && m_table->GetSyncInsert()) {
            Insert(false);
        }
    }

    void Insert(bool asBulk) {
        std::int64_t notStored = 0;
        const OperationResult outcome = TableSteps::CopyTableDataInsert(
            m_engine, m_source.get(), m_destination, m_maps, m_slot, asBulk, &notStored);
        if (outcome != RESULT_FAILED) {
            m_engine.AddCountInsertedDst(1);
            if (!asBulk) m_state.unconfirmed.Add(m_written, UnconfirmedChanges::Inserted);
        }
        if (notStored) m_engine.AddCountInsertedDst(-notStored);
        if (outcome == RESULT_COMPLETED) {
            ConfirmCommitted(m_written, m_state);
        } else {
            m_result = RESULT_COMPLETED_WITH_ERRORS;
            if (outcome == RESULT_FAILED) m_writeFailed = TakeBackLostRows(m_engine, m_written, m_state);
        }
    }

    void Update(CTLRecordset* found) {
        if (TableSteps::CopyTableDataUpdate(m_engine, m_source.get(), found, m_maps) == RESULT_COMPLETED) {
            m_engine.AddCountUpdatedDst(1);
            m_state.unconfirmed.Add(m_written, UnconfirmedChanges::Updated);
            ConfirmCommitted(m_written, m_state);
        } else {
            m_result = RESULT_COMPLETED_WITH_ERRORS;
            m_writeFailed = TakeBackLostRows(m_engine, m_written, m_state);
        }
    }

    void Progress() {
        ++m_handled;
        if (!m_chunk) {
            const int percent = static_cast<int>(m_j * 100 / m_m);
            if (percent > m_lastPercent) {
                m_lastPercent = percent;
                m_tellHandled.Now();
                m_engine.SetProgressOperation(percent);
            }
            return;
        }
        ++m_state.workerRows;
        const int percent =
            m_filteredRows > 0 ? static_cast<int>(m_state.workerRows * 100 / m_filteredRows) : 0;
        if (percent <= m_lastPercent) return;
        m_lastPercent = percent;
        m_tellHandled.Now();
        if (m_threads > 1) {
            m_state.workerPercent = percent;
            m_engine.SetProgressOperation();
        } else {
            m_engine.SetProgressOperation(percent);
        }
    }

    // The batches in flight, the commit, the rounded values.
    void SettleAndCommit() {
        // The batches in flight end before anything else is said of the
        // table; a stopped table's unfinished batch is not written.
        const OperationResult settled = TableSteps::SettleBatches(m_engine, m_destination, m_slot, m_stopped);
        if (settled != RESULT_COMPLETED && m_result == RESULT_COMPLETED)
            m_result = RESULT_COMPLETED_WITH_ERRORS;
        if (settled == RESULT_FAILED) {
            if (TakeBackLostRows(m_engine, m_written, m_state)) m_writeFailed = true;
            if (m_engine.IsConnectionLost()) m_result = RESULT_FAILED;
        }
        // The rows held back are committed before they are reported: a
        // commit that fails takes them back from the counts.
        if (!m_writeFailed && m_destination && m_written) {
            try {
                m_written->CommitChanges();
                m_state.unconfirmed.Clear(); // all committed
            } catch (CTLException& e) {
                Report(e);
                TakeBackUnconfirmed(m_engine, m_state);
                TakeBackLostRows(m_engine, m_written, m_state);
                m_writeFailed = true;
            }
        }
        if (m_writeFailed) m_result = RESULT_FAILED;
        if (TableSteps::ReportRoundedValues(m_engine, m_table, m_maps) && m_result == RESULT_COMPLETED)
            m_result = RESULT_COMPLETED_WITH_ERRORS;
    }

    // The recordsets closed, then the elapsed time and counts (one thread).
    void CloseAndReport() {
        m_ordered.reset();
        m_source.reset();
        m_ownRecordsetDst.reset();
        if (m_threads == 1 && !m_ex) m_engine.FreeMapRecordsetDst();
        if (m_ex) {
            m_engine.SetProgressOperationRange(0, 100);
            m_engine.SetProgressOperation(100);
        }
        if (m_threads != 1) return;
        const std::int64_t total = m_engine.GetTotalSourceRecords();
        const std::int64_t filtered = m_engine.GetFilteredSourceRecords();
        CString line = ElapsedText(SteadySeconds() - m_started, m_ex);
        line.AppendFormat(u" Total source records: %lld.", total);
        if (filtered != total) line.AppendFormat(u" Filtered source records: %lld.", filtered);
        m_engine.WriteMessage(line);
        CString counts;
        if (m_table->GetSyncUpdate())
            counts.Format(u" Inserted: %lld Updated: %lld", m_engine.GetCountInsertedDst(),
                          m_engine.GetCountUpdatedDst());
        else
            counts.Format(u" Inserted: %lld", m_engine.GetCountInsertedDst());
        m_engine.WriteMessage(counts);
        if (!m_ex && !m_table->GetSyncDrop()) m_engine.FreeTableMap();
    }

    TableSteps& m_steps;
    CTesselCopy& m_engine;
    CTLTableInfo* const m_table;
    const int m_slot;
    const int m_chunk;
    const std::int64_t m_offset;
    const int m_count;
    const CString m_orderBy;
    const bool m_ex;
    const std::int64_t m_started;
    CTLDatabaseInfo* const m_structure;
    const int m_threads;
    const DBTypes m_sourceKind, m_destinationKind;
    CTLFilterInfo* const m_rowFilter;
    const int m_quant;
    CTesselCopy::SlotRowState& m_state;

    // The sides (the Ex variant opens its own on the main connections).
    std::unique_ptr<CTLTableSet> m_ownSetSrc, m_ownSetDst;
    std::unique_ptr<CTLTable> m_ownSrc, m_ownDst;
    std::unique_ptr<CTLRecordset> m_ownRecordsetDst;
    CTLTable* m_sourceTable = nullptr;
    CTLTable* m_destinationTable = nullptr;
    CTLRecordset* m_destination = nullptr;
    std::unique_ptr<CTLRecordset> m_source;
    RowMaps m_maps;
    std::int64_t m_m = 0, m_d = 0; // source rows, destination rows

    // Writing.
    CTLDatabaseConnection* m_written = nullptr;
    std::int64_t m_batch = 100;
    int m_rowWidth = 0;
    bool m_plain = false, m_bulk = false, m_overwriting = false;
    std::unique_ptr<KeyFilter> m_destinationKey;
    std::unique_ptr<OrderedSide> m_ordered;
    std::int64_t m_filteredRows = 0;

    // The loop.
    OperationResult m_result = RESULT_COMPLETED;
    bool m_stopped = false;
    // The destination could not take a write: the table fails, and no
    // further row is tried.
    bool m_writeFailed = false;
    std::int64_t m_j = 0;
    int m_lastPercent = 0;
    // The rows handled reach the engine's counter, which the workers share,
    // at each new percent and when the table's pass ends, not row by row.
    std::int64_t m_handled = 0;
    struct TellHandled {
        CTesselCopy& engine;
        std::int64_t& rows;
        void Now() {
            engine.AddRowsHandled(rows);
            rows = 0;
        }
        ~TellHandled() { Now(); }
    } m_tellHandled;
};

OperationResult TableSteps::CopyRows(CTesselCopy& engine, CTLTableInfo* table, int slot, int chunk,
                                     std::int64_t offset, int count, const CString& orderBy, bool ex) {
    return TableRowPass(*this, engine, table, slot, chunk, offset, count, orderBy, ex).Run();
}

// ---- delete pass -----------------------------------------------------------

OperationResult TableSteps::DropTableData(CTesselCopy& engine, CTLTableInfo* table, int slot) {
    return DropRows(engine, table, slot, false);
}

OperationResult TableSteps::DropTableDataEx(CTesselCopy& engine, CTLTableInfo* table) {
    return DropRows(engine, table, 0, true);
}

// Each delete worker has a slot of its own (the scheduler gives it one), so
// no two workers share a connection, a cached table or a counter.
OperationResult TableSteps::DropRows(CTesselCopy& engine, CTLTableInfo* table, int slot, bool ex) {
    const std::int64_t started = SteadySeconds();
    const int threads = engine.GetThreadsCount();
    const DBTypes destinationKind = engine.GetDestinationSettings()->GetDBType();
    std::int64_t deleted = 0;
    std::int64_t totalDestination = 0;
    CString startLine;
    startLine.Format(LoadCoreString(IDS_TESSEL_SYNCHRONIZING_TABLE).GetString(), table->GetName());

    std::unique_ptr<CTLFilterInfo> filter;
    std::unique_ptr<CTLRecordset> destination;
    CTLTable* sourceTable = nullptr;
    CTLTable* destinationTable = nullptr;
    RowMaps maps;
    std::int64_t d = 0;
    try {
        if (threads == 1) {
            CTLDatabaseConnection* connection = engine.GetConnectionDst(0);
            totalDestination =
                connection ? connection->GetRecordsCountTable(table, ROLE_DESTINATION, nullptr) : 0;
            engine.WriteMessage(startLine);
        }
        if (threads == 1 || ex) {
            engine.SetProgressOperationRange(0, 100);
            engine.SetProgressOperation(0);
        }
        // The Ex variant takes this filter too: the row filter as the table
        // holds it names source fields and may carry the source's own SQL.
        filter = DestinationFilter(table, destinationKind);
        CTLTableSet* setSrc = engine.GetTableSetSrc(table, slot);
        CTLTableSet* setDst = engine.GetTableSetDst(table, slot);
        sourceTable = setSrc ? engine.GetTableSrc(table, setSrc, slot) : nullptr;
        destinationTable = setDst ? engine.GetTableDst(table, setDst, slot) : nullptr;
        if (!sourceTable || !destinationTable) return RESULT_FAILED;
        maps = BuildRowMaps(table, sourceTable, destinationTable);
        destination.reset(g_ClassFactory.CreateRecordset(destinationTable, destinationKind, filter.get(), 0,
                                                         0, 0, CString()));
        if (!destination) return RESULT_FAILED;
        // As in the copy after new triggers: the deletes are the engine's,
        // not changes for the destination's history.
        if (ex) destination->ApplyFlag = 1;
        d = destination->GetRecordCount();
    } catch (CTLException& e) {
        engine.WriteDriverError(e);
        return RESULT_FAILED;
    }

    OperationResult result = RESULT_COMPLETED;
    // Deletes the destination holds back uncommitted, as the row pass keeps
    // its inserts and updates.
    CTLDatabaseConnection* written = destinationTable->GetDatabaseConnection();
    UnconfirmedChanges unconfirmed;
    bool writeFailed = false;
    const bool lookUp = table->GetSyncDrop() && maps.keyed;
    const DBTypes sourceKind = engine.GetSourceSettings()->GetDBType();
    KeyFilter sourceKey(sourceKind, maps, true, maps.keyDst);
    // The source read once in key order, without the row filter (a key the
    // source has keeps its row), where the key allows it (OrderedSide).
    // The row pass may already have told which destination rows the source
    // lacks (CTesselCopy::TakeDestinationOnlyKeys): then only those rows
    // are found, by key, and deleted, and neither side is read again.
    std::optional<std::vector<std::vector<CTLVariant>>> known;
    if (threads == 1 && !ex && lookUp && !filter) known = engine.TakeDestinationOnlyKeys(table);
    std::unique_ptr<OrderedSide> ordered;
    try {
        if (lookUp && d > 0 && !known)
            ordered = OrderedSide::Open(sourceTable, sourceKind, maps, true, maps.keySrc, maps.keyDst,
                                        engine.GetCustomizedStructure()->GetMaxQuant(), false);
    } catch (CTLException&) {
        ordered.reset(); // the lookup by key stays
    }
    auto seek = [&](CTLRecordset* row) { return SeekOrLookUp(engine, ordered, row, result); };
    // Deletes the row the recordset stands on.
    auto drop = [&](CTLRecordset* row) {
        if (CopyTableDataDrop(engine, row) == RESULT_COMPLETED) {
            ++deleted;
            unconfirmed.Add(written, UnconfirmedChanges::Deleted);
        } else {
            result = RESULT_COMPLETED_WITH_ERRORS;
            writeFailed = written && written->GetWriteFailed();
        }
    };
    std::int64_t j = 0;
    int lastPercent = 0;
    // One more of `total` rows handled: the operation's percent follows.
    auto rowDone = [&](std::int64_t total) {
        ++j;
        const int percent = static_cast<int>(j * 100 / total);
        if (percent > lastPercent) {
            lastPercent = percent;
            engine.SetProgressOperation(percent);
        }
    };
    try {
        if (known) {
            KeyFilter destinationKey(table->GetDBType(), maps, false, maps.keyDst);
            const std::int64_t rows = static_cast<std::int64_t>(known->size());
            for (std::vector<CTLVariant>& key : *known) {
                if (engine.GetStopRequest())
                    return engine.IsConnectionLost() ? RESULT_FAILED : RESULT_ABORTED;
                // A lookup that fails keeps its row, as in the pass below.
                std::unique_ptr<CTLRecordset> found;
                try {
                    if (CTLFilterInfo* byKey = destinationKey.ForValues(key)) {
                        found.reset(g_ClassFactory.CreateRecordset(destinationTable, destinationKind, byKey,
                                                                   0, 0, 0, CString()));
                        if (found && found->GetRecordCount() > 0)
                            found->GetNextRecordset(destinationTable, byKey, 0);
                    }
                } catch (CTLException& e) {
                    engine.WriteDriverError(e);
                    found.reset();
                }
                if (!found) {
                    result = RESULT_COMPLETED_WITH_ERRORS; // the row stays
                } else if (!found->GetEOF()) {
                    drop(found.get());
                }
                // Closed, it commits the delete; a commit that failed there
                // is told by the commit after the loop.
                found.reset();
                if (writeFailed || (written && written->GetWriteFailed())) break;
                rowDone(rows);
            }
        }
        while (!known && d > 0 && j < d) {
            destination->GetNextRecordset(destinationTable, filter.get(), 0);
            if (destination->GetEOF()) break;
            for (; !destination->GetEOF(); destination->MoveNext()) {
                // Rows deleted so far stay deleted; no closing lines.
                if (engine.GetStopRequest())
                    return engine.IsConnectionLost() ? RESULT_FAILED : RESULT_ABORTED;
                if (lookUp) {
                    const OrderedSide::Match match = seek(destination.get());
                    bool absent = match == OrderedSide::Match::Absent;
                    if (match == OrderedSide::Match::Unknown) {
                        bool failed = false;
                        std::unique_ptr<CTLRecordset> found = DropTableDataQuery(
                            engine, destination.get(), sourceTable, maps, sourceKey, failed);
                        if (failed) result = RESULT_COMPLETED_WITH_ERRORS; // the row stays
                        absent = !failed && found && found->GetRecordCount() == 0;
                    }
                    if (absent) {
                        // The key is read before the row goes; its history
                        // goes whatever the delete gave.
                        std::vector<CTLVariant> key;
                        if (ex) key = ReadKey(destination.get(), maps.keyDst);
                        drop(destination.get());
                        if (ex) ClearHistoryRowsOfRow(engine, table, maps.keyFields, key);
                    }
                }
                if (writeFailed) break;
                rowDone(d);
            }
            if (writeFailed) break;
        }
        if (!writeFailed && written) {
            try {
                written->CommitChanges();
                unconfirmed.Clear(); // all committed
            } catch (CTLException& e) {
                engine.WriteError(e.GetErrMessage());
                writeFailed = true;
            }
        }
    } catch (CTLException& e) {
        engine.WriteDriverError(e);
        return RESULT_FAILED;
    }
    if (writeFailed) {
        // The deletes held back were lost with their group.
        deleted -= unconfirmed.Count(UnconfirmedChanges::Deleted);
        if (written && written->GetWriteFailed()) engine.SetDestinationWriteFailed();
        result = RESULT_FAILED;
    }
    destination.reset();
    engine.SetProgressOperationRange(0, 100);
    engine.SetProgressOperation(100);
    if (threads == 1) {
        CString line = ElapsedText(SteadySeconds() - started, false);
        line.AppendFormat(u" Total destination records: %lld.", totalDestination);
        engine.WriteMessage(line);
        if (table->GetSyncDrop()) {
            CString counts;
            counts.Format(u" Deleted: %lld", deleted);
            engine.WriteMessage(counts);
        }
        engine.FreeTableMap();
    }
    return result;
}
