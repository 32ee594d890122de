// CTLAccessTable: one table of an open Access database: its fields, indexes
// and foreign keys as driver wrappers, its description as a model object,
// and the structure changes of a field, an index or a foreign key.
//
// Create binds the object to the catalog entry of a table set ("." in the
// name read as "_"). The foreign keys listed are those in which the table
// refers to another table: the primary key is an index, and a key that
// refers to its own table is left out. A linked table is probed first (a
// count of its rows through its link); when the probe fails the table keeps
// no fields, indexes or keys, the failure is shown through the platform's
// message hook (tl::MessageBox) and Create returns normally, so a structure
// walk goes on past an unreachable link.
//
// Relies on the table set (for the catalog snapshot and its connection; not
// owned, they must outlive the table), the wrappers and descriptions of this
// driver. The wrappers and the description of GetTableInfo belong to the
// table; the description lives until the next GetTableInfo. Structure
// changes act on the database at once; the wrapper lists show them after the
// next Create. Failures are thrown as CTLAccessException. One thread.
#pragma once

#include "AccessCatalogDefinition.h"
#include "CTLAccessField.h"
#include "CTLAccessForeignKey.h"
#include "CTLAccessIndex.h"
#include "CTLAccessTableInfo.h"
#include "CTLTable.h"

#include <memory>
#include <vector>

class CTLAccessDatabaseConnection;
class CTLAccessTableSet;
struct AccessTableReadCache; // CTLAccessRecordsetInternal.h

// A holder of a table's read cache (CTLAccessRecordsetReadCache.cpp, where its
// functions are): the table holds one and every recordset opened through
// the cache another, so a recordset that outlives a rebinding of its table
// still hands what it took back to the cache it took it from. The holders
// are counted without atomic operations: a table and the recordsets opened
// on it are used by one thread at a time, and a lookup per row then pays no
// locked instruction for them.
class AccessReadCacheRef {
public:
    AccessReadCacheRef() = default;
    explicit AccessReadCacheRef(AccessTableReadCache* made); // owns it, the first holder
    AccessReadCacheRef(const AccessReadCacheRef& other);
    AccessReadCacheRef& operator=(const AccessReadCacheRef& other);
    ~AccessReadCacheRef();
    void reset();
    AccessTableReadCache* get() const { return Cache; }
    AccessTableReadCache* operator->() const { return Cache; }
    explicit operator bool() const { return Cache != nullptr; }
    bool operator==(const AccessReadCacheRef& other) const { return Cache == other.Cache; }

private:
    AccessTableReadCache* Cache = nullptr;
};

class CTLAccessTable : public CTLTable {
public:
    CTLAccessTable() = default;
    ~CTLAccessTable() override;

    // Binds the table (see above). With namesOnly nonzero the table knows
    // only its name and type. A name the catalog lacks is error -48.
    void Create(CTLAccessTableSet* set, const CString& name, int namesOnly);
    // Whether the table is a link ("LINK" or "PASS-THROUGH").
    int IsLinked() const;
    // What the probe of a linked table reported; empty when it succeeded
    // or the table is local.
    const CString& GetLinkError() const { return LinkError; }

    // Letter case ignored; -1 when none matches.
    int GetFieldIndexByName(const CString& name) override;
    int GetIndexIndexByName(const CString& name) override;
    int GetFieldCount() override { return static_cast<int>(Fields.size()); }
    int GetIndexCount() override { return static_cast<int>(Indexes.size()); }
    int GetForeignKeyCount() override { return static_cast<int>(ForeignKeys.size()); }
    // The wrapper at the position; -3 outside the list.
    CTLField* GetField(int position) override;
    CTLIndex* GetIndex(int position) override;
    CTLForeignKey* GetForeignKey(int position) override;
    CString GetFieldName(int position) override { return GetField(position)->GetFieldName(); }
    CString GetIndexName(int position) override { return GetIndex(position)->GetIndexName(); }
    CString GetForeignKeyName(int position) override { return GetForeignKey(position)->GetForeignKeyName(); }
    CString GetTableName() override { return Name; }
    // Renames the table through the set and binds to it again.
    int SetTableName(const CString& name) override;
    // A null description is -3, one of another engine 5; AddIndexEx and
    // AddForeignKeyEx also throw -3 when the description cannot be built.
    int AddFieldEx(CTLFieldInfo* field, int flag) override;
    int AddIndexEx(CTLIndexInfo* index, int flag) override;
    int AddForeignKeyEx(CTLForeignKeyInfo* key, int flag) override;
    int RemoveField(int position, int flag) override;
    int RemoveField(const CString& name, int flag) override;
    int RemoveIndex(int position, int flag) override;
    int RemoveIndex(const CString& name, int flag) override;
    int RemoveForeignKey(int position, int flag) override;
    int RemoveForeignKey(const CString& name, int flag) override;
    // Renaming fields and clearing are not offered by Access here: they
    // answer 1 and change nothing.
    int RenameField(int, const CString&, int) override { return 1; }
    int RenameField(const CString&, const CString&, int) override { return 1; }
    int ClearAll() override { return 1; }
    // A new description of the table (fields, indexes and the keys listed),
    // owned by the table until the next call.
    CTLTableInfo* GetTableInfo() override;
    CTLDatabaseConnection* GetDatabaseConnection() override;
    CTLTableSet* GetTableSet() override;

    CTLAccessTableSet* GetSet() const { return Set; }
    CTLAccessDatabaseConnection* GetConnection() const { return Connection; }
    // What the recordsets opened on this table keep from one opening to the
    // next (the SELECT, the field descriptions); made and checked by them,
    // dropped whenever the table binds again.
    AccessReadCacheRef& GetReadCache() { return ReadCache; }

protected:
    void CreateQueryFields();
    void CreateQueryIndexes();
    void CreateQueryForeign();
    // -3 unless Create has bound the table.
    void RequireBound() const;
    // Counts the rows through the link; false (and LinkError set) when the
    // link cannot be read.
    bool ProbeLink();

    CTLAccessDatabaseConnection* Connection = nullptr; // not owned
    CTLAccessTableSet* Set = nullptr;                  // not owned
    AccessTableDefinition Definition;                  // as the catalog described the table
    CString Type;                                      // the catalog's table type
    std::vector<std::unique_ptr<CTLAccessField>> Fields;
    std::vector<std::unique_ptr<CTLAccessIndex>> Indexes;
    std::vector<std::unique_ptr<CTLAccessForeignKey>> ForeignKeys;
    CString Name;
    CString LinkError;
    std::unique_ptr<CTLAccessTableInfo> TableInfo;
    AccessReadCacheRef ReadCache;
};
