// How a file's pages are stored when they are not stored as they read: the
// page codec turns a page as stored into the page the decoders see and back.
// Jet files may RC4-encode every page but the header with a 4-byte key of
// the header; encrypted ACE files encrypt them with keys derived from the
// password (crypto/OfficeEncryption.h makes those codecs).
// Relies on: the standard library only. Guarantees: a codec is immutable once
// made, so one codec serves every thread of a shared page cache at once;
// page 0 (the header) is never coded, whatever the codec.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace jet {

class PageCodec {
public:
    virtual ~PageCodec() = default;
    // In place, one whole page; `number` is never 0 (callers skip the header).
    virtual void decode(std::uint32_t number, std::uint8_t* page, std::size_t size) const = 0;
    virtual void encode(std::uint32_t number, std::uint8_t* page, std::size_t size) const = 0;
    // What the file uses, for people: "RC4-encoded pages", "AES-256 agile encryption (SHA512)".
    virtual std::string describe() const = 0;
    // True when the pages are encrypted with keys derived from a password
    // (as opposed to the fixed key kept in the Jet header).
    virtual bool encrypted() const = 0;
};

// The 4-byte key of a page: the file's key XOR the page number (little-endian).
std::array<std::uint8_t, 4> pageBlockKey(const std::array<std::uint8_t, 4>& fileKey, std::uint32_t number);

// Jet's RC4 page encoding with the header's key.
std::unique_ptr<PageCodec> jetRc4Codec(std::array<std::uint8_t, 4> key);

} // namespace jet
