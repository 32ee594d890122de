// The private sockets: message forms, folder checks, the peer check and
// whole packets. Tests run as root, so a foreign user is a forked child that
// gives up root for "nobody", and a foreign folder is one handed to nobody.
#include "ForeignUser.h"
#include "PrivateSocket.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using testsupport::AsNobody;
using testsupport::ConnectAsNobody;
using testsupport::kNobody;

// A private folder of the test's own, removed at the end.
class SocketFolder : public ::testing::Test {
protected:
    // Each test gets its own RunFolder. If Make fails, the ASSERT stops the test before the test
    // body runs.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_folder.Make(error)) << error;
    }
    // Builds the path of a socket with the given name inside the test's folder.
    std::string Path(const char* name) const { return m_folder.SocketPath(name); }
    const std::string& Folder() const { return m_folder.Path(); }

    // Lives as long as the fixture. As RunFolderIsRemovedWithItsSockets checks, destroying a
    // RunFolder removes the folder together with the sockets left in it.
    tl::RunFolder m_folder;
};

std::string Bytes(std::u16string_view text) {
    return tl::EncodeMessage(text);
}

// A tagged message is "<TAG>text</TAG>" and a NUL. For example, PROGRESS with "100" is 10 + 3 + 11
// + 1 = 25 units, which is 50 bytes.
TEST(PrivateSocketMessages, TaggedFormsAndWhatAReaderTakesFromThem) {
    struct Case {
        std::u16string tag;
        std::u16string text;
        size_t bytes;            // size of the encoded message
        std::u16string readBack; // what ExtractTaggedText gives
        const char* why;
    };
    const std::u16string longText(40000, u'x');
    // Counts the text units that fit beside an ERROR frame: the brackets 2, "ERROR" 5, the closing
    // brackets 3, "ERROR" 5 and the NUL 1, which is 16 units taken from half the byte limit.
    const size_t room = tl::kMaxMessageBytes / 2 - (2 + 5 + 3 + 5 + 1); // "ERROR" frame
    // room - 1 units of 'y' followed by a two-unit emoji would need room + 1 units. The encoder
    // drops the whole pair, so the message is 2 bytes short of the limit.
    std::u16string cutAtPair(room - 1, u'y');
    cutAtPair += u"\U0001F600"; // the pair would straddle the limit
    const Case cases[] = {
        {u"PROGRESS", u"100", 50, u"100", "tag pair, three digits, NUL"},
        {u"OPERATION", u"", 2 * (11 + 12) + 2, u"", "an empty text is still a message"},
        {u"OPERATION", u"a</OPERATION>b", 2 * (11 + 14 + 12) + 2, u"a",
         "texts are not escaped: the reader cuts"},
        {u"ERROR", longText, tl::kMaxMessageBytes, longText.substr(0, room),
         "cut to fill one packet exactly"},
        {u"ERROR", cutAtPair, tl::kMaxMessageBytes - 2, cutAtPair.substr(0, room - 1),
         "a surrogate pair is never split"},
        {u"OPERATION", u"\u00e9\u4e2d", 2 * (11 + 2 + 12) + 2, u"\u00e9\u4e2d", "UTF-16 beyond Latin"},
    };
    for (const Case& c : cases) {
        // Each case checks the size, the limit, the closing NUL, and the text a reader takes back
        // after decoding.
        const std::string bytes = tl::EncodeTaggedMessage(c.tag, c.text);
        EXPECT_EQ(bytes.size(), c.bytes) << c.why;
        EXPECT_LE(bytes.size(), tl::kMaxMessageBytes) << c.why;
        // Every message ends in a NUL unit, stored as two zero bytes.
        EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0')) << c.why;
        std::u16string text;
        EXPECT_TRUE(tl::ExtractTaggedText(tl::DecodeMessage(bytes), c.tag, text)) << c.why;
        EXPECT_EQ(text, c.readBack) << c.why;
    }
    // Little-endian units: 'A' is 41 00.
    EXPECT_EQ(Bytes(u"A\u0100"), std::string("\x41\x00\x00\x01\x00\x00", 6));
    // The stop command encodes to 14 bytes: six units of text and the NUL.
    EXPECT_EQ(Bytes(tl::kStopCommand).size(), 14u);
}

// A text is found only when the opening tag of the requested name comes before its closing tag. A
// closing tag first, a missing half, or another tag name gives false.
TEST(PrivateSocketMessages, ReaderFindsNoTextWithoutAWholeTagPair) {
    struct Case {
        std::u16string message;
        bool found;
        std::u16string text;
    };
    const Case cases[] = {
        {u"<ERROR>bad</ERROR>", true, u"bad"},
        {u"<ERROR>bad", false, u""},
        {u"bad</ERROR>", false, u""},
        {u"</ERROR><ERROR>x", false, u""},
        {u"<ERROR/ERROR>", false, u""}, // overlapping "tags" are no pair
        {u"<OPERATION>x</OPERATION>", false, u""},
        {u"noise<ERROR></ERROR>", true, u""},
    };
    for (const Case& c : cases) {
        std::u16string text;
        EXPECT_EQ(tl::ExtractTaggedText(c.message, u"ERROR", text), c.found)
            << std::string(c.message.begin(), c.message.end());
        // When nothing is found, the content of text is not checked.
        if (c.found) {
            EXPECT_EQ(text, c.text);
        }
    }
    // IsStopCommand works on raw bytes: decoded up to the first NUL, the text must be exactly
    // "<STOP>", matching case. Bytes after the NUL do not count.
    struct StopCase {
        std::string message;
        bool stop;
    };
    const StopCase stops[] = {
        {Bytes(u"<STOP>"), true},   {Bytes(u"<STOP>") + "xy", true}, // read up to the NUL
        {Bytes(u"<STOP> "), false}, {Bytes(u"<STOPX>"), false},
        {Bytes(u"<stop>"), false},  {Bytes(u"STOP"), false},
        {Bytes(u""), false},        {std::string("<STOP>"), false}, // 8-bit text is no command
    };
    for (const StopCase& c : stops)
        EXPECT_EQ(tl::IsStopCommand(c.message), c.stop) << c.message;
    // A message read up to its NUL: what follows it is not text.
    EXPECT_EQ(tl::DecodeMessage(Bytes(u"<STOP>") + Bytes(u"more")), u"<STOP>");
    // With no NUL, decoding stops at the last whole unit, so the odd byte 42 is dropped.
    EXPECT_EQ(tl::DecodeMessage(std::string("\x41\x00\x42", 3)), u"A");
}

// CheckPrivateFolder and Listen must both refuse a folder that is not owned by this user with mode
// 0700. A symbolic link is refused even when its target is private.
TEST_F(SocketFolder, RefusesFoldersThatAreNotPrivatelyOurs) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
        bool link; // the folder is a symbolic link to a private folder
        bool accepted;
    };
    const Case cases[] = {
        {"private", 0700, 0, false, true},
        {"group-readable", 0750, 0, false, false},
        {"others-can-enter", 0701, 0, false, false},
        {"owned-by-nobody", 0700, kNobody, false, false},
        {"a-link", 0700, 0, true, false},
    };
    for (const Case& c : cases) {
        const std::string folder = Folder() + "/" + c.name;
        const std::string target = folder + ".target";
        // For the link case the directory is made at the target, and the folder name becomes the
        // link to it.
        ASSERT_EQ(::mkdir(c.link ? target.c_str() : folder.c_str(), 0700), 0);
        if (c.link) {
            ASSERT_EQ(::symlink(target.c_str(), folder.c_str()), 0);
        }
        // chmod and chown follow the link, so in the link case the target stays 0700 and root's.
        // The only thing wrong there is that the name is a link.
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        // Owner 0 is root, the user these tests run as.
        ASSERT_EQ(::chown(folder.c_str(), c.owner, c.owner), 0);

        std::string error;
        EXPECT_EQ(tl::CheckPrivateFolder(folder, error), c.accepted) << c.name << ": " << error;
        tl::PrivateListener listener;
        EXPECT_EQ(listener.Listen(folder + "/s", error), c.accepted) << c.name << ": " << error;
        if (!c.accepted) {
            EXPECT_NE(error.find(folder), std::string::npos) << "the reason names the folder: " << error;
            // A refused folder gets no socket file, and Connect to that path fails as well.
            EXPECT_FALSE(fs::exists(folder + "/s")) << c.name << ": nothing made in a refused folder";
            tl::PrivateSocket socket;
            EXPECT_FALSE(socket.Connect(folder + "/s", error)) << c.name;
        }
        // The listener is closed before its folder is removed, so the next case starts in an empty
        // fixture folder.
        listener.Close();
        fs::remove_all(folder);
        fs::remove_all(target);
    }
}

TEST(PrivateSocketRunFolder, AFreshPrivateFolderPerRunThatNoOneCanTakeFirst) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user (nobody) needs root";
    // Each case gives XDG_RUNTIME_DIR and TMPDIR a state, lets "nobody" (a
    // forked child) put what it likes in the shared temporary folder first,
    // then makes two run folders, as two runs would.
    const std::string root = "/tmp/quillon-test-" + std::to_string(::getpid());
    // Run folders under TMPDIR or /tmp carry the effective uid in their name, as quillon-<uid>-.
    const std::string uid = std::to_string(::geteuid());
    struct Case {
        const char* runtime; // "private", "open" or "unset"
        const char* tmp;     // TMPDIR: "sticky" (1777), "open" (0777, not sticky), "nobody's" (1777)
        const char* squat;   // what nobody made first: "", "folder", "link"
        const char* base;    // where the run folders go: "run", "tmp", "/tmp"
    };
    const Case cases[] = {
        {"private", "sticky", "folder", "run"}, // the runtime folder wins
        {"unset", "sticky", "", "tmp"},
        {"open", "sticky", "", "tmp"},        // an open runtime folder is passed over
        {"unset", "sticky", "folder", "tmp"}, // the old fixed name taken: no matter
        {"unset", "sticky", "link", "tmp"},   // a link at it: no matter either
        {"unset", "open", "", "/tmp"},        // others could rename our folder there
        {"unset", "nobody's", "", "/tmp"},    // its owner could
    };
    // The two variables are saved so they can be restored once all the cases have run.
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = oldRuntime ? oldRuntime : "";
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    for (const Case& c : cases) {
        const std::string what = std::string(c.runtime) + "/" + c.tmp + "/" + c.squat;
        fs::remove_all(root);
        fs::create_directories(root + "/run");
        fs::create_directories(root + "/tmp");
        ::chmod(root.c_str(), 0755);
        ::chmod((root + "/run").c_str(), std::string(c.runtime) == "private" ? 0700 : 0777);
        ::chmod((root + "/tmp").c_str(), std::string(c.tmp) == "open" ? 0777 : 01777);
        if (std::string(c.tmp) == "nobody's") {
            ASSERT_EQ(::chown((root + "/tmp").c_str(), kNobody, kNobody), 0);
        }
        if (std::string(c.runtime) == "unset")
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
        ::setenv("TMPDIR", (root + "/tmp").c_str(), 1);
        // The fixed name quillon-<uid> in TMPDIR is taken first by nobody, as a 0777 folder or as
        // a link to root. The run folders must still be made beside it.
        const std::string squat = root + "/tmp/quillon-" + uid;
        if (std::string(c.squat) == "folder") {
            ASSERT_TRUE(AsNobody([&] { return ::mkdir(squat.c_str(), 0777) == 0; })) << what;
        } else if (std::string(c.squat) == "link") {
            ASSERT_TRUE(AsNobody([&] { return ::symlink(root.c_str(), squat.c_str()) == 0; })) << what;
        }
        std::string error;
        {
            // Two RunFolders stand for two runs, and each must get its own path.
            tl::RunFolder first, second;
            ASSERT_TRUE(first.Make(error)) << what << ": " << error;
            ASSERT_TRUE(second.Make(error)) << what << ": " << error;
            EXPECT_NE(first.Path(), second.Path()) << what << ": one folder per run";
            // The expected prefix is run-<suffix> in a private runtime folder, quillon-<uid>- in a
            // usable TMPDIR, and otherwise quillon-<uid>- under /tmp itself.
            const std::string base = std::string(c.base) == "run"   ? root + "/run/run-"
                                     : std::string(c.base) == "tmp" ? root + "/tmp/quillon-" + uid + "-"
                                                                    : "/tmp/quillon-" + uid + "-";
            for (const tl::RunFolder* folder : {&first, &second}) {
                EXPECT_EQ(folder->Path().rfind(base, 0), 0u) << what << ": " << folder->Path();
                // Exactly six characters follow the prefix.
                EXPECT_EQ(folder->Path().size(), base.size() + 6) << what << ": " << folder->Path();
                struct stat st {};
                // lstat does not follow links, so a link at the path would fail the directory,
                // owner and 0700 checks.
                ASSERT_EQ(::lstat(folder->Path().c_str(), &st), 0) << what;
                EXPECT_TRUE(S_ISDIR(st.st_mode)) << what;
                EXPECT_EQ(st.st_uid, ::geteuid()) << what;
                EXPECT_EQ(st.st_mode & 07777, 0700u) << what;
                // A socket in each folder must accept a connection from this same user.
                tl::PrivateListener listener;
                EXPECT_TRUE(listener.Listen(folder->SocketPath("status"), error)) << what << ": " << error;
                tl::PrivateSocket client;
                EXPECT_TRUE(client.Connect(folder->SocketPath("status"), error)) << what << ": " << error;
            }
        }
    }
    // Restores each variable to its saved value, or unsets it if it was unset before the test.
    fs::remove_all(root);
    if (oldRuntime)
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    if (oldTmp)
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// The folder must disappear when the RunFolder is destroyed, even with a socket file still in it.
TEST_F(SocketFolder, RunFolderIsRemovedWithItsSockets) {
    std::string path;
    {
        tl::RunFolder folder;
        std::string error;
        ASSERT_TRUE(folder.Make(error)) << error;
        path = folder.Path();
        // A socket file left behind, as by a peer that ended without
        // cleaning up.
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // snprintf cuts the path to the size of sun_path and always ends it with a NUL.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", folder.SocketPath("command").c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        ASSERT_TRUE(fs::exists(folder.SocketPath("command")));
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(SocketFolder, PacketsArriveWholeUpToTheLimitAndNoFurther) {
    tl::PrivateListener listener;
    std::string error;
    ASSERT_TRUE(listener.Listen(Path("s"), error)) << error;
    tl::PrivateSocket client;
    ASSERT_TRUE(client.Connect(Path("s"), error)) << error;
    tl::PrivateSocket server = listener.Accept(error);
    ASSERT_TRUE(server.IsOpen()) << error;

    // Appends seven-unit pieces "error N" until there are at least 5000 units: 715 pieces give
    // 5005 units, about 10 KB in UTF-16.
    std::u16string tenKilobytes;
    for (int i = 0; tenKilobytes.size() < 5000; ++i)
        tenKilobytes += u"error " + std::u16string(1, u'0' + i % 10);
    struct Case {
        std::string message;
        bool sent;
        tl::ReceiveStatus received;
    };
    // A message of exactly kMaxMessageBytes is sent and arrives whole. One byte more is refused by
    // Send, so nothing is received for it.
    const Case cases[] = {
        {tl::EncodeTaggedMessage(u"ERROR", tenKilobytes), true, tl::ReceiveStatus::Message},
        {std::string(tl::kMaxMessageBytes, 'a'), true, tl::ReceiveStatus::Message},
        {std::string(tl::kMaxMessageBytes + 1, 'b'), false, tl::ReceiveStatus::Message},
        {Bytes(u"<STOP>"), true, tl::ReceiveStatus::Message},
    };
    for (const Case& c : cases) {
        // The oversize case fails in Send itself, so there is nothing to receive and the loop
        // moves to the next case.
        EXPECT_EQ(client.Send(c.message, error), c.sent) << c.message.size() << ": " << error;
        if (!c.sent) continue;
        std::string got;
        ASSERT_EQ(server.Receive(got, error), c.received) << error;
        EXPECT_EQ(got, c.message) << "one send is one whole packet of " << c.message.size();
    }

    // A peer that does not keep the limit: its packet is reported and
    // dropped, and the next one is read as it was sent.
    const std::string overSize(tl::kMaxMessageBytes + 1, 'c');
    // A raw send skips the size check in Send, so an oversize packet reaches the server the way a
    // foreign peer could send it.
    ASSERT_EQ(::send(client.Descriptor(), overSize.data(), overSize.size(), 0), ssize_t(overSize.size()));
    ASSERT_TRUE(client.Send(Bytes(u"after"), error)) << error;
    std::string got;
    // Receive reports OverSize and returns no bytes. The packet is dropped, so the next Receive
    // gets "after" intact.
    EXPECT_EQ(server.Receive(got, error), tl::ReceiveStatus::OverSize);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(server.Receive(got, error), tl::ReceiveStatus::Message);
    EXPECT_EQ(tl::DecodeMessage(got), u"after");

    client.Close();
    // Once the client has closed, Receive reports Closed.
    EXPECT_EQ(server.Receive(got, error), tl::ReceiveStatus::Closed);
    // Sending to the closed peer must fail with an error; it must not raise SIGPIPE.
    EXPECT_FALSE(server.Send(Bytes(u"gone"), error)) << "no SIGPIPE, a failed send";
}

TEST_F(SocketFolder, AnEmptyPacketIsAMessageNotTheEndOfTheConnection) {
    tl::PrivateListener listener;
    std::string error;
    ASSERT_TRUE(listener.Listen(Path("s"), error)) << error;
    tl::PrivateSocket client;
    ASSERT_TRUE(client.Connect(Path("s"), error)) << error;
    // Sent before the connection is accepted, and in both directions.
    ASSERT_EQ(::send(client.Descriptor(), "", 0, 0), 0);
    ASSERT_TRUE(client.Send(Bytes(u"<STOP>"), error)) << error;
    tl::PrivateSocket server = listener.Accept(error);
    ASSERT_TRUE(server.IsOpen()) << error;
    ASSERT_EQ(::send(server.Descriptor(), "", 0, 0), 0);
    // Starting with "stale" shows that Receive clears the output for an empty packet.
    std::string back = "stale";
    EXPECT_EQ(client.Receive(back, error), tl::ReceiveStatus::Message) << "server to client: " << error;
    EXPECT_TRUE(back.empty());
    ASSERT_EQ(::send(client.Descriptor(), "", 0, 0), 0);
    ASSERT_TRUE(client.Send(Bytes(u"last"), error)) << error;
    client.Close(); // the end comes after what was sent

    struct Step {
        tl::ReceiveStatus status;
        std::u16string text;
    };
    // The packets arrive in the order they were sent, with the empty ones kept. Closed comes only
    // after all of them and is reported again on a second call.
    const Step steps[] = {
        {tl::ReceiveStatus::Message, u""}, {tl::ReceiveStatus::Message, u"<STOP>"},
        {tl::ReceiveStatus::Message, u""}, {tl::ReceiveStatus::Message, u"last"},
        {tl::ReceiveStatus::Closed, u""},  {tl::ReceiveStatus::Closed, u""},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        // "stale" is reset each time; the Closed steps expect empty text, so Receive clears the
        // output on Closed too.
        std::string got = "stale";
        EXPECT_EQ(server.Receive(got, error), steps[i].status) << "step " << i << ": " << error;
        EXPECT_EQ(tl::DecodeMessage(got), steps[i].text) << "step " << i;
    }
}

TEST(PrivateSocketPeers, ListenerRefusesAPeerOfAnotherUserAndWaitsForOurs) {
    // A private folder straight under /tmp, so that opening it by mistake
    // (below) is all it takes for another user to reach the socket.
    std::string folder = "/tmp/quillon-peer-XXXXXX";
    // mkdtemp makes the folder 0700 and owned by this user, so Listen accepts it.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/command";
    {
        tl::PrivateListener listener;
        std::string error;
        ASSERT_TRUE(listener.Listen(path, error)) << error;
        // Opening the folder to 0711 and the socket to 0777 lets nobody connect and queue its STOP
        // command ahead of our own connection.
        ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
        ASSERT_EQ(ConnectAsNobody(path, Bytes(u"<STOP>")), 0) << "nobody reached the socket";
        // The folder is closed again before our own connection.
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);

        tl::PrivateSocket ours;
        ASSERT_TRUE(ours.Connect(path, error)) << error;
        ASSERT_TRUE(ours.Send(Bytes(u"mine"), error)) << error;
        // Accept passes over nobody's connection, counting it in RefusedPeers, and returns ours.
        // Nobody's STOP is therefore never read.
        tl::PrivateSocket accepted = listener.Accept(error);
        ASSERT_TRUE(accepted.IsOpen()) << error;
        EXPECT_EQ(listener.RefusedPeers(), 1);
        std::string got;
        ASSERT_EQ(accepted.Receive(got, error), tl::ReceiveStatus::Message);
        EXPECT_EQ(tl::DecodeMessage(got), u"mine") << "the foreign peer's message never reached us";
    }
    fs::remove_all(folder);
}

TEST_F(SocketFolder, ConnectRefusesAListenerOfAnotherUser) {
    // The child binds as root (the folder is root's), then gives up root
    // before it listens: the listener's credentials are taken at listen().
    int ready[2], done[2];
    // ready tells the parent that the child listens; done keeps the child and its listener alive
    // until the parent has tried to connect.
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const std::string path = Path("status");
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        // Exit codes 10, 11 and 12 tell which step failed, and the parent expects 0.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(10);
        // setgid comes first, because once setuid has given up root the group can no longer be
        // changed.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(11);
        if (::listen(fd, 1) != 0) ::_exit(12);
        [[maybe_unused]] const ssize_t w = ::write(ready[1], "r", 1);
        char c;
        [[maybe_unused]] const ssize_t r = ::read(done[0], &c, 1); // until the parent is done
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    tl::PrivateSocket socket;
    std::string error;
    // Connect must check the listener's user, refuse it with an error that names uid 65534, and
    // leave the socket closed.
    EXPECT_FALSE(socket.Connect(path, error));
    EXPECT_NE(error.find("user id 65534"), std::string::npos) << error;
    EXPECT_FALSE(socket.IsOpen());
    // Lets the child exit, and waitpid then collects its status.
    [[maybe_unused]] const ssize_t w = ::write(done[1], "d", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

TEST_F(SocketFolder, WakeEndsAWaitingAccept) {
    tl::PrivateListener listener;
    std::string error;
    ASSERT_TRUE(listener.Listen(Path("command"), error)) << error;
    // Wake before Accept makes Accept return a closed socket with no error, and IsWoken reports
    // true.
    listener.Wake();
    EXPECT_FALSE(listener.Accept(error).IsOpen());
    EXPECT_TRUE(error.empty()) << "woken is no failure: " << error;
    EXPECT_TRUE(listener.IsWoken());
}

} // namespace
