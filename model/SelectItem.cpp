// SelectItem and its subclasses: copying, ownership and the SQL texts of the
// items of a query's clause trees.
//
// Relies on CTLQueryInfo for the queries that sub-query and union items
// carry (cloned with their items). Printing never fails: a missing child or
// name prints as the empty text.
#include "SelectItem.h"

#include "CTLQueryInfo.h"

namespace {

const CString kStar(u"*");

// The text of the first child, or nothing when there is no (usable) first child.
const SelectItem* FirstChild(const SelectItem& item) {
    return item.Items.empty() ? nullptr : item.Items.front().get();
}

CString ChildText(const SelectItem* child) {
    return child ? child->GetText() : CString();
}

} // namespace

SelectItem::SelectItem(const SelectItem& other)
    : Flag(other.Flag), Name(other.Name), Number(other.Number), Text(other.Text), Kind(other.Kind),
      IsOperator(other.IsOperator), QuoteOpen(other.QuoteOpen), QuoteClose(other.QuoteClose),
      Dependent(other.Dependent) {
    for (const auto& child : other.Items)
        if (child) Items.push_back(child->Clone());
}

SelectItem::~SelectItem() = default;

std::unique_ptr<SelectItem> SelectItem::Clone() const {
    return std::make_unique<SelectItem>(*this);
}

CString SelectItem::GetText() const {
    return Text;
}

CString SelectItem::GetFullText() const {
    CString text;
    if (IsOperator) {
        const SelectItem* first = FirstChild(*this);
        const SelectItem* last = Items.empty() ? nullptr : Items.back().get();
        text.Format(u"%s %s %s", ChildText(first), Name, ChildText(last));
    } else {
        text.Format(u"%s(%s)", Name, GetItemsText());
    }
    return text;
}

CString SelectItem::GetItemsText() const {
    CString text;
    for (size_t i = 0; i < Items.size(); ++i) {
        if (i > 0) text += u',';
        text += ChildText(Items[i].get());
    }
    return text;
}

SelectItem* SelectItem::AddItem(std::unique_ptr<SelectItem> item) {
    Items.push_back(std::move(item));
    return Items.back().get();
}

SelectItemField::SelectItemField(const SelectItemField& other)
    : SelectItem(other), SrcTable(other.SrcTable), SrcField(other.SrcField),
      ResolvedTable(other.ResolvedTable), ResolvedField(other.ResolvedField), TableAlias(other.TableAlias),
      CheckField(other.CheckField), Alias(other.Alias), Schema(other.Schema) {
    Kind = other.Kind == SELECT_ITEM_CHECKED_FIELD ? SELECT_ITEM_CHECKED_FIELD : SELECT_ITEM_FIELD;
}

std::unique_ptr<SelectItem> SelectItemField::Clone() const {
    return std::make_unique<SelectItemField>(*this);
}

// Only the resolved names are printed: the source names belong to the
// database the query was read from, not to the one it is written to.
CString SelectItemField::GetText() const {
    CString text;
    const SelectItem* first = FirstChild(*this);
    const bool firstIsStar = first && first->Text == kStar;
    if (!ResolvedTable.IsEmpty() && !ResolvedField.IsEmpty()) {
        text.Format(u"%s%s%s.%s%s%s", QuoteOpen, ResolvedTable, QuoteClose, QuoteOpen, ResolvedField,
                    QuoteClose);
    } else if (!ResolvedField.IsEmpty()) {
        text.Format(u"%s%s%s", QuoteOpen, ResolvedField, QuoteClose);
    } else if (!ResolvedTable.IsEmpty()) {
        if (Items.empty())
            text.Format(u"%s%s%s", QuoteOpen, ResolvedTable, QuoteClose);
        else if (firstIsStar)
            text.Format(u"%s%s%s.%s", QuoteOpen, ResolvedTable, QuoteClose, kStar);
    } else if (firstIsStar) {
        text = kStar;
    }
    return text;
}

SelectItemSubQuery::SelectItemSubQuery(std::unique_ptr<CTLQueryInfo> query) : Query(std::move(query)) {}

SelectItemSubQuery::SelectItemSubQuery(const SelectItemSubQuery& other)
    : SelectItem(other), Query(other.Query ? other.Query->Clone(0) : nullptr) {}

SelectItemSubQuery::~SelectItemSubQuery() = default;

std::unique_ptr<SelectItem> SelectItemSubQuery::Clone() const {
    return std::make_unique<SelectItemSubQuery>(*this);
}

SelectItemUnion::SelectItemUnion(std::unique_ptr<CTLQueryInfo> query) : Query(std::move(query)) {}

SelectItemUnion::SelectItemUnion(const SelectItemUnion& other)
    : SelectItem(other), Query(other.Query ? other.Query->Clone(0) : nullptr) {}

SelectItemUnion::~SelectItemUnion() = default;

std::unique_ptr<SelectItem> SelectItemUnion::Clone() const {
    return std::make_unique<SelectItemUnion>(*this);
}
