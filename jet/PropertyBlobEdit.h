// A property blob edited as stored: cut into its names and blocks, a block
// added or removed, and joined again, so that the records of the other
// blocks - whatever their types and flags - stay byte for byte as Access
// wrote them. Internal to the database floor.
// Relies on: PropertyBlobFormat (the framing), PropertyBlobWriter (a new
// block's records), TextCodec (a block's name read as the reader reads it).
// Guarantees: pure; CorruptData for a blob whose framing does not hold.
#pragma once

#include "PropertyBlobWriter.h"
#include "common/Value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jet {

// A property blob cut into its chunks: the property names and the blocks,
// each name as stored.
struct RawBlob {
    Bytes signature;
    std::vector<Bytes> names;
    struct Block {
        std::uint16_t kind = 0;
        Bytes name;
        Bytes records; // the block's property records as stored
        // The name as text: a column's block names its column.
        std::string nameText() const;
    };
    std::vector<Block> blocks;
};

// A blob with no blocks yet, to add to (a table without properties).
RawBlob emptyRawBlob();
RawBlob readRawBlob(const Bytes& blob);
// The blob joined again; empty when it holds no block.
Bytes writeRawBlob(const RawBlob& r);

// Adds the block of `column`'s properties to a blob, its property names
// joining the blob's list.
void addColumnBlock(RawBlob& raw, const std::string& column, const std::vector<Property>& properties);

} // namespace jet
