// AdoRecordset: the rows of a SELECT statement over one table, with the
// cursor moves, record count and field access of a keyset cursor.
//
// Opening runs the statement at once and keeps its keyset: the locations of
// the selected rows, in ORDER BY order (stable: rows that compare equal keep
// their stored order). The values are read from the engine when a field of
// the current row is asked for (one row at a time is kept). RecordCount is
// exact and moves are free in both directions; memory grows with the number
// of selected rows (a location each), not with their values. A whole table
// ordered ascending by the one whole-number column of its primary key takes
// its keyset from the key's index, in that order, without a sort
// (usedIndex() says so).
// A WHERE made only of column = constant equalities is answered through the
// table's index whose leading columns they cover, when there is one and the
// constants can be encoded as the index stores them (usedIndex() says so);
// every row found is still checked against the whole WHERE (by the engine's
// lookup itself when it was handed every term). Otherwise the
// table is scanned. The values of the first row found through an index are
// kept from the lookup and stand for that row's first read as long as the
// connection has changed nothing since (Database::changeCount), so a lookup
// by key decodes its row once.
//
// Editing: the recordset keeps an edit buffer - the values assigned to the
// fields of the current or the new row, each already converted to its
// column's type (AdoFieldConversion.h) - and EditMode follows ADO:
//   AddNew                 -> Add: a new, empty row is current (BOF and EOF
//                             are false, unassigned fields read as Null).
//   assigning a field      -> InProgress on a row that is read (Add stays
//                             Add); the field then reads back the assigned
//                             value. A value the column cannot take is
//                             refused (InvalidValue) and the buffer is left
//                             as it was.
//   CancelUpdate           -> None: the buffer is dropped; after AddNew the
//                             row that was current before is current again.
//                             With nothing to cancel it is IllegalOperation.
//   Update                 -> with nothing pending, nothing happens. Else
//                             the row is saved through the connection's
//                             group (AdoConnection.h): a new row is added
//                             (its unassigned fields NULL, an autonumber
//                             drawn, a GUID made) and becomes the current
//                             row, at the end of the keyset, its fields
//                             reading what was stored; an edited row gets
//                             the assigned fields, the others as read. A
//                             row the file refuses (a row rule) is
//                             RowRefused, and the buffer and EditMode stay,
//                             so the caller can still CancelUpdate; the
//                             rows saved before it are committed.
//   Delete                 -> the current row is deleted at once (a pending
//                             edit of it is dropped; after AddNew the new
//                             row is cancelled). It stays current, as
//                             deleted: its fields are RowDeleted, BOF and
//                             EOF are false, MoveNext goes to the row that
//                             followed it, and it no longer counts.
//   Move*, AddNew while changes are pending save them first, as ADO does
//   (a failed save does not move). close() with pending changes is
//   IllegalOperation; close() commits the connection's saved rows. A
//   COUNT(*) recordset cannot be changed (NotUpdatable), nor can one of a
//   file opened for reading or of a linked table. Whether a column accepts
//   NULL or a zero-length text, and whether an autonumber may be set, are
//   rules of the row checked when it is written, not on assignment.
//
// Relies on: AdoConnection (the database), SqlParser (grammar and
// evaluation), AdoVariant (field values), AdoFieldConversion (assignments).
// Guarantees: every failure is AdoError. A recordset is used by one thread.
// It holds no reference to its connection, only a handle to the database it
// read: after the connection is closed, reopened or destroyed, reading a
// field of a stored row is AdoError(ObjectClosed); the count, the moves and
// the edit buffer still work.
#pragma once

#include "ado/AdoConnection.h"
#include "ado/AdoVariant.h"
#include "ado/RowList.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace jet {
struct SelectStatement;
struct Condition;
class BoundSelect;
struct TableDef;
struct TableInfo;
} // namespace jet

namespace jet::ado {

// The result columns of an opening: kept apart from the recordset so that
// the many openings of one prepared SELECT share them (immutable once made).
struct ResultShape {
    std::vector<Column> columns;     // the result columns
    std::vector<std::string> names;  // their names
    std::vector<std::size_t> output; // their positions in the table's rows
    std::uint64_t serial = 0;        // the table definition they were resolved in (TableDef::serial)
};

// A SELECT text of columns of one table, without WHERE or ORDER BY, kept by
// a caller for many openWhere calls whose conditions differ in their values
// (a lookup by key per row): the text is parsed once, and its columns are
// resolved once per definition of the table (a structure change resolves
// them again, since every definition read has its own serial). Results are
// those of the whole text, whatever was kept. One thread at a time; what it
// shares with the recordsets opened through it is immutable.
class PreparedSelect {
public:
    explicit PreparedSelect(std::string select);
    ~PreparedSelect();
    const std::string& text() const { return text_; }

private:
    friend class Recordset;
    std::string text_;
    std::shared_ptr<const SelectStatement> statement_; // null until first used
    bool plain_ = false;                               // parsed, without WHERE or ORDER BY
    std::shared_ptr<const ResultShape> shape_;         // the columns as last resolved
};

// A condition of column = constant terms joined by AND, made from column
// names and values instead of text, for the many openings of one
// PreparedSelect that look rows up by the same columns (a lookup by key per
// row). Opening with it gives exactly what openWhere with the text
// "[c1] = k1 AND [c2] = k2 ..." gives when each value is the constant that
// text reads for its k: the same tree is handed to the same binding and
// run, without the text being written and read per row. The terms are made
// once; only their values change between openings. An opening also keeps
// what it resolved (the table, its definition, the columns of the terms,
// the lookup's keys) for the next opening with the same SELECT over the
// same database, which then only hands the new values to the lookup (and
// binds them into the terms only where a row is checked against them or the
// table is scanned); the kept plan is dropped as soon as the database's
// change count moves (every row change, transaction end and catalog reload
// of the connection counts), the connection's database is another, or the
// table is linked. One thread at a time.
class KeyCondition {
public:
    // At least one column; names as the text would name them.
    explicit KeyCondition(const std::vector<std::string>& columns);
    ~KeyCondition();
    KeyCondition(const KeyCondition&) = delete;
    KeyCondition& operator=(const KeyCondition&) = delete;

    std::size_t size() const { return terms_.size(); }
    const std::string& column(std::size_t i) const;
    // The constant of the i-th term, set before each opening (a NULL
    // constant compares as "= NULL" does: never true).
    Value& value(std::size_t i);

private:
    friend class Recordset;
    // The tree bound over a definition of the table (by its serial): the
    // next opening over that definition binds only the new values.
    const BoundSelect& bound(const TableDef& def);

    // The tree takes the values (keys_) before it is bound.
    void loadValues();

    std::unique_ptr<Condition> tree_; // ((t1 AND t2) AND t3) ..., as the parser builds it
    std::vector<Condition*> terms_;
    std::unique_ptr<BoundSelect> bound_;
    std::uint64_t boundSerial_ = 0; // 0: bound_ is not usable as it is
    // Per term: its value (value(i)) and, once resolved, its column's name
    // as the table names it: the keys handed as they stand to the engine's
    // lookup when every value is of its column's own kind.
    std::vector<KeyValue> keys_;
    std::vector<KeyValue> someKeys_; // the keys of the other openings, made per opening

    // What the last opening resolved, for the next (see above); stands only
    // while db is the open database of handle and its change count is
    // still changes.
    struct Plan {
        std::weak_ptr<Database> handle;
        Database* db = nullptr;
        std::uint64_t changes = 0;
        const PreparedSelect* select = nullptr;
        std::uint64_t serial = 0;      // the definition's (and the kept shape's)
        const TableDef* def = nullptr; // null: no plan
        std::string table;             // as the catalog names it
        // Per key term, its column in *def (the term's column as bound),
        // so that an opening asks no BoundSelect for it.
        std::vector<const Column*> terms;
    };
    Plan plan_;
};

enum class CursorType { ForwardOnly = 0, Keyset = 1, Dynamic = 2, Static = 3 };
enum class LockType { ReadOnly = 1, Pessimistic = 2, Optimistic = 3, BatchOptimistic = 4 };
enum class EditMode { None = 0, InProgress = 1, Add = 2, Delete = 4 };
constexpr int kCommandText = 1;

class Recordset {
public:
    Recordset();
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // Options other than command text (1) are refused as unsupported SQL.
    void open(const std::string& sql, Connection& connection, CursorType cursor = CursorType::Keyset,
              LockType lock = LockType::Optimistic, int options = kCommandText);
    // The same as open(select + " WHERE " + condition): the rows of a
    // SELECT without WHERE or ORDER BY, narrowed by the condition; made for
    // many openings of one SELECT with conditions differing in their values.
    void openWhere(const std::string& select, const std::string& condition, Connection& connection);
    // The same with the SELECT kept by the caller (see PreparedSelect).
    void openWhere(PreparedSelect& select, const std::string& condition, Connection& connection);
    // The same with the condition made from names and values (see
    // KeyCondition). False, and nothing opened, when the kept SELECT is not
    // one such an opening serves (its own WHERE or ORDER BY, COUNT(*), a
    // text that does not parse) or the connection has no such table: the
    // caller then opens by text, for the whole text's result and message.
    bool openWhere(PreparedSelect& select, KeyCondition& condition, Connection& connection);
    void close();
    // Closes as close() does, but leaves the connection's group of saved
    // rows as it is (no commit): for rows that were only read. A pending
    // change is IllegalOperation, as for close().
    void release();
    ObjectState state() const { return open_ ? ObjectState::Open : ObjectState::Closed; }

    long recordCount() const;
    int fieldCount() const;
    const std::string& fieldName(int index) const;
    int fieldType(int index) const; // the column's type code (see AdoCatalog.h)
    // The field's defined size as a recordset field reports it: characters
    // for Text, bytes for Binary, 536870910 for Memo and Hyperlink (and the
    // columns read as memo), 1073741823 for OLE Object, the value's size in
    // bytes for fixed-size types (Decimal 19), 27 for extended date/time.
    long fieldDefinedSize(int index) const;
    // The field of the current row. Throws NoCurrentRecord at BOF/EOF,
    // FieldOutOfRange for a bad position or name (names in any case).
    Variant field(int index) const;
    Variant field(const std::string& name) const;
    // The stored value field(index) is made from, and its column, for a
    // reader that converts it itself; null (column untouched) where field()
    // gives something else (a new row, an assigned field, COUNT(*)). Raises
    // what field() raises. Valid until the next read, move or change.
    const Value* storedField(int index, const Column*& column) const;
    // storedField's answer without a call, for a field of the row read last
    // when nothing has happened to the recordset since that read (no move,
    // assignment, new row, delete or save) and its database is still open:
    // a reader of every field of a row checks its whole state here in a few
    // loads. Null in every other case, where the caller asks storedField
    // (or eof, bof, field), which answers or raises as always. Valid as
    // storedField's answer is.
    const Value* keptField(int index, const Column*& column) const noexcept {
        // The row read last is cachedRow_ as long as the position still
        // names it: every move changes position_, and a delete, a save or
        // a new keyset drops cachedPosition_. An assignment or a new row
        // sets editMode_, which only a save or a cancel clears, and they
        // clear every assignment too. COUNT(*) rows have no stored row.
        if (!open_ || editMode_ != EditMode::None || currentDeleted_ || count_ ||
            cachedPosition_ != position_ || position_ < 0 ||
            static_cast<std::size_t>(index) >= edits_.size() ||
            static_cast<std::size_t>(index) >= shape_->columns.size() ||
            edits_[static_cast<std::size_t>(index)] || database_.expired())
            return nullptr;
        // A row taken at the opening (prefilled_) stands for its first read
        // while the connection has changed nothing since: the check
        // currentRow makes at that read, made here, and this is then that
        // first read. After a change, currentRow reads the row again.
        if (prefilled_) {
            if (db_->changeCount() != cachedChanges_) return nullptr;
            prefilled_ = false;
        }
        const std::size_t i = static_cast<std::size_t>(index);
        column = &shape_->columns[i];
        return &cachedRow_[shape_->output[i]];
    }

    bool eof() const;
    bool bof() const;
    // Moves as ADO does: MoveNext at EOF and MovePrevious at BOF are errors,
    // so are every move of an empty recordset (MoveFirst and MoveLast
    // included) and Move(0) at BOF or EOF; Move(n) past either end stops at
    // EOF or BOF.
    void move(long n);
    void moveNext();
    void movePrevious();
    void moveFirst();
    void moveLast();

    EditMode editMode() const { return editMode_; }
    // Assigns a field of the current or new row (see Editing above); a text
    // is converted as the provider converts it for the field's type.
    void setField(int index, const Variant& value);
    // The same, the value's text taken over rather than copied.
    void setField(int index, Variant&& value);
    void setField(const std::string& name, const Variant& value);
    void setFieldText(int index, const std::string& utf8);
    void setFieldText(const std::string& name, const std::string& utf8);
    void addNew();
    void update();
    void cancelUpdate();
    void deleteCurrent();

    // Whether the rows were found through an index (see above).
    bool usedIndex() const { return usedIndex_; }

private:
    void openParsed(SelectStatement statement, Connection& connection);
    // Parses the kept SELECT when first used; whether it is plain.
    static bool preparePlain(PreparedSelect& select, Connection& connection);
    // Opens the kept SELECT over the table, narrowed by the condition that
    // bind(definition) gives.
    template <typename Bind>
    void openPrepared(PreparedSelect& select, Connection& connection, const TableInfo& info, Bind&& bind);
    // A template, not a std::function: a keyed lookup opens once per row.
    template <typename Body>
    void openTable(Connection& connection, const TableInfo& info, Body&& body);
    // An opening by the plan the condition kept (see KeyCondition); false,
    // having read nothing, when there is none that stands or binding the
    // values fails (the resolving way then gives the error).
    bool openPlanned(PreparedSelect& select, KeyCondition& condition, Connection& connection);
    // Hands the rows the engine's lookup found (their values in found_) to
    // take(row, location), true when it took the row; the first taken row's
    // values stand for its first read when keepFirst, while the database's
    // change count is still `changes` (its count after the lookup). False
    // when no index served (nothing was found).
    template <typename Take>
    bool takeFound(const KeyLookup& hits, std::uint64_t changes, bool keepFirst, Take&& take);
    void sizeEdits(); // the edit buffer for the opened fields
    // Runs a bound statement over the table (the candidate rows through an
    // index or a scan, the ORDER BY) and takes its result columns.
    void run(Database& db, const TableInfo& info, const TableDef& def, const BoundSelect& bound,
             std::shared_ptr<const ResultShape> shape);
    // The whole table's keyset in ORDER BY order from its primary key, when
    // the key's index gives that order (see the definition).
    bool keysetByPrimaryKey(Database& db, const TableInfo& info, const TableDef& def,
                            const BoundSelect& bound);
    void reset();
    void requireOpen() const;
    std::size_t fieldIndex(int index) const;
    // The field's position when the current row may be assigned, else the
    // refusal setField raises.
    std::size_t assignableField(int index) const;
    int fieldPosition(const std::string& name) const;
    void savePending(); // before a move: ADO saves pending changes
    long rowCount() const;
    const std::vector<Value>& currentRow() const;
    // The database the rows were read from; ObjectClosed once it is gone.
    Database& readDatabase() const;
    Database* writableDatabase() const; // NotUpdatable when rows cannot be written

    bool open_ = false;
    // Expires with the connection's database. Kept from one opening to the
    // next while the connection's database stays the same (a lookup per row
    // then changes no reference count); only read while open_.
    std::weak_ptr<Database> database_;
    // The same database, used only after database_ was seen unexpired: the
    // check is a plain load, where a lock per value read would be two atomic
    // count changes. A recordset is used by one thread, which does not close
    // the connection in the middle of a read.
    Database* db_ = nullptr;
    std::string table_;                // the table as the catalog names it
    bool linked_ = false;
    // The result columns; kept when closed, so that the next opening of the
    // same SELECT takes no new reference (read only while open_).
    std::shared_ptr<const ResultShape> shape_;
    RowList keyset_; // the selected rows (and those added)
    // Scratch: the values of rows found through an index. Their room is
    // kept from one lookup to the next, and traded with cachedRow_'s.
    std::vector<std::vector<Value>> found_;
    KeyLookup hits_; // scratch: the last lookup's answer, its row list's room kept
    std::vector<KeyValue> lookup_;             // scratch: the keys handed to the engine's lookup
    std::optional<Value> count_;               // COUNT(*): the one value of the one row
    bool usedIndex_ = false;
    long position_ = 0;                // -1 is BOF, the row count is EOF
    mutable long cachedPosition_ = -1; // the row held in cachedRow_ (-1: none)
    mutable std::vector<Value> cachedRow_;
    // cachedRow_ was taken at the opening, not read yet: it stands only
    // while the connection's change count is still cachedChanges_.
    mutable bool prefilled_ = false;
    std::uint64_t cachedChanges_ = 0;
    EditMode editMode_ = EditMode::None;
    std::vector<std::optional<Variant>> edits_; // per field: the assigned value
    long addedFrom_ = 0;                        // the position before AddNew
    bool addedFromDeleted_ = false;             // and whether it was a deleted row
    bool currentDeleted_ = false;               // the current row was deleted; position_ is the next one
    std::size_t tableColumns_ = 0;              // the table's columns (a new row's values)
};

} // namespace jet::ado
