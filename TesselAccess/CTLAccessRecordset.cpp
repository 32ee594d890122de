// The Access driver's recordset (see CTLAccessRecordset.h).
#include "CTLAccessRecordset.h"

#include "AccessCatalog.h"
#include "AccessValues.h"
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessFieldInfo.h"
#include "CTLField.h"
#include "Database.h"
#include "MessageHook.h"
#include "TesselAccess.h"
#include "ado/AdoRecordset.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <typeinfo>

using accesscatalog::RunEngineCall;

// Kept by a table object for the recordsets opened on it (see the header):
// valid for the engine connection and the database it was made with.
struct AccessTableReadCache {
    AccessTableReadCache(CString select, std::string utf8)
        : Select(std::move(select)), Prepared(std::move(utf8)) {}
    jet::ado::Connection* Engine = nullptr;
    std::weak_ptr<jet::Database> Database;
    const CString Select;
    jet::ado::PreparedSelect Prepared;
    std::shared_ptr<const std::vector<CTLAccessRecordset::FieldState>> Fields;
    bool ComplexReported = false;
    // Facade rows let go by a recordset of this table, closed, taken by the
    // next one: a lookup per row then makes none.
    std::unique_ptr<jet::ado::Recordset> Spare;
    // The condition of the last lookups by equalities, made for these field
    // names (in the filter's order) and given new values per lookup.
    std::vector<CString> KeyFields;
    std::unique_ptr<jet::ado::KeyCondition> Key;
    // The value holder and the key's room of a recordset let go, taken by
    // the next one, so a lookup per row sets values into buffers made before.
    CTLVariant SpareValue;
    std::vector<char> SpareKey;
    int Holders = 0; // AccessReadCacheRef
};

AccessReadCacheRef::AccessReadCacheRef(AccessTableReadCache* made) : Cache(made) {
    if (Cache) ++Cache->Holders;
}

AccessReadCacheRef::AccessReadCacheRef(const AccessReadCacheRef& other) : Cache(other.Cache) {
    if (Cache) ++Cache->Holders;
}

AccessReadCacheRef& AccessReadCacheRef::operator=(const AccessReadCacheRef& other) {
    if (other.Cache) ++other.Cache->Holders;
    reset();
    Cache = other.Cache;
    return *this;
}

AccessReadCacheRef::~AccessReadCacheRef() {
    reset();
}

void AccessReadCacheRef::reset() {
    if (Cache && --Cache->Holders == 0) delete Cache;
    Cache = nullptr;
}

namespace {

// "SELECT [f1], [f2] FROM [table]".
CString SelectTextOf(CTLTable* table) {
    const int count = table->GetFieldCount();
    CString select(u"SELECT ");
    for (int i = 0; i < count; ++i) {
        if (i) select += u", ";
        select += BracketAccessName(table->GetFieldName(i));
    }
    select += u" FROM " + BracketAccessName(table->GetTableName());
    return select;
}

} // namespace

struct CTLAccessRecordset::RowStream {
    std::weak_ptr<jet::Database> database; // expires with the connection's database
    jet::Database* db = nullptr;           // the same, used once database is seen unexpired
    std::string table;
    std::unique_ptr<jet::TableCursor> cursor;
    std::vector<jet::Column> columns; // per field: the table's column
    std::int64_t position = 0;        // the row the cursor stands on
    bool ended = false;
    std::optional<std::int64_t> count;

    // The cursor points into the database: once that is gone, it is dropped
    // unused and the read refused, as the keyset refuses it.
    // The check is a plain load (no lock per value read): the stream is read
    // by one thread, which does not close the connection mid-read.
    void RequireDatabase() {
        if (!database.expired()) return;
        cursor.reset();
        throw jet::ado::AdoError(jet::ado::ErrorCode::ObjectClosed, {});
    }
    jet::Database& Database() {
        RequireDatabase();
        return *db;
    }
    void Start() {
        jet::Database& db = Database();
        cursor = db.openCursor(table);
        position = 0;
        ended = !cursor->next();
    }
};

namespace {

// The memory of one recordset, kept per thread (freed with the thread).
// Reached on every making and destroying of a recordset, so it is reached
// without a call: the library is linked into the program when it starts
// (never opened later), so its thread-locals sit in the block every thread
// gets at its start (initial-exec), and this one is plain data, which needs
// no first-use check. Its freeing at the thread's end is a second
// thread-local, registered once per thread, when memory is first kept.
struct SpareMemory {
    void* memory;
    std::size_t size;
    bool releaseRegistered;
};
[[gnu::tls_model("initial-exec")]] thread_local SpareMemory spareMemory{};

struct SpareRelease {
    ~SpareRelease() {
        ::operator delete(spareMemory.memory);
        spareMemory.memory = nullptr;
    }
};
thread_local SpareRelease spareRelease;

} // namespace

void* CTLAccessRecordset::operator new(std::size_t size) {
    SpareMemory& spare = spareMemory;
    if (spare.memory && spare.size == size) {
        void* memory = spare.memory;
        spare.memory = nullptr;
        return memory;
    }
    return ::operator new(size);
}

void CTLAccessRecordset::operator delete(void* memory, std::size_t size) noexcept {
    SpareMemory& spare = spareMemory;
    if (!spare.memory) {
        if (!spare.releaseRegistered) {
            spare.releaseRegistered = true;
            [[maybe_unused]] SpareRelease& release = spareRelease; // constructed and registered here
        }
        spare.memory = memory;
        spare.size = size;
        return;
    }
    ::operator delete(memory);
}

CTLAccessRecordset::CTLAccessRecordset() = default;

CTLAccessRecordset::~CTLAccessRecordset() {
    try {
        CloseRows();
    } catch (...) {
        // Nothing may leave a destructor; a failed commit at close is seen by
        // the connection's own close.
    }
    if (OpenedFrom) {
        if (RowsObject && !OpenedFrom->Spare && RowsObject->state() == jet::ado::ObjectState::Closed)
            OpenedFrom->Spare = std::move(RowsObject);
        OpenedFrom->SpareValue = std::move(Value);
        if (OpenedKey.size() > OpenedFrom->SpareKey.size()) OpenedFrom->SpareKey.swap(OpenedKey);
    }
}

// Made when first opened (from the table's spare when it keeps one).
jet::ado::Recordset& CTLAccessRecordset::RowsHolder() {
    if (!RowsObject) RowsObject = std::make_unique<jet::ado::Recordset>();
    return *RowsObject;
}

// Rows that saved changes are closed, which commits the connection's group
// of saved rows; rows that only read are let go without a commit, so that
// the many short reads of a synchronisation (one lookup per row) do not
// commit the rows another recordset is writing one by one. Those are
// committed by the group's own rules and the connection's close. A pending
// change is dropped, as ADO drops it when its rows close.
void CTLAccessRecordset::CloseRows() {
    if (!RowsObject || RowsObject->state() != jet::ado::ObjectState::Open) return;
    if (RowsObject->editMode() != jet::ado::EditMode::None) RowsObject->cancelUpdate();
    if (Saved) {
        Saved = false;
        RowsObject->close();
    } else {
        RowsObject->release();
    }
}

jet::ado::Recordset& CTLAccessRecordset::Rows() const {
    if (Stream) const_cast<CTLAccessRecordset*>(this)->LeaveStream();
    if (!RowsObject || RowsObject->state() != jet::ado::ObjectState::Open)
        throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    return *RowsObject;
}

// ---- opening

void CTLAccessRecordset::Create(CTLTable* table, CTLFilterInfo* filter) {
    if (!table) throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    Create(AccessEngineConnection(table->GetDatabaseConnection()), table, filter);
}

void CTLAccessRecordset::Create(jet::ado::Connection& engine, CTLTable* table, CTLFilterInfo* filter) {
    if (!table) throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    Engine = &engine;
    Table = table;
    Connection = table->GetDatabaseConnection();

    const bool ownText = filter && filter->GetUseSQLQuery() && !filter->GetSQLQuery().IsEmpty();
    const bool conditions = filter && !filter->Items.empty();
    // The exact class first, as for the connection (AccessEngineConnection).
    auto* own = typeid(*table) == typeid(CTLAccessTable) ? static_cast<CTLAccessTable*>(table)
                                                         : dynamic_cast<CTLAccessTable*>(table);
    if (own && !ownText && SortField < 0 && conditions && OpenKeyed(*own, *filter)) return;
    CString condition;
    if (conditions) condition = filter->BuildQuery();
    if (own && !ownText && SortField < 0 && !condition.IsEmpty()) {
        OpenKept(*own, std::move(condition));
        return;
    }

    const CString select = SelectTextOf(table);
    CString sql = select;
    bool plain = true;
    if (conditions) {
        sql += u" WHERE " + condition;
        plain = false;
    }
    if (ownText) {
        sql = filter->GetSQLQuery();
        plain = false;
    }
    if (SortField >= 0 && SortField < table->GetFieldCount()) {
        sql += u" ORDER BY " + BracketAccessName(table->GetFieldName(SortField)) +
               (SortAscending ? u" ASC" : u" DESC");
        plain = false;
    }
    if (!ownText && SortField < 0 && !condition.IsEmpty())
        OpenWhere(select, condition, sql);
    else if (!plain || !OpenStream(sql))
        Open(sql);
    if (ownText)
        DescribeFromOpenedColumns();
    else
        DescribeFromTable();
    ReportComplexColumns();
}

void CTLAccessRecordset::Create(CTLDatabaseConnection* connection, const CString& sql) {
    Create(AccessEngineConnection(connection), connection, sql);
}

void CTLAccessRecordset::Create(jet::ado::Connection& engine, CTLDatabaseConnection* connection,
                                const CString& sql) {
    Engine = &engine;
    Table = nullptr;
    Connection = connection;
    Open(sql);
    DescribeFromOpenedColumns();
}

void CTLAccessRecordset::Open(const CString& sql) {
    RowsHolder();
    Stream.reset();
    RunEngineCall([&] {
        CloseRows();
        RowsObject->open(sql.ToUtf8(), *Engine, jet::ado::CursorType::Keyset, jet::ado::LockType::Optimistic,
                         jet::ado::kCommandText);
    });
    OpenedSQL = sql;
    OpenedFrom.reset();
    TakeFields(nullptr);
    ReadBackPending = false;
}

// The SELECT and the condition of `sql` apart, so that the engine parses
// the SELECT once for the many lookups of one table by key.
void CTLAccessRecordset::OpenWhere(const CString& select, const CString& condition, const CString& sql) {
    RowsHolder();
    Stream.reset();
    RunEngineCall([&] {
        CloseRows();
        RowsObject->openWhere(select.ToUtf8(), condition.ToUtf8(), *Engine);
    });
    OpenedSQL = sql;
    OpenedFrom.reset();
    TakeFields(nullptr);
    ReadBackPending = false;
}

// The stream serves a local table whose every field is a column of the
// engine's definition; anything else (a link, a name the definition lacks, a
// failure) is left to the keyset, which reports it as the facade does.
bool CTLAccessRecordset::OpenStream(const CString& sql) {
    RowsHolder();
    try {
        RunEngineCall([&] { CloseRows(); });
        auto stream = std::make_unique<RowStream>();
        stream->database = Engine->databaseHandle();
        stream->db = &Engine->database();
        jet::Database& db = stream->Database();
        const jet::TableInfo* info = db.findTable(Table->GetTableName().ToUtf8());
        if (!info || info->kind != jet::TableKind::User) return false;
        stream->table = info->name;
        const jet::TableDef& definition = db.tableDef(info->name);
        const int count = Table->GetFieldCount();
        for (int i = 0; i < count; ++i) {
            const CString name = Table->GetFieldName(i);
            const jet::Column* found = nullptr;
            for (const jet::Column& column : definition.columns)
                if (CString::FromUtf8(column.name, true).CompareNoCase(name) == 0) found = &column;
            if (!found) return false;
            stream->columns.push_back(*found);
        }
        stream->Start();
        Stream = std::move(stream);
    } catch (const CTLAccessException&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
    OpenedSQL = sql;
    OpenedFrom.reset();
    TakeFields(nullptr);
    ReadBackPending = false;
    return true;
}

AccessTableReadCache& CTLAccessRecordset::KeptFor(CTLAccessTable& table) {
    AccessReadCacheRef& kept = table.GetReadCache();
    // Same engine and its database still the one open: the kept SELECT
    // stands (compared without taking a reference; a closed engine fails
    // below as before).
    if (!kept || kept->Engine != Engine || !Engine->isOpenDatabase(kept->Database)) {
        const std::weak_ptr<jet::Database> database = Engine->databaseHandle();
        const CString select = SelectTextOf(&table);
        kept = AccessReadCacheRef(new AccessTableReadCache(select, select.ToUtf8()));
        kept->Engine = Engine;
        kept->Database = database;
    }
    if (!RowsObject) RowsObject = std::move(kept->Spare);
    RowsHolder();
    Stream.reset();
    return *kept.get();
}

// What every kept opening leaves, once its rows are open.
void CTLAccessRecordset::TookKept(const AccessReadCacheRef& kept) {
    if (Value.IsNull()) Value = std::move(kept->SpareValue);
    OpenedSQL.Empty();
    if (OpenedFrom != kept) OpenedFrom = kept;
    ReadBackPending = false;
    if (kept->Fields) {
        // Alive while OpenedFrom holds them.
        if (Fields != kept->Fields.get()) {
            FieldsMade.reset();
            Fields = kept->Fields.get();
        }
        RecordedValues.clear();
    } else {
        DescribeFromTable();
        kept->Fields = FieldsMade;
    }
    if (!kept->ComplexReported) {
        ReportComplexColumns();
        kept->ComplexReported = true;
    }
}

void CTLAccessRecordset::OpenKept(CTLAccessTable& table, CString condition) {
    AccessTableReadCache& kept = KeptFor(table);
    RunEngineCall([&] {
        CloseRows();
        RowsObject->openWhere(kept.Prepared, condition.ToUtf8(), *Engine);
    });
    OpenedCondition = std::move(condition);
    OpenedKeyBytes = 0;
    TookKept(table.GetReadCache());
}

namespace {

// More terms than a key ever has are left to the text.
constexpr std::size_t kMostKeyTerms = 64;

// A term of a lookup by key packed as the value's tag, charset and text
// length in bytes, the name's length in units, then the text and the name:
// what writing its literal reads (a value's payload is not part of it).
struct PackedTerm {
    int Type;
    int Charset;
    int Bytes;
    int NameUnits;
};

// Packed after the first `used` bytes of `into`, whose size is its room:
// it grows only when the room is short, so a lookup per row, packing its
// key in the room of the rows before, makes three plain copies.
void PackKeyTerm(std::vector<char>& into, std::size_t& used, const CString& name, const CTLVariant& value) {
    const PackedTerm term{value.GetType(), value.GetCharset(), value.GetLength(), name.GetLength()};
    const size_t textBytes = static_cast<size_t>(term.Bytes);
    const size_t nameBytes = static_cast<size_t>(term.NameUnits) * sizeof(char16_t);
    const size_t end = used + sizeof term + textBytes + nameBytes;
    if (into.size() < end) into.resize(std::max(end, 2 * into.size()));
    char* to = into.data() + used;
    std::memcpy(to, &term, sizeof term);
    if (textBytes) std::memcpy(to + sizeof term, value.GetBytes(), textBytes);
    if (nameBytes) std::memcpy(to + sizeof term + textBytes, name.GetString(), nameBytes);
    used = end;
}

// The term packed at `at` among the first `used` bytes, which moves past
// it; false at the end.
bool UnpackKeyTerm(const std::vector<char>& from, std::size_t used, std::size_t& at, CString& name,
                   CTLVariant& value) {
    if (at + sizeof(PackedTerm) > used) return false;
    PackedTerm term;
    std::memcpy(&term, from.data() + at, sizeof term);
    at += sizeof term;
    value.SetString(from.data() + at, term.Bytes, term.Charset, term.Type);
    at += static_cast<size_t>(term.Bytes);
    std::u16string units(static_cast<size_t>(term.NameUnits), u'\0');
    std::memcpy(units.data(), from.data() + at, units.size() * sizeof(char16_t));
    at += units.size() * sizeof(char16_t);
    name = CString(std::move(units));
    return true;
}

} // namespace

// A filter of the driver's own classes whose conditions are all "field =
// value" joined by AND, no value NULL, is the lookup by key of a
// synchronisation: its condition is handed to the facade as names and
// values, each value the constant its literal would be read as, so the
// rows, values and messages are those of the text it would have written.
// Anything else - another filter class (which writes its own text), another
// operator, OR, a NULL, a value whose literal the SQL reads only in context
// - returns false, having opened nothing, and takes the text's way.
bool CTLAccessRecordset::OpenKeyed(CTLAccessTable& table, CTLFilterInfo& filter) {
    if (typeid(filter) != typeid(CTLAccessFilterInfo)) return false;
    // Taken first (the text's way takes it too), so that the filter's terms
    // are checked against the kept condition's names in the same pass.
    AccessTableReadCache& kept = KeptFor(table);
    std::size_t terms = 0;
    bool sameNames = kept.Key != nullptr;
    for (const auto& item : filter.Items) {
        if (!item) continue;
        if (typeid(*item) != typeid(CTLAccessFilterItemInfo) || item->GetCondition() != FILTER_EQUAL ||
            (terms > 0 && item->GetConditionAdd() != FILTER_AND) || item->GetValue()->IsNull() ||
            item->GetFieldID().IsEmpty())
            return false;
        sameNames = sameNames && terms < kept.KeyFields.size() && kept.KeyFields[terms] == item->GetFieldID();
        ++terms;
    }
    if (terms == 0 || terms > kMostKeyTerms) return false;
    if (!sameNames || terms != kept.KeyFields.size()) {
        std::vector<std::string> columns;
        kept.Key.reset();
        kept.KeyFields.clear();
        for (const auto& item : filter.Items) {
            if (!item) continue;
            kept.KeyFields.push_back(item->GetFieldID());
            columns.push_back(item->GetFieldID().ToUtf8());
        }
        kept.Key = std::make_unique<jet::ado::KeyCondition>(columns);
    }
    // Per term only its value is converted, and packed with its name as
    // given (in the room a recordset let go before) for the statement.
    if (OpenedKey.size() < kept.SpareKey.size()) OpenedKey.swap(kept.SpareKey);
    OpenedKeyBytes = 0;
    std::size_t at = 0;
    for (const auto& item : filter.Items) {
        if (!item) continue;
        if (!AccessSqlConstantOf(*item->GetValue(), item->GetFieldID(), kept.Key->value(at))) return false;
        PackKeyTerm(OpenedKey, OpenedKeyBytes, item->GetFieldID(), *item->GetValue());
        ++at;
    }
    bool opened = false;
    RunEngineCall([&] {
        CloseRows();
        opened = RowsObject->openWhere(kept.Prepared, *kept.Key, *Engine);
    });
    if (!opened) return false;
    OpenedCondition.Empty();
    TookKept(table.GetReadCache());
    return true;
}

// A lookup by key writes its condition only when asked, as the filter would
// have written it.
const CString& CTLAccessRecordset::GetOpenedSQL() const {
    if (OpenedFrom && OpenedSQL.IsEmpty()) {
        CString condition = OpenedCondition;
        std::size_t at = 0;
        CString name;
        CTLVariant value;
        while (UnpackKeyTerm(OpenedKey, OpenedKeyBytes, at, name, value)) {
            if (!condition.IsEmpty()) condition += u" AND ";
            condition += BracketAccessName(name) + u"=" + FormatAccessSqlLiteral(&value, name);
        }
        OpenedSQL = OpenedFrom->Select + u" WHERE " + condition;
    }
    return OpenedSQL;
}

void CTLAccessRecordset::LeaveStream() {
    std::unique_ptr<RowStream> stream = std::move(Stream);
    RunEngineCall([&] {
        RowsObject->open(OpenedSQL.ToUtf8(), *Engine, jet::ado::CursorType::Keyset,
                         jet::ado::LockType::Optimistic, jet::ado::kCommandText);
        // The keyset lists the rows in the order the stream read them.
        const long rows = RowsObject->recordCount();
        const long at = stream->ended ? rows : static_cast<long>(stream->position);
        if (at > 0 && rows > 0) RowsObject->move(at);
    });
}

void CTLAccessRecordset::ReportComplexColumns() {
    static std::mutex lock;
    static std::set<std::string> reported; // file, table and column
    std::vector<std::pair<CString, CString>> toReport;
    try {
        jet::Database& db = Engine->database();
        const std::string table = Table->GetTableName().ToUtf8();
        const jet::TableDef& definition = db.tableDef(table);
        for (const jet::Column& column : definition.columns) {
            if (column.type() != jet::ColumnType::Complex && column.type() != jet::ColumnType::Attachment)
                continue;
            std::string key = db.path();
            key.append(1, '\0').append(definition.name).append(1, '\0').append(column.name);
            std::lock_guard guard(lock);
            if (reported.insert(std::move(key)).second)
                toReport.emplace_back(CString::FromUtf8(column.name, true),
                                      CString::FromUtf8(definition.name, true));
        }
    } catch (const std::exception&) {
        // A table the engine cannot describe has failed or will fail on its own.
        return;
    }
    // Shown after the lock is released: the hook may take its time.
    for (const auto& [column, table] : toReport) {
        CString text;
        text.Format(LoadAccessString(IDS_ACCESS_COMPLEX_COLUMN).GetString(), column, table);
        tl::MessageBox(nullptr, text, TLAccessGetVer(), tl::MB_ICONWARNING | tl::MB_OK);
    }
}

void CTLAccessRecordset::DescribeFromTable() {
    const int count = Table->GetFieldCount();
    auto fields = std::make_shared<std::vector<FieldState>>(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        FieldState& field = (*fields)[static_cast<size_t>(i)];
        field.Name = Table->GetFieldName(i);
        CTLField* column = Table->GetField(i);
        CTLFieldInfo* info = column ? column->GetFieldInfo() : nullptr;
        if (info) {
            field.TypeName = info->GetSQLType();
            field.AutoIncrement = info->GetAutoIncrement() != 0;
        }
        field.Code = CTLAccessFieldInfo::GetDataType(field.TypeName);
    }
    TakeFields(std::move(fields));
}

void CTLAccessRecordset::TakeFields(std::shared_ptr<const std::vector<FieldState>> fields) {
    FieldsMade = std::move(fields);
    Fields = FieldsMade.get();
    RecordedValues.clear();
}

void CTLAccessRecordset::DescribeFromOpenedColumns() {
    jet::ado::Recordset& rows = Rows();
    const int count = RunEngineCall([&] { return rows.fieldCount(); });
    auto fields = std::make_shared<std::vector<FieldState>>(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        FieldState& field = (*fields)[static_cast<size_t>(i)];
        AccessColumnDefinition column;
        RunEngineCall([&] {
            column.Name = CString::FromUtf8(rows.fieldName(i), true);
            column.Type = rows.fieldType(i);
        });
        // The type name as the driver reads the column from the catalog.
        CTLAccessFieldInfo description;
        description.ADOXParseFieldInfo(column);
        field.Name = column.Name;
        field.TypeName = description.GetSQLType();
        field.Code = CTLAccessFieldInfo::GetDataType(field.TypeName);
        // Auto-increment is a property of the table's column of that name.
        if (Table) {
            const int position = Table->GetFieldIndexByName(field.Name);
            CTLField* tableField = position >= 0 ? Table->GetField(position) : nullptr;
            CTLFieldInfo* info = tableField ? tableField->GetFieldInfo() : nullptr;
            field.AutoIncrement = info && info->GetAutoIncrement();
        }
    }
    TakeFields(std::move(fields));
}

std::vector<CTLAccessRecordset::FieldValues>& CTLAccessRecordset::Recorded() {
    const size_t count = static_cast<size_t>(FieldCount());
    if (RecordedValues.size() != count) {
        RecordedValues.assign(count, FieldValues());
        for (size_t i = 0; i < count; ++i) {
            RecordedValues[i].New.SetData(nullptr, 0, Field(i).Code);
            RecordedValues[i].Old.SetData(nullptr, 0, Field(i).Code);
        }
    }
    return RecordedValues;
}

// ---- order

int CTLAccessRecordset::SetSort(int fieldPosition, int ascending) {
    SortField = fieldPosition;
    SortAscending = ascending;
    if (!Engine) return 1; // applies at Create
    if (!Table || fieldPosition < 0 || fieldPosition >= GetFieldCount()) return 0;
    // Reopened on the whole table: the first Create's filter is not kept.
    Create(*Engine, Table, nullptr);
    return 1;
}

int CTLAccessRecordset::SetSort(const CString& fieldName, int ascending) {
    if (!Table) return 0;
    SortField = Table->GetFieldIndexByName(fieldName);
    if (SortField < 0) return 0;
    SortAscending = ascending;
    Create(*Engine, Table, nullptr);
    return 1;
}

// ---- counts and moves

std::int64_t CTLAccessRecordset::GetRecordCount() {
    if (Stream)
        return RunEngineCall([&] {
            if (!Stream->count)
                Stream->count = static_cast<std::int64_t>(Stream->Database().rowCount(Stream->table));
            return *Stream->count;
        });
    jet::ado::Recordset& rows = Rows();
    return RunEngineCall([&] { return static_cast<std::int64_t>(rows.recordCount()); });
}

int CTLAccessRecordset::GetFieldCount() {
    if (Stream) return FieldCount();
    jet::ado::Recordset& rows = Rows();
    return RunEngineCall([&] { return rows.fieldCount(); });
}

int CTLAccessRecordset::MoveOffset(std::int64_t count) {
    jet::ado::Recordset& rows = Rows();
    RunEngineCall([&] {
        if (count != 0 && rows.recordCount() > 0) rows.move(static_cast<long>(count));
    });
    return 1;
}

int CTLAccessRecordset::MoveNext() {
    if (Stream)
        return RunEngineCall([&] {
            if (Stream->ended) return 0;
            Stream->RequireDatabase();
            Stream->ended = !Stream->cursor->next();
            ++Stream->position;
            return Stream->ended ? 0 : 1;
        });
    jet::ado::Recordset& rows = Rows();
    return RunEngineCall([&] {
        if (rows.eof()) return 0;
        rows.moveNext();
        return rows.eof() ? 0 : 1;
    });
}

int CTLAccessRecordset::MovePrev() {
    jet::ado::Recordset& rows = Rows();
    return RunEngineCall([&] {
        if (rows.eof() || rows.bof()) return 0;
        rows.movePrevious();
        return rows.eof() ? 0 : 1;
    });
}

int CTLAccessRecordset::MoveFirst() {
    if (Stream) {
        if (Stream->position != 0) RunEngineCall([&] { Stream->Start(); });
        return 1;
    }
    jet::ado::Recordset& rows = Rows();
    RunEngineCall([&] {
        if (rows.recordCount() > 0) rows.moveFirst();
    });
    return 1;
}

int CTLAccessRecordset::GetEOF() {
    if (Stream) return Stream->ended ? 1 : 0;
    jet::ado::Recordset& rows = Rows();
    return RunEngineCall([&] { return rows.eof() ? 1 : 0; });
}

int CTLAccessRecordset::IsEditMode() {
    if (Stream) return 0;
    jet::ado::Recordset& rows = Rows();
    return rows.editMode() != jet::ado::EditMode::None ? 1 : 0;
}

// ---- values

void CTLAccessRecordset::RefuseField() {
    throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
}

int CTLAccessRecordset::PositionOf(const CString& name) {
    int position = -1;
    if (Table) {
        position = Table->GetFieldIndexByName(name);
    } else {
        for (int i = 0; i < FieldCount() && position < 0; ++i)
            if (Field(static_cast<size_t>(i)).Name.CompareNoCase(name) == 0) position = i;
    }
    return RequirePosition(position);
}

// Every field of every row a synchronisation compares passes here, so the
// usual cases are answered without a call: a row of the stream whose
// database is still open (RequireDatabase's check), and the row the facade
// read last with nothing done to it since (keptField). False for everything
// else - the end of the stream, a closed database, a new, assigned or
// deleted row, BOF and EOF - which ReadCurrent's checks answer or raise as
// they always have. Always inlined: GetFieldValue takes it without a call.
// Only what can raise is run as an engine call (its failure translated):
// the cursor's value and the reading of the rare kinds. The kept row's
// checks raise nothing, nor does the reading of the usual kinds
// (ReadPlainStoredValue).
[[gnu::always_inline]] inline bool CTLAccessRecordset::ReadKept(int position, CTLVariant& into) {
    const jet::Column* column = nullptr;
    const jet::Value* stored = nullptr;
    if (RowStream* stream = Stream.get()) {
        if (stream->ended || stream->database.expired()) return false;
        column = &stream->columns[static_cast<size_t>(position)];
        stored = RunEngineCall([&] { return &stream->cursor->value(static_cast<size_t>(column->position)); });
    } else if (RowsObject) {
        stored = RowsObject->keptField(position, column);
        if (!stored) return false;
    } else {
        return false;
    }
    if (!accessvalues::ReadPlainStoredValue(*stored, *column, into))
        RunEngineCall([&] { accessvalues::ReadStoredValue(*stored, *column, into); });
    into.SetType(Field(static_cast<size_t>(position)).Code);
    return true;
}

void CTLAccessRecordset::ReadCurrent(int position, CTLVariant& into) {
    if (Stream) {
        RunEngineCall([&] {
            if (Stream->ended) {
                into.SetData(nullptr, 0, DATATYPE_NONE);
                return;
            }
            Stream->RequireDatabase();
            const jet::Column& column = Stream->columns[static_cast<size_t>(position)];
            accessvalues::ReadStoredValue(Stream->cursor->value(static_cast<size_t>(column.position)), column,
                                          into);
        });
        into.SetType(Field(static_cast<size_t>(position)).Code);
        return;
    }
    jet::ado::Recordset& rows = Rows();
    RunEngineCall([&] {
        const jet::Column* column = nullptr;
        if (rows.eof() || rows.bof())
            into.SetData(nullptr, 0, DATATYPE_NONE);
        else if (const jet::Value* stored = rows.storedField(position, column))
            accessvalues::ReadStoredValue(*stored, *column, into);
        else
            accessvalues::ReadFieldValue(rows.field(position), into);
    });
    into.SetType(Field(static_cast<size_t>(position)).Code);
}

CTLVariant* CTLAccessRecordset::GetFieldValue(int fieldPosition) {
    if (!ReadKept(RequirePosition(fieldPosition), Value)) ReadCurrent(fieldPosition, Value);
    return &Value;
}

CTLVariant* CTLAccessRecordset::GetFieldValue(const CString& fieldName) {
    return GetFieldValue(PositionOf(fieldName));
}

int CTLAccessRecordset::SetFieldValue(int fieldPosition, CTLVariant* value) {
    const size_t at = static_cast<size_t>(RequirePosition(fieldPosition));
    const FieldState& field = Field(at);
    CTLVariant given;
    if (value) given = *value;
    if (field.Code == DATATYPE_DATETIME) accessvalues::NormaliseDateTimeValue(given);
    given.SetType(field.Code);
    Recorded()[at].New = given;
    const jet::ado::Variant assigned = accessvalues::WriteFieldValue(given, field.TypeName, field.Name);
    jet::ado::Recordset& rows = Rows();
    RunEngineCall([&] { rows.setField(fieldPosition, assigned); });
    return 1;
}

int CTLAccessRecordset::SetFieldValue(const CString& fieldName, CTLVariant* value) {
    return SetFieldValue(PositionOf(fieldName), value);
}

// ---- editing

int CTLAccessRecordset::Edit() {
    std::vector<FieldValues>& recorded = Recorded();
    for (size_t i = 0; i < recorded.size(); ++i) {
        ReadCurrent(static_cast<int>(i), recorded[i].Old);
        recorded[i].New = recorded[i].Old;
    }
    ReadBackPending = false;
    Last = Change::Update;
    return 1;
}

int CTLAccessRecordset::AddNew() {
    jet::ado::Recordset& rows = Rows();
    RunEngineCall([&] { rows.addNew(); });
    std::vector<FieldValues>& recorded = Recorded();
    for (size_t i = 0; i < recorded.size(); ++i) {
        recorded[i].New.SetData(nullptr, 0, Field(i).Code);
        recorded[i].Old.SetData(nullptr, 0, Field(i).Code);
    }
    ReadBackPending = false;
    Last = Change::Insert;
    return 1;
}

namespace {

// A save whose write the file could not make (a full disk, an I/O error)
// is noted on its connection, which then refuses to count on later writes.
template <class Call> void SaveThrough(CTLDatabaseConnection* connection, Call&& call) {
    try {
        call();
    } catch (const jet::ado::AdoError& e) {
        if (e.code() == jet::ado::ErrorCode::WriteFailed)
            if (auto* access = dynamic_cast<CTLAccessDatabaseConnection*>(connection))
                access->NoteWriteFailed();
        throw;
    }
}

} // namespace

int CTLAccessRecordset::DeleteRecord() {
    std::vector<FieldValues>& recorded = Recorded();
    for (size_t i = 0; i < recorded.size(); ++i) {
        ReadCurrent(static_cast<int>(i), recorded[i].Old);
        recorded[i].New = recorded[i].Old;
    }
    ReadBackPending = false;
    Last = Change::Delete;
    jet::ado::Recordset& rows = Rows();
    RunEngineCall([&] {
        SaveThrough(Connection, [&] {
            rows.deleteCurrent();
            Saved = true;
            rows.update();
        });
    });
    return 1;
}

int CTLAccessRecordset::Update(int save) {
    jet::ado::Recordset& rows = Rows();
    RunEngineCall([&] {
        if (save) {
            const bool pending = rows.editMode() != jet::ado::EditMode::None;
            SaveThrough(Connection, [&] { rows.update(); });
            Saved = Saved || pending;
            ReadBackPending = ReadBackPending || pending;
        } else if (rows.editMode() != jet::ado::EditMode::None) {
            rows.cancelUpdate();
        }
    });
    return 1;
}

void CTLAccessRecordset::ReadBackSaved() {
    if (!ReadBackPending) return;
    ReadBackPending = false;
    std::vector<FieldValues>& recorded = Recorded();
    for (size_t i = 0; i < recorded.size(); ++i)
        ReadCurrent(static_cast<int>(i), recorded[i].New);
}

// ---- change scripts

CString CTLAccessRecordset::TableName() const {
    return Table ? BracketAccessName(Table->GetTableName()) : CString();
}

CString CTLAccessRecordset::getDiffQuery(QUERY_TYPE kind) {
    if (!Table) return CString();
    switch (kind) {
    case QUERY_INSERT:
        return InsertText();
    case QUERY_UPDATE:
        return UpdateText(false);
    case QUERY_DELETE:
        return DeleteText();
    case QUERY_REVERSE_UPDATE:
        return UpdateText(true);
    default:
        return CString();
    }
}

// The insert of a deleted row puts back its old values; otherwise it is the
// row as saved. The delete of an inserted row matches the row as saved;
// otherwise the old values. So each text stands on its own, whichever of the
// two a caller asks for.
CString CTLAccessRecordset::InsertText() {
    ReadBackSaved();
    CString columns, values;
    std::vector<FieldValues>& recorded = Recorded();
    for (size_t i = 0; i < recorded.size(); ++i) {
        const FieldState& field = Field(i);
        FieldValues& value = recorded[i];
        if (i) {
            columns += u",";
            values += u",";
        }
        columns += BracketAccessName(field.Name);
        values += FormatAccessSqlLiteral(Last == Change::Delete ? &value.Old : &value.New, field.Name);
    }
    return u"INSERT INTO " + TableName() + u" (" + columns + u") VALUES (" + values + u")";
}

namespace {

// "[f] IS NULL" or "[f] = literal".
CString MatchOf(const CString& name, CTLVariant& value) {
    const CString bracketed = BracketAccessName(name);
    if (value.IsNull()) return bracketed + u" IS NULL";
    return bracketed + u" = " + FormatAccessSqlLiteral(&value, name);
}

} // namespace

// The update matches the row on its old values and sets the new ones; the
// update back matches on the new values and sets the old ones. Either way an
// auto-increment field is matched on the value it kept and never set.
CString CTLAccessRecordset::UpdateText(bool back) {
    ReadBackSaved();
    CString sets, where;
    std::vector<FieldValues>& recorded = Recorded();
    for (size_t i = 0; i < recorded.size(); ++i) {
        const FieldState& field = Field(i);
        CTLVariant& from = back && !field.AutoIncrement ? recorded[i].New : recorded[i].Old;
        CTLVariant& to = back ? recorded[i].Old : recorded[i].New;
        if (!where.IsEmpty()) where += u" AND ";
        where += MatchOf(field.Name, from);
        if (field.AutoIncrement) continue;
        if (!sets.IsEmpty()) sets += u",";
        sets += BracketAccessName(field.Name) +
                (to.IsNull() ? CString(u" = NULL ") : u"=" + FormatAccessSqlLiteral(&to, field.Name));
    }
    if (sets.IsEmpty()) return CString();
    return u"UPDATE " + TableName() + u" SET " + sets + u" WHERE " + where + u";";
}

CString CTLAccessRecordset::DeleteText() {
    ReadBackSaved();
    CString where;
    std::vector<FieldValues>& recorded = Recorded();
    for (size_t i = 0; i < recorded.size(); ++i) {
        if (!where.IsEmpty()) where += u" AND ";
        where += MatchOf(Field(i).Name, Last == Change::Insert ? recorded[i].New : recorded[i].Old);
    }
    return u"DELETE FROM " + TableName() + u" WHERE " + where;
}
