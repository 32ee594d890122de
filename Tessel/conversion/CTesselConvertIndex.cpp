// CTesselConvertIndex (see CTesselConvertIndex.h).
#include "CTesselConvertIndex.h"

#include "CTLAccessIndexInfo.h"
#include "CTLMSSQLIndexInfo.h"
#include "CTLTableInfo.h"
#include "ConvertObjects.h"

#include <memory>

using tessel_convert::AsKind;
using tessel_convert::ReportIndexNotUnique;

namespace {

// Text types whose index key takes a prefix of 10 characters.
constexpr const char16_t* kPrefixTypes[] = {u"TINYBLOB", u"MEDIUMBLOB", u"LONGBLOB", u"BLOB",
                                            u"TINYTEXT", u"MEDIUMTEXT", u"LONGTEXT", u"TEXT"};
// The sub-part length a server column gets when its field's type is in the list above. It is
// applied only on the way from Access.
constexpr int kPrefixLength = 10;

// Compares case-insensitively against each listed name, so "text" and "Text" both match.
bool TakesPrefix(const CString& type) {
    for (const char16_t* name : kPrefixTypes)
        if (type.CompareNoCase(CString(name)) == 0) return true;
    return false;
}

// Makes an empty index of the target kind that carries the source's ID, names, and primary-key and
// unique flags; the caller adds the columns. Returns nullptr when the factory fails or yields
// another kind. Blanks become underscores only when the caller asks, which only the Access
// direction does.
std::unique_ptr<CTLIndexInfo> NewIndexLike(CTLIndexInfo& source, DBTypes kind, bool blanksToUnderscores) {
    std::unique_ptr<CTLIndexInfo> index(tessel_convert::NewIndexInfo(kind));
    if (!index || index->GetDBType() != kind) return nullptr;
    index->SetID(source.GetID());
    CString name = source.GetName();
    if (blanksToUnderscores) name.Replace(u' ', u'_');
    index->SetName(name);
    index->SetSrcName(source.GetSrcName());
    index->SetPrimaryKey(source.GetPrimaryKey());
    index->SetUnique(source.GetUnique());
    return index;
}

// Takes ownership of a non-null column. A false result tells the caller to give up, and the
// caller's unique_ptr then frees the half-built index.
bool Append(CTLIndexInfo& index, CTLIndexFieldInfo* column) {
    if (!column) return false;
    index.Fields.emplace_back(column);
    return true;
}

// Between the two server engines: clustered, order, nullability and sub-part
// carried over.
CTLIndexInfo* BetweenServers(CTLIndexInfo* index, DBTypes from, DBTypes to) {
    if (!index) throw tessel_convert::kNullPointer;
    auto* source = AsKind<CTLMSSQLIndexInfo>(index, from);
    if (!source) return nullptr;
    auto made = NewIndexLike(*source, to, false);
    // result is a typed view of the same object; made stays its owner until the release at the
    // end.
    auto* result = AsKind<CTLMSSQLIndexInfo>(made.get(), to);
    if (!result) return nullptr;
    result->SetClustered(source->GetClustered());
    result->SetUniqueWhereNotNull(source->GetUniqueWhereNotNull());
    // Every column must be a server column of the source kind. One that is not makes the whole
    // conversion return nullptr.
    for (const auto& entry : source->Fields) {
        auto* column = AsKind<CTLMSSQLIndexFieldInfo>(entry.get(), from);
        if (!column) return nullptr;
        if (!Append(*result, tessel_convert::NewIndexField(to, column->GetFieldID(), column->GetOrder(),
                                                           column->GetNULLable(), column->GetSubPart())))
            return nullptr;
    }
    // Releasing made hands the caller the same object that result was pointing to.
    return made.release();
}

} // namespace

// Dispatches on the source's own kind. The same engine gives a clone, and a pair without a
// converter gives nullptr.
CTLIndexInfo* CTesselConvertIndex::Convert(CTLIndexInfo* index, DBTypes destination) {
    if (!index) throw tessel_convert::kNullPointer;
    switch (index->GetDBType()) {
    case DB_ACCESS:
        if (destination == DB_ACCESS) return index->Clone(0);
        if (destination == DB_MSSQL) return ConvertAccessToMSSQL(index);
        return nullptr;
    case DB_MSSQL:
        if (destination == DB_ACCESS) return ConvertMSSQLToAccess(index);
        if (destination == DB_MSSQL) return index->Clone(0);
        if (destination == DB_AZURE) return ConvertMSSQLToMSSQLAzure(index);
        return nullptr;
    case DB_AZURE:
        if (destination == DB_ACCESS) return ConvertMSSQLToAccess(index);
        if (destination == DB_MSSQL) return ConvertMSSQLAzureToMSSQL(index);
        if (destination == DB_AZURE) return index->Clone(0);
        return nullptr;
    default:
        return nullptr;
    }
}

CTLIndexInfo* CTesselConvertIndex::ConvertAccessToMSSQL(CTLIndexInfo* source) {
    if (!source) throw tessel_convert::kNullPointer;
    auto index = NewIndexLike(*source, DB_MSSQL, false);
    if (!index) return nullptr;
    // Columns are resolved by field ID through the source's table. Without a table, no field is
    // found and every column is skipped.
    CTLTableInfo* table = source->GetTable();
    for (const auto& entry : source->Fields) {
        auto* column = AsKind<CTLAccessIndexFieldInfo>(entry.get(), DB_ACCESS);
        if (!column) return nullptr;
        CTLFieldInfo* field = table ? table->GetFieldByID(column->GetFieldID()) : nullptr;
        // A column whose field the table does not hold is left out rather than treated as an
        // error.
        if (!field) continue;
        auto made = std::unique_ptr<CTLIndexFieldInfo>(
            tessel_convert::NewIndexField(DB_MSSQL, column->GetFieldID(), column->GetOrder(), 1, 0));
        auto* serverColumn = AsKind<CTLMSSQLIndexFieldInfo>(made.get(), DB_MSSQL);
        if (!serverColumn) return nullptr;
        // The SQL Server driver's column takes a prefix as the whole column:
        // the server has no prefix indexes.
        if (TakesPrefix(field->GetSQLType())) serverColumn->SetSubPart(kPrefixLength);
        index->Fields.push_back(std::move(made));
    }
    // Access's unique index takes any number of rows without a key; the
    // server's takes them when it binds only the rows with one.
    if (index->GetUnique() && !index->GetPrimaryKey())
        if (auto* server = AsKind<CTLMSSQLIndexInfo>(index.get(), DB_MSSQL)) server->SetUniqueWhereNotNull(1);
    return index.release();
}

CTLIndexInfo* CTesselConvertIndex::ConvertMSSQLToAccess(CTLIndexInfo* source) {
    if (!source) throw tessel_convert::kNullPointer;
    const DBTypes from = source->GetDBType();
    // Only MS SQL Server and Azure SQL sources are accepted, and each column's class is checked
    // against that kind below.
    if (from != DB_MSSQL && from != DB_AZURE) return nullptr;
    auto index = NewIndexLike(*source, DB_ACCESS, true);
    if (!index) return nullptr;
    // keys counts the key columns, leaving out included ones, for the several-column test below.
    int keys = 0;
    for (const auto& entry : source->Fields) {
        auto* column = AsKind<CTLMSSQLIndexFieldInfo>(entry.get(), from);
        if (!column) return nullptr;
        if (!column->IsIncluded()) ++keys;
        if (!Append(*index,
                    tessel_convert::NewIndexField(DB_ACCESS, column->GetFieldID(), column->GetOrder(), 1, 0)))
            return nullptr;
    }
    // A server unique index that binds only some rows is unique in Access
    // only when Access binds the same rows: a one-column index over the
    // rows where that column is not NULL is Access's own meaning. Any other
    // (several columns, or another filter) would refuse rows the server
    // holds, so it arrives as a plain index.
    auto* server = AsKind<CTLMSSQLIndexInfo>(source, from);
    // server is null only when the source class does not fit its kind. In that case no uniqueness
    // check runs, and the index keeps the flag NewIndexLike copied.
    if (server && index->GetUnique() && !index->GetPrimaryKey()) {
        const CString table = source->GetTable() ? source->GetTable()->GetName() : CString();
        // The filter test comes first, so a filtered index is reported with the filter reason even
        // when it also excludes NULLs.
        if (server->GetFiltered()) {
            index->SetUnique(0);
            ReportIndexNotUnique(table, index->GetName(),
                                 u"on the server it is unique only among the rows its "
                                 u"filter selects, which Access cannot express");
        } else if (server->GetUniqueWhereNotNull() && keys > 1) {
            index->SetUnique(0);
            ReportIndexNotUnique(table, index->GetName(),
                                 u"on the server it is unique only among the rows without a NULL in its "
                                 u"columns; Access would also bind rows with some of them NULL");
        }
    }
    return index.release();
}

// Both server directions share BetweenServers and differ only in the kinds passed.
CTLIndexInfo* CTesselConvertIndex::ConvertMSSQLToMSSQLAzure(CTLIndexInfo* index) {
    return BetweenServers(index, DB_MSSQL, DB_AZURE);
}

CTLIndexInfo* CTesselConvertIndex::ConvertMSSQLAzureToMSSQL(CTLIndexInfo* index) {
    return BetweenServers(index, DB_AZURE, DB_MSSQL);
}
