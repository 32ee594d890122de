// Table set, table, field, recordset, query, function and SQL-text rows of
// the SQL Server and Azure SQL drivers (see CTLMSSQLTableSet.h).
#include "CTLMSSQLTableSet.h"

#include "MSSQLStringTable.h"

namespace {

// Turns the generic connection into this driver's own; a connection of another driver, or a null
// one, since dynamic_cast of null gives null, is refused with the driver's exception rather than
// used.
CTLMSSQLDatabaseConnection& OwnConnection(CTLDatabaseConnection* connection) {
    auto* own = dynamic_cast<CTLMSSQLDatabaseConnection*>(connection);
    if (!own) throw CTLMSSQLException(MSSQL_ERR_FOREIGN_OBJECT, u"(connection)");
    return *own;
}

} // namespace

// ---- table set

void CTLMSSQLTableSet::Create(CTLDatabaseConnection* connection) {
    Connection = &OwnConnection(connection);
    Schema = Connection->GetSchemaName();
    Names.clear();
    // The catalog query takes the schema as its one parameter; each row's second column is the
    // table name, and rows that are too short or hold NULL there are skipped.
    const mssql::KeptRows rows = Connection->CatalogRows(mssql::CatalogQueries::Tables, {Schema});
    for (const auto& row : *rows)
        if (row.size() > 1 && row[1]) Names.push_back(*row[1]);
    // A schema without tables leaves Names empty, so the cursor starts at EOF.
    Position = 0;
}

CString CTLMSSQLTableSet::GetTableName() {
    // Past the end the name is empty rather than an out-of-range read.
    return GetEOF() ? CString() : Names[Position];
}

int CTLMSSQLTableSet::MoveFirst() {
    Position = 0;
    return !GetEOF();
}

int CTLMSSQLTableSet::MoveNext() {
    // Stops at Names.size(), so further calls at EOF keep returning 0 instead of moving beyond it.
    if (Position < Names.size()) ++Position;
    return !GetEOF();
}

int CTLMSSQLTableSet::MovePrev() {
    // From the first table the cursor goes to EOF rather than wrapping to the last; from EOF it
    // goes to the last, e.g. with 3 names, 3 becomes 2.
    Position = Position == 0 ? Names.size() : Position - 1;
    return !GetEOF();
}

int CTLMSSQLTableSet::MoveTo(const CString& name) {
    // The first name matching wins; with no match Position stays where it was.
    for (size_t i = 0; i < Names.size(); ++i)
        if (Names[i].CompareNoCase(name) == 0) {
            Position = i;
            return 1;
        }
    return 0;
}

CString CTLMSSQLTableSet::GetRealTableName(const CString& name) {
    // Gives the stored spelling for a name typed in another letter case, e.g. "orders" becomes
    // "Orders"; an unknown name comes back as given.
    for (const CString& stored : Names)
        if (stored.CompareNoCase(name) == 0) return stored;
    return name;
}

CString CTLMSSQLTableSet::CorrectName(const CString& name) {
    CString result = name;
    for (const char16_t* symbol = kMSSQLGarbageSymbols; *symbol; ++symbol)
        result.Replace(*symbol, u'_');
    // Cut to 128 characters, the same limit CTLMSSQLTableInfo::GetCorrect enforces.
    return result.Left(128);
}

// ---- table

void CTLMSSQLTable::Create(CTLTableSet* set, const CString& name) {
    Set = dynamic_cast<CTLMSSQLTableSet*>(set);
    if (!Set || !Set->GetConnection()) throw CTLMSSQLException(MSSQL_ERR_FOREIGN_OBJECT, u"(table set)");
    // Info points into Structure, so Structure must live as long as the table uses Info.
    Structure = Set->GetConnection()->ReadStructure(0, &name);
    if (Structure->Tables.empty())
        Set->GetConnection()->Fail(MSSQL_ERR_CATALOG, u"(table \"" + name +
                                                          u"\" does not exist in schema \"" +
                                                          Set->GetTableSchema() + u"\")");
    // The cast assumes the connection fills Structure with CTLMSSQLTableInfo objects.
    Info = static_cast<CTLMSSQLTableInfo*>(Structure->Tables.front().get());
    Name = Info->GetName();
    // Wrappers from a previously opened table are dropped; GetField builds them again on demand.
    Fields.clear();
}

void CTLMSSQLTable::NotAvailable() const {
    Set->GetConnection()->Fail(MSSQL_ERR_NOT_AVAILABLE, u"(table \"" + Name + u"\")");
}

int CTLMSSQLTable::GetFieldIndexByName(const CString& name) {
    for (size_t i = 0; i < Info->Fields.size(); ++i)
        if (Info->Fields[i]->GetName().CompareNoCase(name) == 0) return static_cast<int>(i);
    return -1;
}

int CTLMSSQLTable::GetIndexIndexByName(const CString& name) {
    for (size_t i = 0; i < Info->Indexes.size(); ++i)
        if (Info->Indexes[i]->GetName().CompareNoCase(name) == 0) return static_cast<int>(i);
    return -1;
}

int CTLMSSQLTable::GetFieldCount() {
    return static_cast<int>(Info->Fields.size());
}
int CTLMSSQLTable::GetIndexCount() {
    return static_cast<int>(Info->Indexes.size());
}
int CTLMSSQLTable::GetForeignKeyCount() {
    return static_cast<int>(Info->ForeignKeys.size());
}

CTLField* CTLMSSQLTable::GetField(int position) {
    if (position < 0 || position >= GetFieldCount()) return nullptr;
    // The wrapper list is sized on first use; each wrapper is built once and the same pointer is
    // returned afterwards.
    if (Fields.empty()) Fields.resize(Info->Fields.size());
    if (!Fields[position]) {
        auto field = std::make_unique<CTLMSSQLField>();
        // The field looks its description up by name in this table's info, so the name must come
        // from Info->Fields.
        field->Create(this, Info->Fields[position]->GetName());
        Fields[position] = std::move(field);
    }
    return Fields[position].get();
}

CString CTLMSSQLTable::GetFieldName(int position) {
    return position >= 0 && position < GetFieldCount() ? Info->Fields[position]->GetName() : CString();
}
CString CTLMSSQLTable::GetIndexName(int position) {
    return position >= 0 && position < GetIndexCount() ? Info->Indexes[position]->GetName() : CString();
}
CString CTLMSSQLTable::GetForeignKeyName(int position) {
    return position >= 0 && position < GetForeignKeyCount() ? Info->ForeignKeys[position]->GetName()
                                                            : CString();
}

// ---- field

void CTLMSSQLField::Create(CTLTable* table, const CString& name) {
    Table = dynamic_cast<CTLMSSQLTable*>(table);
    if (!Table) throw CTLMSSQLException(MSSQL_ERR_FOREIGN_OBJECT, u"(table)");
    CTLTableInfo* info = Table->GetTableInfo();
    // Looked up by source name; a column missing from the table's description is the driver's
    // exception.
    auto* field = dynamic_cast<CTLMSSQLFieldInfo*>(info->GetFieldBySrcName(name));
    if (!field)
        throw CTLMSSQLException(MSSQL_ERR_CATALOG, u"(table \"" + Table->GetTableName() + u"\", column \"" +
                                                       name + u"\" does not exist)");
    // The wrapper keeps its own clone, so it does not point into the table's Structure.
    Info.reset(field->Clone(0));
}

void CTLMSSQLField::NotAvailable() const {
    throw CTLMSSQLException(MSSQL_ERR_NOT_AVAILABLE, u"(table \"" + Table->GetTableName() + u"\", column \"" +
                                                         Info->GetName() + u"\")");
}

// ---- query and function

void CTLMSSQLQuery::SetDBConnection(CTLDatabaseConnection* connection) {
    Connection = &OwnConnection(connection);
}

void CTLMSSQLFunction::SetDBConnection(CTLDatabaseConnection* connection) {
    Connection = &OwnConnection(connection);
}

// ---- rows of an SQL text

void CTLMSSQLRecordsetQuery::Create(CTLDatabaseConnection* connection, const CString& sql, int) {
    Connection = &OwnConnection(connection);
    // Running again on the same object replaces the earlier columns and rows and puts the cursor
    // back on the first row.
    mssql::OdbcResult result = Connection->Run(sql);
    Columns = std::move(result.Columns);
    Rows = std::move(result.Rows);
    Position = 0;
}

CTLVariant* CTLMSSQLRecordsetQuery::GetFieldValue(int position) {
    if (GetEOF() || position < 0 || position >= GetFieldCount()) return nullptr;
    const mssql::OdbcValue& value = Rows[Position][position];
    // Cleared first, so a NULL column does not keep the previous value's text; the same Value is
    // returned on every call, so the pointer's contents change with the next call.
    Value = CTLVariant();
    if (value) Value.SetText(value->GetString(), DATATYPE_STRING);
    return &Value;
}

int CTLMSSQLRecordsetQuery::MoveOffset(std::int64_t rows) {
    // Clamped to -1 before the first row and Rows.size() past the last; e.g. 5 rows at 3,
    // MoveOffset(5) gives 8, clamped to 5, and from -1 a MoveNext reaches row 0.
    Position += rows;
    if (Position < 0) Position = -1;
    if (Position > static_cast<std::int64_t>(Rows.size())) Position = static_cast<std::int64_t>(Rows.size());
    return !GetEOF();
}

int CTLMSSQLRecordsetQuery::MoveNext() {
    return MoveOffset(1);
}

int CTLMSSQLRecordsetQuery::MovePrev() {
    return MoveOffset(-1);
}

int CTLMSSQLRecordsetQuery::MoveFirst() {
    // With no rows this still reports EOF by returning 0.
    Position = 0;
    return !GetEOF();
}
