// The core library's entry points: driver initialisation order and failure,
// built-in texts and texts from a language folder, destroy.
#include "FakeDriver.h"

#include "LanguageFolders.h"
#include "TesselEntry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using fake::FakeEntry;
using fake::Installed;

namespace {

class EntryPoints : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tessel-entry-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "German");
        fs::create_directories(dir / "Empty");
        TesselDestroy();
        ForgetLanguageFolders();
    }
    void TearDown() override {
        // Later tests start from the built-in texts again.
        ResetToBuiltIn();
        fs::remove_all(dir);
    }
    CString Folder(const char* name) const { return CString((dir / name).string()); }
    // The library's file with the content, beside a good file of the Access
    // driver, which TesselInit initialises first.
    void WriteLanguageFile(const char* folder, const std::string& content) const {
        std::ofstream(dir / folder / "Tessel_Res.strings", std::ios::binary) << content;
        std::ofstream(dir / folder / "TesselAccess_Res.strings", std::ios::binary) << "1\tAccess\n";
    }
    static void ResetToBuiltIn() {
        ForgetLanguageFolders();
        TesselInit(CString());
    }

    fs::path dir;
};

} // namespace

TEST_F(EntryPoints, BuiltInTextsBetweenInitAndDestroy) {
    EXPECT_TRUE(TesselGetVer().IsEmpty()) << "no texts before init";
    ASSERT_NE(TesselInit(CString()), 0);
    EXPECT_EQ(TesselGetVer(), kVersion);
    EXPECT_EQ(LoadCoreString(116), kNoDriver);
    EXPECT_TRUE(LoadCoreString(999).IsEmpty()) << "unknown id";
    EXPECT_TRUE(LoadCoreString(0xFFFFFFFFu).IsEmpty()) << "id past the table's range";
    TesselDestroy();
    EXPECT_TRUE(TesselGetVer().IsEmpty()) << "no texts after destroy";
    EXPECT_TRUE(LoadCoreString(116).IsEmpty());
}

TEST_F(EntryPoints, LanguageFolderSuppliesTheTexts) {
    WriteLanguageFile("German", "113\tTidemark. Kernbibliothek 1.6 (Unicode).\n");
    ASSERT_NE(TesselInit(Folder("German")), 0);
    EXPECT_EQ(TesselGetVer(), u"Tidemark. Kernbibliothek 1.6 (Unicode).");
    EXPECT_TRUE(LoadCoreString(116).IsEmpty()) << "the file has no 116, and English is not mixed in";

    // An empty folder afterwards keeps the last folder's file.
    TesselDestroy();
    ASSERT_NE(TesselInit(CString()), 0);
    EXPECT_EQ(TesselGetVer(), u"Tidemark. Kernbibliothek 1.6 (Unicode).");
}

TEST_F(EntryPoints, MissingOrMalformedLanguageFileFailsWithoutTexts) {
    struct Case {
        const char* folder;
        const char* content; // nullptr: no file
        const char* why;
    } cases[] = {
        {"Empty", nullptr, "folder without the file"},
        {"German", "113\tok\nnot a line\n", "malformed line"},
        {"Nowhere", nullptr, "folder that does not exist"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(TesselInit(CString()), 0);
        const bool exists = std::string(c.folder) != "Nowhere";
        if (c.content)
            WriteLanguageFile(c.folder, c.content);
        else if (exists)
            std::ofstream(dir / c.folder / "TesselAccess_Res.strings", std::ios::binary) << "1\tAccess\n";
        EXPECT_EQ(TesselInit(Folder(c.folder)), 0) << c.why;
        // A folder that does not exist fails at the first driver, before the
        // library's own texts are touched.
        if (exists) {
            EXPECT_TRUE(TesselGetVer().IsEmpty()) << c.why << ": texts are empty, not English";
        }
        // Back to the built-in texts for the next case.
        ForgetLanguageFolders();
    }
}

TEST_F(EntryPoints, DriversInitialisedInOrderAndAFailureStopsTheRest) {
    FakeEntry access(DB_ACCESS), server(DB_MSSQL), azure(DB_AZURE);
    Installed a(DB_ACCESS, access), s(DB_MSSQL, server), z(DB_AZURE, azure);

    ASSERT_NE(TesselInit(CString()), 0);
    EXPECT_EQ(access.InitFolders.size(), 1u);
    EXPECT_EQ(server.InitFolders.size(), 1u);
    EXPECT_EQ(azure.InitFolders.size(), 1u);
    TesselDestroy();
    EXPECT_EQ(access.DestroyCalls, 1);
    EXPECT_EQ(server.DestroyCalls, 1);

    // The second driver fails: the third is not initialised, no texts.
    server.InitResult = 0;
    EXPECT_EQ(TesselInit(Folder("German")), 0);
    EXPECT_EQ(access.InitFolders.size(), 2u);
    EXPECT_EQ(access.InitFolders.back(), Folder("German"));
    EXPECT_EQ(server.InitFolders.size(), 2u);
    EXPECT_EQ(azure.InitFolders.size(), 1u);
    EXPECT_TRUE(TesselGetVer().IsEmpty());

    // The first fails: nothing after it runs.
    server.InitResult = 1;
    access.InitResult = 0;
    EXPECT_EQ(TesselInit(CString()), 0);
    EXPECT_EQ(server.InitFolders.size(), 2u);
    EXPECT_TRUE(TesselGetVer().IsEmpty());
}
