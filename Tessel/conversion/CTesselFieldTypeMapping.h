// CTesselFieldTypeMapping: the table of SQL types of one destination engine
// with which a user changes the type of one field of a converted structure:
// which types the field may become, applying a chosen type (name, length,
// scale, auto-increment, nullability) and rating the change with a warning
// code stored in the field. Nine subclasses supply the tables of nine engines.
//
// Relies on the model's field description (and, for Access, on
// AccessFieldBase). Each table's rows are constant data compiled into the
// library; a mapping copies them once, in its constructor, applying the rows'
// version rules to the version text it was given, and never changes them
// afterwards. Lists of type names point at the constant name texts, so they
// stay valid for the life of the program. A mapping owns the snapshots it
// takes of registered fields; the working field belongs to the caller, who
// keeps it alive while it is the working field. Nothing throws: failures give
// a null pointer or an empty list. A mapping is used by one thread.
#pragma once

#include "CTLFieldInfo.h"

#include <memory>
#include <span>
#include <vector>

// One row of a type table.
struct _FIELDTYPESMAP {
    const char16_t* TypeName; // the engine's type name, or "SEPARATOR"
    int Group;                // DataTypes: the kind of data the type holds
    int Capacity;             // orders the types of one group by what they hold
    int DefaultLength;        // -1: the type takes no length
    int MinLength;            // -1: none
    int MaxLength;            // -1: no maximum
    int AutoIncrement;        // 1: a field of this type may be auto-increment
    int Indexable;            // 1: the type may stand in an index
};

// How a row of a table depends on the destination engine's version text.
enum class VersionDependence : unsigned char {
    None,
    // The row exists only when the version text does not contain "2000".
    AbsentWhenVersionHas2000,
    // The row's maximum length is OlderMaxLength unless the version text is
    // greater than "5.0.3" in an ordinal comparison.
    OlderMaxLengthUpTo503,
};

// One row of a table as compiled into the library, with its version rule.
struct TypeTableEntry {
    _FIELDTYPESMAP Row;
    VersionDependence Version = VersionDependence::None;
    int OlderMaxLength = -1;
};

// The name of the rows that divide runs of related types.
inline constexpr const char16_t* kTypeSeparator = u"SEPARATOR";

class CTesselFieldTypeMapping {
public:
    using TypeList = std::vector<const char16_t*>;

    virtual ~CTesselFieldTypeMapping();
    CTesselFieldTypeMapping(const CTesselFieldTypeMapping&) = delete;
    CTesselFieldTypeMapping& operator=(const CTesselFieldTypeMapping&) = delete;

    // Appends the engine's rows; called by each constructor. The rows are
    // built once: a later call does nothing, so pointers into them stay valid.
    virtual void CreateMap() = 0;

    // The types a field of the given type may become, the type itself left
    // out; a name standing in two groups gives both groups' lists in turn.
    virtual TypeList LoadMap(const CString& type) const;
    // Registers the field as the working field, then lists the types it may
    // become within the groups its kind admits. A null field gives nothing.
    virtual TypeList LoadMap(CTLFieldInfo* field);
    // The types of the first group of the given type that it may become,
    // itself included when the engine's rule allows it.
    virtual TypeList LoadSafeMap(const CString& type) const;
    // Registers the field, then lists the types of its own kind's group.
    virtual TypeList LoadSafeMap(CTLFieldInfo* field);

    // Makes the field the working field and takes its snapshot, unless a
    // snapshot of its ID exists already (a snapshot is never refreshed).
    virtual void SetOriginalFieldInfo(CTLFieldInfo* field);

    // Every type name in table order; a name standing twice is listed twice.
    virtual std::vector<CString> GetCompleteMap() const;

    // Applies the type to the working field with the snapshot of the given
    // ID; returns the working field, or null when nothing was applied.
    virtual CTLFieldInfo* CreateType(const CString& objectID, const CString& type) = 0;
    // Deletes the snapshot of that ID, if there is one.
    virtual void DeleteType(const CString& objectID);

    // The first row of that type name, in table order; null when there is
    // none. Dividing rows are not types and are never found by name.
    virtual const _FIELDTYPESMAP* GetTypeFromMap(const CString& type) const;

    // Set the working field's SQL length or scale from a decimal text (no
    // digits give 0), then rate the change again.
    virtual void UpdateLength(const CString& length);
    virtual void UpdateScale(const CString& scale);

    // Rates the working field's type against its snapshot and stores the
    // code (0, 107, 108, 112, 113 or 114) in the working field.
    virtual void GetErrors();

    // Replaces the version text; the rows, built already, do not change.
    virtual void SetDBMSVersion(const CString& version);

    // The rows in table order, for tools that print a table.
    std::span<const _FIELDTYPESMAP> GetRows() const { return Rows; }
    const CString& GetDBMSVersion() const { return Version; }

protected:
    CTesselFieldTypeMapping() = default;

    // The engine's rule: 1 when a field of type from may become type to.
    virtual int HaveConvert(const CString& from, const CString& to) const = 0;

    // The four ways the engines apply a chosen type.
    enum class ApplyBehaviour {
        ByGivenType,        // unknown type gives null; auto-increment kept where the row allows
        ByGivenTypeLenient, // unknown type goes on; auto-increment unchanged
        ByFieldType,        // empty texts allowed; row of the field's own SQL type
        Access,             // unknown type gives null; zero length off; sign and nullability kept
    };
    CTLFieldInfo* ApplyType(const CString& objectID, const CString& type, ApplyBehaviour behaviour);

    // Appends the rows of a compiled table, applying their version rules to
    // the version text; does nothing once rows exist.
    void AddRows(std::span<const TypeTableEntry> table);

    CString GetObjID() const { return ObjectID; }
    void SetObjID(const CString& id) { ObjectID = id; }
    // The working field's own validation code; 0 without a working field.
    TLTypeErrors GetCorrect(const CString& unused) const;
    void SetCorrect(TLTypeErrors code);
    // The first snapshot of that ID; null for an empty text or no match.
    CTLFieldInfo* GetObjInfo(const CString& id) const;
    void AddObjInfo(CTLFieldInfo* field);

    CString Version;

private:
    TypeList ListForField(CTLFieldInfo* field, bool safe);

    CString ObjectID;
    std::vector<std::unique_ptr<CTLFieldInfo>> Snapshots;
    CTLFieldInfo* CurrentSnapshot = nullptr; // one of Snapshots
    CTLFieldInfo* WorkingField = nullptr;    // not owned
    std::vector<_FIELDTYPESMAP> Rows;
};

class CTesselFieldTypeMappingMySQL : public CTesselFieldTypeMapping {
public:
    explicit CTesselFieldTypeMappingMySQL(const CString& version = CString());
    void CreateMap() override;
    CTLFieldInfo* CreateType(const CString& objectID, const CString& type) override;

protected:
    int HaveConvert(const CString& from, const CString& to) const override;
};

class CTesselFieldTypeMappingOracle : public CTesselFieldTypeMapping {
public:
    CTesselFieldTypeMappingOracle();
    void CreateMap() override;
    CTLFieldInfo* CreateType(const CString& objectID, const CString& type) override;

protected:
    int HaveConvert(const CString& from, const CString& to) const override;
};

class CTesselFieldTypeMappingDB2 : public CTesselFieldTypeMapping {
public:
    CTesselFieldTypeMappingDB2();
    void CreateMap() override;
    CTLFieldInfo* CreateType(const CString& objectID, const CString& type) override;

protected:
    int HaveConvert(const CString& from, const CString& to) const override;
};

class CTesselFieldTypeMappingAccessDAO : public CTesselFieldTypeMapping {
public:
    CTesselFieldTypeMappingAccessDAO();
    void CreateMap() override;
    // Works only on an Access field description (its own kind is Access and
    // it is one); any other working field gives null and is left unchanged.
    CTLFieldInfo* CreateType(const CString& objectID, const CString& type) override;
    // Access fields carry no scale that a user sets: nothing happens, not
    // even a new rating.
    void UpdateScale(const CString& scale) override;

protected:
    int HaveConvert(const CString& from, const CString& to) const override;
};

class CTesselFieldTypeMappingMSSQL : public CTesselFieldTypeMapping {
public:
    explicit CTesselFieldTypeMappingMSSQL(const CString& version = CString());
    void CreateMap() override;
    CTLFieldInfo* CreateType(const CString& objectID, const CString& type) override;

protected:
    int HaveConvert(const CString& from, const CString& to) const override;
};

class CTesselFieldTypeMappingFoxPro : public CTesselFieldTypeMapping {
public:
    CTesselFieldTypeMappingFoxPro();
    void CreateMap() override;
    CTLFieldInfo* CreateType(const CString& objectID, const CString& type) override;

protected:
    int HaveConvert(const CString& from, const CString& to) const override;
};

class CTesselFieldTypeMappingPostgreSQL : public CTesselFieldTypeMapping {
public:
    explicit CTesselFieldTypeMappingPostgreSQL(const CString& version = CString());
    void CreateMap() override;
    CTLFieldInfo* CreateType(const CString& objectID, const CString& type) override;

protected:
    int HaveConvert(const CString& from, const CString& to) const override;
};

class CTesselFieldTypeMappingSQLite : public CTesselFieldTypeMapping {
public:
    CTesselFieldTypeMappingSQLite();
    void CreateMap() override;
    CTLFieldInfo* CreateType(const CString& objectID, const CString& type) override;

protected:
    int HaveConvert(const CString& from, const CString& to) const override;
};

class CTesselFieldTypeMappingFirebird : public CTesselFieldTypeMapping {
public:
    CTesselFieldTypeMappingFirebird();
    void CreateMap() override;
    CTLFieldInfo* CreateType(const CString& objectID, const CString& type) override;

protected:
    int HaveConvert(const CString& from, const CString& to) const override;
};
