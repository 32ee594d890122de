// Encoding property blobs (see PropertyBlobWriter.h and FORMAT.md, Property
// blobs). Relies on: PropertyBlobFormat (the framing), Value, FileLayout.
#include "PropertyBlobWriter.h"

#include "PropertyBlobFormat.h"

#include "common/Error.h"
#include "storage/ByteWriter.h"
#include "storage/FileLayout.h"
#include "storage/TextCodec.h"

#include <cstring>
#include <map>

namespace jet {

namespace {

// The four bytes every blob written here starts with, before its names chunk.
const char kSignature[4] = {'M', 'R', '2', '\0'};
// Chunk kinds of the value blocks: the table's own block, and one per column.
constexpr std::uint16_t kTableBlock = 0x00;
constexpr std::uint16_t kColumnBlock = 0x01;

// Names and text values are stored as the UCS-2 bytes encodeUcs2Text makes from the given UTF-8.
Bytes ucs2(const std::string& utf8) {
    return encodeUcs2Text(fromUtf8(utf8));
}

std::uint16_t length16(std::size_t n, const std::string& what) {
    // Any length a 16-bit field cannot hold is refused as InvalidArgument: 65535 passes, 65536
    // does not.
    if (n > 0xFFFF) throw Error(what + " is too long for a property blob", ErrorKind::InvalidArgument);
    return static_cast<std::uint16_t>(n);
}

// The stored bytes of `value` under `type`.
Bytes encodeValue(const std::string& name, std::uint8_t type, const Value& value) {
    // It is declared to return Bytes so that every case can end with return refuse(); it always
    // throws.
    auto refuse = [&]() -> Bytes {
        throw Error("property '" + name + "': the value cannot be stored as " + columnTypeName(type),
                    ErrorKind::InvalidArgument);
    };
    // The low n bytes of v, least significant first: 0x1234 with n = 2 gives 34 12.
    auto little = [](std::uint64_t v, int n) {
        Bytes out;
        for (int i = 0; i < n; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return out;
    };
    switch (static_cast<ColumnType>(type)) {
    case ColumnType::Boolean:
        if (const auto* b = std::get_if<bool>(&value.data))
            return Bytes{static_cast<std::uint8_t>(*b ? 1 : 0)};
        return refuse();
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long: {
        const auto* i = std::get_if<std::int64_t>(&value.data);
        if (!i) return refuse();
        const int n = type == static_cast<std::uint8_t>(ColumnType::Byte)      ? 1
                      : type == static_cast<std::uint8_t>(ColumnType::Integer) ? 2
                                                                               : 4;
        // Byte is unsigned in 1 byte (0 to 255). Integer and Long are signed in 2 and 4 bytes, so
        // Integer takes -32768 to 32767. A negative value keeps its low two's-complement bytes, so
        // -1 as Integer is stored as FF FF.
        const std::int64_t lo = n == 1 ? 0 : -(std::int64_t{1} << (8 * n - 1));
        const std::int64_t hi = n == 1 ? 255 : (std::int64_t{1} << (8 * n - 1)) - 1;
        if (*i < lo || *i > hi) return refuse();
        return little(static_cast<std::uint64_t>(*i), n);
    }
    case ColumnType::Text:
    case ColumnType::Memo:
        // A UTF-16 value goes through UTF-8 to the UCS-2 encoder, the same path that names take.
        if (const auto* s = std::get_if<std::u16string>(&value.data)) return ucs2(toUtf8(*s));
        return refuse();
    case ColumnType::Binary:
    case ColumnType::OLE:
        if (const auto* b = std::get_if<Bytes>(&value.data)) return *b;
        return refuse();
    case ColumnType::GUID:
        if (const auto* g = std::get_if<Guid>(&value.data)) return Bytes(g->bytes.begin(), g->bytes.end());
        return refuse();
    // Any other type code is refused, as is a value of the wrong kind for its type.
    default:
        return refuse();
    }
}

} // namespace

Property makeProperty(std::string name, std::uint8_t type, Value value, bool ddl) {
    Property p;
    // Encoding comes before the name is moved, because encodeValue names the property in its
    // refusal; a refused value throws before any Property is filled in.
    p.raw = encodeValue(name, type, value);
    p.name = std::move(name);
    p.dataType = type;
    p.ddlFlag = ddl ? 1 : 0;
    p.value = std::move(value);
    return p;
}

std::vector<Property> columnProperties(const Column& column, const std::optional<std::string>& defaultValue,
                                       bool required, bool allowZeroLength,
                                       const std::optional<std::string>& description) {
    std::vector<Property> out;
    constexpr auto kMemo = static_cast<std::uint8_t>(ColumnType::Memo);
    constexpr auto kText = static_cast<std::uint8_t>(ColumnType::Text);
    constexpr auto kYesNo = static_cast<std::uint8_t>(ColumnType::Boolean);
    // DefaultValue is kept as Memo text. Required is always listed, and the others only when they
    // apply, in this order.
    if (defaultValue) out.push_back(makeProperty("DefaultValue", kMemo, Value{fromUtf8(*defaultValue)}));
    out.push_back(makeProperty("Required", kYesNo, Value{required}));
    if (column.type() == ColumnType::Text || column.type() == ColumnType::Memo)
        out.push_back(makeProperty("AllowZeroLength", kYesNo, Value{allowZeroLength}));
    if (description) out.push_back(makeProperty("Description", kText, Value{fromUtf8(*description)}));
    return out;
}

std::vector<std::uint8_t> encodePropertyBlob(const std::vector<PropertyBlock>& blocks) {
    // Names are listed once, in the order they are first used.
    std::vector<std::string> names;
    // index maps each name to its position in names, and emplace succeeds only the first time a
    // name is seen. Blocks [Required, Description] and [Required, AllowZeroLength] give Required
    // 0, Description 1, AllowZeroLength 2.
    std::map<std::string, std::uint16_t> index;
    bool any = false;
    for (const PropertyBlock& block : blocks)
        for (const Property& p : block.properties) {
            any = true;
            if (index.emplace(p.name, static_cast<std::uint16_t>(names.size())).second)
                names.push_back(p.name);
        }
    // When no block holds a property there is no blob at all, even if blocks were given.
    if (!any) return {};

    Bytes blob(kSignature, kSignature + 4);
    Bytes nameChunk;
    for (const std::string& n : names) {
        const Bytes text = ucs2(n);
        length16(text.size(), "property name '" + n + "'");
        appendPropertyName(nameChunk, text);
    }
    appendPropertyChunk(blob, layout::kPropertyNames, nameChunk);

    for (const PropertyBlock& block : blocks) {
        // A block with no properties gets no chunk.
        if (block.properties.empty()) continue;
        // The table's block is stored with an empty name, whatever block.name holds.
        const Bytes name = block.table ? Bytes{} : ucs2(block.name);
        length16(name.size(), "column name '" + block.name + "'");
        Bytes chunk = propertyBlockHead(name);
        for (const Property& p : block.properties) {
            const Bytes raw =
                p.raw.empty() && !p.value.isNull() ? encodeValue(p.name, p.dataType, p.value) : p.raw;
            length16(layout::kPropertyRecordHead + raw.size(), "property '" + p.name + "'");
            // index.at cannot miss, because every property name was entered in the first pass.
            appendPropertyRecord(chunk, p.ddlFlag, p.dataType, index.at(p.name), raw);
        }
        appendPropertyChunk(blob, block.table ? kTableBlock : kColumnBlock, chunk);
    }
    return blob;
}

} // namespace jet
