// CTesselConvertDatabase (see CTesselConvertDatabase.h).
#include "CTesselConvertDatabase.h"

#include "CTLDatabaseConnection.h"
#include "CTLMSSQLDatabaseInfo.h"
#include "CTLTableInfo.h"
#include "CTesselConvertTable.h"
#include "ConvertObjects.h"

#include <algorithm>
#include <memory>
#include <mutex>

using tessel_convert::AsKind;

namespace {

// Guards the recorded version, which Convert writes and GetRecordedVersion reads, possibly from
// different threads.
std::mutex& VersionLock() {
    static std::mutex lock;
    return lock;
}

CString& RecordedVersion() {
    static CString version;
    return version;
}

// Each Convert call overwrites the value, so GetRecordedVersion returns the source version of the
// most recent conversion.
void RecordVersion(const CString& version) {
    std::lock_guard lock(VersionLock());
    RecordedVersion() = version;
}

// Only the first such table goes: the history table is made once per
// database.
void RemoveHistoryTable(CTLDatabaseInfo& database) {
    auto& tables = database.Tables;
    // The name match ignores case and skips null entries; only the first match is erased.
    auto found = std::find_if(tables.begin(), tables.end(), [](const std::unique_ptr<CTLTableInfo>& table) {
        return table && table->GetName().CompareNoCase(kHistoryTableName) == 0;
    });
    if (found != tables.end()) tables.erase(found);
}

// Tables converted one by one into a new structure of the kind.
std::unique_ptr<CTLDatabaseInfo> ConvertTables(CTLDatabaseInfo& source, DBTypes kind) {
    std::unique_ptr<CTLDatabaseInfo> result(tessel_convert::NewDatabaseInfo(kind));
    // A null structure or one that reports a different kind than asked both make the whole
    // conversion fail.
    if (!result || result->GetDBType() != kind) return nullptr;
    for (const auto& table : source.Tables) {
        // A table the converter rejects is dropped; its fields are then all counted as left out in
        // the pass below.
        std::unique_ptr<CTLTableInfo> converted(CTesselConvertTable::Convert(table.get(), kind));
        if (!converted) continue;
        result->AddTable(std::move(converted));
    }
    // A foreign key of another table may name a field that was left out.
    tessel_convert::LeftOutFields leftOut;
    for (const auto& table : source.Tables) {
        // Matching is by ID: if table T had fields A and B and its converted copy keeps only A, B
        // goes into leftOut with its name and SQL type; if T was dropped, both go in.
        CTLTableInfo* converted = result->GetTableByID(table->GetID());
        for (const auto& field : table->Fields)
            if (!converted || !converted->GetFieldByID(field->GetID()))
                leftOut[field->GetID()] = {field->GetName(), field->GetSQLType()};
    }
    // Runs only after every table is converted, because a foreign key in one table can name a
    // field left out of another.
    for (const auto& table : result->Tables)
        tessel_convert::LeaveOutObjectsNaming(*table, leftOut);
    return result;
}

// A same-driver-family copy: each table is cloned unchanged, so no left-out pass is needed.
std::unique_ptr<CTLDatabaseInfo> CloneTables(CTLDatabaseInfo& source, DBTypes kind) {
    std::unique_ptr<CTLDatabaseInfo> result(tessel_convert::NewDatabaseInfo(kind));
    if (!result || result->GetDBType() != kind) return nullptr;
    for (const auto& table : source.Tables)
        result->AddTable(std::unique_ptr<CTLTableInfo>(table->Clone(0)));
    return result;
}

} // namespace

// Returns a copy taken under the lock, not a reference to the shared value.
CString CTesselConvertDatabase::GetRecordedVersion() {
    std::lock_guard lock(VersionLock());
    return RecordedVersion();
}

// Both arguments are changed in place: their first history table is removed before any comparison
// or conversion.
CTLDatabaseInfo* CTesselConvertDatabase::Convert(CTLDatabaseInfo* source, CTLDatabaseInfo* destination) {
    if (!source || !destination) throw tessel_convert::kNullPointer;
    RecordVersion(source->GetVersion());
    RemoveHistoryTable(*source);
    RemoveHistoryTable(*destination);

    const DBTypes from = source->GetDBType();
    const DBTypes to = destination->GetDBType();
    // Same kind: the source is cloned whole; for Access, calculated fields become plain ones. The
    // clone does not take the destination's garbage settings or schema name.
    if (from == to) {
        CTLDatabaseInfo* clone = source->Clone(0);
        if (clone && from == DB_ACCESS)
            for (const auto& table : clone->Tables)
                tessel_convert::MakeCalculatedFieldsPlain(*table);
        CheckDataBaseStructure(clone);
        return clone;
    }
    // Any kind pair not listed below leaves result null, and Convert returns nullptr.
    CTLDatabaseInfo* result = nullptr;
    if (from == DB_ACCESS && (to == DB_MSSQL || to == DB_AZURE))
        result = ConvertAccessToMSSQL(source, destination);
    else if ((from == DB_MSSQL || from == DB_AZURE) && to == DB_ACCESS)
        result = ConvertMSSQLToAccess(source, destination);
    else if (from == DB_MSSQL && to == DB_AZURE)
        result = ConvertMSSQLToMSSQLAzure(source, destination);
    else if (from == DB_AZURE && to == DB_MSSQL)
        result = ConvertMSSQLAzureToMSSQL(source, destination);
    if (!result) return nullptr;

    // Only converted results take the destination's garbage-symbol settings and schema name before
    // the structure check.
    result->SetGarbageSymbols(destination->GetGarbageSymbols());
    result->SetGarbageReplace(destination->GetGarbageReplace());
    result->SchemaName = destination->GetSchemaName();
    CheckDataBaseStructure(result);
    return result;
}

CTLDatabaseInfo* CTesselConvertDatabase::ConvertAccessToMSSQL(CTLDatabaseInfo* source,
                                                              CTLDatabaseInfo* destination) {
    if (!source || !destination) throw tessel_convert::kNullPointer;
    // The destination must really be a server structure of its stated kind; otherwise there are no
    // character sets to merge, and the conversion fails.
    auto* serverDestination = AsKind<CTLMSSQLDatabaseInfo>(destination, destination->GetDBType());
    if (!serverDestination) return nullptr;
    // made keeps ownership until the final release, so each early return frees the converted
    // structure.
    auto made = ConvertTables(*source, DB_MSSQL);
    auto* result = AsKind<CTLMSSQLDatabaseInfo>(made.get(), DB_MSSQL);
    if (!result) return nullptr;
    // The result takes the destination's version, not the source's.
    result->SetVersion(destination->GetVersion());
    // A new structure lists its driver's own sets already; each set is
    // listed once.
    auto& sets = result->GetSupportedCharSets();
    for (const CString& set : serverDestination->GetSupportedCharSets())
        if (std::find(sets.begin(), sets.end(), set) == sets.end()) sets.push_back(set);
    // Objects are collected last, after tables and character sets are in place.
    result->CollectObjects();
    return made.release();
}

CTLDatabaseInfo* CTesselConvertDatabase::ConvertMSSQLToAccess(CTLDatabaseInfo* source,
                                                              CTLDatabaseInfo* destination) {
    if (!source || !destination) throw tessel_convert::kNullPointer;
    // Both server kinds go through the same table-by-table conversion to Access.
    return ConvertTables(*source, DB_ACCESS).release();
}

CTLDatabaseInfo* CTesselConvertDatabase::ConvertMSSQLToMSSQLAzure(CTLDatabaseInfo* source,
                                                                  CTLDatabaseInfo* destination) {
    if (!source || !destination) throw tessel_convert::kNullPointer;
    return CloneTables(*source, DB_AZURE).release();
}

CTLDatabaseInfo* CTesselConvertDatabase::ConvertMSSQLAzureToMSSQL(CTLDatabaseInfo* source,
                                                                  CTLDatabaseInfo* destination) {
    if (!source || !destination) throw tessel_convert::kNullPointer;
    return CloneTables(*source, DB_MSSQL).release();
}

// A null structure, such as a failed clone, is accepted and left alone.
void CTesselConvertDatabase::CheckDataBaseStructure(CTLDatabaseInfo* database) {
    if (!database) return;
    for (const auto& table : database->Tables) {
        // An index left without columns stays: its table keeps its place
        // for it in the customization step.
        for (const auto& index : table->Indexes)
            std::erase_if(index->Fields, [](const std::unique_ptr<CTLIndexFieldInfo>& column) {
                // Index columns with an empty field ID are dropped.
                return column->GetFieldID().IsEmpty();
            });
        // Pairs with an empty referenced field are removed. A key whose last pair is empty is
        // removed whole: [good, empty] keeps [good], while [empty, empty] loses its first pair and
        // then the whole key.
        for (auto key = table->ForeignKeys.begin(); key != table->ForeignKeys.end();) {
            auto& pairs = (*key)->Fields;
            bool removed = false;
            for (auto pair = pairs.begin(); pair != pairs.end();) {
                if (!(*pair)->GetRefFieldID().IsEmpty()) {
                    ++pair;
                    continue;
                }
                if (pairs.size() == 1) {
                    removed = true;
                    break;
                }
                pair = pairs.erase(pair);
            }
            // erase hands back the next key, so the iterator moves forward only when the key
            // stays.
            key = removed ? table->ForeignKeys.erase(key) : key + 1;
        }
    }
}
