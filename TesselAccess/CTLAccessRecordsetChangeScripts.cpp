// The Access driver's recordset (see CTLAccessRecordset.h): the change
// scripts of the rows it wrote (getDiffQuery).
#include "CTLAccessRecordset.h"

#include "AccessFilter.h"
#include "CTLAccessRecordsetInternal.h"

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
