// The driver's meeting point with the engine's catalog facade (see
// AccessCatalog.h).
#include "AccessCatalog.h"

#include "CTLAccessFieldInfo.h"
#include "CTLAccessForeignKeyInfo.h"
#include "CTLAccessIndexInfo.h"

namespace accesscatalog {
namespace {

// Every name and text the facade hands over as UTF-8 passes through here on its way into a
// definition.
CString Text(const std::string& utf8) {
    return CString::FromUtf8(utf8, true);
}

// A property the facade gives as a variant, as the text of the expression.
std::optional<CString> ExpressionText(const jet::ado::Variant& value) {
    // A null variant means the catalog holds no default, so the optional stays empty. A BStr
    // variant is taken as the text it holds; any other variant type is turned into text first.
    if (value.isNull()) return std::nullopt;
    if (value.type() == jet::ado::VarType::BStr) return CString(value.text());
    return Text(value.toString());
}

} // namespace

// The columns, indexes and keys are copied in the facade's own order. Complex is left false here,
// because only MarkComplexColumns can set it from the engine's own table description.
AccessTableDefinition ReadTableDefinition(const jet::ado::CatalogTable& table) {
    AccessTableDefinition definition;
    definition.Name = Text(table.name);
    for (const jet::ado::CatalogColumn& column : table.columns) {
        AccessColumnDefinition c;
        c.Name = Text(column.name);
        c.Type = column.type;
        c.DefinedSize = static_cast<int>(column.definedSize);
        // Only the low 8 bits are kept, so the scale stays within 0..255; a facade value of 300
        // becomes 300 & 0xFF = 44.
        c.NumericScale = column.numericScale & 0xFF;
        c.Precision = column.precision;
        // Each provider property counts as true when its integer is nonzero. Nullable and
        // Increment are always filled on reading, so a read definition never leaves them empty.
        c.Autoincrement = column.property("Autoincrement").asInt() != 0;
        c.Default = ExpressionText(column.property("Default"));
        c.Nullable = column.property("Nullable").asInt() != 0;
        c.Increment = static_cast<int>(column.property("Increment").asInt());
        c.AllowZeroLength = column.property("Jet OLEDB:Allow Zero Length").asInt() != 0;
        c.Calculated = column.calculated;
        definition.Columns.push_back(std::move(c));
    }
    // The primary key arrives here as an index with PrimaryKey set, not among the keys.
    for (const jet::ado::CatalogIndex& index : table.indexes) {
        AccessIndexDefinition i;
        i.Name = Text(index.name);
        i.PrimaryKey = index.primaryKey;
        i.Unique = index.unique;
        i.IndexNulls = index.indexNulls;
        i.ForeignKey = index.foreignKey;
        for (const jet::ado::CatalogIndexColumn& column : index.columns) {
            AccessIndexColumnDefinition c;
            c.Name = Text(column.name);
            c.SortOrder = column.sortOrder;
            i.Columns.push_back(std::move(c));
        }
        definition.Indexes.push_back(std::move(i));
    }
    // Keys of every type are kept; ReadTableDescription later takes only the foreign ones.
    for (const jet::ado::CatalogKey& key : table.keys) {
        AccessKeyDefinition k;
        k.Name = Text(key.name);
        k.Type = key.type;
        k.RelatedTable = Text(key.relatedTable);
        k.UpdateRule = key.updateRule;
        k.DeleteRule = key.deleteRule;
        for (const jet::ado::CatalogKeyColumn& column : key.columns) {
            AccessKeyColumnDefinition c;
            c.Name = Text(column.name);
            c.RelatedColumn = Text(column.relatedColumn);
            k.Columns.push_back(std::move(c));
        }
        definition.Keys.push_back(std::move(k));
    }
    return definition;
}

// The columns are matched by exact name against the engine's table, and every definition column
// with that name is marked. If the engine throws partway through, the columns already marked stay
// marked.
void MarkComplexColumns(AccessTableDefinition& definition, jet::ado::Connection& connection) {
    try {
        const jet::TableDef& table = connection.database().tableDef(definition.Name.ToUtf8());
        for (const jet::Column& column : table.columns) {
            if (column.type() != jet::ColumnType::Complex && column.type() != jet::ColumnType::Attachment)
                continue;
            const CString name = Text(column.name);
            for (AccessColumnDefinition& c : definition.Columns)
                if (c.Name == name) c.Complex = true;
        }
    } catch (const std::exception&) {
        // Nothing to mark in a table the engine cannot describe.
    }
}

// The result has one definition per catalog table, in catalog order; an empty catalog gives an
// empty vector.
std::vector<AccessTableDefinition> ReadTableDefinitions(const jet::ado::Catalog& catalog) {
    std::vector<AccessTableDefinition> definitions;
    for (const jet::ado::CatalogTable& table : catalog.tables())
        definitions.push_back(ReadTableDefinition(table));
    return definitions;
}

// Calculated and Complex are not passed to the facade. An empty Nullable becomes true and an empty
// Increment becomes 1, matching what reading takes from the provider.
jet::ado::CatalogColumn BuildCatalogColumn(const AccessColumnDefinition& column) {
    jet::ado::CatalogColumn c;
    c.name = column.Name.ToUtf8();
    c.type = column.Type;
    c.definedSize = column.DefinedSize;
    c.numericScale = column.NumericScale;
    c.precision = column.Precision;
    c.autoIncrement = column.Autoincrement;
    // The default goes as a text variant, and a missing default goes as a null variant. An empty
    // but present text still counts as a default.
    c.defaultValue =
        column.Default ? jet::ado::Variant::fromText(column.Default->str()) : jet::ado::Variant::null();
    c.nullable = column.Nullable.value_or(true);
    c.increment = column.Increment.value_or(1);
    c.allowZeroLength = column.AllowZeroLength;
    return c;
}

jet::ado::CatalogIndex BuildCatalogIndex(const AccessIndexDefinition& index) {
    jet::ado::CatalogIndex i;
    i.name = index.Name.ToUtf8();
    i.primaryKey = index.PrimaryKey;
    i.unique = index.Unique;
    i.indexNulls = index.IndexNulls;
    i.foreignKey = index.ForeignKey;
    for (const AccessIndexColumnDefinition& column : index.Columns)
        i.columns.push_back({column.Name.ToUtf8(), column.SortOrder});
    return i;
}

jet::ado::CatalogKey BuildCatalogKey(const AccessKeyDefinition& key) {
    jet::ado::CatalogKey k;
    k.name = key.Name.ToUtf8();
    k.type = key.Type;
    k.relatedTable = key.RelatedTable.ToUtf8();
    k.updateRule = key.UpdateRule;
    k.deleteRule = key.DeleteRule;
    for (const AccessKeyColumnDefinition& column : key.Columns)
        k.columns.push_back({column.Name.ToUtf8(), column.RelatedColumn.ToUtf8()});
    return k;
}

jet::ado::CatalogTable BuildCatalogTable(const AccessTableDefinition& table) {
    jet::ado::CatalogTable t;
    t.name = table.Name.ToUtf8();
    // Every table built here is appended as a plain table.
    t.type = "TABLE";
    for (const AccessColumnDefinition& column : table.Columns)
        t.columns.push_back(BuildCatalogColumn(column));
    for (const AccessIndexDefinition& index : table.Indexes)
        t.indexes.push_back(BuildCatalogIndex(index));
    for (const AccessKeyDefinition& key : table.Keys)
        t.keys.push_back(BuildCatalogKey(key));
    return t;
}

// Fields and indexes are added first and foreign keys after them, so that the final linking step
// can find every field by name.
std::unique_ptr<CTLAccessTableInfo> ReadTableDescription(const AccessTableDefinition& definition) {
    auto table = std::make_unique<CTLAccessTableInfo>();
    table->SetName(definition.Name);
    table->SetSrcName(definition.Name);
    for (const AccessColumnDefinition& column : definition.Columns) {
        auto field = std::make_unique<CTLAccessFieldInfo>();
        field->ADOXParseFieldInfo(column);
        table->AddField(std::move(field));
    }
    for (const AccessIndexDefinition& index : definition.Indexes) {
        auto description = std::make_unique<CTLAccessIndexInfo>();
        description->ADOXParseIndexInfo(index);
        table->AddIndex(std::move(description));
    }
    for (const AccessKeyDefinition& key : definition.Keys) {
        // Primary and unique keys are skipped, since the table already has them among its indexes.
        if (key.Type != ACCESS_KEY_FOREIGN) continue;
        auto description = std::make_unique<CTLAccessForeignKeyInfo>();
        description->ADOXParseRelationInfo(key);
        table->AddForeignKey(std::move(description));
    }
    // This must come last: it ties index and key columns to fields that are all in the table by
    // now.
    table->LinkIndexAndForeignKeyFields();
    return table;
}

// Each description appends its own part to the definition through its ADOXBuild call, so a
// description that is not selected adds nothing.
AccessTableDefinition BuildTableDefinition(CTLAccessTableInfo& table) {
    AccessTableDefinition definition;
    definition.Name = table.GetName();
    for (const auto& field : table.Fields) {
        auto* accessField = dynamic_cast<CTLAccessFieldInfo*>(field.get());
        // The engine check comes before the selection check, so even an unselected description
        // from another engine throws. When it throws, the partly built definition is thrown away.
        if (!accessField || accessField->GetDBType() != DB_ACCESS)
            throw CTLAccessException(ACCESS_ERR_WRONG_ENGINE);
        if (accessField->GetSelected()) accessField->ADOXBuildFieldInfo(definition);
    }
    for (const auto& index : table.Indexes) {
        auto* accessIndex = dynamic_cast<CTLAccessIndexInfo*>(index.get());
        if (!accessIndex || accessIndex->GetDBType() != DB_ACCESS)
            throw CTLAccessException(ACCESS_ERR_WRONG_ENGINE);
        if (accessIndex->GetSelected()) accessIndex->ADOXBuildIndexInfo(definition);
    }
    for (const auto& key : table.ForeignKeys) {
        auto* accessKey = dynamic_cast<CTLAccessForeignKeyInfo*>(key.get());
        if (!accessKey || accessKey->GetDBType() != DB_ACCESS)
            throw CTLAccessException(ACCESS_ERR_WRONG_ENGINE);
        if (accessKey->GetSelected()) accessKey->ADOXBuildRelationInfo(definition);
    }
    return definition;
}

} // namespace accesscatalog
