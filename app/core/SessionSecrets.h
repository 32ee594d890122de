// SessionSecrets: how a secret value (a password) is kept in a session file.
//
// Three forms are read. The bound form, the only one written:
// "{aes256gcm2}" followed by base64 of a 12-byte random nonce, the
// AES-256-GCM ciphertext of the text's UTF-16LE units and the 16-byte tag;
// the additional data binds in the session's name, the section path and the
// value's name (SecretPlace), so a sealed value moved into another session,
// another section or under another name fails. The sealed form of older
// files, "{aes256gcm}", the same with only the value's name as additional
// data: still read, never written. The key is 32 random bytes in a file of
// the user's own, mode 0600 in a 0700 folder, made on the first write and
// never on a read. The scrambled form of older files: four upper-case hex
// digits per UTF-16 unit, each unit exclusive-or'ed with a mask from a
// generator seeded with the text's length (see SESSIONFILE.md); it hides
// nothing and is read only so that such files still load.
//
// Relies on OpenSSL (libcrypto) and POSIX files. Failures throw
// SecretError; its text names the key file or the value, never the secret.
// A SecretKey object is used by one thread at a time; separate processes may
// make the key file at once, and both end up with the one that landed first.
#pragma once

#include "CString.h"

#include <array>
#include <stdexcept>
#include <string>

class SecretError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The scrambled form: 4 hex digits per unit, so "" stays "".
CString ScrambleSecretValue(const CString& clear);
// Reads the groups of four digits (digits after the last whole group are
// ignored); a group that is not hexadecimal reads as 0.
CString UnscrambleSecretValue(const CString& scrambled);

// Where a secret value lives: the session, the path of its section below
// the root ("ConnectionSource/Common"), the value's name.
struct SecretPlace {
    CString Session;
    CString Section;
    CString Name;
};

class SecretKey {
public:
    // The key file's path; nothing is read or made until first needed.
    explicit SecretKey(std::string path = std::string());
    // The key's bytes are cleared.
    ~SecretKey();
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;

    const std::string& Path() const { return m_path; }
    void SetPath(std::string path);

    // True when the stored text is in a sealed form (bound or older).
    static bool IsSealed(const CString& stored);
    // The bound form of clear at its place; makes the key file when missing.
    // An empty text stays empty (there is nothing to hide).
    CString Seal(const SecretPlace& place, const CString& clear);
    // The clear text of a stored value: bound (to this place), sealed (under
    // this name), scrambled or empty.
    CString Open(const SecretPlace& place, const CString& stored);

private:
    void Load(bool create);

    std::string m_path;
    bool m_loaded = false;
    std::array<unsigned char, 32> m_key{};
};
