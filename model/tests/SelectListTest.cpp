// Tests of the select-list classes: the SQL texts of items, and copies of
// items, aliases and union members.
#include "QueryFixture.h"

#include <functional>

namespace {

using namespace queryfixture;

// One case of the field item's text: the resolved table and column, the quote pair, an optional
// first child, the text expected and a label for the trace.
struct ResolvedField {
    const char16_t* table;
    const char16_t* field;
    const char16_t* open;
    const char16_t* close;
    const char16_t* firstChild; // nullptr: no children
    const char* text;
    const char* why;
};

// Read together, the cases show that with both names set the children are ignored, and with only
// one name that name alone is quoted. With the column empty the first child decides: "*" appends
// ".*" to the table or prints alone, while any other child gives empty text.
const ResolvedField kFieldTexts[] = {
    {u"Orders", u"Price", u"[", u"]", nullptr, "[Orders].[Price]", "table and column, quoted"},
    {u"Orders", u"Price", u"", u"", nullptr, "Orders.Price", "no quotes"},
    {u"Orders", u"Price", u"\"", u"\"", u"*", "\"Orders\".\"Price\"",
     "children do not matter with both names"},
    {u"", u"Price", u"[", u"]", nullptr, "[Price]", "column alone"},
    {u"Orders", u"", u"[", u"]", nullptr, "[Orders]", "table alone"},
    {u"Orders", u"", u"[", u"]", u"*", "[Orders].*", "all columns of a table"},
    {u"Orders", u"", u"[", u"]", u"ID", "", "table with another first child"},
    {u"", u"", u"[", u"]", nullptr, "", "nothing resolved"},
    {u"", u"", u"[", u"]", u"*", "*", "bare star"},
    {u"", u"", u"[", u"]", u"ID", "", "nothing resolved, other child"},
};

TEST(SelectListTest, FieldItemTexts) {
    for (const ResolvedField& c : kFieldTexts) {
        SCOPED_TRACE(c.why);
        SelectItemField item;
        item.SetResolvedTable(c.table);
        item.SetResolvedField(c.field);
        item.SetQuoteOpen(c.open);
        item.SetQuoteClose(c.close);
        // A second child "more" always follows the given one, so the cases also show that only the
        // first child is looked at.
        if (c.firstChild) {
            item.AddItem(MakeItem(c.firstChild));
            item.AddItem(MakeItem(u"more"));
        }
        EXPECT_EQ(U8(item.GetText()), c.text);
    }
}

// Only the resolved names feed GetText: the source table, the source field and both aliases are
// set here, yet the text stays empty.
TEST(SelectListTest, SourceNamesNeverPrinted) {
    SelectItemField item;
    item.SetSrcTable(u"Orders");
    item.SetSrcField(u"Price");
    item.SetTableAlias(u"O");
    item.SetAlias(u"Cost");
    EXPECT_EQ(U8(item.GetText()), "");
}

// The tree is built through a function so that each run gets a fresh item owned by its own
// unique_ptr, while the case array itself stays const.
struct TreeText {
    std::function<std::unique_ptr<SelectItem>()> build;
    const char* fullText;
    const char* itemsText;
    const char* why;
};

// Builds an item whose name is passed as MakeItem's third argument, sets IsOperator as given, and
// adds one leaf child per entry of children, each made by MakeItem from that text.
std::unique_ptr<SelectItem> Node(const CString& name, int isOperator,
                                 std::initializer_list<const char16_t*> children) {
    auto item = MakeItem(CString(), 0, name);
    item->IsOperator = isOperator;
    for (const char16_t* child : children)
        item->AddItem(MakeItem(child));
    return item;
}

// The cases trace both printers. An operator puts its name between the first and last child with a
// blank on each side, so "AND" over a, b, c gives "a AND c". A call wraps all its children, joined
// by commas, in parentheses. GetItemsText joins every child's own text with commas.
TEST(SelectListTest, OperatorAndCallTexts) {
    const TreeText cases[] = {
        {[] {
             return Node(u"+", 1, {u"a", u"b"});
         },
         "a + b", "a,b", "operator between first and last child"},
        {[] {
             return Node(u"AND", 1, {u"a", u"b", u"c"});
         },
         "a AND c", "a,b,c", "operator skips middle children"},
        {[] {
             return Node(u"COUNT", 0, {u"x", u"y"});
         },
         "COUNT(x,y)", "x,y", "call over all children"},
        {[] { return Node(u"NOW", 0, {}); }, "NOW()", "", "call without arguments"},
        {[] { return Node(u"-", 1, {}); }, " - ", "", "operator without children prints empty sides"},
        {[] {
             // The child is a field item whose resolved names differ from its source names, so the
             // expected text shows that the parent prints the child's own text and not its source
             // names.
             auto sum = Node(u"SUM", 0, {});
             auto& price = AddFieldItem(sum->Items, u"Orders", u"Price");
             price.SetResolvedTable(u"orders_dst");
             price.SetResolvedField(u"price_dst");
             price.SetQuoteOpen(u"[");
             price.SetQuoteClose(u"]");
             return sum;
         },
         "SUM([orders_dst].[price_dst])", "[orders_dst].[price_dst]", "children print their own text"},
    };
    for (const TreeText& c : cases) {
        SCOPED_TRACE(c.why);
        std::unique_ptr<SelectItem> item = c.build();
        EXPECT_EQ(U8(item->GetFullText()), c.fullText);
        EXPECT_EQ(U8(item->GetItemsText()), c.itemsText);
    }
}

// Kind is checked after Clone and after the copy constructor alike: in this table 5 and 10 keep
// their value, while 7 and 0 both come back as 5.
TEST(SelectListTest, CopiesAreDeepAndKeepTheirClass) {
    const struct {
        int kind;
        int copiedKind;
    } kinds[] = {{5, 5}, {7, 5}, {10, 10}, {0, 5}};
    for (const auto& k : kinds) {
        SelectItemField item;
        item.Kind = k.kind;
        SCOPED_TRACE(k.kind);
        EXPECT_EQ(item.Clone()->Kind, k.copiedKind);
        EXPECT_EQ(SelectItemField(item).Kind, k.copiedKind);
    }

    SelectItem call;
    call.Name = u"SUM";
    call.Flag = true;
    call.Number = 7;
    call.Dependent = 1;
    call.SetQuoteOpen(u"[");
    AddFieldItem(call.Items, u"Orders", u"Price").SetResolvedField(u"Price");
    call.Items.push_back(nullptr); // an empty entry is left out of copies
    // The null entry is dropped, so exactly one child remains, and it must be a new object rather
    // than the original's child.
    std::unique_ptr<SelectItem> copy = call.Clone();
    ASSERT_EQ(copy->Items.size(), 1u);
    EXPECT_NE(copy->Items[0].get(), call.Items[0].get());
    auto* field = dynamic_cast<SelectItemField*>(copy->Items[0].get());
    ASSERT_NE(field, nullptr) << "a child keeps its class";
    EXPECT_EQ(U8(field->GetSrcTable()), "Orders");
    EXPECT_TRUE(copy->Flag);
    EXPECT_EQ(copy->Number, 7);
    EXPECT_EQ(copy->Dependent, 1);
    EXPECT_EQ(U8(copy->QuoteOpen), "[");

    // The sub-query item owns its query; the clone must hold a separate query object of the same
    // class, with the same SQL and the same clause contents.
    auto inner = std::make_unique<CTestQueryInfo>();
    inner->SetSQL(u"SELECT 1");
    AddFieldItem(inner->Clauses[0], u"T", u"C");
    SelectItemSubQuery sub(std::move(inner));
    sub.Kind = 6;
    std::unique_ptr<SelectItem> subCopy = sub.Clone();
    ASSERT_NE(subCopy->GetQuery(), nullptr);
    EXPECT_NE(subCopy->GetQuery(), sub.GetQuery());
    EXPECT_EQ(U8(subCopy->GetQuery()->GetSQL()), "SELECT 1");
    EXPECT_EQ(subCopy->GetQuery()->Clauses[0].size(), 1u);
    EXPECT_EQ(subCopy->GetQuery()->GetDBType(), DB_TEST) << "the carried query keeps its class";
    EXPECT_NE(dynamic_cast<SelectItemSubQuery*>(subCopy.get()), nullptr);

    SelectItemUnion unionItem(std::make_unique<CTestQueryInfo>());
    EXPECT_NE(dynamic_cast<SelectItemUnion*>(unionItem.Clone().get()), nullptr);

    // The second constructor argument becomes the member's Mode; the copy must hold a distinct
    // query object that keeps the original's ID.
    CTLQueryUnionInfo member(std::make_unique<CTestQueryInfo>(), 3);
    CTLQueryUnionInfo memberCopy(member);
    EXPECT_EQ(memberCopy.Mode, 3);
    ASSERT_NE(memberCopy.Query, nullptr);
    EXPECT_NE(memberCopy.Query.get(), member.Query.get());
    EXPECT_EQ(memberCopy.Query->GetID(), member.Query->GetID());
}

// Reads the alias flag that the base keeps without an accessor.
struct AliasFlag : CTLObjectInfo {
    // Naming the member through the derived class passes the protected-access check, yet the
    // resulting pointer has the type of a CTLObjectInfo member, so it can be applied to any object
    // of the base, aliases and fields alike.
    static int Of(const CTLObjectInfo& object) { return object.*(&AliasFlag::IsAlias); }
};

// Clone(1) here must keep the ID, the three names and the flag, and give an expression that is a
// new tree printing the same "Price * 2"; the clone still compares equal to its source.
TEST(SelectListTest, AliasCloneCarriesExpressionAndFlag) {
    CTLAliasInfo alias;
    alias.SetSrcName(u"Cost");
    alias.SetColumnName(u"Price");
    alias.SetTableName(u"Orders");
    auto expression = Node(u"*", 1, {u"Price", u"2"});
    alias.SetExpression(std::move(expression));
    EXPECT_EQ(AliasFlag::Of(alias), 1);

    std::unique_ptr<CTLAliasInfo> clone(alias.Clone(1));
    EXPECT_EQ(AliasFlag::Of(*clone), 1);
    EXPECT_EQ(clone->GetID(), alias.GetID());
    EXPECT_EQ(U8(clone->GetSrcName()), "Cost");
    EXPECT_EQ(U8(clone->GetColumnName()), "Price");
    EXPECT_EQ(U8(clone->GetTableName()), "Orders");
    ASSERT_NE(clone->GetExpression(), nullptr);
    EXPECT_NE(clone->GetExpression(), alias.GetExpression());
    EXPECT_EQ(U8(clone->GetExpression()->GetFullText()), "Price * 2");
    EXPECT_TRUE(*clone == alias);
    EXPECT_FALSE(*clone != alias);
    // Looking a column up by name on the alias gives nullptr, even for the alias's own column
    // name.
    EXPECT_EQ(clone->GetColumnByName(u"Price"), nullptr);

    // A field object made directly reports the flag as 0.
    CTestFieldInfo field;
    EXPECT_EQ(AliasFlag::Of(field), 0) << "only aliases carry the flag";
}

} // namespace
