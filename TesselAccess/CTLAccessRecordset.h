// CTLAccessRecordset: the Access driver's row cursor - the rows of one table,
// optionally narrowed by a row filter and ordered by one field, read and
// written through the engine facade's keyset recordset - and the change
// scripts of the rows it writes.
//
// Opening: "SELECT [f1], [f2] FROM [table]", with " WHERE " and the filter's
// text when it has conditions; a filter's own SQL text (UseSQLQuery with a
// text) replaces the whole statement; " ORDER BY [f] ASC|DESC" follows when a
// sort field is set. The whole filtered table is open at once: the rows are
// never paged (GetNextRecordset answers 0 and changes nothing). Rows of a
// filter's own SQL take their fields, names and types from the columns that
// text opens, not from the table's column at the same position.
//
// Values: GetFieldValue converts the current row's field (AccessValues.h)
// into one holder, tagged with the field's kind, and returns it; the holder
// belongs to the recordset and is overwritten by the next read. SetFieldValue
// records a copy as the field's new value (a date/time value normalised
// first; the caller's value is left as it was) and assigns it to the row.
//
// FieldKnownEqual answers for another recordset of this very class only,
// from the stored values both current rows hold (accessvalues::SameReadValue);
// in every other case it answers 0 and the values are read.
//
// Recorded values, for the change scripts: Edit starts every field's old and
// new value as the row's current value, AddNew starts both NULL, and
// DeleteRecord records the deleted row's values; nothing carries over from
// one row to the next. After Update(1) the values the row was saved with are
// read back once, when a script first asks for them (an autonumber drawn, a
// text converted), so a script names the row as stored.
//
// Change scripts (getDiffQuery): 0 insert, 1 update, 2 delete, 3 the update
// back; any other kind gives "". Literals as AccessFilter.h writes them; rows
// are matched with "[f] = literal" or "[f] IS NULL" on every field, never
// with LIKE (a pattern would match other rows on replay); auto-increment
// fields are matched but never set; an update or update back that would set
// nothing gives "". The update back is built from the recorded values, the
// same way as the update.
//
// Opening by a filter again and again (a lookup by key for every row of a
// synchronisation): the SELECT text, its parse and resolved columns, the
// field descriptions and the report of complex columns are kept with the
// table object (CTLAccessTable::GetReadCache) for the engine connection and
// database they were made for, so that an opening builds and parses only
// the condition, and the facade rows one lets go are taken by the next. The
// table object drops them when it binds again; a structure change of the
// file is seen by the facade (PreparedSelect); rows are read from the file
// as it is, whatever was kept.
//
// Reading a whole table: rows opened without conditions, own SQL or order
// are first read straight from the engine's table cursor, in the order the
// keyset would give them (storage order), as the synchronisation engine reads
// a source: count, values, MoveNext to the end. The first operation that
// needs the keyset (a move back or by an offset, an edit, a delete, a new
// row, a sort) opens it and stands on the same row, so the result is the
// same either way; only the cost differs.
//
// Attachment and multi-value columns read as NULL (the engine does not read
// their hidden tables): opening a table that has one says so through the
// platform's message hook, once per column and database file in the
// process, so that no column is emptied silently and a run that opens the
// table for every row is not flooded.
//
// Choices where the interface leaves them open: a field position outside the
// open fields or a name the table lacks raises CTLAccessException -3; moves
// that the facade forbids at an end (MovePrev before the first row, MoveFirst
// and MoveOffset on no rows) change nothing instead of failing; GetFieldValue
// before the first row gives NULL, as after the last.
//
// Relies on the engine facade (jet::ado) through the driver connection's
// GetAdoConnection, on the table for its fields and name, on AccessValues and
// AccessFilter. Failures: every facade failure leaves as CTLAccessException
// (-48 with the facade's text). The table and connection are not owned and
// must outlive the recordset. One thread at a time.
#pragma once

#include "AccessFilter.h"
#include "AccessValues.h"
#include "CTLAccessTable.h"
#include "CTLRecordset.h"
#include "CTLTable.h"
#include "CTLVariant.h"

#include <memory>
#include <string>
#include <vector>

namespace jet {
struct Column;
struct Value;
} // namespace jet
namespace jet::ado {
class Connection;
class Recordset;
} // namespace jet::ado

class CTLAccessRecordset : public CTLRecordset {
public:
    CTLAccessRecordset();
    ~CTLAccessRecordset() override;
    // A recordset is made and destroyed for every row a synchronisation
    // looks up: the memory of the last one destroyed on a thread is kept
    // for the next one made there.
    static void* operator new(std::size_t size);
    static void operator delete(void* memory, std::size_t size) noexcept;

    // The rows of the table, over the table's connection; the filter may be
    // null.
    void Create(CTLTable* table, CTLFilterInfo* filter);
    // The same over an engine connection given directly (the table's
    // connection is still the one reported).
    void Create(jet::ado::Connection& engine, CTLTable* table, CTLFilterInfo* filter);
    // The rows of an SQL text over a connection; no table, so no sort and no
    // change scripts.
    void Create(CTLDatabaseConnection* connection, const CString& sql);
    void Create(jet::ado::Connection& engine, CTLDatabaseConnection* connection, const CString& sql);

    std::int64_t GetRecordCount() override;
    int GetNextRecordset(CTLTable*, CTLFilterInfo*, int) override { return 0; }
    int SetSort(const CString& fieldName, int ascending) override;
    int SetSort(int fieldPosition, int ascending) override;
    int GetFieldCount() override;
    int MoveOffset(std::int64_t rows) override;
    int MoveNext() override;
    int MovePrev() override;
    int MoveFirst() override;
    int GetEOF() override;
    int Edit() override;
    int IsEditMode() override;
    int DeleteRecord() override;
    int AddNew() override;
    // No bulk path: a file takes its rows one at a time.
    int AddBulk(CTLVariant*) override { return 0; }
    int Update(int save) override;
    CTLVariant* GetFieldValue(const CString& fieldName) override;
    CTLVariant* GetFieldValue(int fieldPosition) override;
    int FieldKnownEqual(int position, CTLRecordset& other, int otherPosition) override;
    int SetFieldValue(const CString& fieldName, CTLVariant* value) override;
    int SetFieldValue(int fieldPosition, CTLVariant* value) override;
    CTLDatabaseConnection* GetDatabaseConnection() override { return Connection; }
    CTLTableSet* GetTableSet() override { return Table ? Table->GetTableSet() : nullptr; }
    CTLTable* GetTable() override { return Table; }
    CString getDiffQuery(QUERY_TYPE kind) override;

    // The statement the rows were last opened with.
    const CString& GetOpenedSQL() const;

    struct FieldState {
        CString Name;
        CString TypeName; // the Access type name (CTLAccessFieldInfo)
        accessvalues::WriteKind Write = accessvalues::WriteKind::Text; // WriteKindOf(TypeName)
        DataTypes Code = DATATYPE_STRING;
        bool AutoIncrement = false;
    };

protected:
    struct RowStream; // the whole-table read before the keyset is opened

    struct FieldValues { // recorded for the change scripts
        CTLVariant New;
        CTLVariant Old;
    };

    void Open(const CString& sql);
    void OpenWhere(const CString& select, const CString& condition, const CString& sql);
    void CloseRows();
    bool OpenStream(const CString& sql);
    // Opens the keyset in place of the stream, on the stream's row.
    void LeaveStream();
    void DescribeFromTable();
    // The opening of a filter's conditions through the table's kept SELECT.
    void OpenKept(CTLAccessTable& table, CString condition);
    // The same for a lookup by key, without the condition's text; false when
    // the filter is not one (nothing opened).
    bool OpenKeyed(CTLAccessTable& table, CTLFilterInfo& filter);
    // The table's kept SELECT for this connection, the rows made ready.
    AccessTableReadCache& KeptFor(CTLAccessTable& table);
    void TookKept(const AccessReadCacheRef& kept);
    // The fields described here (not the table's kept descriptions).
    void TakeFields(std::shared_ptr<const std::vector<FieldState>> fields);
    jet::ado::Recordset& RowsHolder();
    int FieldCount() const { return Fields ? static_cast<int>(Fields->size()) : 0; }
    const FieldState& Field(size_t i) const { return (*Fields)[i]; }
    // The recorded values, made (NULL, of each field's kind) when first needed.
    std::vector<FieldValues>& Recorded();
    void ReportComplexColumns();
    void DescribeFromOpenedColumns();
    jet::ado::Recordset& Rows() const;
    // The position when it names an open field; CTLAccessException -3
    // otherwise. Inline: every value read checks it.
    int RequirePosition(int position) const {
        if (position < 0 || position >= FieldCount()) RefuseField();
        return position;
    }
    [[noreturn]] static void RefuseField();
    int PositionOf(const CString& name);
    void ReadCurrent(int position, CTLVariant& into);
    // The stored value ReadKept reads, and its column; null when the row is
    // not one of its usual cases. Defined inline where it is used.
    const jet::Value* KeptStored(int position, const jet::Column*& column);
    // ReadCurrent's usual cases, answered in one step; false when they are
    // not the case (nothing read). Defined inline where it is used.
    bool ReadKept(int position, CTLVariant& into);
    void ReadBackSaved();
    // Counts the current row's value of the field as given unwrapped (an OLE
    // Object's own content), once per row (AccessUnwrapNotes).
    void CountUnwrapped(int position);
    CString TableName() const;
    enum class Change { None, Insert, Update, Delete };
    void RecordCurrentRow(Change what);

    CString InsertText();
    CString UpdateText(bool back);
    CString DeleteText();

    std::unique_ptr<jet::ado::Recordset> RowsObject;
    std::unique_ptr<RowStream> Stream;
    jet::ado::Connection* Engine = nullptr;
    CTLTable* Table = nullptr;
    CTLDatabaseConnection* Connection = nullptr;
    int SortField = -1;
    int SortAscending = 1;
    CTLVariant Value;
    // Moves so far, which tells one row from the next, and per field the
    // move (plus one) at which its value was last counted as unwrapped.
    std::uint64_t RowSerial = 0;
    std::vector<std::uint64_t> UnwrapCountedAt;
    // The field descriptions: the table's kept ones (alive while OpenedFrom
    // holds them) or those made here (FieldsMade).
    const std::vector<FieldState>* Fields = nullptr;
    std::shared_ptr<const std::vector<FieldState>> FieldsMade;
    std::vector<FieldValues> RecordedValues;
    Change Last = Change::None;   // what the recorded values describe
    bool Saved = false;           // rows were saved through the open rows
    bool ReadBackPending = false; // a row was saved; its stored values are not read yet
    mutable CString OpenedSQL;
    // Kept openings: OpenedSQL is the kept SELECT, " WHERE " and this, made
    // when asked for.
    AccessReadCacheRef OpenedFrom;
    CString OpenedCondition;
    // A lookup by key (no bytes otherwise): each term's field name and value
    // as the filter gave them, packed (their text and tags, not value
    // objects) into the first OpenedKeyBytes bytes, from which the condition
    // is written when asked for. The vector's size is its room, kept between
    // lookups, so that packing is plain copies.
    std::vector<char> OpenedKey;
    std::size_t OpenedKeyBytes = 0;
};

// The engine connection under a connection of this driver
// (CTLAccessDatabaseConnection::GetAdoConnection); CTLAccessException -3 when
// there is no connection, 5 when it is another driver's.
jet::ado::Connection& AccessEngineConnection(CTLDatabaseConnection* connection);
