// Office encryption of ACE files (a database password on an .accdb): the
// encryption info the header page carries, the keys a password gives, the
// check that tells a wrong password, and the page codecs that encrypt and
// decrypt every page but the header. Two variants are read and written:
//  - RC4 CryptoAPI (the form Access 2007 wrote): SHA-1 of salt and password,
//    one RC4 key per page from that hash and the page's block key;
//  - agile (Access 2010 and later): a random file key kept encrypted under
//    a key derived from the password with the stated hash and spin count;
//    each page is AES-CBC-encrypted with it, its IV the hash of the key
//    data's salt and the page's block key.
// FORMAT.md ("Encrypted ACE files") describes the layout.
//
// Relies on: OpenSSL's libcrypto (SHA-1/2, AES, random bytes); RC4 is the
// engine's own (PageCache.h), as OpenSSL 3 keeps it out of its default set.
// Guarantees: damaged info is Corrupt and a variant or algorithm this code
// does not know is Encrypted with a message naming it, before any key is
// derived; a wrong password is WrongPassword, and no message ever holds the
// password; spin counts are bounded, so hostile info cannot stall an open
// for long. Key material is wiped when a codec is destroyed. Codecs are
// immutable and safe to share between threads.
#pragma once

#include "storage/ByteView.h"
#include "storage/PageCodec.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace jet::crypto {

// The variants an encryption info may name.
enum class Variant { Rc4CryptoApi, Agile };

// What the encryption info says, parsed and checked; no key yet.
struct EncryptionInfo {
    Variant variant = Variant::Agile;
    std::string description; // "RC4 CryptoAPI encryption (128-bit key)", "AES-256 agile encryption (SHA512)"

    // RC4 CryptoAPI
    std::size_t keyBits = 0;
    std::vector<std::uint8_t> salt;
    std::vector<std::uint8_t> encryptedVerifier;     // 16 bytes
    std::vector<std::uint8_t> encryptedVerifierHash; // 20 bytes
    std::size_t verifierHashSize = 0;

    // Agile: the key data (how pages are encrypted) and the password's key
    // encryptor (how the file key is kept).
    struct Cipher {
        std::size_t keyBits = 0;
        std::size_t blockSize = 0;
        std::string hash; // "SHA1", "SHA256", "SHA384", "SHA512"
        std::size_t hashSize = 0;
        std::vector<std::uint8_t> salt;
    };
    Cipher keyData;
    Cipher passwordKey;
    std::uint32_t spinCount = 0;
    std::vector<std::uint8_t> encryptedKeyValue;
    std::vector<std::uint8_t> encryptedVerifierHashInput;
    std::vector<std::uint8_t> encryptedVerifierHashValue;
};

// The most spins a password key may ask for (what the format allows).
constexpr std::uint32_t kMaxSpinCount = 10'000'000;

// Parses the encryption info (the bytes after its length in the header).
// Throws Error: Corrupt when damaged, Encrypted when the variant, cipher or
// hash is one this code does not handle (named in the message).
EncryptionInfo parseEncryptionInfo(ByteView info);

// The codec for a file's pages: derives the keys from `password` and checks
// them against the info's verifier (WrongPassword when they differ).
// `fileKey` is the header's 4-byte page key.
std::unique_ptr<PageCodec> openCodec(const EncryptionInfo& info, const std::u16string& password,
                                     const std::array<std::uint8_t, 4>& fileKey);

// New encryption for a file: fresh random salts and keys, the info bytes to
// store in the header, and the codec that goes with them. Agile is AES-256
// with SHA-512 and 100000 spins, as current Access writes; RC4 CryptoAPI
// (128-bit key) is there so the older variant can be made too.
struct NewEncryption {
    std::vector<std::uint8_t> info;
    std::array<std::uint8_t, 4> fileKey{}; // never all zero: zero means "not encrypted"
    std::unique_ptr<PageCodec> codec;
};
NewEncryption newEncryption(Variant variant, const std::u16string& password);

// The longest password the encryption takes, in UTF-16 units.
constexpr std::size_t kMaxPasswordUnits = 255;

} // namespace jet::crypto
