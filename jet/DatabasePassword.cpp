// Encrypting ACE images and changing a database file's password (see
// DatabasePassword.h).
// Relies on: Database/DatabaseImpl (to open the file with its old password
// under the exclusive lock, and read its pages decoded), the file seam,
// crypto/OfficeEncryption, FileLayout.
#include "DatabasePassword.h"

#include "DatabaseImpl.h"
#include "storage/ByteView.h"
#include "storage/ByteWriter.h"
#include "storage/FileIo.h"
#include "storage/FileLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

namespace jet {

namespace {

bool isAce(Format f) {
    return f != Format::Jet3 && f != Format::Jet4;
}

void unmaskHeader(std::vector<std::uint8_t>& h) {
    rc4Apply(layout::kHeaderKey, sizeof layout::kHeaderKey, h.data() + layout::kHeaderMaskStart,
             layout::kHeaderMaskJet4);
}

// The ACE header `h` (as stored) made to describe `encryption`, or a plain
// file when there is none. `hadInfo`: h describes an encryption now, whose
// info is cleared (a plain file's bytes there are left alone).
void setEncryption(std::vector<std::uint8_t>& h, const crypto::NewEncryption* encryption, bool hadInfo) {
    if (h.size() < layout::kEncryptionInfoStart) throw Error("a header page too short for encryption");
    unmaskHeader(h);
    const std::array<std::uint8_t, 4> key = encryption ? encryption->fileKey : std::array<std::uint8_t, 4>{};
    std::copy(key.begin(), key.end(), h.begin() + layout::kPageKeyOffset);
    unmaskHeader(h);
    if (hadInfo) { // the old info goes; the new one (if any) takes its place
        const std::size_t oldSize = ByteView(h, "header page").u16(layout::kEncryptionInfoOffset);
        const std::size_t oldEnd = std::min(h.size(), layout::kEncryptionInfoStart + oldSize);
        std::fill(h.begin() + layout::kEncryptionInfoOffset, h.begin() + static_cast<std::ptrdiff_t>(oldEnd),
                  0);
    }
    if (!encryption) return;
    const std::vector<std::uint8_t>& info = encryption->info;
    if (info.size() > 0xFFFF || layout::kEncryptionInfoStart + info.size() > h.size())
        throw Error("the encryption info does not fit the header page", ErrorKind::InvalidArgument);
    put16(h, layout::kEncryptionInfoOffset, static_cast<std::uint16_t>(info.size()));
    std::copy(info.begin(), info.end(), h.begin() + layout::kEncryptionInfoStart);
}

// The Jet 4 header `h` (as stored) with `password`, masked as Access masks it.
void setJet4Password(std::vector<std::uint8_t>& h, const std::u16string& password) {
    unmaskHeader(h);
    double created = 0;
    std::memcpy(&created, h.data() + layout::kCreationDateOffset, sizeof created);
    std::uint32_t m = 0;
    if (std::isfinite(created) && std::fabs(created) < 2e9)
        m = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(created)));
    for (std::size_t i = 0; i < 2 * layout::kPasswordChars; ++i) {
        const std::size_t ch = i / 2;
        const char16_t c = ch < password.size() ? password[ch] : 0;
        const std::uint8_t b = static_cast<std::uint8_t>(i % 2 ? c >> 8 : c);
        h[layout::kPasswordOffset + i] = static_cast<std::uint8_t>(b ^ (m >> (8 * (i % 4))));
    }
    unmaskHeader(h);
}

void reencrypt(DatabaseImpl& d, const std::string& path, const PasswordChange& change) {
    namespace fs = std::filesystem;
    std::optional<crypto::NewEncryption> encryption;
    if (!change.newPassword.empty())
        encryption = crypto::newEncryption(change.variant, fromUtf8(change.newPassword));
    PageFile& file = d.file;
    const std::uint32_t pages = file.pageCount();
    const std::size_t pageSize = file.pageSize();

    FileSystem& system = osFileSystem();
    const std::string fresh = path + ".tessel-rekey";
    // A leftover of a run that died before its rename is ours to replace.
    system.remove(fresh);
    std::unique_ptr<File> out = system.open(fresh, FileMode::CreateNew, FileLock::Exclusive);
    try {
        std::vector<std::uint8_t> header(*file.page(0));
        setEncryption(header, encryption ? &*encryption : nullptr, file.cache().pagesEncoded());
        out->write(0, header.data(), header.size());
        std::vector<std::uint8_t> page(pageSize);
        for (std::uint32_t n = 1; n < pages; ++n) {
            const PageRef decoded = file.page(n);
            std::copy(decoded->begin(), decoded->end(), page.begin());
            if (encryption) encryption->codec->encode(n, page.data(), page.size());
            out->write(static_cast<std::uint64_t>(n) * pageSize, page.data(), page.size());
        }
        out->sync();
        out.reset();
        std::error_code ec;
        fs::permissions(fresh, fs::status(path).permissions(), ec); // best effort: keep who may read it
        fs::rename(fresh, path);
        system.syncFolderOf(path);
    } catch (const fs::filesystem_error& e) {
        out.reset();
        system.remove(fresh);
        throw Error(path + ": the re-encrypted file could not replace it: " + e.code().message(), kIoFailure);
    } catch (...) {
        out.reset();
        try {
            system.remove(fresh);
        } catch (const Error&) {
        }
        throw;
    }
}

} // namespace

std::vector<std::uint8_t> encryptedImage(std::vector<std::uint8_t> plain, const std::string& password,
                                         crypto::Variant variant) {
    const std::size_t page = layout::kPageSizeJet4;
    if (plain.size() < page * layout::kMinPages || plain.size() % page != 0)
        throw Error("not a whole ACE database image", ErrorKind::InvalidArgument);
    std::vector<std::uint8_t> header(plain.begin(), plain.begin() + page);
    std::vector<std::uint8_t> unmasked = header;
    unmaskHeader(unmasked);
    if (unmasked[layout::kVersionOffset] < layout::kVersionAce12)
        throw Error("only an .accdb (ACE) image is encrypted as a whole", ErrorKind::InvalidArgument);
    if (std::any_of(unmasked.begin() + layout::kPageKeyOffset, unmasked.begin() + layout::kPageKeyOffset + 4,
                    [](std::uint8_t b) { return b != 0; }))
        throw Error("the image is encrypted or encoded already", ErrorKind::InvalidArgument);
    crypto::NewEncryption encryption = crypto::newEncryption(variant, fromUtf8(password));
    setEncryption(header, &encryption, false);
    std::copy(header.begin(), header.end(), plain.begin());
    for (std::size_t n = 1; n < plain.size() / page; ++n)
        encryption.codec->encode(static_cast<std::uint32_t>(n), plain.data() + n * page, page);
    return plain;
}

void changeDatabasePassword(const std::string& path, const PasswordChange& change) {
    OpenOptions options;
    options.readOnly = false;
    options.password = change.oldPassword;
    std::unique_ptr<Database> db = Database::open(path, options);
    DatabaseImpl& d = DatabaseImpl::of(*db);
    const Format format = d.file.format();
    if (format == Format::Jet3)
        d.fail("Jet 3 (Access 97) files are read-only: their password cannot be changed",
               ErrorKind::Unsupported);
    // The file alone, before a page is read for the new file: an open
    // elsewhere (which holds the file's shared lock) refuses the change.
    d.file.cache().holdAlone(std::chrono::milliseconds(0));
    if (isAce(format)) {
        if (change.newPassword.empty() && !d.file.cache().pagesEncoded()) return; // nothing to remove
        reencrypt(d, path, change);
        return;
    }
    const std::u16string password = fromUtf8(change.newPassword);
    if (password.size() > layout::kPasswordChars)
        d.fail("a Jet 4 database password has at most 20 characters", ErrorKind::InvalidArgument);
    std::vector<std::uint8_t> header = d.file.pageCopy(0);
    setJet4Password(header, password);
    WriteTransaction tx(d.file);
    d.file.writePage(0, std::move(header));
    tx.commit();
}

} // namespace jet
