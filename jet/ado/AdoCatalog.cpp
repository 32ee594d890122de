// AdoCatalog: builds the catalog snapshot from the engine's table
// definitions, relationships and saved queries.
//
// Relies on: AdoCatalog.h, Database.h, QueryDefinition.h, TextCollation.h.
// Guarantees: see AdoCatalog.h.
#include "ado/AdoCatalog.h"

#include "common/TextCollation.h"

namespace jet::ado {
namespace {

bool sameName(const std::string& a, const std::string& b) {
    return textEquals(fromUtf8(a), fromUtf8(b));
}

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
    return "TABLE";
}

CatalogColumn describeColumn(const Column& c) {
    CatalogColumn r;
    r.name = c.name;
    r.type = columnTypeCode(c);
    switch (c.type()) {
    case ColumnType::Text:
        r.definedSize = c.charLength;
        break;
    case ColumnType::Binary:
        r.definedSize = c.size;
        break;
    case ColumnType::DateTimeExtended:
        r.definedSize = 27;
        break;
    case ColumnType::Decimal:
        r.precision = c.precision;
        r.numericScale = c.scale;
        break;
    case ColumnType::Currency:
        r.precision = 19;
        r.numericScale = 4;
        break;
    case ColumnType::Byte:
        r.precision = 3;
        break;
    case ColumnType::Integer:
        r.precision = 5;
        break;
    case ColumnType::Long:
        r.precision = 10;
        break;
    case ColumnType::BigInt:
        r.precision = 19;
        break;
    case ColumnType::Single:
        r.precision = 7;
        break;
    case ColumnType::Double:
        r.precision = 15;
        break;
    default:
        break;
    }
    r.autoIncrement = c.autoNumber;
    if (auto d = c.defaultValue())
        r.defaultValue = Variant::fromText(fromUtf8(*d));
    else
        r.defaultValue = Variant::null();
    r.nullable = !c.required();
    r.allowZeroLength = c.allowZeroLength();
    return r;
}

} // namespace

int columnTypeCode(const Column& c) {
    switch (c.type()) {
    case ColumnType::Boolean:
        return 11;
    case ColumnType::Byte:
        return 17;
    case ColumnType::Integer:
        return 2;
    case ColumnType::Long:
        return 3;
    case ColumnType::BigInt:
        return 20;
    case ColumnType::Single:
        return 4;
    case ColumnType::Double:
        return 5;
    case ColumnType::Currency:
        return 6;
    case ColumnType::Decimal:
        return 131;
    case ColumnType::DateTime:
        return 7;
    case ColumnType::GUID:
        return 72;
    case ColumnType::Text:
    case ColumnType::DateTimeExtended:
        return 202;
    case ColumnType::Memo:
    case ColumnType::Complex:
    case ColumnType::Attachment:
        return 203;
    case ColumnType::Binary:
        return 204;
    case ColumnType::OLE:
        return 205;
    }
    // A type code this engine does not know: read as memo text, like the
    // other columns it cannot interpret, rather than failing the table.
    return 203;
}

Variant CatalogColumn::property(const std::string& name) const {
    if (sameName(name, "Autoincrement")) return Variant::fromBool(autoIncrement);
    if (sameName(name, "Default")) return defaultValue;
    if (sameName(name, "Nullable")) return Variant::fromBool(nullable);
    if (sameName(name, "Increment")) return Variant::fromInt(VarType::I4, increment);
    if (sameName(name, "Jet OLEDB:Allow Zero Length")) return Variant::fromBool(allowZeroLength);
    return {};
}

Catalog::Catalog(Connection& connection) {
    Database& db = connection.database();
    try {
        const auto& relationships = db.relationships();
        for (const TableInfo& info : db.tables()) {
            CatalogTable t;
            t.name = info.name;
            t.type = tableType(info);
            try {
                const TableDef& def = db.tableDef(info.name);
                for (const Column& c : def.columns)
                    t.columns.push_back(describeColumn(c));
                for (const Index& ix : def.indexes) {
                    CatalogIndex ci;
                    ci.name = ix.name;
                    ci.primaryKey = ix.primary;
                    ci.unique = ix.unique || ix.primary;
                    ci.foreignKey = ix.foreignKey;
                    ci.indexNulls = (ix.required || ix.primary) ? 1 : (ix.ignoreNulls ? 2 : 0);
                    for (const IndexColumn& c : ix.columns)
                        ci.columns.push_back({c.name, c.ascending ? 1 : 2});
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

const CatalogTable* Catalog::table(const std::string& name) const {
    for (const auto& t : tables_)
        if (sameName(t.name, name)) return &t;
    return nullptr;
}

void Catalog::create(const std::string&) {
    throw AdoError(ErrorCode::NotSupportedYet, "Creating a database");
}

} // namespace jet::ado
