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
