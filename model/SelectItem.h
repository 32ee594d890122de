// SelectItem: one node of a query's clause trees, with the field reference
// SelectItemField and the two items that carry a query of their own,
// SelectItemSubQuery and SelectItemUnion.
//
// Relies on CString; the query an item carries is a CTLQueryInfo, known here
// only by declaration. The trees are built by the driver that takes a query's
// definition apart; the model only walks them, completes the resolved names
// of field references and prints items as SQL text. An item owns its
// children and the query it carries; copies are deep. One thread at a time.
#pragma once

#include "CString.h"

#include <memory>
#include <vector>

class CTLQueryInfo;
class SelectItem;

using SelectItemList = std::vector<std::unique_ptr<SelectItem>>;

// Kind codes the model acts on; drivers may use any other code for plain
// nodes, which are only walked.
enum SelectItemKinds : int {
    SELECT_ITEM_NOT_SEARCHED = 4,   // a call the select-list searches do not enter unless named "ALIAS"
    SELECT_ITEM_FIELD = 5,          // field, table or "all columns" reference
    SELECT_ITEM_SUBQUERY = 6,       // carries a nested query
    SELECT_ITEM_RESOLVED_QUERY = 8, // carries a query resolved in place before a view is written
    SELECT_ITEM_CHECKED_FIELD =
        10, // field reference whose first child goes once CheckField is a known column
};

class SelectItem {
public:
    SelectItem() = default;
    // Copies the attributes and clones every child (empty entries are left out).
    SelectItem(const SelectItem& other);
    SelectItem& operator=(const SelectItem&) = delete;
    virtual ~SelectItem();

    // A new copy of the item's own class, with all its children.
    virtual std::unique_ptr<SelectItem> Clone() const;
    // The item's own text; a field reference prints its resolved names.
    virtual CString GetText() const;
    // An operator between its first and last child ("a + b"), otherwise a
    // call over all children ("COUNT(x,y)").
    virtual CString GetFullText() const;
    // The query an item of kind 6 or 8 carries; nullptr for every other item.
    virtual CTLQueryInfo* GetQuery() const { return nullptr; }

    // The GetText of each child, joined by "," without blanks.
    CString GetItemsText() const;

    void SetQuoteOpen(const CString& quote) { QuoteOpen = quote; }
    void SetQuoteClose(const CString& quote) { QuoteClose = quote; }

    // Appends a child and returns it, for the code that builds a tree.
    SelectItem* AddItem(std::unique_ptr<SelectItem> item);

    bool Flag = false; // carried by copies; the model does not read it
    CString Name;      // function or operator name, or "ALIAS"
    int Number = 0;    // carried by copies; the model does not read it
    CString Text;
    int Kind = 0;
    int IsOperator = 0; // stands between its first and its last child
    CString QuoteOpen;
    CString QuoteClose;
    int Dependent = 0; // the column is an alias of another query
    SelectItemList Items;
};

class SelectItemField : public SelectItem {
public:
    SelectItemField() { Kind = SELECT_ITEM_FIELD; }
    // Kind 10 stays 10; every other kind becomes 5.
    SelectItemField(const SelectItemField& other);

    std::unique_ptr<SelectItem> Clone() const override;
    CString GetText() const override;

    const CString& GetSrcTable() const { return SrcTable; }
    void SetSrcTable(const CString& value) { SrcTable = value; }
    const CString& GetSrcField() const { return SrcField; }
    void SetSrcField(const CString& value) { SrcField = value; }
    const CString& GetResolvedTable() const { return ResolvedTable; }
    void SetResolvedTable(const CString& value) { ResolvedTable = value; }
    const CString& GetResolvedField() const { return ResolvedField; }
    void SetResolvedField(const CString& value) { ResolvedField = value; }
    const CString& GetTableAlias() const { return TableAlias; }
    void SetTableAlias(const CString& value) { TableAlias = value; }
    const CString& GetCheckField() const { return CheckField; }
    void SetCheckField(const CString& value) { CheckField = value; }
    const CString& GetAlias() const { return Alias; }
    void SetAlias(const CString& value) { Alias = value; }
    const CString& GetSchema() const { return Schema; }
    void SetSchema(const CString& value) { Schema = value; }

private:
    CString SrcTable;      // qualifier as the definition gives it
    CString SrcField;      // column as the definition gives it; "*" for all
    CString ResolvedTable; // name of the table or query in the database being written
    CString ResolvedField;
    CString TableAlias; // stands for ResolvedTable of an unqualified reference
    CString CheckField;
    CString Alias; // output name in its select list
    CString Schema;
};

// An item that stands for a nested query (kind 6) or a union member (kind 8,
// set by the driver). It always carries a query; a copy clones it.
class SelectItemSubQuery : public SelectItem {
public:
    explicit SelectItemSubQuery(std::unique_ptr<CTLQueryInfo> query);
    SelectItemSubQuery(const SelectItemSubQuery& other);
    ~SelectItemSubQuery() override;

    std::unique_ptr<SelectItem> Clone() const override;
    CTLQueryInfo* GetQuery() const override { return Query.get(); }

    std::unique_ptr<CTLQueryInfo> Query;
};

class SelectItemUnion : public SelectItem {
public:
    explicit SelectItemUnion(std::unique_ptr<CTLQueryInfo> query);
    SelectItemUnion(const SelectItemUnion& other);
    ~SelectItemUnion() override;

    std::unique_ptr<SelectItem> Clone() const override;
    CTLQueryInfo* GetQuery() const override { return Query.get(); }

    std::unique_ptr<CTLQueryInfo> Query;
};
