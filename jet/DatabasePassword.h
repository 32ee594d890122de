// The password of a whole database file: encrypting an ACE image with one,
// and setting, changing or removing the password of a file on disk. A Jet 4
// password lives in the header only (rewritten in place, through the
// journal); an ACE password encrypts every page, so the file is re-encrypted
// into a new file beside it that then replaces it in one rename.
// Relies on: crypto/OfficeEncryption, the pager and file seam, FileLayout.
// Guarantees: the old password is proved before anything is written; a
// failure at any point leaves the file as it was (the new file is removed,
// or the journal undoes the header); passwords never appear in messages.
#pragma once

#include "crypto/OfficeEncryption.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jet {

// `plain`, the whole image of an unencrypted ACE database, encrypted with
// `password`: a fresh page key and encryption info in the header, every
// other page encrypted.
std::vector<std::uint8_t> encryptedImage(std::vector<std::uint8_t> plain, const std::string& password,
                                         crypto::Variant variant = crypto::Variant::Agile);

struct PasswordChange {
    std::string oldPassword; // "" when the file has none
    std::string newPassword; // "" removes the password
    // How a newly encrypted .accdb is encrypted (an ACE file only).
    crypto::Variant variant = crypto::Variant::Agile;
};

// Sets, changes or removes the password of the database at `path`, which
// must not be open elsewhere (ErrorKind::Locked otherwise). Jet 4: at most 20
// characters; Jet 3 files are refused (read-only here).
void changeDatabasePassword(const std::string& path, const PasswordChange& change);

} // namespace jet
