// AdoCatalog: builds the catalog snapshot from the engine's table
// definitions, relationships and saved queries.
//
// Relies on: AdoCatalog.h, Database.h, NewDatabase.h, QueryDefinition.h,
// TextCollation.h.
// Guarantees: see AdoCatalog.h.
#include "ado/AdoCatalog.h"

#include "NewDatabase.h"
#include "StructureCreate.h"
#include "common/NameRule.h"

namespace jet::ado {
namespace {

// Maps the engine's table kind to the type string the catalog reports; linked ODBC tables are
// reported as "PASS-THROUGH".
const char* tableType(const TableInfo& t) {
    switch (t.kind) {
    case TableKind::User:
        return "TABLE";
    case TableKind::System:
        return "SYSTEM TABLE";
    case TableKind::Linked:
        return "LINK";
    case TableKind::LinkedOdbc:
        return "PASS-THROUGH";
    }
    // Reached only when `kind` holds a value that none of the cases names; such a table is
    // reported as an ordinary "TABLE".
    return "TABLE";
}

// Builds the catalog's view of one engine column; size, precision and scale are filled only for
// the types where they mean something, and the other fields keep their defaults.
CatalogColumn describeColumn(const Column& c) {
    CatalogColumn r;
    r.name = c.name;
    r.type = columnTypeCode(c);
    // The catalog reports a size only where the column's own length matters.
    if (c.type() == ColumnType::Text || c.type() == ColumnType::Binary ||
        c.type() == ColumnType::DateTimeExtended)
        r.definedSize = fieldDefinedSize(c);
    // A decimal carries its own precision and scale. Every other type takes its precision from the
    // type facts, and currency gets a fixed scale of 4. A type without facts gets no precision at
    // all.
    if (c.type() == ColumnType::Decimal) {
        r.precision = c.precision;
        r.numericScale = c.scale;
    } else if (const ColumnTypeFacts* facts = columnTypeFacts(c.typeCode)) {
        r.precision = facts->precision;
        if (c.type() == ColumnType::Currency) r.numericScale = 4;
    }
    r.autoIncrement = c.autoNumber;
    // The stored default is UTF-8 text and is reported as a text Variant; a column without a
    // default reports null rather than an empty Variant.
    if (auto d = c.defaultValue())
        r.defaultValue = Variant::fromText(fromUtf8(*d));
    else
        r.defaultValue = Variant::null();
    // Nullable is simply the inverse of the column's required flag, the same pairing appendTable
    // reads back.
    r.nullable = !c.required();
    r.allowZeroLength = c.allowZeroLength();
    r.calculated = c.calculated;
    return r;
}

} // namespace

// Returns the ADO type code from the type facts, or 203 when the engine has no facts for the
// stored type code.
int columnTypeCode(const Column& c) {
    // A type code this engine does not know is read as memo text, like the
    // other columns it cannot interpret, rather than failing the table.
    constexpr int kAdLongVarWChar = 203;
    const ColumnTypeFacts* facts = columnTypeFacts(c.typeCode);
    return facts ? facts->adoType : kAdLongVarWChar;
}

// A non-negative size in the facts is fixed for the type. A negative one means the length lives in
// the column: characters for text, bytes otherwise. A type without facts reports the memo size of
// 536870910.
long fieldDefinedSize(const Column& c) {
    // Unknown types read as memo text (see columnTypeCode).
    constexpr long kMemoDefinedSize = 536870910;
    const ColumnTypeFacts* facts = columnTypeFacts(c.typeCode);
    if (!facts) return kMemoDefinedSize;
    if (facts->definedSize >= 0) return facts->definedSize;
    return c.type() == ColumnType::Text ? c.charLength : c.size;
}

// Turns a catalog column back into an engine column, validating sizes by ADO type code. The
// `refuse` lambda is typed to return Column only so `return refuse(...)` compiles; it always
// throws InvalidColumn naming the column.
Column newColumn(const CatalogColumn& in) {
    Column c;
    c.name = in.name;
    auto refuse = [&](const std::string& why) -> Column {
        throw AdoError(ErrorCode::InvalidColumn, in.name, why);
    };
    auto set = [&](ColumnType t) { c.typeCode = static_cast<std::uint8_t>(t); };
    constexpr long kMaxTextChars = 255;
    constexpr long kMaxBinaryBytes = 510;
    constexpr int kDefaultPrecision = 18;
    constexpr int kMaxPrecision = 28;
    switch (in.type) {
    case 202: // adVarWChar
    case 129: // adChar: fixed length
    case 130: // adWChar: fixed length
        set(ColumnType::Text);
        // A defined size of 0 means the 255-character maximum. The engine size is in bytes, two
        // per character: 50 gives 100, and 0 gives 510.
        if (in.definedSize < 0 || in.definedSize > kMaxTextChars)
            return refuse("a text column holds 1 to 255 characters");
        c.size = 2 * static_cast<int>(in.definedSize == 0 ? kMaxTextChars : in.definedSize);
        // Only adChar and adWChar (129, 130) make a fixed-length text column; adVarWChar stays
        // variable.
        c.fixedLength = in.type != 202;
        break;
    case 203:
        set(ColumnType::Memo);
        break;
    case 17:
        set(ColumnType::Byte);
        break;
    case 2:
        set(ColumnType::Integer);
        break;
    case 3:
        set(ColumnType::Long);
        break;
    case 4:
        set(ColumnType::Single);
        break;
    case 5:
        set(ColumnType::Double);
        break;
    case 6:
        set(ColumnType::Currency);
        break;
    case 7:
        set(ColumnType::DateTime);
        break;
    case 11:
        set(ColumnType::Boolean);
        break;
    case 72:
        set(ColumnType::GUID);
        break;
    case 128: // adBinary
    case 204: // adVarBinary
        set(ColumnType::Binary);
        if (in.definedSize < 0 || in.definedSize > kMaxBinaryBytes)
            return refuse("a binary column holds 1 to 510 bytes");
        c.size = static_cast<int>(in.definedSize == 0 ? kMaxTextChars : in.definedSize);
        break;
    case 205:
        set(ColumnType::OLE);
        break;
    case 131: // adNumeric
        set(ColumnType::Decimal);
        // A precision of 0 takes the default of 18 before the range check, so precision 0 with
        // scale 4 becomes 18,4 and is accepted. Precision 30, or scale 5 with precision 4, is
        // refused.
        c.precision = in.precision == 0 ? kDefaultPrecision : in.precision;
        c.scale = in.numericScale;
        if (c.precision < 1 || c.precision > kMaxPrecision || c.scale < 0 || c.scale > c.precision)
            return refuse("a decimal needs a precision of 1 to 28 and a scale of 0 to the precision");
        break;
    default:
        return refuse("type code " + std::to_string(in.type) + " cannot be made in an Access table");
    }
    // The type is already set when this runs, so the check sees the mapped engine type: Long
    // numbers itself by counter, GUID by generated id, and anything else is refused.
    if (in.autoIncrement) {
        if (c.type() == ColumnType::Long)
            c.autoNumber = true;
        else if (c.type() == ColumnType::GUID)
            c.autoGuid = true;
        else
            return refuse("only a long or GUID column can number itself");
    }
    return c;
}

// Looks a property up by sameName against the five names it knows; any other name yields a
// default-constructed Variant.
Variant CatalogColumn::property(const std::string& name) const {
    if (sameName(name, "Autoincrement")) return Variant::fromBool(autoIncrement);
    if (sameName(name, "Default")) return defaultValue;
    if (sameName(name, "Nullable")) return Variant::fromBool(nullable);
    if (sameName(name, "Increment")) return Variant::fromInt(VarType::I4, increment);
    if (sameName(name, "Jet OLEDB:Allow Zero Length")) return Variant::fromBool(allowZeroLength);
    return {};
}

// Takes a snapshot of the database. Relationships are read once before the table loop, and every
// table is listed before any view. Engine errors not already turned into AdoError surface as
// CorruptFile with the database path.
Catalog::Catalog(Connection& connection) {
    Database& db = connection.database();
    try {
        const auto& relationships = db.relationships();
        for (const TableInfo& info : db.tables()) {
            CatalogTable t;
            t.name = info.name;
            t.type = tableType(info);
            // A table definition that cannot be read makes the whole catalog fail for local
            // tables. A linked table is still listed, with no columns or indexes and its message
            // kept in `error`.
            try {
                const TableDef& def = db.tableDef(info.name);
                for (const Column& c : def.columns)
                    t.columns.push_back(describeColumn(c));
                for (const Index& ix : def.indexes) {
                    CatalogIndex ci;
                    ci.name = ix.name;
                    ci.primaryKey = ix.primary;
                    // A primary index is reported unique as well. indexNulls is 1 for required or
                    // primary, 2 for ignore-nulls, otherwise 0: the same codes indexSpec reads
                    // back. Sort order is 1 ascending, 2 descending.
                    ci.unique = ix.unique || ix.primary;
                    ci.foreignKey = ix.foreignKey;
                    ci.indexNulls = (ix.required || ix.primary) ? 1 : (ix.ignoreNulls ? 2 : 0);
                    for (const IndexColumn& c : ix.columns)
                        ci.columns.push_back({c.name, c.ascending ? 1 : 2});
                    // Each primary index is also listed as a type-1 key with the same name and
                    // columns; appendTable relies on that name match to avoid making the index
                    // twice.
                    if (ix.primary) {
                        CatalogKey pk;
                        pk.name = ix.name;
                        pk.type = 1;
                        for (const IndexColumn& c : ix.columns)
                            pk.columns.push_back({c.name, {}});
                        t.keys.push_back(std::move(pk));
                    }
                    t.indexes.push_back(std::move(ci));
                }
            } catch (const Error& e) {
                if (info.kind != TableKind::Linked && info.kind != TableKind::LinkedOdbc)
                    throw AdoError(ErrorCode::CorruptFile, db.path(), e.what());
                t.error = e.what();
            }
            // Only enforced relationships in which this table is `r.table` become type-2 keys
            // here. For the delete rule, cascading deletes (1) win over setting null (2); 0 means
            // neither.
            for (const Relationship& r : relationships) {
                if (!r.enforced || !sameName(r.table, info.name)) continue;
                CatalogKey k;
                k.name = r.name;
                k.type = 2;
                k.relatedTable = r.referencedTable;
                k.updateRule = r.cascadeUpdates ? 1 : 0;
                k.deleteRule = r.cascadeDeletes ? 1 : (r.cascadeNull ? 2 : 0);
                for (const RelationshipColumn& c : r.columns)
                    k.columns.push_back({c.column, c.referencedColumn});
                t.keys.push_back(std::move(k));
            }
            tables_.push_back(std::move(t));
        }
        // The view flag stays false when the saved definition fails to parse, so such a query
        // keeps its error and is listed among the procedures. A view is listed twice: as a
        // column-less "VIEW" table and as a command.
        for (const SavedQuery& q : db.queries()) {
            CatalogQuery cq;
            cq.name = q.name;
            bool view = false;
            try {
                const QueryDefinition d = QueryDefinition::fromSaved(q);
                cq.kind = d.kind;
                cq.command = Command{d.sql, d.parameterCount()};
                view = d.isView();
            } catch (const Error& e) {
                cq.error = e.what();
            }
            if (view) {
                CatalogTable vt;
                vt.name = q.name;
                vt.type = "VIEW";
                tables_.push_back(std::move(vt));
                views_.push_back(std::move(cq));
            } else {
                procedures_.push_back(std::move(cq));
            }
        }
    } catch (const AdoError&) {
        throw;
    } catch (const Error& e) {
        throw AdoError(ErrorCode::CorruptFile, db.path(), e.what());
    }
}

// Linear search by sameName that returns the first match, or null when no table or view has that
// name.
const CatalogTable* Catalog::table(const std::string& name) const {
    for (const auto& t : tables_)
        if (sameName(t.name, name)) return &t;
    return nullptr;
}

// Makes a new database file from connection text. The provider is checked and the Data Source must
// not be empty before anything is created; the password is the only option taken from the text.
void Catalog::create(const std::string& connectionText) {
    const ConnectionString cs = ConnectionString::parse(connectionText);
    requireServedProvider(cs.get("Provider"));
    const std::string path = cs.get("Data Source");
    if (path.empty()) throw AdoError(ErrorCode::BadConnectionText, "no Data Source");
    NewDatabaseOptions options;
    options.password = cs.get("Jet OLEDB:Database Password");
    try {
        // The format follows the file's name (.mdb Jet 4, .accdb ACE 12),
        // whichever of the two providers is named.
        createDatabase(path, options);
    } catch (const Error& e) {
        // The engine's message names the file first; the description names it once.
        std::string why = e.what();
        // rfind at position 0 is a prefix test: "path: " is stripped once, only when the message
        // starts with it, so the path appears once in the error.
        if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
        throw AdoError(ErrorCode::CannotCreate, path, why);
    }
}

namespace {

// The inverse of the index description above: primary implies unique, and any sort order other
// than 2 counts as ascending.
IndexSpec indexSpec(const CatalogIndex& in) {
    IndexSpec out;
    out.name = in.name;
    out.primary = in.primaryKey;
    out.unique = in.unique || in.primaryKey;
    out.required = in.indexNulls == 1;
    out.ignoreNulls = in.indexNulls == 2;
    for (const CatalogIndexColumn& c : in.columns)
        out.columns.push_back({c.name, c.sortOrder != 2});
    return out;
}

// Update rules may be 0 or 1; delete rules may also be 2 (set null). An accepted rule is returned
// unchanged; an update rule of 2 is refused, naming the key.
int checkedRule(const std::string& table, const CatalogKey& key, int rule, bool deleteRule) {
    if (rule == 0 || rule == 1 || (deleteRule && rule == 2)) return rule;
    throw AdoError(ErrorCode::StructureRefused, table,
                   "key '" + key.name + "': rule " + std::to_string(rule) +
                       " is not one an Access table keeps");
}

// The referenced table must already exist unless it is the table itself. That lets a
// self-referencing key go into appendTable before the table is made. The rules are checked before
// any column is copied.
RelationshipSpec relationshipSpec(Connection& connection, const std::string& table, const CatalogKey& key) {
    if (!sameName(key.relatedTable, table) && !connection.database().findTable(key.relatedTable))
        throw AdoError(ErrorCode::UnknownTable, key.relatedTable);
    RelationshipSpec out;
    out.name = key.name;
    out.table = table;
    out.referencedTable = key.relatedTable;
    out.cascadeUpdates = checkedRule(table, key, key.updateRule, false) == 1;
    const int onDelete = checkedRule(table, key, key.deleteRule, true);
    out.cascadeDeletes = onDelete == 1;
    out.cascadeNull = onDelete == 2;
    for (const CatalogKeyColumn& c : key.columns)
        out.columns.push_back({c.name, c.relatedColumn});
    return out;
}

// A primary (1) or unique (3) key as the index that keeps it.
IndexSpec keyIndexSpec(const CatalogKey& key) {
    // Only a primary key makes its columns required; the columns of a key index are always
    // ascending.
    IndexSpec out;
    out.name = key.name;
    out.primary = key.type == 1;
    out.unique = true;
    out.required = key.type == 1;
    for (const CatalogKeyColumn& c : key.columns)
        out.columns.push_back({c.name, true});
    return out;
}

// Runs a structure change of `table`, turning the engine's failures into the facade's cases.
template <class F> void changeStructure(Connection& connection, const std::string& table, F&& change) {
    Database& db = connection.database();
    try {
        // The connection is flushed before the change, inside the same try, so a flush failure is
        // classified like a failure of the change.
        connection.flush();
        change(db);
    } catch (const AdoError&) {
        throw;
    } catch (const Error& e) {
        // NotFound becomes UnknownTable for `table`. A refusal becomes NotUpdatable when the
        // database cannot be written, otherwise StructureRefused with the engine's message. Other
        // kinds go through classifyWriteError.
        switch (e.kind()) {
        case ErrorKind::NotFound:
            throw AdoError(ErrorCode::UnknownTable, table);
        case ErrorKind::InvalidArgument:
        case ErrorKind::Unsupported:
            if (!db.writable()) throw AdoError(ErrorCode::NotUpdatable, e.what());
            throw AdoError(ErrorCode::StructureRefused, table, e.what());
        default:
            throw classifyWriteError(db.path(), e);
        }
    }
}

} // namespace

// Collects columns, indexes and keys into one TableSpec and makes the table with a single
// createTable call, so a refusal anywhere means no table.
void Catalog::appendTable(Connection& connection, const CatalogTable& table) {
    TableSpec spec;
    spec.name = table.name;
    for (const CatalogColumn& c : table.columns) {
        ColumnSpec nc;
        nc.column = newColumn(c);
        // A non-null default is kept as its text; the required and zero-length flags are copied
        // straight from the catalog column.
        if (!c.defaultValue.isNull()) nc.defaultValue = c.defaultValue.toString();
        nc.required = !c.nullable;
        nc.allowZeroLength = c.allowZeroLength;
        spec.columns.push_back(std::move(nc));
    }
    bool primary = false;
    for (const CatalogIndex& ix : table.indexes) {
        // Foreign-key indexes are skipped because the type-2 keys recreate them. `primary` records
        // whether a primary index is already in the spec.
        if (ix.foreignKey) continue;
        primary = primary || ix.primaryKey;
        spec.indexes.push_back(indexSpec(ix));
    }
    for (const CatalogKey& key : table.keys) {
        if (key.type == 2) {
            spec.keys.push_back(relationshipSpec(connection, table.name, key));
        } else if (key.type == 1 || key.type == 3) {
            // A key the indexes already make (the driver lists a primary key both ways) is made once.
            bool made = false;
            for (const CatalogIndex& ix : table.indexes)
                made = made || (sameName(ix.name, key.name) && !ix.foreignKey);
            // A key is skipped when a non-foreign index of the same name was taken, or when it is
            // a second primary key. A primary index "PK" together with key "PK" of type 1
            // therefore gives one index.
            if (made || (key.type == 1 && primary)) continue;
            primary = primary || key.type == 1;
            spec.indexes.push_back(keyIndexSpec(key));
        } else {
            throw AdoError(ErrorCode::StructureRefused, table.name,
                           "key '" + key.name + "' is of type " + std::to_string(key.type) +
                               ", which is not known");
        }
    }
    changeStructure(connection, table.name, [&](Database& db) { createTable(db, spec); });
}

// A foreign-key index is refused before the connection is flushed or the database touched.
void Catalog::appendIndex(Connection& connection, const std::string& table, const CatalogIndex& index) {
    if (index.foreignKey)
        throw AdoError(ErrorCode::StructureRefused, table,
                       "index '" + index.name + "' is a relationship's; append the key instead");
    changeStructure(connection, table, [&](Database& db) { createIndex(db, table, indexSpec(index)); });
}

// For type 2 the relationship spec, and so the referenced-table and rule checks, is built before
// changeStructure. Those refusals therefore happen without a flush. Types 1 and 3 make an index
// directly, with no check against existing indexes.
void Catalog::appendKey(Connection& connection, const std::string& table, const CatalogKey& key) {
    if (key.type == 2) {
        const RelationshipSpec rel = relationshipSpec(connection, table, key);
        changeStructure(connection, table, [&](Database& db) { createRelationship(db, rel); });
    } else if (key.type == 1 || key.type == 3) {
        changeStructure(connection, table, [&](Database& db) { createIndex(db, table, keyIndexSpec(key)); });
    } else {
        throw AdoError(ErrorCode::StructureRefused, table,
                       "key '" + key.name + "' is of type " + std::to_string(key.type) +
                           ", which is not known");
    }
}

} // namespace jet::ado
