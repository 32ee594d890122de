// ConvertObjects: the converters' creator and reports (see ConvertObjects.h).
#include "ConvertObjects.h"

#include "CTLAccessDatabaseInfo.h"
#include "CTLAccessFieldInfo.h"
#include "CTLAccessForeignKeyInfo.h"
#include "CTLAccessIndexInfo.h"
#include "CTLAccessTableInfo.h"
#include "CTLMSSQLForeignKeyInfo.h"
#include "CTLMSSQLIndexInfo.h"
#include "CTLTableInfo.h"
#include "CTesselClassFactory.h"
#include "MessageHook.h"
#include "TesselEntry.h"

namespace tessel_convert {

namespace {

// The factory's object, or for MS Access should the factory give none, the
// Access driver's own description.
template <typename Access, typename Made> Made* FactoryOrAccess(Made* made, DBTypes kind) {
    // The fallback exists only for Access; any other kind without a factory object gives null.
    if (made) return made;
    return kind == DB_ACCESS ? new Access : nullptr;
}

// The library's text is a format pattern taking four texts: missing parts are filled with empty
// texts, and any after the fourth are dropped.
void Report(unsigned int id, const CString& fallback, std::initializer_list<CString> parts) {
    const CString pattern = LoadCoreString(id);
    CString text;
    // An empty pattern means the text could not be loaded.
    if (pattern.IsEmpty()) {
        // Without the library's texts the facts are still worth reporting.
        text = fallback;
        // For example, the fallback "Field left out (table, field, type):" with parts T, F and
        // TEXT is followed by "T" "F" "TEXT", each part quoted after a space.
        for (const CString& part : parts)
            text += u" \"" + part + u"\"";
    } else {
        auto it = parts.begin();
        const CString a = it != parts.end() ? *it++ : CString();
        const CString b = it != parts.end() ? *it++ : CString();
        const CString c = it != parts.end() ? *it++ : CString();
        const CString d = it != parts.end() ? *it++ : CString();
        text.Format(pattern.GetString(), a, b, c, d);
    }
    // Each call shows one box with no owner window, the version text as its title, an OK button
    // and a warning icon.
    tl::MessageBox(nullptr, text, LoadCoreString(IDS_TESSEL_VERSION), tl::MB_OK | tl::MB_ICONWARNING);
}

} // namespace

CTLDatabaseInfo* NewDatabaseInfo(DBTypes kind) {
    return FactoryOrAccess<CTLAccessDatabaseInfo>(g_ClassFactory.CreateDatabaseInfo(kind), kind);
}

CTLTableInfo* NewTableInfo(DBTypes kind) {
    return FactoryOrAccess<CTLAccessTableInfo>(g_ClassFactory.CreateTableInfo(kind), kind);
}

CTLFieldInfo* NewFieldInfo(DBTypes kind) {
    return FactoryOrAccess<CTLAccessFieldInfo>(g_ClassFactory.CreateFieldInfo(kind), kind);
}

CTLIndexInfo* NewIndexInfo(DBTypes kind) {
    return FactoryOrAccess<CTLAccessIndexInfo>(g_ClassFactory.CreateIndexInfo(kind), kind);
}

CTLForeignKeyInfo* NewForeignKeyInfo(DBTypes kind) {
    return FactoryOrAccess<CTLAccessForeignKeyInfo>(g_ClassFactory.CreateForeignKeyInfo(kind), kind);
}

// Only the three conversion kinds have column classes; Access ignores nullable and subPart, and
// any other kind gives null.
CTLIndexFieldInfo* NewIndexField(DBTypes kind, const CString& fieldID, int order, int nullable, int subPart) {
    switch (kind) {
    case DB_ACCESS:
        return new CTLAccessIndexFieldInfo(fieldID, order);
    case DB_MSSQL:
        return new CTLMSSQLIndexFieldInfo(fieldID, order, nullable, subPart);
    case DB_AZURE:
        return new CTLMSSQLAzureIndexFieldInfo(fieldID, order, nullable, subPart);
    default:
        return nullptr;
    }
}

// The same three kinds apply, and the column pair is built from both IDs as given.
CTLForeignKeyFieldInfo* NewForeignKeyField(DBTypes kind, const CString& fieldID, const CString& refFieldID) {
    switch (kind) {
    case DB_ACCESS:
        return new CTLAccessForeignKeyFieldInfo(fieldID, refFieldID);
    case DB_MSSQL:
        return new CTLMSSQLForeignKeyFieldInfo(fieldID, refFieldID);
    case DB_AZURE:
        return new CTLMSSQLAzureForeignKeyFieldInfo(fieldID, refFieldID);
    default:
        return nullptr;
    }
}

void ReportLeftOutField(const CString& table, const CString& field, const CString& type) {
    Report(IDS_TESSEL_FIELD_LEFT_OUT, u"Field left out (table, field, type):", {table, field, type});
}

// A field that is not an Access field description is never calculated.
bool IsCalculatedField(CTLFieldInfo& field) {
    auto* access = AsKind<AccessFieldBase>(&field, DB_ACCESS);
    return access && access->GetCalculated();
}

void ReportNoLongerCalculated(const CString& table, CTLFieldInfo& field) {
    Report(IDS_TESSEL_FIELD_NOT_CALCULATED, u"Field no longer calculated (table, field, type):",
           {table, field.GetName(), field.GetSQLType()});
}

void MakeCalculatedFieldPlain(CTLFieldInfo& field, const CString& table) {
    if (!IsCalculatedField(field)) return;
    // This is non-null here, since IsCalculatedField has just made the same cast.
    auto* access = AsKind<AccessFieldBase>(&field, DB_ACCESS);
    // The plain field is set to allow zero-length text, and every changed field is reported with
    // its table's name.
    access->SetCalculated(0);
    access->SetAllowZeroLength(1);
    ReportNoLongerCalculated(table, field);
}

// Only the table's fields are walked; its indexes and keys are untouched.
void MakeCalculatedFieldsPlain(CTLTableInfo& table) {
    for (const auto& field : table.Fields)
        MakeCalculatedFieldPlain(*field, table.GetName());
}

void ReportLeftOutDefault(const CString& table, const CString& field, const CString& value) {
    Report(IDS_TESSEL_DEFAULT_LEFT_OUT, u"Default left out (table, field, default):", {table, field, value});
}

void ReportIndexNotUnique(const CString& table, const CString& index, const CString& why) {
    Report(IDS_TESSEL_INDEX_NOT_UNIQUE, u"Index made not unique (table, index, why):", {table, index, why});
}

void ReportLeftOutIndex(const CString& table, const CString& index, const CString& field,
                        const CString& type) {
    Report(IDS_TESSEL_INDEX_LEFT_OUT, u"Index left out (table, index, field, type):",
           {table, index, field, type});
}

void ReportLeftOutForeignKey(const CString& table, const CString& key, const CString& field,
                             const CString& type) {
    Report(IDS_TESSEL_KEY_LEFT_OUT, u"Foreign key left out (table, key, field, type):",
           {table, key, field, type});
}

} // namespace tessel_convert

namespace tessel_convert {

namespace {

const LeftOutField* Named(const LeftOutFields& leftOut, const CString& id) {
    // An empty ID never matches, even if the map holds one.
    if (id.IsEmpty()) return nullptr;
    auto found = leftOut.find(id);
    return found == leftOut.end() ? nullptr : &found->second;
}

} // namespace

void LeaveOutObjectsNaming(CTLTableInfo& table, const LeftOutFields& leftOut) {
    // An empty map returns at once, leaving the indexes and keys as converted.
    if (leftOut.empty()) return;
    for (auto it = table.Indexes.begin(); it != table.Indexes.end();) {
        const LeftOutField* named = nullptr;
        // The first column that names a left-out field decides what the report names; the
        // remaining columns are not checked.
        for (const auto& column : (*it)->Fields)
            if ((named = Named(leftOut, column->GetFieldID()))) break;
        if (!named) {
            ++it;
            continue;
        }
        ReportLeftOutIndex(table.GetName(), (*it)->GetName(), named->Name, named->Type);
        // erase returns the following element, so the loop does not step past it.
        it = table.Indexes.erase(it);
    }
    for (auto it = table.ForeignKeys.begin(); it != table.ForeignKeys.end();) {
        const LeftOutField* named = nullptr;
        // A key is removed when either its own column or its referenced column names a left-out
        // field; both sides are checked against this table's map.
        for (const auto& pair : (*it)->Fields)
            if ((named = Named(leftOut, pair->GetFieldID())) ||
                (named = Named(leftOut, pair->GetRefFieldID())))
                break;
        if (!named) {
            ++it;
            continue;
        }
        ReportLeftOutForeignKey(table.GetName(), (*it)->GetName(), named->Name, named->Type);
        it = table.ForeignKeys.erase(it);
    }
}

} // namespace tessel_convert
