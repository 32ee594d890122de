// Sealed and scrambled secret values and the per-user key (see
// SessionSecrets.h).
#include "SessionSecrets.h"

#include "PrivateFiles.h"
#include "PrivateFolder.h"
#include "ProcessPrivacy.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The mark of the bound form, the only one Seal writes. The two marks differ at their eleventh
// character, so neither is a prefix of the other, and Open tells them apart by checking this one
// first.
const CString kBoundMark(u"{aes256gcm2}");
const CString kSealedMark(u"{aes256gcm}"); // older files: bound to the name only
// A sealed value's bytes are the nonce, then the ciphertext, then the tag; AES-GCM ciphertext is
// as long as its plaintext.
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

// The scrambler's generator: a 32-bit linear congruential sequence; each
// mask is the upper half of the next state.
class ScrambleMasks {
public:
    // Seeded with the text's length in UTF-16 units, so the scrambling and unscrambling sides make
    // the same masks from the length alone.
    explicit ScrambleMasks(int seed) : m_state(static_cast<std::uint32_t>(seed)) {}
    char16_t Next() {
        // Unsigned arithmetic wraps modulo 2^32. Example with seed 1: the state becomes
        // 1103527590, and its upper half is 0x41C6, so "A" (0x41) scrambles to "4187".
        m_state = m_state * 1103515245u + 12345u;
        return static_cast<char16_t>(m_state >> 16);
    }

private:
    std::uint32_t m_state;
};

// Returns -1 for anything but a hex digit of either case; UnscrambleSecretValue counts that as 0.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// UTF-16LE: each unit gives its low byte, then its high byte, so the result is twice the unit
// count. Used for both the plaintext and the additional data.
std::string ToBytes(const CString& text) {
    std::string out;
    out.reserve(text.str().size() * 2);
    for (char16_t unit : text.str()) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

// Reads little-endian pairs; an odd last byte is dropped. Open only passes even sizes.
CString FromBytes(const unsigned char* data, size_t size) {
    std::u16string out;
    out.reserve(size / 2);
    for (size_t i = 0; i + 1 < size; i += 2)
        out += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    return CString(std::move(out));
}

CString Base64(const std::vector<unsigned char>& bytes) {
    // 4 characters per 3 bytes rounded up, plus one for the NUL that EVP_EncodeBlock writes; the
    // resize to the returned count drops that NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return CString(out);
}

// EVP_DecodeBlock counts 3 bytes per 4 characters, padding included, so the '=' characters are
// subtracted. Example: "QQ==" decodes to 3, minus 2 padding, giving 1 byte. Empty text, or a
// length that is not a multiple of 4, is refused; the length check also keeps the two index reads
// inside the text.
bool FromBase64(const CString& text, std::vector<unsigned char>& bytes) {
    const std::string in = text.ToUtf8();
    if (in.empty() || in.size() % 4 != 0) return false;
    bytes.assign(in.size() / 4 * 3, 0);
    const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(in.data()),
                                  static_cast<int>(in.size()));
    if (n < 0) return false;
    size_t padding = 0;
    if (in[in.size() - 1] == '=') ++padding;
    if (in[in.size() - 2] == '=') ++padding;
    bytes.resize(static_cast<size_t>(n) - padding);
    return true;
}

// The additional data of a bound value: a form tag, then each part as its
// byte count (4 bytes, little-endian) and its UTF-16LE bytes, so that no two
// places give the same bytes.
std::string BoundData(const SecretPlace& place) {
    // Each part is preceded by its byte count. Example: Session "ab" with Section "" and Session
    // "a" with Section "b" give different counts and so different bytes; a 3-unit part is counted
    // as 06 00 00 00.
    std::string out("tessel-secret-2");
    for (const CString* part : {&place.Session, &place.Section, &place.Name}) {
        const std::string bytes = ToBytes(*part);
        for (int shift = 0; shift < 32; shift += 8)
            out += static_cast<char>((bytes.size() >> shift) & 0xFF);
        out += bytes;
    }
    return out;
}

// Frees the context on every way out of Seal and Open, the throws included.
struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

} // namespace

CString ScrambleSecretValue(const CString& clear) {
    // The seed is the unit count; UnscrambleSecretValue recovers it as the number of 4-digit
    // groups.
    ScrambleMasks masks(clear.GetLength());
    CString out;
    for (char16_t unit : clear.str())
        out.AppendFormat(u"%04X", static_cast<unsigned>(unit ^ masks.Next()));
    return out;
}

CString UnscrambleSecretValue(const CString& scrambled) {
    // Trailing digits beyond the last whole group are not read; an empty text gives no groups and
    // so an empty result.
    const int groups = scrambled.GetLength() / 4;
    ScrambleMasks masks(groups);
    std::u16string out;
    out.reserve(static_cast<size_t>(groups));
    for (int g = 0; g < groups; ++g) {
        unsigned unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexDigit(scrambled[g * 4 + i]);
            unit = unit * 16 + static_cast<unsigned>(digit < 0 ? 0 : digit);
        }
        out += static_cast<char16_t>(unit ^ masks.Next());
    }
    return CString(std::move(out));
}

SecretKey::SecretKey(std::string path) : m_path(std::move(path)) {}

// Clears the buffer even when no key was ever loaded.
SecretKey::~SecretKey() {
    tl::ClearSecret(m_key.data(), m_key.size());
}

// A new path forgets the loaded key, so the next Load reads the new file. The same path keeps the
// key that was read.
void SecretKey::SetPath(std::string path) {
    if (path == m_path) return;
    m_path = std::move(path);
    m_loaded = false;
    tl::ClearSecret(m_key.data(), m_key.size());
}

bool SecretKey::IsSealed(const CString& stored) {
    return stored.Left(kBoundMark.GetLength()) == kBoundMark ||
           stored.Left(kSealedMark.GetLength()) == kSealedMark;
}

// Reads at most once per path. Only Seal passes create; Open passes false, so reading a value
// never makes a key file.
void SecretKey::Load(bool create) {
    if (m_loaded) return;
    if (m_path.empty()) throw SecretError("no key file is set for the session passwords");
    // A key in a folder another user may change could be swapped for theirs
    // (a missing folder is made and checked below).
    const size_t keySlash = m_path.rfind('/');
    // With no slash the folder is "."; a slash at position 0 gives "/". Example: "/k" gives "/",
    // and "a/b/k" gives "a/b".
    const std::string keyFolder =
        keySlash == std::string::npos ? "." : m_path.substr(0, keySlash ? keySlash : 1);
    if (std::string why; !tl::CheckOwnFolderIfThere(keyFolder, why))
        throw SecretError("the key file " + m_path + " is refused: " + why);
    // O_NOFOLLOW refuses a symbolic link at the key's path.
    int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && create) {
        // Made aside and linked into place: a process that loses the race
        // reads the winner's key, never a half-written one.
        const size_t slash = m_path.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string(".") : m_path.substr(0, slash);
        privatefiles::MakeFolders(folder);
        std::array<unsigned char, 32> fresh{};
        if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1)
            throw SecretError("no random bytes for a new key file " + m_path);
        unsigned char tag[8];
        if (RAND_bytes(tag, sizeof tag) != 1)
            throw SecretError("no random bytes for a new key file " + m_path);
        // The temporary name is the key's file name, then ".new.", then 8 random hex digits, so
        // racing processes write different files.
        std::string made = m_path.substr(slash + 1) + ".new.";
        for (unsigned char byte : tag)
            made += "0123456789abcdef"[byte % 16];
        privatefiles::WriteFileAtomically(folder, made,
                                          std::string_view(reinterpret_cast<const char*>(fresh.data()), 32));
        tl::ClearSecret(fresh.data(), fresh.size());
        made = folder + "/" + made;
        // link fails with EEXIST when another process placed its key first; that key is then read
        // instead. errno is saved before unlink can overwrite it, and the temporary file is
        // removed either way.
        const int rc = ::link(made.c_str(), m_path.c_str());
        const int error = errno;
        ::unlink(made.c_str());
        if (rc != 0 && error != EEXIST)
            throw SecretError("cannot make the key file " + m_path + ": " + std::strerror(error));
        // Reopened so that whichever key landed is the one read.
        fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) throw SecretError("cannot read the key file " + m_path + ": " + std::strerror(errno));
    struct stat info {};
    const bool statOk = ::fstat(fd, &info) == 0;
    ssize_t n = -1;
    // Reads only a plain file of exactly 32 bytes; otherwise n stays -1 and the check below
    // throws.
    if (statOk && S_ISREG(info.st_mode) && info.st_size == 32) n = ::read(fd, m_key.data(), m_key.size());
    ::close(fd);
    if (!statOk || !S_ISREG(info.st_mode) || n != 32)
        throw SecretError("the key file " + m_path + " is not 32 bytes of a plain file");
    // A key others can read or replace protects nothing.
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        throw SecretError("the key file " + m_path + " must belong to the user alone (mode 0600)");
    m_loaded = true;
}

CString SecretKey::Seal(const SecretPlace& place, const CString& clear) {
    // Returns before Load, so an empty value never makes or needs a key file.
    if (clear.IsEmpty()) return CString();
    Load(true);
    std::string plain = ToBytes(clear);
    const tl::ClearAtEnd clearPlain(plain);
    const std::string aad = BoundData(place);
    // Example: "ab" is 4 plaintext bytes, so 12 + 4 + 16 = 32 bytes, which is 44 base64 characters
    // after the mark.
    std::vector<unsigned char> out(kNonceBytes + plain.size() + kTagBytes);
    if (RAND_bytes(out.data(), static_cast<int>(kNonceBytes)) != 1)
        throw SecretError("no random bytes for a nonce");
    Cipher context(EVP_CIPHER_CTX_new());
    int n = 0;
    // The nonce is the first 12 bytes of out, the GCM default IV length. The additional data must
    // go in before the plaintext, and the tag is read only after Final.
    const bool ok =
        context &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, m_key.data(), out.data()) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_EncryptUpdate(context.get(), out.data() + kNonceBytes, &n,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), out.data() + kNonceBytes + n, &n) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                            out.data() + kNonceBytes + plain.size()) == 1;
    if (!ok) throw SecretError("cannot seal the value " + place.Name.ToUtf8());
    return kBoundMark + Base64(out);
}

CString SecretKey::Open(const SecretPlace& place, const CString& stored) {
    const bool bound = stored.Left(kBoundMark.GetLength()) == kBoundMark;
    // Text with neither mark, empty text included, is read as scrambled.
    if (!bound && !IsSealed(stored)) return UnscrambleSecretValue(stored);
    const CString& name = place.Name;
    std::vector<unsigned char> in;
    const int mark = (bound ? kBoundMark : kSealedMark).GetLength();
    // The ciphertext must be a whole number of UTF-16 units. This format check comes before Load,
    // so a damaged value is reported without needing the key.
    if (!FromBase64(stored.Mid(mark), in) || in.size() < kNonceBytes + kTagBytes ||
        (in.size() - kNonceBytes - kTagBytes) % 2 != 0)
        throw SecretError("the sealed value " + name.ToUtf8() + " is damaged");
    Load(false);
    const size_t size = in.size() - kNonceBytes - kTagBytes;
    // The older form bound in only the value's name bytes.
    const std::string aad = bound ? BoundData(place) : ToBytes(name);
    // One byte longer than the ciphertext, so the buffer is not empty even for a value with no
    // units.
    std::vector<unsigned char> plain(size + 1);
    const tl::ClearAtEnd clearPlain(plain);
    Cipher context(EVP_CIPHER_CTX_new());
    int n = 0;
    const bool ok =
        context &&
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, m_key.data(), in.data()) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_DecryptUpdate(context.get(), plain.data(), &n, in.data() + kNonceBytes, static_cast<int>(size)) ==
            1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes),
                            in.data() + kNonceBytes + size) == 1 &&
        EVP_DecryptFinal_ex(context.get(), plain.data() + n, &n) == 1;
    if (!ok)
        throw SecretError("the sealed value " + name.ToUtf8() + " does not open with the key file " + m_path +
                          (bound ? " in this session at this place" : ""));
    return FromBytes(plain.data(), size);
}
