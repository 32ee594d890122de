// CTLAliasInfo: one output column that a query exposes under an alias.
//
// Relies on CTLSourceFildInfo for its names and persistence and on
// SelectItem for the expression it names. Its source name is the alias, its
// ColumnName the source name of the column the alias stands for. It is the
// only model object whose IsAlias flag is 1. It owns its expression; copies
// are deep and keep the ID. One thread at a time.
#pragma once

#include "CTLObjectInfo.h"
#include "SelectItem.h"

#include <memory>

class CTLAliasInfo : public CTLSourceFildInfo {
public:
    CTLAliasInfo();
    // The attributes (same ID), a clone of the expression, ColumnName and
    // TableName.
    CTLAliasInfo(const CTLAliasInfo& other, int unused = 0);
    ~CTLAliasInfo() override;

    // A new copy; the flag is not used.
    CTLAliasInfo* Clone(int selectedOnly) const override;
    // Aliases are not compared: any two are equal.
    bool operator==(CTLObjectInfo& other) override;
    bool operator!=(CTLObjectInfo& other) override;

    // An alias has no columns of its own: always nullptr.
    virtual CTLSourceFildInfo* GetColumnByName(const CString& name);

    const CString& GetTableName() const { return TableName; }
    void SetTableName(const CString& name) { TableName = name; }
    const CString& GetColumnName() const { return ColumnName; }
    void SetColumnName(const CString& name) { ColumnName = name; }
    SelectItem* GetExpression() const { return Expression.get(); }
    void SetExpression(std::unique_ptr<SelectItem> expression) { Expression = std::move(expression); }

private:
    CString TableName;  // carried only
    CString ColumnName; // source name of the aliased column
    std::unique_ptr<SelectItem> Expression;
};
