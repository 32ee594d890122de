// The framing of property blobs (LvProp of MSysObjects; FORMAT.md, "Property
// blobs"), the one place that knows it: the reader (PropertyBlob.cpp), the
// encoder (PropertyBlobWriter.cpp) and the structure changes that edit a
// blob as stored (PropertyBlobEdit.cpp) all go through here. A blob is a
// 4-byte signature, then chunks of [length 4][kind 2][body]: a names chunk
// lists [length 2][name] entries; a block chunk holds [head length 4]
// [name length 2][name], then records of [length 2][DDL flag 1][type 1]
// [name index 2][value length 2][value].
// Relies on: ByteView, ByteWriter, FileLayout. Guarantees: names and values are handed
// on as stored, never decoded; every length read is checked against what
// holds it (CorruptData). Writing assumes lengths the caller has checked
// against the format's 16-bit fields.
#pragma once

#include "common/Value.h"
#include "storage/ByteView.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jet {

// ---- Reading -------------------------------------------------------------------

// Calls `each` with the kind and body (after the 6-byte head) of every
// chunk after the signature, in stored order, checking each chunk's length
// as it comes to it. The caller checks the signature; a blob shorter than
// one is refused here.
void forEachPropertyChunk(ByteView blob, const std::function<void(std::uint16_t kind, ByteView body)>& each);

// The names a names chunk lists, each as stored.
std::vector<ByteView> propertyNameList(ByteView namesBody);

// A block chunk's name as stored, and its records.
struct PropertyBlockChunk {
    ByteView name;
    ByteView records;
};
PropertyBlockChunk propertyBlock(ByteView blockBody);

// One record of a block. `record` is the whole record; the value is its
// `valueLength` bytes from kPropertyRecordHead, which the caller checks
// against the record (it names the property in its message).
struct PropertyRecord {
    std::uint8_t ddlFlag = 0;
    std::uint8_t type = 0;
    std::size_t nameIndex = 0;
    std::size_t valueLength = 0;
    ByteView record;
};
// Calls `each` for every record of `records`; a record of bad length is
// CorruptData, its message starting with `of`.
void forEachPropertyRecord(ByteView records, const std::string& of,
                           const std::function<void(const PropertyRecord&)>& each);

// ---- Writing -------------------------------------------------------------------

// Gives every record of `records` (a block's, as stored) the name index
// `newIndex` returns for its present one: a block moving into a blob whose
// names chunk lists the names in another order.
void renumberPropertyNames(Bytes& records,
                           const std::function<std::uint16_t(std::size_t nameIndex)>& newIndex);

// Appends to `blob` a chunk of `kind` holding `body`.
void appendPropertyChunk(Bytes& blob, std::uint16_t kind, const Bytes& body);
// Appends one name (as stored) to a names chunk's body.
void appendPropertyName(Bytes& namesBody, const Bytes& name);
// The start of a block chunk's body: its head and its name (as stored);
// records are appended after it.
Bytes propertyBlockHead(const Bytes& name);
// Appends one record to a block chunk's body.
void appendPropertyRecord(Bytes& blockBody, std::uint8_t ddlFlag, std::uint8_t type, std::uint16_t nameIndex,
                          const Bytes& value);

} // namespace jet
