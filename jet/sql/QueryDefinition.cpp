// QueryDefinition: assembles the SQL text of a saved query from its rows in
// the system query table.
//
// Relies on: Database.h. The row layout is described in FORMAT.md
// ("Saved queries").
// Guarantees: see QueryDefinition.h.
#include "sql/QueryDefinition.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace jet {
namespace {

// Attribute codes of the rows.
enum Attribute : std::int64_t {
    kType = 1,
    kParameter = 2,
    kFlags = 3,
    kRemoteDatabase = 4,
    kTable = 5,
    kColumn = 6,
    kJoin = 7,
    kWhere = 8,
    kGroupBy = 9,
    kHaving = 10,
    kOrderBy = 11,
};

// Bits of the flags row.
constexpr std::int64_t kSelectStar = 0x01, kDistinct = 0x02, kOwnerAccess = 0x04, kDistinctRow = 0x08,
                       kTop = 0x10, kPercent = 0x20;
constexpr std::int64_t kUnionDistinct = 0x02;
// Column rows: values of an INSERT ... VALUES query; crosstab roles.
constexpr std::int64_t kAppendValue = 0x8000;
constexpr std::int64_t kCrosstabPivot = 0x01, kCrosstabRowHeading = 0x02;

const char* const kNewline = "\r\n";
const char* const kUnionPart1 = "X7YZ_____1";
const char* const kUnionPart2 = "X7YZ_____2";

[[noreturn]] void failDefinition(const SavedQuery& q, const std::string& what) {
    // Every definition error is thrown with the query's name in front, so a caller listing many
    // saved queries can tell which one failed.
    throw Error("Saved query \"" + q.name + "\": " + what);
}

std::string text(const std::optional<std::string>& s) {
    return s ? *s : std::string();
}
std::int64_t flag(const QueryRow& r) {
    return r.flag ? *r.flag : 0;
}

// Folds case byte by byte with std::tolower, so only single-byte letters compare
// case-insensitively; strings of different length are never equal.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Words of the SQL grammar itself: as names they must be bracketed.
bool isKeyword(std::string_view name) {
    // A name matches a keyword in any letter case, for example "order" or "Select", and then needs
    // brackets.
    static const char* const kKeywords[] = {
        "ADD",       "ALL",        "ALTER",       "AND",         "ANY",     "AS",       "ASC",
        "BETWEEN",   "BY",         "COLUMN",      "CONSTRAINT",  "CREATE",  "DATABASE", "DELETE",
        "DESC",      "DISALLOW",   "DISTINCT",    "DISTINCTROW", "DROP",    "EQV",      "EXISTS",
        "FOREIGN",   "FROM",       "GROUP",       "HAVING",      "IGNORE",  "IMP",      "IN",
        "INDEX",     "INNER",      "INSERT",      "INTO",        "IS",      "JOIN",     "KEY",
        "LEFT",      "LIKE",       "MOD",         "NOT",         "NULL",    "ON",       "OR",
        "ORDER",     "OUTER",      "OWNERACCESS", "PARAMETERS",  "PERCENT", "PIVOT",    "PRIMARY",
        "PROCEDURE", "REFERENCES", "RIGHT",       "SELECT",      "SET",     "TABLE",    "TOP",
        "TRANSFORM", "UNION",      "UNIQUE",      "UPDATE",      "VALUES",  "WHERE",    "WITH",
        "XOR",
    };
    for (const char* k : kKeywords)
        if (equalsNoCase(name, k)) return true;
    return false;
}

// Names with anything but letters, digits and "_", names that start with a
// digit and keywords go in brackets (unless they already are).
bool needsBrackets(std::string_view name) {
    // Examples: "Order Details" has a space, "2019" starts with a digit and "Order" is a keyword,
    // so each comes back bracketed from bracketedName, while "Orders_1" is left as it is.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return true;
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '_')) return true;
    return isKeyword(name);
}
bool isBracketed(std::string_view s) {
    return s.size() >= 2 && s.front() == '[' && s.back() == ']';
}
std::string bracketedName(const std::string& name) {
    // An already bracketed name is returned unchanged, so calling this on stored text twice never
    // gives "[[T]]".
    if (isBracketed(name) || !needsBrackets(name)) return name;
    return "[" + name + "]";
}

// A column reference as stored for a target column: "col", "T.col",
// "[T].[col]" or a mix. Object names cannot hold a period, so each part
// between periods outside brackets is one name and is bracketed on its own.
std::string quotedReference(const std::string& reference) {
    // Example: "T.my col" gives "T.[my col]", and "[a.b].c" stays "[a.b].c" because the period
    // inside brackets does not split the parts.
    std::string r, part;
    bool inBrackets = false;
    for (char c : reference) {
        if (c == '[') inBrackets = true;
        if (c == ']') inBrackets = false;
        if (c == '.' && !inBrackets) {
            r += bracketedName(part) + ".";
            part.clear();
        } else {
            part += c;
        }
    }
    return r + bracketedName(part);
}

std::string joinList(const std::vector<std::string>& items, const char* separator = ", ") {
    std::string r;
    for (std::size_t i = 0; i < items.size(); ++i)
        r += (i ? separator : "") + items[i];
    return r;
}

std::string trimRight(std::string s) {
    // Besides whitespace this strips trailing NUL characters, so text padded with zeros ends at
    // its last visible character.
    while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == '\0'))
        s.pop_back();
    return s;
}

// Read-only view of the query's rows by attribute; it keeps a reference, so the SavedQuery must
// outlive it. Each call rescans all rows.
class Rows {
public:
    explicit Rows(const SavedQuery& q) : q_(q) {}

    // Rows come back in stored order, and that order becomes the order of columns, tables, joins
    // and sort keys in the SQL. Rows with no attribute never match.
    std::vector<const QueryRow*> all(std::int64_t attribute) const {
        std::vector<const QueryRow*> r;
        for (const auto& row : q_.rows)
            if (row.attribute && *row.attribute == attribute) r.push_back(&row);
        return r;
    }
    // The one row of an attribute; nullptr when absent, an error when repeated.
    const QueryRow* one(std::int64_t attribute) const {
        auto r = all(attribute);
        if (r.size() > 1) failDefinition(q_, "more than one row of attribute " + std::to_string(attribute));
        return r.empty() ? nullptr : r.front();
    }
    std::int64_t flags() const {
        // One flags row at most; without it every flag bit reads as clear.
        const QueryRow* f = one(kFlags);
        return f ? flag(*f) : 0;
    }

private:
    const SavedQuery& q_;
};

// ---- FROM clause: tables, aliases and the joins between them ------------------

struct Source {
    virtual ~Source() = default;
    virtual bool contains(const std::string& key) const = 0;
    virtual std::string render(bool nested) const = 0;
};

// Key and text differ: a row with table "Orders" and alias "O" has text "Orders AS O" but key "O",
// because join rows name sources by alias.
struct SimpleSource : Source {
    std::string key;  // alias, else table name
    std::string text; // as written in the FROM clause
    bool contains(const std::string& k) const override { return equalsNoCase(key, k); }
    std::string render(bool) const override { return text; }
};

struct JoinSource : Source {
    std::unique_ptr<Source> left, right;
    // fromClause only ever sets 1 to 3 (it rejects other join types first), so names[type] never
    // reads past the table or the empty entry 0.
    std::int64_t type = 1;
    std::vector<std::string> conditions;
    bool contains(const std::string& k) const override { return left->contains(k) || right->contains(k); }
    std::string render(bool nested) const override {
        static const char* const names[] = {"", " INNER JOIN ", " LEFT JOIN ", " RIGHT JOIN "};
        std::string on;
        // A single condition is used as stored. Several are each wrapped in parentheses unless
        // already wrapped and joined by AND, e.g. "(A.x = B.x) AND (A.y = B.y)".
        if (conditions.size() == 1) {
            on = conditions.front();
        } else {
            for (std::size_t i = 0; i < conditions.size(); ++i)
                on += (i ? " AND " : "") + std::string(isParenthesised(conditions[i]) ? "" : "(") +
                      conditions[i] + (isParenthesised(conditions[i]) ? "" : ")");
        }
        // Sides are rendered nested, so a join inside a join gets parentheses: "(A INNER JOIN B ON
        // c1) LEFT JOIN C ON c2". Only the outermost call passes false.
        const std::string s = left->render(true) + names[type] + right->render(true) + " ON " + on;
        return nested ? "(" + s + ")" : s;
    }
    static bool isParenthesised(const std::string& s) {
        return s.size() >= 2 && s.front() == '(' && s.back() == ')';
    }
};

std::string remoteDatabase(const std::string& path, const std::string& type) {
    // Example: path "x.mdb" with type "T" gives " IN 'x.mdb' [T]". With both empty nothing is
    // added.
    if (path.empty() && type.empty()) return {};
    std::string r = " IN '" + path + "'";
    if (!type.empty()) r += " [" + type + "]";
    return r;
}

std::string fromClause(const SavedQuery& q, const Rows& rows) {
    std::vector<std::unique_ptr<Source>> sources;
    for (const QueryRow* t : rows.all(kTable)) {
        auto s = std::make_unique<SimpleSource>();
        if (t->expression)
            s->text = (isBracketed(*t->expression) ? *t->expression : "[" + *t->expression + "]") + ".";
        if (t->name1) s->text += bracketedName(*t->name1);
        if (t->name2) s->text += " AS " + bracketedName(*t->name2);
        s->key = t->name2 ? *t->name2 : text(t->name1);
        sources.push_back(std::move(s));
    }
    // Each join row merges the two sources holding its names into one JoinSource. Later joins can
    // then find either table inside that tree through contains().
    for (const QueryRow* j : rows.all(kJoin)) {
        const std::string from = text(j->name1), to = text(j->name2);
        const std::int64_t type = flag(*j);
        if (type < 1 || type > 3) failDefinition(q, "join of unknown type " + std::to_string(type));
        auto find = [&](const std::string& key) {
            return std::find_if(sources.begin(), sources.end(),
                                [&](const auto& s) { return s->contains(key); });
        };
        auto fromIt = find(from);
        auto toIt = find(to);
        if (fromIt == sources.end() || toIt == sources.end())
            failDefinition(q, "join between " + from + " and " + to + ", which the query does not name");
        // Both names already lie in one joined tree, so this row is only a further ON condition.
        // It must belong to a join of the same type, and a plain table cannot join itself.
        if (fromIt == toIt) {
            // A further condition of a join already made between the two.
            auto* join = dynamic_cast<JoinSource*>(fromIt->get());
            if (!join || join->type != type) failDefinition(q, "inconsistent joins between " + from + " and " + to);
            join->conditions.push_back(text(j->expression));
            continue;
        }
        auto join = std::make_unique<JoinSource>();
        join->left = std::move(*fromIt);
        join->right = std::move(*toIt);
        join->type = type;
        join->conditions.push_back(text(j->expression));
        // The two slots just moved from now hold nullptr. They must be removed before the next
        // find, which calls contains() on every entry.
        sources.erase(std::remove(sources.begin(), sources.end(), nullptr), sources.end());
        sources.push_back(std::move(join));
    }
    std::vector<std::string> parts;
    for (const auto& s : sources)
        parts.push_back(s->render(false));
    // Without table rows there is no FROM clause at all, and the remote database row is then
    // ignored.
    if (parts.empty()) return {};
    // Sources that no join connects are listed with commas, e.g. "FROM A, B INNER JOIN C ON x".
    std::string r = "FROM " + joinList(parts);
    if (const QueryRow* remote = rows.one(kRemoteDatabase))
        r += remoteDatabase(text(remote->name1), text(remote->expression));
    return r;
}

// ---- clauses ----------------------------------------------------------------------

std::string columnText(const QueryRow& c) {
    std::string s = text(c.expression);
    if (c.name1) s += " AS " + bracketedName(*c.name1);
    return s;
}

std::string selectPrefix(const Rows& rows) {
    // DISTINCT wins when both distinct bits are set. Example: flags 0x30 with a flags row whose
    // name1 is "10" gives "SELECT TOP 10 PERCENT ".
    const std::int64_t f = rows.flags();
    std::string r = "SELECT ";
    if (f & kDistinct)
        r += "DISTINCT ";
    else if (f & kDistinctRow)
        r += "DISTINCTROW ";
    if (f & kTop) {
        // Never null here: a set kTop bit could only come from an existing flags row.
        const QueryRow* fr = rows.one(kFlags);
        r += "TOP " + text(fr->name1) + ((f & kPercent) ? " PERCENT " : " ");
    }
    return r;
}

struct Clauses {
    std::vector<std::string> lines;
    // Empty clauses are skipped, so callers can add a FROM or ORDER BY unconditionally.
    void add(const std::string& s) {
        if (!s.empty()) lines.push_back(s);
    }
};

// Empty without ordering rows (Clauses::add then skips it).
std::string orderByClause(const Rows& rows) {
    std::vector<std::string> o;
    for (const QueryRow* r : rows.all(kOrderBy))
        o.push_back(text(r->expression) + (equalsNoCase(text(r->name1), "D") ? " DESC" : ""));
    return o.empty() ? std::string() : "ORDER BY " + joinList(o);
}

void tailClauses(const Rows& rows, Clauses& out, const std::vector<const QueryRow*>& groupBy) {
    if (const QueryRow* w = rows.one(kWhere)) out.add("WHERE " + text(w->expression));
    std::vector<std::string> g;
    for (const QueryRow* r : groupBy)
        g.push_back(text(r->expression));
    if (!g.empty()) out.add("GROUP BY " + joinList(g));
    if (const QueryRow* h = rows.one(kHaving)) out.add("HAVING " + text(h->expression));
    out.add(orderByClause(rows));
}

// With set false this keeps rows having none of the mask bits. So for the crosstab, a mask of both
// role bits picks only columns that are neither pivot nor row heading.
std::vector<const QueryRow*> withFlag(const std::vector<const QueryRow*>& rows, std::int64_t mask, bool set) {
    std::vector<const QueryRow*> r;
    for (const QueryRow* row : rows)
        if (((flag(*row) & mask) != 0) == set) r.push_back(row);
    return r;
}

std::string selectList(const Rows& rows, const std::vector<const QueryRow*>& columns) {
    std::vector<std::string> cols;
    for (const QueryRow* c : columns)
        cols.push_back(columnText(*c));
    // The flag adds "*" after any listed columns rather than replacing them.
    if (rows.flags() & kSelectStar) cols.push_back("*");
    return joinList(cols);
}

std::string parameterType(const SavedQuery& q, const QueryRow& p) {
    switch (flag(p)) {
    case 0:
        return "Value";
    case 1:
        return "Bit";
    case 2:
        return "Byte";
    case 3:
        return "Short";
    case 4:
        return "Long";
    case 5:
        return "Currency";
    case 6:
        return "IEEESingle";
    case 7:
        return "IEEEDouble";
    case 8:
        return "DateTime";
    case 9:
        return "Binary";
    case 10: {
        // A text parameter may carry its length in the extra bytes.
        std::int64_t size = 0;
        // A length of one to four bytes is read least significant byte first: bytes 0x32 0x00 give
        // 50 and "Text ( 50 )". Longer or empty extra bytes give plain "Text".
        if (!p.lvExtra.empty() && p.lvExtra.size() <= 4)
            for (std::size_t i = p.lvExtra.size(); i-- > 0;)
                size = size * 256 + p.lvExtra[i];
        return size > 0 ? "Text ( " + std::to_string(size) + " )" : "Text";
    }
    case 11:
        return "LongBinary";
    case 15:
        return "Guid";
    case 16:
        return "Decimal";
    default:
        failDefinition(q, "parameter " + text(p.name1) + " of unknown type " + std::to_string(flag(p)));
    }
}

QueryKind kindOf(const SavedQuery& q, const Rows& rows) {
    // A type row decides the kind when present. The object flags are consulted only without one.
    if (const QueryRow* t = rows.one(kType)) {
        switch (flag(*t)) {
        case 1:
            return QueryKind::Select;
        case 2:
            return QueryKind::MakeTable;
        case 3:
            return QueryKind::Append;
        case 4:
            return QueryKind::Update;
        case 5:
            return QueryKind::Delete;
        case 6:
            return QueryKind::Crosstab;
        case 7:
            return QueryKind::DataDefinition;
        case 8:
            return QueryKind::PassThrough;
        case 9:
            return QueryKind::Union;
        default:
            failDefinition(q, "unknown query type " + std::to_string(flag(*t)));
        }
    }
    // Only the upper four bits of the object flags count. For example flags 0x35 mask to 48 and
    // mean Update.
    switch (q.flags & 0xF0) {
    case 0:
        return QueryKind::Select;
    case 16:
        return QueryKind::Crosstab;
    case 32:
        return QueryKind::Delete;
    case 48:
        return QueryKind::Update;
    case 64:
        return QueryKind::Append;
    case 80:
        return QueryKind::MakeTable;
    case 96:
        return QueryKind::DataDefinition;
    case 112:
        return QueryKind::PassThrough;
    case 128:
        return QueryKind::Union;
    default:
        failDefinition(q, "unknown query kind (object flags " + std::to_string(q.flags) + ")");
    }
}

} // namespace

const char* queryKindName(QueryKind kind) {
    switch (kind) {
    case QueryKind::Select:
        return "Select";
    case QueryKind::MakeTable:
        return "MakeTable";
    case QueryKind::Append:
        return "Append";
    case QueryKind::Update:
        return "Update";
    case QueryKind::Delete:
        return "Delete";
    case QueryKind::Crosstab:
        return "Crosstab";
    case QueryKind::DataDefinition:
        return "DataDefinition";
    case QueryKind::PassThrough:
        return "PassThrough";
    case QueryKind::Union:
        return "Union";
    }
    // Reached only for a value outside the enumerators, as each named kind returns above.
    return "Unknown";
}

QueryDefinition QueryDefinition::fromSaved(const SavedQuery& q) {
    const Rows rows(q);
    QueryDefinition d;
    d.name = q.name;
    d.kind = kindOf(q, rows);
    // Parameters keep their stored order in both the result and the PARAMETERS clause.
    for (const QueryRow* p : rows.all(kParameter))
        d.parameters.push_back({text(p->name1), parameterType(q, *p)});

    const QueryRow* type = rows.one(kType);
    // These two kinds need the type row's expression, which holds the whole statement. For
    // pass-through queries the type row's name1 holds the connect text.
    if (d.kind == QueryKind::PassThrough || d.kind == QueryKind::DataDefinition) {
        // Stored verbatim; Access adds nothing.
        if (!type || !type->expression) failDefinition(q, "no SQL text stored");
        d.sql = trimRight(*type->expression);
        if (d.kind == QueryKind::PassThrough) d.connect = text(type->name1);
        return d;
    }

    Clauses out;
    if (!d.parameters.empty()) {
        std::vector<std::string> ps;
        for (const auto& p : d.parameters)
            ps.push_back(bracketedName(p.name) + " " + p.type);
        // The clause ends in its own ";" and stands on its own line, e.g. "PARAMETERS [Start Date]
        // DateTime;".
        out.add("PARAMETERS " + joinList(ps) + ";");
    }

    const auto columns = rows.all(kColumn);
    // The type row doubles as the target description: name1 is the target table, and name2 with
    // the expression locate a remote database in the same way as for FROM.
    const std::string target = type ? text(type->name1) : std::string();
    const std::string targetDb =
        type ? remoteDatabase(text(type->name2), text(type->expression)) : std::string();

    switch (d.kind) {
    case QueryKind::Select:
        out.add(selectPrefix(rows) + selectList(rows, columns));
        out.add(fromClause(q, rows));
        tailClauses(rows, out, rows.all(kGroupBy));
        break;
    case QueryKind::MakeTable:
        out.add(selectPrefix(rows) + selectList(rows, columns) + " INTO " + bracketedName(target) + targetDb);
        out.add(fromClause(q, rows));
        tailClauses(rows, out, rows.all(kGroupBy));
        break;
    case QueryKind::Append: {
        // Columns flagged as values make an INSERT ... VALUES. Otherwise the unflagged columns are
        // a SELECT whose results are inserted.
        const auto values = withFlag(columns, kAppendValue, true);
        const auto selected = withFlag(columns, kAppendValue, false);
        std::vector<std::string> targets;
        // Target names come from the VALUES columns when there are any, else from the selected
        // ones; a column without name2 simply lists no target.
        for (const QueryRow* c : values.empty() ? selected : values)
            if (c->name2) targets.push_back(quotedReference(*c->name2));
        std::string insert = "INSERT INTO " + bracketedName(target) + targetDb;
        if (!targets.empty()) insert += " ( " + joinList(targets) + " )";
        out.add(insert);
        if (!values.empty()) {
            std::vector<std::string> vs;
            for (const QueryRow* c : values)
                vs.push_back(text(c->expression));
            out.add("VALUES (" + joinList(vs) + ")");
        } else {
            out.add(selectPrefix(rows) + selectList(rows, selected));
            out.add(fromClause(q, rows));
            tailClauses(rows, out, rows.all(kGroupBy));
        }
        break;
    }
    case QueryKind::Update: {
        std::string from = fromClause(q, rows);
        if (from.empty()) failDefinition(q, "update without a table");
        // Drops the five characters of "FROM " but keeps any remote database suffix. Update
        // queries add no GROUP BY, HAVING or ORDER BY.
        out.add("UPDATE " + from.substr(5));
        std::vector<std::string> sets;
        for (const QueryRow* c : columns)
            sets.push_back(quotedReference(text(c->name2)) + " = " + text(c->expression));
        out.add("SET " + joinList(sets));
        if (const QueryRow* w = rows.one(kWhere)) out.add("WHERE " + text(w->expression));
        break;
    }
    case QueryKind::Delete: {
        std::string del = "DELETE ";
        if (rows.flags() & kDistinctRow) del += "DISTINCTROW ";
        // Trimming removes the trailing space when no columns are listed, so the line is "DELETE"
        // or "DELETE DISTINCTROW".
        out.add(trimRight(del + selectList(rows, columns)));
        out.add(fromClause(q, rows));
        if (const QueryRow* w = rows.one(kWhere)) out.add("WHERE " + text(w->expression));
        break;
    }
    case QueryKind::Crosstab: {
        const auto transform = withFlag(columns, kCrosstabPivot | kCrosstabRowHeading, false);
        const auto pivot = withFlag(columns, kCrosstabPivot, true);
        // Exactly one value column (neither role bit set) and exactly one pivot column are
        // required; any other count fails.
        if (transform.size() != 1 || pivot.size() != 1)
            failDefinition(q, "crosstab without one value and one pivot column");
        out.add("TRANSFORM " + columnText(*transform.front()));
        out.add(selectPrefix(rows) + selectList(rows, withFlag(columns, kCrosstabRowHeading, true)));
        out.add(fromClause(q, rows));
        // Only group-by rows carrying the row-heading bit are written, and the PIVOT line follows
        // after ORDER BY.
        tailClauses(rows, out, withFlag(rows.all(kGroupBy), kCrosstabRowHeading, true));
        out.add("PIVOT " + text(pivot.front()->expression));
        break;
    }
    case QueryKind::Union: {
        std::string part1, part2;
        bool have1 = false, have2 = false;
        for (const QueryRow* t : rows.all(kTable)) {
            // The two parts are table rows told apart by these aliases; their expressions hold
            // each part's whole SQL. If an alias repeats, its last row wins.
            if (text(t->name2) == kUnionPart1) {
                part1 = trimRight(text(t->expression));
                have1 = true;
            } else if (text(t->name2) == kUnionPart2) {
                part2 = trimRight(text(t->expression));
                have2 = true;
            }
        }
        if (!have1 || !have2) failDefinition(q, "union without its two parts");
        out.add(part1);
        // For a union the flags row's 0x02 bit means plain UNION; without it the parts are joined
        // by UNION ALL.
        out.add(std::string((rows.flags() & kUnionDistinct) ? "UNION " : "UNION ALL ") + part2);
        out.add(orderByClause(rows));
        break;
    }
    case QueryKind::DataDefinition:
    case QueryKind::PassThrough:
        break;
    }
    // Appended after every other clause, PIVOT and ORDER BY included.
    if (rows.flags() & kOwnerAccess) out.add("WITH OWNERACCESS OPTION");
    // Clauses are separated by CRLF and the statement gets one final semicolon, e.g. "SELECT
    // *\r\nFROM T;".
    d.sql = joinList(out.lines, kNewline) + ";";
    return d;
}

} // namespace jet
