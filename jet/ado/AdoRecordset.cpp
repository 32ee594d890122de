// AdoRecordset: runs a SELECT through the engine (an index lookup for key
// equalities, else a table scan), keeps the selected rows' locations and
// serves them with ADO's cursor rules, reading values on demand.
//
// Relies on: AdoRecordset.h, SqlParser.h, Database.h.
// Guarantees: see AdoRecordset.h.
#include "ado/AdoRecordset.h"

#include "ado/AdoCatalog.h"
#include "ado/AdoFieldConversion.h"
#include "common/NameRule.h"
#include "common/TextCollation.h"
#include "sql/SqlParser.h"
#include "table/ScanCursor.h"

#include <algorithm>
#include <numeric>

namespace jet::ado {
namespace {

// The engine's cursor as a row for the evaluator.
class CursorRow : public RowView {
public:
    explicit CursorRow(const TableCursor& c) : cursor_(c) {}
    const Value& value(std::size_t column) const override { return cursor_.value(column); }

private:
    const TableCursor& cursor_;
};

} // namespace

Recordset::Recordset() = default;
Recordset::~Recordset() = default;

void Recordset::open(const std::string& sql, Connection& connection, CursorType, LockType, int options) {
    if (options != kCommandText)
        throw AdoError(ErrorCode::UnsupportedSql,
                       "only command texts can be opened (option " + std::to_string(options) + ")");
    close();
    SelectStatement statement;
    try {
        statement = parseSelect(sql);
    } catch (const SqlError& e) {
        throw AdoError(ErrorCode::UnsupportedSql, e.what());
    }
    openParsed(std::move(statement), connection);
}

// The SELECT text is parsed once per connection (Connection::parsedSelect);
// only the condition is parsed for each opening. A condition this way does
// not take (one that the whole text would read differently, or not at
// all) is left to the whole text, so results and messages are the same.
void Recordset::openWhere(const std::string& select, const std::string& condition, Connection& connection) {
    close();
    SelectStatement statement;
    try {
        std::shared_ptr<const SelectStatement> prepared = connection.parsedSelect(select);
        if (prepared->where || !prepared->orderBy.empty())
            throw SqlError("the statement has its own WHERE or ORDER BY");
        statement.projection = prepared->projection;
        statement.columns = prepared->columns;
        statement.table = prepared->table;
        statement.where = parseCondition(condition);
    } catch (const SqlError&) {
        open(select + " WHERE " + condition, connection);
        return;
    }
    openParsed(std::move(statement), connection);
}

PreparedSelect::PreparedSelect(std::string select) : text_(std::move(select)) {}
PreparedSelect::~PreparedSelect() = default;

// Reads the table's definition and runs body over it; a statement the
// table refuses or a read that fails leaves the recordset closed, with the
// error the caller would get from a whole-text open.
template <typename Body>
void Recordset::openTable(Connection& connection, const TableInfo& info, Body&& body) {
    Database& db = connection.database();
    const bool linked = info.kind == TableKind::Linked || info.kind == TableKind::LinkedOdbc;
    try {
        body(db, db.tableDef(info.name));
    } catch (const SqlError& e) {
        reset();
        throw AdoError(ErrorCode::UnsupportedSql, e.what());
    } catch (const Error& e) {
        reset();
        throw classifyReadError(db.path(), info.name, linked, e);
    }
    if (!connection.isOpenDatabase(database_)) database_ = connection.databaseHandle();
    db_ = &db;
    sizeEdits();
    table_ = info.name;
    linked_ = linked;
    open_ = true;
    position_ = 0;
}

// With no change pending every assigned value is gone (update, cancelUpdate,
// deleteCurrent and reset drop them), so only the number of fields is set.
void Recordset::sizeEdits() {
    if (edits_.size() != shape_->columns.size()) edits_.assign(shape_->columns.size(), std::nullopt);
}

// As above, and the result columns are resolved once per definition of the
// table: only the condition is parsed and bound for each opening. Anything
// out of the ordinary (a statement of its own WHERE or ORDER BY, a table
// that is not there, a condition that does not parse) goes the whole
// text's way, for the same result and message.
bool Recordset::preparePlain(PreparedSelect& select, Connection& connection) {
    if (!select.statement_) {
        try {
            select.statement_ = connection.parsedSelect(select.text_);
            select.plain_ = !select.statement_->where && select.statement_->orderBy.empty() &&
                            select.statement_->projection != SelectStatement::Projection::Count;
        } catch (const SqlError&) {
            select.statement_ = std::make_shared<const SelectStatement>();
            select.plain_ = false;
        }
    }
    return select.plain_;
}

void Recordset::openWhere(PreparedSelect& select, const std::string& condition, Connection& connection) {
    close();
    std::unique_ptr<Condition> where;
    if (preparePlain(select, connection)) {
        try {
            where = parseCondition(condition);
        } catch (const SqlError&) {
        }
    }
    const TableInfo* info = where ? connection.database().findTable(select.statement_->table) : nullptr;
    if (!info) {
        open(select.text_ + " WHERE " + condition, connection);
        return;
    }
    openPrepared(select, connection, *info,
                 [&](const TableDef& def) { return BoundSelect::whereOnly(where.get(), def); });
}

bool Recordset::openWhere(PreparedSelect& select, KeyCondition& condition, Connection& connection) {
    close();
    if (openPlanned(select, condition, connection)) return true;
    KeyCondition::Plan& plan = condition.plan_;
    plan.def = nullptr;
    if (!preparePlain(select, connection)) return false;
    Database& db = connection.database();
    const TableInfo* info = db.findTable(select.statement_->table);
    if (!info) return false;
    const TableDef* resolved = nullptr;
    std::uint64_t changes = 0;
    condition.loadValues();
    openPrepared(select, connection, *info, [&](const TableDef& def) -> const BoundSelect& {
        const BoundSelect& bound = condition.bound(def);
        // The definition and the catalog entry stand while the change count
        // does (a catalog reload counts); read after they were resolved.
        changes = db.changeCount();
        resolved = &def;
        return bound;
    });
    // Kept for the next opening: a local table whose condition binds by
    // terms, opened through the kept shape of this definition.
    if (!linked_ && condition.bound_ && condition.bound_->termCount() == condition.keys_.size() &&
        select.shape_ && select.shape_->serial == resolved->serial) {
        plan.terms.resize(condition.keys_.size());
        for (std::size_t i = 0; i < condition.keys_.size(); ++i) {
            plan.terms[i] = &resolved->columns[condition.bound_->termColumn(i)];
            condition.keys_[i].column = plan.terms[i]->name;
        }
        plan.handle = database_;
        plan.db = db_;
        plan.changes = changes;
        plan.select = &select;
        plan.serial = resolved->serial;
        plan.table = table_;
        plan.def = resolved;
    }
    return true;
}

// What the resolving way does for the same values, less what the plan
// holds: the table and its definition, the result columns, the columns of
// the terms and the lookup's names. Safe while the plan stands: the
// database is the one it was made in (the handle's owner, not an address
// that a new database might reuse), and nothing that could change the
// catalog or a definition happened since (the change count; a structure
// change committed by another connection is read by the engine's next
// entry point, which counts it - the lookup below then checks again and
// leaves the opening to the resolving way). A definition given out stays
// readable while its database is open.
bool Recordset::openPlanned(PreparedSelect& select, KeyCondition& condition, Connection& connection) {
    KeyCondition::Plan& plan = condition.plan_;
    if (!plan.def || plan.select != &select || !connection.isOpenDatabase(plan.handle) || !select.shape_ ||
        select.shape_->serial != plan.serial)
        return false;
    if (plan.db->changeCount() != plan.changes) {
        // Rows were written (a synchronisation writes between its lookups):
        // the plan stands while the table's definition is still the one it
        // was made over - a catalog read again gives every definition a new
        // serial. The count is taken after the definition was asked for.
        try {
            Database& db = *plan.db;
            const TableInfo* info = db.findTable(plan.table);
            if (!info || info->name != plan.table || info->kind == TableKind::Linked ||
                info->kind == TableKind::LinkedOdbc)
                return false;
            const TableDef& def = db.tableDef(info->name);
            if (&def != plan.def || def.serial != plan.serial) return false;
            plan.changes = db.changeCount();
        } catch (const Error&) {
            return false; // the resolving way raises it
        }
    }
    const TableDef& def = *plan.def;
    BoundSelect& bound = *condition.bound_;
    const std::vector<KeyValue>* keys = &condition.keys_;
    // The terms' columns as the plan resolved them: the definition is the
    // plan's (checked above), in which the bound terms name those columns.
    const Column* const* termColumns = plan.terms.data();
    const KeyValue* const keyValues = condition.keys_.data();
    const std::size_t termCount = condition.keys_.size();
    bool all = true;
    for (std::size_t i = 0; i < termCount && all; ++i)
        all = BoundSelect::narrows(*termColumns[i], keyValues[i].value);
    // The terms take the new values where a row is checked against them: a
    // value the terms refuse leaves the opening to the resolving way, which
    // binds them whole and raises it.
    const auto rebind = [&] {
        try {
            for (std::size_t i = 0; i < condition.keys_.size(); ++i)
                bound.rebindTerm(i, condition.keys_[i].value, def);
            return true;
        } catch (const SqlError&) {
            condition.boundSerial_ = 0;
            plan.def = nullptr;
            return false;
        }
    };
    if (!all) {
        if (!rebind()) return false;
        // Only the equalities of the column's own kind go to the lookup
        // (see run).
        std::vector<KeyValue>& some = condition.someKeys_;
        some.clear();
        for (std::size_t i = 0; i < condition.keys_.size(); ++i)
            if (BoundSelect::narrows(def.columns[bound.termColumn(i)], condition.keys_[i].value))
                some.push_back(condition.keys_[i]);
        keys = &some;
    }
    Database& db = *plan.db;
    bool found = false;
    // Stale: the plan no longer stands, or the engine failed; either way the
    // opening is left to the resolving way, which reads the catalog and the
    // definition first, as it always does, and raises what fails.
    bool stale = false;
    try {
        // The engine's entry points read a structure change another
        // connection committed, which moves the change count: checked before
        // any row is matched with the terms bound over the plan's definition.
        if (!keys->empty()) {
            db.findRows(plan.table, *keys, false, found_, hits_);
            stale = db.changeCount() != plan.changes;
            // When every term narrows, the lookup was handed every term and
            // returns only rows equal to all of them (keyValueEquals: whole
            // numbers exactly, text by the column's sort key - the relations
            // the bound terms test), so each row it returns satisfies the
            // whole condition, and the terms are neither bound nor run for
            // it. Otherwise the rows are checked against the whole condition.
            if (!stale && all)
                found = takeFound(hits_, plan.changes, true, [&](const RowView&, RowLocation at) {
                    keyset_.push_back(at);
                    return true;
                });
            else if (!stale)
                found = takeFound(hits_, plan.changes, true, [&](const RowView& row, RowLocation at) {
                    if (!bound.matches(row)) return false;
                    keyset_.push_back(at);
                    return true;
                });
        }
        if (!stale && !found && all && !rebind()) {
            reset();
            return false;
        }
        if (!stale && !found) {
            std::unique_ptr<TableCursor> cursor = db.openCursor(plan.table);
            stale = db.changeCount() != plan.changes;
            const CursorRow row(*cursor);
            while (!stale && cursor->next())
                if (bound.matches(row)) keyset_.push_back(cursor->location());
        }
    } catch (const Error&) {
        stale = true;
    }
    if (stale) {
        reset();
        plan.def = nullptr;
        return false;
    }
    usedIndex_ = found;
    if (shape_ != select.shape_) shape_ = select.shape_;
    if (db_ != plan.db || !connection.isOpenDatabase(database_)) database_ = plan.handle;
    db_ = plan.db;
    tableColumns_ = def.columns.size();
    sizeEdits();
    if (table_ != plan.table) table_ = plan.table;
    linked_ = false;
    open_ = true;
    position_ = 0;
    return true;
}

template <typename Bind>
void Recordset::openPrepared(PreparedSelect& select, Connection& connection, const TableInfo& info,
                             Bind&& bind) {
    openTable(connection, info, [&](Database& db, const TableDef& def) {
        std::shared_ptr<const ResultShape> shape = select.shape_;
        if (!shape || shape->serial != def.serial) {
            auto made = std::make_shared<ResultShape>();
            const BoundSelect columns(*select.statement_, def);
            made->output = columns.outputColumns();
            for (std::size_t i : made->output) {
                made->columns.push_back(def.columns[i]);
                made->names.push_back(def.columns[i].name);
            }
            made->serial = def.serial;
            shape = select.shape_ = std::move(made);
        }
        tableColumns_ = def.columns.size();
        run(db, info, def, bind(def), std::move(shape));
    });
}

KeyCondition::KeyCondition(const std::vector<std::string>& columns) {
    for (const std::string& name : columns) {
        auto term = std::make_unique<Condition>();
        term->kind = Condition::Kind::Compare;
        term->op = CompareOp::Equal;
        term->column = name;
        terms_.push_back(term.get());
        keys_.push_back({name, Value()});
        if (!tree_) {
            tree_ = std::move(term);
            continue;
        }
        auto both = std::make_unique<Condition>();
        both->kind = Condition::Kind::And;
        both->left = std::move(tree_);
        both->right = std::move(term);
        tree_ = std::move(both);
    }
    if (!tree_) throw AdoError(ErrorCode::IllegalOperation, "A key condition", "it names no column");
}

KeyCondition::~KeyCondition() = default;

const BoundSelect& KeyCondition::bound(const TableDef& def) {
    if (bound_ && boundSerial_ == def.serial) {
        boundSerial_ = 0; // until the values are bound
        bound_->rebindWhere(*tree_, def);
    } else {
        plan_.def = nullptr; // its terms were in the BoundSelect dropped here
        bound_.reset();
        boundSerial_ = 0;
        bound_ = std::make_unique<BoundSelect>(BoundSelect::whereOnly(tree_.get(), def));
    }
    boundSerial_ = def.serial;
    return *bound_;
}

const std::string& KeyCondition::column(std::size_t i) const {
    return terms_.at(i)->column;
}

Value& KeyCondition::value(std::size_t i) {
    return keys_.at(i).value;
}

void KeyCondition::loadValues() {
    for (std::size_t i = 0; i < terms_.size(); ++i)
        terms_[i]->constant = keys_[i].value;
}

void Recordset::openParsed(SelectStatement statement, Connection& connection) {
    Database& db = connection.database();
    const TableInfo* info = db.findTable(statement.table);
    if (!info) {
        const std::vector<SavedQuery>* queries = nullptr;
        try {
            queries = &db.queries();
        } catch (const Error& e) {
            throw AdoError(ErrorCode::CorruptFile, db.path(), e.what());
        }
        for (const auto& q : *queries)
            if (sameName(q.name, statement.table))
                throw AdoError(ErrorCode::UnsupportedSql, "reading rows of the saved query '" + q.name + "'");
        throw AdoError(ErrorCode::UnknownTable, statement.table);
    }
    openTable(connection, *info, [&](Database& db, const TableDef& def) {
        tableColumns_ = def.columns.size();
        const BoundSelect bound(statement, def);
        auto shape = std::make_shared<ResultShape>();
        if (bound.isCount()) {
            Column c;
            c.name = "Expr1000";
            c.typeCode = static_cast<std::uint8_t>(ColumnType::Long);
            shape->columns = {c};
        } else {
            for (std::size_t i : bound.outputColumns())
                shape->columns.push_back(def.columns[i]);
            shape->output = bound.outputColumns();
        }
        for (const auto& c : shape->columns)
            shape->names.push_back(c.name);
        shape->serial = def.serial;
        run(db, *info, def, bound, std::move(shape));
    });
}

void Recordset::run(Database& db, const TableInfo& info, const TableDef& def, const BoundSelect& bound,
                    std::shared_ptr<const ResultShape> shape) {
    // The candidate rows: through an index for key equalities, else every
    // row. Without an order they are the keyset as found, gathered in place
    // (empty after the close before every opening).
    std::vector<RowLocation> ordered;
    keyset_.clear();
    std::vector<BoundSelect::SortKey> keys;
    std::int64_t count = 0;
    auto take = [&](const RowView& row, RowLocation at) {
        if (!bound.matches(row)) return false;
        ++count;
        if (bound.isCount()) return false;
        if (!bound.hasOrder()) {
            keyset_.push_back(at);
            return true;
        }
        ordered.push_back(at);
        keys.push_back(bound.sortKey(row));
        return true;
    };
    bool scanned = true;
    // Only the equalities whose constant is of the column's own kind go to
    // the engine's lookup, which compares stored values exactly: a decimal
    // literal against a Currency column, say, is left to the WHERE, whose
    // comparison rules decide whether the two are equal.
    if (!bound.narrowingEqualities().empty()) {
        // Made in the room of the last opening's keys: a lookup per row
        // then allocates no names.
        std::vector<KeyValue>& lookup = lookup_;
        lookup.resize(bound.narrowingEqualities().size());
        for (std::size_t i = 0; i < lookup.size(); ++i) {
            const auto& eq = bound.narrowingEqualities()[i];
            lookup[i].column = def.columns[eq.column].name;
            lookup[i].value = eq.constant;
        }
        const bool linked = info.kind == TableKind::Linked || info.kind == TableKind::LinkedOdbc;
        // Without a fitting index the scan below serves the WHERE itself, so
        // the engine is not asked to scan for the keys first. The rows found
        // come with their values, decoded once.
        db.findRows(info.name, lookup, false, found_, hits_);
        const KeyLookup& hits = hits_;
        if (takeFound(hits, db.changeCount(), !bound.hasOrder() && !bound.isCount() && !linked, take)) {
            scanned = false;
            usedIndex_ = true;
        }
    }
    if (scanned && bound.isCount() && !bound.hasWhere()) {
        // Every live row counts: the engine counts them without reading
        // their values (a synchronisation counts both sides of every table).
        count = static_cast<std::int64_t>(db.rowCount(info.name));
        scanned = false;
    }
    // Already in order: no sort after it.
    bool inOrder = false;
    if (scanned && bound.hasOrder() && !bound.hasWhere() && !bound.isCount() &&
        keysetByPrimaryKey(db, info, def, bound)) {
        scanned = false;
        inOrder = true;
        usedIndex_ = true;
    }
    if (scanned) {
        std::unique_ptr<TableCursor> cursor = db.openCursor(info.name);
        // An order alone reads only its own columns of each row: the rows
        // are read whole later, in that order (a synchronisation sorts
        // whole tables by their key).
        if (bound.hasOrder() && !bound.hasWhere() && !bound.isCount())
            if (auto* scan = dynamic_cast<ScanCursor*>(cursor.get())) scan->onlyColumns(bound.orderColumns());
        const CursorRow row(*cursor);
        while (cursor->next())
            take(row, cursor->location());
    }

    if (bound.isCount()) {
        Value v;
        v.data = count;
        count_ = v;
    } else if (bound.hasOrder() && !inOrder) {
        std::vector<std::size_t> order(ordered.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return bound.compareKeys(keys[a], keys[b]) < 0;
        });
        for (std::size_t i : order)
            keyset_.push_back(ordered[i]);
    }
    shape_ = std::move(shape);
}

// The whole table in the ascending order of its one whole-number column,
// read from the primary key over that column alone: its entries are the
// rows in exactly the order a sort would give them (a whole number's key
// bytes order as the number, and the key has neither NULLs nor equal
// values, so no tie waits for the stored order). A synchronisation reads
// each table so. The keyset is taken only when the index holds as many
// entries as the table has live rows, each at a row of its own: the index
// then names every row, and a row it would miss would leave an entry at a
// deleted row, which reading refuses. False, the keyset left empty, when
// the order, the table or its index does not qualify.
bool Recordset::keysetByPrimaryKey(Database& db, const TableInfo& info, const TableDef& def,
                                   const BoundSelect& bound) {
    const std::vector<std::size_t> columns = bound.orderColumns();
    if (info.kind != TableKind::User || columns.size() != 1 || !bound.orderAscending() ||
        columns[0] >= def.columns.size())
        return false;
    const Column& column = def.columns[columns[0]];
    const ColumnTypeFacts* facts = columnTypeFacts(column.typeCode);
    if (!facts || facts->keyForm != KeyForm::Integer) return false;
    const Index* primary = nullptr;
    for (const Index& index : def.indexes)
        if (index.primary && index.unique && index.columns.size() == 1 && index.columns[0].ascending &&
            index.columns[0].name == column.name && index.rootPage != 0)
            primary = &index;
    if (!primary) return false;
    // An index that cannot be read leaves the order to the sort.
    try {
        const std::uint64_t rows = db.rowCount(info.name);
        std::vector<RowLocation> located;
        located.reserve(static_cast<std::size_t>(rows));
        bool fits = true;
        for (std::unique_ptr<IndexCursor> walk = db.openIndex(info.name, primary->name);
             fits && walk->next();) {
            fits = located.size() < rows;
            if (fits) located.push_back(walk->location());
        }
        if (!fits || located.size() != rows) return false;
        std::vector<RowLocation> distinct(located);
        std::sort(distinct.begin(), distinct.end());
        if (std::adjacent_find(distinct.begin(), distinct.end()) != distinct.end()) return false;
        keyset_.assign(located);
        return true;
    } catch (const Error&) {
        return false;
    }
}

template <typename Take>
bool Recordset::takeFound(const KeyLookup& hits, std::uint64_t changes, bool keepFirst, Take&& take) {
    if (!hits.usedIndex()) return false;
    bool kept = !keepFirst;
    for (std::size_t i = 0; i < hits.rows.size(); ++i) {
        if (!take(ValuesRow(found_[i]), hits.rows[i]) || kept) continue;
        // The first row's values stand for its first read while this
        // connection changes nothing (currentRow checks): a lookup by key
        // then decodes the row it found once. Traded rather than moved, so
        // that the room of the two rows' values circulates between lookups.
        cachedRow_.swap(found_[i]);
        cachedPosition_ = 0;
        cachedChanges_ = changes;
        prefilled_ = true;
        kept = true;
    }
    // The room of a few rows is kept; a lookup that found many lets theirs go.
    constexpr std::size_t kKeptRows = 4;
    if (found_.size() > kKeptRows) found_.resize(kKeptRows);
    return true;
}

// Everything an opening sets, as a closed recordset has it.
void Recordset::reset() {
    open_ = false;
    currentDeleted_ = false;
    addedFromDeleted_ = false;
    tableColumns_ = 0;
    // database_, table_ and shape_ stay: they are read only while open, and
    // the next opening over the same database and SELECT (a lookup per row)
    // then takes no new handle or reference and copies no name. So does
    // the room of cachedRow_, which stands for nothing once cachedPosition_
    // is -1 (the next lookup trades it for the row it finds).
    keyset_.clear();
    count_.reset();
    usedIndex_ = false;
    position_ = 0;
    cachedPosition_ = -1;
    prefilled_ = false;
    // Without a pending change no field holds an assigned value.
    if (editMode_ != EditMode::None) edits_.clear();
    editMode_ = EditMode::None;
    addedFrom_ = 0;
}

void Recordset::release() {
    if (open_ && editMode_ != EditMode::None)
        throw AdoError(ErrorCode::IllegalOperation, "Closing the recordset",
                       "a row is being edited or added; call Update or CancelUpdate first");
    reset();
}

void Recordset::close() {
    // A closed recordset is as reset() leaves it: every way out of an
    // opening that fails resets, and release() does.
    if (!open_) return;
    if (editMode_ != EditMode::None)
        throw AdoError(ErrorCode::IllegalOperation, "Closing the recordset",
                       "a row is being edited or added; call Update or CancelUpdate first");
    Database* db = !database_.expired() ? db_ : nullptr;
    reset();
    if (db) {
        try {
            db->flush();
        } catch (const Error& e) {
            throw classifyWriteError(db->path(), e);
        }
    }
}

void Recordset::requireOpen() const {
    if (!open_) throw AdoError(ErrorCode::ObjectClosed, {});
}

long Recordset::rowCount() const {
    return count_ ? 1 : static_cast<long>(keyset_.size());
}

long Recordset::recordCount() const {
    requireOpen();
    return rowCount();
}

Database& Recordset::readDatabase() const {
    if (database_.expired()) throw AdoError(ErrorCode::ObjectClosed, {});
    return *db_;
}

const std::vector<Value>& Recordset::currentRow() const {
    // Checked even for the cached row, so that a closed connection is
    // refused the same way whichever row is current.
    Database* const db = &readDatabase();
    if (prefilled_) {
        prefilled_ = false;
        if (db->changeCount() != cachedChanges_) cachedPosition_ = -1;
    }
    if (cachedPosition_ != position_) {
        try {
            cachedRow_ = db->readRow(table_, keyset_[static_cast<std::size_t>(position_)]);
        } catch (const Error& e) {
            cachedPosition_ = -1;
            throw classifyReadError(db->path(), table_, linked_, e);
        }
        cachedPosition_ = position_;
    }
    return cachedRow_;
}

int Recordset::fieldCount() const {
    requireOpen();
    return static_cast<int>(shape_->columns.size());
}

std::size_t Recordset::fieldIndex(int index) const {
    requireOpen();
    if (index < 0 || static_cast<std::size_t>(index) >= shape_->columns.size())
        throw AdoError(ErrorCode::FieldOutOfRange, std::to_string(index));
    return static_cast<std::size_t>(index);
}

const std::string& Recordset::fieldName(int index) const {
    return shape_->names[fieldIndex(index)];
}

int Recordset::fieldType(int index) const {
    return columnTypeCode(shape_->columns[fieldIndex(index)]);
}

long Recordset::fieldDefinedSize(int index) const {
    return jet::ado::fieldDefinedSize(shape_->columns[fieldIndex(index)]);
}

Variant Recordset::field(int index) const {
    const std::size_t i = fieldIndex(index);
    if (editMode_ == EditMode::Add) return edits_[i] ? *edits_[i] : Variant::null();
    if (currentDeleted_) throw AdoError(ErrorCode::RowDeleted, {});
    if (eof() || bof()) throw AdoError(ErrorCode::NoCurrentRecord, {});
    if (edits_[i]) return *edits_[i];
    if (count_) return Variant::fromValue(*count_, shape_->columns[i]);
    return Variant::fromValue(currentRow()[shape_->output[i]], shape_->columns[i]);
}

const Value* Recordset::storedField(int index, const Column*& column) const {
    const std::size_t i = fieldIndex(index);
    if (editMode_ == EditMode::Add) return nullptr;
    if (currentDeleted_) throw AdoError(ErrorCode::RowDeleted, {});
    if (eof() || bof()) throw AdoError(ErrorCode::NoCurrentRecord, {});
    if (edits_[i] || count_) return nullptr;
    const Value& stored = currentRow()[shape_->output[i]];
    column = &shape_->columns[i];
    return &stored;
}

int Recordset::fieldPosition(const std::string& name) const {
    requireOpen();
    for (std::size_t i = 0; i < shape_->names.size(); ++i)
        if (sameName(shape_->names[i], name)) return static_cast<int>(i);
    throw AdoError(ErrorCode::FieldOutOfRange, "'" + name + "'");
}

Variant Recordset::field(const std::string& name) const {
    return field(fieldPosition(name));
}

bool Recordset::eof() const {
    requireOpen();
    return editMode_ != EditMode::Add && !currentDeleted_ && position_ >= rowCount();
}

bool Recordset::bof() const {
    requireOpen();
    return editMode_ != EditMode::Add && !currentDeleted_ && (position_ < 0 || rowCount() == 0);
}

void Recordset::savePending() {
    if (editMode_ != EditMode::None) update();
}

void Recordset::move(long n) {
    requireOpen();
    savePending();
    if (currentDeleted_) {
        // position_ already names the row after the deleted one.
        currentDeleted_ = false;
        if (n > 0) --n;
        position_ += std::clamp(n, -1 - position_, rowCount() - position_);
        return;
    }
    if (rowCount() == 0 || (n >= 0 && eof()) || (n <= 0 && position_ < 0))
        throw AdoError(ErrorCode::NoCurrentRecord, {});
    // Clamped before adding: position_ + n could overflow for huge n.
    position_ += std::clamp(n, -1 - position_, rowCount() - position_);
}

void Recordset::moveNext() {
    move(1);
}
void Recordset::movePrevious() {
    move(-1);
}

void Recordset::moveFirst() {
    requireOpen();
    savePending();
    if (rowCount() == 0) throw AdoError(ErrorCode::NoCurrentRecord, {});
    currentDeleted_ = false;
    position_ = 0;
}

void Recordset::moveLast() {
    requireOpen();
    savePending();
    if (rowCount() == 0) throw AdoError(ErrorCode::NoCurrentRecord, {});
    currentDeleted_ = false;
    position_ = rowCount() - 1;
}

std::size_t Recordset::assignableField(int index) const {
    const std::size_t i = fieldIndex(index);
    if (count_) throw AdoError(ErrorCode::NotUpdatable, "it is the result of COUNT(*)");
    if (editMode_ == EditMode::None && currentDeleted_) throw AdoError(ErrorCode::RowDeleted, {});
    if (editMode_ == EditMode::None && (eof() || bof())) throw AdoError(ErrorCode::NoCurrentRecord, {});
    return i;
}

void Recordset::setField(int index, const Variant& value) {
    const std::size_t i = assignableField(index);
    edits_[i] = convertForColumn(value, shape_->columns[i]);
    if (editMode_ == EditMode::None) editMode_ = EditMode::InProgress;
}

void Recordset::setField(int index, Variant&& value) {
    const std::size_t i = assignableField(index);
    edits_[i] = convertForColumn(std::move(value), shape_->columns[i]);
    if (editMode_ == EditMode::None) editMode_ = EditMode::InProgress;
}

void Recordset::setField(const std::string& name, const Variant& value) {
    setField(fieldPosition(name), value);
}

void Recordset::setFieldText(int index, const std::string& utf8) {
    setField(index, Variant::fromText(fromUtf8(utf8)));
}

void Recordset::setFieldText(const std::string& name, const std::string& utf8) {
    setField(fieldPosition(name), Variant::fromText(fromUtf8(utf8)));
}

void Recordset::addNew() {
    requireOpen();
    if (count_) throw AdoError(ErrorCode::NotUpdatable, "it is the result of COUNT(*)");
    savePending();
    addedFrom_ = position_;
    addedFromDeleted_ = currentDeleted_;
    currentDeleted_ = false;
    edits_.assign(shape_->columns.size(), std::nullopt);
    editMode_ = EditMode::Add;
}

Database* Recordset::writableDatabase() const {
    Database* const db = &readDatabase();
    if (linked_) throw AdoError(ErrorCode::NotUpdatable, "'" + table_ + "' is a linked table");
    if (!db->writable())
        throw AdoError(ErrorCode::NotUpdatable, "the database '" + db->path() + "' is open for reading only");
    return db;
}

void Recordset::update() {
    requireOpen();
    if (editMode_ == EditMode::None) return;
    Database* const db = writableDatabase();
    try {
        if (editMode_ == EditMode::Add) {
            std::vector<Value> values(tableColumns_);
            for (std::size_t i = 0; i < edits_.size(); ++i)
                if (edits_[i]) values[shape_->output[i]] = storedValue(*edits_[i], shape_->columns[i]);
            const RowLocation at = db->insertRow(table_, std::move(values));
            keyset_.push_back(at);
            position_ = static_cast<long>(keyset_.size()) - 1;
        } else {
            std::vector<Value> values = currentRow();
            for (std::size_t i = 0; i < edits_.size(); ++i)
                if (edits_[i]) values[shape_->output[i]] = storedValue(*edits_[i], shape_->columns[i]);
            db->updateRow(table_, keyset_[static_cast<std::size_t>(position_)], std::move(values));
        }
    } catch (const Error& e) {
        cachedPosition_ = -1;
        throw classifyWriteError(db->path(), e);
    }
    cachedPosition_ = -1; // read back as stored (autonumber, GUID)
    edits_.assign(shape_->columns.size(), std::nullopt);
    editMode_ = EditMode::None;
}

void Recordset::cancelUpdate() {
    requireOpen();
    if (editMode_ == EditMode::None)
        throw AdoError(ErrorCode::IllegalOperation, "CancelUpdate", "no row is being edited or added");
    if (editMode_ == EditMode::Add) {
        position_ = addedFrom_;
        currentDeleted_ = addedFromDeleted_;
    }
    edits_.assign(shape_->columns.size(), std::nullopt);
    editMode_ = EditMode::None;
}

void Recordset::deleteCurrent() {
    requireOpen();
    if (count_) throw AdoError(ErrorCode::NotUpdatable, "it is the result of COUNT(*)");
    if (editMode_ == EditMode::Add) {
        cancelUpdate(); // the new row was never saved
        return;
    }
    if (currentDeleted_) throw AdoError(ErrorCode::RowDeleted, {});
    if (eof() || bof()) throw AdoError(ErrorCode::NoCurrentRecord, {});
    Database* const db = writableDatabase();
    try {
        db->deleteRow(table_, keyset_[static_cast<std::size_t>(position_)]);
    } catch (const Error& e) {
        throw classifyWriteError(db->path(), e);
    }
    keyset_.erase(static_cast<std::size_t>(position_));
    cachedPosition_ = -1;
    currentDeleted_ = true;
    edits_.assign(shape_->columns.size(), std::nullopt);
    editMode_ = EditMode::None;
}

} // namespace jet::ado
