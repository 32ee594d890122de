// CTLIndexInfo: one index of a table description, with its columns as
// CTLIndexFieldInfo entries.
//
// Relies on CTLObjectInfo and on the owning CTLTableInfo (not owned) to find
// the fields the entries name. The index owns its entries; an entry names a
// field both by the name the driver read and by the field description's ID,
// which LinkFields fills in. Primary-key and unique flags are left to each
// driver. Only the base attributes are saved. Used by one thread at a time.
#pragma once

#include "CTLObjectInfo.h"

#include <memory>
#include <vector>

class CTLTableInfo;

// One column of an index.
class CTLIndexFieldInfo {
public:
    CTLIndexFieldInfo() = default;
    explicit CTLIndexFieldInfo(const CString& fieldID) : FieldID(fieldID) {}
    CTLIndexFieldInfo(const CTLIndexFieldInfo& other) = default;
    virtual ~CTLIndexFieldInfo() = default;

    // The field name as the driver read it.
    virtual CString GetName() const { return FieldName; }
    // A copy of the driver's own class, owned by the caller.
    virtual CTLIndexFieldInfo* Clone() const = 0;
    virtual DBTypes GetDBType() const { return DB_NONE; }
    virtual bool operator==(const CTLIndexFieldInfo& other) const = 0;
    virtual bool operator!=(const CTLIndexFieldInfo& other) const = 0;

    const CString& GetFieldID() const { return FieldID; }
    void SetFieldID(const CString& fieldID) { FieldID = fieldID; }

    // Drivers set the name directly.
    CString FieldName;

protected:
    CTLIndexFieldInfo& operator=(const CTLIndexFieldInfo&) = default;

    CString FieldID;
};

class CTLIndexInfo : public CTLObjectInfo {
public:
    CTLIndexInfo() = default;
    // Same ID, copies of the entries, no table.
    CTLIndexInfo(const CTLIndexInfo& other);
    ~CTLIndexInfo() override;

    // Stores the flag, then lets the owning table recompute its selection.
    void SetSelected(int selected) override;
    CTLIndexInfo* Clone(int selectedOnly) const override = 0;
    // Compares the columns through the fields of both tables by name; an
    // index without a table equals any index.
    bool operator==(CTLObjectInfo& other) override;
    bool operator!=(CTLObjectInfo& other) override;

    virtual CTLTableInfo* GetTable() const;
    virtual void SetTable(CTLTableInfo* table);
    // Fills the entries' field IDs from the table's fields by name, in order,
    // up to the first name the table lacks.
    virtual void LinkFields();
    virtual CTLIndexFieldInfo* GetField(int position) const;
    // The entry of the table's field of that destination name.
    virtual CTLIndexFieldInfo* GetFieldByName(const CString& name) const;
    // The first entry whose field ID equals the text exactly; none for "".
    virtual CTLIndexFieldInfo* GetFieldByID(const CString& fieldID) const;
    virtual int GetPrimaryKey() = 0;
    virtual int GetUnique() = 0;
    virtual void SetPrimaryKey(int primaryKey) = 0;
    virtual void SetUnique(int unique) = 0;
    // 1 when the index holds only the rows its own condition selects (a
    // server's filtered index): it then tells no two rows of the table apart.
    virtual int GetFiltered() { return 0; }
    // 1 for an index its engine keeps behind a relationship: the foreign key
    // makes and removes it, and the engine refuses it on its own.
    virtual int GetForeignKey() const { return 0; }

    // The columns, in order; drivers and the conversions append directly.
    std::vector<std::unique_ptr<CTLIndexFieldInfo>> Fields;

protected:
    CTLTableInfo* Table = nullptr; // not owned
};
