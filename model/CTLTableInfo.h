// CTLTableInfo: one table of a database structure: its fields, indexes and
// foreign keys, an optional row filter, the per-table options of a transfer,
// the chunk size, the key lookups and the copy state that orders the parallel
// copying of tables that reference each other.
//
// Relies on the field, index, foreign-key and filter descriptions it owns, on
// its owner CTLDatabaseInfo (not owned) for the database-wide options, and on
// the serializer and class factory for persistence. The option setters keep
// the options, the table's selection and its children's selection consistent;
// while the table itself passes a change down, its children's calls back are
// suppressed. Everything but the copy state is used by one thread at a time;
// the copy state is guarded by the table's own lock, held only around the
// single read or write, so the engine's workers and its scheduler may use it
// concurrently. Abstract: each engine supplies Clone and GetDBType.
#pragma once

#include "CTLFieldInfo.h"
#include "CTLFilterInfo.h"
#include "CTLForeignKeyInfo.h"
#include "CTLIndexInfo.h"
#include "CTLObjectInfo.h"

#include <memory>
#include <mutex>
#include <set>
#include <vector>

class CTLDatabaseInfo;

class CTLTableInfo : public CTLSourceInfo {
public:
    CTLTableInfo();
    // The base copy (same ID) with the options and ChunkSize; the children
    // are cloned (with selectedOnly, unselected ones are left out) and adopted;
    // the filter is taken through SetFilter, so conditions on columns that
    // were not copied are dropped. No database, copy state 0.
    CTLTableInfo(const CTLTableInfo& other, int selectedOnly);
    ~CTLTableInfo() override;

    // Rule 1: passes the selection to CopyStructure and CopyData.
    void SetSelected(int selected) override;
    void Serialize(CTLSerializer* serializer) override;
    // Reads options and children back; a child or filter section the factory
    // cannot serve is skipped.
    void UnSerialize(CTLSerializer* serializer, CTLClassFactory* factory) override;
    CTLTableInfo* Clone(int selectedOnly) const override = 0;
    // Two tables are never considered equal here.
    bool operator==(CTLObjectInfo& other) override;
    bool operator!=(CTLObjectInfo& other) override;

    // Lookups over the fields, ignoring letter case.
    CTLFieldInfo* GetFieldByID(const CString& id) override;
    CTLFieldInfo* GetFieldByName(const CString& name) override;
    CTLFieldInfo* GetFieldBySrcName(const CString& srcName) override;
    // The first problem of the table or its children, or 0; with
    // requireAllFields, an unselected field is error 1.
    TLTypeErrors GetCorrectDeep(int requireAllFields) override;

    // Called by a child whose selection changed: recomputes the table's
    // selection and options from its children (the argument is not used).
    virtual void UpdateSelection(int selected);
    virtual CTLIndexInfo* GetPrimaryKey();
    virtual int GetCopyStructure() const;
    virtual int GetCopyIndexes() const;     // 1 only with at least one index
    virtual int GetCopyForeignKeys() const; // 1 only with at least one foreign key
    virtual int GetCopyData() const;
    virtual int GetSyncInsert() const;
    virtual int GetSyncUpdate() const;
    virtual int GetSyncDrop() const;
    virtual int GetOverwriteTable() const;
    virtual int GetTruncateTable() const;
    virtual int GetModifyFields() const;
    virtual int GetModifyIndexes() const;
    virtual int GetModifyForeignKeys() const;
    virtual CTLDatabaseInfo* GetDatabase() const;
    virtual void SetCopyStructure(int value);
    virtual void SetCopyIndexes(int value);
    virtual void SetCopyForeignKeys(int value);
    virtual void SetCopyData(int value);
    virtual void SetSyncInsert(int value);
    virtual void SetSyncUpdate(int value);
    virtual void SetSyncDrop(int value);
    virtual void SetOverwriteTable(int value);
    virtual void SetTruncateTable(int value);
    virtual void SetModifyFields(int value);
    virtual void SetModifyIndexes(int value);
    virtual void SetModifyForeignKeys(int value);
    virtual void SetDatabase(CTLDatabaseInfo* database);
    // Takes the customization of the same table in a stored structure.
    virtual void Configure(CTLTableInfo* other, DBTypes kind);
    virtual CString GetExtraText();
    virtual void ResetExtra();

    // Deletes every child and the filter and forgets the unique index.
    void ClearChildren();

    CTLIndexInfo* GetIndexByID(CString id) const;
    CTLIndexInfo* GetIndexByName(CString name) const;
    CTLIndexInfo* GetIndexBySrcName(CString srcName) const;
    CTLForeignKeyInfo* GetForeignKeyByID(CString id) const; // exact comparison
    CTLForeignKeyInfo* GetForeignKeyByName(CString name) const;
    CTLForeignKeyInfo* GetForeignKeyBySrcName(CString srcName) const;

    // Appending a child makes this table its owner.
    void AddField(std::unique_ptr<CTLFieldInfo> field);
    void AddIndex(std::unique_ptr<CTLIndexInfo> index);
    void AddForeignKey(std::unique_ptr<CTLForeignKeyInfo> key);

    void LinkIndexAndForeignKeyFields();

    // The owned filter or nullptr; the caller does not delete it.
    CTLFilterInfo* GetFilter() const { return Filter.get(); }
    // Takes a pruned copy of the filter (the caller keeps its own): conditions
    // on columns this table lacks are dropped, and a copy left with neither a
    // condition nor an SQL text is not kept. nullptr removes the filter.
    void SetFilter(const CTLFilterInfo* filter);

    int GetChunkSize() const { return ChunkSize; }
    void SetChunkSize(int size) { ChunkSize = size; }

    // Keys. The first unique index, cached until ClearChildren.
    CTLIndexInfo* GetUniqueIndex();
    // The primary key, else the unique index with the fewest columns.
    CTLIndexInfo* GetIdentifyingIndex();
    // The key rows are found, updated and deleted by: the primary key, else
    // the first unique index without a condition of its own whose columns
    // all refuse NULL. A unique index lets many rows hold NULL, so a lookup
    // by a NULL key would reach all of them; nullptr when the table has no
    // such key (it is then written as a table without a key).
    CTLIndexInfo* GetWriteKey();
    // Adds the names of the key columns usable with the selected fields.
    void CollectKeyFieldNames(std::set<CString>& names);
    CTLIndexInfo* GetSelectedKeyIndex();

    // Copy order; the state is 0 until the table is done in the current pass.
    int GetCopyState() const;
    void SetCopyState(int state);
    // True when no table this one refers to is still waiting. Keys to the
    // table itself, keys on a cycle of references, keys to unselected tables
    // and unselected keys of a table that creates its structure are left
    // out: waiting on them could never end.
    bool AreReferencedTablesDone() const;
    // True when no other selected table that refers to this one is still
    // waiting, with the same keys left out.
    bool AreReferencingTablesDone() const;

    // The children in order; drivers and the conversions walk them directly
    // and append through AddField, AddIndex and AddForeignKey.
    std::vector<std::unique_ptr<CTLFieldInfo>> Fields;
    std::vector<std::unique_ptr<CTLIndexInfo>> Indexes;
    std::vector<std::unique_ptr<CTLForeignKeyInfo>> ForeignKeys;

protected:
    // Raises the update depth for the lifetime of the guard.
    class UpdateGuard {
    public:
        explicit UpdateGuard(CTLTableInfo& table) : m_table(table) { ++m_table.UpdateDepth; }
        ~UpdateGuard() { --m_table.UpdateDepth; }
        UpdateGuard(const UpdateGuard&) = delete;
        UpdateGuard& operator=(const UpdateGuard&) = delete;

    private:
        CTLTableInfo& m_table;
    };

    bool DatabaseOverwrites() const;
    void NotifyDatabase();
    bool IsColumnSelected(const CTLIndexFieldInfo& column);
    // A key of owner that the done-tests must not wait on waitedFor for.
    static bool IsKeyLeftOut(const CTLForeignKeyInfo& key, const CTLTableInfo& owner,
                             const CTLTableInfo& waitedFor);

    int UpdateDepth = 0;
    CTLIndexInfo* UniqueIndexCache = nullptr; // not owned
    int UniqueIndexStale = 1;
    CTLDatabaseInfo* Database = nullptr; // not owned
    std::unique_ptr<CTLFilterInfo> Filter;
    int CopyStructure = 1;
    int CopyIndexes = 1;
    int CopyForeignKeys = 1;
    int CopyData = 1;
    int OverwriteTable = 0;
    int TruncateTable = 0;
    int ModifyFields = 0;
    int ModifyIndexes = 0;
    int ModifyForeignKeys = 0;
    int SyncInsert = 1;
    int SyncUpdate = 1;
    int SyncDrop = 1;
    mutable std::mutex CopyLock;
    int CopyState = 0;
    int ChunkSize = 200000;
};
