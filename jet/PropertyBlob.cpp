// Property blobs (LvProp of MSysObjects): the names chunk and the blocks of
// values of a table, its columns or the database, each value decoded by its
// stored type through the one typed-byte decoder.
// Relies on: PropertyBlobFormat (the framing), PageFile (text), TypedBytes,
// FileLayout, NameRule.
// Guarantees: every length is checked against its chunk (CorruptData).
#include "DatabaseImpl.h"
#include "PropertyBlobFormat.h"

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
    // Each column's block by its name (a table with many columns has as
    // many blocks).
    NameIndex columnBlocks;
    forEachPropertyChunk(blob, [&](std::uint16_t type, ByteView chunk) {
        if (type == layout::kPropertyNames) {
            names.clear();
            for (const ByteView name : propertyNameList(chunk))
                names.push_back(file.decodeName(name));
        } else if (type <= layout::kPropertyBlockMax) {
            const PropertyBlockChunk block = propertyBlock(chunk);
            const std::string blockName = file.decodeName(block.name);
            std::vector<Property> props;
            const std::string of = "properties of '" + blockName + "': ";
            forEachPropertyRecord(block.records, of, [&](const PropertyRecord& r) {
                Property prop;
                prop.ddlFlag = r.ddlFlag;
                prop.dataType = r.type;
                if (r.nameIndex >= names.size()) corrupt(of + "a property names an unknown property name");
                prop.name = names[r.nameIndex];
                if (r.valueLength > r.record.size() - layout::kPropertyRecordHead)
                    corrupt(of + "property '" + prop.name + "' is longer than its record");
                const ByteView val = r.record.sub(layout::kPropertyRecordHead, r.valueLength);
                prop.raw = val.copy(0, r.valueLength);
                prop.value = decodePropertyValue(file, prop.dataType, val);
                if (prop.name == "GUID" && r.valueLength == 16) {
                    Guid g;
                    std::copy_n(val.data(), 16, g.bytes.begin());
                    prop.value.data = g;
                }
                props.push_back(std::move(prop));
            });
            // Access stores the object's own block without a name, and
            // not always first; a name is always a column's.
            std::vector<Property>* into = &out.own;
            if (!blockName.empty()) {
                const std::size_t slot = columnBlocks.add(blockName, out.columns.size());
                if (slot == out.columns.size()) out.columns.emplace_back(blockName, std::vector<Property>{});
                into = &out.columns[slot].second;
            }
            into->insert(into->end(), std::make_move_iterator(props.begin()),
                         std::make_move_iterator(props.end()));
        }
    });
    return out;
}

void DatabaseImpl::attachProperties(TableDef& def, const TableInfo& info) {
    auto it = catalogById.find(info.objectId);
    if (it == catalogById.end()) return;
    const Bytes& blob = catalog[it->second].lvProp;
    if (blob.empty()) return;
    PropertyBlocks blocks;
    try {
        blocks = parseProperties(ByteView(blob, "property blob"));
    } catch (const CorruptData& e) {
        corrupt("table '" + info.name + "': " + e.what());
    }
    // Each block goes to its column; a second column of the same name (only
    // in a damaged definition) gets a copy.
    NameIndex byName;
    for (std::size_t i = 0; i < blocks.columns.size(); ++i)
        byName.add(blocks.columns[i].first, i);
    std::vector<const Column*> takenBy(blocks.columns.size(), nullptr);
    for (Column& c : def.columns) {
        const auto found = byName.find(c.name);
        if (!found) continue;
        const Column*& first = takenBy[*found];
        c.properties = first ? first->properties : std::move(blocks.columns[*found].second);
        if (!first) first = &c;
    }
    def.properties = std::move(blocks.own);
}

} // namespace jet
