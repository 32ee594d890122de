// The framing of property blobs (see PropertyBlobFormat.h).
// Relies on: ByteView, FileLayout.
#include "PropertyBlobFormat.h"

#include "storage/FileLayout.h"

namespace jet {

namespace {

constexpr std::size_t kSignatureSize = 4;
constexpr std::size_t kBlockHead = 6; // head length (4), name length (2)

void append16(Bytes& out, std::size_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void append32(Bytes& out, std::size_t v) {
    append16(out, v & 0xFFFF);
    append16(out, (v >> 16) & 0xFFFF);
}

} // namespace

void forEachPropertyChunk(ByteView blob, const std::function<void(std::uint16_t kind, ByteView body)>& each) {
    if (blob.size() < kSignatureSize) corrupt("a property blob without its signature");
    for (std::size_t pos = kSignatureSize; pos < blob.size();) {
        const std::uint32_t len = blob.u32(pos);
        const std::uint16_t kind = blob.u16(pos + 4);
        if (len < layout::kPropertyChunkHead || len > blob.size() - pos)
            corrupt("property blob chunk of bad length " + std::to_string(len));
        each(kind, blob.sub(pos + layout::kPropertyChunkHead, len - layout::kPropertyChunkHead));
        pos += len;
    }
}

std::vector<ByteView> propertyNameList(ByteView namesBody) {
    std::vector<ByteView> names;
    for (std::size_t p = 0; p < namesBody.size();) {
        const std::size_t n = namesBody.u16(p);
        names.push_back(namesBody.sub(p + 2, n));
        p += 2 + n;
    }
    return names;
}

PropertyBlockChunk propertyBlock(ByteView blockBody) {
    const std::size_t n = blockBody.u16(4);
    const ByteView name = blockBody.sub(kBlockHead, n);
    return {name, blockBody.sub(kBlockHead + n, blockBody.size() - kBlockHead - n)};
}

void forEachPropertyRecord(ByteView records, const std::string& of,
                           const std::function<void(const PropertyRecord&)>& each) {
    for (std::size_t p = 0; p < records.size();) {
        const std::size_t len = records.u16(p);
        if (len < layout::kPropertyRecordHead || len > records.size() - p)
            corrupt(of + "a property record of bad length");
        PropertyRecord r;
        r.ddlFlag = records.u8(p + 2);
        r.type = records.u8(p + 3);
        r.nameIndex = records.u16(p + 4);
        r.valueLength = records.u16(p + 6);
        r.record = records.sub(p, len);
        each(r);
        p += len;
    }
}

void appendPropertyChunk(Bytes& blob, std::uint16_t kind, const Bytes& body) {
    append32(blob, layout::kPropertyChunkHead + body.size());
    append16(blob, kind);
    blob.insert(blob.end(), body.begin(), body.end());
}

void appendPropertyName(Bytes& namesBody, const Bytes& name) {
    append16(namesBody, name.size());
    namesBody.insert(namesBody.end(), name.begin(), name.end());
}

Bytes propertyBlockHead(const Bytes& name) {
    Bytes body;
    append32(body, kBlockHead + name.size());
    append16(body, name.size());
    body.insert(body.end(), name.begin(), name.end());
    return body;
}

void appendPropertyRecord(Bytes& blockBody, std::uint8_t ddlFlag, std::uint8_t type, std::uint16_t nameIndex,
                          const Bytes& value) {
    append16(blockBody, layout::kPropertyRecordHead + value.size());
    blockBody.push_back(ddlFlag);
    blockBody.push_back(type);
    append16(blockBody, nameIndex);
    append16(blockBody, value.size());
    blockBody.insert(blockBody.end(), value.begin(), value.end());
}

} // namespace jet
