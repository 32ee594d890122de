// CTLObjectInfo: the common base of every description object of the metadata
// model (database, tables, queries, fields, query column aliases, indexes,
// foreign keys), with its two abstract row-source bases CTLSourceInfo and
// CTLSourceFildInfo.
//
// Relies on CString, the GUID texts of the platform and the serializer
// interface. Gives each object an identity (a GUID text made at construction
// and kept by copies, never saved), its source and destination names and
// types, a naming mode applied by the getters, a validation code, and
// persistence into the sections "Options" and "Common" of the section its
// container opened for it. Objects are owned by their container and deleted
// through the virtual destructor; they are used by one thread at a time.
#pragma once

#include "CString.h"
#include "TLTypes.h"

class CTLSerializer;
class CTLClassFactory;

class CTLObjectInfo {
public:
    // Every member at its initial value, then a new ID.
    CTLObjectInfo();
    // Copies every member, the ID included: a copy is the same object.
    CTLObjectInfo(const CTLObjectInfo& other);
    virtual ~CTLObjectInfo();

    // The base only stores the flag; containers pass it down to their children.
    virtual int GetSelected() const;
    virtual void SetSelected(int selected);

    // Naming mode (NamingCase).
    virtual short GetLowerCase() const;
    virtual void SetLowerCase(short lowerCase);

    virtual CString GetID() const;
    virtual void SetID(const CString& id); // stored unchanged
    // A new ID; the old one stays when no GUID can be had.
    virtual void GenerateID();

    // The destination name with the naming mode applied; SetName stores the
    // text unchanged (blanks included).
    virtual CString GetName() const;
    virtual void SetName(const CString& name);

    virtual CString GetSrcName() const;
    virtual void SetSrcName(const CString& srcName);

    // The engine the object belongs to; DB_NONE here, each driver its own.
    virtual DBTypes GetDBType() const;

    // Type getters apply modes 1 and 2 only; setters trim white space at both
    // ends. GetType/GetSrcType are two names for the same member.
    virtual CString GetType() const;
    virtual void SetType(const CString& type);
    virtual CString GetSrcType() const;
    virtual void SetSrcType(const CString& type);

    virtual CString GetTypeMappedString() const;
    // Rebuilds TypeMappedString from a field's SQL type text and collation;
    // objects that are not fields have no SQL type and keep theirs.
    virtual void UpdateTypeMappedString();

    virtual CString GetTypeMapped() const;
    virtual void SetTypeMapped(const CString& type);

    virtual int GetLength() const;
    virtual void SetLength(int length);
    virtual int GetLengthMapped() const;
    virtual void SetLengthMapped(int length);
    virtual int GetScale() const;
    virtual void SetScale(int scale);
    virtual int GetScaleMapped() const;
    virtual void SetScaleMapped(int scale);
    virtual int GetState() const;
    virtual void SetState(int state);
    // Drivers override GetCorrect with their own checks, some of which record
    // what they find on the object, so it is not const.
    virtual TLTypeErrors GetCorrect();
    virtual void SetCorrect(int correct);
    virtual int GetDbTypeSrcLast() const;
    virtual void SetDbTypeSrcLast(int dbType);
    virtual int GetDbTypeSrcCur() const;
    virtual void SetDbTypeSrcCur(int dbType);
    virtual int GetAutoIncrMapped() const;
    virtual void SetAutoIncrMapped(int autoIncr);
    virtual int GetUnsignedMapped() const;
    virtual void SetUnsignedMapped(int isUnsigned);
    virtual int GetIndexOff() const;
    virtual void SetIndexOff(int indexOff);

    // Writes "Options" and "Common" into the serializer's current section.
    virtual void Serialize(CTLSerializer* serializer);
    // Reads them back (the factory is for containers creating children).
    // A missing section throws the serializer's exception; the values read
    // until then stay.
    virtual void UnSerialize(CTLSerializer* serializer, CTLClassFactory* factory);

    // Takes the other's attributes through its getters without calling any
    // setter; ID, SrcName, Checked and IsAlias stay.
    virtual void CopyFrom(CTLObjectInfo* other);

    // A new copy of the concrete class, owned by the caller; containers copy
    // only their selected children when selectedOnly is non-zero.
    virtual CTLObjectInfo* Clone(int selectedOnly) const = 0;
    // Equality as each concrete class defines it; drivers may compare values
    // whose comparison fills caches, so these are not const.
    virtual bool operator==(CTLObjectInfo& other) = 0;
    virtual bool operator!=(CTLObjectInfo& other) = 0;

    // The stored kind of value; the field description hides it with its own
    // computed one, so code that needs the stored member qualifies the call.
    int GetDataType() const { return DataType; }
    void SetDataType(int dataType) { DataType = dataType; }

    // Working flags of the query checks: whether a source or query has been
    // checked in the current walk, and whether a column is a query alias.
    int GetChecked() const { return Checked; }
    void SetChecked(int checked) { Checked = checked; }
    int GetIsAlias() const { return IsAlias; }

protected:
    CTLObjectInfo& operator=(const CTLObjectInfo&) = default;

    CString ID;
    CString SrcName;
    CString Type;
    CString TypeMapped;
    CString TypeMappedString;
    int Length = -1;
    int LengthMapped = -1;
    int Scale = 0;
    int ScaleMapped = 0;
    int DataType = 0;
    int State = 1;
    int Correct = 0;
    int DbTypeSrcLast = 0;
    int DbTypeSrcCur = 0;
    int AutoIncrMapped = 0;
    int UnsignedMapped = 0;
    int IndexOff = 0;
    CString Name;
    int Selected = 1;
    short LowerCase = 0;
    int Checked = 0; // working flag of the query checks
    int IsAlias = 0; // 1 only in query column aliases
};

class CTLSourceFildInfo;

// A row source (table or query) whose columns can be reached by ID,
// destination name or source name.
class CTLSourceInfo : public CTLObjectInfo {
public:
    CTLSourceInfo() = default;
    // The int is not used; the copy is that of CTLObjectInfo.
    CTLSourceInfo(const CTLSourceInfo& other, int unused = 0) : CTLObjectInfo(other) { (void)unused; }

    virtual CTLSourceFildInfo* GetFieldByID(const CString& id) = 0;
    virtual CTLSourceFildInfo* GetFieldByName(const CString& name) = 0;
    virtual CTLSourceFildInfo* GetFieldBySrcName(const CString& srcName) = 0;
    // The validation code of the source including its columns.
    virtual TLTypeErrors GetCorrectDeep(int requireAllFields) = 0;
};

// A column of a row source (table field or query column alias).
class CTLSourceFildInfo : public CTLObjectInfo {
public:
    CTLSourceFildInfo() = default;
    // The int is not used; the copy is that of CTLObjectInfo.
    CTLSourceFildInfo(const CTLSourceFildInfo& other, int unused = 0) : CTLObjectInfo(other) { (void)unused; }
};
