// AdoRecordset: runs a SELECT over the engine's table cursor and serves the
// selected rows with ADO's cursor rules.
//
// Relies on: AdoRecordset.h, SqlParser.h, AccessFile.h.
// Guarantees: see AdoRecordset.h.
#include "AdoRecordset.h"

#include "AdoCatalog.h"
#include "SqlParser.h"
#include "TextCollation.h"

#include <algorithm>
#include <numeric>

namespace jet::ado {
namespace {

// The engine's cursor as a row for the evaluator.
class CursorRow : public RowView {
public:
    // Holds a reference, not a copy, so each value call reads the cursor's current row; the cursor
    // must outlive this view.
    explicit CursorRow(const TableCursor& c) : cursor_(c) {}
    const Value& value(std::size_t column) const override { return cursor_.value(column); }

private:
    const TableCursor& cursor_;
};

} // namespace

Recordset::Recordset() = default;
Recordset::~Recordset() = default;

// The cursor and lock types are accepted and ignored, so every result is built the same way.
void Recordset::open(const std::string& sql, Connection& connection, CursorType, LockType, int options) {
    // The option is checked before close(), so a refused option leaves an already open result as
    // it was; every later failure leaves the recordset closed.
    if (options != kCommandText)
        throw AdoError(ErrorCode::UnsupportedSql,
                       "only command texts can be opened (option " + std::to_string(options) + ")");
    close();
    Database& db = connection.database();

    SelectStatement statement;
    try {
        statement = parseSelect(sql);
    } catch (const SqlError& e) {
        throw AdoError(ErrorCode::UnsupportedSql, e.what());
    }
    // With no table of that name, the saved queries are searched with textEquals, so a saved
    // query's name is refused as unsupported rather than reported as a missing table.
    const TableInfo* info = db.findTable(statement.table);
    if (!info) {
        const std::vector<SavedQuery>* queries = nullptr;
        try {
            // Reading the saved queries can itself fail; that failure is reported as a damaged
            // file at db.path().
            queries = &db.queries();
        } catch (const Error& e) {
            throw AdoError(ErrorCode::CorruptFile, db.path(), e.what());
        }
        for (const auto& q : *queries)
            if (textEquals(fromUtf8(q.name), fromUtf8(statement.table)))
                throw AdoError(ErrorCode::UnsupportedSql, "reading rows of the saved query '" + q.name + "'");
        throw AdoError(ErrorCode::UnknownTable, statement.table);
    }
    // Set before the try so that an engine failure below is blamed on the link (LinkUnreachable
    // with the table name) for linked tables and on the file (CorruptFile) otherwise.
    const bool linked = info->kind == TableKind::Linked || info->kind == TableKind::LinkedOdbc;

    try {
        const TableDef& def = db.tableDef(info->name);
        const BoundSelect bound(statement, def);
        std::unique_ptr<TableCursor> cursor = db.openCursor(info->name);
        // row is built once and follows the cursor, so matches(row) and sortKey(row) see the row
        // that next() has just reached.
        const CursorRow row(*cursor);

        // COUNT(*) keeps no table rows: matches are counted and served as one row of one Long
        // column named Expr1000; e.g. 7 matches among 10 rows give the single value 7.
        if (bound.isCount()) {
            std::int64_t count = 0;
            while (cursor->next())
                if (bound.matches(row)) ++count;
            Column c;
            c.name = "Expr1000";
            c.typeCode = static_cast<std::uint8_t>(ColumnType::Long);
            columns_ = {c};
            Value v;
            v.data = count;
            rows_.push_back({v});
        } else {
            // The result columns are the table's columns at the output positions, in the order
            // bound.outputColumns() gives them.
            for (std::size_t i : bound.outputColumns())
                columns_.push_back(def.columns[i]);
            std::vector<BoundSelect::SortKey> keys;
            while (cursor->next()) {
                if (!bound.matches(row)) continue;
                std::vector<Value> values;
                values.reserve(bound.outputColumns().size());
                for (std::size_t i : bound.outputColumns())
                    values.push_back(cursor->value(i));
                // A sort key is pushed only for a kept row, so keys[k] belongs to rows_[k] for
                // every k.
                if (bound.hasOrder()) keys.push_back(bound.sortKey(row));
                rows_.push_back(std::move(values));
            }
            if (bound.hasOrder()) {
                // Sorts positions rather than rows, then moves each row once into its place;
                // stable_sort keeps equal keys in read order, e.g. keys 2, 1, 2 on rows A, B, C
                // give B, A, C.
                std::vector<std::size_t> order(rows_.size());
                std::iota(order.begin(), order.end(), 0);
                std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                    return bound.compareKeys(keys[a], keys[b]) < 0;
                });
                std::vector<std::vector<Value>> sorted;
                sorted.reserve(rows_.size());
                for (std::size_t i : order)
                    sorted.push_back(std::move(rows_[i]));
                rows_ = std::move(sorted);
            }
        }
    } catch (const SqlError& e) {
        // close() discards the columns and rows gathered before the failure, so a partial result
        // is not left behind.
        close();
        throw AdoError(ErrorCode::UnsupportedSql, e.what());
    } catch (const Error& e) {
        close();
        if (linked) throw AdoError(ErrorCode::LinkUnreachable, info->name, e.what());
        throw AdoError(ErrorCode::CorruptFile, db.path(), e.what());
    }
    // The names are filled only after success; the position starts at the first row, which with no
    // rows is already EOF.
    for (const auto& c : columns_)
        names_.push_back(c.name);
    open_ = true;
    position_ = 0;
}

void Recordset::close() {
    open_ = false;
    columns_.clear();
    names_.clear();
    rows_.clear();
    position_ = 0;
}

// Called first by the accessors and moves, so on a closed recordset they throw ObjectClosed before
// any range or position check.
void Recordset::requireOpen() const {
    if (!open_) throw AdoError(ErrorCode::ObjectClosed, {});
}

long Recordset::recordCount() const {
    requireOpen();
    return static_cast<long>(rows_.size());
}

int Recordset::fieldCount() const {
    requireOpen();
    return static_cast<int>(columns_.size());
}

// Checks a position before it is used as an index; e.g. with 3 columns both 3 and -1 throw
// FieldOutOfRange with the number as text.
std::size_t Recordset::fieldIndex(int index) const {
    requireOpen();
    if (index < 0 || static_cast<std::size_t>(index) >= columns_.size())
        throw AdoError(ErrorCode::FieldOutOfRange, std::to_string(index));
    return static_cast<std::size_t>(index);
}

const std::string& Recordset::fieldName(int index) const {
    return names_[fieldIndex(index)];
}

int Recordset::fieldType(int index) const {
    return columnTypeCode(columns_[fieldIndex(index)]);
}

// The position is checked before the current row, so a bad position reports FieldOutOfRange even
// at EOF.
Variant Recordset::field(int index) const {
    const std::size_t i = fieldIndex(index);
    if (eof() || bof()) throw AdoError(ErrorCode::NoCurrentRecord, {});
    return Variant::fromValue(rows_[static_cast<std::size_t>(position_)][i], columns_[i]);
}

// The first name that textEquals matches wins, and its value comes through field(int), which adds
// the current-row check.
Variant Recordset::field(const std::string& name) const {
    requireOpen();
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (textEquals(fromUtf8(names_[i]), fromUtf8(name))) return field(static_cast<int>(i));
    throw AdoError(ErrorCode::FieldOutOfRange, "'" + name + "'");
}

bool Recordset::eof() const {
    requireOpen();
    return position_ >= static_cast<long>(rows_.size());
}

// BOF at -1, and also whenever there are no rows, so an empty result is at BOF and EOF at once.
bool Recordset::bof() const {
    requireOpen();
    return position_ < 0 || rows_.empty();
}

// n = 0 returns without a check. A forward move at EOF, a backward move at -1 or any move with no
// rows throws; otherwise the result is clamped to -1..row count, e.g. with 3 rows at 1, move(5)
// stops at 3 (EOF) and move(-5) at -1 (BOF).
void Recordset::move(long n) {
    requireOpen();
    if (n == 0) return;
    if (rows_.empty() || (n > 0 && eof()) || (n < 0 && position_ < 0))
        throw AdoError(ErrorCode::NoCurrentRecord, {});
    position_ = std::clamp(position_ + n, -1L, static_cast<long>(rows_.size()));
}

void Recordset::moveNext() {
    move(1);
}
void Recordset::movePrevious() {
    move(-1);
}

// Nothing is checked against the rows, so with none this still succeeds and leaves the recordset
// at BOF and EOF together.
void Recordset::moveFirst() {
    requireOpen();
    position_ = 0;
}

void Recordset::moveLast() {
    requireOpen();
    // With no rows the last row is taken as 0, the same position moveFirst gives.
    position_ = rows_.empty() ? 0 : static_cast<long>(rows_.size()) - 1;
}

void Recordset::addNew() {
    // requireOpen comes first, so on a closed recordset these four operations report ObjectClosed
    // instead of NotSupportedYet.
    requireOpen();
    throw AdoError(ErrorCode::NotSupportedYet, "Adding rows (AddNew)");
}
void Recordset::update() {
    requireOpen();
    throw AdoError(ErrorCode::NotSupportedYet, "Saving rows (Update)");
}
void Recordset::cancelUpdate() {
    requireOpen();
    throw AdoError(ErrorCode::NotSupportedYet, "Cancelling row changes (CancelUpdate)");
}
void Recordset::deleteCurrent() {
    requireOpen();
    throw AdoError(ErrorCode::NotSupportedYet, "Deleting rows (Delete)");
}

} // namespace jet::ado
