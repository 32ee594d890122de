// A property blob edited as stored (see PropertyBlobEdit.h).
#include "PropertyBlobEdit.h"

#include "PropertyBlobFormat.h"
#include "storage/FileLayout.h"
#include "storage/TextCodec.h"

#include <algorithm>

namespace jet {

std::string RawBlob::Block::nameText() const {
    // Block names are stored as UCS-2 and are returned here as UTF-8.
    return toUtf8(decodeUcs2Text(ByteView(name, "property blob")));
}

RawBlob emptyRawBlob() {
    RawBlob r;
    // A new blob starts with the MR2 signature and holds no names or blocks.
    r.signature = {'M', 'R', '2', '\0'};
    return r;
}

RawBlob readRawBlob(const Bytes& blob) {
    RawBlob r;
    if (blob.size() < 4) corrupt("a property blob without its signature");
    // The signature is kept as stored, so writeRawBlob writes the same one back.
    r.signature.assign(blob.begin(), blob.begin() + 4);
    const auto bytesOf = [](ByteView v) { return Bytes(v.data(), v.data() + v.size()); };
    forEachPropertyChunk(ByteView(blob, "property blob"), [&](std::uint16_t kind, ByteView chunk) {
        if (kind == layout::kPropertyNames) {
            for (const ByteView name : propertyNameList(chunk))
                r.names.push_back(bytesOf(name));
        } else {
            const PropertyBlockChunk stored = propertyBlock(chunk);
            r.blocks.push_back(RawBlob::Block{kind, bytesOf(stored.name), bytesOf(stored.records)});
        }
    });
    return r;
}

Bytes writeRawBlob(const RawBlob& r) {
    // A blob with no blocks is written as empty bytes, dropping any names it still holds.
    if (r.blocks.empty()) return {};
    Bytes out = r.signature;
    Bytes names;
    for (const Bytes& n : r.names)
        appendPropertyName(names, n);
    // The names chunk is written first, then the blocks in their stored order.
    appendPropertyChunk(out, layout::kPropertyNames, names);
    for (const RawBlob::Block& block : r.blocks) {
        Bytes body = propertyBlockHead(block.name);
        body.insert(body.end(), block.records.begin(), block.records.end());
        appendPropertyChunk(out, block.kind, body);
    }
    return out;
}

void addColumnBlock(RawBlob& raw, const std::string& column, const std::vector<Property>& properties) {
    if (properties.empty()) return;
    // The column's properties are encoded as a blob of their own and read back, giving records
    // whose name indices point into that blob's names.
    const RawBlob one = readRawBlob(encodePropertyBlob({PropertyBlock{column, false, properties}}));
    RawBlob::Block block = one.blocks.at(0);
    // Each record's name index is mapped onto raw.names, appending names it lacks: with one.names
    // [A, B] and raw.names [B], B becomes 0 and A is appended as 1.
    renumberPropertyNames(block.records, [&](std::size_t index) {
        const Bytes& name = one.names.at(index);
        auto it = std::find(raw.names.begin(), raw.names.end(), name);
        if (it == raw.names.end()) it = raw.names.insert(raw.names.end(), name);
        return static_cast<std::uint16_t>(it - raw.names.begin());
    });
    raw.blocks.push_back(std::move(block));
}

} // namespace jet
