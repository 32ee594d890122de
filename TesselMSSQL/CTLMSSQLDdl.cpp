// Structure changes of the SQL Server and Azure SQL drivers: tables made,
// dropped, emptied and renamed through the table set; fields, indexes and
// foreign keys of an open table; field changes; views and functions
// written. See CTLMSSQLTableSet.h for the classes.
//
// Relies on MSSQLDdl for every statement text and on MSSQLTransaction for
// the all-or-nothing runs. Guarantees: names are bracketed and values
// passed as parameters; a change made of several statements runs in one
// transaction, so a refused one leaves nothing half-made; switching
// IDENTITY on an existing column, which no ALTER can, rebuilds the table in
// one transaction keeping rows, keys, references and triggers, or is
// refused with the driver's exception, naming table and column, where the
// rebuild would lose something.
#include "CTLMSSQLTableSet.h"

#include "MSSQLDdl.h"
#include "MSSQLStringTable.h"
#include "MSSQLTransaction.h"
#include "SessionReuse.h"

#include <algorithm>

using mssql::AsConnectionError;
using mssql::InTransaction;
using mssql::QualifiedName;
using mssql::QuoteName;

namespace {

bool CountIsPositive(const mssql::OdbcResult& result) {
    return !result.Rows.empty() && !result.Rows[0].empty() && result.Rows[0][0] && *result.Rows[0][0] != u"0";
}

// Whether the schema holds an object (a table, view or constraint) of that
// name. OBJECT_ID answers from the name alone; the sys.objects view costs a
// server far more, on every table made.
bool ObjectExists(CTLMSSQLDatabaseConnection& connection, const CString& schema, const CString& name) {
    return CountIsPositive(connection.Run(u"SELECT CASE WHEN OBJECT_ID(?) IS NULL THEN 0 ELSE 1 END",
                                          {mssql::QualifiedName(schema, name)}));
}

// The default constraint of a column, if any.
std::optional<CString> DefaultConstraintOf(CTLMSSQLDatabaseConnection& connection, const CString& table,
                                           const CString& column) {
    mssql::OdbcResult result = connection.Run(
        u"SELECT dc.name FROM sys.default_constraints dc JOIN sys.columns c ON c.object_id = "
        u"dc.parent_object_id AND c.column_id = dc.parent_column_id WHERE dc.parent_object_id = OBJECT_ID(?) "
        u"AND c.name = ?",
        {table, column});
    if (result.Rows.empty() || result.Rows[0].empty() || !result.Rows[0][0]) return std::nullopt;
    return *result.Rows[0][0];
}

const char16_t* ServerAction(const mssql::OdbcValue& code) {
    // sys.foreign_keys' codes, not the model's.
    if (code == CString(u"1")) return u"CASCADE";
    if (code == CString(u"2")) return u"SET NULL";
    if (code == CString(u"3")) return u"SET DEFAULT";
    return u"NO ACTION";
}

CString CellText(const mssql::OdbcRow& row, size_t i) {
    return i < row.size() && row[i] ? *row[i] : CString();
}

// Switches IDENTITY on or off for a column, which no ALTER can, by
// rebuilding its table in one transaction: the rows are copied aside
// (identity values kept as they are), the references of other tables to it
// are dropped, the table is dropped and made again with the changed column
// and its primary key, the rows copied back, then its indexes, references
// both ways and triggers made again as they were, and a new name for the
// column given last. The identity counts on after the highest value
// copied, with the field's seed and step. What the description does not
// carry would be lost, so a table with CHECK constraints or a trigger whose
// text the server does not show is refused; a table with another identity
// column too.
void RebuildForIdentity(CTLMSSQLDatabaseConnection& connection, const CString& schema, CTLTableInfo& live,
                        CTLFieldInfo& current, CTLFieldInfo& changed, const CString& newName) {
    const CString table = live.GetName();
    const CString column = current.GetName();
    const CString qualified = QualifiedName(schema, table);
    size_t position = live.Fields.size();
    for (size_t i = 0; i < live.Fields.size(); ++i)
        if (live.Fields[i] && live.Fields[i]->GetName().CompareNoCase(column) == 0) position = i;
    if (position == live.Fields.size())
        throw mssql::DefinitionError(table, column, u"the column is not in the table's description");
    if (changed.GetAutoIncrement()) {
        const CString type = mssql::ColumnTypeText(changed, table);
        if (!mssql::CanCountUp(type))
            throw mssql::DefinitionError(table, column, u"IDENTITY needs an integer type, not " + type);
        for (size_t i = 0; i < live.Fields.size(); ++i)
            if (i != position && live.Fields[i] && live.Fields[i]->GetAutoIncrement())
                throw mssql::DefinitionError(table, column,
                                             u"the table counts \"" + live.Fields[i]->GetName() +
                                                 u"\" already; a table has one IDENTITY column");
    }

    // What the server holds beside the description.
    mssql::OdbcResult id = connection.Run(u"SELECT CONVERT(NVARCHAR(20), OBJECT_ID(?))", {qualified});
    const CString objectId = id.Rows.empty() ? CString() : CellText(id.Rows[0], 0);
    if (objectId.IsEmpty()) throw mssql::DefinitionError(table, column, u"the table is not on the server");
    mssql::OdbcResult checks = connection.Run(
        u"SELECT name FROM sys.check_constraints WHERE parent_object_id = OBJECT_ID(?)", {qualified});
    if (!checks.Rows.empty())
        throw mssql::DefinitionError(table, column,
                                     u"switching IDENTITY rebuilds the table, which would lose its CHECK "
                                     u"constraint \"" +
                                         CellText(checks.Rows[0], 0) + u"\"");
    mssql::OdbcResult triggers = connection.Run(u"SELECT name, OBJECT_DEFINITION(object_id) FROM "
                                                u"sys.triggers WHERE parent_id = OBJECT_ID(?) ORDER BY "
                                                u"name",
                                                {qualified});
    for (const auto& row : triggers.Rows)
        if (CellText(row, 1).IsEmpty())
            throw mssql::DefinitionError(
                table, column,
                u"switching IDENTITY rebuilds the table, and the text of its trigger \"" + CellText(row, 0) +
                    u"\" cannot be read");
    mssql::OdbcResult references = connection.Run(
        u"SELECT fk.name, OBJECT_SCHEMA_NAME(fk.parent_object_id), OBJECT_NAME(fk.parent_object_id), "
        u"CONVERT(NVARCHAR(4), fk.delete_referential_action), CONVERT(NVARCHAR(4), "
        u"fk.update_referential_action), pc.name, rc.name FROM sys.foreign_keys fk JOIN "
        u"sys.foreign_key_columns fkc ON fkc.constraint_object_id = fk.object_id JOIN sys.columns pc ON "
        u"pc.object_id = fkc.parent_object_id AND pc.column_id = fkc.parent_column_id JOIN sys.columns rc ON "
        u"rc.object_id = fkc.referenced_object_id AND rc.column_id = fkc.referenced_column_id WHERE "
        u"fk.referenced_object_id = OBJECT_ID(?) AND fk.parent_object_id <> fk.referenced_object_id ORDER BY "
        u"fk.name, fkc.constraint_column_id",
        {qualified});

    // The new table's description: the table's own with the changed column.
    std::unique_ptr<CTLTableInfo> copy(live.Clone(0));
    CTLFieldInfo& target = *copy->Fields[position];
    target.SetSQLType(changed.GetSQLType());
    target.SetSQLLength(changed.GetSQLLength());
    target.SetSQLScale(changed.GetSQLScale());
    target.SetNULLable(changed.GetNULLable());
    target.SetAutoIncrement(changed.GetAutoIncrement());
    target.SetDefault(changed.GetDefault(), CString());
    if (auto* own = dynamic_cast<CTLMSSQLFieldInfo*>(&target)) {
        if (auto* given = dynamic_cast<CTLMSSQLFieldInfo*>(&changed)) {
            own->SetAutoIncrementStartValue(given->GetAutoIncrementStartValue());
            own->SetAutoIncrementStepValue(given->GetAutoIncrementStepValue());
        }
    }
    for (auto& field : copy->Fields)
        if (field) field->SetSelected(1);
    auto none = [](const CString&) { return false; };
    // Columns only, under a name of its own while the old table stands.
    const CString scratch = u"tessel_rebuild_" + objectId;
    std::vector<int> indexSelected, keySelected;
    for (auto& index : copy->Indexes) {
        indexSelected.push_back(index && index->GetSelected());
        if (index) index->SetSelected(0);
    }
    for (auto& key : copy->ForeignKeys) {
        keySelected.push_back(key && key->GetSelected());
        if (key) key->SetSelected(0);
    }
    copy->SetName(scratch);
    const CString create = mssql::CreateTableStatements(*copy, schema, none).front();
    copy->SetName(table);
    for (size_t i = 0; i < copy->Indexes.size(); ++i)
        if (copy->Indexes[i]) copy->Indexes[i]->SetSelected(indexSelected[i]);
    for (size_t i = 0; i < copy->ForeignKeys.size(); ++i)
        if (copy->ForeignKeys[i]) copy->ForeignKeys[i]->SetSelected(keySelected[i]);
    // The table again under its own name, with its key; its other indexes
    // and references once the rows are back.
    std::vector<CString> remake = mssql::CreateTableStatements(*copy, schema, none);
    // The rows: every column the server does not compute or stamp.
    CString names;
    for (auto& field : live.Fields) {
        auto* own = dynamic_cast<CTLMSSQLFieldInfo*>(field.get());
        if (!field || (own && (own->GetIsComputed() || own->GetIsRowVersion()))) continue;
        if (!names.IsEmpty()) names += u", ";
        names += QuoteName(field->GetName());
    }
    const CString scratchName = QualifiedName(schema, scratch);
    auto copyRows = [&](const CString& to, const CString& from) {
        CString sql = u"INSERT INTO " + to + u" (" + names + u") SELECT " + names + u" FROM " + from;
        if (changed.GetAutoIncrement())
            sql = u"SET IDENTITY_INSERT " + to + u" ON; " + sql + u"; SET IDENTITY_INSERT " + to + u" OFF";
        return sql;
    };
    // Other tables' references, dropped before and made again after.
    std::vector<CString> dropReferences, addReferences;
    for (size_t i = 0; i < references.Rows.size();) {
        const auto& first = references.Rows[i];
        const CString name = CellText(first, 0);
        const CString child = QualifiedName(CellText(first, 1), CellText(first, 2));
        CString from, to;
        for (; i < references.Rows.size() && CellText(references.Rows[i], 0) == name &&
               QualifiedName(CellText(references.Rows[i], 1), CellText(references.Rows[i], 2)) == child;
             ++i) {
            from += (from.IsEmpty() ? u"" : u", ") + QuoteName(CellText(references.Rows[i], 5));
            to += (to.IsEmpty() ? u"" : u", ") + QuoteName(CellText(references.Rows[i], 6));
        }
        dropReferences.push_back(u"ALTER TABLE " + child + u" DROP CONSTRAINT " + QuoteName(name));
        addReferences.push_back(u"ALTER TABLE " + child + u" ADD CONSTRAINT " + QuoteName(name) +
                                u" FOREIGN KEY (" + from + u") REFERENCES " + qualified + u" (" + to +
                                u") ON DELETE " + ServerAction(first[3]) + u" ON UPDATE " +
                                ServerAction(first[4]));
    }

    InTransaction(connection, [&] {
        // The rows wait in a table of their own while the table is made
        // again (no rename of a table is needed, so none of its names moves).
        connection.Run(create);
        connection.Run(copyRows(scratchName, qualified));
        for (const CString& statement : dropReferences)
            connection.Run(statement);
        connection.Run(u"DROP TABLE " + qualified);
        connection.Run(remake.front());
        connection.Run(copyRows(qualified, scratchName));
        connection.Run(u"DROP TABLE " + scratchName);
        for (size_t i = 1; i < remake.size(); ++i)
            connection.Run(remake[i]);
        for (const CString& statement : addReferences)
            connection.Run(statement);
        for (const auto& row : triggers.Rows)
            connection.Run(CellText(row, 1));
        if (newName != column)
            connection.Run(u"EXEC sp_rename @objname = ?, @newname = ?, @objtype = N'COLUMN'",
                           {qualified + u"." + QuoteName(column), newName});
    });
}

} // namespace

// ---- table set

int CTLMSSQLTableSet::AddTableEx(CTLTableInfo* table, int) {
    if (!table) Connection->Fail(MSSQL_ERR_DEFINITION, u"(no table)");
    return AsConnectionError(*Connection, [&] {
        auto* own = dynamic_cast<CTLMSSQLTableInfo*>(table);
        const CString schema = own && !own->GetTableSchema().IsEmpty() ? own->GetTableSchema() : Schema;
        auto nameTaken = [&](const CString& name) { return ObjectExists(*Connection, schema, name); };
        // Built whole before the first statement, so a refused column sends nothing.
        const std::vector<CString> statements = mssql::CreateTableStatements(*table, schema, nameTaken);
        // The run's table list stays known across its own CREATE: the next
        // open of a table need not ask the server for it.
        const auto known = Connection->KnownTableList(schema);
        InTransaction(*Connection, [&] {
            for (const CString& statement : statements)
                Connection->Run(statement);
        });
        Connection->KeepTableMade(known, schema, table->GetName(),
                                  static_cast<std::uint64_t>(std::count_if(
                                      statements.begin(), statements.end(), mssql::MayChangeStructure)));
        // The new table joins the list; the cursor stays where it was.
        bool listed = false;
        for (const CString& stored : Names)
            listed = listed || stored.CompareNoCase(table->GetName()) == 0;
        if (schema.CompareNoCase(Schema) == 0 && !listed) Names.push_back(table->GetName());
        return 1;
    });
}

int CTLMSSQLTableSet::RemoveTable(int flag) {
    if (GetEOF()) Connection->Fail(MSSQL_ERR_CATALOG, u"(no table under the cursor)");
    return RemoveTable(Names[Position], flag);
}

int CTLMSSQLTableSet::RemoveTable(const CString& name, int) {
    return AsConnectionError(*Connection, [&] {
        mssql::CheckName(name, name, CString());
        Connection->Run(u"DROP TABLE " + QualifiedName(Schema, name));
        for (size_t i = 0; i < Names.size(); ++i)
            if (Names[i].CompareNoCase(name) == 0) {
                Names.erase(Names.begin() + static_cast<std::ptrdiff_t>(i));
                if (Position > i) --Position;
                break;
            }
        return 1;
    });
}

int CTLMSSQLTableSet::TruncateTable(const CString& name) {
    return AsConnectionError(*Connection, [&] {
        mssql::CheckName(name, name, CString());
        const CString qualified = QualifiedName(Schema, name);
        const bool referenced = CountIsPositive(Connection->Run(
            u"SELECT COUNT(*) FROM sys.foreign_keys WHERE referenced_object_id = OBJECT_ID(?)", {qualified}));
        Connection->Run((referenced ? u"DELETE FROM " : u"TRUNCATE TABLE ") + qualified);
        return 1;
    });
}

int CTLMSSQLTableSet::RenameTable(const CString& newName, int flag) {
    if (GetEOF()) Connection->Fail(MSSQL_ERR_CATALOG, u"(no table under the cursor)");
    return RenameTable(Names[Position], newName, flag);
}

int CTLMSSQLTableSet::RenameTable(const CString& name, const CString& newName, int) {
    return AsConnectionError(*Connection, [&] {
        mssql::CheckName(name, name, CString());
        mssql::CheckName(newName, newName, CString());
        Connection->Run(u"EXEC sp_rename @objname = ?, @newname = ?", {QualifiedName(Schema, name), newName});
        for (CString& stored : Names)
            if (stored.CompareNoCase(name) == 0) stored = newName;
        return 1;
    });
}

// ---- table

void CTLMSSQLTable::Refresh() {
    auto structure = Set->GetConnection()->ReadStructure(0, &Name);
    if (structure->Tables.empty())
        Set->GetConnection()->Fail(MSSQL_ERR_CATALOG, u"(table \"" + Name +
                                                          u"\" does not exist in schema \"" +
                                                          Set->GetTableSchema() + u"\")");
    Structure = std::move(structure);
    Info = static_cast<CTLMSSQLTableInfo*>(Structure->Tables.front().get());
    Name = Info->GetName();
    for (auto& field : Fields)
        if (field) RetiredFields.push_back(std::move(field));
    Fields.clear();
}

int CTLMSSQLTable::SetTableName(const CString& name) {
    Set->RenameTable(Name, name, 1);
    Name = name;
    Refresh();
    return 1;
}

int CTLMSSQLTable::AddFieldEx(CTLFieldInfo* field, int) {
    auto& connection = *Set->GetConnection();
    if (!field) connection.Fail(MSSQL_ERR_DEFINITION, u"(table \"" + Name + u"\": no field)");
    AsConnectionError(connection, [&] {
        connection.Run(u"ALTER TABLE " + QualifiedName(Set->GetTableSchema(), Name) + u" ADD " +
                       mssql::ColumnDefinition(*field, Name, false));
    });
    Refresh();
    return 1;
}

int CTLMSSQLTable::AddIndexEx(CTLIndexInfo* index, int) {
    auto& connection = *Set->GetConnection();
    if (!index) connection.Fail(MSSQL_ERR_DEFINITION, u"(table \"" + Name + u"\": no index)");
    AsConnectionError(connection, [&] {
        // The index's columns are found in its own table's description (the
        // engine's), else in this table's.
        CTLTableInfo& owner = index->GetTable() ? *index->GetTable() : *Info;
        const CString schema = Set->GetTableSchema();
        const CString qualified = QualifiedName(schema, Name);
        if (index->GetPrimaryKey()) {
            CString keyName = index->GetName();
            if (!keyName.IsEmpty() && ObjectExists(connection, schema, keyName))
                keyName = Name + u"_" + keyName;
            connection.Run(u"ALTER TABLE " + qualified + u" ADD " +
                           mssql::PrimaryKeyConstraint(owner, *index, keyName));
            return;
        }
        CString statement = mssql::CreateIndexStatement(owner, *index, schema);
        // The statement names the owner's table; this table is the one meant.
        const CString onOwner = u" ON " + QualifiedName(schema, owner.GetName()) + u" (";
        statement.Replace(onOwner, u" ON " + qualified + u" (");
        connection.Run(statement);
    });
    Refresh();
    return 1;
}

int CTLMSSQLTable::AddForeignKeyEx(CTLForeignKeyInfo* key, int) {
    auto& connection = *Set->GetConnection();
    if (!key) connection.Fail(MSSQL_ERR_DEFINITION, u"(table \"" + Name + u"\": no foreign key)");
    AsConnectionError(connection, [&] {
        CTLTableInfo& owner = key->GetTable() ? *key->GetTable() : *Info;
        const CString schema = Set->GetTableSchema();
        connection.Run(u"ALTER TABLE " + QualifiedName(schema, Name) + u" ADD " +
                       mssql::ForeignKeyConstraint(owner, *key, schema));
    });
    Refresh();
    return 1;
}

int CTLMSSQLTable::RemoveField(int position, int flag) {
    if (position < 0 || position >= GetFieldCount())
        Set->GetConnection()->Fail(MSSQL_ERR_CATALOG,
                                   u"(table \"" + Name + u"\": no field at that position)");
    return RemoveField(Info->Fields[position]->GetName(), flag);
}

int CTLMSSQLTable::RemoveField(const CString& name, int) {
    auto& connection = *Set->GetConnection();
    const CString qualified = QualifiedName(Set->GetTableSchema(), Name);
    AsConnectionError(connection, [&] {
        mssql::CheckName(name, Name, name);
        // The server keeps a column that still has a default constraint.
        InTransaction(connection, [&] {
            if (auto constraint = DefaultConstraintOf(connection, qualified, name))
                connection.Run(u"ALTER TABLE " + qualified + u" DROP CONSTRAINT " + QuoteName(*constraint));
            connection.Run(u"ALTER TABLE " + qualified + u" DROP COLUMN " + QuoteName(name));
        });
    });
    Refresh();
    return 1;
}

int CTLMSSQLTable::RemoveIndex(int position, int flag) {
    if (position < 0 || position >= GetIndexCount())
        Set->GetConnection()->Fail(MSSQL_ERR_CATALOG,
                                   u"(table \"" + Name + u"\": no index at that position)");
    return RemoveIndex(Info->Indexes[position]->GetName(), flag);
}

int CTLMSSQLTable::RemoveIndex(const CString& name, int) {
    auto& connection = *Set->GetConnection();
    const CString qualified = QualifiedName(Set->GetTableSchema(), Name);
    AsConnectionError(connection, [&] {
        mssql::CheckName(name, Name, CString());
        // Primary keys and unique constraints are constraints; other
        // indexes are dropped as indexes.
        const bool constraint = CountIsPositive(connection.Run(
            u"SELECT COUNT(*) FROM sys.key_constraints WHERE parent_object_id = OBJECT_ID(?) AND name = ?",
            {qualified, name}));
        CTLIndexInfo* known = Info->GetIndexByName(name);
        if (constraint || (known && known->GetPrimaryKey()))
            connection.Run(u"ALTER TABLE " + qualified + u" DROP CONSTRAINT " + QuoteName(name));
        else
            connection.Run(u"DROP INDEX " + QuoteName(name) + u" ON " + qualified);
    });
    Refresh();
    return 1;
}

int CTLMSSQLTable::RemoveForeignKey(int position, int flag) {
    if (position < 0 || position >= GetForeignKeyCount())
        Set->GetConnection()->Fail(MSSQL_ERR_CATALOG,
                                   u"(table \"" + Name + u"\": no foreign key at that position)");
    return RemoveForeignKey(Info->ForeignKeys[position]->GetName(), flag);
}

int CTLMSSQLTable::RemoveForeignKey(const CString& name, int) {
    auto& connection = *Set->GetConnection();
    AsConnectionError(connection, [&] {
        mssql::CheckName(name, Name, CString());
        connection.Run(u"ALTER TABLE " + QualifiedName(Set->GetTableSchema(), Name) + u" DROP CONSTRAINT " +
                       QuoteName(name));
    });
    Refresh();
    return 1;
}

int CTLMSSQLTable::RenameField(int position, const CString& newName, int flag) {
    if (position < 0 || position >= GetFieldCount())
        Set->GetConnection()->Fail(MSSQL_ERR_CATALOG,
                                   u"(table \"" + Name + u"\": no field at that position)");
    return RenameField(Info->Fields[position]->GetName(), newName, flag);
}

int CTLMSSQLTable::RenameField(const CString& name, const CString& newName, int) {
    auto& connection = *Set->GetConnection();
    AsConnectionError(connection, [&] {
        mssql::CheckName(name, Name, name);
        mssql::CheckName(newName, Name, newName);
        connection.Run(u"EXEC sp_rename @objname = ?, @newname = ?, @objtype = N'COLUMN'",
                       {QualifiedName(Set->GetTableSchema(), Name) + u"." + QuoteName(name), newName});
    });
    Refresh();
    return 1;
}

// Nothing is cached but the description: clearing is reading it again.
int CTLMSSQLTable::ClearAll() {
    Refresh();
    return 1;
}

// ---- field

int CTLMSSQLField::SetFieldInfo(CTLFieldInfo* field, int) {
    auto* set = Table->GetSet();
    auto& connection = *set->GetConnection();
    const CString table = Table->GetTableName();
    const CString column = Info->GetName();
    if (!field)
        connection.Fail(MSSQL_ERR_DEFINITION, u"(table \"" + table + u"\", column \"" + column + u"\")");
    const CString qualified = QualifiedName(set->GetTableSchema(), table);
    CString newName = field->GetName().IsEmpty() ? column : field->GetName();
    AsConnectionError(connection, [&] {
        mssql::CheckName(newName, table, newName);
        // No ALTER adds or removes IDENTITY: the table is rebuilt.
        if ((field->GetAutoIncrement() != 0) != (Info->GetAutoIncrement() != 0)) {
            RebuildForIdentity(connection, set->GetTableSchema(), *Table->GetTableInfo(), *Info, *field,
                               newName);
            return;
        }
        // Every text is built before the first statement runs.
        const CString oldType = mssql::ColumnTypeText(*Info, table);
        const CString newType = mssql::ColumnTypeText(*field, table);
        const bool alter = oldType != newType || (field->GetNULLable() != 0) != (Info->GetNULLable() != 0);
        CString alterText;
        if (alter) {
            if (field->GetAutoIncrement() && !mssql::CanCountUp(newType))
                throw mssql::DefinitionError(table, column,
                                             u"IDENTITY needs an integer type, not " + newType);
            alterText = u"ALTER TABLE " + qualified + u" ALTER COLUMN " + QuoteName(newName) + u" " +
                        newType +
                        (field->GetNULLable() && !field->GetAutoIncrement() ? u" NULL" : u" NOT NULL");
        }
        // The default as each definition writes it ("" without one).
        auto defaultOf = [&](CTLFieldInfo& f) {
            CString definition = mssql::ColumnDefinition(f, table, false);
            int at = definition.Find(u" DEFAULT (");
            return at < 0 ? CString() : definition.Mid(at + 10, definition.GetLength() - at - 11);
        };
        const CString oldDefault = defaultOf(*Info);
        const CString newDefault = defaultOf(*field);
        InTransaction(connection, [&] {
            if (newName != column)
                connection.Run(u"EXEC sp_rename @objname = ?, @newname = ?, @objtype = N'COLUMN'",
                               {qualified + u"." + QuoteName(column), newName});
            if (oldDefault != newDefault)
                if (auto constraint = DefaultConstraintOf(connection, qualified, newName))
                    connection.Run(u"ALTER TABLE " + qualified + u" DROP CONSTRAINT " +
                                   QuoteName(*constraint));
            if (alter) connection.Run(alterText);
            if (oldDefault != newDefault && !newDefault.IsEmpty())
                connection.Run(u"ALTER TABLE " + qualified + u" ADD DEFAULT (" + newDefault + u") FOR " +
                               QuoteName(newName));
        });
    });
    Table->Refresh();
    auto* fresh = dynamic_cast<CTLMSSQLFieldInfo*>(Table->GetTableInfo()->GetFieldByName(newName));
    if (fresh) Info.reset(fresh->Clone(0));
    return 1;
}

int CTLMSSQLField::SetFieldName(const CString& name, int flag) {
    CTLMSSQLFieldInfo changed(*Info);
    changed.SetName(name);
    return SetFieldInfo(&changed, flag);
}

int CTLMSSQLField::SetDefault(CTLVariant* value, int flag) {
    CTLMSSQLFieldInfo changed(*Info);
    changed.SetDefault(value, CString());
    return SetFieldInfo(&changed, flag);
}

int CTLMSSQLField::SetSQLType(const CString& type, int length, int scale, int flag) {
    CTLMSSQLFieldInfo changed(*Info);
    changed.SetSQLType(type);
    changed.SetSQLLength(length);
    changed.SetSQLScale(scale);
    return SetFieldInfo(&changed, flag);
}

int CTLMSSQLField::SetSQLLength(int length, int scale, int flag) {
    CTLMSSQLFieldInfo changed(*Info);
    // A type read with its own size ("VARCHAR(MAX)") takes the new one.
    CString type = changed.GetSQLType();
    if (type.Find(u'(') >= 0) changed.SetSQLType(type.Left(type.Find(u'(')));
    changed.SetSQLLength(length);
    changed.SetSQLScale(scale);
    return SetFieldInfo(&changed, flag);
}

int CTLMSSQLField::SetNullable(int nullable, int flag) {
    CTLMSSQLFieldInfo changed(*Info);
    changed.SetNULLable(nullable);
    return SetFieldInfo(&changed, flag);
}

// ---- query and function

void CTLMSSQLQuery::Write() {
    if (!Connection)
        throw CTLMSSQLException(MSSQL_ERR_NOT_OPEN, u"(view \"" + Description->GetName() + u"\")");
    AsConnectionError(*Connection, [&] {
        Connection->Run(mssql::ViewStatement(Description->BuildQuerySQL(), Description->GetName(),
                                             Connection->GetSchemaName()));
    });
}

namespace {

// The text with every run of white space as one blank, trimmed.
CString Blanked(const CString& text) {
    CString out;
    bool blank = false;
    for (const char16_t c : text.str()) {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            blank = !out.IsEmpty();
            continue;
        }
        if (blank) out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

} // namespace

CTLQuery::Existing CTLMSSQLQuery::GetExisting() {
    if (!Connection)
        throw CTLMSSQLException(MSSQL_ERR_NOT_OPEN, u"(view \"" + Description->GetName() + u"\")");
    Existing existing = kNone;
    AsConnectionError(*Connection, [&] {
        const CString statement = mssql::ViewStatement(Description->BuildQuerySQL(), Description->GetName(),
                                                       Connection->GetSchemaName());
        mssql::OdbcResult found =
            Connection->Run(u"SELECT CASE WHEN OBJECT_ID(?, 'V') IS NULL THEN 0 ELSE 1 END, "
                            u"OBJECT_DEFINITION(OBJECT_ID(?, 'V'))",
                            {QualifiedName(Connection->GetSchemaName(), Description->GetName()),
                             QualifiedName(Connection->GetSchemaName(), Description->GetName())});
        if (!CountIsPositive(found)) return;
        const mssql::OdbcValue text = found.Rows[0].size() > 1 ? found.Rows[0][1] : mssql::OdbcValue();
        existing = text && Blanked(*text) == Blanked(statement) ? kSame : kOther;
    });
    return existing;
}

void CTLMSSQLQuery::Remove() {
    if (!Connection)
        throw CTLMSSQLException(MSSQL_ERR_NOT_OPEN, u"(view \"" + Description->GetName() + u"\")");
    AsConnectionError(*Connection, [&] {
        mssql::CheckName(Description->GetName(), Description->GetName(), CString());
        Connection->Run(u"DROP VIEW " + QualifiedName(Connection->GetSchemaName(), Description->GetName()));
    });
}

void CTLMSSQLFunction::Write() {
    if (!Connection) throw CTLMSSQLException(MSSQL_ERR_NOT_OPEN, u"(function)");
    AsConnectionError(*Connection, [&] { Connection->Run(mssql::FunctionStatement(Text)); });
}
