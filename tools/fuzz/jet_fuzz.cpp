// libFuzzer harness for the Access file engine: opens the input as a database
// held in memory and reads everything a caller can reach - the catalog, every
// table's definition and exact row count, every row of every table through
// its cursor (each value turned to text), relationships, saved queries and
// database properties. The encryption info an encrypted .accdb keeps in its
// header is also parsed on its own, so its reader is fuzzed even where the
// open stops at the password (which is skipped for the samples' costly key
// derivation; see cheapToDerive).
// Relies on: jet/Database.h, crypto/OfficeEncryption.h. Guarantees: jet::Error is the one failure
// the engine may report for bad input, so it is the one exception caught; any
// other exception, a sanitizer report, a crash or a hang is a finding.
#include "Database.h"
#include "crypto/OfficeEncryption.h"
#include "storage/FileLayout.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

void readTable(jet::Database& db, const std::string& name) {
    try {
        const jet::TableDef& def = db.tableDef(name);
        (void)def.columns.size();
        (void)db.rowCount(name);
        auto cursor = db.openCursor(name);
        std::size_t length = 0;
        while (cursor->next()) {
            for (std::size_t i = 0; i < cursor->columnCount(); ++i)
                length += cursor->value(i).toText().size();
        }
        (void)length;
    } catch (const jet::Error&) {
        // One bad table must not hide the others: the rest are still read.
    }
}

// Parses the encryption info of the header on its own. False when the info
// asks for a key derivation too slow to repeat for every input (the sample's
// 100000 spins): the open then skips the password, and mutations with fewer
// spins reach the derivation and the verifier instead.
constexpr std::uint32_t kFuzzSpinLimit = 1000;
bool cheapToDerive(const std::uint8_t* data, std::size_t size) {
    const std::size_t at = jet::layout::kEncryptionInfoStart;
    if (size <= at) return true;
    const std::size_t length = data[jet::layout::kEncryptionInfoOffset] |
                               (static_cast<std::size_t>(data[jet::layout::kEncryptionInfoOffset + 1]) << 8);
    try {
        const auto info =
            jet::crypto::parseEncryptionInfo(jet::ByteView(data + at, std::min(length, size - at), "info"));
        return info.variant != jet::crypto::Variant::Agile || info.spinCount <= kFuzzSpinLimit;
    } catch (const jet::Error&) {
        return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool tryPassword = cheapToDerive(data, size);
    jet::OpenOptions options;
    // A small cache makes pages come and go while a table is read.
    options.cachePages = 8;
    std::unique_ptr<jet::Database> db;
    // The sample password files use "password": trying it as well lets their
    // mutations reach the pages behind the header check.
    for (const char* password : {"", "password"}) {
        if (*password && !tryPassword) break;
        options.password = password;
        try {
            db = jet::Database::openMemory(std::vector<std::uint8_t>(data, data + size), options,
                                           "fuzz-input");
            break;
        } catch (const jet::Error&) {
        }
    }
    if (!db) return 0;
    for (const auto& table : db->tables())
        readTable(*db, table.name);
    auto guarded = [](auto&& read) {
        try {
            read();
        } catch (const jet::Error&) {
        }
    };
    guarded([&] { (void)db->relationships().size(); });
    guarded([&] { (void)db->queries().size(); });
    guarded([&] { (void)db->databaseProperties().size(); });
    return 0;
}
