// CTLDatabaseInfo: the root of a structure: the description of one database
// with the run options of a transfer, the characters its engine refuses in
// names, its version text and schema name, the folder for the run's script
// files, and the tables and queries it owns.
//
// Relies on CTLObjectInfo, CTLTableInfo and CTLQueryInfo, the serializer and
// the class factory. The options are plain values; the only rule kept here
// passes OverwriteDatabase on to the tables. While the description passes a
// change down to its tables, their calls back (UpdateSelection) are
// suppressed. The description has no lock: a run's workers share the engine's
// copy and touch only the tables' copy states, which each table guards.
// Abstract: each engine supplies Clone and GetDBType.
#pragma once

#include "CTLObjectInfo.h"
#include "OrderedMap.h"

#include <cstdint>
#include <memory>
#include <vector>

class CTLTableInfo;
class CTLQueryInfo;

class CTLDatabaseInfo : public CTLObjectInfo {
public:
    CTLDatabaseInfo();
    // The base copy (same ID), the options and texts except SchemaName, and
    // clones of the tables and queries (with selectedOnly, only the selected
    // ones), each adopted by this description.
    CTLDatabaseInfo(const CTLDatabaseInfo& other, int selectedOnly);
    ~CTLDatabaseInfo() override;

    // Passes the selection down to every table.
    void SetSelected(int selected) override;
    void Serialize(CTLSerializer* serializer) override;
    // Replaces the tables and queries with those stored (each list is
    // emptied once its section is found). A table or query section the
    // factory cannot serve is skipped.
    void UnSerialize(CTLSerializer* serializer, CTLClassFactory* factory) override;
    CTLDatabaseInfo* Clone(int selectedOnly) const override = 0;
    bool operator==(CTLObjectInfo& other) override;
    bool operator!=(CTLObjectInfo& other) override;

    // Recomputes the selection from the tables (a table calls it when its own
    // selection changes); does nothing while a change is being passed down.
    virtual void UpdateSelection();
    virtual bool GetIsEngineThreadSafe();
    virtual int GetHaveBidirectional();
    virtual int GetHaveTriggers();
    // Links the columns of every table's indexes and foreign keys.
    virtual void LinkAllFields();
    // Takes a stored customization (options, tables, queries) onto this
    // freshly read description.
    virtual void Configure(CTLDatabaseInfo* other, DBTypes dbType);

    // Lookups in list order, letter case ignored; nullptr when nothing matches.
    CTLTableInfo* GetTableByID(const CString& id) const;
    CTLTableInfo* GetTableByName(const CString& name) const; // naming mode applied
    CTLTableInfo* GetTableBySrcName(const CString& srcName) const;
    CTLQueryInfo* GetQueryByID(const CString& id) const;
    CTLQueryInfo* GetQueryBySrcName(const CString& srcName) const;

    // Appending makes this description the owner.
    void AddTable(std::unique_ptr<CTLTableInfo> table);
    void AddQuery(std::unique_ptr<CTLQueryInfo> query);

    void SetCopyStateAll(int state);
    int GetTableCount() const { return static_cast<int>(Tables.size()); }
    CString GetSchemaName() const { return SchemaName; }

    int GetOverwriteDatabase() const { return OverwriteDatabase; }
    // Switching it on also switches OverwriteTable on for every table;
    // switching it off leaves the tables as they are.
    void SetOverwriteDatabase(int value);
    int GetCloseExistingConnections() const { return CloseExistingConnections; }
    void SetCloseExistingConnections(int value) { CloseExistingConnections = value; }
    int GetOverwriteTables() const { return OverwriteTables; }
    void SetOverwriteTables(int value) { OverwriteTables = value; }
    int GetAutoStructureUpdate() const { return AutoStructureUpdate; }
    void SetAutoStructureUpdate(int value) { AutoStructureUpdate = value; }
    int GetCreateLogsEnabled() const { return CreateLogsEnabled; }
    void SetCreateLogsEnabled(int value) { CreateLogsEnabled = value; }
    int GetCreateDiff() const { return CreateDiff; }
    void SetCreateDiff(int value) { CreateDiff = value; }
    int GetCreateUndiff() const { return CreateUndiff; }
    void SetCreateUndiff(int value) { CreateUndiff = value; }
    int GetBulkInsert() const { return BulkInsert; }
    void SetBulkInsert(int value) { BulkInsert = value; }
    int GetQuant() const { return Quant; }
    void SetQuant(int value) { Quant = value; }
    int16_t GetCaseState() const { return CaseState; }
    void SetCaseState(int16_t value) { CaseState = value; }
    uint8_t GetMaxThreads() const { return MaxThreads; }
    void SetMaxThreads(uint8_t value) { MaxThreads = value; }
    int GetMaxQuant() const { return MaxQuant; }
    void SetMaxQuant(int value) { MaxQuant = value; }
    int GetMaxBulk() const { return MaxBulk; }
    void SetMaxBulk(int value) { MaxBulk = value; }
    int GetUseTriggersOnlyMaster() const { return UseTriggersOnlyMaster; }
    void SetUseTriggersOnlyMaster(int value) { UseTriggersOnlyMaster = value; }
    int GetBidirectionalSync() const { return BidirectionalSync; }
    void SetBidirectionalSync(int value) { BidirectionalSync = value; }
    int GetCleanHistoryAfterUse() const { return CleanHistoryAfterUse; }
    void SetCleanHistoryAfterUse(int value) { CleanHistoryAfterUse = value; }
    int GetWithTriggers() const { return WithTriggers; }
    void SetWithTriggers(int value) { WithTriggers = value; }
    int GetWithBidirectional() const { return WithBidirectional; }
    void SetWithBidirectional(int value) { WithBidirectional = value; }
    int GetHandleSelectedObjects() const { return HandleSelectedObjects; }
    void SetHandleSelectedObjects(int value) { HandleSelectedObjects = value; }
    int GetThreadsCount() const { return ThreadsCount; }
    void SetThreadsCount(int value) { ThreadsCount = value; }
    int GetChunkTable() const { return ChunkTable; }
    void SetChunkTable(int value) { ChunkTable = value; }
    int GetChunkSizeMax() const { return ChunkSizeMax; }
    void SetChunkSizeMax(int value) { ChunkSizeMax = value; }

    CString GetGarbageSymbols() const { return GarbageSymbols; }
    void SetGarbageSymbols(const CString& text) { GarbageSymbols = text; }
    CString GetGarbageReplace() const { return GarbageReplace; }
    void SetGarbageReplace(const CString& text) { GarbageReplace = text; }
    CString GetVersion() const { return Version; }
    void SetVersion(const CString& text) { Version = text; }
    CString GetOutputFolder() const { return OutputFolder; }
    void SetOutputFolder(const CString& folder) { OutputFolder = folder; }
    int GetOperationKind() const { return OperationKind; }
    void SetOperationKind(int kind) { OperationKind = kind; }

    // The engine and the conversions walk the lists and set the schema name
    // directly.
    CString SchemaName;
    std::vector<std::unique_ptr<CTLTableInfo>> Tables;
    std::vector<std::unique_ptr<CTLQueryInfo>> Queries;
    // Stored functions to write before the views: the function's text (what
    // the destination runs, also its name in the log) -> its number in
    // decimal. Copied with the description, never saved; no reader of a
    // database fills it, so it holds what the caller put there.
    OrderedMap<CString> Functions;

protected:
    // Copies every option and the three texts carried with them.
    void CopyOptionsFrom(const CTLDatabaseInfo& other);
    // Makes this description the database of the query and of the queries
    // of its union members.
    void AdoptQuery(CTLQueryInfo& query);

    int InUpdate = 0;
    int OverwriteDatabase = 0;
    int OverwriteTables = 0;
    int AutoStructureUpdate = 0;
    int HandleSelectedObjects = 0;
    int CreateLogsEnabled = 0;
    int CreateDiff = 0;
    int CreateUndiff = 0;
    int BulkInsert = 1;
    int Quant = 0;
    int ChunkTable = 1;
    int CloseExistingConnections = 0;
    int16_t CaseState = 0;
    CString GarbageSymbols;
    CString GarbageReplace;
    CString OutputFolder; // never saved
    CString Version;
    uint8_t MaxThreads = 1;
    int MaxQuant = 100;
    int MaxBulk = 100;
    int ThreadsCount = -1;
    int ChunkSizeMax = 200000;
    int WithTriggers = 0;
    int WithBidirectional = 0;
    int UseHistoryCopyData = 1; // carried only
    int UseTriggersOnlyMaster = 0;
    int BidirectionalSync = 0;
    int CleanHistoryAfterUse = 1;
    int OperationKind = 0; // run-time only: never saved or copied
};
