// CTLMSSQLIndexInfo and CTLMSSQLIndexFieldInfo, with their Azure SQL
// subclasses: the SQL Server form of an index description with its
// primary-key, unique, clustered and filtered flags (and the one filter it
// makes and reads, GetUniqueWhereNotNull), and of its columns with
// their sort order and whether they are included (non-key) columns.
//
// Relies on the model. Owned by its table; one thread at a time.
#pragma once

#include "CTLIndexInfo.h"

class CTLMSSQLIndexFieldInfo : public CTLIndexFieldInfo {
public:
    CTLMSSQLIndexFieldInfo() = default;
    // order: 1 ascending, 0 descending; subPart: 0 the whole column, -1 an
    // included (non-key) column. The server has no prefix indexes, so a
    // positive prefix length (an Access text index) is taken as the whole
    // column rather than kept for a CREATE INDEX that would fail.
    CTLMSSQLIndexFieldInfo(const CString& fieldID, int order, int nullable, int subPart)
        : CTLIndexFieldInfo(fieldID), Order(order), Nullable(nullable), SubPart(subPart > 0 ? 0 : subPart) {}
    CTLMSSQLIndexFieldInfo* Clone() const override { return new CTLMSSQLIndexFieldInfo(*this); }
    DBTypes GetDBType() const override { return DB_MSSQL; }
    bool operator==(const CTLIndexFieldInfo& other) const override;
    bool operator!=(const CTLIndexFieldInfo& other) const override { return !(*this == other); }

    int GetOrder() const { return Order; }
    void SetOrder(int order) { Order = order; }
    int GetNULLable() const { return Nullable; }
    int GetSubPart() const { return SubPart; }
    void SetSubPart(int subPart) { SubPart = subPart > 0 ? 0 : subPart; }
    bool IsIncluded() const { return SubPart < 0; }

protected:
    int Order = 1;
    int Nullable = 1;
    int SubPart = 0;
};

class CTLMSSQLIndexInfo : public CTLIndexInfo {
public:
    CTLMSSQLIndexInfo() = default;
    CTLMSSQLIndexInfo(const CTLMSSQLIndexInfo& other) = default;
    DBTypes GetDBType() const override { return DB_MSSQL; }
    CTLMSSQLIndexInfo* Clone(int) const override { return new CTLMSSQLIndexInfo(*this); }
    int GetPrimaryKey() override { return PrimaryKey; }
    int GetUnique() override { return Unique; }
    void SetPrimaryKey(int value) override { PrimaryKey = value ? 1 : 0; }
    void SetUnique(int value) override { Unique = value ? 1 : 0; }
    int GetClustered() const { return Clustered; }
    void SetClustered(int value) { Clustered = value ? 1 : 0; }
    int GetFiltered() override { return Filtered; }
    void SetFiltered(int value) { Filtered = value ? 1 : 0; }
    // A unique index that binds only the rows whose key columns all hold a
    // value: it is made with a filter "WHERE <each key column that takes
    // NULL> IS NOT NULL", and a server index of exactly that filter reads
    // with this flag (and not Filtered). An Access unique index takes any
    // number of rows whose key columns are all NULL, where a plain server
    // one takes one; the server's filters know no OR, so an index of
    // several columns leaves out every row with a NULL in any of them: it
    // refuses no row Access takes, and no longer refuses two rows alike in
    // their other columns with a NULL in the same one (Access does).
    int GetUniqueWhereNotNull() const { return UniqueWhereNotNull; }
    void SetUniqueWhereNotNull(int value) { UniqueWhereNotNull = value ? 1 : 0; }

protected:
    int PrimaryKey = 0;
    int Unique = 0;
    int Clustered = 0;
    int Filtered = 0;
    int UniqueWhereNotNull = 0;
};

class CTLMSSQLAzureIndexFieldInfo : public CTLMSSQLIndexFieldInfo {
public:
    using CTLMSSQLIndexFieldInfo::CTLMSSQLIndexFieldInfo;
    CTLMSSQLAzureIndexFieldInfo* Clone() const override { return new CTLMSSQLAzureIndexFieldInfo(*this); }
    DBTypes GetDBType() const override { return DB_AZURE; }
};

class CTLMSSQLAzureIndexInfo : public CTLMSSQLIndexInfo {
public:
    CTLMSSQLAzureIndexInfo() = default;
    CTLMSSQLAzureIndexInfo(const CTLMSSQLIndexInfo& other) : CTLMSSQLIndexInfo(other) {}
    DBTypes GetDBType() const override { return DB_AZURE; }
    CTLMSSQLAzureIndexInfo* Clone(int) const override { return new CTLMSSQLAzureIndexInfo(*this); }
};
