// AdoRecordset: the rows of a SELECT statement over one table, with the
// cursor moves, record count and field access of a keyset cursor.
//
// Opening runs the statement at once and keeps its keyset: the locations of
// the selected rows, in ORDER BY order (stable: rows that compare equal keep
// their stored order). The values are read from the engine when a field of
// the current row is asked for (one row at a time is kept). RecordCount is
// exact and moves are free in both directions; memory grows with the number
// of selected rows (a location each), not with their values.
// A WHERE made only of column = constant equalities is answered through the
// table's index whose leading columns they cover, when there is one and the
// constants can be encoded as the index stores them (usedIndex() says so);
// every row found is still checked against the whole WHERE. Otherwise the
// table is scanned.
//
// Relies on: AdoConnection (the database), SqlParser (grammar and
// evaluation), AdoVariant (field values).
// Guarantees: every failure is AdoError. Writing operations (AddNew, Update,
// CancelUpdate, Delete) throw AdoError(NotSupportedYet) until the engine
// writes. A recordset is used by one thread; its connection must outlive it
// and stay open while fields are read.
#pragma once

#include "AdoConnection.h"
#include "AdoVariant.h"

#include <memory>
#include <optional>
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

    // Whether the rows were found through an index (see above).
    bool usedIndex() const { return usedIndex_; }

private:
    void requireOpen() const;
    std::size_t fieldIndex(int index) const;
    long rowCount() const;
    const std::vector<Value>& currentRow() const;

    bool open_ = false;
    Connection* connection_ = nullptr;
    std::string table_; // the table as the catalog names it
    bool linked_ = false;
    std::vector<Column> columns_;     // the result columns
    std::vector<std::string> names_;  // their names
    std::vector<std::size_t> output_; // their positions in the table's rows
    std::vector<RowLocation> keyset_; // the selected rows
    std::optional<Value> count_;      // COUNT(*): the one value of the one row
    bool usedIndex_ = false;
    long position_ = 0;                // -1 is BOF, the row count is EOF
    mutable long cachedPosition_ = -1; // the row held in cachedRow_ (-1: none)
    mutable std::vector<Value> cachedRow_;
};

} // namespace jet::ado
