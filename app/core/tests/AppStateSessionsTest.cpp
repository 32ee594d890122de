// The live session of CVekAppState through the session store: a session
// stored and loaded whole, a failed load that leaves the live session as it
// was (and so cannot be stored over a good file), descriptions that stop
// before the structure, and a damaged file that does not stop the start.
#include "CTLAccessDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLFieldInfo.h"
#include "CTLMSSQLDatabaseConnectionInfo.h"
#include "CTLTableInfo.h"
#include "CTesselClassFactory.h"
#include "CVekAppState.h"
#include "CVekSessionManager.h"
#include "MemorySerializer.h"
#include "ProgramConstants.h"
#include "SessionFileBytes.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using namespace sessiontest;

// An object's whole serialised form, to compare two objects by.
template <typename Object, typename... Args> std::string Dump(Object& object, Args... args) {
    MemorySerializer memory;
    object.Serialize(&memory, args...);
    return memory.Dump().ToUtf8();
}

class AppStateSessions : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", temp.path("config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", temp.path("data").c_str(), 1);
    }

    // A state as the program starts it.
    std::unique_ptr<CVekAppState> Start() {
        auto state = std::make_unique<CVekAppState>();
        state->SetSessionVersion(quillon::kSessionVersionHi, quillon::kSessionVersionLo);
        state->LoadSettings();
        return state;
    }
    fs::path Sessions(const CVekAppState& state) const { return fs::path(state.SessionsFolder.ToUtf8()); }

    // A transfer from an Access file to a server database with one table.
    static void Fill(CVekAppState& state, const CString& file, const CString& password) {
        auto source = std::make_unique<CTLAccessDatabaseConnectionInfo>();
        source->SetDatabaseName(file);
        source->SetUserPass(password);
        auto destination = std::make_unique<CTLMSSQLDatabaseConnectionInfo>();
        destination->SetDBName(u"Shop");
        destination->SetHostPort(1450);
        std::unique_ptr<CTLDatabaseInfo> structure(g_ClassFactory.CreateDatabaseInfo(DB_MSSQL));
        structure->SetThreadsCount(3);
        std::unique_ptr<CTLTableInfo> table(g_ClassFactory.CreateTableInfo(DB_MSSQL));
        table->SetSrcName(u"Order Lines");
        table->SetName(u"Order_Lines");
        std::unique_ptr<CTLFieldInfo> field(g_ClassFactory.CreateFieldInfo(DB_MSSQL));
        field->SetSrcName(u"Qty");
        field->SetName(u"Qty");
        table->AddField(std::move(field));
        structure->AddTable(std::move(table));
        state.SourceConnection = std::move(source);
        state.DestinationConnection = std::move(destination);
        state.Structure = std::move(structure);
    }

    tessel::testing::TempFolder temp{"appsessions"};
};

} // namespace

TEST_F(AppStateSessions, StoresAndLoadsTheWholeSession) {
    auto state = Start();
    Fill(*state, u"/data/shop.accdb", u"open sesame");
    ASSERT_TRUE(state->StoreSession(u"Shop", true, {}));
    EXPECT_EQ(state->GetSessionName(), u"Shop");
    EXPECT_EQ(state->LastSession, u"Shop");
    EXPECT_EQ(*state->GetSessionNames(), (CStringList{u"Shop"}));
    const std::string bytes = ReadBytes(Sessions(*state) / "Shop.sav");
    EXPECT_EQ(bytes.find(Utf16Le(u"open sesame")), std::string::npos);
    EXPECT_NE(bytes.find(Utf16Le(u"<Structure>")), std::string::npos);

    auto other = Start();
    other->LoadSession(u"Shop");
    ASSERT_TRUE(other->SourceConnection && other->DestinationConnection && other->Structure);
    EXPECT_EQ(other->SourceConnection->GetUserPass(), u"open sesame");
    EXPECT_EQ(Dump(*other->SourceConnection), Dump(*state->SourceConnection));
    EXPECT_EQ(Dump(*other->DestinationConnection), Dump(*state->DestinationConnection));
    EXPECT_EQ(Dump(*other->Structure), Dump(*state->Structure));
    EXPECT_EQ(other->GetSessionName(), u"Shop");
    EXPECT_FALSE(other->SourceStructure) << "the structures as read are not stored";

    CString source, destination;
    other->DescribeSession(u"Shop", source, destination);
    EXPECT_EQ(source, state->SourceConnection->GetDatabaseConnectionInfo());
    EXPECT_EQ(destination, state->DestinationConnection->GetDatabaseConnectionInfo());

    other->NewSession();
    EXPECT_FALSE(other->SourceConnection);
    EXPECT_EQ(other->GetSessionName().Find(u":"), -1);
    EXPECT_EQ(other->GetSessionName().Find(u"/"), -1);
    EXPECT_EQ(other->GetSessionName().Left(13), u"New session [");
}

// Each file fails part way through a load; the live session, its name and
// the last session stay, and storing it again (as the automatic store before
// a run does) writes the good session, not a half-read one.
TEST_F(AppStateSessions, AFailedLoadKeepsTheLiveSession) {
    const struct {
        const char* why;
        std::u16string_view from, to; // the good "Bad" file's text with this replaced
        int id;
    } cases[] = {
        {"no DBType in the source", u"<DBType>2</DBType>", u"", IDS_SESSION_BAD_FORMAT},
        {"an unknown destination kind", u"<DBType>8</DBType>", u"<DBType>99</DBType>",
         IDS_SESSION_BAD_FORMAT},
        {"no Structure after both connections", u"<Structure>", u"<Other>", IDS_SESSION_SECTION_NOT_FOUND},
        {"a password sealed under another key", u"<UserPass>{aes256gcm2}", u"<UserPass>{aes256gcm2}AAAA",
         IDS_SESSION_BAD_FORMAT},
        {"no driver section in the source", u"<AccessDAO>", u"<AccessDA0>", IDS_SESSION_SECTION_NOT_FOUND},
    };
    auto state = Start();
    Fill(*state, u"/data/good.accdb", u"pw");
    ASSERT_TRUE(state->StoreSession(u"Good", false, {}));
    // Its passwords are sealed for its name: the file to spoil is the same
    // session stored as "Bad".
    ASSERT_TRUE(state->StoreSession(u"Bad", false, {}));
    const std::string goodBytes = ReadBytes(Sessions(*state) / "Bad.sav");
    const std::u16string goodText(reinterpret_cast<const char16_t*>(goodBytes.data()), goodBytes.size() / 2);

    auto live = Start();
    live->LoadSession(u"Good");
    const CTLDatabaseConnectionInfo* source = live->SourceConnection.get();
    const std::string structure = Dump(*live->Structure);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::u16string text = goodText;
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::u16string::npos);
        text.replace(at, c.from.size(), c.to);
        CString name(u"Bad");
        std::ofstream(Sessions(*live) / "Bad.sav", std::ios::binary) << Utf16Le(text);
        live->GetSessionNames();
        try {
            live->LoadSession(name);
            ADD_FAILURE() << "loaded";
        } catch (const CVekSessionManagerException& e) {
            EXPECT_EQ(e.GetStringId(), c.id) << e.what();
        }
        EXPECT_EQ(live->SourceConnection.get(), source);
        EXPECT_EQ(live->SourceConnection->GetDatabaseName(), u"/data/good.accdb");
        EXPECT_EQ(Dump(*live->Structure), structure);
        EXPECT_EQ(live->GetSessionName(), u"Good");
        EXPECT_EQ(live->LastSession, u"Good");
        EXPECT_TRUE(live->GetSessionManager()->GetSectionNames()->empty());
    }
    ASSERT_TRUE(live->StoreSession(live->GetSessionName(), true, {}));
    auto check = Start();
    check->LoadSession(u"Good");
    EXPECT_EQ(check->SourceConnection->GetUserPass(), u"pw");
    EXPECT_EQ(Dump(*check->Structure), structure);
}

TEST_F(AppStateSessions, ADamagedFileDoesNotStopTheStartAndAskingNoStoresNothing) {
    auto first = Start();
    Fill(*first, u"/data/one.accdb", u"");
    ASSERT_TRUE(first->StoreSession(u"One", false, {}));
    std::ofstream(Sessions(*first) / "broken.sav", std::ios::binary) << Utf16Le(u"not a session\r\n");

    std::unique_ptr<CVekAppState> second;
    ASSERT_NO_THROW(second = Start());
    EXPECT_EQ(*second->GetSessionNames(), (CStringList{u"One"}));
    ASSERT_EQ(second->GetSessionManager()->GetDamagedFiles().size(), 1u);
    EXPECT_EQ(second->GetSessionManager()->GetDamagedFiles()[0].FileName, u"broken.sav");

    // Another session's file is overwritten only on a yes.
    Fill(*second, u"/data/two.accdb", u"");
    const std::string before = ReadBytes(Sessions(*second) / "One.sav");
    CString asked;
    EXPECT_FALSE(second->StoreSession(u"One", true, [&](const CString& question) {
        asked = question;
        return false;
    }));
    EXPECT_EQ(asked, u"Session 'One' already exists. Overwrite?");
    EXPECT_EQ(ReadBytes(Sessions(*second) / "One.sav"), before);
    EXPECT_NE(second->GetSessionName(), u"One");
    EXPECT_TRUE(second->StoreSession(u"One", true, [](const CString&) { return true; }));
    EXPECT_NE(ReadBytes(Sessions(*second) / "One.sav"), before);

    second->RemoveSession(u"One", false, {});
    EXPECT_TRUE(second->GetSessionNames()->empty());
}

// A description reads the two connections and stops at the structure, so a
// session whose structure is damaged still shows where it goes.
TEST_F(AppStateSessions, ADescriptionStopsBeforeTheStructure) {
    auto state = Start();
    Fill(*state, u"/data/described.accdb", u"");
    ASSERT_TRUE(state->StoreSession(u"Described", false, {}));
    const fs::path file = Sessions(*state) / "Described.sav";
    std::string bytes = ReadBytes(file);
    const std::string structure = Utf16Le(u"<Structure>\r\n");
    const size_t at = bytes.find(structure);
    ASSERT_NE(at, std::string::npos);
    bytes.insert(at + structure.size(), Utf16Le(u"a line without a tag\r\n"));
    WriteBytes(file, bytes);

    CString source(u"unchanged"), destination(u"unchanged");
    state->DescribeSession(u"Described", source, destination);
    EXPECT_EQ(source, state->SourceConnection->GetDatabaseConnectionInfo());
    EXPECT_EQ(destination, state->DestinationConnection->GetDatabaseConnectionInfo());
    EXPECT_THROW(state->LoadSession(u"Described"), CVekSessionManagerException);
}
