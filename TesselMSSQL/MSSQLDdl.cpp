// Texts of the SQL Server drivers' structure statements (see MSSQLDdl.h).
#include "MSSQLDdl.h"

#include "CTLDatabaseInfo.h"
#include "CTLMSSQLFieldInfo.h"
#include "CTLMSSQLIndexInfo.h"
#include "MSSQLStringTable.h"

namespace mssql {

namespace {

// A size written with the type name ("(MAX)", "(18, 2)") must be nothing
// but a size: the name is outside input that ends up in the statement.
bool IsPlainSize(const CString& type) {
    // Callers pass a non-empty type: ColumnTypeText refuses an empty one first. The text must have
    // exactly one '(' and end in ')', and only digits, commas, spaces and the letters M, A and X
    // may sit between them. So "VARCHAR(MAX)" and "DECIMAL(18, 2)" pass, while "INT(1);X" fails
    // because its last character is not ')'.
    int open = type.Find(u'(');
    if (open < 0 || type.Find(u'(', open + 1) >= 0 || type[type.GetLength() - 1] != u')') return false;
    for (int i = open + 1; i < type.GetLength() - 1; ++i) {
        char16_t ch = type[i];
        if (!((ch >= u'0' && ch <= u'9') || ch == u',' || ch == u' ' || ch == u'M' || ch == u'A' ||
              ch == u'X'))
            return false;
    }
    return true;
}

// The two numbers of "(p,s)" or "(p)"; -1 when missing.
void SizeNumbers(const CString& type, int& first, int& second) {
    // Both numbers start at -1, so whatever sscanf cannot match stays -1. The spaces around ',' in
    // the format accept any blanks there. "(18, 2)" gives 18 and 2, and "(MAX)" leaves both at -1.
    first = second = -1;
    int open = type.Find(u'(');
    if (open < 0) return;
    std::string inner = type.Mid(open + 1).ToUtf8();
    std::sscanf(inner.c_str(), "%d , %d", &first, &second);
}

CString Number(std::int64_t value) {
    CString text;
    // The cast to long long matches the %lld conversion on every platform.
    text.Format(u"%lld", static_cast<long long>(value));
    return text;
}

// The expression of a default value. A server keeps its defaults as SQL
// text; an Access file's defaults arrive as Access writes them ("abc" in
// double quotes, Now(), #date#, Yes), which are turned into their T-SQL
// forms here so that a copied table keeps them.
CString DefaultExpression(CTLVariant& value) {
    // A null wide text is treated as empty. A leading '=' is dropped and the rest trimmed again,
    // so "=Now()" is read as "Now()".
    const char16_t* wide = value.GetWideText();
    CString text = wide ? CString(wide) : CString();
    text.Trim();
    if (!text.IsEmpty() && text[0] == u'=') text = text.Mid(1).Trim();
    const int n = text.GetLength();
    // Inside a double-quoted default a doubled quote stands for one quote, so "a""b" becomes the
    // text a"b before QuoteText turns it into a literal.
    if (n >= 2 && text[0] == u'"' && text[n - 1] == u'"') {
        CString inner = text.Mid(1, n - 2);
        inner.Replace(u"\"\"", u"\"");
        return QuoteText(inner);
    }
    // A #...# date keeps only the text between the hashes: #2001-02-03# becomes
    // QuoteText("2001-02-03").
    if (n >= 2 && text[0] == u'#' && text[n - 1] == u'#') return QuoteText(text.Mid(1, n - 2));
    // All the word matches here ignore case, so "now()" and "YES" map as well.
    if (text.CompareNoCase(u"Now()") == 0) return u"GETDATE()";
    if (text.CompareNoCase(u"Date()") == 0) return u"CAST(GETDATE() AS DATE)";
    if (text.CompareNoCase(u"Yes") == 0 || text.CompareNoCase(u"True") == 0 || text.CompareNoCase(u"On") == 0)
        return u"1";
    if (text.CompareNoCase(u"No") == 0 || text.CompareNoCase(u"False") == 0 ||
        text.CompareNoCase(u"Off") == 0)
        return u"0";
    // A date kept as its text ("2001-02-03 00:00:00") is a value, not SQL.
    if (value.GetType() == DATATYPE_DATETIME && n > 0 && text[0] >= u'0' && text[0] <= u'9' &&
        text.FindOneOf(u"'();") < 0)
        return QuoteText(text);
    // Any other text is passed on as SQL. ColumnDefinition runs it through CheckExpression before
    // it enters a statement.
    return text;
}

} // namespace

// Builds the text "(table "T", column "C": reason)", leaving out the column part when the column
// is empty. It returns the exception and callers throw it.
CTLMSSQLException DefinitionError(const CString& table, const CString& column, const CString& reason) {
    CString detail = u"(table \"" + table + u"\"";
    if (!column.IsEmpty()) detail += u", column \"" + column + u"\"";
    return CTLMSSQLException(MSSQL_ERR_DEFINITION, detail + u": " + reason + u")");
}

void CheckName(const CString& name, const CString& table, const CString& column) {
    // The length test comes before the empty test. An over-long name reports only its table and
    // column, never the name itself.
    if (name.GetLength() > 128)
        throw CTLMSSQLException(MSSQL_ERR_NAME_LENGTH,
                                u"(table \"" + table + u"\"" +
                                    (column.IsEmpty() ? CString() : u", column \"" + column + u"\"") + u")");
    if (name.IsEmpty()) throw DefinitionError(table, column, u"empty name");
}

// The type is trimmed and upper-cased, and it is refused when it is empty or IsKnownType rejects
// it. Length and scale come from the field only when the type carries no size of its own.
CString ColumnTypeText(CTLFieldInfo& field, const CString& table) {
    CString type = field.GetSQLType();
    type.Trim().MakeUpper();
    const CString column = field.GetName();
    if (type.IsEmpty() || !IsKnownType(type)) throw DefinitionError(table, column, u"unknown type " + type);
    const CString base = TypeBaseName(type);
    // A type written with its own size is kept exactly as written once IsPlainSize accepts it. The
    // field's length and scale are then ignored.
    if (type.Find(u'(') >= 0) {
        if (!IsPlainSize(type)) throw DefinitionError(table, column, u"malformed type " + type);
        return type;
    }
    const int length = field.GetSQLLength();
    const int scale = field.GetSQLScale();
    CString size;
    // A row-version type is accepted only when the field is a CTLMSSQLFieldInfo whose source type
    // was itself TIMESTAMP or ROWVERSION. Any other field is refused with the message below, and
    // an accepted one is always written as ROWVERSION.
    if (base == u"TIMESTAMP" || base == u"ROWVERSION") {
        auto* own = dynamic_cast<CTLMSSQLFieldInfo*>(&field);
        CString source = own ? own->GetSrcTypeString() : CString();
        source.Trim().MakeUpper();
        if (source != u"TIMESTAMP" && source != u"ROWVERSION")
            throw DefinitionError(
                table, column,
                u"TIMESTAMP is a row version the server fills, not a date; choose a date type");
        return u"ROWVERSION";
    }
    if (IsOneOf(base, {u"CHAR", u"NCHAR", u"BINARY", u"VARCHAR", u"NVARCHAR", u"VARBINARY"})) {
        const int limit = base == u"NCHAR" || base == u"NVARCHAR" ? 4000 : 8000;
        // Lengths from 1 up to the limit are written as given. NVARCHAR with 5000 exceeds 4000 and
        // becomes NVARCHAR(MAX), and CHAR with length 0 becomes VARCHAR(MAX).
        if (length >= 1 && length <= limit) {
            size.Format(u"(%d)", length);
            return base + size;
        }
        // No usable length: the variable form at MAX holds every value.
        if (base == u"CHAR") return u"VARCHAR(MAX)";
        if (base == u"NCHAR") return u"NVARCHAR(MAX)";
        if (base == u"BINARY") return u"VARBINARY(MAX)";
        return base + u"(MAX)";
    }
    if (base == u"DECIMAL" || base == u"NUMERIC") {
        // A missing precision means 18. Length 0 with scale 2 gives DECIMAL(18,2), while length 10
        // with scale 12 is refused.
        const int precision = length <= 0 ? 18 : length;
        if (precision > 38) throw DefinitionError(table, column, u"precision over 38");
        if (scale < 0 || scale > precision)
            throw DefinitionError(table, column, u"scale outside the precision");
        size.Format(u"(%d,%d)", precision, scale);
        return base + size;
    }
    if (base == u"FLOAT") {
        // Only lengths 1 to 52 are written. Any other length leaves a bare FLOAT.
        if (length >= 1 && length < 53) size.Format(u"(%d)", length);
        return base + size;
    }
    if (base == u"TIME" || base == u"DATETIME2" || base == u"DATETIMEOFFSET") {
        // Scale 0 is the type tables' "not given": the server's 7 digits.
        if (scale > 0 && scale < 7) size.Format(u"(%d)", scale);
        return base + size;
    }
    // Every other known type is written as its base name, without a size.
    return base;
}

// Integer types can count up, and so can DECIMAL or NUMERIC without fractional digits.
// "DECIMAL(18,0)" is true and "DECIMAL(18,2)" is false, while a bare "DECIMAL" leaves scale at -1
// and counts as true.
bool CanCountUp(const CString& typeText) {
    const CString base = TypeBaseName(typeText);
    if (IsOneOf(base, {u"TINYINT", u"SMALLINT", u"INT", u"BIGINT"})) return true;
    if (base != u"DECIMAL" && base != u"NUMERIC") return false;
    int precision = -1, scale = -1;
    SizeNumbers(typeText, precision, scale);
    return scale <= 0;
}

bool CanBeIndexKey(const CString& typeText) {
    CString upper = typeText;
    upper.MakeUpper();
    // Any text holding MAX, such as NVARCHAR(MAX), is refused, along with the large-object, XML
    // and spatial types listed below.
    if (upper.Find(u"MAX") >= 0) return false;
    return !IsOneOf(TypeBaseName(upper), {u"TEXT", u"NTEXT", u"IMAGE", u"XML", u"GEOMETRY", u"GEOGRAPHY"});
}

// One pass steps over quoted parts ('...', [...] and "...") whole. Outside them it refuses ';',
// comment markers and unbalanced parentheses. "ISNULL([a;b],0)" passes because the ';' sits inside
// brackets, and "1); X" is refused.
void CheckExpression(const CString& expression, const CString& table, const CString& column) {
    auto refuse = [&](const char16_t* why) {
        throw DefinitionError(table, column, CString(u"expression refused (") + why + u"): " + expression);
    };
    const int n = expression.GetLength();
    // Only a blank text counts as empty. The trim works on a copy, so the expression quoted in
    // messages is unchanged.
    if (CString(expression).Trim().IsEmpty()) refuse(u"empty");
    int depth = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t ch = expression[i];
        if (ch == u'\'' || ch == u'[' || ch == u'"') {
            const char16_t close = ch == u'[' ? u']' : ch;
            int j = i + 1;
            for (;; ++j) {
                if (j >= n) refuse(u"unclosed quote");
                if (expression[j] != close) continue;
                // A doubled closing character, as in 'it''s', stands for one character inside the
                // quote, so the scan goes on.
                if (expression[j + 1] == close) {
                    ++j;
                    continue;
                }
                break;
            }
            // i stops on the closing character, and the loop's ++i moves past it.
            i = j;
            continue;
        }
        if (ch == u';') refuse(u"statement separator");
        if ((ch == u'-' && expression[i + 1] == u'-') || (ch == u'/' && expression[i + 1] == u'*') ||
            (ch == u'*' && expression[i + 1] == u'/'))
            refuse(u"comment");
        if (ch == u'(') ++depth;
        // Depth is checked at each ')', so ")(" is refused even though its counts balance.
        if (ch == u')' && --depth < 0) refuse(u"unbalanced parentheses");
    }
    if (depth != 0) refuse(u"unbalanced parentheses");
}

// A computed column becomes "[name] AS (expr)" with no type, nullability or default. Any other
// column gets its type, then IDENTITY, then NULL or NOT NULL, then DEFAULT, in that order.
CString ColumnDefinition(CTLFieldInfo& field, const CString& table, bool keyColumn) {
    const CString column = field.GetName();
    CheckName(column, table, column);
    auto* own = dynamic_cast<CTLMSSQLFieldInfo*>(&field);
    if (own && own->GetIsComputed()) {
        CheckExpression(own->GetComputedText(), table, column);
        return QuoteName(column) + u" AS (" + own->GetComputedText() + u")";
    }
    const CString type = ColumnTypeText(field, table);
    CString text = QuoteName(column) + u" " + type;
    // IDENTITY needs a type CanCountUp accepts. Seed and step come from a CTLMSSQLFieldInfo and
    // are otherwise 1 and 1. A step of 0 becomes 1, so seed 100 with step 0 gives IDENTITY(100,1).
    if (field.GetAutoIncrement()) {
        if (!CanCountUp(type))
            throw DefinitionError(table, column, u"IDENTITY needs an integer type, not " + type);
        std::int64_t seed = own ? own->GetAutoIncrementStartValue() : 1;
        std::int64_t step = own ? own->GetAutoIncrementStepValue() : 1;
        if (step == 0) step = 1;
        text += u" IDENTITY(" + Number(seed) + u"," + Number(step) + u")";
    }
    const bool rowVersion = type == u"ROWVERSION";
    // Key columns, identity columns and non-nullable columns are written NOT NULL.
    text += keyColumn || field.GetAutoIncrement() || !field.GetNULLable() ? u" NOT NULL" : u" NULL";
    CTLVariant* value = field.GetDefault();
    // Identity and row-version columns get no DEFAULT. An empty default expression adds nothing,
    // and any other expression must pass CheckExpression.
    if (value && !value->IsNull() && !field.GetAutoIncrement() && !rowVersion) {
        const CString expression = DefaultExpression(*value);
        if (!expression.IsEmpty()) {
            CheckExpression(expression, table, column);
            text += u" DEFAULT (" + expression + u")";
        }
    }
    return text;
}

CString ReferentialAction(int code) {
    // Codes other than the three listed, unknown ones included, give NO ACTION.
    switch (code) {
    case FOREIGN_CASCADE:
        return u"CASCADE";
    case FOREIGN_SET_NULL:
        return u"SET NULL";
    case FOREIGN_SET_DEFAULT:
        return u"SET DEFAULT";
    default:
        return u"NO ACTION";
    }
}

CTLFieldInfo* IndexColumnField(CTLTableInfo& table, const CTLIndexFieldInfo& entry) {
    // The column is looked up by field ID first, then by name, then by source name. The result is
    // null when all three fail.
    CTLFieldInfo* field = entry.GetFieldID().IsEmpty() ? nullptr : table.GetFieldByID(entry.GetFieldID());
    if (!field && !entry.FieldName.IsEmpty()) field = table.GetFieldByName(entry.FieldName);
    if (!field && !entry.FieldName.IsEmpty()) field = table.GetFieldBySrcName(entry.FieldName);
    return field;
}

namespace {

// Keys holds entries such as "[a] ASC, [b] DESC", and Included holds the plain names of the
// INCLUDE columns.
struct IndexColumns {
    CString Keys;
    CString Included;
    // "[a] IS NOT NULL AND [b] IS NOT NULL" over the key columns that take
    // NULL; empty when none does.
    CString NotNull;
};

// Null entries are skipped, while unknown or unselected columns are refused. Included columns go
// only to Included and skip the key-type check. Key columns must pass CanBeIndexKey, and at least
// one key column is required.
IndexColumns ColumnsOf(CTLTableInfo& table, CTLIndexInfo& index) {
    IndexColumns out;
    const CString tableName = table.GetName();
    for (const auto& entry : index.Fields) {
        if (!entry) continue;
        CTLFieldInfo* field = IndexColumnField(table, *entry);
        if (!field)
            throw DefinitionError(tableName, entry->FieldName,
                                  u"index \"" + index.GetName() + u"\" names a column the table lacks");
        if (!field->GetSelected())
            throw DefinitionError(tableName, field->GetName(),
                                  u"index \"" + index.GetName() + u"\" names a column that is not copied");
        auto* own = dynamic_cast<const CTLMSSQLIndexFieldInfo*>(entry.get());
        if (own && own->IsIncluded()) {
            if (!out.Included.IsEmpty()) out.Included += u", ";
            out.Included += QuoteName(field->GetName());
            continue;
        }
        const CString type = ColumnTypeText(*field, tableName);
        if (!CanBeIndexKey(type))
            throw DefinitionError(tableName, field->GetName(),
                                  u"index \"" + index.GetName() + u"\" cannot have a " + type +
                                      u" key column");
        if (!out.Keys.IsEmpty()) out.Keys += u", ";
        // Only an order of 0 on a CTLMSSQLIndexFieldInfo gives DESC. Every other value, and every
        // entry of another kind, gives ASC.
        out.Keys += QuoteName(field->GetName()) + (own && own->GetOrder() == 0 ? u" DESC" : u" ASC");
        // Only nullable key columns enter NotNull. Included columns never do.
        if (field->GetNULLable()) {
            if (!out.NotNull.IsEmpty()) out.NotNull += u" AND ";
            out.NotNull += QuoteName(field->GetName()) + u" IS NOT NULL";
        }
    }
    if (out.Keys.IsEmpty())
        throw DefinitionError(tableName, CString(), u"index \"" + index.GetName() + u"\" has no column");
    return out;
}

CString ClusterWord(CTLIndexInfo& index, bool primary) {
    auto* own = dynamic_cast<CTLMSSQLIndexInfo*>(&index);
    // An index that is not a CTLMSSQLIndexInfo is clustered only when it is the primary key. An
    // MSSQL index follows its own flag in both cases.
    if (!own) return primary ? CString(u" CLUSTERED") : CString(u" NONCLUSTERED");
    return own->GetClustered() ? CString(u" CLUSTERED") : CString(u" NONCLUSTERED");
}

} // namespace

CString PrimaryKeyConstraint(CTLTableInfo& table, CTLIndexInfo& index, const CString& constraintName) {
    IndexColumns columns = ColumnsOf(table, index);
    CString text;
    // An empty name leaves the constraint unnamed, giving for example "PRIMARY KEY CLUSTERED ([id]
    // ASC)".
    if (!constraintName.IsEmpty()) {
        CheckName(constraintName, table.GetName(), CString());
        text = u"CONSTRAINT " + QuoteName(constraintName) + u" ";
    }
    return text + u"PRIMARY KEY" + ClusterWord(index, true) + u" (" + columns.Keys + u")";
}

CString CreateIndexStatement(CTLTableInfo& table, CTLIndexInfo& index, const CString& schema) {
    CheckName(index.GetName(), table.GetName(), CString());
    IndexColumns columns = ColumnsOf(table, index);
    CString text = u"CREATE";
    if (index.GetUnique()) text += u" UNIQUE";
    text += ClusterWord(index, false) + u" INDEX " + QuoteName(index.GetName()) + u" ON " +
            QualifiedName(schema, table.GetName()) + u" (" + columns.Keys + u")";
    if (!columns.Included.IsEmpty()) text += u" INCLUDE (" + columns.Included + u")";
    // Unique only among the rows with a whole key (see
    // CTLMSSQLIndexInfo::GetUniqueWhereNotNull).
    auto* own = dynamic_cast<CTLMSSQLIndexInfo*>(&index);
    // The filter is added only for a unique index with the flag set and at least one nullable key
    // column. A unique index on nullable [a] ends in "WHERE [a] IS NOT NULL".
    if (own && own->GetUniqueWhereNotNull() && index.GetUnique() && !columns.NotNull.IsEmpty())
        text += u" WHERE " + columns.NotNull;
    return text;
}

CString ForeignKeyConstraint(CTLTableInfo& table, CTLForeignKeyInfo& key, const CString& schema) {
    const CString tableName = table.GetName();
    CheckName(key.GetName(), tableName, CString());
    CTLDatabaseInfo* database = table.GetDatabase();
    // The referenced table is found by ID, then by name. When neither is found, the stored name is
    // used as it is, so a table outside the copy can still be referenced.
    CTLTableInfo* refTable = database ? database->GetTableByID(key.GetRefTableID()) : nullptr;
    if (!refTable && database && !key.GetRefTableName().IsEmpty())
        refTable = database->GetTableByName(key.GetRefTableName());
    const CString refName = refTable ? refTable->GetName() : key.GetRefTableName();
    if (refName.IsEmpty())
        throw DefinitionError(tableName, CString(), u"foreign key \"" + key.GetName() + u"\" names no table");
    CheckName(refName, tableName, CString());
    CString columns, refColumns;
    for (const auto& pair : key.Fields) {
        if (!pair) continue;
        CTLFieldInfo* field = pair->GetFieldID().IsEmpty() ? nullptr : table.GetFieldByID(pair->GetFieldID());
        if (!field && !pair->GetFieldName().IsEmpty()) field = table.GetFieldByName(pair->GetFieldName());
        // Referenced columns follow the same order: field ID, then name, then the stored name when
        // the referenced table or column is not found.
        CTLFieldInfo* refField = refTable && !pair->GetRefFieldID().IsEmpty()
                                     ? refTable->GetFieldByID(pair->GetRefFieldID())
                                     : nullptr;
        if (!refField && refTable && !pair->GetRefFieldName().IsEmpty())
            refField = refTable->GetFieldByName(pair->GetRefFieldName());
        const CString refColumn = refField ? refField->GetName() : pair->GetRefFieldName();
        // A local column that is missing or unselected, or a referenced column with no name, all
        // give the same "not copied" refusal.
        if (!field || !field->GetSelected() || refColumn.IsEmpty())
            throw DefinitionError(tableName, field ? field->GetName() : pair->GetFieldName(),
                                  u"foreign key \"" + key.GetName() +
                                      u"\" names a column that is not copied");
        if (!columns.IsEmpty()) {
            columns += u", ";
            refColumns += u", ";
        }
        columns += QuoteName(field->GetName());
        refColumns += QuoteName(refColumn);
    }
    if (columns.IsEmpty())
        throw DefinitionError(tableName, CString(), u"foreign key \"" + key.GetName() + u"\" has no column");
    return u"CONSTRAINT " + QuoteName(key.GetName()) + u" FOREIGN KEY (" + columns + u") REFERENCES " +
           QualifiedName(schema, refName) + u" (" + refColumns + u") ON DELETE " +
           ReferentialAction(key.GetActionDelete()) + u" ON UPDATE " +
           ReferentialAction(key.GetActionUpdate());
}

// The statements come in this order: CREATE TABLE first, then one CREATE INDEX for each selected
// non-primary index, then one ALTER TABLE ... ADD for each selected foreign key. The indexes and
// constraints name the table, so they must run after it.
std::vector<CString> CreateTableStatements(CTLTableInfo& table, const CString& schema,
                                           const std::function<bool(const CString&)>& nameTaken) {
    const CString name = table.GetName();
    CheckName(name, name, CString());
    CTLIndexInfo* primary = nullptr;
    // Only the first selected primary-key index is used.
    for (const auto& index : table.Indexes)
        if (index && index->GetSelected() && index->GetPrimaryKey()) {
            primary = index.get();
            break;
        }
    // Key columns: NOT NULL, as the server requires of a primary key.
    std::vector<CTLFieldInfo*> keyFields;
    // Key columns are found with the same lookup ColumnsOf uses, so the columns forced NOT NULL
    // are the ones the constraint names.
    if (primary)
        for (const auto& entry : primary->Fields)
            if (entry)
                if (CTLFieldInfo* field = IndexColumnField(table, *entry)) keyFields.push_back(field);
    CString body;
    for (const auto& field : table.Fields) {
        if (!field || !field->GetSelected()) continue;
        bool key = false;
        for (CTLFieldInfo* keyField : keyFields)
            key = key || keyField == field.get();
        if (!body.IsEmpty()) body += u", ";
        body += ColumnDefinition(*field, name, key);
    }
    if (body.IsEmpty()) throw DefinitionError(name, CString(), u"no column is copied");
    if (primary) {
        CString keyName = primary->GetName();
        // When nameTaken reports the key's name, the table name is put before it, so table Orders
        // with key PK gets Orders_PK. That new name is not tested again, and an empty key name
        // stays unnamed.
        if (!keyName.IsEmpty() && nameTaken(keyName)) keyName = name + u"_" + keyName;
        body += u", " + PrimaryKeyConstraint(table, *primary, keyName);
    }
    std::vector<CString> statements;
    statements.push_back(u"CREATE TABLE " + QualifiedName(schema, name) + u" (" + body + u")");
    for (const auto& index : table.Indexes)
        if (index && index->GetSelected() && !index->GetPrimaryKey())
            statements.push_back(CreateIndexStatement(table, *index, schema));
    for (const auto& key : table.ForeignKeys)
        if (key && key->GetSelected())
            statements.push_back(u"ALTER TABLE " + QualifiedName(schema, name) + u" ADD " +
                                 ForeignKeyConstraint(table, *key, schema));
    return statements;
}

} // namespace mssql

namespace mssql {

namespace {

// Position after white space and comments from start.
int SkipSpace(const CString& text, int at) {
    const int n = text.GetLength();
    while (at < n) {
        const char16_t ch = text[at];
        if (ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n') {
            ++at;
        } else if (ch == u'-' && text[at + 1] == u'-') {
            while (at < n && text[at] != u'\n')
                ++at;
        } else if (ch == u'/' && text[at + 1] == u'*') {
            int end = text.Find(u"*/", at + 2);
            at = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    return at;
}

// The word at a position (letters, digits, '_'), upper case.
CString WordAt(const CString& text, int& at) {
    // The position moves past ASCII letters, digits and '_' only. On any other character the word
    // is empty and the position stays where it was.
    CString word;
    while (at < text.GetLength()) {
        const char16_t ch = text[at];
        if (!((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') ||
              ch == u'_'))
            break;
        word += ch;
        ++at;
    }
    return word.MakeUpper();
}

// One part of an object name: [a]]b], "a""b" or a plain word; empty when
// there is none.
CString NamePartAt(const CString& text, int& at) {
    // In a bracketed or quoted part a doubled closer is one character. An unclosed part returns
    // empty and leaves the position where it was. A plain part stops at white space, '.' or '(',
    // so in "[dbo].[v]" the first call gives "dbo" and stops on the '.'.
    const char16_t first = text[at];
    if (first == u'[' || first == u'"') {
        const char16_t close = first == u'[' ? u']' : u'"';
        CString part;
        for (int i = at + 1; i < text.GetLength(); ++i) {
            if (text[i] == close) {
                if (text[i + 1] == close) {
                    part += close;
                    ++i;
                    continue;
                }
                at = i + 1;
                return part;
            }
            part += text[i];
        }
        return CString();
    }
    CString part;
    while (at < text.GetLength()) {
        const char16_t ch = text[at];
        if (ch == u' ' || ch == u'.' || ch == u'(' || ch == u'\t' || ch == u'\r' || ch == u'\n') break;
        part += ch;
        ++at;
    }
    return part;
}

// The kind after CREATE [OR ALTER]; at moves past it.
CString CreatedKind(const CString& text, int& at) {
    // "CREATE VIEW" and "CREATE OR ALTER VIEW" both give "VIEW". Text not starting with CREATE, or
    // "CREATE OR" without ALTER after it, gives an empty result.
    at = SkipSpace(text, at);
    if (WordAt(text, at) != u"CREATE") return CString();
    at = SkipSpace(text, at);
    int probe = at;
    CString word = WordAt(text, probe);
    if (word == u"OR") {
        probe = SkipSpace(text, probe);
        if (WordAt(text, probe) != u"ALTER") return CString();
        probe = SkipSpace(text, probe);
        word = WordAt(text, probe);
    }
    at = probe;
    return word;
}

// A view is one SELECT: a ';' outside quotes and comments, other than
// at the very end, would start a second statement.
bool HasSecondStatement(const CString& text) {
    // Quotes are skipped as in CheckExpression, but an unclosed quote simply runs to the end.
    // "SELECT 1;" is false, and "SELECT 1; DELETE ..." is true.
    const int n = text.GetLength();
    for (int i = 0; i < n; ++i) {
        const char16_t ch = text[i];
        if (ch == u'\'' || ch == u'[' || ch == u'"') {
            const char16_t close = ch == u'[' ? u']' : ch;
            for (++i; i < n; ++i)
                if (text[i] == close) {
                    if (text[i + 1] == close) {
                        ++i;
                        continue;
                    }
                    break;
                }
            continue;
        }
        if (ch == u'-' && text[i + 1] == u'-') {
            while (i < n && text[i] != u'\n')
                ++i;
            continue;
        }
        if (ch == u'/' && text[i + 1] == u'*') {
            int end = text.Find(u"*/", i + 2);
            i = end < 0 ? n : end + 1;
            continue;
        }
        if (ch == u';' && SkipSpace(text, i + 1) < n) return true;
    }
    return false;
}

} // namespace

// A definition starting with SELECT or WITH is wrapped in CREATE VIEW under the given schema. Any
// other definition must be a CREATE [OR ALTER] VIEW whose last name part matches the name,
// ignoring case. It is returned unchanged with its own schema, so "CREATE VIEW [dbo].[v] AS ..."
// passes for the name "V".
CString ViewStatement(const CString& definition, const CString& name, const CString& schema) {
    auto refuse = [&](const char16_t* why) -> CTLMSSQLException {
        return CTLMSSQLException(MSSQL_ERR_DEFINITION, u"(view \"" + name + u"\": " + why + u")");
    };
    if (HasSecondStatement(definition)) throw refuse(u"the definition holds more than one statement");
    int at = SkipSpace(definition, 0);
    int probe = at;
    const CString first = WordAt(definition, probe);
    if (first == u"SELECT" || first == u"WITH") {
        CheckName(name, name, CString());
        // Mid(at) drops the leading white space and comments before the SELECT.
        return u"CREATE VIEW " + QualifiedName(schema, name) + u" AS " + definition.Mid(at);
    }
    if (CreatedKind(definition, at) != u"VIEW") throw refuse(u"the definition is not a CREATE VIEW");
    at = SkipSpace(definition, at);
    CString last = NamePartAt(definition, at);
    // Dotted parts are followed so that only the last one, the view's own name, is compared.
    while (definition[at] == u'.') {
        ++at;
        last = NamePartAt(definition, at);
    }
    if (last.CompareNoCase(name) != 0) throw refuse(u"the definition creates another view");
    return definition;
}

CString FunctionStatement(const CString& text) {
    int at = 0;
    // Only the kind is checked, so CREATE OR ALTER FUNCTION passes as well. The text is returned
    // unchanged.
    if (CreatedKind(text, at) != u"FUNCTION")
        throw CTLMSSQLException(MSSQL_ERR_DEFINITION, u"(function: the text is not a CREATE FUNCTION)");
    return text;
}

} // namespace mssql
