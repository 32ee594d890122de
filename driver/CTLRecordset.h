// CTLRecordset: the rows of one table, optionally filtered, sorted and cut to
// one page, with navigation and editing.
//
// Relies on the metadata model for filters and values. A value returned by
// GetFieldValue belongs to the recordset and stays valid until the next value
// is read from it. The recordset keeps plain pointers to its table, set and
// connection, which must outlive it.
//
// Pending bulk rows: SetRowStrings hands over the rows gathered for a bulk
// insert, each an array of values (one per field), which the next Update(1)
// writes. The recordset keeps its own list of pointers but never owns the
// rows: the caller that built them frees them after Update.
//
// Batch results: a database refuses single rows of a batch (a key, a check,
// a value too long). An engine that stores the other rows says which ones it
// refused through TakeBatchResults; one that may still be writing a batch
// when Update returns (while the caller prepares the next) gives its result
// later, and FinishBatches waits for all of them. An engine whose Update
// writes a batch whole or, by throwing, not at all keeps the base bodies.
//
// Failures are thrown as the driver's CTLException subclass; the base bodies
// never throw.
#pragma once

#include "CString.h"
#include "TLTypes.h"

#include <cstdint>
#include <vector>

class CTLDatabaseConnection;
class CTLTableSet;
class CTLTable;
class CTLFilterInfo;
class CTLVariant;

// Rows of a bulk insert: each entry points to one row's values, not owned.
using RowList = std::vector<CTLVariant*>;

// A row of a bulk batch the database refused: its place in the batch (from
// 0) and the driver's message, which names the row by its key.
struct RefusedRow {
    int row = 0;
    CString message;
};

// What became of one bulk batch: its rows, of which all but the refused
// ones are stored.
struct BatchResult {
    int rows = 0;
    std::vector<RefusedRow> refused;
};

class CTLRecordset {
public:
    virtual ~CTLRecordset() = default;

    // Opens one page: count rows from row offset in the order orderBy.
    // Engines that always read the whole filtered table keep this empty body.
    virtual void Create(CTLTable* table, CTLFilterInfo* filter, std::int64_t offset, int count,
                        const CString& orderBy) {}
    // 64-bit, so a page count of a large server table is right.
    virtual std::int64_t GetRecordCount() = 0;
    // Opens the next page; 0 when there is none.
    virtual int GetNextRecordset(CTLTable* table, CTLFilterInfo* filter, int flag) = 0;
    virtual int SetSort(const CString& fieldName, int ascending) = 0;
    virtual int SetSort(int fieldPosition, int ascending) = 0;
    virtual int GetFieldCount() = 0;
    virtual int MoveOffset(std::int64_t rows) = 0;
    virtual int MoveNext() = 0;
    virtual int MovePrev() = 0;
    virtual int MoveFirst() = 0;
    virtual int GetEOF() = 0;
    virtual int Edit() = 0;
    virtual int IsEditMode() = 0;
    virtual int DeleteRecord() = 0;
    virtual int AddNew() = 0;
    // Starts a row of a bulk batch (written by Update(1) after SetRowStrings).
    // 0 from an engine without a bulk path: nothing is started, and the row
    // is to be written with AddNew instead.
    virtual int AddBulk(CTLVariant* values) = 0;
    // 1 stores the edited or new row (or the pending bulk rows), 0 cancels.
    // When it throws for bulk rows, they are not written, and neither is a
    // batch handed over before whose result TakeBatchResults does not give.
    virtual int Update(int save) = 0;
    virtual CTLVariant* GetFieldValue(const CString& fieldName) = 0;
    virtual CTLVariant* GetFieldValue(int fieldPosition) = 0;
    // 1 when the value of field `position` of the current row is known,
    // without reading it, to be equal (CTLVariant::IsEqual) to the value of
    // field `otherPosition` of `other`'s current row, both as GetFieldValue
    // would give them; 0 when that is not known, and the values are read and
    // compared. A driver that knows how another recordset reads (its own
    // class) answers for the usual values; the base body knows nothing.
    virtual int FieldKnownEqual(int position, CTLRecordset& other, int otherPosition) { return 0; }
    virtual int SetFieldValue(const CString& fieldName, CTLVariant* value) = 0;
    virtual int SetFieldValue(int fieldPosition, CTLVariant* value) = 0;
    virtual CTLDatabaseConnection* GetDatabaseConnection() = 0;
    virtual CTLTableSet* GetTableSet() = 0;
    virtual CTLTable* GetTable() = 0;
    // SQL text of the change the current row represents, for script files.
    virtual CString getDiffQuery(QUERY_TYPE kind) { return CString(); }
    // Replaces the pending bulk rows by these (the rows stay the caller's).
    virtual int SetRowStrings(const RowList& rows) {
        RowStrings = rows;
        return 0;
    }
    virtual void RefreshRecordset() {}
    // Page size for GetNextRecordset; engines without pages ignore it.
    virtual void SetQuantizationParameters(unsigned int size) {}
    // Appends the results of the bulk batches whose writing ended since the
    // last call, in the order they were handed over; a batch handed over
    // and not yet given here is still being written. 0 from an engine that
    // writes every batch within its Update, whole or not at all.
    virtual int TakeBatchResults(std::vector<BatchResult>& results) { return 0; }
    // Waits until every batch handed over has its result. A failure that
    // ended a batch without one (a lost connection) is thrown; such a batch
    // counts as not written.
    virtual void FinishBatches() {}

    // The pending bulk rows, for the driver's Update.
    const RowList& GetRowStrings() const { return RowStrings; }

    // Rows per page of the engines that read in pages.
    int PageSize = 100;
    // Set to 1 by the engine on a destination recordset before it applies a
    // recorded change or writes in the copy that follows new triggers, so a
    // server driver can keep its own triggers from recording the write.
    int ApplyFlag = 0;

protected:
    CTLRecordset() = default;
    CTLRecordset(const CTLRecordset&) = delete;
    CTLRecordset& operator=(const CTLRecordset&) = delete;

private:
    RowList RowStrings;
};
