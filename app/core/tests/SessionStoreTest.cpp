// The session store: the file format byte for byte (hand-written files per
// engine kind), the reading rules, secrets (sealed, never in clear, the old
// scrambled form still read), file modes, atomic replacement under injected
// faults, damaged files in a listing, bad input, and two processes storing
// at once.
#include "CTLAccessDatabaseConnectionInfo.h"
#include "CTLMSSQLDatabaseConnectionInfo.h"
#include "CVekSessionManager.h"
#include "CVekStdioFile.h"
#include "SessionFileBytes.h"
#include "SessionSecrets.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Readable failures.
void PrintTo(const CString& text, std::ostream* out) {
    *out << '"' << text.ToUtf8() << '"';
}

namespace {

using namespace sessiontest;

// Fails the current test if stat fails, so a missing path shows up here rather than as a wrong
// mode.
unsigned Mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits, so a result compares directly with 0600 or 0700.
    return info.st_mode & 07777;
}

class SessionStore : public ::testing::Test {
protected:
    // Every test starts with the fixture's store already pointed at this test's own folder and key
    // file.
    void SetUp() override { Open(store); }

    // A store as the program sets it up, on this test's folders.
    void Open(CVekSessionManager& manager) {
        // Version 4.1 is what the hand-written files carry in VersionHi and VersionLo.
        manager.SetVersion(4, 1);
        manager.SetSecretKeyFile(keyFile().string());
        manager.SetSessionFolder(CString(folder().string()));
    }
    fs::path folder() const { return temp.dir() / "Quillon Sessions"; }
    // The key file sits under data/, outside the sessions folder, so listing the sessions folder
    // never shows the key.
    fs::path keyFile() const { return temp.dir() / "data" / "session.key"; }

    // The connection sections, as the program fills them before a store.
    void Fill(CTLDatabaseConnectionInfo& source, CTLDatabaseConnectionInfo& destination) {
        // Passing 1 opens the section for writing, as every writing step in these tests does;
        // reading steps pass 0. Each section is closed again so the store is back at the root
        // before the next one opens.
        store.OpenSection(u"ConnectionSource", 1);
        source.Serialize(&store);
        store.CloseSection();
        store.OpenSection(u"ConnectionDestination", 1);
        destination.Serialize(&store);
        store.CloseSection();
    }

    // Declared before store, so the temporary folder is built first and removed only after the
    // store is destroyed.
    tessel::testing::TempFolder temp{"sessions"};
    CVekSessionManager store;
};

// Hand-written from the format: one file per kind of engine on each side.
struct GoldenCase {
    const char* why;
    // Factories rather than objects, so every use gets fresh connection info and no case leaks
    // state into another.
    std::function<std::unique_ptr<CTLDatabaseConnectionInfo>()> source, destination;
    std::string bytes;
};

// Three cases cover three engine kinds, each appearing once as source and once as destination.
std::vector<GoldenCase> GoldenCases() {
    auto access = [] {
        auto info = std::make_unique<CTLAccessDatabaseConnectionInfo>();
        info->SetDatabaseName(u"/data/north <wind>.accdb");
        info->SetUseLinkedTables(0);
        info->SetSystemDatabaseName(u"/data/system.mdw");
        info->SetSystemUserName(u"  owner");
        return info;
    };
    auto server = [] {
        auto info = std::make_unique<CTLMSSQLDatabaseConnectionInfo>();
        info->SetHostName(u"db.example.org\\SALES");
        info->SetHostPort(1444);
        info->SetDBName(u"Shop");
        info->SetUserName(u"loader");
        info->SetSchema(u"sales");
        info->SetTLS_1_2_Protocol(1);
        return info;
    };
    auto azure = [] {
        auto info = std::make_unique<CTLMSSQLAzureDatabaseConnectionInfo>();
        info->SetHostName(u"shop.database.windows.net");
        info->SetDBName(u"Shop");
        info->SetUserName(u"ops");
        info->SetEncryptType(2);
        return info;
    };
    // Fields the factory does not set, such as UserName admin and ReadQueries 1, show the defaults
    // that Serialize writes.
    const std::u16string_view accessLines[] = {u"<Common>",
                                               u"<DBType>2</DBType>",
                                               u"<DatabaseName>/data/north <wind>.accdb</DatabaseName>",
                                               u"<UserName>admin</UserName>",
                                               u"<UserPass></UserPass>",
                                               u"</Common>",
                                               u"<AccessDAO>",
                                               u"<UseWorkGroups>0</UseWorkGroups>",
                                               u"<UseLinkedTables>0</UseLinkedTables>",
                                               u"<ReadQueries>1</ReadQueries>",
                                               u"<SystemDatabaseName>/data/system.mdw</SystemDatabaseName>",
                                               u"<SystemUserName>  owner</SystemUserName>",
                                               u"<SystemUserPass></SystemUserPass>",
                                               u"</AccessDAO>"};
    const std::u16string_view serverLines[] = {u"<Common>",
                                               u"<DBType>8</DBType>",
                                               u"<DatabaseName>Shop</DatabaseName>",
                                               u"<UserName>loader</UserName>",
                                               u"<UserPass></UserPass>",
                                               u"</Common>",
                                               u"<MSSQL>",
                                               u"<HostName>db.example.org\\SALES</HostName>",
                                               u"<HostPort>1444</HostPort>",
                                               u"<CharSet>utf8</CharSet>",
                                               u"<Schema>sales</Schema>",
                                               u"<TLS_1_2_Protocol>1</TLS_1_2_Protocol>",
                                               u"<AuthType>1</AuthType>",
                                               u"<ConnectionType>1</ConnectionType>",
                                               u"</MSSQL>"};
    // The Azure lines differ from the server lines in DBType, the section tag, the default
    // HostPort and Schema, and the extra EncryptType line.
    const std::u16string_view azureLines[] = {u"<Common>",
                                              u"<DBType>20</DBType>",
                                              u"<DatabaseName>Shop</DatabaseName>",
                                              u"<UserName>ops</UserName>",
                                              u"<UserPass></UserPass>",
                                              u"</Common>",
                                              u"<MSSQLAzure>",
                                              u"<HostName>shop.database.windows.net</HostName>",
                                              u"<HostPort>1433</HostPort>",
                                              u"<CharSet>utf8</CharSet>",
                                              u"<Schema>dbo</Schema>",
                                              u"<TLS_1_2_Protocol>1</TLS_1_2_Protocol>",
                                              u"<AuthType>1</AuthType>",
                                              u"<ConnectionType>1</ConnectionType>",
                                              u"<EncryptType>2</EncryptType>",
                                              u"</MSSQLAzure>"};
    // Builds one whole file: the session header, each connection's lines wrapped in its section,
    // then the closing lines, every line ended by CR LF in UTF-16LE.
    auto file = [](std::u16string_view name, auto& sourceLines, auto& destinationLines) {
        std::string out =
            FileBytes({u"<Session>", std::u16string(u"<Name>") + std::u16string(name) + u"</Name>",
                       u"<VersionHi>4</VersionHi>", u"<VersionLo>1</VersionLo>", u"<ConnectionSource>"});
        for (auto line : sourceLines)
            out += FileBytes({line});
        out += FileBytes({u"</ConnectionSource>", u"<ConnectionDestination>"});
        for (auto line : destinationLines)
            out += FileBytes({line});
        out += FileBytes({u"</ConnectionDestination>", u"</Session>"});
        return out;
    };
    return {
        {"Access to SQL Server", access, server, file(u"Access to server", accessLines, serverLines)},
        {"SQL Server to Azure SQL", server, azure, file(u"Server to Azure", serverLines, azureLines)},
        {"Azure SQL to Access", azure, access, file(u"Azure to Access", azureLines, accessLines)},
    };
}

// Returns nullptr for any other DBType, which the caller turns into a failed ASSERT.
std::unique_ptr<CTLDatabaseConnectionInfo> MakeConnectionInfo(int type) {
    if (type == DB_ACCESS) return std::make_unique<CTLAccessDatabaseConnectionInfo>();
    if (type == DB_MSSQL) return std::make_unique<CTLMSSQLDatabaseConnectionInfo>();
    if (type == DB_AZURE) return std::make_unique<CTLMSSQLAzureDatabaseConnectionInfo>();
    return nullptr;
}

} // namespace

// For each engine pair the test stores into a caller's file and into the folder, compares both
// with the hand-written bytes, loads the hand-written file and stores it again. Every step must
// give back the same bytes.
TEST_F(SessionStore, StoresAndReloadsEachEngineKindToTheHandWrittenBytes) {
    for (const GoldenCase& c : GoldenCases()) {
        SCOPED_TRACE(c.why);
        const CString name = CString(c.bytes.empty() ? "" : c.why);
        auto source = c.source();
        auto destination = c.destination();
        Fill(*source, *destination);
        // The Name line is the second line of each hand-written file.
        const CString sessionName = [&] {
            // The name is the one the hand-written file holds.
            const std::u16string text(reinterpret_cast<const char16_t*>(c.bytes.data()), c.bytes.size() / 2);
            // The offset 6 is the length of "<Name>", so start points at the first character of
            // the name.
            const size_t start = text.find(u"<Name>") + 6;
            return CString(text.substr(start, text.find(u"</Name>") - start));
        }();
        // Into a file the caller opened, the same lines.
        const fs::path given = temp.dir() / "given.sav";
        {
            CVekStdioFile out;
            ASSERT_TRUE(out.Open(CString(given.string()),
                                 CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeBinary));
            // Passing a caller-opened file writes the session into it and not into the sessions
            // folder.
            ASSERT_TRUE(store.StoreSessionFile(sessionName, 1, nullptr, &out));
            out.Close();
        }
        // The bytes must equal the hand-written ones exactly: header, CR LF and every field.
        EXPECT_EQ(ReadBytes(given), c.bytes);
        ASSERT_TRUE(store.StoreSessionFile(sessionName, 1, nullptr, nullptr));
        // Returns to the root before the next step.
        store.ResetToRoot();
        const fs::path file = folder() / (sessionName.ToUtf8() + ".sav");
        EXPECT_EQ(ReadBytes(file), c.bytes);

        // The hand-written file read back gives the same objects, and they
        // store to the same bytes again.
        WriteBytes(file, c.bytes);
        store.LoadSessionFile(sessionName);
        std::unique_ptr<CTLDatabaseConnectionInfo> loaded[2];
        const char16_t* sections[] = {u"ConnectionSource", u"ConnectionDestination"};
        for (int i = 0; i < 2; ++i) {
            // In each connection section, DBType inside Common picks the class. CloseSection then
            // returns to the connection section, the level that Serialize wrote from, before
            // UnSerialize reads.
            store.OpenSection(sections[i], 0);
            store.OpenSection(u"Common", 0);
            loaded[i] = MakeConnectionInfo(store.ReadInt(u"DBType", 0));
            store.CloseSection();
            ASSERT_TRUE(loaded[i]);
            loaded[i]->UnSerialize(&store);
            store.CloseSection();
        }
        // The loaded objects must describe the same connections as the ones that were stored.
        EXPECT_EQ(loaded[0]->GetDatabaseConnectionInfo(), source->GetDatabaseConnectionInfo());
        EXPECT_EQ(loaded[1]->GetDatabaseConnectionInfo(), destination->GetDatabaseConnectionInfo());
        store.ResetToRoot();
        // Storing the loaded objects again must reproduce the hand-written bytes, so reading and
        // writing are exact inverses.
        Fill(*loaded[0], *loaded[1]);
        ASSERT_TRUE(store.StoreSessionFile(sessionName, 1, nullptr, nullptr));
        store.ResetToRoot();
        EXPECT_EQ(ReadBytes(file), c.bytes);
    }
    // The list is in byte order of the file names, not in storing order. Access, Server and Azure
    // were stored in that order, and the list reads Access, Azure, Server.
    const std::string list = ReadBytes(folder() / "Sessions.txt");
    EXPECT_EQ(list, "Access to server\r\nAzure to Access\r\nServer to Azure\r\n");
}

// The reading rules on small files; each case's tree is shown by writing it
// back out (lines joined with "|").
TEST_F(SessionStore, ReadsFilesByTheLineRules) {
    // Each case writes a small file, loads it and compares the tree written back out. An empty
    // tree means the file must be refused instead.
    struct Case {
        const char* why;
        std::string bytes;
        std::u16string tree; // empty: the load fails with "Incorrect session file format"
    };
    // In the fifth case, </Other> closes <S>, so <V> lands in the root; the written tree puts the
    // root's values before its sections. The third case shows that unclosed sections are closed at
    // end of file.
    const Case cases[] = {
        {"a value with < and > inside, an empty one and leading blanks keep their text",
         FileBytes(
             {u"<Session>", u"<Name>t</Name>", u"<A>x<y>z</A>", u"<B></B>", u"<C>  lead</C>", u"</Session>"}),
         u"<Session>|<Name>t</Name>|<A>x<y>z</A>|<B></B>|<C>  lead</C>|</Session>|"},
        {"lines before <Session> are skipped, indentation and CR are dropped",
         FileBytes({u"header line", u"garbage <x>", u"  <Session>", u"\t<Name>t</Name>\r", u"<S>",
                    u"  <V>1</V>", u"</S>", u"</Session>"}),
         u"<Session>|<Name>t</Name>|<S>|<V>1</V>|</S>|</Session>|"},
        {"a file that ends without its closing lines loads all its items",
         FileBytes({u"<Session>", u"<Name>t</Name>", u"<S>", u"<T>", u"<V>1</V>"}),
         u"<Session>|<Name>t</Name>|<S>|<T>|<V>1</V>|</T>|</S>|</Session>|"},
        {"lines after the root's end are not read",
         FileBytes({u"<Session>", u"<Name>t</Name>", u"</Session>", u"<After>1</After>"}),
         u"<Session>|<Name>t</Name>|</Session>|"},
        {"a closing line's name is not checked",
         FileBytes({u"<Session>", u"<Name>t</Name>", u"<S>", u"</Other>", u"<V>1</V>", u"</Session>"}),
         u"<Session>|<Name>t</Name>|<V>1</V>|<S>|</S>|</Session>|"},
        {"a blank line between items", FileBytes({u"<Session>", u"<Name>t</Name>", u"", u"</Session>"}), u""},
        {"a file of another encoding", std::string("<Session>\r\n<Name>t</Name>\r\n</Session>\r\n"), u""},
        {"an empty file", std::string(), u""},
        {"written by a newer version",
         FileBytes({u"<Session>", u"<Name>t</Name>", u"<VersionHi>5</VersionHi>"}), u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Every case overwrites the same case.sav, and RebuildSessionList makes the listing read
        // its new content.
        store.ResetToRoot();
        WriteBytes(folder() / "case.sav", c.bytes);
        store.RebuildSessionList();
        if (c.tree.empty()) {
            // Either the listing skips the file (and the name is unknown) or
            // the load refuses it naming the file.
            const bool listed = !store.FindSessionFile(u"t").IsEmpty();
            try {
                store.LoadSessionFile(u"t");
                ADD_FAILURE() << "loaded";
            } catch (const CVekSessionManagerException& e) {
                // A file the listing took but the load refused gives IDS_SESSION_BAD_FORMAT. A
                // file the listing skipped gives IDS_SESSION_NOT_FOUND.
                EXPECT_EQ(e.GetStringId(), listed ? IDS_SESSION_BAD_FORMAT : IDS_SESSION_NOT_FOUND);
                // Either way the refusal names the file that failed.
                EXPECT_NE(e.GetFullMessage().Find(u"case.sav"), -1) << e.what();
            }
            if (!listed) {
                // A skipped file is recorded as damaged, and it is the only damaged one since each
                // case leaves just case.sav.
                ASSERT_EQ(store.GetDamagedFiles().size(), 1u);
                EXPECT_EQ(store.GetDamagedFiles()[0].FileName, u"case.sav");
            }
            // A refused load leaves no sections behind.
            EXPECT_TRUE(store.GetSectionNames()->empty());
            continue;
        }
        store.LoadSessionFile(u"t");
        CString tree = store.WriteSectionLines();
        // Every line ends in CR LF, the last one included, so each expected tree ends in "|".
        tree.Replace(u"\r\n", u"|");
        EXPECT_EQ(tree.str(), c.tree);
    }
}

TEST_F(SessionStore, KeepsPasswordsSealedAndNeverInClear) {
    // The three passwords add an astral character and a line feed, so each encoding below is
    // tested on text that is more than ASCII.
    const char16_t* passwords[] = {u"Pa55w0rd-one", u"sys-\U0001F511-two", u"Srv pass\nthree"};
    CTLAccessDatabaseConnectionInfo source;
    source.SetDatabaseName(u"/data/shop.mdb");
    source.SetUserPass(passwords[0]);
    source.SetSystemUserPass(passwords[1]);
    CTLMSSQLDatabaseConnectionInfo destination;
    destination.SetUserPass(passwords[2]);
    Fill(source, destination);
    ASSERT_TRUE(store.StoreSessionFile(u"secret", 0, nullptr, nullptr));
    store.ResetToRoot();

    // Nothing in the folder holds a password in any form: UTF-16LE, UTF-8,
    // nor the scrambled form of older files.
    for (const auto& entry : fs::directory_iterator(folder())) {
        // Every file in the folder is checked, the list included, against three forms of each
        // password.
        const std::string bytes = ReadBytes(entry.path());
        for (const char16_t* password : passwords) {
            SCOPED_TRACE(entry.path().string());
            EXPECT_EQ(bytes.find(Utf16Le(password)), std::string::npos);
            EXPECT_EQ(bytes.find(CString(password).ToUtf8()), std::string::npos);
            // The scrambled form is the one older files held, so a store must not fall back to
            // writing it.
            EXPECT_EQ(bytes.find(Utf16Le(ScrambleSecretValue(password).str())), std::string::npos);
        }
    }
    // The key lives outside the sessions folder, the user's alone.
    EXPECT_EQ(Mode(keyFile()), 0600u);
    EXPECT_EQ(Mode(keyFile().parent_path()), 0700u);
    // A key of 32 bytes; OlderSealedForm below uses a key of this size with AES-256-GCM.
    EXPECT_EQ(fs::file_size(keyFile()), 32u);

    // A second store of the same user opens them.
    CVekSessionManager other;
    Open(other);
    other.LoadSessionFile(u"secret");
    CTLAccessDatabaseConnectionInfo readSource;
    other.OpenSection(u"ConnectionSource", 0);
    readSource.UnSerialize(&other);
    other.CloseSection();
    CTLMSSQLDatabaseConnectionInfo readDestination;
    other.OpenSection(u"ConnectionDestination", 0);
    readDestination.UnSerialize(&other);
    EXPECT_EQ(readSource.GetUserPass(), passwords[0]);
    EXPECT_EQ(readSource.GetSystemUserPass(), passwords[1]);
    EXPECT_EQ(readDestination.GetUserPass(), passwords[2]);

    // Another user's key (or a lost one) fails clearly, naming the value
    // and not showing the secret.
    other.ResetToRoot();
    // The key file is switched at the root, before the load.
    other.SetSecretKeyFile((temp.dir() / "other.key").string());
    CTLMSSQLDatabaseConnectionInfo unreadable;
    // Mode 0600 lets this key pass the mode check (compare the key-file test below), so only the
    // wrong key bytes make the open fail.
    WriteBytes(temp.dir() / "other.key", std::string(32, 'k'));
    fs::permissions(temp.dir() / "other.key", fs::perms::owner_read | fs::perms::owner_write);
    // The load succeeds; the sealed value fails only when UnSerialize opens it.
    other.LoadSessionFile(u"secret");
    other.OpenSection(u"ConnectionDestination", 0);
    try {
        unreadable.UnSerialize(&other);
        ADD_FAILURE() << "opened with another key";
    } catch (const CVekSessionManagerException& e) {
        EXPECT_NE(e.GetFullMessage().Find(u"UserPass"), -1) << e.what();
        // "three" is part of the third password, so its absence shows that the message does not
        // carry the clear text.
        EXPECT_EQ(e.GetFullMessage().Find(u"three"), -1) << e.what();
    }
}

namespace {

// The stored texts of the <UserPass> values of a session file, in file order
// (the source's first), and the file with one of them replaced.
std::vector<std::u16string> StoredPasswords(const std::u16string& file) {
    std::vector<std::u16string> found;
    // A search for each <UserPass> from the last match onward. Adding 10, the length of
    // "<UserPass>", points at the value, which runs to the next closing tag.
    for (size_t at = 0; (at = file.find(u"<UserPass>", at)) != std::u16string::npos;) {
        at += 10;
        found.push_back(file.substr(at, file.find(u"</UserPass>", at) - at));
    }
    return found;
}

std::u16string WithPassword(std::u16string file, int which, const std::u16string& stored) {
    size_t at = 0;
    // The loop runs which + 1 times: with which 1 it passes the first <UserPass> and stops just
    // after the second, the destination's.
    for (int i = 0; i <= which; ++i)
        at = file.find(u"<UserPass>", at) + 10;
    // The replace is done on the copy taken by value, which is then returned.
    return file.replace(at, file.find(u"</UserPass>", at) - at, stored);
}

std::u16string FileText(const fs::path& path) {
    const std::string bytes = ReadBytes(path);
    // Two bytes make one UTF-16 unit; an odd last byte is left out.
    return std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
}

// The older sealed form, made here from its description: "{aes256gcm}",
// base64 of nonce, ciphertext of the UTF-16LE units and tag, the value's
// name as the only additional data.
std::u16string OlderSealedForm(const std::string& key, const std::u16string& name,
                               const std::u16string& clear) {
    // The name's UTF-16LE bytes are the only additional data, so this form binds a value to
    // "UserPass" alone and not to a session or place.
    const std::string aad = Utf16Le(name), plain = Utf16Le(clear);
    // The output is laid out as 12 nonce bytes, then the ciphertext (the same length as the plain
    // text), then the 16-byte tag.
    std::string out(12 + plain.size() + 16, '\0');
    for (size_t i = 0; i < 12; ++i)
        out[i] = static_cast<char>(i * 7 + 1);
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.data()), bytes);
    // With a null output, this update feeds the additional data only.
    EVP_EncryptUpdate(context, nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()),
                      static_cast<int>(aad.size()));
    EVP_EncryptUpdate(context, bytes + 12, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    // GCM adds no bytes at the end, so Final writes nothing past the ciphertext.
    EVP_EncryptFinal_ex(context, bytes + 12 + n, &n);
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, bytes + 12 + plain.size());
    EVP_CIPHER_CTX_free(context);
    // Base64 needs 4 characters per 3 bytes, rounded up, plus one for the NUL that EVP_EncodeBlock
    // writes. For "old-s", 12 + 10 + 16 = 38 bytes take 52 characters and a 53-byte buffer; the
    // resize then drops the NUL.
    std::string text(4 * ((out.size() + 2) / 3) + 1, '\0');
    text.resize(static_cast<size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(out.size()))));
    // This prefix lacks the "2" of the newer form, which is what makes the store take it as the
    // older form.
    return u"{aes256gcm}" + CString(text).str();
}

} // namespace

// A sealed password opens only in the session and at the place it was
// sealed for: moved into another session's file, or from one connection to
// the other, it fails to load. Storing under a new name and renaming seal
// again for the new name; the older form bound to the value's name only
// still reads, and is written bound at the next store.
TEST_F(SessionStore, ASealedPasswordOpensOnlyInItsSessionAndPlace) {
    // The helper resets to the root first, so it works whatever section an earlier step left open.
    auto storeSession = [&](const CString& name, const CString& sourcePass, const CString& serverPass) {
        CTLAccessDatabaseConnectionInfo source;
        source.SetDatabaseName(u"/data/shop.accdb");
        source.SetUserPass(sourcePass);
        CTLMSSQLDatabaseConnectionInfo destination;
        destination.SetUserPass(serverPass);
        store.ResetToRoot();
        Fill(source, destination);
        ASSERT_TRUE(store.StoreSessionFile(name, 0, nullptr, nullptr));
    };
    // The two passwords of a session, as its connections read them.
    auto passwords = [&](const CString& name) {
        // The listing is rebuilt because the test rewrites files behind the store's back.
        store.RebuildSessionList();
        store.LoadSessionFile(name);
        CTLAccessDatabaseConnectionInfo source;
        store.OpenSection(u"ConnectionSource", 0);
        source.UnSerialize(&store);
        store.CloseSection();
        CTLMSSQLDatabaseConnectionInfo destination;
        store.OpenSection(u"ConnectionDestination", 0);
        destination.UnSerialize(&store);
        store.ResetToRoot();
        return std::make_pair(source.GetUserPass().ToUtf8(), destination.GetUserPass().ToUtf8());
    };
    storeSession(u"Alpha", u"file-a", u"server-a");
    storeSession(u"Beta", u"file-b", u"server-b");
    // Kept as text so that Beta can be restored below and passwords can be moved between files.
    const std::u16string alpha = FileText(folder() / "Alpha.sav");
    const std::u16string beta = FileText(folder() / "Beta.sav");
    const std::vector<std::u16string> alphaStored = StoredPasswords(alpha);
    const std::vector<std::u16string> betaStored = StoredPasswords(beta);
    ASSERT_EQ(alphaStored.size(), 2u);
    // rfind(prefix, 0) == 0 checks for a prefix: the stored password must be in the newer form.
    ASSERT_EQ(alphaStored[1].rfind(u"{aes256gcm2}", 0), 0u);

    const struct {
        const char* why;
        std::u16string file;
    } moved[] = {
        {"another session's server password", WithPassword(beta, 1, alphaStored[1])},
        {"another session's file password", WithPassword(beta, 0, alphaStored[0])},
        {"the server password as the file's", WithPassword(beta, 0, betaStored[1])},
    };
    for (const auto& c : moved) {
        SCOPED_TRACE(c.why);
        WriteBytes(folder() / "Beta.sav", Utf16Le(c.file));
        try {
            passwords(u"Beta");
            ADD_FAILURE() << "a moved password opened";
        } catch (const CVekSessionManagerException& e) {
            // A moved password is refused as a bad format, not opened into the wrong session or
            // place.
            EXPECT_EQ(e.GetStringId(), IDS_SESSION_BAD_FORMAT) << e.what();
        }
    }
    // Writing back the untouched Beta shows that the failures came only from the moved values.
    WriteBytes(folder() / "Beta.sav", Utf16Le(beta));
    EXPECT_EQ(passwords(u"Beta"), std::make_pair(std::string("file-b"), std::string("server-b")));

    // Renamed, and stored as it was loaded under another name.
    ASSERT_TRUE(store.RenameSessionFile(u"Beta", u"Gamma", 0, nullptr));
    EXPECT_EQ(passwords(u"Gamma"), std::make_pair(std::string("file-b"), std::string("server-b")));
    store.LoadSessionFile(u"Alpha");
    // Alpha, once loaded, is stored as Delta, so its passwords must be sealed again for Delta to
    // open there.
    ASSERT_TRUE(store.StoreSessionFile(u"Delta", 0, nullptr, nullptr));
    EXPECT_EQ(passwords(u"Delta"), std::make_pair(std::string("file-a"), std::string("server-a")));

    // The older form, bound to the name only, reads as before.
    const std::string key = ReadBytes(keyFile());
    ASSERT_EQ(key.size(), 32u);
    WriteBytes(folder() / "Alpha.sav",
               Utf16Le(WithPassword(alpha, 1, OlderSealedForm(key, u"UserPass", u"old-s"))));
    EXPECT_EQ(passwords(u"Alpha").second, "old-s");
    store.LoadSessionFile(u"Alpha");
    // Renaming rewrites the file, and the older value comes back in the newer form, as the check
    // on Epsilon shows.
    ASSERT_TRUE(store.RenameSessionFile(u"Alpha", u"Epsilon", 0, nullptr));
    EXPECT_EQ(StoredPasswords(FileText(folder() / "Epsilon.sav"))[1].rfind(u"{aes256gcm2}", 0), 0u);
    EXPECT_EQ(passwords(u"Epsilon").second, "old-s");
}

TEST_F(SessionStore, ReadsTheOldScrambledFormAndWritesItSealed) {
    // Scrambled by hand with the documented generator (SESSIONFILE.md).
    const struct {
        const char16_t* clear;
        const char16_t* scrambled;
    } cases[] = {
        {u"Pa55w0rd", u"0E62E891AAC746AC6AC3613118254C68"},
        {u"Tds-test-1", u"91EB6E52AB9E228B418308DF4EB1EBBC4F3277C7"},
        {u"\u00FC\u20AC\U0001F600", u"07E5FECA70C6507F"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CString(c.clear).ToUtf8());
        // Both directions are checked against the hand-written texts.
        EXPECT_EQ(ScrambleSecretValue(c.clear), c.scrambled);
        EXPECT_EQ(UnscrambleSecretValue(c.scrambled), c.clear);
        // Lower-case digits read too; digits after the last whole group are
        // ignored.
        CString lower(c.scrambled);
        lower.MakeLower();
        // Two extra hex digits are added to the lower-case text; the result must still be the
        // clear value.
        EXPECT_EQ(UnscrambleSecretValue(lower + u"AB"), c.clear);
    }

    // This file has only the Common section and no MSSQL section, and its password is in the
    // scrambled form.
    WriteBytes(
        folder() / "old.sav",
        FileBytes({u"<Session>", u"<Name>old</Name>", u"<VersionHi>4</VersionHi>",
                   u"<VersionLo>1</VersionLo>", u"<ConnectionSource>", u"<Common>", u"<DBType>8</DBType>",
                   u"<DatabaseName>Shop</DatabaseName>", u"<UserName>sa</UserName>",
                   u"<UserPass>0E62E891AAC746AC6AC3613118254C68</UserPass>", u"</Common>",
                   u"</ConnectionSource>", u"</Session>"}));
    store.RebuildSessionList();
    store.LoadSessionFile(u"old");
    CTLMSSQLDatabaseConnectionInfo settings;
    store.OpenSection(u"ConnectionSource", 0);
    settings.UnSerialize(&store);
    store.ResetToRoot();
    EXPECT_EQ(settings.GetUserPass(), u"Pa55w0rd");
    EXPECT_EQ(settings.GetHostPort(), 1433) << "no MSSQL section keeps the defaults";

    // The settings read from the old form are written back into the source section before storing.
    store.OpenSection(u"ConnectionSource", 1);
    settings.Serialize(&store);
    store.CloseSection();
    // Asking is on, yet no question comes and none is needed: "old" is the loaded session, so this
    // store is not an overwrite.
    ASSERT_TRUE(store.StoreSessionFile(u"old", 1, nullptr, nullptr));
    const std::string bytes = ReadBytes(folder() / "old.sav");
    // After the store, the scrambled text is gone and the password appears in the sealed form.
    EXPECT_EQ(bytes.find(Utf16Le(u"0E62E891AAC746AC6AC3613118254C68")), std::string::npos);
    EXPECT_NE(bytes.find(Utf16Le(u"<UserPass>{aes256gcm2}")), std::string::npos);
}

TEST_F(SessionStore, MakesFoldersAndFilesPrivate) {
    CVekSessionManager deep;
    // Neither the key folder nor the sessions folder exists yet; both chains of folders must be
    // made.
    deep.SetSecretKeyFile((temp.dir() / "k1" / "k2" / "session.key").string());
    const fs::path nested = temp.dir() / "a" / "b" / "c";
    deep.SetSessionFolder(CString(nested.string() + "/"));
    // The folder is given back as it was set, trailing slash included.
    EXPECT_EQ(deep.GetSessionFolder(), CString(nested.string() + "/"));
    // The last argument 1 is the one passed for UserPass here and in the two-process test; storing
    // this value is what makes the key file under k1/k2.
    deep.WriteString(u"UserPass", u"x", 1);
    ASSERT_TRUE(deep.StoreSessionFile(u"one", 0, nullptr, nullptr));
    // Every folder the store made, at each depth, is 0700.
    for (const fs::path& made :
         {temp.dir() / "a", temp.dir() / "a" / "b", nested, temp.dir() / "k1", temp.dir() / "k1" / "k2"})
        EXPECT_EQ(Mode(made), 0700u) << made;
    for (const auto& entry : fs::directory_iterator(nested))
        EXPECT_EQ(Mode(entry.path()), 0600u) << entry.path();
    EXPECT_EQ(Mode(temp.dir() / "k1" / "k2" / "session.key"), 0600u);
    EXPECT_TRUE(fs::exists(nested / "one.sav"));

    // A folder that is a file cannot be the sessions folder.
    WriteBytes(temp.dir() / "plain", "x");
    CVekSessionManager onFile;
    try {
        // The refusal comes at SetSessionFolder, before any store, and its message names the path
        // part that is a file.
        onFile.SetSessionFolder(CString((temp.dir() / "plain" / "sub").string()));
        ADD_FAILURE() << "a file was taken for a folder";
    } catch (const CVekSessionManagerException& e) {
        EXPECT_EQ(e.GetStringId(), IDS_SESSION_FOLDER);
        EXPECT_NE(e.GetFullMessage().Find(u"plain"), -1) << e.what();
    }
}

TEST_F(SessionStore, AKeyFileOthersCanReachOrAnotherOwnsIsRefused) {
    // Seal runs once, with the key file as SecretKey first makes it. Each case then changes its
    // mode or owner, and a fresh SecretKey reads it.
    SecretKey made(keyFile().string());
    const SecretPlace place{u"Shop", u"ConnectionSource/Common", u"UserPass"};
    const CString sealed = made.Seal(place, u"s3cret");
    const struct {
        const char* why;
        unsigned mode;
        bool foreignOwner;
        bool opens;
    } cases[] = {
        {"the user's alone", 0600, false, true},          {"read-only for the user", 0400, false, true},
        {"readable by the group", 0640, false, false},    {"writable by the group", 0620, false, false},
        {"readable by others", 0604, false, false},       {"writable by others", 0602, false, false},
        {"another user's, mode 0600", 0600, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.foreignOwner && ::geteuid() != 0) continue; // only root gives a file away
        // chmod must succeed here, so the file the first key sealed with exists.
        ASSERT_EQ(::chmod(keyFile().c_str(), c.mode), 0);
        // A gid of -1 leaves the group as it is, so only the owner changes.
        ASSERT_EQ(::chown(keyFile().c_str(), c.foreignOwner ? 65534 : ::geteuid(), static_cast<gid_t>(-1)),
                  0);
        SecretKey key(keyFile().string());
        if (c.opens) {
            EXPECT_EQ(key.Open(place, sealed), CString(u"s3cret"));
            continue;
        }
        try {
            key.Open(place, sealed);
            ADD_FAILURE() << "a key file of mode " << std::oct << c.mode << " was used";
        } catch (const SecretError& e) {
            // Every refusal, including one for a foreign owner, mentions "mode 0600" in its
            // message.
            EXPECT_NE(std::string(e.what()).find("mode 0600"), std::string::npos) << e.what();
        }
    }
}

TEST_F(SessionStore, AFailedWriteAtAnyStepKeepsTheOldFile) {
    // The first store writes Marker "old"; the loop then tries to store "new" under a fault at
    // each step in turn.
    store.WriteString(u"Marker", u"old", 0);
    ASSERT_TRUE(store.StoreSessionFile(u"kept", 0, nullptr, nullptr));
    const std::string before = ReadBytes(folder() / "kept.sav");
    const std::string listBefore = ReadBytes(folder() / "Sessions.txt");
    using privatefiles::WriteStep;
    for (WriteStep step :
         {WriteStep::Create, WriteStep::Write, WriteStep::Sync, WriteStep::Close, WriteStep::Rename}) {
        SCOPED_TRACE(static_cast<int>(step));
        store.WriteString(u"Marker", u"new", 0);
        // The fault hook fails only the chosen step, with ENOSPC, and lets every other step
        // through.
        store.SetWriteFault([step](WriteStep now) { return now == step ? ENOSPC : 0; });
        EXPECT_THROW(store.StoreSessionFile(u"kept", 0, nullptr, nullptr), CFileException);
        // The hook is cleared so the checks below, and the next round, run without faults.
        store.SetWriteFault({});
        EXPECT_EQ(ReadBytes(folder() / "kept.sav"), before);
        EXPECT_EQ(ReadBytes(folder() / "Sessions.txt"), listBefore);
        // No temporary file is left behind.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder()))
            names.insert(entry.path().filename());
        // Only the lock, the list and the one session file may be left; a temporary file at any
        // step would show up here.
        EXPECT_EQ(names, (std::set<std::string>{"Sessions.lock", "Sessions.txt", "kept.sav"}));
    }
    ASSERT_TRUE(store.StoreSessionFile(u"kept", 0, nullptr, nullptr));
    // With no fault, the pending "new" marker is stored and the bytes differ from the first
    // store's.
    EXPECT_NE(ReadBytes(folder() / "kept.sav"), before);
}

TEST_F(SessionStore, SkipsAndReportsDamagedFilesOnceAndListsTheRest) {
    const auto good = [](const char16_t* name) {
        return FileBytes({u"<Session>", std::u16string(u"<Name>") + name + u"</Name>",
                          u"<VersionHi>4</VersionHi>", u"<VersionLo>1</VersionLo>", u"</Session>"});
    };
    WriteBytes(folder() / "a.sav", good(u"Alpha"));
    // b.sav is UTF-16LE but holds no <Session>, so it is damaged.
    WriteBytes(folder() / "b.sav", Utf16Le(u"no session here\r\n"));
    WriteBytes(folder() / "c.sav", good(u"Gamma \u0416\U0001F600"));
    // A folder whose name ends in .sav is reported as damaged too.
    fs::create_directory(folder() / "d.sav");
    // An upper-case .SAV is still a session file.
    WriteBytes(folder() / "e.SAV", good(u"Epsilon"));
    // A .txt file is neither listed nor reported.
    WriteBytes(folder() / "f.txt", good(u"not a session file"));

    std::vector<CString> reported;
    store.SetDamageFunction([&](const CVekDamagedSession& damaged) { reported.push_back(damaged.FileName); });
    // Two passes over the listing: each damaged file is reported to the function only once, yet
    // stays in GetDamagedFiles.
    for (int pass = 0; pass < 2; ++pass) {
        const CStringList names = *store.GetSessionNames();
        EXPECT_EQ(names, (CStringList{u"Alpha", u"Gamma \u0416\U0001F600", u"Epsilon"}));
        ASSERT_EQ(store.GetDamagedFiles().size(), 2u);
        EXPECT_NE(store.GetDamagedFiles()[0].Reason.Find(u"b.sav"), -1);
    }
    EXPECT_EQ(reported, (std::vector<CString>{u"b.sav", u"d.sav"}));
    // The list holds names as UTF-8 with CR LF, unlike the UTF-16LE .sav files.
    EXPECT_EQ(ReadBytes(folder() / "Sessions.txt"), "Alpha\r\nGamma \xD0\x96\xF0\x9F\x98\x80\r\nEpsilon\r\n");
    // The file name comes back with its case as it is on disk.
    EXPECT_EQ(store.FindSessionFile(u"Epsilon"), u"e.SAV");
}

TEST_F(SessionStore, ValuesWithLineBreaksNulAndAstralCharactersRoundTrip) {
    // Each value contains something the line format must carry: CR LF, a lone LF or CR,
    // backslashes, an embedded NUL, an astral character, blanks, or angle brackets.
    const CString values[] = {u"line one\r\nline two",
                              u"lf\nonly",
                              u"back\\slash \\n stays",
                              u"trailing CR\r",
                              CString(std::u16string(u"nul\0inside", 10)),
                              u"\U0001F600 astral",
                              u"  blanks  ",
                              u"<tag>"};
    store.OpenSection(u"S", 1);
    for (size_t i = 0; i < std::size(values); ++i)
        store.WriteString(CString(std::to_string(i)), values[i], 0);
    store.CloseSection();
    ASSERT_TRUE(store.StoreSessionFile(u"odd", 0, nullptr, nullptr));
    store.ResetToRoot();
    // One line per item: no value split the file.
    const std::string bytes = ReadBytes(folder() / "odd.sav");
    // Header 4 (Session, Name, VersionHi, VersionLo), plus <S> 1, plus 8 values, plus </S> and
    // </Session> 2, gives 15 line feeds; any raw line break in a value would add more.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), static_cast<long>(4 + 1 + std::size(values) + 2));
    store.LoadSessionFile(u"odd");
    store.OpenSection(u"S", 0);
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(store.ReadString(CString(std::to_string(i)), u"?", 0), values[i]) << i;
    store.ResetToRoot();

    // A file without the escape mark reads backslashes as they stand.
    WriteBytes(folder() / "plain.sav", FileBytes({u"<Session>", u"<Name>plain</Name>", u"<V>a\\nb\\\\</V>"}));
    store.RebuildSessionList();
    store.LoadSessionFile(u"plain");
    EXPECT_EQ(store.ReadString(u"V", u"", 0), u"a\\nb\\\\");
}

TEST_F(SessionStore, RefusesNamesThatCannotBeFilesOrLines) {
    const CString names[] = {u"a/b",
                             u"..",
                             u".",
                             u"x\ny",
                             u"back\\slash",
                             CString(std::u16string(u"n\0", 2)),
                             CString(std::string(252, 'n'))};
    for (const CString& name : names) {
        SCOPED_TRACE(name.ToUtf8());
        EXPECT_THROW(store.StoreSessionFile(name, 0, nullptr, nullptr), CVekSessionManagerException);
    }
    // A value name the reading rules would not give back is refused before
    // anything is written.
    store.WriteString(u"bad<name", u"v", 0);
    EXPECT_THROW(store.StoreSessionFile(u"fine", 0, nullptr, nullptr), CVekSessionManagerException);
    EXPECT_FALSE(fs::exists(folder() / "fine.sav"));
    // Nothing reached the folder, so the listing is empty.
    EXPECT_TRUE(store.GetSessionNames()->empty());
}

TEST_F(SessionStore, TreeFailuresAreTheStoresOwnAndNameWhatIsMissing) {
    const struct {
        const char* why;
        std::function<void(CVekSessionManager&)> action;
        int id;
        const char16_t* detail;
    } cases[] = {
        {"open a missing section", [](CVekSessionManager& s) { s.OpenSection(u"Missing", 0); },
         IDS_SESSION_SECTION_NOT_FOUND, u"Missing"},
        {"delete a missing section", [](CVekSessionManager& s) { s.DeleteSection(u"Gone"); },
         IDS_SESSION_SECTION_NOT_FOUND, u"Gone"},
        {"delete a missing value", [](CVekSessionManager& s) { s.DeleteValue(u"Absent"); },
         IDS_SESSION_VALUE_NOT_FOUND, u"Absent"},
        {"close the root", [](CVekSessionManager& s) { s.CloseSection(); }, IDS_SESSION_CLOSE_ROOT, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        store.ResetToRoot();
        try {
            c.action(store);
            ADD_FAILURE() << "no failure";
        } catch (const CVekSessionManagerException& e) {
            EXPECT_EQ(e.GetStringId(), c.id);
            // Both sides are compared as UTF-8 so that a failure prints readable text.
            EXPECT_EQ(e.GetDetail().ToUtf8(), CString(c.detail).ToUtf8());
        }
        // Still at the root, which keeps its values.
        EXPECT_TRUE(store.HasValue(u"Name"));
    }
}

TEST_F(SessionStore, AsksBeforeOverwritingAnotherSessionAndRenamesAndRemoves) {
    std::vector<CString> questions;
    bool answer = false;
    // The function records every question and gives the current answer.
    store.SetConfirmFunction([&](QObject*, const CString& question) {
        questions.push_back(question);
        return answer;
    });
    // Stored under a file name of its own, so the name and the file differ.
    WriteBytes(folder() / "other file.sav",
               FileBytes({u"<Session>", u"<Name>Other</Name>", u"<Mark>1</Mark>"}));
    ASSERT_TRUE(store.StoreSessionFile(u"Mine", 1, nullptr, nullptr));
    ASSERT_TRUE(store.StoreSessionFile(u"Mine", 1, nullptr, nullptr));
    EXPECT_TRUE(questions.empty()) << "storing the current session again never asks";

    // Storing under another session's name asks first; with the answer false, nothing is written
    // and the old <Mark> stays.
    EXPECT_FALSE(store.StoreSessionFile(u"Other", 1, nullptr, nullptr));
    EXPECT_EQ(questions, (std::vector<CString>{u"Session 'Other' already exists. Overwrite?"}));
    EXPECT_NE(ReadBytes(folder() / "other file.sav").find(Utf16Le(u"<Mark>")), std::string::npos);
    answer = true;
    EXPECT_TRUE(store.StoreSessionFile(u"Other", 1, nullptr, nullptr));
    EXPECT_EQ(ReadBytes(folder() / "other file.sav").find(Utf16Le(u"<Mark>")), std::string::npos);
    // The overwrite went into "other file.sav"; no new file was made under the name.
    EXPECT_FALSE(fs::exists(folder() / "Other.sav"));

    // Rename: a new file under the new name, the old one gone.
    ASSERT_TRUE(store.RenameSessionFile(u"Mine", u"Renamed", 1, nullptr));
    EXPECT_FALSE(fs::exists(folder() / "Mine.sav"));
    EXPECT_EQ(*store.GetSessionNames(), (CStringList{u"Renamed", u"Other"}));
    // 22 is the byte length of "<Session>" plus CR LF: 11 UTF-16 units, so the Name line comes
    // second.
    EXPECT_EQ(ReadBytes(folder() / "Renamed.sav").find(Utf16Le(u"<Name>Renamed</Name>")), 22u);
    // Mine no longer exists after the rename, so renaming it again throws.
    EXPECT_THROW(store.RenameSessionFile(u"Mine", u"x", 1, nullptr), CVekSessionManagerException);

    answer = false;
    // With asking on and the answer false, the remove is declined and the file stays.
    EXPECT_FALSE(store.RemoveSessionFile(u"Other", 1, nullptr));
    EXPECT_TRUE(fs::exists(folder() / "other file.sav"));
    // With asking off, the session is removed without a question.
    EXPECT_TRUE(store.RemoveSessionFile(u"Other", 0, nullptr));
    EXPECT_EQ(*store.GetSessionNames(), (CStringList{u"Renamed"}));
    EXPECT_EQ(ReadBytes(folder() / "Sessions.txt"), "Renamed\r\n");
    try {
        store.RemoveSessionFile(u"Other", 0, nullptr);
        ADD_FAILURE() << "removed twice";
    } catch (const CVekSessionManagerException& e) {
        EXPECT_EQ(e.GetErrMessage(), u"Session not found");
    }

    // Without anyone to ask, nothing is overwritten.
    CVekSessionManager headless;
    Open(headless);
    // The headless manager has no confirm function, and Renamed is not its current session, so the
    // store is declined.
    EXPECT_FALSE(headless.StoreSessionFile(u"Renamed", 1, nullptr, nullptr));
}

TEST_F(SessionStore, TwoProcessesStoringAtOnceLoseNeither) {
    // Two processes store 25 sessions each, 50 in all, each under its own name p<process>-<index>.
    constexpr int kProcesses = 2, kEach = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, which skips atexit handlers and static destructors, so
        // the copied test framework never runs on in the child. The exit status tells whether
        // every store succeeded.
        if (pid == 0) {
            int failed = 0;
            try {
                CVekSessionManager mine;
                Open(mine);
                for (int i = 0; i < kEach; ++i) {
                    mine.WriteString(u"UserPass", u"pw", 1);
                    if (!mine.StoreSessionFile(CString("p" + std::to_string(p) + "-" + std::to_string(i)), 0,
                                               nullptr, nullptr))
                        failed = 1;
                }
            } catch (...) {
                failed = 1;
            }
            ::_exit(failed);
        }
        children.push_back(pid);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Each child must exit normally with status 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The list written last already holds every session; so does a fresh
    // listing, and every password opens under the one key both made.
    const std::string list = ReadBytes(folder() / "Sessions.txt");
    // One line feed per session: all 50 names are in the last list written.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), kProcesses * kEach);
    EXPECT_EQ(store.GetSessionNames()->size(), static_cast<size_t>(kProcesses * kEach));
    for (int p = 0; p < kProcesses; ++p) {
        // The first session of each process is loaded; its password opens under the key file both
        // processes shared.
        store.LoadSessionFile(CString("p" + std::to_string(p) + "-0"));
        EXPECT_EQ(store.ReadString(u"UserPass", u"", 1), u"pw");
    }
}

// The interleaving that loses a session without the folder lock: another
// process stores while this one's list is about to land. With the lock the
// other store waits (the wait here only gives it the chance to run), and
// the list holds both.
TEST_F(SessionStore, AStoreInAnotherProcessWaitsForThisOnesList) {
    // status stays -1 when the child has not exited during the polling below, and that leads to
    // the blocking wait at the end.
    int renames = 0, status = -1;
    pid_t child = -1;
    store.SetWriteFault([&](privatefiles::WriteStep step) {
        // The hook acts only at the second Rename step of this store. It returns 0, so the write
        // itself goes on.
        if (step != privatefiles::WriteStep::Rename || ++renames != 2) return 0;
        child = ::fork();
        if (child == 0) {
            // Not this process's lock: a forked copy of its descriptor would
            // hold the lock for both.
            ::close_range(3, ~0u, 0);
            int failed = 1;
            try {
                CVekSessionManager other;
                Open(other);
                failed = other.StoreSessionFile(u"b", 0, nullptr, nullptr) ? 0 : 1;
            } catch (...) {
            }
            ::_exit(failed);
        }
        // Polls up to 50 times at 10 ms, about half a second. With the lock, the child's store
        // waits through all of it.
        for (int i = 0; i < 50 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
            ::usleep(10000);
        return 0;
    });
    ASSERT_TRUE(store.StoreSessionFile(u"a", 0, nullptr, nullptr));
    ASSERT_GT(child, 0);
    if (status == -1) {
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Both sessions are in the list: a and then b.
    EXPECT_EQ(ReadBytes(folder() / "Sessions.txt"), "a\r\nb\r\n");
}
