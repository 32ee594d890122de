// History fragments, trigger texts and the history table's description of
// the SQL Server drivers (see MSSQLHistory.h), with the connection's
// history builders, the table's trigger operations and its conditional
// delete (which spends history rows only while they hold what was read).
#include "MSSQLHistory.h"

#include "CTLMSSQLTableSet.h"
#include "HistoryMarker.h"
#include "MSSQLDdl.h"
#include "MSSQLFilter.h"
#include "MSSQLStringTable.h"
#include "MSSQLTransaction.h"

namespace mssql {

// The Text form hands off to the model's writer. The Sql form builds one concatenation: names
// {"id"} with value r.[id] give N'<id>' + ISNULL(REPLACE(...r.[id]...), N'') + N'</id>'.
CString KeyFragment(const std::vector<CString>& names, const std::vector<std::optional<CString>>& values,
                    FragmentForm form) {
    if (form == FragmentForm::Text) return tl::WriteKeyFragment(names, values);
    CString out;
    for (size_t i = 0; i < names.size(); ++i) {
        // A value that is nullopt, or past the end of values, becomes the literal NULL, which the
        // ISNULL below turns into an empty element.
        const std::optional<CString> value = i < values.size() ? values[i] : std::nullopt;
        CString expression = value ? *value : CString(u"NULL");
        // Each escape wraps the expression in one more REPLACE, in the order of
        // tl::kFragmentEscapes, so the T-SQL text is escaped as the Text form escapes it.
        for (const tl::FragmentEscape& escape : tl::kFragmentEscapes)
            expression = u"REPLACE(" + expression + u", " +
                         QuoteText(CString(std::u16string(1, escape.Character).c_str())) + u", " +
                         QuoteText(escape.Entity) + u")";
        if (!out.IsEmpty()) out += u" + ";
        // ISNULL is needed because in T-SQL a NULL operand of + makes the whole concatenation
        // NULL, which would lose the other columns' elements.
        out += QuoteText(u"<" + names[i] + u">") + u" + ISNULL(" + expression + u", N'') + " +
               QuoteText(u"</" + names[i] + u">");
    }
    // A key with no columns gives an empty text literal rather than an empty expression.
    if (out.IsEmpty()) out = u"N''";
    return out;
}

namespace {

// ".digits" of a non-zero fraction with its trailing zeros cut; digits is
// the width of the part (9 for nanoseconds, 3 for milliseconds).
CString FractionSql(const CString& x, const char16_t* part, int digits) {
    // Pads the part with digits-1 leading zeros and keeps the rightmost digits, so 50 milliseconds
    // becomes '050'. The REPLACE/RTRIM pair then cuts trailing zeros ('050' to ' 5 ' to ' 5' to
    // '05'), and the result is '.05'.
    CString padded;
    padded.Format(u"RIGHT(N'%s' + CONVERT(NVARCHAR(9), DATEPART(%s, %s)), %d)",
                  CString(std::u16string(digits - 1, u'0').c_str()), part, x, digits);
    return u"CASE WHEN DATEPART(" + CString(part) + u", " + x + u") = 0 THEN N'' ELSE N'.' + " +
           u"REPLACE(RTRIM(REPLACE(" + padded + u", N'0', N' ')), N' ', N'0') END";
}

} // namespace

CString KeyValueSql(CTLFieldInfo& field, const CString& x, const CString& table, int& maxChars,
                    bool& escapable) {
    // The type is read as ColumnTypeText writes it, so the branches match its base name and parse
    // length or precision from the text after '('.
    const CString type = ColumnTypeText(field, table);
    const CString base = TypeBaseName(type);
    // Reset first so that only the text branch reports that escaping can lengthen the value.
    escapable = false;
    struct Whole {
        const char16_t* Name;
        int Chars;
    };
    // The longest decimal text of each type, sign included: INT's -2147483648 is 11 characters.
    static const Whole wholes[] = {
        {u"TINYINT", 3}, {u"SMALLINT", 6}, {u"INT", 11}, {u"BIGINT", 20}, {u"BIT", 1}};
    for (const Whole& whole : wholes)
        if (base == whole.Name) {
            maxChars = whole.Chars;
            return u"CONVERT(NVARCHAR(20), " + x + u")";
        }
    if (base == u"DECIMAL" || base == u"NUMERIC") {
        int precision = 18, scale = 0;
        // Precision and scale stay 18 and 0 when the text has no numbers to read; DECIMAL(10,2)
        // gives maxChars 13.
        std::sscanf(type.Mid(type.Find(u'(') + 1).ToUtf8().c_str(), "%d,%d", &precision, &scale);
        maxChars = precision + 3;
        return u"CONVERT(NVARCHAR(50), " + x + u")";
    }
    if (base == u"MONEY" || base == u"SMALLMONEY") {
        maxChars = base == u"MONEY" ? 21 : 12;
        // Converted through DECIMAL(19,4) so the text always carries four decimals.
        return u"CONVERT(NVARCHAR(30), CONVERT(DECIMAL(19,4), " + x + u"))";
    }
    if (base == u"CHAR" || base == u"VARCHAR" || base == u"NCHAR" || base == u"NVARCHAR" ||
        base == u"SYSNAME") {
        // A (MAX) text column cannot be an index key, so it falls through to the refusal at the
        // end.
        if (CanBeIndexKey(type)) {
            int length = 128;
            if (base != u"SYSNAME")
                std::sscanf(type.Mid(type.Find(u'(') + 1).ToUtf8().c_str(), "%d", &length);
            maxChars = length;
            escapable = true;
            CString width;
            // Capped at 4000, the largest NVARCHAR length below MAX; SYSNAME keeps its 128.
            width.Format(u"%d", length < 4000 ? length : 4000);
            return u"CONVERT(NVARCHAR(" + width + u"), " + x + u")";
        }
    }
    if (base == u"UNIQUEIDENTIFIER") {
        maxChars = 36;
        return u"CONVERT(NVARCHAR(36), " + x + u")";
    }
    if (base == u"DATE") {
        maxChars = 19;
        // Style 120 writes YYYY-MM-DD, and the fixed time part makes the same 19 characters as a
        // full date and time.
        return u"CONVERT(NVARCHAR(10), " + x + u", 120) + N' 00:00:00'";
    }
    if (base == u"SMALLDATETIME") {
        maxChars = 19;
        return u"CONVERT(NVARCHAR(19), " + x + u", 120)";
    }
    if (base == u"DATETIME") {
        maxChars = 23;
        // The 19 characters of style 120, plus '.' and up to three digits, make 23; DATETIME2 and
        // TIME below count nine fraction digits the same way.
        return u"CONVERT(NVARCHAR(19), " + x + u", 120) + " + FractionSql(x, u"MILLISECOND", 3);
    }
    if (base == u"DATETIME2") {
        maxChars = 29;
        return u"CONVERT(NVARCHAR(19), " + x + u", 120) + " + FractionSql(x, u"NANOSECOND", 9);
    }
    if (base == u"TIME") {
        maxChars = 18;
        return u"CONVERT(NVARCHAR(8), " + x + u", 108) + " + FractionSql(x, u"NANOSECOND", 9);
    }
    // Reached by every type not matched above, including text columns too long to be index keys.
    throw DefinitionError(table, field.GetName(),
                          u"a history key of type " + type + u" has no exact text to record");
}

int HistoryKeyLength(int majorVersion, bool azure) {
    // table_name is NVARCHAR(128), which takes 256 bytes of the index key.
    constexpr int tableNameBytes = 128 * 2;
    const int limit = azure || majorVersion >= 13 ? 1700 : 900;
    // In characters of two bytes: (1700 - 256) / 2 = 722 from version 13 or on Azure, else (900 -
    // 256) / 2 = 322.
    return (limit - tableNameBytes) / 2;
}

std::vector<CTLFieldInfo*> HistoryKeyFields(CTLTableInfo& table) {
    // The key the rows are written by, so a recorded change finds one row.
    CTLIndexInfo* key = table.GetWriteKey();
    // Refused before any trigger text is built; only the table is named.
    if (!key)
        throw DefinitionError(table.GetName(), CString(),
                              u"no primary key or unique index on NOT NULL columns to record");
    std::vector<CTLFieldInfo*> fields;
    for (const auto& entry : key->Fields) {
        if (!entry) continue;
        auto* own = dynamic_cast<const CTLMSSQLIndexFieldInfo*>(entry.get());
        // Included columns of a SQL Server index are not part of its key, so they are left out of
        // the fragment.
        if (own && own->IsIncluded()) continue;
        CTLFieldInfo* field = IndexColumnField(table, *entry);
        if (!field)
            throw DefinitionError(table.GetName(), entry->FieldName, u"key column missing from the table");
        fields.push_back(field);
    }
    // An index whose every entry was empty or included leaves nothing to record.
    if (fields.empty()) throw DefinitionError(table.GetName(), CString(), u"the key has no column");
    return fields;
}

CString TriggerStatement(TriggerKind kind, bool replace, const CString& schema, CTLTableInfo& table,
                         const CString& triggerName, int keyLength) {
    const CString name = table.GetName();
    // The trigger name is checked against the 128-character limit before any key column is
    // examined.
    CheckName(triggerName, name, CString());
    std::vector<CString> names;
    std::vector<std::optional<CString>> expressions;
    // Upper bound on the fragment's length, summed column by column.
    int longest = 0;
    for (CTLFieldInfo* field : HistoryKeyFields(table)) {
        // A '<' or '>' in a name would make the fragment read as other
        // elements.
        if (!tl::IsFragmentName(field->GetName()))
            throw DefinitionError(name, field->GetName(),
                                  u"a history key column's name may not hold '<' or '>'");
        int maxChars = 0;
        bool escapable = false;
        CString expression =
            KeyValueSql(*field, u"r." + QuoteName(field->GetName()), name, maxChars, escapable);
        // The longest entity ("&amp;") is five characters for one.
        longest += 2 * field->GetName().GetLength() + 5 + maxChars * (escapable ? 5 : 1);
        // For example, an INT column "id" adds 2*2 + 5 (for '<', '>', '</', '>') + 11 = 20. The
        // check runs after each column, so the refusal names the column that crosses keyLength.
        if (longest > keyLength) {
            CString reason;
            reason.Format(u"the history key may reach %d characters, over the %d the history table keeps",
                          longest, keyLength);
            throw DefinitionError(name, field->GetName(), reason);
        }
        names.push_back(field->GetName());
        expressions.push_back(expression);
    }
    // One expression serves both inserted and deleted, since each reads the key columns through
    // the alias r.
    const CString fragment = KeyFragment(names, expressions, FragmentForm::Sql);
    const CString history = QualifiedName(schema, kHistoryTableName);
    const CString tableText = QuoteText(name);
    CString width;
    width.Format(u"%d", keyLength);
    const char16_t* event = kind == TriggerKind::Insert   ? u"INSERT"
                            : kind == TriggerKind::Update ? u"UPDATE"
                                                          : u"DELETE";

    // replace chooses ALTER, which needs the trigger to exist. The marker test ends the trigger
    // without recording anything. @now is read once, so every key of one statement gets the same
    // mark. @keys holds each fragment with its state: 1 insert, 2 update, 3 delete.
    CString text = CString(replace ? u"ALTER" : u"CREATE") + u" TRIGGER " +
                   QualifiedName(schema, triggerName) + u" ON " + QualifiedName(schema, name) + u" AFTER " +
                   event + u" AS\nBEGIN\n" + u"SET NOCOUNT ON;\n" + u"IF " + kHistoryMarkerTestSql +
                   u" RETURN;\n" + u"DECLARE @now DATETIME2(7) = SYSUTCDATETIME();\n" +
                   u"DECLARE @keys TABLE ([f] NVARCHAR(" + width + u") NOT NULL, [s] INT NOT NULL);\n";
    switch (kind) {
    case TriggerKind::Insert:
        // DISTINCT keeps one entry per key text when one statement touches several rows.
        text += u"INSERT INTO @keys ([f], [s]) SELECT DISTINCT " + fragment + u", 1 FROM inserted r;\n";
        break;
    case TriggerKind::Delete:
        text += u"INSERT INTO @keys ([f], [s]) SELECT DISTINCT " + fragment + u", 3 FROM deleted r;\n";
        break;
    case TriggerKind::Update:
        // New keys are updates; an old key no row carries any more is gone.
        text += u"INSERT INTO @keys ([f], [s]) SELECT DISTINCT " + fragment + u", 2 FROM inserted r;\n";
        // A key found in deleted that no inserted row carries, as after a key change, is recorded
        // as deleted; a key that stayed keeps state 2.
        text += u"INSERT INTO @keys ([f], [s]) SELECT DISTINCT o.[f], 3 FROM (SELECT " + fragment +
                u" AS [f] FROM deleted r) o WHERE NOT EXISTS (SELECT 1 FROM @keys k WHERE k.[f] = o.[f]);\n";
        break;
    }
    // A history row belongs to a key when both the table name and the destination fragment match.
    const CString match = u"h.[table_name] = " + tableText + u" AND h.[pk_date_dest] = k.[f]";
    // Existing history rows are updated first, and the insert then adds only the keys still
    // without a row. UPDLOCK with HOLDLOCK keeps what was read locked until the transaction ends,
    // so two concurrent statements cannot both find no row for a key and insert it twice.
    text += u"UPDATE h SET h.[timemark] = @now, h.[record_state] = k.[s], h.[pk_date_src] = k.[f] FROM " +
            history + u" h WITH (UPDLOCK, HOLDLOCK) JOIN @keys k ON " + match + u";\n";
    // On insert, pk_date_src and pk_date_dest both receive the same fragment.
    text += u"INSERT INTO " + history +
            u" ([timemark], [table_name], [pk_date_src], [pk_date_dest], [record_state]) SELECT @now, " +
            tableText + u", k.[f], k.[f], k.[s] FROM @keys k WHERE NOT EXISTS (SELECT 1 FROM " + history +
            u" h WITH (UPDLOCK, HOLDLOCK) WHERE " + match + u");\n";
    text += u"END";
    return text;
}

} // namespace mssql

// ---- the connection's history builders

namespace {

std::int64_t CountOf(const mssql::OdbcResult& result) {
    // An empty result or a NULL first cell counts as 0.
    if (result.Rows.empty() || result.Rows[0].empty() || !result.Rows[0][0]) return 0;
    return std::strtoll(result.Rows[0][0]->ToUtf8().c_str(), nullptr, 10);
}

int MajorVersion(const CString& productVersion) {
    int major = 0;
    // The leading integer of a version such as 15.0.2000.5 gives 15; an unreadable text leaves 0,
    // which takes the older key limit.
    std::sscanf(productVersion.ToUtf8().c_str(), "%d", &major);
    return major;
}

} // namespace

int CTLMSSQLDatabaseConnection::GetHistoryKeyLength() {
    const CString history = mssql::QualifiedName(GetSchemaName(), mssql::kHistoryTableName);
    // sys.columns reports max_length in bytes; OBJECT_ID of a missing history table is NULL, so no
    // row comes back.
    mssql::OdbcResult result =
        Run(u"SELECT max_length FROM sys.columns WHERE object_id = OBJECT_ID(?) AND name = ?",
            {history, CString(mssql::kHistoryKeyDestination)});
    if (!result.Rows.empty() && !result.Rows[0].empty() && result.Rows[0][0]) {
        int bytes = 0;
        std::sscanf(result.Rows[0][0]->ToUtf8().c_str(), "%d", &bytes);
        // Halved for NVARCHAR's two bytes per character. A (MAX) column reports -1 and, like a
        // missing table, falls back to the computed length.
        if (bytes > 0) return bytes / 2;
    }
    return mssql::HistoryKeyLength(MajorVersion(ProductVersion), GetKind() == DB_AZURE);
}

CTLTableInfo* CTLMSSQLDatabaseConnection::CreateHistoryStoreTableInfo() {
    // release hands ownership of the description to the caller.
    auto table = NewTableInfo();
    table->SetName(mssql::kHistoryTableName);
    table->SetSrcName(mssql::kHistoryTableName);
    table->SetTableSchema(GetSchemaName());
    return table.release();
}

namespace {

std::unique_ptr<CTLMSSQLFieldInfo> HistoryField(std::unique_ptr<CTLMSSQLFieldInfo> field,
                                                const char16_t* name, const CString& type, int length) {
    field->SetName(name);
    field->SetSrcName(name);
    field->SetSQLType(type);
    field->SetSrcTypeString(type);
    field->SetSQLLength(length);
    // Every history column is NOT NULL.
    field->SetNULLable(0);
    return field;
}

} // namespace

CTLFieldInfo* CTLMSSQLDatabaseConnection::CreateRecordStateFieldInfo() {
    return HistoryField(NewFieldInfo(), mssql::kHistoryRecordState, u"INT", -1).release();
}

CTLFieldInfo* CTLMSSQLDatabaseConnection::CreateTimeMarkFieldInfo() {
    // UTC to 100 ns: the triggers write SYSUTCDATETIME(), so every server
    // and every client reads the same instant, and two changes of one key
    // seldom carry the same mark (a history row is deleted only while its
    // mark is still the one read).
    return HistoryField(NewFieldInfo(), mssql::kHistoryTimeMark, u"DATETIME2(7)", -1).release();
}

CTLFieldInfo* CTLMSSQLDatabaseConnection::CreateTableNameFieldInfo() {
    return HistoryField(NewFieldInfo(), mssql::kHistoryTableNameColumn, u"NVARCHAR", 128).release();
}

CTLFieldInfo* CTLMSSQLDatabaseConnection::CreatePrimaryKeySrcDataFieldInfo() {
    // The source and destination key columns take the width the existing history table has, else
    // the width the server's key limit allows.
    return HistoryField(NewFieldInfo(), mssql::kHistoryKeySource, u"NVARCHAR", GetHistoryKeyLength())
        .release();
}

CTLFieldInfo* CTLMSSQLDatabaseConnection::CreatePrimaryKeyDestDataFieldInfo() {
    return HistoryField(NewFieldInfo(), mssql::kHistoryKeyDestination, u"NVARCHAR", GetHistoryKeyLength())
        .release();
}

CTLIndexInfo* CTLMSSQLDatabaseConnection::CreatePrimaryKeyIndexInfo() {
    auto index = NewIndexInfo();
    index->SetName(u"PK_history_store");
    index->SetSrcName(u"PK_history_store");
    index->SetPrimaryKey(1);
    index->SetUnique(1);
    // Nonclustered: the larger key limit from SQL Server 2016 holds for
    // nonclustered indexes only.
    index->SetClustered(0);
    return index.release();
}

CTLIndexFieldInfo* CTLMSSQLDatabaseConnection::CreateIndexFieldInfo() {
    return NewIndexFieldInfo(CString(), 1, 0, 0).release();
}

// ---- the table's triggers

int CTLMSSQLTable::IsExistTrigger(const CString& name) {
    auto& connection = *Set->GetConnection();
    // parent_id limits the count to triggers of this table, so a trigger of the same name on
    // another table is not counted; the result is 1 or 0.
    return CountOf(connection.Run(
               u"SELECT COUNT(*) FROM sys.triggers WHERE parent_id = OBJECT_ID(?) AND name = ?",
               {mssql::QualifiedName(Set->GetTableSchema(), Name), name})) > 0
               ? 1
               : 0;
}

void CTLMSSQLTable::CreateTrigger(int kind, const CString& name, int replace) {
    auto& connection = *Set->GetConnection();
    mssql::AsConnectionError(connection, [&] {
        const CString text =
            mssql::TriggerStatement(static_cast<mssql::TriggerKind>(kind), replace != 0,
                                    Set->GetTableSchema(), *Info, name, connection.GetHistoryKeyLength());
        connection.Run(text);
    });
}

void CTLMSSQLTable::CreateInsertTrigger(const CString& name, int flag) {
    // flag is passed on as replace: non-zero writes ALTER TRIGGER instead of CREATE.
    CreateTrigger(static_cast<int>(mssql::TriggerKind::Insert), name, flag);
}

void CTLMSSQLTable::CreateUpdateTrigger(const CString& name, int flag) {
    CreateTrigger(static_cast<int>(mssql::TriggerKind::Update), name, flag);
}

void CTLMSSQLTable::CreateDeleteTrigger(const CString& name, int flag) {
    CreateTrigger(static_cast<int>(mssql::TriggerKind::Delete), name, flag);
}

void CTLMSSQLTable::DropTrigger(const CString& name) {
    auto& connection = *Set->GetConnection();
    mssql::AsConnectionError(connection, [&] {
        // The name is checked against the length limit before DROP TRIGGER is sent.
        mssql::CheckName(name, Name, CString());
        connection.Run(u"DROP TRIGGER " + mssql::QualifiedName(Set->GetTableSchema(), name));
    });
}

std::int64_t CTLMSSQLTable::DeleteRows(CTLFilterInfo* filter) {
    // No condition would delete every row: refused, as is a filter's own
    // text, which selects rows of a query rather than of the table.
    if (!filter || !mssql::OwnQuery(filter).IsEmpty())
        throw CTLMSSQLException(MSSQL_ERR_FILTER, u"(table \"" + Name + u"\": a delete needs conditions)");
    // Conditions are matched against the facts of every field in the description.
    std::vector<mssql::ColumnFacts> columns;
    for (auto& field : Info->Fields)
        columns.push_back(mssql::FactsOf(*field));
    const mssql::WhereClause where = mssql::BuildWhere(filter, columns, Name);
    // A filter with no items passes the first check but yields no condition, so it is refused the
    // same way.
    if (where.Sql.IsEmpty())
        throw CTLMSSQLException(MSSQL_ERR_FILTER, u"(table \"" + Name + u"\": a delete needs conditions)");
    auto& connection = *Set->GetConnection();
    // @@ROWCOUNT is copied right after the DELETE because the next statement resets it; the SELECT
    // returns it as the single cell CountOf reads.
    const mssql::OdbcResult result = connection.RunParameters(
        u"DECLARE @tessel_deleted BIGINT; DELETE FROM " + mssql::QualifiedName(Set->GetTableSchema(), Name) +
            u" WHERE " + where.Sql + u"; SET @tessel_deleted = @@ROWCOUNT; SELECT @tessel_deleted;",
        where.Parameters);
    return CountOf(result);
}
