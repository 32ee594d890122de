// CTLMSSQLRecordset and CTLMSSQLAzureRecordset: the rows of one SQL Server
// or Azure SQL table, read a page at a time, written one row or one batch at
// a time, with the change texts of what was written.
//
// Reading. Connections are shared by several recordsets, so every page is
// one statement read whole and closed before the page is handed out. A table
// with a primary key, or else an unfiltered unique index on NOT NULL columns, is paged by
// that key: "WHERE key > last ORDER BY key" with TOP (page size), never by
// OFFSET, so rows deleted through the recordset while it pages move no later
// row out of reach. A chunk (Create with a count) names its key in the order
// text; its first key is found with one OFFSET (ROW_NUMBER on SQL Server
// 2008) and its rows are then read by key, page after page, as MoveNext
// reaches the end of a page. A chunk from the first row (a keyed table read
// through in key order) reads its first page so too, then the rest ahead
// through one statement "WHERE key > last ORDER BY key" that streams on a
// session of its own, a page at a time, until the connection runs any
// other statement: the stream is then closed first (AddReadAhead on the
// connection), and the rows after the last one read come by key pages
// again, so no statement of the run waits on what the stream holds while
// its rows wait to be read. A table without such a key is read by one
// statement that streams on a session of its own (the shared connection
// stays free) and is closed at its end or with the recordset.
//   - The first GetNextRecordset after Create gives page 1, a further call
//     with the same table and filter (same object, same conditions) the next
//     page, any other table or filter starts over with it.
//   - GetRecordCount is COUNT_BIG under the filter (a chunk: its own rows),
//     taken from page 1 when that page already shows every row.
//
// Writing. Edit, DeleteRecord and updates match the row by its key: the
// primary key, else the first unfiltered unique index on NOT NULL columns (=
// or IS NULL per column); a table with neither refuses them (a unique index
// over columns that take NULL holds many NULL rows, which one write would
// all reach). Identity, computed and ROWVERSION columns are
// never SET; computed and ROWVERSION columns are never inserted; an insert
// carries the identity column only when a value was given for it, and only
// then runs with IDENTITY_INSERT ON, switched off in the same batch. A write
// that finds no row, or a batch whose rows do not all arrive, throws. With
// ApplyFlag set, every write carries the history mark (HistoryMarker.h), so
// the history triggers do not record what is being applied from history.
//
// Bulk. AddBulk starts a row like AddNew; Update(1) after SetRowStrings
// writes the pending rows as one batch before it returns, and
// TakeBatchResults gives its result. A batch is sent all or none, each
// statement's row count (as the server reports it) checked, in one
// transaction when there are several.
// Where the database reads JSON (OPENJSON) exactly (ReadsJsonRows) and every
// column written can travel as JSON text, the rows go as one JSON text
// parameter per statement (up to 10,000 rows): one statement text for every
// batch, each value read once and typed. Otherwise multi-row INSERT ...
// VALUES statements of at most 1000 rows and 2098 parameters each. Either
// way the values are converted on assignment to their columns, so a value
// that does not fit (a text too long) fails the batch instead of being cut.
// SetFieldValue already refuses what the driver can tell does not fit (no
// number, no date, longer than an NVARCHAR or VARBINARY column), so such a
// row is refused while the caller is still at it. A batch the server
// refuses is written by none of its rows; its rows are then sent again one
// at a time in one transaction, which commits the rows taken: the batch's
// result names each row refused alone (its place in the batch and its
// key). A failure of the connection meanwhile loses the whole batch.
//
// Change texts (getDiffQuery) describe the row just written (also a bulk row
// still buffered): 0 insert, 1 update, 2 delete, 3 the update back; literals
// as the filters write them (MSSQLValues.h), rows matched on the key with =
// and IS NULL (on every comparable column given when the key is not known,
// as for a server-numbered identity of a buffered row), never with LIKE; an
// update that sets nothing has no text.
//
// Relies on CTLMSSQLTable for the columns and keys, on the connection for
// every statement. The recordset keeps plain pointers to its table and
// connection, which must outlive it. One thread at a time.
#pragma once

#include "CTLMSSQLTableSet.h"
#include "MSSQLFilter.h"

#include <memory>
#include <optional>

class CTLMSSQLRecordset : public CTLRecordset {
public:
    CTLMSSQLRecordset();
    ~CTLMSSQLRecordset() override;

    // count 0: every row of the filtered table, page by page; otherwise the
    // chunk of count rows from row offset in the key order the order text
    // names ("Col1", "Col2": names in double quotes or brackets).
    void Create(CTLTable* table, CTLFilterInfo* filter, std::int64_t offset, int count,
                const CString& orderBy) override;
    std::int64_t GetRecordCount() override;
    int GetNextRecordset(CTLTable* table, CTLFilterInfo* filter, int flag) override;
    // Rows that page by a key keep the key's order, so a sort is refused for
    // them (FALSE); rows read by one statement are sorted by the field.
    int SetSort(const CString& fieldName, int ascending) override;
    int SetSort(int fieldPosition, int ascending) override;
    int GetFieldCount() override { return static_cast<int>(Columns.size()); }
    int MoveOffset(std::int64_t rows) override;
    int MoveNext() override;
    int MovePrev() override;
    int MoveFirst() override;
    int GetEOF() override;
    int Edit() override;
    int IsEditMode() override { return Mode != Pending::None; }
    int DeleteRecord() override;
    int AddNew() override;
    int AddBulk(CTLVariant* values) override;
    int Update(int save) override;
    CTLVariant* GetFieldValue(const CString& fieldName) override;
    CTLVariant* GetFieldValue(int fieldPosition) override;
    int SetFieldValue(const CString& fieldName, CTLVariant* value) override;
    int SetFieldValue(int fieldPosition, CTLVariant* value) override;
    CTLDatabaseConnection* GetDatabaseConnection() override {
        return Table ? Table->GetDatabaseConnection() : nullptr;
    }
    CTLTableSet* GetTableSet() override { return Table ? Table->GetTableSet() : nullptr; }
    CTLTable* GetTable() override { return Table; }
    CString getDiffQuery(QUERY_TYPE kind) override;
    // Starts afresh: the next GetNextRecordset gives page 1; pending rows
    // and the last change are forgotten.
    void RefreshRecordset() override;
    // Rows per page; 0 keeps the page size as it is.
    void SetQuantizationParameters(unsigned int size) override;
    int TakeBatchResults(std::vector<BatchResult>& results) override;
    // Closes a read ahead (see Reading above); the rows after the last one
    // read come by key pages. Called by the connection before it runs a
    // statement.
    void StopReadingAhead();
    // Whether the table holds a spatial column (SQL Server only).
    virtual int GetHaveGeometry();

    // The largest rows of one INSERT statement for this many columns.
    static int RowsPerStatement(int columns);

protected:
    enum class Pending { None, Edit, New, Bulk };
    enum class LastChange { None, Insert, Update, Delete };
    struct Row {
        std::vector<CTLVariant> Values;
        bool Deleted = false;
    };

    void Open(CTLTable* table, CTLFilterInfo* filter, std::int64_t offset, int count, const CString& orderBy);
    [[noreturn]] void Fail(int number, const CString& detail) const;
    CString Where(const CString& column) const;
    // The FROM part: the table, or the filter's own query as a derived table.
    CString Source() const;
    // The filter's conditions and, when given, a key bound, as a WHERE text.
    CString WhereText(const std::vector<CTLVariant>* bound, bool inclusive,
                      std::vector<mssql::OdbcParameter>& parameters) const;
    CString KeyOrder() const;
    CString SelectList() const;
    CString FilterSignature(CTLFilterInfo* filter) const;
    void FetchPage();
    void FetchStreamPage();
    // A row added to the page, its storage taken from the rows of pages before.
    Row& NextRow();
    // Opens the stream FetchStreamPage reads: rows without a key, sorted
    // rows, or keyed rows after the last one read (a read ahead).
    void OpenStream();
    // Takes a read ahead off the connection's list.
    void LeaveReadAhead();
    void FindChunkStart();
    std::int64_t CountRows();
    void StartOver();
    void ChooseKeys(const CString& orderBy);
    const CTLVariant& CurrentValue(int position);
    void RequireColumn(int position) const;
    Row* CurrentRow();

    // Writes.
    mssql::OdbcRow RunWrite(const CString& dml, const std::vector<mssql::OdbcParameter>& parameters,
                            bool identityInsert, const CString& extraSelect);
    // Runs one statement of bulk rows on the connection's write session
    // (RunBulk) under the switches a write needs and gives the row count the
    // server reports for it.
    std::int64_t RunCounted(const CString& dml, const std::vector<mssql::OdbcParameter>& parameters,
                            bool identityInsert);
    // The history mark and identity switch on (before) and off (after).
    void WriteSwitches(bool identityInsert, CString& before, CString& after) const;
    // Runs the switches off after a failed write, on the write session when
    // bulk is set.
    void ClearSwitches(const CString& after, bool bulk = false);
    void WriteInsert();
    void WriteUpdate();
    void WriteBulk();
    // One statement of a flush: its text, parameters and rows.
    struct BulkStatement {
        CString Dml;
        std::vector<mssql::OdbcParameter> Parameters;
        size_t Rows = 0;
    };
    // The statements of a flush, every value checked (json: the database
    // reads JSON rows).
    std::vector<BulkStatement> BuildBulk(const RowList& rows, const std::vector<int>& columns,
                                         const CString& insert, bool json) const;
    // Sends them, all or none; a refused batch is then written row by row,
    // less the rows refused alone.
    BatchResult SendBulk(const RowList& rows, const std::vector<int>& columns, const CString& insert,
                         bool json, bool identity, const std::vector<BulkStatement>& statements);

    CString KeyMatch(const std::vector<CTLVariant>& values, std::vector<mssql::OdbcParameter>& parameters);
    std::vector<int> InsertColumns(const std::vector<bool>& given) const;

    // Change texts.
    CString LiteralOf(int column, CTLVariant& value) const;
    CString MatchText(std::vector<CTLVariant>& values, const std::vector<bool>& known) const;
    CString InsertText(std::vector<CTLVariant>& values, const std::vector<bool>& given) const;
    CString UpdateText(std::vector<CTLVariant>& to, std::vector<CTLVariant>& where,
                       const std::vector<bool>& whereKnown) const;

    CTLMSSQLTable* Table = nullptr;
    CTLMSSQLDatabaseConnection* Connection = nullptr;
    std::vector<mssql::ColumnFacts> Columns;
    CString Qualified;
    std::unique_ptr<CTLFilterInfo> Filter;
    CTLFilterInfo* FilterGiven = nullptr; // the caller's object, for "same filter"
    CString FilterText;                   // its conditions when given
    std::vector<int> PageKey;             // column positions; empty: rows stream
    std::vector<int> WriteKey;            // column positions; empty: no key

    // Chunk.
    bool Chunk = false;
    std::int64_t ChunkOffset = 0;
    std::int64_t ChunkCount = 0;

    // Paging.
    bool Started = false;    // a page was handed out since Create
    bool Prefetched = false; // page 1 was read for a count and not handed out yet
    bool Exhausted = false;
    bool HaveBound = false;
    bool BoundInclusive = false;
    std::vector<CTLVariant> Bound; // key of the last row read (or the chunk's first key)
    std::int64_t Delivered = 0;    // rows read since Create
    std::vector<Row> Page;
    std::vector<Row> Spare; // rows of pages before, their storage kept for the next
    mssql::OdbcCells Cells; // a stream's row as fetched
    std::int64_t Position = 0;
    std::unique_ptr<mssql::OdbcSession> StreamSession;
    std::unique_ptr<mssql::OdbcCursor> Stream;
    int SortField = -1;
    int SortAscending = 1;
    bool ReadAheadAllowed = false; // a keyed chunk from the first row
    bool ReadAhead = false;        // until the first statement of the connection after its start
    bool ReadAheadRegistered = false; // with the connection (AddReadAhead)

    // Writes and the last change.
    Pending Mode = Pending::None;
    LastChange Last = LastChange::None;
    std::vector<CTLVariant> OldValues, NewValues;
    std::vector<bool> Given;     // fields given a value since AddNew / Edit / AddBulk
    std::vector<bool> Known;     // new values known (given, read, or numbered by the server)
    std::vector<bool> BulkGiven; // fields given in the rows pending since the last bulk write
    std::vector<CTLVariant> Copies;   // GetFieldValue's, one per column
    std::vector<BatchResult> Results; // of the bulk batches written, not taken yet
};

// Azure SQL: the same rows under the other engine's name.
class CTLMSSQLAzureRecordset : public CTLMSSQLRecordset {};
