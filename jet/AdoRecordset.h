// AdoRecordset: the rows of a SELECT statement over one table, with the
// cursor moves, record count and field access of a keyset cursor.
//
// Opening runs the statement at once: the table is read through the engine's
// full-table cursor, the WHERE condition picks the rows, ORDER BY sorts them
// (stable: rows that compare equal keep their stored order), and the chosen
// columns of every selected row are kept. The row set is then fixed, which is
// what a keyset cursor over a file nobody else writes shows: RecordCount is
// exact, moves are free in both directions. Memory grows with the selected
// rows' values; the pages themselves stay in the engine's bounded cache.
// A WHERE made only of key equalities is answered by the same scan: the
// engine offers no index lookups yet (usedIndex() says which way was taken).
//
// Relies on: AdoConnection (the database), SqlParser (grammar and
// evaluation), AdoVariant (field values).
// Guarantees: every failure is AdoError. Writing operations (AddNew, Update,
// CancelUpdate, Delete) throw AdoError(NotSupportedYet) until the engine
// writes. A recordset is used by one thread; its connection must outlive it.
#pragma once

#include "AdoConnection.h"
#include "AdoVariant.h"

#include <memory>
#include <string>
#include <vector>

namespace jet::ado {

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
    void close();
    ObjectState state() const { return open_ ? ObjectState::Open : ObjectState::Closed; }

    long recordCount() const;
    int fieldCount() const;
    const std::string& fieldName(int index) const;
    int fieldType(int index) const; // the column's type code (see AdoCatalog.h)
    // The field of the current row. Throws NoCurrentRecord at BOF/EOF,
    // FieldOutOfRange for a bad position or name (names in any case).
    Variant field(int index) const;
    Variant field(const std::string& name) const;

    bool eof() const;
    bool bof() const;
    // Moves as ADO does: MoveNext at EOF and MovePrevious at BOF are errors;
    // Move(n) past either end stops at EOF or BOF.
    void move(long n);
    void moveNext();
    void movePrevious();
    void moveFirst();
    void moveLast();

    EditMode editMode() const { return EditMode::None; }
    void addNew();
    void update();
    void cancelUpdate();
    void deleteCurrent();

    bool usedIndex() const { return false; }

private:
    void requireOpen() const;
    std::size_t fieldIndex(int index) const;

    bool open_ = false;
    std::vector<Column> columns_;    // the result columns
    std::vector<std::string> names_; // their names
    std::vector<std::vector<Value>> rows_;
    long position_ = 0; // -1 is BOF, rows_.size() is EOF
};

} // namespace jet::ado
