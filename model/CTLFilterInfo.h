// CTLFilterInfo and CTLFilterItemInfo: the row filter of a table, a list of
// conditions on columns joined with AND and OR, or a free SQL text that
// replaces the generated row query.
//
// Relies on CTLVariant for the compared values, on the serializer for
// persistence and on the class factory to create an engine's conditions when
// a stored filter is read. Both classes are abstract: each engine writes the
// WHERE text in its own syntax. A filter owns its conditions; a condition
// holds its value by copy and points at its field (when it has one) without
// owning it. Used by one thread at a time.
#pragma once

#include "CString.h"
#include "CTLVariant.h"
#include "TLTypes.h"

#include <memory>
#include <vector>

class CTLSerializer;
class CTLClassFactory;
class CTLFieldInfo;

class CTLFilterItemInfo {
public:
    CTLFilterItemInfo() = default;
    // Copies the value (payload included) and the field link.
    CTLFilterItemInfo(const CTLFilterItemInfo& other);
    // A null value pointer leaves the condition's value NULL.
    CTLFilterItemInfo(const CString& fieldID, int condition, const CTLVariant* value, int conditionAdd);
    virtual ~CTLFilterItemInfo();

    // The condition as WHERE text in the engine's syntax.
    virtual CString BuildQuery() const = 0;
    virtual void Serialize(CTLSerializer* serializer);
    // A missing "Value" section throws the serializer's exception.
    virtual void UnSerialize(CTLSerializer* serializer);
    // A copy of the engine's own class, owned by the caller.
    virtual CTLFilterItemInfo* Clone() const = 0;

    void Set(const CString& fieldID, int condition, const CTLVariant* value, int conditionAdd);
    CString& GetFieldID() { return FieldID; }
    const CString& GetFieldID() const { return FieldID; }
    void SetFieldID(const CString& fieldID) { FieldID = fieldID; }
    int GetCondition() const { return Condition; }
    void SetCondition(int condition) { Condition = condition; }
    int GetConditionAdd() const { return ConditionAdd; }
    void SetConditionAdd(int conditionAdd) { ConditionAdd = conditionAdd; }
    CTLVariant* GetValue() { return &Value; }
    const CTLVariant* GetValue() const { return &Value; }
    // A null pointer makes the value NULL.
    void SetValue(const CTLVariant* value);
    CTLFieldInfo* GetField() const { return Field; }
    void SetField(CTLFieldInfo* field) { Field = field; }

protected:
    CTLFilterItemInfo& operator=(const CTLFilterItemInfo&) = delete;

    CString FieldID;               // the tested column as the driver writes it
    int Condition = 0;             // TLFilterOperation
    int ConditionAdd = 0;          // TLFilterCombinator; ignored for the first condition
    CTLVariant Value;              // NULL at first
    CTLFieldInfo* Field = nullptr; // run-time link only, not owned, never saved
};

class CTLFilterInfo {
public:
    CTLFilterInfo() = default;
    // Owns copies of the other's conditions.
    CTLFilterInfo(const CTLFilterInfo& other);
    virtual ~CTLFilterInfo();

    virtual DBTypes GetDBType() const = 0;
    // The conditions as one WHERE text (without the word WHERE).
    virtual CString BuildQuery() const = 0;
    virtual void Serialize(CTLSerializer* serializer);
    // Replaces the conditions with those stored; a condition section the
    // factory cannot serve is skipped.
    virtual void UnSerialize(CTLSerializer* serializer, CTLClassFactory* factory);
    // A copy of the engine's own class, owned by the caller.
    virtual CTLFilterInfo* Clone() const = 0;

    void ClearItems();
    CString GetSQLQuery() const { return SQLQuery; }
    void SetSQLQuery(const CString& sql) { SQLQuery = sql; }
    int GetUseSQLQuery() const { return UseSQLQuery; }
    void SetUseSQLQuery(int use) { UseSQLQuery = use; }

    // The conditions in the order in which they join; the model, the engine
    // and the drivers append, walk and remove them directly.
    std::vector<std::unique_ptr<CTLFilterItemInfo>> Items;

protected:
    CTLFilterInfo& operator=(const CTLFilterInfo&) = delete;

    CString SQLQuery;
    int UseSQLQuery = 0;
};
