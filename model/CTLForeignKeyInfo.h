// CTLForeignKeyInfo: one foreign key of a table description, with its column
// pairs as CTLForeignKeyFieldInfo entries, and the test whether the key lies
// on a cycle of references.
//
// Relies on CTLObjectInfo, on the owning CTLTableInfo (not owned) and through
// it on the CTLDatabaseInfo to find the referenced table. The key owns its
// entries. The update and delete actions are left to each driver. Only the
// base attributes are saved: entries, RefTableName and RefTableID are not.
// Used by one thread at a time.
#pragma once

#include "CTLObjectInfo.h"

#include <memory>
#include <vector>

class CTLTableInfo;

// One column pair of a foreign key.
class CTLForeignKeyFieldInfo {
public:
    CTLForeignKeyFieldInfo() = default;
    CTLForeignKeyFieldInfo(const CString& fieldID, const CString& refFieldID)
        : FieldID(fieldID), RefFieldID(refFieldID) {}
    CTLForeignKeyFieldInfo(const CTLForeignKeyFieldInfo& other) = default;
    virtual ~CTLForeignKeyFieldInfo() = default;

    // A copy of the driver's own class, owned by the caller.
    virtual CTLForeignKeyFieldInfo* Clone() const = 0;
    virtual DBTypes GetDBType() const { return DB_NONE; }
    // Two pairs are equal when they join the same columns by name (letter
    // case ignored): the names are what stays the same across two structures,
    // the IDs are not. Drivers may refine it.
    virtual bool operator==(const CTLForeignKeyFieldInfo& other) const;
    virtual bool operator!=(const CTLForeignKeyFieldInfo& other) const { return !(*this == other); }

    const CString& GetFieldID() const { return FieldID; }
    const CString& GetRefFieldID() const { return RefFieldID; }
    const CString& GetFieldName() const { return FieldName; }
    const CString& GetRefFieldName() const { return RefFieldName; }
    void SetFieldID(const CString& fieldID) { FieldID = fieldID; }
    void SetRefFieldID(const CString& refFieldID) { RefFieldID = refFieldID; }

    CString FieldID;
    CString RefFieldID;
    // Drivers set the two names directly.
    CString FieldName;
    CString RefFieldName;

protected:
    CTLForeignKeyFieldInfo& operator=(const CTLForeignKeyFieldInfo&) = default;
};

class CTLForeignKeyInfo : public CTLObjectInfo {
public:
    CTLForeignKeyInfo() = default;
    // Same ID, referenced table and copies of the entries; no table.
    CTLForeignKeyInfo(const CTLForeignKeyInfo& other);
    ~CTLForeignKeyInfo() override;

    // Stores the flag, then lets the owning table recompute its selection.
    void SetSelected(int selected) override;
    CTLForeignKeyInfo* Clone(int selectedOnly) const override = 0;
    // Only a driver can tell two keys apart; the base never calls them equal.
    bool operator==(CTLObjectInfo& other) override;
    bool operator!=(CTLObjectInfo& other) override;

    virtual CTLTableInfo* GetTable() const;
    virtual void SetTable(CTLTableInfo* table);
    // Finds the referenced table by name in the owner database and fills
    // RefTableID and the pairs' IDs, in order, up to the first name either
    // table lacks.
    virtual void LinkFields();
    virtual CString GetRefTableID() const;
    virtual void SetRefTableName(const CString& name);
    virtual void SetRefTableID(const CString& id);
    virtual CTLForeignKeyFieldInfo* GetField(int position) const;
    // The entry of the own table's field of that destination name.
    virtual CTLForeignKeyFieldInfo* GetFieldByName(const CString& name) const;
    // The first entry whose field ID equals the text exactly; none for "".
    virtual CTLForeignKeyFieldInfo* GetFieldByID(const CString& fieldID) const;
    virtual ForeignActions GetActionUpdate() = 0;
    virtual ForeignActions GetActionDelete() = 0;
    virtual void SetActionUpdate(ForeignActions action) = 0;
    virtual void SetActionDelete(ForeignActions action) = 0;

    const CString& GetRefTableName() const { return RefTableName; }

    // 1 when following foreign keys from the referenced table through
    // selected tables leads back to this key's own table. Only selected keys
    // are followed, and with followAll non-zero also every key of a table
    // that does not copy its structure. A key to its own table gives 0.
    int IsRelatedTo(int followAll) const;

    // The column pairs, in order; drivers and the conversions append directly.
    std::vector<std::unique_ptr<CTLForeignKeyFieldInfo>> Fields;

protected:
    CTLTableInfo* Table = nullptr; // not owned
    CString RefTableName;
    CString RefTableID;
};
