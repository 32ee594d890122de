// Encrypted .accdb files: the encryption info of the header read, refused by
// name when unknown and as Corrupt when damaged; a wrong password refused
// without being echoed; both variants (RC4 CryptoAPI and agile AES) as we
// encrypt them read by mdb-reader exactly as we read them, so our ciphers
// are checked against an independent reader, not only against themselves.
// Relies on: Database, DatabasePassword, the sample files, ReadBack
// (mdb-reader through tools/nodereader/dump.mjs).
#include "Check.h"
#include "Database.h"
#include "DatabaseImpl.h"
#include "DatabasePassword.h"
#include "FaultyFileSystem.h"
#include "Fixtures.h"
#include "NewDatabase.h"
#include "ReadBack.h"
#include "TempFolder.h"
#include "crypto/OfficeEncryption.h"
#include "storage/FileLayout.h"
#include "storage/Pager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using jet::testing::fixture;
using jet::testing::readFile;

// The agile-encrypted sample, which opens with kPassword. Its Table1 starts with three rows, and
// the later counts of 3 plus the inserted rows rely on that.
constexpr const char* kAgileFile = "mdb-reader/encryption/data/office-agile-4.4.accdb";
// The unencrypted sample. The variant tests encrypt it with encryptedImage and compare each
// encrypted copy's rows against it.
constexpr const char* kPlainAceFile = "mdb-reader/password/data/V2010_no-password.accdb";
constexpr const char* kPassword = "password";

// True when ReadBack can reach mdb-reader, that is, when the reason given for lacking it is empty.
// Only the checks that expect mdb-reader to disagree are guarded by this; the checks that expect
// no difference run either way.
bool haveMdbReader() {
    return jet::readers::whyNoNodeReader().empty();
}

// Reads the header's encryption info as raw bytes. The length is the 16-bit value at
// kEncryptionInfoOffset, low byte first, and the text starts at kEncryptionInfoStart. For example,
// length bytes 0x10 then 0x02 give 0x0210 = 528 bytes. The caller must pass a file whose stored
// length fits inside it.
std::string infoText(const std::vector<std::uint8_t>& file) {
    const std::size_t n =
        file[jet::layout::kEncryptionInfoOffset] | (file[jet::layout::kEncryptionInfoOffset + 1] << 8);
    return std::string(file.begin() + jet::layout::kEncryptionInfoStart,
                       file.begin() + static_cast<std::ptrdiff_t>(jet::layout::kEncryptionInfoStart + n));
}

// Swaps in new info on a copy of the file. The old text is zeroed first, so a shorter replacement
// leaves no tail of the old one. The new length is stored low byte first and the new text is
// copied in. Taking the file by value leaves the caller's sample unchanged for the next case.
std::vector<std::uint8_t> withInfo(std::vector<std::uint8_t> file, const std::string& info) {
    const std::size_t old = infoText(file).size();
    std::fill_n(file.begin() + jet::layout::kEncryptionInfoStart, old, 0);
    file[jet::layout::kEncryptionInfoOffset] = static_cast<std::uint8_t>(info.size());
    file[jet::layout::kEncryptionInfoOffset + 1] = static_cast<std::uint8_t>(info.size() >> 8);
    std::copy(info.begin(), info.end(), file.begin() + jet::layout::kEncryptionInfoStart);
    return file;
}

// Replaces only the first occurrence. A missing pattern fails the test at once and names the
// pattern, and the string comes back unchanged, so a stale pattern cannot quietly turn a case into
// a test of the unmodified sample.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// Opens the bytes in memory under the display name sample.accdb and returns the error thrown. If
// the open succeeds, it returns an InvalidArgument error saying "opened". No case below expects
// that kind, so a file that is wrongly accepted fails the kind check.
jet::Error openError(std::vector<std::uint8_t> bytes, const std::string& password) {
    jet::OpenOptions o;
    o.password = password;
    try {
        jet::Database::openMemory(std::move(bytes), o, "sample.accdb");
    } catch (const jet::Error& e) {
        return e;
    }
    return jet::Error("opened", jet::ErrorKind::InvalidArgument);
}

TEST(EncryptionHeader, UnknownVariantsAndDamageAreRefusedByName) {
    REQUIRE_FIXTURES();
    const auto file = readFile(fixture(kAgileFile));
    const std::string info = infoText(file);
    // The first four bytes hold major and minor as two 16-bit little-endian fields, here 4 and 4.
    // The version rewrites below start from this header.
    ASSERT_EQ(info.substr(0, 4), std::string("\x04\0\x04\0", 4)) << "the sample is agile";
    // Byte 0 takes major and byte 2 takes minor; their high bytes stay as in the sample. Bytes 4
    // to 7 take the flags low byte first, so flags 0x40 become 40 00 00 00.
    auto version = [&](std::uint16_t major, std::uint16_t minor, std::uint32_t flags) {
        std::string v = info;
        v[0] = static_cast<char>(major);
        v[2] = static_cast<char>(minor);
        for (int i = 0; i < 4; ++i)
            v[4 + static_cast<std::size_t>(i)] = static_cast<char>(flags >> (8 * i));
        return v;
    };
    struct Case {
        std::vector<std::uint8_t> bytes;
        jet::ErrorKind kind;
        const char* part; // of the message
        const char* why;
    };
    // Both length bytes set to 0xFF give 65535, more than the page can hold. This must be refused
    // as Corrupt rather than read.
    auto sizeTooLarge = file;
    sizeTooLarge[jet::layout::kEncryptionInfoOffset] = 0xFF;
    sizeTooLarge[jet::layout::kEncryptionInfoOffset + 1] = 0xFF;
    const std::vector<Case> cases = {
        {sizeTooLarge, jet::ErrorKind::Corrupt, "runs past", "info size beyond the page"},
        {withInfo(file, info.substr(0, 3)), jet::ErrorKind::Corrupt, "damaged encryption header",
         "info cut short"},
        {withInfo(file, version(4, 3, 0x40)), jet::ErrorKind::Encrypted, "extensible",
         "extensible encryption"},
        {withInfo(file, version(9, 9, 0x40)), jet::ErrorKind::Encrypted, "version 9.9", "unknown version"},
        {withInfo(file, version(4, 2, 0x24)), jet::ErrorKind::Encrypted, "CryptoAPI AES", "standard AES"},
        {withInfo(file, version(3, 2, 0x10)), jet::ErrorKind::Encrypted, "external", "external provider"},
        {withInfo(file, version(4, 2, 0x04)), jet::ErrorKind::Corrupt, "damaged",
         "CryptoAPI header size out of range"},
        {withInfo(file, version(4, 4, 0x41)), jet::ErrorKind::Corrupt, "flags", "agile with other flags"},
        {withInfo(file, replaced(info, "cipherAlgorithm=\"AES\"", "cipherAlgorithm=\"RC2\"")),
         jet::ErrorKind::Encrypted, "RC2", "another cipher"},
        {withInfo(file,
                  replaced(info, "cipherChaining=\"ChainingModeCBC\"", "cipherChaining=\"ChainingModeCFB\"")),
         jet::ErrorKind::Encrypted, "ChainingModeCFB", "another chaining"},
        {withInfo(file, replaced(info, "hashAlgorithm=\"SHA512\"", "hashAlgorithm=\"MD5\"")),
         jet::ErrorKind::Encrypted, "MD5", "another hash"},
        {withInfo(file, replaced(info, "spinCount=\"100000\"", "spinCount=\"900000000\"")),
         jet::ErrorKind::Corrupt, "spin count", "a spin count that would stall the open"},
        {withInfo(file, replaced(info, "spinCount=\"100000\"", "spinCount=\"-1\"")), jet::ErrorKind::Corrupt,
         "spinCount", "a spin count that is no number"},
        {withInfo(file, replaced(info, "saltValue=\"DAyc3C2Oxxe+SnWgRTYBQQ==\"", "saltValue=\"@@@@\"")),
         jet::ErrorKind::Corrupt, "base64", "a salt that is not base64"},
        {withInfo(file, replaced(info, "keyBits=\"256\"", "keyBits=\"100\"")), jet::ErrorKind::Encrypted,
         "100-bit", "an AES key size that does not exist"},
        {withInfo(file, replaced(info, "spinCount=", "spinKount=")), jet::ErrorKind::Encrypted, "certificate",
         "no password key encryptor"},
        {withInfo(file, info.substr(0, info.find("encryptedKeyValue") + 20)), jet::ErrorKind::Corrupt,
         "damaged", "descriptor cut inside an attribute"},
        {withInfo(file, replaced(info, "hashSize=\"64\"", "hashSize=\"20\"")), jet::ErrorKind::Corrupt,
         "hashSize", "hash size that does not fit the hash"},
    };
    // Each case must give the expected kind and message fragment, name the file, and never contain
    // the password handed to openError.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // This password appears in no expected message, so finding it in a message can only mean
        // the password was echoed.
        const jet::Error e = openError(c.bytes, "s3cret-pw");
        EXPECT_EQ(e.kind(), c.kind) << jet::errorKindName(e.kind()) << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find(c.part), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("sample.accdb"), std::string::npos)
            << "names the file: " << e.what();
        EXPECT_EQ(std::string(e.what()).find("s3cret-pw"), std::string::npos) << "echoes the password";
    }
}

// An RC4 CryptoAPI header of our own making whose cipher or hash is one we
// do not know: the refusal names the id in hex, as the format lists them.
TEST(EncryptionHeader, UnknownCryptoApiAlgorithmsAreNamedInHex) {
    // Only the info bytes of a freshly made RC4 CryptoAPI encryption are used. That is why this
    // test needs no fixture files and has no REQUIRE_FIXTURES.
    const std::vector<std::uint8_t> info =
        jet::crypto::newEncryption(jet::crypto::Variant::Rc4CryptoApi, u"pw").info;
    // Both ids are 32-bit fields. With the 12 bytes before the header, the algorithm id sits at
    // byte 20 and the hash id at byte 24.
    constexpr std::size_t kAlgId = 12 + 8, kHashId = 12 + 12; // header start + field
    const struct {
        std::size_t field;
        std::uint32_t id;
        const char* named;
        const char* why;
    } cases[] = {
        {kAlgId, 0x6610, "CryptoAPI algorithm 0x6610", "AES-256 in a standard header"},
        {kAlgId, 0x660E, "CryptoAPI algorithm 0x660E", "AES-128"},
        {kHashId, 0x8003, "CryptoAPI hash algorithm 0x8003", "MD5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::uint8_t> changed = info;
        // Writes the id low byte first: 0x6610 becomes 10 66 00 00.
        for (std::size_t i = 0; i < 4; ++i)
            changed[c.field + i] = static_cast<std::uint8_t>(c.id >> (8 * i));
        // The parser is called directly, so its own refusal is checked, without a file name. A
        // successful parse counts as a failure.
        try {
            (void)jet::crypto::parseEncryptionInfo(jet::ByteView(changed));
            ADD_FAILURE() << "accepted";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.kind(), jet::ErrorKind::Encrypted) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
}

TEST(EncryptionHeader, WrongPasswordIsRefusedWithoutEchoingIt) {
    REQUIRE_FIXTURES();
    const auto file = readFile(fixture(kAgileFile));
    // The wrong passwords differ from the right one only by case, a trailing space, one letter or
    // length. They check that the comparison is exact and that an empty or 300-character password
    // is refused the same way.
    for (const std::string& wrong :
         std::vector<std::string>{"", "Password", "password ", "passwort", std::string(300, 'p')}) {
        SCOPED_TRACE("'" + wrong + "'");
        const jet::Error e = openError(file, wrong);
        EXPECT_EQ(e.kind(), jet::ErrorKind::WrongPassword) << e.what();
        // find of an empty string matches position 0 of any message, so the echo check is skipped
        // for it.
        if (!wrong.empty()) {
            EXPECT_EQ(std::string(e.what()).find(wrong), std::string::npos) << e.what();
        }
    }
    // The right password then opens the same bytes. This shows the refusals above came from the
    // password and not from an unreadable sample.
    jet::OpenOptions o;
    o.password = kPassword;
    auto db = jet::Database::openMemory(file, o);
    EXPECT_EQ(db->pageEncoding(), "AES-256 agile encryption (SHA512)");
    EXPECT_EQ(db->rowCount("Table1"), 3u);
}

// Both variants as we write them, read back by mdb-reader with the password
// (and refused by it with another): the same rows as the plain sample.
TEST(EncryptionVariants, OurEncryptionReadsInMdbReader) {
    REQUIRE_FIXTURES();
    const auto plain = readFile(fixture(kPlainAceFile));
    tessel::testing::TempFolder dir;
    const std::string plainPath = dir.write("plain.accdb", plain);
    const struct {
        jet::crypto::Variant variant;
        const char* name;
        const char* description;
    } variants[] = {
        {jet::crypto::Variant::Rc4CryptoApi, "rc4.accdb", "RC4 CryptoAPI encryption (128-bit key)"},
        {jet::crypto::Variant::Agile, "agile.accdb", "AES-256 agile encryption (SHA512)"},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        // The same plain image is encrypted in each variant with one password, so only the cipher
        // differs between the two files.
        const std::string path = dir.write(v.name, jet::encryptedImage(plain, "Zauber-wort", v.variant));
        jet::OpenOptions o;
        o.password = "Zauber-wort";
        auto db = jet::Database::open(path, o);
        EXPECT_EQ(db->pageEncoding(), v.description);
        // A fresh plain copy is the reference: each of its user tables must have the same row
        // count here, and mdb-reader must read the same rows here.
        auto reference = jet::Database::open(plainPath);
        for (const std::string& t : reference->userTableNames()) {
            EXPECT_EQ(db->rowCount(t), reference->rowCount(t)) << t;
            EXPECT_EQ(jet::testing::differenceFromMdbReader(path, t, "Zauber-wort"), "") << t;
        }
        // A password that differs only in case must make mdb-reader fail, so a cipher that ignored
        // the password would show up here.
        if (haveMdbReader()) {
            EXPECT_NE(jet::testing::differenceFromMdbReader(path, "Table1", "zauber-wort"), "")
                << "mdb-reader took a wrong password";
        }
        // Our own open must refuse the case-changed password as well.
        o.password = "zauber-wort";
        EXPECT_THROW(jet::Database::open(path, o), jet::Error);
    }
}

// ---- writing ----------------------------------------------------------------

constexpr const char* kMarker = "Quokka-Marker";

// Looks for the text either as plain bytes or as UTF-16LE, where each character is followed by a
// zero byte ("Qu" becomes Q 0 u 0). This covers both ways text may be stored. Only ASCII input
// widens correctly this way.
bool holdsInClear(const std::string& path, const std::string& ascii) {
    const auto bytes = readFile(path);
    const std::string raw(bytes.begin(), bytes.end());
    std::string wide;
    for (char c : ascii) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    return raw.find(ascii) != std::string::npos || raw.find(wide) != std::string::npos;
}

// One string per row, in cursor order, made of each value's text followed by "|". Two tables
// compare equal only with the same values in the same order.
std::vector<std::string> rowTexts(jet::Database& db, const std::string& table) {
    std::vector<std::string> out;
    auto cursor = db.openCursor(table);
    while (cursor->next()) {
        std::string line;
        for (std::size_t i = 0; i < cursor->columnCount(); ++i)
            line += cursor->value(i).toText() + "|";
        out.push_back(line);
    }
    return out;
}

// Runs the database check through a password-opened connection. It returns "" when the check is
// clean and the report text otherwise, so a failing EXPECT_EQ prints the findings.
std::string findings(const std::string& path, const std::string& password) {
    jet::OpenOptions o;
    o.password = password;
    auto db = jet::Database::open(path, o);
    const jet::CheckReport report = jet::checkDatabase(*db);
    return report.clean() ? "" : report.text();
}

// A new .accdb with a password is encrypted as a whole (agile, AES-256 and
// SHA-512): it holds the rows of the same file made without one, nothing of
// them in clear, and mdb-reader reads it with the password only.
TEST(EncryptionWrite, NewAccdbWithAPasswordIsEncrypted) {
    jet::FileTableSpec t;
    t.name = "Notes";
    t.columns = {jet::Column("ID", jet::ColumnType::Long), jet::Column("Name", jet::ColumnType::Text, 2 * 40),
                 jet::Column("Body", jet::ColumnType::Memo)};
    t.columns[0].autoNumber = true;
    jet::IndexColumn id;
    id.columnNumber = 0;
    t.indexes = {jet::FileIndexSpec{"PrimaryKey", {id}, true, true, false, true}};
    // The ID is left empty for the autonumber to fill. Each Name holds the marker, and each memo
    // Body holds 300 characters before it, so both short text and memo data are searched in clear.
    for (int i = 0; i < 3; ++i)
        t.rows.push_back({jet::Value{}, jet::Value{jet::fromUtf8(kMarker + std::to_string(i))},
                          jet::Value{jet::fromUtf8(std::string(300, 'm') + kMarker)}});
    tessel::testing::TempFolder dir;
    jet::NewDatabaseOptions locked;
    // The password includes a non-ASCII character, so it must go through the UTF-16 conversion
    // rather than a byte copy.
    locked.password = "Zauber-\xc3\x84"; // not ASCII: UTF-16 as the format wants
    // Both images use the same table, format and creation time, 46000.25, so the password is the
    // only difference between them.
    const std::string path =
        dir.write("new.accdb", jet::newDatabaseImage(jet::Format::Ace12, locked, 46000.25, {t}));
    const std::string plainPath =
        dir.write("plain.accdb", jet::newDatabaseImage(jet::Format::Ace12, {}, 46000.25, {t}));

    EXPECT_FALSE(holdsInClear(path, kMarker));
    // The plain file must show the marker. Without that, the first check would pass even if
    // holdsInClear never found anything.
    EXPECT_TRUE(holdsInClear(plainPath, kMarker)) << "the marker check sees nothing";
    // Without a password the encrypted file must not open.
    EXPECT_THROW(jet::Database::open(path), jet::Error);
    jet::OpenOptions o;
    o.password = locked.password;
    auto db = jet::Database::open(path, o);
    EXPECT_EQ(db->pageEncoding(), "AES-256 agile encryption (SHA512)");
    EXPECT_EQ(rowTexts(*db, "Notes"), rowTexts(*jet::Database::open(plainPath), "Notes"));
    EXPECT_EQ(findings(path, locked.password), "");
    EXPECT_EQ(jet::testing::differenceFromMdbReader(path, "Notes", locked.password), "");
    if (haveMdbReader()) {
        // A different ASCII password must make mdb-reader fail.
        EXPECT_NE(jet::testing::differenceFromMdbReader(path, "Notes", "Zauber-A"), "")
            << "mdb-reader took it";
    }

    // The same through createDatabase, the engine's call for a new file.
    const std::string created = (fs::path(path).parent_path() / "created.accdb").string();
    // The same options go through createDatabase. Opening without the password must fail
    // specifically as WrongPassword.
    jet::createDatabase(created, locked);
    try {
        jet::Database::open(created);
        ADD_FAILURE() << "opened without the password";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.kind(), jet::ErrorKind::WrongPassword) << e.what();
    }
    // The created file has no Notes table, so it has one table fewer than the plain image.
    EXPECT_EQ(jet::Database::open(created, o)->tables().size() + 1, // the plain file also has Notes
              jet::Database::open(plainPath)->tables().size());
}

// Rows added to an encrypted sample through the engine are written with the
// file's own keys: nothing in clear, mdb-reader reads every row with the
// password, the check passes.
TEST(EncryptionWrite, RowsAddedToAnEncryptedCopyAreEncrypted) {
    REQUIRE_FIXTURES();
    tessel::testing::TempFolder dir;
    // Works on a copy, so the fixture itself is never written.
    const std::string path = dir.write("copy.accdb", readFile(fixture(kAgileFile)));
    {
        jet::OpenOptions o;
        o.readOnly = false;
        o.password = kPassword;
        auto db = jet::Database::open(path, o);
        // All 400 rows go in under one transaction and reach the file at the commit, before the
        // file is searched for the marker.
        db->beginTransaction();
        for (int i = 0; i < 400; ++i) // more than one page holds
            db->insertRow("Table1", {jet::Value{}, jet::Value{jet::fromUtf8(kMarker + std::to_string(i))}});
        db->commit();
    }
    EXPECT_FALSE(holdsInClear(path, kMarker));
    jet::OpenOptions o;
    o.password = kPassword;
    auto db = jet::Database::open(path, o);
    // The three rows of the sample plus the 400 added.
    EXPECT_EQ(db->rowCount("Table1"), 403u);
    EXPECT_EQ(findings(path, kPassword), "");
    EXPECT_EQ(jet::testing::differenceFromMdbReader(path, "Table1", kPassword), "");
    if (haveMdbReader()) {
        EXPECT_NE(jet::testing::differenceFromMdbReader(path, "Table1", "Password"), "")
            << "mdb-reader took it";
    }
}

// ---- changing the password ---------------------------------------------------

jet::ErrorKind openKind(const std::string& path, const std::string& password) {
    // Returns the kind of the error thrown, or InvalidArgument when both the open and rowCount
    // succeed. Success therefore needs Table1 to be read, not only the header to be accepted.
    jet::OpenOptions o;
    o.password = password;
    try {
        jet::Database::open(path, o)->rowCount("Table1");
    } catch (const jet::Error& e) {
        return e.kind();
    }
    return jet::ErrorKind::InvalidArgument; // stands for "opened"
}
// kOpens stands for that InvalidArgument result from openKind.
constexpr jet::ErrorKind kOpens = jet::ErrorKind::InvalidArgument;

std::vector<std::string> tableRows(const std::string& path, const std::string& password) {
    jet::OpenOptions o;
    o.password = password;
    return rowTexts(*jet::Database::open(path, o), "Table1");
}

// Set, changed and removed in turn, on a Jet 4 file (the header) and an
// encrypted .accdb (re-encrypted as a whole, in either variant): after each
// step only the new password opens the file, the rows stay, and mdb-reader
// agrees; nothing is left beside the file.
TEST(DatabasePassword, SetChangedAndRemoved) {
    REQUIRE_FIXTURES();
    using jet::crypto::Variant;
    const struct {
        const char* file;
        const char* copy;
    } files[] = {
        {"mdb-reader/password/data/V2003_with-password.mdb", "jet4.mdb"},
        {kAgileFile, "ace.accdb"},
    };
    // The steps form a chain: each one's old password is the previous one's new password, starting
    // from the fixture's. The second step removes the password, and the third sets one again in
    // the RC4 variant.
    const struct {
        const char* from;
        const char* to;
        Variant variant;
    } steps[] = {
        {"password", "neu-\xc3\x84", Variant::Agile},
        {"neu-\xc3\x84", "", Variant::Agile},
        {"", "wieder", Variant::Rc4CryptoApi},
        {"wieder", "zum-dritten", Variant::Agile},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.copy);
        tessel::testing::TempFolder dir;
        const std::string path = dir.write(f.copy, readFile(fixture(f.file)));
        // The rows are read once, with the original password, and every step must give back
        // exactly these.
        const auto rows = tableRows(path, kPassword);
        for (const auto& step : steps) {
            SCOPED_TRACE(std::string("to '") + step.to + "'");
            jet::changeDatabasePassword(path, {step.from, step.to, step.variant});
            EXPECT_EQ(openKind(path, step.to), kOpens);
            // The old password is required to fail only when a new one is set. After the password
            // is removed, opening with the old one is not checked.
            if (*step.to) {
                EXPECT_EQ(openKind(path, step.from), jet::ErrorKind::WrongPassword);
            }
            EXPECT_EQ(tableRows(path, step.to), rows);
            EXPECT_EQ(jet::testing::differenceFromMdbReader(path, "Table1", step.to), "");
            EXPECT_EQ(findings(path, step.to), "");
        }
        // The temporary folder must hold only the database itself after all four steps.
        EXPECT_EQ(
            std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()), 1)
            << "a file left beside the database";
    }
}

// A wrong old password, a Jet 4 password past 20 characters or a file open
// elsewhere change nothing.
TEST(DatabasePassword, RefusalsLeaveTheFileAsItWas) {
    REQUIRE_FIXTURES();
    tessel::testing::TempFolder dir;
    const std::string ace = dir.write("ace.accdb", readFile(fixture(kAgileFile)));
    const std::string jet4 =
        dir.write("jet4.mdb", readFile(fixture("mdb-reader/password/data/V2003_with-password.mdb")));
    const struct {
        std::string path;
        jet::PasswordChange change;
        jet::ErrorKind kind;
        const char* why;
    } cases[] = {
        {ace, {"Password", "new"}, jet::ErrorKind::WrongPassword, "wrong old password (ACE)"},
        {ace, {"", "new"}, jet::ErrorKind::WrongPassword, "no old password (ACE)"},
        {jet4, {"passwort", "new"}, jet::ErrorKind::WrongPassword, "wrong old password (Jet 4)"},
        {jet4, {"password", std::string(21, 'n')}, jet::ErrorKind::InvalidArgument, "too long for Jet 4"},
        {ace, {"password", std::string(256, 'n')}, jet::ErrorKind::InvalidArgument, "too long for ACE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The file's bytes are snapshotted before each attempt. After the refusal the file must be
        // byte-for-byte the same.
        const auto before = readFile(c.path);
        try {
            jet::changeDatabasePassword(c.path, c.change);
            ADD_FAILURE() << "changed";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        }
        EXPECT_EQ(readFile(c.path), before);
    }
    jet::OpenOptions o;
    o.password = kPassword;
    // This connection keeps the ACE file open, so a password change must be refused as Locked and
    // leave the file unchanged.
    auto reader = jet::Database::open(ace, o);
    const auto before = readFile(ace);
    try {
        jet::changeDatabasePassword(ace, {kPassword, "new"});
        ADD_FAILURE() << "changed a file open elsewhere";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.kind(), jet::ErrorKind::Locked) << e.what();
    }
    EXPECT_EQ(readFile(ace), before);
    // Two entries, ace.accdb and jet4.mdb, so no refusal left a working file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(ace).parent_path()), fs::directory_iterator()),
              2);
}

// Connections to one encrypted file share its page cache and codec; each
// still proves the password, and a writer's pages reach readers on other
// threads decrypted.
TEST(EncryptionShared, EveryConnectionProvesThePasswordAndThreadsShareTheCodec) {
    REQUIRE_FIXTURES();
    tessel::testing::TempFolder dir;
    const std::string path = dir.write("shared.accdb", readFile(fixture(kAgileFile)));
    jet::OpenOptions writing;
    writing.readOnly = false;
    writing.password = kPassword;
    auto writer = jet::Database::open(path, writing);
    jet::OpenOptions wrong;
    wrong.password = "Password";
    try {
        // The writer already has the file open, yet joining it must still check the password and
        // refuse a wrong one.
        jet::Database::open(path, wrong);
        ADD_FAILURE() << "joined the shared file with a wrong password";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.kind(), jet::ErrorKind::WrongPassword) << e.what();
    }
    jet::OpenOptions reading;
    reading.password = kPassword;
    // A small page cache of eight pages for the reader.
    reading.cachePages = 8;
    auto reader = jet::Database::open(path, reading);

    constexpr int kRows = 200;
    // Set after the writer's last insert. The reader keeps scanning until it sees the flag.
    std::atomic<bool> done{false};
    std::thread write([&] {
        for (int i = 0; i < kRows; ++i)
            writer->insertRow("Table1",
                              {jet::Value{}, jet::Value{jet::fromUtf8(kMarker + std::to_string(i))}});
        done = true;
    });
    std::uint64_t seen = 0;
    std::thread read([&] {
        while (!done) {
            const auto rows = rowTexts(*reader, "Table1");
            // Keeps the largest row count seen in any scan while the writer runs. The count is
            // bounded by 203 below.
            seen = std::max<std::uint64_t>(seen, rows.size());
            // Every row must render as values separated by "|". An ASSERT inside the thread only
            // leaves the lambda; it does not stop the test.
            for (const std::string& r : rows)
                ASSERT_NE(r.find('|'), std::string::npos);
        }
    });
    write.join();
    read.join();
    EXPECT_LE(seen, 3u + kRows);
    EXPECT_EQ(reader->rowCount("Table1"), 3u + kRows);
    // Both connections are closed before findings opens the file again to check it.
    reader.reset();
    writer.reset();
    EXPECT_EQ(findings(path, kPassword), "");
}

// The journal keeps an encrypted file's pages as stored: a crash or power
// loss at any write point of a commit leaves, once the journal is played,
// the file exactly as before or after the commit, readable with its password.
TEST(EncryptionJournal, ACrashAtAnyPointLeavesTheFileBeforeOrAfter) {
    REQUIRE_FIXTURES();
    using namespace jet::faulty;
    // A path inside FaultyFileSystem, not on disk.
    const std::string path = "/db/encrypted.accdb";
    const Bytes original = readFile(fixture(kAgileFile));
    auto open = [&](FaultyFileSystem& fs, bool write) {
        jet::OpenOptions o;
        o.readOnly = !write;
        o.password = kPassword;
        // Builds the database on a pager over the faulty file system, so every write of the commit
        // passes through the fault points.
        return jet::DatabaseImpl::wrap(
            std::make_unique<jet::DatabaseImpl>(path, o, jet::Pager::open(fs, path, write), false));
    };
    // Errors are swallowed only when the file system reports an injected failure. Any other error
    // is rethrown and fails the test.
    auto scenario = [&](FaultyFileSystem& fs) {
        try {
            auto db = open(fs, true);
            db->beginTransaction();
            for (int i = 0; i < 150; ++i)
                db->insertRow("Table1",
                              {jet::Value{}, jet::Value{jet::fromUtf8(kMarker + std::to_string(i))}});
            db->commit();
        } catch (const jet::Error&) {
            if (!fs.failed()) throw;
        }
    };
    // A run without faults gives the bytes after the commit and the list of write points to fault.
    FaultyFileSystem clean;
    clean.put(path, original);
    scenario(clean);
    const Bytes after = clean.bytesOf(path);
    const std::size_t points = clean.points().size();
    // More than four points means the commit makes several writes for the faults to land between.
    ASSERT_GT(points, 4u);
    for (Fault fault : {Fault::ProcessCrash, Fault::PowerLoss}) {
        // Fault points are counted from 1, so each one from the first to the last is tried.
        for (std::size_t n = 1; n <= points; ++n) {
            SCOPED_TRACE((fault == Fault::PowerLoss ? "power loss at point " : "crash at point ") +
                         std::to_string(n));
            FaultyFileSystem fs;
            fs.put(path, original);
            fs.arm(static_cast<long>(n), fault);
            scenario(fs);
            // After the reboot the file is reopened read-only. Its bytes must equal either the
            // original or the clean run's result.
            fs.reboot();
            const std::uint64_t rows = open(fs, false)->rowCount("Table1");
            const Bytes now = fs.bytesOf(path);
            EXPECT_TRUE(now == original || now == after) << "neither before nor after the commit";
            // Three rows if the commit was lost, 153 if it was kept.
            EXPECT_EQ(rows, now == original ? 3u : 153u);
        }
    }
}

} // namespace
