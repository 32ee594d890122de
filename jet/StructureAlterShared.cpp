// What the changes to existing tables share (see StructureAlterShared.h).
#include "StructureAlterShared.h"

#include "common/NameRule.h"
#include "storage/FileLayout.h"

namespace jet {

namespace {

int columnPosition(const TableDef& def, std::string_view name) {
    const Column* c = def.column(name);
    return c ? c->position : -1;
}

} // namespace

SystemRows::SystemRows(DatabaseImpl& d, std::string_view table) : d_(d) {
    info_ = d_.systemTable(table);
    if (info_ && info_->kind != TableKind::System) info_ = nullptr;
    if (info_) def_ = &d_.localDef(*info_);
}

int SystemRows::column(std::string_view name) const {
    const int at = def_ ? columnPosition(*def_, name) : -1;
    if (at < 0 && def_)
        d_.fail("system table '" + info_->name + "' lacks its column '" + std::string(name) + "'");
    return at;
}

TableWriter& SystemRows::writer() {
    if (!writer_) writer_ = std::make_unique<TableWriter>(d_.file, *def_);
    return *writer_;
}

std::string rowText(const Value& v) {
    if (const auto* s = std::get_if<std::u16string>(&v.data)) return toUtf8(*s);
    return v.isNull() ? std::string() : v.toText();
}

std::int64_t rowInteger(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v.data)) return *i;
    return 0;
}

void editTableProperties(DatabaseImpl& d, std::int32_t objectId, const std::function<bool(RawBlob&)>& edit) {
    SystemRows objects(d, "MSysObjects");
    const int cId = objects.column("Id"), cProp = objects.column("LvProp");
    for (SystemRows::Row& row : objects.rows([&](const std::vector<Value>& v) {
             return rowInteger(v[static_cast<std::size_t>(cId)]) == objectId;
         })) {
        Value& prop = row.values[static_cast<std::size_t>(cProp)];
        const Bytes* blob = std::get_if<Bytes>(&prop.data);
        RawBlob raw = blob && !blob->empty() ? readRawBlob(*blob) : emptyRawBlob();
        if (!edit(raw)) return;
        const Bytes now = writeRawBlob(raw);
        prop = now.empty() ? Value{} : Value{now};
        objects.update(row.at, std::move(row.values));
    }
}

const TableInfo& localUserTable(DatabaseImpl& d, std::string_view name, const char* what) {
    const TableInfo& info = d.table(name);
    if (info.kind == TableKind::System)
        d.fail("table '" + info.name + "' is a system table; " + what, ErrorKind::Unsupported);
    if (info.kind != TableKind::User)
        d.fail("table '" + info.name + "' is a linked table; " + what + " in its own file",
               ErrorKind::Unsupported);
    return info;
}

void refuseComplexColumns(DatabaseImpl& d, const TableDef& def, const char* what) {
    for (const Column& c : def.columns)
        if (c.type() == ColumnType::Complex || c.type() == ColumnType::Attachment)
            d.fail("table '" + def.name + "' has attachment or multi-value column '" + c.name +
                       "', whose hidden " + "tables this engine does not change; " + what,
                   ErrorKind::Unsupported);
}

void checkObjectName(DatabaseImpl& d, const std::string& kind, const std::string& name) {
    const std::u16string s = fromUtf8(name);
    bool ok = !s.empty() && s.size() <= layout::kMaxNameChars && s.front() != u' ';
    for (char16_t c : s)
        if (c < 0x20 || c == u'.' || c == u'!' || c == u'`' || c == u'[' || c == u']') ok = false;
    if (!ok)
        d.fail(kind + " name '" + name +
                   "' is not allowed: 1 to 64 characters, no leading blank, none of . ! ` [ ] or control "
                   "characters",
               ErrorKind::InvalidArgument);
}

} // namespace jet
