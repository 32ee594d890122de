// The Access driver's recordset (see CTLAccessRecordset.h): its memory and
// lifetime, the openings by SQL text, the field descriptions and the order.
// The other members are split by concern into CTLAccessRecordset<Concern>.cpp.
#include "CTLAccessRecordset.h"

#include "AccessCatalog.h"
#include "AccessValues.h"
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessFieldInfo.h"
#include "CTLAccessRecordsetInternal.h"
#include "CTLField.h"
#include "MessageHook.h"
#include "TesselAccess.h"

#include <mutex>
#include <set>
#include <typeinfo>

using accesscatalog::RunEngineCall;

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
    } catch (const jet::ado::AdoError& e) {
        // Nothing may leave a destructor. A commit that failed as the rows
        // closed lost the rows saved here (a lookup by key that updated its
        // row is closed so, row after row): its connection keeps the failure
        // for its next commit, which tells it.
        if (auto* access = dynamic_cast<CTLAccessDatabaseConnection*>(Connection))
            access->KeepLostCommit(std::current_exception(), e.code() == jet::ado::ErrorCode::WriteFailed);
    } catch (...) {
        // Anything else did not come from the commit.
    }
    if (OpenedFrom) {
        if (RowsObject && !OpenedFrom->Spare && RowsObject->state() == jet::ado::ObjectState::Closed)
            OpenedFrom->Spare = std::move(RowsObject);
        OpenedFrom->SpareValue = std::move(Value);
        if (OpenedKey.size() > OpenedFrom->SpareKey.size()) OpenedFrom->SpareKey.swap(OpenedKey);
    }
}

// Made when first opened (from the table's spare when it keeps one). Every
// opening passes here: its rows are others than the rows before.
jet::ado::Recordset& CTLAccessRecordset::RowsHolder() {
    ++RowSerial;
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
        field.Write = accessvalues::WriteKindOf(field.TypeName);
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
        field.Write = accessvalues::WriteKindOf(field.TypeName);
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
