// CTLQueryInfo: one stored query (view) of a database: its names and SQL
// text, the sources it reads, the columns it reads, its output-column
// aliases, its nested queries, its clauses as trees of select items, its
// union members, and the checks and column resolution that work on them.
//
// Relies on CTLSourceInfo for names and persistence, on the select-list
// classes (SelectItem, CTLAliasInfo, CFieldObject, CTLQueryUnionInfo) and on
// the owner CTLDatabaseInfo (not owned), through which every lookup of a
// source goes; without a database the lookups find nothing. The model never
// parses SQL: the maps, lists and trees are filled by the driver that reads
// a query, and every operation here works on whatever they hold.
//
// Guarantees: a query owns everything it holds except its database; copies
// are deep and complete. Nothing here throws. Queries may refer to each other
// in any shape, also in cycles (a damaged file, a driver's mistake): every
// walk that follows one query into another keeps the path it is on, and a
// query met again on that path answers as if it held nothing, so walks always
// end; a query reached again along a different path answers normally.
// One thread at a time per structure.
#pragma once

#include "CFieldObject.h"
#include "CTLAliasInfo.h"
#include "CTLObjectInfo.h"
#include "CTLQueryUnionInfo.h"
#include "OrderedMap.h"
#include "SelectItem.h"

#include <array>
#include <memory>
#include <vector>

class CTLDatabaseInfo;
class CTLTableInfo;

class CTLQueryInfo : public CTLSourceInfo {
public:
    static constexpr int ClauseCount = 6;
    static constexpr int SelectClause = 0; // the output columns of the query
    static constexpr int SourceClause = 1; // the sources, searched for qualifiers
    static constexpr int QueryClause = 4;  // items carrying queries this one depends on

    CTLQueryInfo();
    // A complete deep copy with the same ID and database; Mark and
    // SourceDBType start at 0. The int is not used.
    CTLQueryInfo(const CTLQueryInfo& other, int unused = 0);
    CTLQueryInfo& operator=(const CTLQueryInfo&) = delete;
    ~CTLQueryInfo() override;

    // The dependency check: field references, sources and nested queries.
    // Returns the code without storing it.
    TLTypeErrors GetCorrect() override;
    // A new copy by the copy constructor; the flag is not used.
    CTLQueryInfo* Clone(int selectedOnly) const override;
    // Queries are not compared: any two are equal.
    bool operator==(CTLObjectInfo& other) override;
    bool operator!=(CTLObjectInfo& other) override;

    // A query has no columns of its own to find by ID or destination name.
    CTLSourceFildInfo* GetFieldByID(const CString& id) override;
    CTLSourceFildInfo* GetFieldByName(const CString& name) override;
    // The field or alias the query exposes under that source name.
    CTLSourceFildInfo* GetFieldBySrcName(const CString& srcName) override;
    // GetCorrect; the flag is not used.
    TLTypeErrors GetCorrectDeep(int requireAllFields) override;

    // The SQL of the query for its engine; "" here, each driver its own.
    virtual CString BuildQuerySQL();
    virtual CString GetQueryText();
    // Writes the object attributes only; the int is not used.
    virtual void SerializeQuery(CTLSerializer* serializer, int unused);
    // Takes the customization of the same query from a stored structure.
    virtual void ConfigureFrom(CTLQueryInfo* other);
    // Also moves the queries it owns (nested, union members, carried by
    // items) that were on the same database, so a copied structure never
    // reaches back into the one it was copied from.
    virtual void SetDatabase(CTLDatabaseInfo* database);

    CTLDatabaseInfo* GetDatabase() const { return Database; }
    const CString& GetSQL() const { return SQL; }
    // Each CR LF becomes one blank, white space at the right end goes.
    void SetSQL(const CString& sql);

    DBTypes GetSourceDBType() const { return SourceDBType; }
    void SetSourceDBType(DBTypes type) { SourceDBType = type; }
    int GetMark() const { return Mark; }
    void SetMark(int mark) { Mark = mark; }
    void SetRange(int first, int second);
    void GetRange(int& first, int& second) const;
    int HasRange() const { return RangeSet; }
    int GetSQLReady() const { return SQLReady; }
    void SetSQLReady(int ready) { SQLReady = ready; }
    int GetOption1() const { return Option1; }
    void SetOption1(int value) { Option1 = value; }
    int GetOption2() const { return Option2; }
    void SetOption2(int value) { Option2 = value; }

    // Sets each source's value to the ID of the table or query of that
    // source name (nested queries first).
    void LinkSources();
    // Gives the queries carried by the clause items this query's database,
    // resolving kind 8 items in place.
    void ResolveClauses();
    // 1 when a column the query reads is missing or not selected.
    int CheckFieldReferences();
    // The deep check of the sources of another query, looked up through this
    // query's database: 1 for a missing or unselected source.
    int CheckSourcesOf(CTLQueryInfo* other);

    // Lookups through the owner database; letter case ignored.
    CTLSourceInfo* FindSource(const CString& srcName) const;
    CTLSourceInfo* FindSourceByID(const CString& id) const;
    CTLTableInfo* FindTableBySrcName(const CString& srcName) const;
    CTLQueryInfo* FindQueryBySrcName(const CString& srcName) const;
    // The field or alias that a source offers for the column; with an empty
    // source name every source is asked. A missing source records code 1.
    CTLSourceFildInfo* FindSourceField(const CString& srcName, const CString& column);
    CTLSourceFildInfo* FindColumnInSources(const CString& column);
    int HasSourceColumn(const CString& column);
    // 1 when the query, or a query it reads, has an alias whose name is the
    // name or the column; that query goes to found when it is given.
    int FindFieldInNestedQueries(CTLQueryInfo* query, const CString& name, const CString& column,
                                 CTLQueryInfo** found = nullptr);

    // Column resolution: fills the resolved names and schema of the field
    // references in the clauses from the structure being written.
    void ResolveAllColumns();
    void ResolveItemList(SelectItemList& list);
    void ResolveColumns(SelectItem* item);
    int ResolveThroughQuery(SelectItemField* item, CTLSourceInfo* source);
    int IsColumnOfSourceList(SelectItemField* item);
    // Searches a list for the reference: by column when byColumn is 1, else
    // by qualifier; intoAll lets the search enter every item. Returns the
    // matching name, "" when nothing matches; found receives the matching
    // field reference.
    CString ResolveColumnSourceInList(SelectItemList& list, SelectItemField* reference,
                                      SelectItemField*& found, int byColumn, int intoAll);
    CString ResolveColumnSource(SelectItem* item, SelectItemField* reference, SelectItemField*& found,
                                int byColumn, int intoAll);

    // Filled by the driver that reads the query. Keys of Aliases and
    // FieldRefs are the driver's own; Sources maps a source name to the ID of
    // the table or query once LinkSources has run.
    OrderedMap<std::unique_ptr<CTLAliasInfo>> Aliases;
    OrderedMap<CString> Sources;
    OrderedMap<std::unique_ptr<CFieldObject>> FieldRefs;
    std::vector<std::unique_ptr<CTLQueryInfo>> SubQueries;
    std::array<SelectItemList, ClauseCount> Clauses;
    std::unique_ptr<SelectItem> RootItem; // only its children are walked
    std::vector<std::unique_ptr<CTLQueryUnionInfo>> Unions;

protected:
    CTLDatabaseInfo* Database = nullptr; // not owned
    CString SQL;
    int Mark = 0;
    int RangeSet = 0;
    int SQLReady = 0;
    int RangeFirst = 0;
    int RangeSecond = 0;
    int Option1 = 0;
    int Option2 = 0;
    DBTypes SourceDBType = DB_NONE;

private:
    // The clauses in walking order: 0, 1, 2, the root item's children, 3, 5, 4.
    std::vector<SelectItemList*> ClausesInWalkOrder();
    CString SchemaText() const;
    void ResolveClausesIn(SelectItemList& list);
    CTLSourceFildInfo* FindSourceFieldOnce(const CString& srcName, const CString& column);
    CTLSourceFildInfo* GetFieldBySrcNameOnce(const CString& srcName);
    int FindFieldInNestedQueriesOnce(CTLQueryInfo* query, const CString& name, const CString& column,
                                     CTLQueryInfo** found);
    TLTypeErrors GetCorrectOnce();
    CString SearchSelectListOf(CTLQueryInfo* query, SelectItemField* reference, SelectItemField*& found,
                               int byColumn, int intoAll);
};
