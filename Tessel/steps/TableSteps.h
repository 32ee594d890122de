// TableSteps: the engine's own per-table, view and function steps:
// the structure pass (drop, truncate, create and their logged operations),
// the functions and views, the row copy with key-compare synchronisation,
// the three row writers with bulk batches and difference scripts, and the
// delete pass, the history store of the trigger mode (the history
// tables, the triggers of each table, the removal of history rows) and the
// incremental synchronisation from the history (TableStepsHistorySync.cpp).
//
// Relies on the engine (CTesselCopy) for connections, per-slot caches and
// row state, counters, progress, messages, errors and the script files, on
// the class factory for every driver object, and on nothing of any driver
// but the driver interface. Guarantees: every step reports its own failures
// and answers an OperationResult; a step handed a thread slot uses only that
// slot's connections, caches and row state, so steps of different slots run
// at once; the objects a step opens are closed before it returns, also after
// a failure. The engine writes no SQL: values reach the drivers as filter
// values and row values.
//
// Choices of this implementation (each stated where it is made):
//  - A bulk batch is kept only for plain-copy rows, each with a fresh row
//    buffer; a synchronised insert is written singly even with BulkInsert on.
//  - Whatever is still buffered when a table's row loop ends is written then
//    (not after a stop); a failed batch takes back exactly the rows of it
//    that had been counted.
//  - A row loop ends when a page or a chunk brings no row, also before the
//    count the driver gave was reached.
//  - A lookup that fails (not one that is not made because no key field is
//    selected) keeps the row and makes the table's result 2.
//  - The delete pass's destination filter names the destination fields.
//  - Views that refer to each other in a cycle keep their list order.
//  - A driver failure that lost its connection ends the table in hand with
//    1 and the run (CTesselCopy::WriteDriverError); nothing more is written.
//  - History tables: an existing one is checked for the five columns (and
//    their types, where the driver tells them) before anything is created,
//    so a run that cannot use it changes nothing; a driver without history
//    builders ends the step with 1.
//  - A table's key is refused for history (CheckHistoryKey) when its
//    fields could name a row differently on the two sides or in no
//    readable way: a key field left out of the run or nullable, a name
//    holding '<' or '>', or a key that differs between the source's
//    structure and the run's in fields or types.
#pragma once

#include "CTLVariant.h"
#include "CopySteps.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CTLDatabaseConnectionInfo;
class CTLDatabaseInfo;
class CTLFieldInfo;
class CTLFilterInfo;
class CTLForeignKeyInfo;
class CTLIndexInfo;
class CTLQueryInfo;
class CTLRecordset;
class CTLTable;
class CTLTableSet;
class CTLVariant;

// Where each copied field and each key field sits in the source and the
// destination table; -1 where a name is not found on that side.
struct RowMaps {
    std::vector<int> fieldSrc, fieldDst;
    // The key index's columns whose field exists and is selected, in index
    // order.
    std::vector<CTLFieldInfo*> keyFields;
    std::vector<int> keySrc, keyDst;
    bool keyed = false; // the table has a write key (CTLTableInfo::GetWriteKey)
    // Per copied field, by the destination's own column (an existing table
    // may hold a field in another type than the converted structure names):
    // its decimal precision and scale (0, 0 for any other type; a money
    // type's four decimals), or an Access date/time field, which the Access
    // driver writes to the millisecond, or an Access Yes/No field, which
    // holds no NULL (the driver writes No); and how many values written to
    // it were rounded to its scale or to the millisecond, or were
    // NULL (counted by the row writers, reported per table by
    // ReportRoundedValues). A GUID field of either engine, and a REAL or
    // Single field, are told too: the compare of a synchronisation takes
    // their values as GUIDs and as floats, and a decimal's at its scale
    // (HoldsWritten).
    struct DecimalColumn {
        int precision = 0, scale = 0;
        CString name;
        bool toMillisecond = false;
        bool toDatetimeTick = false; // the server's DATETIME: 1/300 s
        // A server date column's step in 100 ns units (0: none of these):
        // SMALLDATETIME the minute, DATETIME2(n) 10^-n s (n < 7), both
        // rounded to; DATE the day, to which the time is cut.
        std::int64_t dateStep = 0;
        bool dateCut = false;
        int dateDigits = 0; // DATETIME2(n)'s or TIME(n)'s n
        // TIME(n): the time of day only, rounded to its step; a date is
        // dropped.
        bool timeOnly = false;
        // DATETIMEOFFSET(n): the date as written, to its step, in the zone
        // written (none: +00:00), which must be the same.
        bool zoned = false;
        // A decimal's tie: an Access field rounds it to even, the server
        // away from zero.
        bool tiesToEven = false;
        CString typeName; // a money type's name; empty: DECIMAL(precision,scale)
        bool noNull = false;
        bool guid = false;
        bool single = false;
    };
    std::vector<DecimalColumn> decimals;
    mutable std::vector<std::int64_t> rounded;
    // The source's columns that no field of the table names, selected or
    // not: the conversion left them out (a type without a counterpart in
    // the destination), so their values are not copied. Reported with the
    // rounded values, once.
    mutable std::vector<CString> leftOut;
};

// Counts a value that the destination decimal of copied field i keeps only
// rounded, whose fraction of a second its Access date/time field rounds to
// the millisecond, or
// a NULL its Access Yes/No field writes as No.
// A value it cannot hold at all is refused by the database and reported with
// its row.
void NoteRounded(const RowMaps& maps, std::size_t i, CTLVariant* value);

// Whether the destination value of copied field i is exactly what the
// destination holds of the source value written into it, for a pair of
// values that CTLVariant::IsEqual finds different (nullptr: NULL). The
// compare of a synchronisation asks it, so that a value the destination
// keeps in a form of its own is not rewritten by every run; a value that
// really differs still differs. See the definition for each form.
bool HoldsWritten(const RowMaps& maps, std::size_t i, CTLVariant* source, CTLVariant* destination);

// Seconds on the steady clock, for the elapsed times the steps log.
std::int64_t SteadySeconds();

class TableSteps : public MissingSteps {
public:
    // Structure pass.
    OperationResult DropTableStructure(CTesselCopy& engine, CTLTableInfo* table) override;
    OperationResult TruncateTable(CTesselCopy& engine, CTLTableInfo* table) override;
    OperationResult CopyTableStructure(CTesselCopy& engine, CTLTableInfo* table) override;
    // A destination table that holds rows is emptied first when the run
    // deletes what the source lacks (the rows are then copied whole), and
    // is otherwise left as it is and named as an error (result 2); so is a
    // table with a row filter, which emptying would clear beyond it, or one
    // that could not be emptied. An empty one is filled.
    OperationResult PrepareKeylessTable(CTesselCopy& engine, CTLTableInfo* table, bool& copyRows) override;
    // Rows.
    OperationResult CopyTableData(CTesselCopy& engine, CTLTableInfo* table, int slot, int chunk,
                                  std::int64_t offset, int count, const CString& orderBy) override;
    OperationResult CopyTableDataEx(CTesselCopy& engine, CTLTableInfo* table) override;
    OperationResult DropTableData(CTesselCopy& engine, CTLTableInfo* table, int slot) override;
    OperationResult DropTableDataEx(CTesselCopy& engine, CTLTableInfo* table) override;
    // Functions and views.
    OperationResult CopyFunctions(CTesselCopy& engine) override;
    OperationResult CopyQuerys(CTesselCopy& engine) override;
    // History store and triggers.
    OperationResult CreateHistoryStoreEx(CTesselCopy& engine) override;
    OperationResult CreateTableTriggers(CTesselCopy& engine, CTLTableInfo* table, DBRoles side,
                                        int& created) override;
    OperationResult ClearRecordsFromHistoryForTable(CTesselCopy& engine, CTLTableInfo* table,
                                                    DBRoles side) override;
    OperationResult CheckHistoryKey(CTesselCopy& engine, CTLTableInfo* table) override;
    // Incremental synchronisation from the history rows (TableStepsHistorySync.cpp).
    OperationResult CopyHistoryTableData(CTesselCopy& engine, CTLTableInfo* table, int deletePass) override;
    OperationResult CopyHistoryTableDataDual(CTesselCopy& engine, CTLTableInfo* table,
                                             int deletePass) override;
    OperationResult MergeTableDataDual(CTesselCopy& engine, CTLTableInfo* table, int newSrc,
                                       int newDst) override;
    // A history time (an ISO text in UTC) in 100 ns ticks since 1970;
    // nothing when the text is no date and time.
    static std::optional<std::int64_t> HistoryTimeTicks(const CString& text);
    // The three triggers of an open table: create 0 drops those present;
    // otherwise the missing ones are made, or with the settings' re-create
    // flag and all three present all three are made again. 1 when a
    // trigger was made anew. Driver failures pass to the caller.
    static int CreateTriggers(CTesselCopy& engine, const CString& database, CTLTable* table, int create,
                              CTLDatabaseConnectionInfo* settings);
    // Deletes every row of the recordset, then the recordset; report 1
    // drives the operation progress and, with a role (1 source, 2
    // destination), the message. Given the table and filter it was opened
    // with, a recordset that pages is read to its last page.
    static void DeleteRecordsFromHistoryTable(CTesselCopy& engine, std::unique_ptr<CTLRecordset> rows,
                                              int report, int role, CTLTable* table = nullptr,
                                              CTLFilterInfo* filter = nullptr);

    // Existence tests of the structure pass (1 present). An index or foreign
    // key is found by what it is (SameStructure.h); the destination's one
    // that matched is named in matched.
    static int StatusTableExists(CTLTableSet* set, CTLTableInfo* table);
    static int StatusFieldExists(CTLTable* table, CTLFieldInfo* field);
    static int StatusForeignKeyExists(CTLTable* table, CTLForeignKeyInfo* key, CString* matched = nullptr);
    static int StatusIndexExists(CTLTable* table, CTLIndexInfo* index, CString* matched = nullptr);

    // A view comes after every view it selects from; a cycle keeps its list
    // order.
    static void SortQuerys(CTLDatabaseInfo* structure);
    // 1 when a selects from b, directly or through its nested queries.
    static int IsReferenceToQuery(CTLQueryInfo* a, CTLQueryInfo* b);

    static RowMaps BuildRowMaps(CTLTableInfo* table, CTLTable* source, CTLTable* destination);
    // The source row's key as "[name = value], ..." by the identifying index
    // of the driver's description of the source table; empty when there is
    // none or it cannot be read.
    static CString SourceKeyDescription(CTLRecordset* source);

    // Names each source column whose values were not copied (RowMaps::
    // leftOut), and each destination decimal column that was given values
    // with more decimals than its scale keeps (the database rounds them)
    // with their count, as an error of the table, and clears them.
    // Returns whether there was one.
    static bool ReportRoundedValues(CTesselCopy& engine, CTLTableInfo* table, const RowMaps& maps);
    // Row writers: 0 written (or buffered), 1 failed (reported). The insert
    // gives 2 when it took the row but rows of the slot's bulk batches were
    // refused or lost (each reported); discarded then receives how many of
    // the rows counted before were not stored (with a bulk row the row itself
    // may be among them); after 1 it receives the counted rows of the batch
    // and of the batches in flight that the failure lost.
    static OperationResult CopyTableDataInsert(CTesselCopy& engine, CTLRecordset* source,
                                               CTLRecordset* destination, const RowMaps& maps, int slot,
                                               bool bulk, std::int64_t* discarded = nullptr);
    // The slot's bulk batches, at the end of a table's rows: hands over the
    // rows still buffered (unless dropBuffered: a stopped table) and waits
    // for the result of every batch in flight. Refused rows are reported;
    // the rows counted that were not stored (refused, dropped or lost with a
    // failure, which is reported) are taken back from the inserted count.
    // 0 when every counted row is stored, 2 after refusals, 1 after a
    // failure.
    static OperationResult SettleBatches(CTesselCopy& engine, CTLRecordset* destination, int slot,
                                         bool dropBuffered);
    static OperationResult CopyTableDataUpdate(CTesselCopy& engine, CTLRecordset* source,
                                               CTLRecordset* destination, const RowMaps& maps);
    static OperationResult CopyTableDataDrop(CTesselCopy& engine, CTLRecordset* destination);

protected:
    // After CopyTableDataEx or DropTableDataEx wrote a row, the
    // destination's history rows of the row's key are removed here, found by
    // the key (the key fields and their values, read before the write; NULL
    // where a field is absent on that side). Without a destination history
    // table nothing is removed.
    virtual void ClearHistoryRowsOfRow(CTesselCopy& engine, CTLTableInfo* table,
                                       const std::vector<CTLFieldInfo*>& keyFields,
                                       const std::vector<CTLVariant>& keyValues);

private:
    friend class TableRowPass; // CopyRows's phases (TableStepsRows.cpp)
    OperationResult CopyRows(CTesselCopy& engine, CTLTableInfo* table, int slot, int chunk,
                             std::int64_t offset, int count, const CString& orderBy, bool ex);
    OperationResult DropRows(CTesselCopy& engine, CTLTableInfo* table, int slot, bool ex);
};
