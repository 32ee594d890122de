// ConvertObjects: what the five structure converters share: the one creator
// of destination objects by engine kind, the checked casts, and the report
// of an object a conversion leaves out.
//
// Relies on the class factory for every kind it serves. The MS Access kind
// has no entry in the engine registry yet, so the creator makes the Access
// driver's descriptions itself for that kind; once the factory serves it,
// the factory's objects are taken. Index columns and key pairs are made here
// by kind for every engine, as the factory has no operation for them.
// Ownership: every New* returns a new object owned by the caller, or nullptr
// for a kind it cannot serve. Reports go to the platform's message hook (the
// program shows them, a headless run logs them) and may come from any thread.
#pragma once

#include "CString.h"
#include "TLTypes.h"

#include <map>
#include <memory>

class CTLDatabaseInfo;
class CTLTableInfo;
class CTLFieldInfo;
class CTLIndexInfo;
class CTLIndexFieldInfo;
class CTLForeignKeyInfo;
class CTLForeignKeyFieldInfo;

namespace tessel_convert {

// What a converter throws when handed no object.
inline const CString kNullPointer(u"Memory error!!! NULL pointer.");

CTLDatabaseInfo* NewDatabaseInfo(DBTypes kind);
CTLTableInfo* NewTableInfo(DBTypes kind);
CTLFieldInfo* NewFieldInfo(DBTypes kind);
CTLIndexInfo* NewIndexInfo(DBTypes kind);
CTLForeignKeyInfo* NewForeignKeyInfo(DBTypes kind);
// order: nonzero ascending; nullable and subPart are read by the server
// engines only.
CTLIndexFieldInfo* NewIndexField(DBTypes kind, const CString& fieldID, int order, int nullable, int subPart);
CTLForeignKeyFieldInfo* NewForeignKeyField(DBTypes kind, const CString& fieldID, const CString& refFieldID);

// The object as T when its own engine kind is the one named and its class is
// T; otherwise nullptr. A null object gives nullptr.
template <typename T, typename S> T* AsKind(S* object, DBTypes kind) {
    if (!object || object->GetDBType() != kind) return nullptr;
    return dynamic_cast<T*>(object);
}

// The made object as T when it is of kind and class T; otherwise the object
// is deleted and nullptr returned.
template <typename T, typename S> std::unique_ptr<T> Made(S* object, DBTypes kind) {
    std::unique_ptr<S> owned(object);
    T* typed = AsKind<T>(owned.get(), kind);
    if (!typed) return nullptr;
    owned.release();
    return std::unique_ptr<T>(typed);
}

// A field whose type has no counterpart in the destination, left out.
void ReportLeftOutField(const CString& table, const CString& field, const CString& type);
// True for an Access field whose values the source computes from an
// expression; a converted column is a plain one, which the report says.
bool IsCalculatedField(CTLFieldInfo& field);
void ReportNoLongerCalculated(const CString& table, CTLFieldInfo& field);
// An Access field the source computes made a plain column of its type that
// takes the values as read - the empty text included, which a calculated
// text column gives for empty operands - and reported. Nothing for any
// other field.
void MakeCalculatedFieldPlain(CTLFieldInfo& field, const CString& table);
// The same for every field of an Access table.
void MakeCalculatedFieldsPlain(CTLTableInfo& table);
// An index or foreign key left out because it names such a field.
void ReportLeftOutIndex(const CString& table, const CString& index, const CString& field,
                        const CString& type);
void ReportLeftOutForeignKey(const CString& table, const CString& key, const CString& field,
                             const CString& type);
// A field's default that the destination cannot hold, left out (the field
// is made without it).
void ReportLeftOutDefault(const CString& table, const CString& field, const CString& value);
// A unique index made without its uniqueness, and why.
void ReportIndexNotUnique(const CString& table, const CString& index, const CString& why);

} // namespace tessel_convert

namespace tessel_convert {

// A field a conversion left out: its name and source type, by field ID.
struct LeftOutField {
    CString Name;
    CString Type;
};
using LeftOutFields = std::map<CString, LeftOutField>;

// Removes from the table every index with a column, and every foreign key
// with a pair (own or referenced field), that names a left-out field, and
// reports each. A narrowed unique index or key would refuse rows the source
// holds, so the whole object goes.
void LeaveOutObjectsNaming(CTLTableInfo& table, const LeftOutFields& leftOut);

} // namespace tessel_convert
