// CTLAccessIndexInfo and CTLAccessIndexFieldInfo: the MS Access form of an
// index description with its primary-key, unique, clustered and ignore-nulls
// flags and its columns with their sort order; reading from and building of
// a catalog index, and the checks of the customization step.
//
// Flags keep the value they were given: read from the catalog, true is -1;
// set by a conversion, whatever it passed. Every test takes any non-zero
// value as true; equality compares the stored values.
//
// Relies on the model and on CTLAccessFieldInfo for the type codes of the
// columns it builds. Owned by its table; one thread at a time.
#pragma once

#include "AccessCatalogDefinition.h"
#include "CTLIndexInfo.h"

class CTLAccessIndexFieldInfo : public CTLIndexFieldInfo {
public:
    CTLAccessIndexFieldInfo() = default;
    CTLAccessIndexFieldInfo(const CString& fieldID, int order) : CTLIndexFieldInfo(fieldID), Order(order) {}
    CTLAccessIndexFieldInfo(const CTLAccessIndexFieldInfo& other) = default;
    CTLAccessIndexFieldInfo& operator=(const CTLAccessIndexFieldInfo& other) = default;

    // Non-zero ascending, 0 descending.
    int GetOrder() const { return Order; }
    void SetOrder(int order) { Order = order; }

    CTLAccessIndexFieldInfo* Clone() const override { return new CTLAccessIndexFieldInfo(*this); }
    DBTypes GetDBType() const override { return DB_ACCESS; }
    // The columns have already been matched by field; only the order is left.
    bool operator==(const CTLIndexFieldInfo& other) const override;
    bool operator!=(const CTLIndexFieldInfo& other) const override { return !(*this == other); }

protected:
    int Order = 1;
};

class CTLAccessIndexInfo : public CTLIndexInfo {
public:
    CTLAccessIndexInfo() = default;
    CTLAccessIndexInfo(const CTLAccessIndexInfo& other) = default;

    DBTypes GetDBType() const override { return DB_ACCESS; }
    TLTypeErrors GetCorrect() override;
    CTLAccessIndexInfo* Clone(int selectedOnly) const override;
    bool operator==(CTLObjectInfo& other) override;
    bool operator!=(CTLObjectInfo& other) override;

    int GetPrimaryKey() override { return PrimaryKey; }
    // An index that leaves NULL keys out is not unique for the rows it skips.
    int GetUnique() override { return IgnoreNulls ? 0 : Unique; }
    void SetPrimaryKey(int primaryKey) override { PrimaryKey = primaryKey; }
    void SetUnique(int unique) override { Unique = unique; }

    int GetClustered() const { return Clustered; }
    void SetClustered(int clustered) { Clustered = clustered; }
    int GetIgnoreNulls() const { return IgnoreNulls; }
    void SetIgnoreNulls(int ignoreNulls) { IgnoreNulls = ignoreNulls; }
    // 1 for an index the engine keeps behind a relationship: building the
    // relationship makes it, so the build of the index itself leaves it to
    // the key (it is built marked, and the catalog skips it). Read, never
    // saved.
    int GetForeignKey() const override { return ForeignKey; }
    void SetForeignKey(int foreignKey) { ForeignKey = foreignKey != 0; }

    static int GetBOOLForSortOrder(int sortOrder) { return sortOrder != ACCESS_SORT_DESCENDING; }
    static int GetBOOLForAllowNulls(int indexNulls) { return indexNulls == ACCESS_NULLS_IGNORE; }

    // Fills the description from a catalog index.
    void ADOXParseIndexInfo(const AccessIndexDefinition& index);
    // Appends the index to the table; FALSE, with nothing appended, without
    // an owner table or when a column's field is not in it.
    int ADOXBuildIndexInfo(AccessTableDefinition& table);

protected:
    int PrimaryKey = 0;
    int Unique = 0;
    int Clustered = 0;
    int IgnoreNulls = 0;
    int ForeignKey = 0;
};
