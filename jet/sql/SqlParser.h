// SqlParser: the SQL our Access engine answers, parsed into a small syntax
// tree and evaluated over rows.
//
// The statements are single-table reads:
//   SELECT [c1], [c2] ... | * | COUNT(*) FROM [table]
//          [WHERE condition] [ORDER BY [c] [ASC|DESC], ...] [;]
// and single-table row changes:
//   INSERT INTO [table] [([c1], [c2] ...)] VALUES (constant, ...) [;]
//   UPDATE [table] SET [c1] = constant [, [c2] = constant ...] [WHERE condition] [;]
//   DELETE [*] FROM [table] [WHERE condition] [;]
// A value assigned by INSERT or SET is a constant (expressions are not
// supported). One statement per text: anything after the optional ";" is
// refused, so a script cannot smuggle a second statement in.
// Keywords and constants may be written in any letter case; names in square
// brackets (a "]" inside doubled) or bare, optionally qualified by the table
// name ([T].[c]). A condition combines comparisons with AND, OR, NOT and
// parentheses; a comparison is a column against a constant with = <> < <= >
// >=, or "column IS [NOT] NULL". Constants: NULL; numbers with sign,
// decimals and exponent; 'text' or "text" (the quote doubled inside);
// #date# (yyyy-mm-dd or m/d/yyyy, optional time h:mm[:ss] [AM|PM]);
// Yes/No/True/False; 0x followed by hex digits (bytes).
//
// Relies on: Database.h (Value, TableDef, Error), TextCollation.h.
// Guarantees: anything outside that grammar is a SqlError whose message names
// the offending word and its position; nothing is ever guessed. So is a
// condition holding more than 500 AND/OR/NOT operators or nested more than
// 1000 levels deep (parentheses and NOTs): the tree stays shallow enough to
// walk recursively, and the canonical text of every accepted statement parses.
// Whole numbers that fit 64 bits stay exact integers. Evaluation
// follows Access: a comparison with NULL is neither true nor false (NOT keeps
// it unknown and the row is not selected); text compares case-insensitively
// in the column's General order; Yes is -1 and No is 0; NULLs sort first when
// ascending. Comparing a column with a constant of a type it cannot be
// compared with (text with a number, a date with words, ...) is a SqlError
// raised when the statement is bound to its table, not a silent false.
// Parsed and bound statements are immutable and may be shared between threads.
#pragma once

#include "Database.h"
#include "common/TextCollation.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace jet {

// Unsupported or malformed SQL, an unknown table or column, or a constant
// that does not fit its column.
class SqlError : public Error {
public:
    explicit SqlError(const std::string& what) : Error(what, ErrorKind::Unsupported) {}
};

enum class CompareOp { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };
const char* compareOpText(CompareOp op); // "=", "<>", ...

struct Condition {
    enum class Kind { Compare, IsNull, IsNotNull, And, Or, Not };
    Kind kind = Kind::Compare;
    std::string column; // Compare, IsNull, IsNotNull
    CompareOp op = CompareOp::Equal;
    Value constant;                   // Compare: NULL, bool, int64, double, DateTime, u16string or Bytes
    std::unique_ptr<Condition> left;  // And, Or, Not
    std::unique_ptr<Condition> right; // And, Or
};

struct OrderKey {
    std::string column;
    bool ascending = true;
};

struct SelectStatement {
    enum class Projection { Columns, All, Count };
    Projection projection = Projection::All;
    std::vector<std::string> columns; // Projection::Columns
    std::string table;
    std::unique_ptr<Condition> where; // null: every row
    std::vector<OrderKey> orderBy;
};

struct InsertStatement {
    std::string table;
    std::vector<std::string> columns; // empty: every column in position order
    std::vector<Value> values;        // one per column named (or per table column)
};

struct Assignment {
    std::string column;
    Value value;
};

struct UpdateStatement {
    std::string table;
    std::vector<Assignment> assignments;
    std::unique_ptr<Condition> where; // null: every row
};

struct DeleteStatement {
    std::string table;
    std::unique_ptr<Condition> where; // null: every row
};

using Statement = std::variant<SelectStatement, InsertStatement, UpdateStatement, DeleteStatement>;

// Parses a whole statement (UTF-8). Throws SqlError.
SelectStatement parseSelect(std::string_view sql);
// Parses a whole statement of any of the four kinds. Throws SqlError.
Statement parseStatement(std::string_view sql);
// Parses a condition alone (the text after WHERE). Throws SqlError.
std::unique_ptr<Condition> parseCondition(std::string_view text);
// Parses one constant alone, as a comparison reads it (a sign before a
// number included). Throws SqlError.
Value parseConstant(std::string_view text);

// Canonical text of a parsed statement or condition: names in brackets,
// keywords in upper case, every AND/OR/NOT group in parentheses. Parsing the
// canonical text gives the same tree.
std::string toSql(const SelectStatement& statement);
std::string toSql(const Condition& condition);
std::string constantText(const Value& constant);

// Parses the inside of a #date# constant (also used for dates given as
// text). Returns false when the text is no date.
bool parseDateText(std::string_view text, DateTime& out);
// Days since 1899-12-30 on a straight time line (the stored form puts the
// sign on the day part only, which does not order correctly before 1899).
long double linearDays(const DateTime& d);
DateTime fromLinearDays(long double days);

// One row as the evaluator sees it.
class RowView {
public:
    virtual ~RowView() = default;
    virtual const Value& value(std::size_t column) const = 0;
};

// A row held in memory.
class ValuesRow : public RowView {
public:
    explicit ValuesRow(const std::vector<Value>& values) : values_(values) {}
    const Value& value(std::size_t column) const override { return values_.at(column); }

private:
    const std::vector<Value>& values_;
};

// A statement resolved against its table's columns: names become positions
// and constants are converted once to the type of the column they meet.
class BoundSelect {
public:
    // Throws SqlError for unknown columns and constants that do not fit.
    BoundSelect(const SelectStatement& statement, const TableDef& table);
    // The condition alone (null: none), bound as the constructor binds a
    // statement's WHERE: for the many conditions of one statement whose
    // columns were resolved once. No result columns, no order.
    static BoundSelect whereOnly(const Condition* where, const TableDef& table);
    // Binds again a condition bound here before (by whereOnly or this), of
    // the same shape, columns and definition, whose constants may have
    // changed: the same result as whereOnly(&where, table), reusing what
    // binding made. A failure (a constant that does not fit) leaves this
    // unusable until it binds successfully again.
    void rebindWhere(const Condition& where, const TableDef& table);
    ~BoundSelect();
    BoundSelect(BoundSelect&&) noexcept;
    BoundSelect& operator=(BoundSelect&&) noexcept;

    bool isCount() const { return count_; }
    // Positions (into TableDef::columns) of the result columns; empty for COUNT(*).
    const std::vector<std::size_t>& outputColumns() const { return output_; }

    bool hasWhere() const;
    // True when the WHERE condition is true for the row (always without WHERE).
    bool matches(const RowView& row) const;

    // The column = constant pairs when the whole WHERE is a conjunction of
    // such equalities with non-NULL constants (a key lookup); empty otherwise.
    struct Equality {
        std::size_t column;
        Value constant;
    };
    const std::vector<Equality>& keyEqualities() const { return equalities_; }
    // The column = constant terms of the WHERE's top-level AND chain whose
    // constant is of the column's own kind (text for text, a whole number
    // for a whole-number column), whatever the other terms are: rows that
    // match the WHERE are among the rows with these values, so a lookup by
    // them narrows the search; matches() still decides.
    const std::vector<Equality>& narrowingEqualities() const { return narrowing_; }
    // Whether an equality of the column with the constant is one of those
    // (the constant of the column's own kind).
    static bool narrows(const Column& column, const Value& constant);

    // A WHERE that is comparisons joined by AND alone (a lookup by key):
    // its comparisons left to right, each bound again with a new constant by
    // rebindTerm, as binding the WHERE with that constant in its place
    // would bind it (SqlError when it does not fit; the term is then
    // unusable until it binds). matches() follows; keyEqualities() and
    // narrowingEqualities() keep what the last whole binding gave. No terms
    // for a WHERE of any other shape.
    std::size_t termCount() const { return terms_.size(); }
    std::size_t termColumn(std::size_t term) const; // its position in TableDef::columns
    void rebindTerm(std::size_t term, const Value& constant, const TableDef& table);

    bool hasOrder() const { return !order_.empty(); }
    // Positions (into TableDef::columns) of the ORDER BY columns, in order.
    std::vector<std::size_t> orderColumns() const {
        std::vector<std::size_t> columns;
        for (const OrderColumn& c : order_)
            columns.push_back(c.column);
        return columns;
    }
    // Whether every ORDER BY column is in ascending order.
    bool orderAscending() const {
        return std::all_of(order_.begin(), order_.end(), [](const OrderColumn& c) { return c.ascending; });
    }
    // ORDER BY: a key per row, computed once, then compared.
    struct SortCell;
    using SortKey = std::vector<SortCell>;
    SortKey sortKey(const RowView& row) const;
    // <0, 0, >0 in ORDER BY order.
    int compareKeys(const SortKey& a, const SortKey& b) const;

    struct Node;

private:
    BoundSelect() = default;
    void bindWhere(const Condition& where, const TableDef& table);
    bool count_ = false;
    std::vector<std::size_t> output_;
    std::unique_ptr<Node> where_;
    std::vector<Equality> equalities_;
    std::vector<Equality> narrowing_;
    std::vector<Node*> terms_; // into where_
    struct OrderColumn {
        std::size_t column;
        int columnClass;
        bool ascending;
        TextOrder textOrder; // text columns: the column's own order (that of its indexes)
    };
    std::vector<OrderColumn> order_;
};

struct BoundSelect::SortCell {
    bool null = true;
    long double number = 0;          // numbers, booleans, dates
    TextSortKey text;                // text
    std::vector<std::uint8_t> bytes; // binary, GUIDs
};

} // namespace jet
