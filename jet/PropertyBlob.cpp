// Property blobs (LvProp of MSysObjects): the names chunk and the blocks of
// values of a table, its columns or the database, each value decoded by its
// stored type through the one typed-byte decoder.
// Relies on: PageFile (text), TypedBytes, FileLayout, NameRule.
// Guarantees: every length is checked against its chunk (CorruptData).
#include "DatabaseImpl.h"

#include "common/NameRule.h"
#include "storage/FileLayout.h"
#include "storage/TypedBytes.h"

#include <algorithm>

namespace jet {
namespace {

// A property value by its stored type; integer-typed values by their stored
// width (ColumnWidth is stored as 4 bytes under the Integer code), other
// fixed-size types only at their own size (NULL otherwise).
Value decodePropertyValue(const PageFile& file, std::uint8_t type, ByteView b) {
    Value v;
    const std::size_t n = b.size();
    const ColumnType t = static_cast<ColumnType>(type);
    switch (t) {
    case ColumnType::Boolean:
        if (n >= 1) v.data = b.u8(0) != 0;
        return v;
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::BigInt:
        if (n == 1 || n == 2 || n == 4 || n == 8) return readFixedValue(t, b, n);
        v.data = b.copy(0, n);
        return v;
    case ColumnType::Text:
    case ColumnType::Memo:
        v.data = file.decodeText(b);
        return v;
    default:
        break;
    }
    if (isFixedValueType(t)) {
        const std::size_t width = static_cast<std::size_t>(columnTypeFacts(type)->fixedSize);
        if (n == width) return readFixedValue(t, b, width);
        return v;
    }
    v.data = b.copy(0, n);
    return v;
}

} // namespace

DatabaseImpl::PropertyBlocks DatabaseImpl::parseProperties(ByteView blob) {
    PropertyBlocks out;
    if (blob.size() == 0) return out;
    if (blob.size() < 4 || !((blob.u8(0) == 'K' && blob.u8(1) == 'K' && blob.u8(2) == 'D') ||
                             (blob.u8(0) == 'M' && blob.u8(1) == 'R' && blob.u8(2) == '2')))
        corrupt("property blob has an unknown signature");
    std::vector<std::string> names;
    std::size_t pos = 4;
    while (pos < blob.size()) {
        std::uint32_t len = blob.u32(pos);
        std::uint16_t type = blob.u16(pos + 4);
        if (len < layout::kPropertyChunkHead || len > blob.size() - pos)
            corrupt("property blob chunk of bad length " + std::to_string(len));
        ByteView chunk = blob.sub(pos + layout::kPropertyChunkHead, len - layout::kPropertyChunkHead);
        if (type == layout::kPropertyNames) {
            names.clear();
            std::size_t p = 0;
            while (p < chunk.size()) {
                std::size_t nl = chunk.u16(p);
                names.push_back(file.decodeName(chunk.sub(p + 2, nl)));
                p += 2 + nl;
            }
        } else if (type <= layout::kPropertyBlockMax) {
            std::size_t nameLen = chunk.u16(4);
            std::string blockName = file.decodeName(chunk.sub(6, nameLen));
            std::vector<Property> props;
            std::size_t p = 6 + nameLen;
            while (p < chunk.size()) {
                std::size_t recLen = chunk.u16(p);
                const std::string of = "properties of '" + blockName + "': ";
                if (recLen < 8 || recLen > chunk.size() - p) corrupt(of + "a property record of bad length");
                Property prop;
                prop.ddlFlag = chunk.u8(p + 2);
                prop.dataType = chunk.u8(p + 3);
                std::size_t nameIndex = chunk.u16(p + 4);
                std::size_t dsize = chunk.u16(p + 6);
                if (nameIndex >= names.size()) corrupt(of + "a property names an unknown property name");
                prop.name = names[nameIndex];
                if (dsize > recLen - 8)
                    corrupt(of + "property '" + prop.name + "' is longer than its record");
                ByteView val = chunk.sub(p + 8, dsize);
                prop.raw = val.copy(0, dsize);
                prop.value = decodePropertyValue(file, prop.dataType, val);
                if (prop.name == "GUID" && dsize == 16) {
                    Guid g;
                    std::copy_n(val.data(), 16, g.bytes.begin());
                    prop.value.data = g;
                }
                props.push_back(std::move(prop));
                p += recLen;
            }
            // Access stores the object's own block without a name, and
            // not always first; a name is always a column's.
            std::vector<Property>* into = &out.own;
            if (!blockName.empty()) {
                auto slot = std::find_if(out.columns.begin(), out.columns.end(),
                                         [&](const auto& b) { return sameName(b.first, blockName); });
                if (slot == out.columns.end()) slot = out.columns.insert(out.columns.end(), {blockName, {}});
                into = &slot->second;
            }
            into->insert(into->end(), props.begin(), props.end());
        }
        pos += len;
    }
    return out;
}

void DatabaseImpl::attachProperties(TableDef& def, const TableInfo& info) {
    auto it = catalogById.find(info.objectId);
    if (it == catalogById.end()) return;
    const Bytes& blob = catalog[it->second].lvProp;
    if (blob.empty()) return;
    PropertyBlocks blocks;
    try {
        blocks = parseProperties(ByteView(blob.data(), blob.size(), "property blob"));
    } catch (const CorruptData& e) {
        corrupt("table '" + info.name + "': " + e.what());
    }
    for (Column& c : def.columns)
        for (const auto& [block, props] : blocks.columns)
            if (sameName(block, c.name)) {
                c.properties = props;
                break;
            }
    def.properties = std::move(blocks.own);
}

} // namespace jet
