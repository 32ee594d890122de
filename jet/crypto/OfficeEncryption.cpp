// Office encryption of ACE files: parsing the encryption info, deriving and
// checking keys, the two page codecs, and new encryption for a file (see
// OfficeEncryption.h; the layout is described in FORMAT.md).
// Relies on: OpenSSL libcrypto (EVP digests and AES-CBC, RAND_bytes,
// CRYPTO_memcmp, OPENSSL_cleanse), rc4Apply.
#include "crypto/OfficeEncryption.h"

#include "storage/ByteWriter.h"
#include "storage/PageCache.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

namespace jet::crypto {

namespace {

// ---- the info's fixed parts --------------------------------------------------
constexpr std::size_t kVersionMajor = 0; // 2 bytes
constexpr std::size_t kVersionMinor = 2; // 2 bytes
constexpr std::size_t kInfoFlags = 4;    // 4 bytes
// CryptoAPI (versions 2.2, 3.2, 4.2): the header's size, the header, then the verifier.
constexpr std::size_t kHeaderSizeField = 8;
// The header offsets below count from the header's start at byte 12 of the info, not from the
// info's start.
constexpr std::size_t kHeaderStart = 12;
constexpr std::size_t kHeaderFlags = 0;
constexpr std::size_t kHeaderAlgId = 8;
constexpr std::size_t kHeaderAlgIdHash = 12;
constexpr std::size_t kHeaderKeySize = 16;
constexpr std::size_t kHeaderProviderType = 20;
constexpr std::size_t kHeaderCspName = 32; // UTF-16, zero-terminated, to the header's end
constexpr std::uint32_t kFlagCryptoApi = 0x04;
constexpr std::uint32_t kFlagExternal = 0x10;
constexpr std::uint32_t kFlagAes = 0x20;
constexpr std::uint32_t kAlgRc4 = 0x6801;
constexpr std::uint32_t kAlgSha1 = 0x8004;
constexpr std::uint32_t kProviderRsaFull = 1;
// After the header comes the verifier block: a 4-byte salt size, the 16-byte salt, the 16-byte
// encrypted verifier, a 4-byte hash size, and then the 20-byte encrypted SHA-1 hash.
constexpr std::size_t kVerifierSaltSize = 16;
constexpr std::size_t kVerifierSize = 16;
constexpr std::size_t kSha1Size = 20;
// Agile (version 4.4): reserved flags 0x40, then the XML descriptor.
constexpr std::uint32_t kAgileReserved = 0x40;
// The XML starts after the 2-byte major version, the 2-byte minor version and the 4-byte flags.
constexpr std::size_t kAgileXml = 8;

// The block keys that separate the three keys derived from an agile password.
constexpr std::uint8_t kBlockVerifierInput[8] = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
constexpr std::uint8_t kBlockVerifierValue[8] = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
constexpr std::uint8_t kBlockKeyValue[8] = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};

// These settings are written only into new agile files; parsed files keep their own spin count and
// salts.
constexpr std::uint32_t kNewSpinCount = 100000;
constexpr std::size_t kNewSaltSize = 16;
const char* const kEnhancedProvider = "Microsoft Enhanced Cryptographic Provider v1.0";

using Bytes = std::vector<std::uint8_t>;

// A malformed header is reported as Corrupt. An algorithm or layout this code does not handle is
// reported as Encrypted by unknown() instead.
[[noreturn]] void damaged(const std::string& what) {
    throw Error("damaged encryption header: " + what, ErrorKind::Corrupt);
}
[[noreturn]] void unknown(const std::string& what) {
    throw Error("the database is encrypted with " + what + ", which is not supported", ErrorKind::Encrypted);
}
// An algorithm id as the format's tables list them: 0x6801, 0x8004.
std::string algorithmId(std::uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(id));
    return text;
}
[[noreturn]] void libraryFailed(const char* what) {
    throw Error(std::string("the cryptography library failed: ") + what, ErrorKind::Corrupt);
}

// Wipes secrets when they go.
struct Secret {
    // Copies are deleted so that the secret's bytes are held in one place. Move assignment wipes
    // the bytes it already holds before taking the new ones.
    Bytes bytes;
    Secret() = default;
    explicit Secret(Bytes b) : bytes(std::move(b)) {}
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    Secret(Secret&& o) noexcept : bytes(std::move(o.bytes)) {}
    Secret& operator=(Secret&& o) noexcept {
        wipe();
        bytes = std::move(o.bytes);
        return *this;
    }
    ~Secret() { wipe(); }
    void wipe() {
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

// Each UTF-16 unit becomes two bytes, as ByteWriter::u16 writes them. When opening, an over-long
// password is reported as WrongPassword.
Bytes passwordBytes(const std::u16string& password) {
    if (password.size() > kMaxPasswordUnits)
        throw Error("a database password has at most " + std::to_string(kMaxPasswordUnits) + " characters",
                    ErrorKind::WrongPassword);
    ByteWriter out;
    for (char16_t c : password)
        out.u16(c);
    return out.take();
}

// Both spellings of SHA-1 are accepted. For any other name it returns nullptr, which cipherOf
// turns into an unsupported-encryption error. Later callers use the name without a null check, so
// they rely on that earlier check.
const EVP_MD* digestNamed(const std::string& name) {
    if (name == "SHA1" || name == "SHA-1") return EVP_sha1();
    if (name == "SHA256") return EVP_sha256();
    if (name == "SHA384") return EVP_sha384();
    if (name == "SHA512") return EVP_sha512();
    return nullptr;
}

// Holds one EVP digest context that is reused for every hash in a derivation. Construction throws
// if the library cannot allocate it.
struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    DigestContext() {
        if (!ctx) libraryFailed("no digest context");
    }
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
    DigestContext(const DigestContext&) = delete;
    DigestContext& operator=(const DigestContext&) = delete;
};

struct Part {
    const std::uint8_t* data;
    std::size_t size;
};

// H(parts...) into `out` (resized to the digest's size).
void digest(DigestContext& d, const EVP_MD* md, std::initializer_list<Part> parts, Bytes& out) {
    // The output is sized before hashing. Passing the same buffer on every round lets the spin
    // loop hash without a new allocation each time.
    out.resize(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int n = 0;
    if (EVP_DigestInit_ex(d.ctx, md, nullptr) != 1) libraryFailed("digest init");
    for (const Part& p : parts)
        if (EVP_DigestUpdate(d.ctx, p.data, p.size) != 1) libraryFailed("digest update");
    if (EVP_DigestFinal_ex(d.ctx, out.data(), &n) != 1) libraryFailed("digest final");
}
Bytes digest(const EVP_MD* md, std::initializer_list<Part> parts) {
    DigestContext d;
    Bytes out;
    digest(d, md, parts, out);
    return out;
}

// Cut to `n` bytes, or filled up to it with `pad`.
Bytes fitted(Bytes b, std::size_t n, std::uint8_t pad) {
    // For example, a 64-byte SHA512 hash is cut to 32 bytes for AES-256, while a 20-byte SHA-1
    // hash would be filled to 32 with twelve 0x36 bytes.
    b.resize(n, pad);
    return b;
}

const EVP_CIPHER* aesCbc(std::size_t keyBytes) {
    switch (keyBytes) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    case 32:
        return EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

// AES-CBC without padding, in place; `n` is a whole number of blocks.
void aes(bool encrypt, const Bytes& key, const std::uint8_t* iv, std::uint8_t* data, std::size_t n) {
    const EVP_CIPHER* cipher = aesCbc(key.size());
    if (!cipher) libraryFailed("no AES cipher for the key size");
    // Padding is off, so the output has the input's length and the final call adds no bytes. A
    // partial block is reported as damaged before any cipher work. The context is freed before any
    // failure is thrown.
    if (n % 16 != 0) damaged("encrypted data is not a whole number of AES blocks");
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) libraryFailed("no cipher context");
    int out = 0, tail = 0;
    const bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv, encrypt ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                    EVP_CipherUpdate(ctx, data, &out, data, static_cast<int>(n)) == 1 &&
                    EVP_CipherFinal_ex(ctx, data + out, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) libraryFailed("AES");
}

Bytes randomBytes(std::size_t n) {
    Bytes b(n);
    if (RAND_bytes(b.data(), static_cast<int>(n)) != 1) libraryFailed("no random bytes");
    return b;
}

// Little-endian: 1 gives {1, 0, 0, 0}. These bytes are the round number in front of each spin
// hash.
std::array<std::uint8_t, 4> le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// ---- base64 ------------------------------------------------------------------
std::optional<Bytes> fromBase64(const std::string& text) {
    std::string s;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') s.push_back(c);
    // After whitespace is removed, the text must be non-empty, a multiple of four characters long
    // and at most 65536 characters.
    if (s.empty() || s.size() % 4 != 0 || s.size() > 1 << 16) return std::nullopt;
    Bytes out(s.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(s.data()),
                                  static_cast<int>(s.size()));
    if (n < 0) return std::nullopt;
    std::size_t pad = 0;
    if (s[s.size() - 1] == '=') ++pad;
    if (s[s.size() - 2] == '=') ++pad;
    // EVP_DecodeBlock counts '=' padding as zero bytes. For example, "QQ==" decodes to 3 bytes,
    // two of which are padding, leaving 1. A negative result means an invalid character.
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}
std::string toBase64(const Bytes& b) {
    // Room for four characters per three bytes plus the terminator that EVP_EncodeBlock writes;
    // resizing to the returned count drops the terminator.
    std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), b.data(), static_cast<int>(b.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// ---- the agile descriptor's XML ----------------------------------------------
// Only the attributes of two elements matter; a small reader of start tags
// finds them (namespace prefixes ignored) without taking in a whole XML
// parser. Attribute values here are names, numbers and base64, never
// entities.
using Attributes = std::map<std::string, std::string>;

std::vector<Attributes> elementsNamed(const std::string& xml, const std::string& local) {
    std::vector<Attributes> found;
    std::size_t at = 0;
    // Each '<' starts a possible tag. A closing tag such as "</keyData>" has an empty name, and
    // "<?xml" has the name "?xml", so neither matches the local name.
    while ((at = xml.find('<', at)) != std::string::npos) {
        ++at;
        std::size_t nameEnd = at;
        while (nameEnd < xml.size() && !std::isspace(static_cast<unsigned char>(xml[nameEnd])) &&
               xml[nameEnd] != '>' && xml[nameEnd] != '/')
            ++nameEnd;
        std::string name = xml.substr(at, nameEnd - at);
        // Prefixes are dropped from element names, and from attribute names further down, so
        // "p:encryptedKey" matches "encryptedKey".
        if (const auto colon = name.find(':'); colon != std::string::npos) name = name.substr(colon + 1);
        if (name != local) continue;
        Attributes attrs;
        std::size_t p = nameEnd;
        for (;;) {
            while (p < xml.size() && std::isspace(static_cast<unsigned char>(xml[p])))
                ++p;
            if (p >= xml.size()) damaged("the encryption descriptor ends inside an element");
            if (xml[p] == '>' || xml[p] == '/') break;
            const std::size_t eq = xml.find('=', p);
            if (eq == std::string::npos || eq + 1 >= xml.size()) damaged("an attribute without a value");
            std::string key = xml.substr(p, eq - p);
            while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back())))
                key.pop_back();
            if (const auto colon = key.find(':'); colon != std::string::npos) key = key.substr(colon + 1);
            std::size_t q = eq + 1;
            while (q < xml.size() && std::isspace(static_cast<unsigned char>(xml[q])))
                ++q;
            if (q >= xml.size() || (xml[q] != '"' && xml[q] != '\''))
                damaged("an attribute value without quotes");
            // A value may be in single or double quotes and ends at the next matching quote. A
            // repeated attribute name keeps the last value.
            const std::size_t close = xml.find(xml[q], q + 1);
            if (close == std::string::npos) damaged("an attribute value without its closing quote");
            attrs[key] = xml.substr(q + 1, close - q - 1);
            p = close + 1;
        }
        found.push_back(std::move(attrs));
        // The search for the next element starts where this element's attributes ended.
        at = p;
    }
    return found;
}

std::string need(const Attributes& a, const char* key) {
    auto it = a.find(key);
    if (it == a.end()) damaged(std::string("the descriptor lacks ") + key);
    return it->second;
}
std::size_t number(const Attributes& a, const char* key, std::size_t max) {
    const std::string s = need(a, key);
    // At most nine digits, so stoul cannot overflow and no value reaches 10^9 before the caller's
    // maximum is checked.
    if (s.empty() || s.size() > 9 ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        damaged(std::string(key) + " is not a number");
    const std::size_t v = std::stoul(s);
    if (v > max) damaged(std::string(key) + " is out of range");
    return v;
}
Bytes base64(const Attributes& a, const char* key) {
    auto b = fromBase64(need(a, key));
    // An empty result is rejected like undecodable text, since every field read here needs at
    // least one byte.
    if (!b || b->empty()) damaged(std::string(key) + " is not base64");
    return *b;
}

EncryptionInfo::Cipher cipherOf(const Attributes& a) {
    const std::string algorithm = need(a, "cipherAlgorithm");
    const std::string chaining = need(a, "cipherChaining");
    if (algorithm != "AES") unknown("agile encryption using the cipher " + algorithm);
    if (chaining != "ChainingModeCBC") unknown("agile encryption chaining blocks by " + chaining);
    EncryptionInfo::Cipher c;
    c.keyBits = number(a, "keyBits", 1024);
    if (c.keyBits != 128 && c.keyBits != 192 && c.keyBits != 256)
        unknown("agile encryption with " + std::to_string(c.keyBits) + "-bit AES keys");
    c.blockSize = number(a, "blockSize", 1024);
    if (c.blockSize != 16) damaged("an AES block size of " + std::to_string(c.blockSize));
    c.hash = need(a, "hashAlgorithm");
    const EVP_MD* md = digestNamed(c.hash);
    if (!md) unknown("agile encryption hashing with " + c.hash);
    c.hashSize = number(a, "hashSize", 1024);
    // The declared hash size must equal the digest's real size, so SHA512 needs 64. The salt must
    // match saltSize and be at most 64 bytes.
    if (c.hashSize != static_cast<std::size_t>(EVP_MD_get_size(md)))
        damaged("hashSize " + std::to_string(c.hashSize) + " does not fit " + c.hash);
    c.salt = base64(a, "saltValue");
    if (c.salt.size() != number(a, "saltSize", 65536) || c.salt.size() > 64)
        damaged("the salt's size does not match saltSize");
    return c;
}

EncryptionInfo parseAgile(ByteView info) {
    if (info.u32(kInfoFlags) != kAgileReserved) damaged("agile encryption info with unexpected flags");
    const ByteView xmlBytes = info.sub(kAgileXml, info.size() - kAgileXml);
    const std::string xml(reinterpret_cast<const char*>(xmlBytes.data()), xmlBytes.size());
    const auto keyData = elementsNamed(xml, "keyData");
    // Exactly one keyData element is required. It describes the cipher that encrypts the pages.
    if (keyData.size() != 1) damaged("the descriptor has no single keyData");
    EncryptionInfo e;
    e.variant = Variant::Agile;
    e.keyData = cipherOf(keyData[0]);
    const auto keys = elementsNamed(xml, "encryptedKey");
    const auto password =
        std::find_if(keys.begin(), keys.end(), [](const Attributes& a) { return a.count("spinCount") != 0; });
    if (password == keys.end()) unknown("agile encryption without a password key (a certificate only)");
    const Attributes& owned = *password;
    e.passwordKey = cipherOf(owned);
    const std::size_t spins = number(owned, "spinCount", 999'999'999);
    if (spins > kMaxSpinCount) damaged("a spin count above " + std::to_string(kMaxSpinCount));
    e.spinCount = static_cast<std::uint32_t>(spins);
    e.encryptedKeyValue = base64(owned, "encryptedKeyValue");
    e.encryptedVerifierHashInput = base64(owned, "encryptedVerifierHashInput");
    e.encryptedVerifierHashValue = base64(owned, "encryptedVerifierHashValue");
    const std::size_t block = e.passwordKey.blockSize;
    // These checks make the later decryption valid. Each value must be a whole number of blocks
    // for aes(). Each must be long enough for openAgile to hash saltSize bytes of the input,
    // compare hashSize bytes of the value, and cut the key to keyBits/8 without reading past the
    // end.
    if (e.encryptedKeyValue.size() % block || e.encryptedKeyValue.size() < e.keyData.keyBits / 8)
        damaged("the encrypted key is too short for the key data");
    if (e.encryptedVerifierHashInput.size() % block ||
        e.encryptedVerifierHashInput.size() < e.passwordKey.salt.size())
        damaged("the encrypted verifier is too short");
    if (e.encryptedVerifierHashValue.size() % block ||
        e.encryptedVerifierHashValue.size() < e.passwordKey.hashSize)
        damaged("the encrypted verifier hash is too short");
    e.description = "AES-" + std::to_string(e.keyData.keyBits) + " agile encryption (" + e.keyData.hash + ")";
    return e;
}

EncryptionInfo parseCryptoApi(ByteView info) {
    const std::uint32_t flags = info.u32(kInfoFlags);
    // Of the header flags, external providers and AES are rejected and the CryptoAPI flag is
    // required, so only RC4 remains.
    if (flags & kFlagExternal) unknown("an external encryption provider");
    if (!(flags & kFlagCryptoApi))
        unknown("standard encryption without CryptoAPI (flags " + std::to_string(flags) + ")");
    if (flags & kFlagAes) unknown("standard (CryptoAPI AES) encryption");
    const std::uint32_t headerSize = info.u32(kHeaderSizeField);
    // The header must reach at least the provider-name offset and must fit inside the info after
    // its 12-byte prefix.
    if (headerSize < kHeaderCspName || headerSize > info.size() - kHeaderStart)
        damaged("the encryption header's size is out of range");
    const ByteView header = info.sub(kHeaderStart, headerSize);
    const std::uint32_t algId = header.u32(kHeaderAlgId);
    const std::uint32_t hashId = header.u32(kHeaderAlgIdHash);
    // An id of 0 is accepted as the default, as are the RC4 and SHA-1 ids.
    if (algId != 0 && algId != kAlgRc4) unknown("CryptoAPI algorithm " + algorithmId(algId));
    if (hashId != 0 && hashId != kAlgSha1) unknown("CryptoAPI hash algorithm " + algorithmId(hashId));
    EncryptionInfo e;
    e.variant = Variant::Rc4CryptoApi;
    e.keyBits = header.u32(kHeaderKeySize);
    if (e.keyBits == 0) {
        // Left to the provider: the base provider's 40 bits, else 128.
        std::u16string csp;
        // The provider name is read as UTF-16 up to its terminator or the header's end. In the
        // lowered copy, non-ASCII units become '?', so only an ASCII " base " can match.
        for (std::size_t at = kHeaderCspName; at + 1 < header.size() && header.u16(at) != 0; at += 2)
            csp.push_back(static_cast<char16_t>(header.u16(at)));
        std::string lower;
        for (char16_t c : csp)
            lower.push_back(c < 0x80 ? static_cast<char>(std::tolower(static_cast<int>(c))) : '?');
        e.keyBits = lower.empty() || lower.find(" base ") != std::string::npos ? 40 : 128;
    }
    // The key must be whole bytes between 40 and 128 bits, so between 5 and 16 bytes.
    if (e.keyBits < 40 || e.keyBits > 128 || e.keyBits % 8 != 0)
        damaged("an RC4 key of " + std::to_string(e.keyBits) + " bits");
    // v is where the verifier block starts, right after the header.
    const std::size_t v = kHeaderStart + headerSize;
    if (info.u32(v) != kVerifierSaltSize) damaged("a verifier salt that is not 16 bytes");
    e.salt = info.copy(v + 4, kVerifierSaltSize);
    e.encryptedVerifier = info.copy(v + 4 + kVerifierSaltSize, kVerifierSize);
    e.verifierHashSize = info.u32(v + 4 + kVerifierSaltSize + kVerifierSize);
    if (e.verifierHashSize != kSha1Size) damaged("a verifier hash that is not 20 bytes");
    e.encryptedVerifierHash = info.copy(v + 8 + kVerifierSaltSize + kVerifierSize, kSha1Size);
    e.description = "RC4 CryptoAPI encryption (" + std::to_string(e.keyBits) + "-bit key)";
    return e;
}

// ---- agile keys and pages ------------------------------------------------------

// The key a password gives for one block key: the salted hash of the
// password, hashed again spinCount times with the round's number in front,
// then with the block key; cut to size or filled with 0x36.
Secret agileKey(const EncryptionInfo::Cipher& c, std::uint32_t spinCount, const Bytes& password,
                const std::uint8_t (&block)[8], Secret& spun) {
    const EVP_MD* md = digestNamed(c.hash);
    DigestContext d;
    // The spun hash does not depend on the block key. The first call computes it and stores it in
    // `spun`; later calls with other block keys reuse it. For example, with spinCount 100000 the
    // loop runs 100000 times once per open, not three times.
    if (spun.bytes.empty()) {
        Bytes h;
        digest(d, md, {{c.salt.data(), c.salt.size()}, {password.data(), password.size()}}, h);
        Bytes next;
        for (std::uint32_t i = 0; i < spinCount; ++i) {
            const auto round = le32(i);
            digest(d, md, {{round.data(), round.size()}, {h.data(), h.size()}}, next);
            h.swap(next);
        }
        OPENSSL_cleanse(next.data(), next.size());
        spun = Secret(std::move(h));
    }
    Bytes k;
    digest(d, md, {{spun.bytes.data(), spun.bytes.size()}, {block, sizeof block}}, k);
    // The final hash of the spun hash and the block key is cut or filled to the key's length, so
    // SHA512 with 256 bits gives its first 32 bytes.
    return Secret(fitted(std::move(k), c.keyBits / 8, 0x36));
}

// With the 16-byte salts and 16-byte blocks used here, the IV is the salt unchanged.
Bytes ivOf(const Bytes& salt, std::size_t blockSize) {
    return fitted(salt, blockSize, 0x36);
}

class AgileCodec : public PageCodec {
public:
    // key_ is the decrypted key from the descriptor, not a key derived from the password. salt_,
    // the hash and the block size come from keyData.
    AgileCodec(const EncryptionInfo& info, Secret key, const std::array<std::uint8_t, 4>& fileKey)
        : key_(std::move(key)), salt_(info.keyData.salt), md_(digestNamed(info.keyData.hash)),
          blockSize_(info.keyData.blockSize), fileKey_(fileKey), description_(info.description) {}
    void decode(std::uint32_t number, std::uint8_t* page, std::size_t size) const override {
        crypt(false, number, page, size);
    }
    void encode(std::uint32_t number, std::uint8_t* page, std::size_t size) const override {
        crypt(true, number, page, size);
    }
    std::string describe() const override { return description_; }
    bool encrypted() const override { return true; }

private:
    void crypt(bool encrypt, std::uint32_t number, std::uint8_t* page, std::size_t size) const {
        // Each page gets its own IV: the keyData salt hashed with the page's block key, which is
        // built from the file key and the page number, then cut to the block size. Pages encrypt
        // independently, but the page size must be a whole number of AES blocks.
        const auto block = pageBlockKey(fileKey_, number);
        const Bytes iv = fitted(digest(md_, {{salt_.data(), salt_.size()}, {block.data(), block.size()}}),
                                blockSize_, 0x36);
        aes(encrypt, key_.bytes, iv.data(), page, size);
    }

    Secret key_;
    Bytes salt_;
    const EVP_MD* md_;
    std::size_t blockSize_;
    std::array<std::uint8_t, 4> fileKey_;
    std::string description_;
};

std::unique_ptr<PageCodec> openAgile(const EncryptionInfo& info, const Bytes& password,
                                     const std::array<std::uint8_t, 4>& fileKey) {
    const EncryptionInfo::Cipher& pk = info.passwordKey;
    Secret spun;
    const Bytes iv = ivOf(pk.salt, pk.blockSize);
    // All three values are decrypted with the same IV, the password-key salt. Only the block key
    // differs, and `spun` carries the spin result between the three calls.
    auto decrypted = [&](const std::uint8_t(&block)[8], const Bytes& data) {
        Secret key = agileKey(pk, info.spinCount, password, block, spun);
        Secret out(data);
        aes(false, key.bytes, iv.data(), out.bytes.data(), out.bytes.size());
        return out;
    };
    Secret input = decrypted(kBlockVerifierInput, info.encryptedVerifierHashInput);
    Secret value = decrypted(kBlockVerifierValue, info.encryptedVerifierHashValue);
    // Only the first saltSize bytes of the decrypted input are hashed, because the rest is block
    // padding. Only hashSize bytes of the decrypted value are compared, in constant time.
    const Bytes expected = digest(digestNamed(pk.hash), {{input.bytes.data(), pk.salt.size()}});
    if (CRYPTO_memcmp(expected.data(), value.bytes.data(), pk.hashSize) != 0)
        throw Error("wrong database password", ErrorKind::WrongPassword);
    Secret key = decrypted(kBlockKeyValue, info.encryptedKeyValue);
    // The decrypted key value can be longer than the key because of block padding, so it is cut to
    // keyData's key length.
    key.bytes.resize(info.keyData.keyBits / 8);
    return std::make_unique<AgileCodec>(info, std::move(key), fileKey);
}

// ---- RC4 CryptoAPI --------------------------------------------------------------

Secret rc4BlockKey(const Bytes& baseHash, std::size_t keyBits, const std::uint8_t* block) {
    // The SHA-1 of the base hash and the 4-byte block number is cut to the key's length, so a
    // 128-bit key keeps 16 of its 20 bytes.
    Bytes k = digest(EVP_sha1(), {{baseHash.data(), baseHash.size()}, {block, 4}});
    k.resize(keyBits / 8);
    if (keyBits == 40) k.resize(16, 0); // a 40-bit key is used as 128 bits, the rest zero
    return Secret(std::move(k));
}

class Rc4CryptoApiCodec : public PageCodec {
public:
    Rc4CryptoApiCodec(const EncryptionInfo& info, Secret baseHash, const std::array<std::uint8_t, 4>& fileKey)
        : baseHash_(std::move(baseHash)), keyBits_(info.keyBits), fileKey_(fileKey),
          description_(info.description) {}
    void decode(std::uint32_t number, std::uint8_t* page, std::size_t size) const override {
        const auto block = pageBlockKey(fileKey_, number);
        // A fresh key is derived for every page, so the RC4 stream restarts at each page.
        const Secret key = rc4BlockKey(baseHash_.bytes, keyBits_, block.data());
        rc4Apply(key.bytes.data(), key.bytes.size(), page, size);
    }
    void encode(std::uint32_t number, std::uint8_t* page, std::size_t size) const override {
        // RC4 XORs the page with its key stream, so encoding is the same operation as decoding.
        decode(number, page, size);
    }
    std::string describe() const override { return description_; }
    bool encrypted() const override { return true; }

private:
    Secret baseHash_;
    std::size_t keyBits_;
    std::array<std::uint8_t, 4> fileKey_;
    std::string description_;
};

std::unique_ptr<PageCodec> openRc4CryptoApi(const EncryptionInfo& info, const Bytes& password,
                                            const std::array<std::uint8_t, 4>& fileKey) {
    Secret baseHash(
        digest(EVP_sha1(), {{info.salt.data(), info.salt.size()}, {password.data(), password.size()}}));
    const std::uint8_t zero[4] = {0, 0, 0, 0};
    // The verifier always uses block 0.
    const Secret key = rc4BlockKey(baseHash.bytes, info.keyBits, zero);
    // The verifier and its hash are one RC4 stream.
    Secret stream(info.encryptedVerifier);
    stream.bytes.insert(stream.bytes.end(), info.encryptedVerifierHash.begin(),
                        info.encryptedVerifierHash.end());
    rc4Apply(key.bytes.data(), key.bytes.size(), stream.bytes.data(), stream.bytes.size());
    // The 36 decrypted bytes are a 16-byte verifier followed by its SHA-1. The password is
    // accepted when the hash matches, compared in constant time.
    const Bytes expected = digest(EVP_sha1(), {{stream.bytes.data(), kVerifierSize}});
    if (CRYPTO_memcmp(expected.data(), stream.bytes.data() + kVerifierSize, kSha1Size) != 0)
        throw Error("wrong database password", ErrorKind::WrongPassword);
    return std::make_unique<Rc4CryptoApiCodec>(info, std::move(baseHash), fileKey);
}

// ---- new encryption ---------------------------------------------------------------

std::array<std::uint8_t, 4> newFileKey() {
    for (;;) {
        const Bytes b = randomBytes(4);
        // Draws four random bytes again until at least one of them is nonzero.
        if (b[0] | b[1] | b[2] | b[3]) return {b[0], b[1], b[2], b[3]};
    }
}

std::string cipherAttributes(const EncryptionInfo::Cipher& c) {
    // Writes the same attribute names that cipherOf reads back, with the salt in base64.
    return "saltSize=\"" + std::to_string(c.salt.size()) + "\" blockSize=\"" + std::to_string(c.blockSize) +
           "\" keyBits=\"" + std::to_string(c.keyBits) + "\" hashSize=\"" + std::to_string(c.hashSize) +
           "\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"" + c.hash +
           "\" saltValue=\"" + toBase64(c.salt) + "\"";
}

NewEncryption newAgile(const Bytes& password) {
    EncryptionInfo e;
    e.variant = Variant::Agile;
    // Both keys use 256-bit AES, 16-byte blocks and SHA512 with 64-byte hashes, each with its own
    // random salt.
    e.keyData = {256, 16, "SHA512", 64, randomBytes(kNewSaltSize)};
    e.passwordKey = {256, 16, "SHA512", 64, randomBytes(kNewSaltSize)};
    e.spinCount = kNewSpinCount;
    e.description = "AES-256 agile encryption (SHA512)";
    // The page key is 32 random bytes. Only its encrypted form goes into the descriptor.
    Secret fileKeyBytes(randomBytes(32));
    Secret verifierInput(randomBytes(kNewSaltSize));
    const EVP_MD* md = EVP_sha512();
    Secret spun;
    const Bytes iv = ivOf(e.passwordKey.salt, 16);
    auto encrypted = [&](const std::uint8_t(&block)[8], const Bytes& data) {
        Secret key = agileKey(e.passwordKey, e.spinCount, password, block, spun);
        Bytes out = data;
        aes(true, key.bytes, iv.data(), out.data(), out.size());
        return out;
    };
    e.encryptedVerifierHashInput = encrypted(kBlockVerifierInput, verifierInput.bytes);
    // The sizes meet parseAgile's checks: input 16 bytes (the salt size), hash value 64 bytes (the
    // hash size, four blocks), and key value 32 bytes (256 bits). All three are whole blocks, so
    // aes() needs no padding.
    e.encryptedVerifierHashValue = encrypted(
        kBlockVerifierValue, digest(md, {{verifierInput.bytes.data(), verifierInput.bytes.size()}}));
    e.encryptedKeyValue = encrypted(kBlockKeyValue, fileKeyBytes.bytes);

    // The XML has one keyData and one encryptedKey carrying spinCount, which is what parseAgile
    // looks for.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                            "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
                            "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\" "
                            "xmlns:c=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\">"
                            "<keyData " +
                            cipherAttributes(e.keyData) +
                            "/><keyEncryptors><keyEncryptor "
                            "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
                            "<p:encryptedKey spinCount=\"" +
                            std::to_string(e.spinCount) + "\" " + cipherAttributes(e.passwordKey) +
                            " encryptedVerifierHashInput=\"" + toBase64(e.encryptedVerifierHashInput) +
                            "\" encryptedVerifierHashValue=\"" + toBase64(e.encryptedVerifierHashValue) +
                            "\" encryptedKeyValue=\"" + toBase64(e.encryptedKeyValue) +
                            "\"/></keyEncryptor></keyEncryptors></encryption>";
    NewEncryption out;
    // The 8-byte prefix has version 4.4 and the reserved flags, which parseEncryptionInfo routes
    // to parseAgile.
    out.info.assign(kAgileXml, 0);
    put16(out.info, kVersionMajor, 4);
    put16(out.info, kVersionMinor, 4);
    put32(out.info, kInfoFlags, kAgileReserved);
    out.info.insert(out.info.end(), xml.begin(), xml.end());
    out.fileKey = newFileKey();
    // The codec gets the plain page key, the same key openAgile recovers from encryptedKeyValue.
    out.codec = std::make_unique<AgileCodec>(e, std::move(fileKeyBytes), out.fileKey);
    return out;
}

NewEncryption newRc4CryptoApi(const Bytes& password) {
    EncryptionInfo e;
    e.variant = Variant::Rc4CryptoApi;
    e.keyBits = 128;
    e.salt = randomBytes(kVerifierSaltSize);
    e.description = "RC4 CryptoAPI encryption (128-bit key)";
    Secret baseHash(digest(EVP_sha1(), {{e.salt.data(), e.salt.size()}, {password.data(), password.size()}}));
    const std::uint8_t zero[4] = {0, 0, 0, 0};
    const Secret key = rc4BlockKey(baseHash.bytes, e.keyBits, zero);
    Secret stream(randomBytes(kVerifierSize));
    const Bytes hash = digest(EVP_sha1(), {{stream.bytes.data(), stream.bytes.size()}});
    stream.bytes.insert(stream.bytes.end(), hash.begin(), hash.end());
    // The random 16-byte verifier and its 20-byte SHA-1 are encrypted as one stream with the
    // block-0 key, matching how openRc4CryptoApi checks them.
    rc4Apply(key.bytes.data(), key.bytes.size(), stream.bytes.data(), stream.bytes.size());

    Bytes header(kHeaderCspName, 0);
    put32(header, kHeaderFlags, kFlagCryptoApi);
    put32(header, kHeaderAlgId, kAlgRc4);
    put32(header, kHeaderAlgIdHash, kAlgSha1);
    put32(header, kHeaderKeySize, static_cast<std::uint32_t>(e.keyBits));
    put32(header, kHeaderProviderType, kProviderRsaFull);
    // The provider name is written as UTF-16 by widening each ASCII character, followed by a
    // two-byte terminator.
    for (const char* c = kEnhancedProvider; *c; ++c) {
        header.push_back(static_cast<std::uint8_t>(*c));
        header.push_back(0);
    }
    header.push_back(0);
    header.push_back(0);

    NewEncryption out;
    // The 12-byte prefix holds version 4.2, the CryptoAPI flag and the header's size;
    // parseCryptoApi reads the header from byte 12.
    out.info.assign(kHeaderStart, 0);
    put16(out.info, kVersionMajor, 4);
    put16(out.info, kVersionMinor, 2);
    put32(out.info, kInfoFlags, kFlagCryptoApi);
    put32(out.info, kHeaderSizeField, static_cast<std::uint32_t>(header.size()));
    out.info.insert(out.info.end(), header.begin(), header.end());
    // The fixed part holds the salt size, the salt, the encrypted verifier and the hash size. The
    // 20 encrypted hash bytes are appended after it.
    Bytes verifier(4 + kVerifierSaltSize + kVerifierSize + 4, 0);
    put32(verifier, 0, kVerifierSaltSize);
    std::copy(e.salt.begin(), e.salt.end(), verifier.begin() + 4);
    std::copy_n(stream.bytes.begin(), kVerifierSize, verifier.begin() + 4 + kVerifierSaltSize);
    put32(verifier, 4 + kVerifierSaltSize + kVerifierSize, kSha1Size);
    verifier.insert(verifier.end(), stream.bytes.begin() + kVerifierSize, stream.bytes.end());
    out.info.insert(out.info.end(), verifier.begin(), verifier.end());
    out.fileKey = newFileKey();
    out.codec = std::make_unique<Rc4CryptoApiCodec>(e, std::move(baseHash), out.fileKey);
    return out;
}

} // namespace

EncryptionInfo parseEncryptionInfo(ByteView info) {
    try {
        const std::uint16_t major = info.u16(kVersionMajor);
        const std::uint16_t minor = info.u16(kVersionMinor);
        const std::string version = std::to_string(major) + "." + std::to_string(minor);
        // 4.4 is agile. 3.3 and 4.3 are rejected as extensible. 2.2, 3.2 and 4.2 are RC4
        // CryptoAPI. Any other version is unknown.
        if (major == 4 && minor == 4) return parseAgile(info);
        if ((major == 3 || major == 4) && minor == 3)
            unknown("extensible encryption (version " + version + ")");
        if ((major == 2 || major == 3 || major == 4) && minor == 2) return parseCryptoApi(info);
        unknown("an unknown encryption (version " + version + ")");
    } catch (const CorruptData& e) {
        damaged(e.what());
    }
}

std::unique_ptr<PageCodec> openCodec(const EncryptionInfo& info, const std::u16string& password,
                                     const std::array<std::uint8_t, 4>& fileKey) {
    // The password bytes are held in a Secret, so they are wiped when this function returns.
    const Secret bytes(passwordBytes(password));
    if (info.variant == Variant::Agile) return openAgile(info, bytes.bytes, fileKey);
    // Any variant other than Agile is opened as RC4 CryptoAPI.
    return openRc4CryptoApi(info, bytes.bytes, fileKey);
}

NewEncryption newEncryption(Variant variant, const std::u16string& password) {
    // Both checks come before passwordBytes, so a bad password when creating a file is an
    // InvalidArgument, not the WrongPassword that passwordBytes would report.
    if (password.empty()) throw Error("an encrypted database needs a password", ErrorKind::InvalidArgument);
    if (password.size() > kMaxPasswordUnits)
        throw Error("a database password has at most " + std::to_string(kMaxPasswordUnits) + " characters",
                    ErrorKind::InvalidArgument);
    const Secret bytes(passwordBytes(password));
    return variant == Variant::Agile ? newAgile(bytes.bytes) : newRc4CryptoApi(bytes.bytes);
}

} // namespace jet::crypto
