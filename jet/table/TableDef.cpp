// Name lookups and well-known properties of table definitions (see
// TableDef.h). Relies on: NameRule.
#include "table/TableDef.h"

#include "common/NameRule.h"

namespace jet {

const Property* Column::property(std::string_view n) const {
    for (const Property& p : properties)
        if (sameName(p.name, n)) return &p;
    return nullptr;
}

namespace {
// A text property as UTF-8 (other stored types as their cell text); nullopt when absent.
std::optional<std::string> textProperty(const Column& c, std::string_view name) {
    const Property* p = c.property(name);
    if (!p) return std::nullopt;
    if (auto s = std::get_if<std::u16string>(&p->value.data)) return toUtf8(*s);
    return p->value.toText();
}
// A Yes/No property; absent or not stored as a boolean reads as No.
bool booleanProperty(const Column& c, std::string_view name) {
    const Property* p = c.property(name);
    const bool* b = p ? std::get_if<bool>(&p->value.data) : nullptr;
    return b && *b;
}
} // namespace

std::optional<std::string> Column::defaultValue() const {
    return textProperty(*this, "DefaultValue");
}

bool Column::required() const {
    return booleanProperty(*this, "Required");
}

bool Column::allowZeroLength() const {
    return booleanProperty(*this, "AllowZeroLength");
}

std::optional<std::string> Column::description() const {
    return textProperty(*this, "Description");
}

std::optional<std::string> TableDef::brokenRule(const std::vector<Value>& values) const {
    for (std::size_t i = 0; i < values.size() && i < columns.size(); ++i) {
        const Column& c = columns[i];
        const Value& v = values[i];
        // Made only for a refusal: every column of every row written passes here.
        const auto where = [&c] { return "column '" + c.name + "': "; };
        // Yes/No columns hold no NULL (it is stored as No), so Required never
        // refuses them.
        if (v.isNull() && c.required() && c.type() != ColumnType::Boolean)
            return where() + "a value is required (the column is Required)";
        // An absent Allow Zero Length property counts as No, the engine's own
        // default for a column made without it.
        const auto* text = std::get_if<std::u16string>(&v.data);
        const bool isText = c.type() == ColumnType::Text || c.type() == ColumnType::Memo;
        if (text && text->empty() && isText && !c.allowZeroLength())
            return where() + "a zero-length text is not allowed (Allow Zero Length is No)";
    }
    return std::nullopt;
}

const Column* TableDef::column(std::string_view n) const {
    for (const Column& c : columns)
        if (sameName(c.name, n)) return &c;
    return nullptr;
}

const LongValueMaps* TableDef::longValueMapsOf(int columnNumber) const {
    for (const LongValueMaps& m : longValueMaps)
        if (m.columnNumber == columnNumber) return &m;
    return nullptr;
}

} // namespace jet
