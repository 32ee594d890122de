// The header page of an Access file: the signature and version, the
// obscured block holding the code page, sort order, page encoding key and
// database password, and for an encrypted .accdb its encryption info, from
// which the page codec is made.
// Relies on: PageCache (pages, codecs), crypto/OfficeEncryption, FileLayout.
// Guarantees: the password given is compared with the stored one (Jet) or
// proved against the encryption's verifier (ACE), and never appears in a
// message.
#include "DatabaseImpl.h"

#include "crypto/OfficeEncryption.h"
#include "storage/FileLayout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace jet {

void DatabaseImpl::readHeader(std::unique_ptr<PageSource> source, std::shared_ptr<PageCache> shared) {
    guarded([&] {
        std::vector<std::uint8_t> sniff(layout::kHeaderMinBytes);
        if (shared) {
            // Another connection read this header already; its first page is
            // enough to check it again (the password may differ).
            const PageRef first = shared->page(0);
            if (first->size() < sniff.size()) fail("the shared page size is too small for a header page");
            std::copy_n(first->begin(), sniff.size(), sniff.begin());
        } else {
            if (source->size() < layout::kHeaderMinBytes)
                fail("not an Access database: the file is too short for a header page",
                     ErrorKind::NotAccessFile);
            source->read(0, sniff.data(), sniff.size());
        }
        static const char* kSignatures[] = {"Standard Jet DB", "Standard ACE DB", "MSISAM Database"};
        bool signed_ = false;
        for (const char* s : kSignatures)
            if (std::memcmp(sniff.data() + layout::kSignatureOffset, s, std::strlen(s)) == 0) signed_ = true;
        if (sniff[0] != layout::kPageHeader || !signed_)
            fail("not an Access database (no Jet/ACE signature in the header)", ErrorKind::NotAccessFile);
        Format format = Format::Jet4;
        switch (sniff[layout::kVersionOffset]) {
        case layout::kVersionJet3:
            format = Format::Jet3;
            break;
        case layout::kVersionJet4:
            format = Format::Jet4;
            break;
        case layout::kVersionAce12:
            format = Format::Ace12;
            break;
        case layout::kVersionAce14:
            format = Format::Ace14;
            break;
        case layout::kVersionAce15:
            format = Format::Ace15;
            break;
        case layout::kVersionAce16:
            format = Format::Ace16;
            break;
        case layout::kVersionAce17:
            format = Format::Ace17;
            break;
        default:
            fail("unsupported file format version " + std::to_string(sniff[layout::kVersionOffset]),
                 ErrorKind::NotAccessFile);
        }
        if (format == Format::Jet3 && !options.readOnly)
            fail("Jet 3 (Access 97) files are read-only: open it for reading", ErrorKind::Unsupported);
        file.setFormat(format);
        if (shared) {
            if (shared->pageSize() != file.pageSize()) fail("the file changed its format while open");
            file.attach(std::move(shared), options.readOnly);
        } else {
            auto cache = std::make_shared<PageCache>(std::move(source), file.pageSize(), options.cachePages);
            cache->setSpillPages(options.spillPages);
            cache->setWriteCapacity(options.writeCachePages);
            file.attach(std::move(cache));
        }
        if (file.pageCount() < layout::kMinPages)
            fail("truncated: " + std::to_string(file.pageCount()) +
                 " whole page(s), a database has at least 3");

        // The header page is always obscured with a fixed RC4 key from 0x18 on.
        const bool jet3 = file.jet3();
        std::vector<std::uint8_t> header(*file.page(0));
        rc4Apply(layout::kHeaderKey, sizeof layout::kHeaderKey, header.data() + layout::kHeaderMaskStart,
                 jet3 ? layout::kHeaderMaskJet3 : layout::kHeaderMaskJet4);
        ByteView h(header, "header page");
        file.setCodePage(h.u16(layout::kCodePageOffset));
        sortOrder = jet3 ? h.u16(layout::kSortOrderJet3) : h.u32(layout::kSortOrderJet4);
        const std::size_t k = layout::kPageKeyOffset;
        std::array<std::uint8_t, 4> key{h.u8(k), h.u8(k + 1), h.u8(k + 2), h.u8(k + 3)};
        bool keyed = key[0] | key[1] | key[2] | key[3];
        if (keyed && format != Format::Jet3 && format != Format::Jet4) {
            // ACE: the key marks Office encryption; its info follows the mask.
            const std::size_t infoSize = h.u16(layout::kEncryptionInfoOffset);
            if (!h.has(layout::kEncryptionInfoStart, infoSize))
                fail("damaged encryption header: its size runs past the header page");
            crypto::EncryptionInfo info;
            try {
                info = crypto::parseEncryptionInfo(h.sub(layout::kEncryptionInfoStart, infoSize));
            } catch (const Error& e) {
                fail(e.what(), e.kind());
            }
            if (options.password.empty())
                fail("the database is encrypted with a password and none was given",
                     ErrorKind::WrongPassword);
            // Every connection proves the password, also one joining a shared cache.
            std::unique_ptr<PageCodec> codec;
            try {
                codec = crypto::openCodec(info, fromUtf8(options.password), key);
            } catch (const Error& e) {
                fail(e.what(), e.kind());
            }
            if (!file.cache().pagesEncoded()) file.cache().setCodec(std::move(codec));
        } else if (keyed && !file.cache().pagesEncoded()) {
            file.cache().setPageKey(key); // a shared cache has it already
        }
        if (format == Format::Jet3 || format == Format::Jet4) {
            std::u16string stored;
            if (format == Format::Jet3) {
                for (std::size_t i = 0; i < layout::kPasswordChars && h.u8(layout::kPasswordOffset + i) != 0;
                     ++i)
                    stored.push_back(h.u8(layout::kPasswordOffset + i));
            } else {
                // Jet 4 masks the password with the integer part of the creation date.
                double created = h.f64(layout::kCreationDateOffset);
                std::uint32_t m = 0;
                if (std::isfinite(created) && std::fabs(created) < 2e9)
                    m = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(created)));
                std::uint8_t mask[4] = {static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m >> 8),
                                        static_cast<std::uint8_t>(m >> 16),
                                        static_cast<std::uint8_t>(m >> 24)};
                for (std::size_t i = 0; i < layout::kPasswordChars; ++i) {
                    char16_t c = static_cast<char16_t>(
                        (h.u8(layout::kPasswordOffset + 2 * i) ^ mask[(2 * i) % 4]) |
                        ((h.u8(layout::kPasswordOffset + 1 + 2 * i) ^ mask[(2 * i + 1) % 4]) << 8));
                    if (c == 0) break;
                    stored.push_back(c);
                }
            }
            if (!stored.empty()) {
                if (options.password.empty())
                    fail("the database is protected by a password and none was given",
                         ErrorKind::WrongPassword);
                if (fromUtf8(options.password) != stored)
                    fail("wrong database password", ErrorKind::WrongPassword);
            }
        }
        PageRef catalogPage = file.page(layout::kCatalogTdefPage);
        if ((*catalogPage)[0] != layout::kPageTableDef)
            fail("page 2 is not the system catalog's table definition (corrupt or encrypted file)");
    });
}

} // namespace jet
