// Jet's RC4 page encoding (see PageCodec.h).
// Relies on: rc4Apply (PageCache.h).
#include "storage/PageCodec.h"

#include "storage/PageCache.h"

namespace jet {

// XORs each byte of the file's key with the matching byte of the page number, lowest byte first,
// so every page gets its own key: page 0x0102 changes key[0] by 0x02 and key[1] by 0x01, and
// leaves key[2] and key[3] as they are.
std::array<std::uint8_t, 4> pageBlockKey(const std::array<std::uint8_t, 4>& fileKey, std::uint32_t number) {
    std::array<std::uint8_t, 4> key{};
    for (int i = 0; i < 4; ++i)
        key[i] = static_cast<std::uint8_t>(fileKey[i] ^ ((number >> (8 * i)) & 0xFF));
    return key;
}

namespace {

class JetRc4Codec : public PageCodec {
public:
    explicit JetRc4Codec(std::array<std::uint8_t, 4> key) : key_(key) {}
    // Derives the page's key from its number on each call and keeps no state, so one codec can
    // serve several threads at once.
    void decode(std::uint32_t number, std::uint8_t* page, std::size_t size) const override {
        const auto key = pageBlockKey(key_, number);
        rc4Apply(key.data(), key.size(), page, size);
    }
    void encode(std::uint32_t number, std::uint8_t* page, std::size_t size) const override {
        decode(number, page, size); // a stream cipher: the same operation
    }
    std::string describe() const override { return "RC4-encoded pages"; }
    // False because the key is the fixed one kept in the file's header, not one derived from a
    // password.
    bool encrypted() const override { return false; }

private:
    std::array<std::uint8_t, 4> key_;
};

} // namespace

std::unique_ptr<PageCodec> jetRc4Codec(std::array<std::uint8_t, 4> key) {
    return std::make_unique<JetRc4Codec>(key);
}

} // namespace jet
