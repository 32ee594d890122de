// CTLAccessForeignKeyInfo and CTLAccessForeignKeyFieldInfo: the MS Access
// form of a foreign-key description: the catalog's key type and update and
// delete rules (seen by the model as ForeignActions), reading from and
// building of a catalog key, and the checks of the customization step.
//
// Rules: none 0, cascade 1, set NULL 2, set default 3, which the model sees
// as actions 0, 2, 3 and 4; any other rule reads as action 0 and any other
// action is written as rule 0.
//
// Relies on the model and on CTLAccessFieldInfo for the type codes of the
// columns it builds. Owned by its table; one thread at a time.
#pragma once

#include "AccessCatalogDefinition.h"
#include "CTLForeignKeyInfo.h"

class CTLAccessForeignKeyFieldInfo : public CTLForeignKeyFieldInfo {
public:
    CTLAccessForeignKeyFieldInfo() = default;
    CTLAccessForeignKeyFieldInfo(const CString& fieldID, const CString& refFieldID)
        : CTLForeignKeyFieldInfo(fieldID, refFieldID) {}
    CTLAccessForeignKeyFieldInfo(const CTLAccessForeignKeyFieldInfo& other) = default;
    CTLAccessForeignKeyFieldInfo& operator=(const CTLAccessForeignKeyFieldInfo& other) = default;

    CTLAccessForeignKeyFieldInfo* Clone() const override { return new CTLAccessForeignKeyFieldInfo(*this); }
    DBTypes GetDBType() const override { return DB_ACCESS; }
};

class CTLAccessForeignKeyInfo : public CTLForeignKeyInfo {
public:
    CTLAccessForeignKeyInfo() = default;
    CTLAccessForeignKeyInfo(const CTLAccessForeignKeyInfo& other) = default;

    DBTypes GetDBType() const override { return DB_ACCESS; }
    TLTypeErrors GetCorrect() override;
    CTLAccessForeignKeyInfo* Clone(int selectedOnly) const override;
    // Keys are never taken as equal: a key to be modified is always replaced.
    bool operator==(CTLObjectInfo& other) override;
    bool operator!=(CTLObjectInfo& other) override;

    ForeignActions GetActionUpdate() override { return GetForeignActionForRule(UpdateRule); }
    ForeignActions GetActionDelete() override { return GetForeignActionForRule(DeleteRule); }
    void SetActionUpdate(ForeignActions action) override { UpdateRule = GetRuleForForeignAction(action); }
    void SetActionDelete(ForeignActions action) override { DeleteRule = GetRuleForForeignAction(action); }

    int GetKeyType() const { return KeyType; }

    static ForeignActions GetForeignActionForRule(int rule);
    static int GetRuleForForeignAction(int action);

    // Fills the description from a catalog key.
    void ADOXParseRelationInfo(const AccessKeyDefinition& key);
    // Appends the key to the table; FALSE, with nothing appended, without an
    // owner table in a database, a referenced table, or a field of a pair.
    int ADOXBuildRelationInfo(AccessTableDefinition& table);

protected:
    int KeyType = ACCESS_KEY_FOREIGN;
    int UpdateRule = ACCESS_RULE_NONE;
    int DeleteRule = ACCESS_RULE_NONE;
};
