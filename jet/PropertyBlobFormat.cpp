// The framing of property blobs (see PropertyBlobFormat.h).
// Relies on: ByteView, ByteWriter, FileLayout.
#include "PropertyBlobFormat.h"

#include "storage/ByteWriter.h"
#include "storage/FileLayout.h"

namespace jet {

namespace {

// Chunks begin right after the signature, so the walk of chunks starts at offset 4.
constexpr std::size_t kSignatureSize = 4;
// A block body opens with its head length, which counts these 6 bytes plus the name, then the name
// length; the name follows at offset 6.
constexpr std::size_t kBlockHead = 6;         // head length (4), name length (2)
// Offset of the 16-bit name index inside a record; renumbering overwrites it in place.
constexpr std::size_t kRecordNameIndexAt = 4; // after length (2), DDL flag, type

// Appends what `w` holds to `out`.
void append(Bytes& out, ByteWriter& w) {
    out.insert(out.end(), w.bytes().begin(), w.bytes().end());
}

} // namespace

void forEachPropertyChunk(ByteView blob, const std::function<void(std::uint16_t kind, ByteView body)>& each) {
    if (blob.size() < kSignatureSize) corrupt("a property blob without its signature");
    for (std::size_t pos = kSignatureSize; pos < blob.size();) {
        const std::uint32_t len = blob.u32(pos);
        const std::uint16_t kind = blob.u16(pos + 4);
        // A length below the chunk head would leave pos where it is and loop forever, and one past
        // the blob's end would overrun, so both are refused. For a chunk at pos 4 of length 20,
        // the body is the 14 bytes from offset 10 and the next chunk starts at 24.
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
        // Each entry takes its 2-byte length plus its bytes, so a 10-byte name moves p on by 12.
        p += 2 + n;
    }
    return names;
}

PropertyBlockChunk propertyBlock(ByteView blockBody) {
    // Only the name length at offset 4 is read; the head length at offset 0 is passed over. With a
    // 10-byte name the records start at offset 16.
    const std::size_t n = blockBody.u16(4);
    const ByteView name = blockBody.sub(kBlockHead, n);
    return {name, blockBody.sub(kBlockHead + n, blockBody.size() - kBlockHead - n)};
}

void forEachPropertyRecord(ByteView records, const std::string& of,
                           const std::function<void(const PropertyRecord&)>& each) {
    for (std::size_t p = 0; p < records.size();) {
        const std::size_t len = records.u16(p);
        // As with chunks, a length below the record head would never advance p, and one past the
        // end would overrun the block.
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

void renumberPropertyNames(Bytes& records,
                           const std::function<std::uint16_t(std::size_t nameIndex)>& newIndex) {
    const ByteView view(records, "property blob");
    std::vector<std::pair<std::size_t, std::uint16_t>> changes; // record offset, new index
    // The new indexes are all gathered over the unchanged bytes first and written afterwards.
    // Record lengths are untouched, so the gathered offsets stay valid.
    forEachPropertyRecord(view, "", [&](const PropertyRecord& r) {
        changes.emplace_back(static_cast<std::size_t>(r.record.data() - view.data()), newIndex(r.nameIndex));
    });
    for (const auto& [at, index] : changes)
        put16(records, at + kRecordNameIndexAt, index);
}

void appendPropertyChunk(Bytes& blob, std::uint16_t kind, const Bytes& body) {
    ByteWriter head;
    // The stored length counts the 6-byte head too, so a 14-byte body gives 20.
    head.u32(static_cast<std::uint32_t>(layout::kPropertyChunkHead + body.size()));
    head.u16(kind);
    append(blob, head);
    blob.insert(blob.end(), body.begin(), body.end());
}

void appendPropertyName(Bytes& namesBody, const Bytes& name) {
    ByteWriter length;
    length.u16(static_cast<std::uint16_t>(name.size()));
    append(namesBody, length);
    namesBody.insert(namesBody.end(), name.begin(), name.end());
}

Bytes propertyBlockHead(const Bytes& name) {
    ByteWriter body;
    // The head length counts the 6 head bytes and the name, so a 10-byte name gives 16.
    body.u32(static_cast<std::uint32_t>(kBlockHead + name.size()));
    body.u16(static_cast<std::uint16_t>(name.size()));
    body.bytes(name);
    return body.take();
}

void appendPropertyRecord(Bytes& blockBody, std::uint8_t ddlFlag, std::uint8_t type, std::uint16_t nameIndex,
                          const Bytes& value) {
    ByteWriter head;
    // The record length includes the record head; the casts assume the caller has already checked
    // both lengths against 16 bits.
    head.u16(static_cast<std::uint16_t>(layout::kPropertyRecordHead + value.size()));
    head.u8(ddlFlag);
    head.u8(type);
    head.u16(nameIndex);
    head.u16(static_cast<std::uint16_t>(value.size()));
    append(blockBody, head);
    blockBody.insert(blockBody.end(), value.begin(), value.end());
}

} // namespace jet
