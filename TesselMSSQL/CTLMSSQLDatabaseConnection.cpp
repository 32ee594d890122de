// The SQL Server and Azure SQL connections, their structure reading and the
// row count of a table (see CTLMSSQLDatabaseConnection.h).
#include "CTLMSSQLDatabaseConnection.h"
#include "ProcessPrivacy.h"

#include "CTLMSSQLRecordset.h"
#include "ConnectionString.h"
#include "MSSQLFilter.h"
#include "MSSQLQuoting.h"
#include "MSSQLStringTable.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <set>
#include <string_view>

namespace mssql {

CString VersionText(const CString& productVersion) {
    int major = 0, minor = 0;
    std::string text = productVersion.ToUtf8();
    if (std::sscanf(text.c_str(), "%d.%d", &major, &minor) < 1) return CString();
    CString result;
    if (major == 8)
        result = u"SQL Server 2000";
    else
        result.Format(u"SQL Server %d.%d", major, minor);
    return result;
}

// Every query filters by the schema id of its first parameter; all but
// Tables, Modules and Dependencies end at that filter, so that a read of one
// table adds CatalogQueries::OneTable (its object id as a second parameter)
// before the order the reader appends. A server plans these views afresh for
// every statement, and its cost grows with the tables the plan must cover.
const char16_t* const CatalogQueries::Tables =
    u"SELECT t.object_id, t.name FROM sys.tables t "
    u"WHERE t.schema_id = SCHEMA_ID(?) AND t.is_ms_shipped = 0 ORDER BY t.name";
// An identity's seed and step are asked afterwards (IdentitySeeds), for the
// tables that have one: IDENT_SEED and IDENT_INCR of a name built in this
// query make some servers plan it for seconds, and sys.identity_columns
// costs more than the rest of the query together on some servers, and
// lists a column twice on others.
const char16_t* const CatalogQueries::Columns =
    u"SELECT c.object_id, c.column_id, c.name, TYPE_NAME(c.system_type_id), c.max_length, c.precision, "
    u"c.scale, c.is_nullable, c.is_identity, dc.definition, cc.definition, c.collation_name "
    u"FROM sys.columns c JOIN sys.tables t ON t.object_id = c.object_id "
    u"LEFT JOIN sys.default_constraints dc ON dc.object_id = c.default_object_id "
    u"LEFT JOIN sys.computed_columns cc ON cc.object_id = c.object_id AND cc.column_id = c.column_id "
    u"WHERE t.schema_id = SCHEMA_ID(?)";
const char16_t* const CatalogQueries::ColumnsOrder = u" ORDER BY c.object_id, c.column_id";
const char16_t* const CatalogQueries::Indexes =
    u"SELECT i.object_id, i.index_id, i.name, i.is_primary_key, i.is_unique, i.type, i.has_filter, "
    u"i.filter_definition FROM sys.indexes i JOIN sys.tables t ON t.object_id = i.object_id "
    u"WHERE t.schema_id = SCHEMA_ID(?) AND i.type > 0 AND i.is_hypothetical = 0";
const char16_t* const CatalogQueries::IndexesOrder = u" ORDER BY i.object_id, i.index_id";
const char16_t* const CatalogQueries::IndexColumns =
    u"SELECT ic.object_id, ic.index_id, c.name, ic.is_descending_key, ic.is_included_column, c.is_nullable "
    u"FROM sys.index_columns ic JOIN sys.tables t ON t.object_id = ic.object_id "
    u"JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id "
    u"WHERE t.schema_id = SCHEMA_ID(?)";
const char16_t* const CatalogQueries::IndexColumnsOrder =
    u" ORDER BY ic.object_id, ic.index_id, ic.is_included_column, ic.key_ordinal, ic.index_column_id";
const char16_t* const CatalogQueries::ForeignKeys =
    u"SELECT fk.object_id, fk.parent_object_id, fk.name, OBJECT_NAME(fk.referenced_object_id), "
    u"OBJECT_SCHEMA_NAME(fk.referenced_object_id), fk.update_referential_action, "
    u"fk.delete_referential_action "
    u"FROM sys.foreign_keys fk JOIN sys.tables t ON t.object_id = fk.parent_object_id "
    u"WHERE t.schema_id = SCHEMA_ID(?)";
const char16_t* const CatalogQueries::ForeignKeysOrder = u" ORDER BY fk.parent_object_id, fk.name";
const char16_t* const CatalogQueries::ForeignKeyColumns =
    u"SELECT fkc.constraint_object_id, pc.name, rc.name "
    u"FROM sys.foreign_key_columns fkc JOIN sys.tables t ON t.object_id = fkc.parent_object_id "
    u"JOIN sys.columns pc ON pc.object_id = fkc.parent_object_id AND pc.column_id = fkc.parent_column_id "
    u"JOIN sys.columns rc ON rc.object_id = fkc.referenced_object_id AND rc.column_id = "
    u"fkc.referenced_column_id "
    u"WHERE t.schema_id = SCHEMA_ID(?)";
const char16_t* const CatalogQueries::ForeignKeyColumnsOrder =
    u" ORDER BY fkc.constraint_object_id, fkc.constraint_column_id";
const char16_t* const CatalogQueries::OneTable = u" AND t.object_id = CONVERT(INT, ?)";
// One text parameter for any number of tables (a parameter each would meet
// the server's limit of 2,100; a list type or a splitting function is not
// on the oldest servers).
const char16_t* const CatalogQueries::SomeTables =
    u" AND CHARINDEX(',' + CONVERT(VARCHAR(12), t.object_id) + ',', ?) > 0";
// The seed and step of the identities of the tables listed by their quoted
// two-part names; each row starts with its table's place in the list. The
// statement takes kIdentitySeedsPerStatement names at most; Rows gives the
// list, one "(ordinal, ?)" per name.
const char16_t* const CatalogQueries::IdentitySeeds =
    u"SELECT v.ordinal, CONVERT(varchar(40), IDENT_SEED(v.name)), CONVERT(varchar(40), IDENT_INCR(v.name)) "
    u"FROM (VALUES ";
const char16_t* const CatalogQueries::IdentitySeedsEnd = u") AS v(ordinal, name) ORDER BY v.ordinal";
const char16_t* const CatalogQueries::Modules =
    u"SELECT o.object_id, o.name, o.type, m.definition "
    u"FROM sys.objects o LEFT JOIN sys.sql_modules m ON m.object_id = o.object_id "
    u"WHERE o.schema_id = SCHEMA_ID(?) AND o.type IN ('V', 'FN', 'IF', 'TF') AND o.is_ms_shipped = 0 "
    u"ORDER BY o.name";
const char16_t* const CatalogQueries::Dependencies =
    u"SELECT d.referencing_id, OBJECT_NAME(d.referenced_id) "
    u"FROM sys.sql_expression_dependencies d JOIN sys.objects o ON o.object_id = d.referencing_id "
    u"WHERE o.schema_id = SCHEMA_ID(?) AND d.referenced_id IS NOT NULL ORDER BY d.referencing_id";

} // namespace mssql

namespace {

using mssql::OdbcRow;

// The system databases, which the driver never creates or drops.
const char16_t* const kSystemDatabases[] = {u"master", u"model", u"msdb", u"tempdb", u"distribution"};

CString Text(const OdbcRow& row, size_t column) {
    return column < row.size() && row[column] ? *row[column] : CString();
}

bool IsNull(const OdbcRow& row, size_t column) {
    return column >= row.size() || !row[column];
}

// A whole number of a catalog row; odd text is the caller's error.
bool Number(const OdbcRow& row, size_t column, std::int64_t& value) {
    if (IsNull(row, column)) return false;
    std::string text = row[column]->ToUtf8();
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return end && end != text.c_str() && (*end == 0 || *end == '.');
}

// The columns of a filter of the form "[a] IS NOT NULL AND [b] IS NOT NULL"
// (as the server writes it back: in parentheses, names bracketed, any
// letter case); empty for any other filter.
std::vector<CString> NotNullColumns(const CString& definition) {
    const std::u16string_view text(definition.str());
    std::vector<CString> names;
    std::size_t i = 0;
    auto blanks = [&] {
        while (i < text.size() &&
               (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n'))
            ++i;
    };
    auto word = [&](std::u16string_view expected) {
        blanks();
        if (text.size() - i < expected.size()) return false;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            char16_t c = text[i + k];
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
            if (c != expected[k]) return false;
        }
        const std::size_t after = i + expected.size();
        if (after < text.size() && (std::iswalnum(text[after]) || text[after] == u'_')) return false;
        i = after;
        return true;
    };
    int open = 0;
    for (;;) {
        blanks();
        while (i < text.size() && text[i] == u'(') {
            ++open;
            ++i;
            blanks();
        }
        CString name;
        if (i < text.size() && text[i] == u'[') {
            for (++i;; ++i) {
                if (i >= text.size()) return {};
                if (text[i] == u']') {
                    if (i + 1 < text.size() && text[i + 1] == u']') {
                        name += u']';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += text[i];
            }
        } else {
            while (i < text.size() && (std::iswalnum(text[i]) || text[i] == u'_'))
                name += text[i++];
        }
        if (name.IsEmpty() || !word(u"IS") || !word(u"NOT") || !word(u"NULL")) return {};
        names.push_back(name);
        blanks();
        while (i < text.size() && text[i] == u')' && open > 0) {
            --open;
            ++i;
            blanks();
        }
        if (i == text.size()) return open == 0 ? names : std::vector<CString>{};
        if (!word(u"AND")) return {};
    }
}

ForeignActions ActionOf(std::int64_t code) {
    switch (code) {
    case 1:
        return FOREIGN_CASCADE;
    case 2:
        return FOREIGN_SET_NULL;
    case 3:
        return FOREIGN_SET_DEFAULT;
    default:
        return FOREIGN_NONE;
    }
}

} // namespace

CTLMSSQLDatabaseConnection::CTLMSSQLDatabaseConnection() = default;
CTLMSSQLDatabaseConnection::~CTLMSSQLDatabaseConnection() {
    // A recordset that outlives its connection holds no read of it.
    EndReadAhead();
}

void CTLMSSQLDatabaseConnection::Fail(int number, const CString& detail,
                                      std::vector<mssql::OdbcDiagnostic> diagnostics) const {
    CTLMSSQLException error(number, detail, std::move(diagnostics));
    Rethrow(error);
    throw error;
}

void CTLMSSQLDatabaseConnection::Create(CTLDatabaseConnectionInfo* settings) {
    auto* own = dynamic_cast<CTLMSSQLDatabaseConnectionInfo*>(settings);
    if (!own) Fail(MSSQL_ERR_FOREIGN_OBJECT, u"(connection settings)");
    Settings.reset(own->Clone());
    WriteSession.reset();
    Session.reset();
    DefaultSchema.Empty();
    Kept = mssql::CurrentKeptSessions();
    OwnDatabase = Settings->GetDatabaseName();
    Session = OpenSession(OwnDatabase);
    // The login told the version and the database where the driver keeps
    // them; a first query of a fresh session costs more on some servers
    // than the whole login.
    if (!Session->LoginFacts(ProductVersion, CurrentDatabase)) {
        mssql::OdbcResult version =
            Run(u"SELECT CONVERT(nvarchar(128), SERVERPROPERTY('ProductVersion')), DB_NAME()");
        if (version.Rows.empty()) Fail(MSSQL_ERR_CONNECT, u"(" + Settings->GetHostName() + u")");
        ProductVersion = Text(version.Rows[0], 0);
        CurrentDatabase = Text(version.Rows[0], 1);
    }
    int major = 0;
    std::sscanf(ProductVersion.ToUtf8().c_str(), "%d", &major);
    if (major < mssql::kOldestMajorVersion) {
        Session.reset();
        Fail(MSSQL_ERR_SERVER_VERSION, u"(" + ProductVersion + u")");
    }
}

std::unique_ptr<mssql::OdbcSession> CTLMSSQLDatabaseConnection::OpenSession(const CString& database,
                                                                            bool fresh) {
    CString text, serverText;
    // The texts hold the password: their buffers are cleared however this ends.
    const tl::ClearAtEnd clear(text), clearServer(serverText);
    try {
        mssql::OdbcDriverChoice driver = mssql::ChooseOdbcDriver();
        mssql::CheckedTls checked;
        if (Settings->RequiresCheckedTls() && driver.FreeTds) {
            checked = mssql::CheckedTlsConfig(Settings->GetHostName(), Settings->GetHostPort());
            TlsHold = checked.Hold;
        }
        text = mssql::BuildConnectionText(*Settings, database, driver, checked.Section);
        if (Kept && GetKind() != DB_AZURE)
            serverText = mssql::BuildConnectionText(*Settings, CString(), driver, checked.Section);
    } catch (const CTLMSSQLException& error) {
        Rethrow(error);
        throw;
    }
    if (!fresh) {
        // A session of the run in this database, else one the run opened
        // for the server (to make the database) moved into it; for the
        // server itself, one of the run's in a database moved out of it.
        if (auto kept = mssql::TakeKeptSession(Kept, text)) return kept;
        if (!database.IsEmpty())
            if (auto kept = mssql::TakeKeptServerSession(Kept, serverText, text, database)) return kept;
        if (database.IsEmpty())
            if (auto kept = mssql::TakeKeptSessionForServer(Kept, serverText)) return kept;
    }
    auto session = mssql::NewOdbcSession();
    CString where;
    where.Format(u"(%s, port %d, database \"%s\")", Settings->GetHostName(), Settings->GetHostPort(),
                 database);
    try {
        session->Connect(text);
        // The engine orders by quoted names ("Col"), and indexed views and
        // computed columns need the ANSI options on.
        session->Run(
            u"SET QUOTED_IDENTIFIER ON; SET ANSI_NULLS ON; SET ANSI_PADDING ON; SET ANSI_WARNINGS ON; "
            u"SET CONCAT_NULL_YIELDS_NULL ON;");
    } catch (const mssql::OdbcError& error) {
        Fail(MSSQL_ERR_CONNECT, where, error.Diagnostics);
    }
    return mssql::KeepWhenClosed(Kept, text, serverText, database, std::move(session), TlsHold);
}

mssql::OdbcResult
CTLMSSQLDatabaseConnection::RunParameters(const CString& sql,
                                          const std::vector<mssql::OdbcParameter>& parameters) {
    RequireOpen();
    EndReadAhead();
    const mssql::StatementNote noted(Kept, sql);
    try {
        return Session->RunParameters(sql, parameters);
    } catch (const mssql::OdbcError& error) {
        Fail(MSSQL_ERR_STATEMENT, CString(), error.Diagnostics);
    }
}

void CTLMSSQLDatabaseConnection::RequireOpen() const {
    if (!Session) Fail(MSSQL_ERR_NOT_OPEN, CString());
}

void CTLMSSQLDatabaseConnection::AddReadAhead(CTLMSSQLRecordset* rows) {
    if (std::find(ReadingAhead.begin(), ReadingAhead.end(), rows) == ReadingAhead.end())
        ReadingAhead.push_back(rows);
}

void CTLMSSQLDatabaseConnection::RemoveReadAhead(CTLMSSQLRecordset* rows) {
    ReadingAhead.erase(std::remove(ReadingAhead.begin(), ReadingAhead.end(), rows), ReadingAhead.end());
}

void CTLMSSQLDatabaseConnection::EndReadAhead() {
    if (ReadingAhead.empty()) return;
    std::vector<CTLMSSQLRecordset*> reading;
    reading.swap(ReadingAhead);
    for (CTLMSSQLRecordset* rows : reading)
        rows->StopReadingAhead();
}

mssql::OdbcResult CTLMSSQLDatabaseConnection::Run(const CString& sql,
                                                  const std::vector<mssql::OdbcValue>& parameters) {
    RequireOpen();
    EndReadAhead();
    const mssql::StatementNote noted(Kept, sql);
    try {
        return Session->Run(sql, parameters);
    } catch (const mssql::OdbcError& error) {
        Fail(MSSQL_ERR_STATEMENT, CString(), error.Diagnostics);
    }
}

CString CTLMSSQLDatabaseConnection::CatalogPlace(const CString& database) const {
    CString place;
    place.Format(u"%s\n%d\n%s\n%d\n%s\n", Settings->GetHostName(), Settings->GetHostPort(),
                 Settings->GetUserNameW(), Settings->GetAuthType(), database);
    return place;
}

CString CTLMSSQLDatabaseConnection::CatalogKey(const CString& sql,
                                               const std::vector<mssql::OdbcValue>& parameters) const {
    // Where the rows were read (no secret: the login's name, not its
    // password), then the query and its parameters.
    CString key = CatalogPlace(CurrentDatabase) + sql;
    for (const mssql::OdbcValue& parameter : parameters)
        key += parameter ? u"\x01" + *parameter : CString(u"\x02");
    return key;
}

mssql::KeptRows CTLMSSQLDatabaseConnection::CatalogRows(const CString& sql,
                                                        const std::vector<mssql::OdbcValue>& parameters) {
    if (!Kept) return std::make_shared<const std::vector<mssql::OdbcRow>>(Run(sql, parameters).Rows);
    const CString key = CatalogKey(sql, parameters);
    if (mssql::KeptRows kept = mssql::KeptCatalogRows(Kept, key)) return kept;
    const std::uint64_t generation = mssql::CatalogGeneration(Kept);
    // A database the run has just made lists no table.
    if (sql == mssql::CatalogQueries::Tables && mssql::MadeEmptyByRun(Kept, CatalogPlace(CurrentDatabase))) {
        auto none = std::make_shared<const std::vector<mssql::OdbcRow>>();
        mssql::KeepCatalogRows(Kept, key, generation, none);
        return none;
    }
    auto rows = std::make_shared<const std::vector<mssql::OdbcRow>>(Run(sql, parameters).Rows);
    mssql::KeepCatalogRows(Kept, key, generation, rows);
    return rows;
}

CTLMSSQLDatabaseConnection::KnownTables CTLMSSQLDatabaseConnection::KnownTableList(const CString& schema) {
    KnownTables known;
    if (!Kept) return known;
    const CString key = CatalogKey(mssql::CatalogQueries::Tables, {schema});
    known.Generation = mssql::CatalogGeneration(Kept);
    known.Rows = mssql::KeptCatalogRows(Kept, key);
    if (!known.Rows && mssql::MadeEmptyByRun(Kept, CatalogPlace(CurrentDatabase)))
        known.Rows = std::make_shared<const std::vector<mssql::OdbcRow>>();
    // Rows kept at a later generation than the one taken are not claimed.
    if (mssql::CatalogGeneration(Kept) != known.Generation) known.Rows.reset();
    return known;
}

void CTLMSSQLDatabaseConnection::KeepTableMade(const KnownTables& before, const CString& schema,
                                               const CString& name, std::uint64_t changes) {
    if (!Kept || !before.Rows) return;
    const std::uint64_t generation = mssql::CatalogGeneration(Kept);
    // Another statement that may change a structure ran meanwhile (another
    // connection of the run's, or one of this table's that was not
    // counted): the list is read afresh when next asked.
    if (generation != before.Generation + changes * mssql::kGenerationsPerChange) return;
    // OBJECT_ID and OBJECT_NAME answer from the server's own tables at once
    // (no catalog view): the table as the server stores it, if it made it.
    // The table is made whatever this look-up meets: its failure only
    // leaves the list to be read afresh (a lost connection fails the next
    // statement that matters).
    mssql::OdbcResult made;
    try {
        made = Run(
            u"SELECT CONVERT(varchar(12), o.id), OBJECT_NAME(o.id) FROM (SELECT OBJECT_ID(?, N'U') AS id) o",
            {mssql::QualifiedName(schema, name)});
    } catch (const CTLMSSQLException&) {
        return;
    }
    if (made.Rows.empty() || IsNull(made.Rows[0], 0) || IsNull(made.Rows[0], 1)) return;
    auto rows = std::make_shared<std::vector<mssql::OdbcRow>>();
    const CString id = Text(made.Rows[0], 0), stored = Text(made.Rows[0], 1);
    bool placed = false;
    for (const mssql::OdbcRow& row : *before.Rows) {
        if (Text(row, 0) == id) return; // already listed: the list was not as believed
        if (!placed && Text(row, 1).CompareNoCase(stored) > 0) {
            rows->push_back(made.Rows[0]);
            placed = true;
        }
        rows->push_back(row);
    }
    if (!placed) rows->push_back(made.Rows[0]);
    mssql::KeepCatalogRows(Kept, CatalogKey(mssql::CatalogQueries::Tables, {schema}), generation,
                           std::move(rows));
}

mssql::OdbcResult CTLMSSQLDatabaseConnection::RunBulk(const CString& sql,
                                                      const std::vector<mssql::OdbcParameter>& parameters) {
    RequireOpen();
    EndReadAhead();
    // Never a kept session: the batches go where nothing else ran.
    if (!WriteSession) WriteSession = OpenSession(CurrentDatabase, true);
    try {
        return WriteSession->RunParameters(sql, parameters);
    } catch (const mssql::OdbcError& error) {
        Fail(MSSQL_ERR_STATEMENT, CString(), error.Diagnostics);
    }
}

int CTLMSSQLDatabaseConnection::RunSQL(const CString& sql) {
    if (Session) mssql::NoteCallersText(*Session);
    Run(sql);
    return 1;
}

CString CTLMSSQLDatabaseConnection::GetConnectionString() {
    if (!Settings) return CString();
    CString text;
    text.Format(u"Server=%s;Port=%d;Database=%s;", Settings->GetHostName(), Settings->GetHostPort(),
                Settings->GetDatabaseName());
    if (Settings->GetAuthType() == 2)
        text += u"Trusted_Connection=Yes;";
    else
        text += u"UID=" + Settings->GetUserNameW() + u";";
    return text;
}

void CTLMSSQLDatabaseConnection::CheckDatabaseName(const CString& name) const {
    if (name.IsEmpty()) Fail(MSSQL_ERR_DATABASE, u"(no name)");
    if (name.GetLength() > 128) Fail(MSSQL_ERR_NAME_LENGTH, u"(database \"" + name + u"\")");
}

void CTLMSSQLDatabaseConnection::SelectDB(const CString& name) {
    CheckDatabaseName(name);
    Run(u"USE " + mssql::QuoteName(name));
    CurrentDatabase = name;
    OwnDatabase = name;
    WriteSession.reset(); // opened again in this database when next used
    DefaultSchema.Empty();
    Structure.reset();
}

// DB_ID answers from the server's own list at once, where a query of
// sys.databases is planned and run as any view (seconds on a fresh session
// of some servers); both show the same databases to the same login. DB_ID
// of an empty name is the current database, and a longer name than a
// database may have would be cut to one that does exist: neither is asked.
int CTLMSSQLDatabaseConnection::ExistDB(const CString& name) {
    if (name.IsEmpty() || name.GetLength() > 128) return 0;
    mssql::OdbcResult result = Run(u"SELECT DB_ID(?)", {name});
    return !result.Rows.empty() && !IsNull(result.Rows[0], 0) ? 1 : 0;
}

void CTLMSSQLDatabaseConnection::NewDB(const CString& name) {
    CheckDatabaseName(name);
    for (const char16_t* system : kSystemDatabases)
        if (name.CompareNoCase(system) == 0) Fail(MSSQL_ERR_DATABASE, u"(\"" + name + u"\")");
    Run(u"CREATE DATABASE " + mssql::QuoteName(name));
    mssql::NoteDatabaseMade(Kept, CatalogPlace(name));
}

void CTLMSSQLDatabaseConnection::DeleteDB(const CString& name, int flag) {
    CheckDatabaseName(name);
    for (const char16_t* system : kSystemDatabases)
        if (name.CompareNoCase(system) == 0) Fail(MSSQL_ERR_DATABASE, u"(\"" + name + u"\")");
    if (name.CompareNoCase(OwnDatabase) == 0 ||
        (name.CompareNoCase(CurrentDatabase) == 0 && GetKind() == DB_AZURE))
        Fail(MSSQL_ERR_DATABASE, u"(\"" + name + u"\" is in use here)");
    if (name.CompareNoCase(CurrentDatabase) == 0) {
        SelectDB(u"master");
        OwnDatabase.Empty(); // still the server's own connection
    }
    mssql::CloseKeptSessionsIn(Kept, name);
    const CString quoted = mssql::QuoteName(name);
    if (flag && CanForceSingleUser())
        Run(u"ALTER DATABASE " + quoted + u" SET SINGLE_USER WITH ROLLBACK IMMEDIATE");
    Run(u"DROP DATABASE " + quoted);
}

CString CTLMSSQLDatabaseConnection::GetSchemaName() {
    CString schema = Settings ? Settings->GetSchema() : CString();
    if (!schema.IsEmpty()) return schema;
    // The login's default schema in the current database: asked once per
    // database (every table open needs it).
    if (!DefaultSchema.IsEmpty()) return DefaultSchema;
    mssql::OdbcResult result = Run(u"SELECT SCHEMA_NAME()");
    DefaultSchema = result.Rows.empty() ? CString(u"dbo") : Text(result.Rows[0], 0);
    return DefaultSchema;
}

CTLDatabaseInfo* CTLMSSQLDatabaseConnection::GetDatabaseInfo(int withQueries, int namesOnly) {
    // Views and functions are read whenever the whole structure is: the
    // engine creates them after the tables in the order of their sources.
    (void)withQueries;
    Structure = ReadStructure(namesOnly, nullptr);
    return Structure.get();
}

// What one structure read has found so far, shared by its phases.
struct CTLMSSQLDatabaseConnection::StructureRead {
    CString Schema;
    std::vector<mssql::OdbcValue> Parameter; // the schema
    std::unique_ptr<CTLMSSQLDatabaseInfo> Database;
    std::map<CString, CTLMSSQLTableInfo*> Tables; // object id -> table
    // One table (the usual open of a table) is read by its object id: the
    // schema and that id.
    bool OneTable = false;
    // The object ids of the tables the settings select, as SomeTables takes
    // them (",1,2,"); empty when they select none (the whole schema).
    CString Selection;
    std::vector<mssql::OdbcValue> Narrowed;
    std::vector<std::pair<CTLMSSQLTableInfo*, CTLMSSQLFieldInfo*>> Identities;
};

namespace {

[[noreturn]] void Odd(const CTLMSSQLDatabaseConnection& connection, const CString& what, const CString& table,
                      const CString& column) {
    connection.Fail(MSSQL_ERR_CATALOG,
                    u"(" + what + u", table \"" + table + u"\", column \"" + column + u"\")");
}

} // namespace

std::unique_ptr<CTLMSSQLDatabaseInfo> CTLMSSQLDatabaseConnection::ReadStructure(int namesOnly,
                                                                                const CString* onlyTable) {
    RequireOpen();
    StructureRead read;
    read.Schema = GetSchemaName();
    read.Parameter = {read.Schema};
    read.Database = NewDatabaseInfo();
    read.Database->SetName(CurrentDatabase);
    read.Database->SetSrcName(CurrentDatabase);
    read.Database->SetVersion(GetDBMSVersion());
    read.Database->SchemaName = read.Schema;
    read.Database->SetGarbageSymbols(kMSSQLGarbageSymbols);
    ReadTables(read, onlyTable);
    if (namesOnly) return std::move(read.Database);
    if (onlyTable && read.Tables.empty()) {
        read.Database->CollectObjects();
        return std::move(read.Database);
    }
    // A name that matches two tables in a case-sensitive database reads the
    // schema, as any other selection does, and keeps the matches.
    // Within a run the reads are shared (CatalogRows): a table's open reads
    // what the run's structure read did (the selection's tables, else the
    // schema) and finds its rows there.
    read.OneTable = onlyTable && read.Tables.size() == 1 && !Kept;
    if (read.OneTable)
        read.Narrowed = {read.Schema, read.Tables.begin()->first};
    else if (!read.Selection.IsEmpty())
        read.Narrowed = {read.Schema, read.Selection};
    else
        read.Narrowed = read.Parameter;
    ReadColumns(read);
    ReadIdentitySeeds(read);
    ReadIndexes(read);
    ReadForeignKeys(read);
    if (!onlyTable) ReadQueries(read);
    read.Database->CollectObjects();
    return std::move(read.Database);
}

// The tables of the schema that the read is for: the settings' selection,
// or the one table asked for. The later queries ask the server for the
// selected tables only, however many the schema holds; a selection whose
// ids would pass a plain text parameter (4,000 characters) reads the
// schema, as it covers most of it.
void CTLMSSQLDatabaseConnection::ReadTables(StructureRead& read, const CString* onlyTable) {
    struct NoCase {
        bool operator()(const CString& a, const CString& b) const { return a.CompareNoCase(b) < 0; }
    };
    std::set<CString, NoCase> selected;
    for (const auto& entry : Settings->GetSelectedTables())
        selected.insert(entry.first);
    const mssql::KeptRows rows = CatalogRows(mssql::CatalogQueries::Tables, read.Parameter);
    CString selection = u",";
    bool outside = false; // a table opened that the selection leaves out
    for (const OdbcRow& row : *rows) {
        const CString name = Text(row, 1);
        const bool inSelection = selected.empty() || selected.count(name) > 0;
        if (!selected.empty() && inSelection) selection += Text(row, 0) + u",";
        if (onlyTable ? onlyTable->CompareNoCase(name) != 0 : !inSelection) continue;
        outside = outside || !inSelection;
        auto table = NewTableInfo();
        table->SetName(name);
        table->SetSrcName(name);
        table->SetTableSchema(read.Schema);
        read.Tables[Text(row, 0)] = table.get();
        read.Database->AddTable(std::move(table));
    }
    if (!selected.empty() && !outside && selection.GetLength() <= 4000) read.Selection = selection;
}

mssql::KeptRows CTLMSSQLDatabaseConnection::ReadCatalog(const StructureRead& read, const char16_t* query,
                                                        const char16_t* order) {
    CString sql = query;
    if (read.OneTable)
        sql += mssql::CatalogQueries::OneTable;
    else if (!read.Selection.IsEmpty())
        sql += mssql::CatalogQueries::SomeTables;
    sql += order;
    return CatalogRows(sql, read.Narrowed);
}

void CTLMSSQLDatabaseConnection::ReadColumns(StructureRead& read) {
    std::set<std::pair<CString, CString>> columnsSeen;
    const mssql::KeptRows rows =
        ReadCatalog(read, mssql::CatalogQueries::Columns, mssql::CatalogQueries::ColumnsOrder);
    for (const OdbcRow& row : *rows) {
        auto found = read.Tables.find(Text(row, 0));
        if (found == read.Tables.end()) continue;
        // A column comes once, also where a catalog joins it twice (an
        // identity that is also listed as a sequence's default).
        if (!columnsSeen.insert({Text(row, 0), Text(row, 1)}).second) continue;
        CTLMSSQLTableInfo& table = *found->second;
        const CString name = Text(row, 2);
        CString type = Text(row, 3);
        type.MakeUpper();
        std::int64_t maxLength = 0, precision = 0, scale = 0, nullable = 0, identity = 0;
        if (name.IsEmpty() || type.IsEmpty() || !Number(row, 4, maxLength) || !Number(row, 5, precision) ||
            !Number(row, 6, scale) || !Number(row, 7, nullable) || !Number(row, 8, identity))
            Odd(*this, u"column row", table.GetName(), name);
        if (!mssql::IsKnownType(type))
            Fail(MSSQL_ERR_UNKNOWN_TYPE,
                 u"(" + type + u", table \"" + table.GetName() + u"\", column \"" + name + u"\")");
        auto field = NewFieldInfo();
        field->SetName(name);
        field->SetSrcName(name);
        field->SetSrcTypeString(type);
        int length = -1, fieldScale = 0;
        if (type == u"NCHAR" || type == u"NVARCHAR") {
            length = maxLength == -1 ? -1 : static_cast<int>(maxLength / 2);
        } else if (type == u"CHAR" || type == u"VARCHAR" || type == u"BINARY" || type == u"VARBINARY") {
            length = static_cast<int>(maxLength);
        } else if (type == u"DECIMAL" || type == u"NUMERIC") {
            length = static_cast<int>(precision);
            fieldScale = static_cast<int>(scale);
        } else if (type == u"FLOAT") {
            length = static_cast<int>(precision);
        } else if (type == u"DATETIME2" || type == u"TIME" || type == u"DATETIMEOFFSET") {
            fieldScale = static_cast<int>(scale);
        } else if (type == u"XML" || type == u"GEOMETRY" || type == u"GEOGRAPHY") {
            read.Database->Warnings.push_back(u"Column \"" + name + u"\" of table \"" + table.GetName() +
                                              u"\" has type " + type +
                                              u", which is carried as a value only.");
        }
        if (length == -1 && (type == u"VARCHAR" || type == u"NVARCHAR" || type == u"VARBINARY"))
            type += u"(MAX)";
        else if (type == u"DATETIME2" && fieldScale == 3)
            type = u"DATETIME2(3)";
        else if ((type == u"DATETIME2" || type == u"TIME" || type == u"DATETIMEOFFSET") && fieldScale == 0)
            type += u"(0)";
        field->SetSQLScale(fieldScale);
        field->SetSQLType(type);
        field->SetSQLScale(fieldScale);
        field->SetSQLLength(length);
        field->SetNULLable(static_cast<int>(nullable));
        if (identity) {
            field->SetAutoIncrement(1);
            field->SetAutoIncrementStartValue(1);
            field->SetAutoIncrementStepValue(1);
            read.Identities.push_back({&table, field.get()});
        }
        if (!IsNull(row, 9)) field->SetDefault(Text(row, 9), CString());
        if (!IsNull(row, 10)) field->SetComputedText(mssql::StripOuterParentheses(Text(row, 10)));
        field->SetCollation(Text(row, 11));
        table.AddField(std::move(field));
    }
}

// Seeds and steps of the identities, a statement for up to
// kIdentitySeedsPerStatement tables; one the server does not give (NULL)
// stays 1.
void CTLMSSQLDatabaseConnection::ReadIdentitySeeds(StructureRead& read) {
    for (size_t first = 0; first < read.Identities.size(); first += mssql::kIdentitySeedsPerStatement) {
        const size_t end = std::min(read.Identities.size(), first + mssql::kIdentitySeedsPerStatement);
        CString sql = mssql::CatalogQueries::IdentitySeeds;
        std::vector<mssql::OdbcValue> names;
        for (size_t i = first; i < end; ++i) {
            if (i != first) sql += u", ";
            sql += u"(" + CString(std::to_string(i - first)) + u", ?)";
            names.push_back(mssql::QualifiedName(read.Schema, read.Identities[i].first->GetName()));
        }
        sql += mssql::CatalogQueries::IdentitySeedsEnd;
        const mssql::KeptRows rows = CatalogRows(sql, names);
        for (const OdbcRow& row : *rows) {
            std::int64_t ordinal = -1;
            if (!Number(row, 0, ordinal) || ordinal < 0 || ordinal >= static_cast<std::int64_t>(end - first))
                Fail(MSSQL_ERR_CATALOG, u"(identity seed row)");
            const auto& [table, field] = read.Identities[first + static_cast<size_t>(ordinal)];
            std::int64_t seed = 1, step = 1;
            if (!IsNull(row, 1) && !Number(row, 1, seed))
                Odd(*this, u"identity seed", table->GetName(), field->GetName());
            if (!IsNull(row, 2) && !Number(row, 2, step))
                Odd(*this, u"identity step", table->GetName(), field->GetName());
            field->SetAutoIncrementStartValue(seed);
            field->SetAutoIncrementStepValue(step);
        }
    }
}

// Indexes and their columns; an index of a kind or with a filter that is
// not copied is left out with a warning.
void CTLMSSQLDatabaseConnection::ReadIndexes(StructureRead& read) {
    std::map<std::pair<CString, CString>, CTLMSSQLIndexInfo*> indexes;
    std::map<CTLMSSQLIndexInfo*, std::vector<CString>> notNullFilters;
    const mssql::KeptRows rows =
        ReadCatalog(read, mssql::CatalogQueries::Indexes, mssql::CatalogQueries::IndexesOrder);
    for (const OdbcRow& row : *rows) {
        auto found = read.Tables.find(Text(row, 0));
        if (found == read.Tables.end()) continue;
        CTLMSSQLTableInfo& table = *found->second;
        const CString name = Text(row, 2);
        std::int64_t primary = 0, unique = 0, type = 0, filtered = 0;
        if (!Number(row, 3, primary) || !Number(row, 4, unique) || !Number(row, 5, type) ||
            !Number(row, 6, filtered))
            Odd(*this, u"index row", table.GetName(), name);
        if (type != 1 && type != 2) {
            read.Database->Warnings.push_back(
                u"Index \"" + name + u"\" of table \"" + table.GetName() +
                u"\" is of a kind that is not copied (XML, spatial, columnstore or hash).");
            continue;
        }
        // A unique index over the rows with a whole key is this driver's
        // own form (checked against its key columns below); any other
        // filter is not copied.
        std::vector<CString> notNull;
        if (filtered && unique && !primary) notNull = NotNullColumns(Text(row, 7));
        if (filtered && notNull.empty())
            read.Database->Warnings.push_back(u"Index \"" + name + u"\" of table \"" + table.GetName() +
                                              u"\" has a filter, which is not copied.");
        auto index = NewIndexInfo();
        index->SetName(name);
        index->SetSrcName(name);
        index->SetPrimaryKey(static_cast<int>(primary));
        index->SetUnique(static_cast<int>(unique));
        index->SetClustered(type == 1);
        index->SetFiltered(static_cast<int>(filtered));
        if (!notNull.empty()) notNullFilters[index.get()] = std::move(notNull);
        indexes[{Text(row, 0), Text(row, 1)}] = index.get();
        table.AddIndex(std::move(index));
    }
    const mssql::KeptRows columnRows =
        ReadCatalog(read, mssql::CatalogQueries::IndexColumns, mssql::CatalogQueries::IndexColumnsOrder);
    for (const OdbcRow& row : *columnRows) {
        auto found = indexes.find({Text(row, 0), Text(row, 1)});
        if (found == indexes.end()) continue;
        CTLMSSQLIndexInfo& index = *found->second;
        std::int64_t descending = 0, included = 0, nullable = 1;
        const CString column = Text(row, 2);
        if (column.IsEmpty() || !Number(row, 3, descending) || !Number(row, 4, included) ||
            !Number(row, 5, nullable))
            Odd(*this, u"index column row", index.GetTable() ? index.GetTable()->GetName() : CString(),
                column);
        auto entry =
            NewIndexFieldInfo(CString(), descending ? 0 : 1, static_cast<int>(nullable), included ? -1 : 0);
        entry->FieldName = column;
        index.Fields.push_back(std::move(entry));
    }
    // The filter names each key column that takes NULL, and nothing else.
    for (auto& [index, names] : notNullFilters) {
        std::vector<CString> nullableKeys;
        for (const auto& entry : index->Fields) {
            auto* column = dynamic_cast<CTLMSSQLIndexFieldInfo*>(entry.get());
            if (column && !column->IsIncluded() && column->GetNULLable())
                nullableKeys.push_back(entry->FieldName);
        }
        auto sameName = [](const CString& a, const CString& b) { return a.CompareNoCase(b) < 0; };
        std::sort(names.begin(), names.end(), sameName);
        std::sort(nullableKeys.begin(), nullableKeys.end(), sameName);
        const bool own =
            names.size() == nullableKeys.size() &&
            std::equal(names.begin(), names.end(), nullableKeys.begin(),
                       [](const CString& a, const CString& b) { return a.CompareNoCase(b) == 0; });
        if (own) {
            index->SetFiltered(0);
            index->SetUniqueWhereNotNull(1);
        } else {
            const CString tableName = index->GetTable() ? index->GetTable()->GetName() : CString();
            read.Database->Warnings.push_back(u"Index \"" + index->GetName() + u"\" of table \"" + tableName +
                                              u"\" has a filter, which is not copied.");
        }
    }
}

// Foreign keys and their column pairs; one referring to another schema is
// left out with a warning.
void CTLMSSQLDatabaseConnection::ReadForeignKeys(StructureRead& read) {
    std::map<CString, CTLMSSQLForeignKeyInfo*> keys;
    const mssql::KeptRows rows =
        ReadCatalog(read, mssql::CatalogQueries::ForeignKeys, mssql::CatalogQueries::ForeignKeysOrder);
    for (const OdbcRow& row : *rows) {
        auto found = read.Tables.find(Text(row, 1));
        if (found == read.Tables.end()) continue;
        CTLMSSQLTableInfo& table = *found->second;
        const CString name = Text(row, 2);
        std::int64_t onUpdate = 0, onDelete = 0;
        if (!Number(row, 5, onUpdate) || !Number(row, 6, onDelete))
            Odd(*this, u"foreign key row", table.GetName(), name);
        if (Text(row, 4).CompareNoCase(read.Schema) != 0) {
            read.Database->Warnings.push_back(u"Foreign key \"" + name + u"\" of table \"" + table.GetName() +
                                              u"\" refers to another schema and is not copied.");
            continue;
        }
        auto key = NewForeignKeyInfo();
        key->SetName(name);
        key->SetSrcName(name);
        key->SetRefTableName(Text(row, 3));
        key->SetActionUpdate(ActionOf(onUpdate));
        key->SetActionDelete(ActionOf(onDelete));
        keys[Text(row, 0)] = key.get();
        table.AddForeignKey(std::move(key));
    }
    const mssql::KeptRows columnRows = ReadCatalog(read, mssql::CatalogQueries::ForeignKeyColumns,
                                                   mssql::CatalogQueries::ForeignKeyColumnsOrder);
    for (const OdbcRow& row : *columnRows) {
        auto found = keys.find(Text(row, 0));
        if (found == keys.end()) continue;
        auto pair = NewForeignKeyFieldInfo();
        pair->FieldName = Text(row, 1);
        pair->RefFieldName = Text(row, 2);
        found->second->Fields.push_back(std::move(pair));
    }
}

// Views and functions as queries, with the objects each depends on.
void CTLMSSQLDatabaseConnection::ReadQueries(StructureRead& read) {
    std::map<CString, CTLMSSQLQueryInfo*> queries;
    const mssql::KeptRows rows = CatalogRows(mssql::CatalogQueries::Modules, read.Parameter);
    for (const OdbcRow& row : *rows) {
        const CString name = Text(row, 1);
        if (IsNull(row, 3)) {
            read.Database->Warnings.push_back(u"\"" + name +
                                              u"\" is encrypted; its definition cannot be read.");
            continue;
        }
        auto query = NewQueryInfo();
        query->SetName(name);
        query->SetSrcName(name);
        query->IsFunction = Text(row, 2).Trim() != u"V";
        query->SetSQL(Text(row, 3));
        queries[Text(row, 0)] = query.get();
        read.Database->AddQuery(std::move(query));
    }
    if (!queries.empty()) {
        const mssql::KeptRows dependencies = CatalogRows(mssql::CatalogQueries::Dependencies, read.Parameter);
        for (const OdbcRow& row : *dependencies) {
            auto found = queries.find(Text(row, 0));
            if (found != queries.end() && !IsNull(row, 1))
                found->second->Sources.SetAt(Text(row, 1), CString());
        }
    }
}

std::unique_ptr<CTLMSSQLDatabaseInfo> CTLMSSQLDatabaseConnection::NewDatabaseInfo() const {
    return std::make_unique<CTLMSSQLDatabaseInfo>();
}
std::unique_ptr<CTLMSSQLTableInfo> CTLMSSQLDatabaseConnection::NewTableInfo() const {
    return std::make_unique<CTLMSSQLTableInfo>();
}
std::unique_ptr<CTLMSSQLFieldInfo> CTLMSSQLDatabaseConnection::NewFieldInfo() const {
    return std::make_unique<CTLMSSQLFieldInfo>();
}
std::unique_ptr<CTLMSSQLIndexInfo> CTLMSSQLDatabaseConnection::NewIndexInfo() const {
    return std::make_unique<CTLMSSQLIndexInfo>();
}
std::unique_ptr<CTLMSSQLIndexFieldInfo> CTLMSSQLDatabaseConnection::NewIndexFieldInfo(const CString& fieldID,
                                                                                      int order, int nullable,
                                                                                      int subPart) const {
    return std::make_unique<CTLMSSQLIndexFieldInfo>(fieldID, order, nullable, subPart);
}
std::unique_ptr<CTLMSSQLForeignKeyInfo> CTLMSSQLDatabaseConnection::NewForeignKeyInfo() const {
    return std::make_unique<CTLMSSQLForeignKeyInfo>();
}
std::unique_ptr<CTLMSSQLForeignKeyFieldInfo> CTLMSSQLDatabaseConnection::NewForeignKeyFieldInfo() const {
    return std::make_unique<CTLMSSQLForeignKeyFieldInfo>();
}
std::unique_ptr<CTLMSSQLQueryInfo> CTLMSSQLDatabaseConnection::NewQueryInfo() const {
    return std::make_unique<CTLMSSQLQueryInfo>();
}

std::unique_ptr<CTLMSSQLDatabaseInfo> CTLMSSQLAzureDatabaseConnection::NewDatabaseInfo() const {
    return std::make_unique<CTLMSSQLAzureDatabaseInfo>();
}
std::unique_ptr<CTLMSSQLTableInfo> CTLMSSQLAzureDatabaseConnection::NewTableInfo() const {
    return std::make_unique<CTLMSSQLAzureTableInfo>();
}
std::unique_ptr<CTLMSSQLFieldInfo> CTLMSSQLAzureDatabaseConnection::NewFieldInfo() const {
    return std::make_unique<CTLMSSQLAzureFieldInfo>();
}
std::unique_ptr<CTLMSSQLIndexInfo> CTLMSSQLAzureDatabaseConnection::NewIndexInfo() const {
    return std::make_unique<CTLMSSQLAzureIndexInfo>();
}
std::unique_ptr<CTLMSSQLIndexFieldInfo>
CTLMSSQLAzureDatabaseConnection::NewIndexFieldInfo(const CString& fieldID, int order, int nullable,
                                                   int subPart) const {
    return std::make_unique<CTLMSSQLAzureIndexFieldInfo>(fieldID, order, nullable, subPart);
}
std::unique_ptr<CTLMSSQLForeignKeyInfo> CTLMSSQLAzureDatabaseConnection::NewForeignKeyInfo() const {
    return std::make_unique<CTLMSSQLAzureForeignKeyInfo>();
}
std::unique_ptr<CTLMSSQLForeignKeyFieldInfo> CTLMSSQLAzureDatabaseConnection::NewForeignKeyFieldInfo() const {
    return std::make_unique<CTLMSSQLAzureForeignKeyFieldInfo>();
}
std::unique_ptr<CTLMSSQLQueryInfo> CTLMSSQLAzureDatabaseConnection::NewQueryInfo() const {
    return std::make_unique<CTLMSSQLAzureQueryInfo>();
}

// ---- whether the database reads JSON rows

bool CTLMSSQLDatabaseConnection::ReadsJsonRows() {
    if (JsonRows >= 0 && JsonRowsDatabase == CurrentDatabase) return JsonRows == 1;
    JsonRowsDatabase = CurrentDatabase;
    JsonRows = 0;
    try {
        std::vector<mssql::OdbcParameter> probe(1);
        probe[0].Text = mssql::JsonProbeParameter();
        mssql::OdbcResult result = RunParameters(mssql::kJsonProbeSql, probe);
        JsonRows = result.Rows.size() == 1 && !result.Rows[0].empty() && result.Rows[0][0] &&
                           *result.Rows[0][0] == mssql::JsonProbeText()
                       ? 1
                       : 0;
    } catch (const CTLMSSQLException&) {
        // No OPENJSON here (an older server, or a database at an older
        // compatibility level): rows go as VALUES lists.
    }
    return JsonRows == 1;
}

// ---- the connection's row count

std::int64_t CTLMSSQLDatabaseConnection::GetRecordsCountTable(CTLTableInfo* table, DBRoles role,
                                                              CTLFilterInfo* filter) {
    if (!table) Fail(MSSQL_ERR_NOT_OPEN, u"(no table)");
    const CString name = role == ROLE_SOURCE ? table->GetSrcName() : table->GetName();
    const CString own = mssql::OwnQuery(filter);
    CString sql;
    std::vector<mssql::OdbcParameter> parameters;
    if (!own.IsEmpty()) {
        sql = u"SELECT COUNT_BIG(*) FROM (" + own + u") AS [tessel_rows]";
    } else {
        sql = u"SELECT COUNT_BIG(*) FROM " + mssql::QualifiedName(GetSchemaName(), name);
        if (filter && !filter->Items.empty()) {
            // Parameters typed as the live columns, which the description
            // passed in may not carry (a converted structure).
            std::unique_ptr<CTLMSSQLDatabaseInfo> live = ReadStructure(0, &name);
            if (live->Tables.empty())
                Fail(MSSQL_ERR_CATALOG,
                     u"(table \"" + name + u"\" does not exist in schema \"" + GetSchemaName() + u"\")");
            std::vector<mssql::ColumnFacts> columns;
            for (auto& field : live->Tables.front()->Fields)
                columns.push_back(mssql::FactsOf(*field));
            try {
                mssql::WhereClause where = mssql::BuildWhere(filter, columns, name);
                sql += u" WHERE " + where.Sql;
                parameters = std::move(where.Parameters);
            } catch (const CTLMSSQLException& error) {
                Rethrow(error);
                throw;
            }
        }
    }
    mssql::OdbcResult result = RunParameters(sql, parameters);
    if (result.Rows.empty() || result.Rows[0].empty() || !result.Rows[0][0])
        Fail(MSSQL_ERR_STATEMENT, u"(table \"" + name + u"\": no row count)");
    return std::strtoll(result.Rows[0][0]->ToUtf8().c_str(), nullptr, 10);
}
