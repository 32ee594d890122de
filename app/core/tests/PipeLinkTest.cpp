// CVekPipeLink against a stand-in for the console helper: the test listens
// on the status socket and connects to the command socket as the helper
// does. Tests run as root; a foreign peer is a forked child that becomes
// "nobody".
#include "CVekPipeLink.h"
#include "ForeignUser.h"
#include "PrivateSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testsupport::kNobody;

// The helper's end: a run folder with the status socket listening.
class PipeLink : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(folder.Make(error)) << error;
        commandPath = folder.SocketPath("command");
        statusPath = folder.SocketPath("status");
        ASSERT_TRUE(statusListener.Listen(statusPath, error)) << error;
    }

    // ConnectPipes, then takes the status connection and connects to the
    // command socket.
    void Connect(CVekPipeLink& link, CVekPipeLink::StopHandler onStop) {
        link.ConnectPipes(commandPath, statusPath, std::move(onStop));
        ASSERT_EQ(link.GetConnectProblem(), "");
        std::string error;
        status = statusListener.Accept(error);
        ASSERT_TRUE(status.IsOpen()) << error;
        ASSERT_TRUE(command.Connect(commandPath, error)) << error;
    }

    std::string NextStatus() {
        std::string message, error;
        EXPECT_EQ(status.Receive(message, error), tl::ReceiveStatus::Message) << error;
        return message;
    }

    tl::RunFolder folder;
    std::string commandPath, statusPath;
    tl::PrivateListener statusListener;
    tl::PrivateSocket status, command;
};

// True when the peer closed `socket` within a generous guard (a hang would
// be the failure, not a slow machine).
bool PeerClosed(tl::PrivateSocket& socket) {
    pollfd fds{socket.Descriptor(), POLLIN, 0};
    if (::poll(&fds, 1, 60000) <= 0) return false;
    std::string message, error;
    return socket.Receive(message, error) == tl::ReceiveStatus::Closed;
}

TEST_F(PipeLink, StatusMessagesArriveWholeAndNothingAfterClose) {
    CVekPipeLink link;
    Connect(link, [] {});
    std::u16string tenKilobytes;
    while (tenKilobytes.size() < 5000)
        tenKilobytes += u"a long error text, ";
    const std::u16string overLimit(40000, u'z');

    struct Case {
        std::function<void()> send;
        std::string expected;
        const char* why;
    };
    const Case cases[] = {
        {[&] { link.SendOperation(CString(u"Copying table \"Orders\"")); },
         tl::EncodeTaggedMessage(u"OPERATION", u"Copying table \"Orders\""), "an operation text"},
        {[&] { link.SendError(CString(tenKilobytes)); }, tl::EncodeTaggedMessage(u"ERROR", tenKilobytes),
         "a 10 kB error arrives whole, bare"},
        {[&] { link.SendProgress(100); }, tl::EncodeMessage(u"<PROGRESS>100</PROGRESS>"), "50 bytes"},
        {[&] { link.SendProgress(7); }, tl::EncodeMessage(u"<PROGRESS>7</PROGRESS>"), "no padding"},
        {[&] { link.SendOperation(CString(u"x</OPERATION>y")); },
         tl::EncodeMessage(u"<OPERATION>x</OPERATION>y</OPERATION>"), "texts are not escaped"},
        {[&] { link.SendError(CString(overLimit)); }, tl::EncodeTaggedMessage(u"ERROR", overLimit),
         "an over-long text is cut to one packet"},
    };
    for (const Case& c : cases) {
        c.send();
        const std::string got = NextStatus();
        EXPECT_EQ(got, c.expected) << c.why;
        EXPECT_LE(got.size(), tl::kMaxMessageBytes) << c.why;
    }

    link.ClosePipes();
    link.SendError(CString(u"after the close"));
    link.SendProgress(50);
    std::string message, error;
    EXPECT_EQ(status.Receive(message, error), tl::ReceiveStatus::Closed)
        << "nothing is sent after ClosePipes";
    link.ClosePipes(); // a second close is harmless
}

TEST_F(PipeLink, SendsFromManyThreadsStayWhole) {
    CVekPipeLink link;
    Connect(link, [] {});
    constexpr int kThreads = 8, kEach = 40;
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        const std::u16string text = u"worker " + std::u16string(1, u'A' + t) + std::u16string(3000, u'.');
        expected.insert(tl::EncodeTaggedMessage(u"OPERATION", text));
    }
    std::vector<std::string> received;
    std::thread reader([&] {
        for (int i = 0; i < kThreads * kEach; ++i)
            received.push_back(NextStatus());
    });
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < kThreads; ++t)
            workers.emplace_back([&link, t] {
                const std::u16string text =
                    u"worker " + std::u16string(1, u'A' + t) + std::u16string(3000, u'.');
                for (int i = 0; i < kEach; ++i)
                    link.SendOperation(CString(text));
            });
    }
    reader.join();
    ASSERT_EQ(received.size(), size_t(kThreads * kEach));
    for (const std::string& message : received)
        EXPECT_TRUE(expected.count(message)) << message.size();
}

TEST_F(PipeLink, CloseIsNotHeldUpByAHelperThatStoppedReading) {
    // The helper takes the connection and never reads: the sender blocks
    // once the socket's buffer is full. ClosePipes must still return, and
    // the sends still to come do nothing.
    CVekPipeLink link;
    Connect(link, [] {});
    const CString text(std::u16string(30000, u'w'));
    std::atomic<int> sent{0};
    std::thread sender([&] {
        for (int i = 0; i < 200; ++i) {
            link.SendError(text);
            ++sent;
        }
    });
    while (sent.load() == 0)
        std::this_thread::yield();
    link.ClosePipes();
    sender.join();
    EXPECT_EQ(sent.load(), 200);
}

TEST_F(PipeLink, StopReachesTheHandlerAndEndsTheCommandThread) {
    CVekPipeLink link;
    std::atomic<int> stops{0};
    std::promise<void> stopped;
    Connect(link, [&] {
        if (stops++ == 0) stopped.set_value();
    });
    std::string error;
    // Other commands are not acted on, nor is an empty packet taken for the
    // helper's end; the stop is.
    ASSERT_EQ(::send(command.Descriptor(), "", 0, 0), 0);
    for (const std::u16string text : {u"hello", u"<STOPX>", u"<STOP>"})
        ASSERT_TRUE(command.Send(tl::EncodeMessage(text), error)) << error;
    ASSERT_EQ(stopped.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the stop never reached the handler";
    EXPECT_TRUE(PeerClosed(command)) << "the command thread ended after the stop";
    link.ClosePipes();
    EXPECT_EQ(stops.load(), 1);
}

TEST_F(PipeLink, ClosesWithoutAHelperAndJoinsOnEveryWayOut) {
    struct Case {
        bool helperConnects;
        bool closeExplicitly; // else the destructor does it
        bool helperGoneFirst;
    };
    const Case cases[] = {
        {false, true, false}, // the helper never came
        {true, true, false},  // connected, waiting for a command
        {true, false, false}, // left by an exception: the destructor joins
        {true, true, true},   // the helper ended first
    };
    for (const Case& c : cases) {
        std::atomic<int> stops{0};
        {
            auto link = std::make_unique<CVekPipeLink>();
            link->ConnectPipes(commandPath, statusPath, [&] { ++stops; });
            std::string error;
            tl::PrivateSocket accepted = statusListener.Accept(error);
            ASSERT_TRUE(accepted.IsOpen()) << error;
            tl::PrivateSocket helper;
            if (c.helperConnects) {
                ASSERT_TRUE(helper.Connect(commandPath, error)) << error;
            }
            if (c.helperGoneFirst) {
                helper.Close();
                accepted.Close();
                link->SendOperation(CString(u"nobody listens")); // fails quietly
            }
            if (c.closeExplicitly) link->ClosePipes();
            link.reset();
        }
        EXPECT_EQ(stops.load(), 0);
        EXPECT_FALSE(fs::exists(commandPath)) << "the command socket is removed with the link";
    }
}

TEST_F(PipeLink, RefusesSocketsInFoldersNotOurs) {
    // The status socket in a folder that belongs to nobody, the command
    // socket in a folder open to all: both are left unused, and the run goes
    // on without them.
    const std::string foreign = folder.Path() + "/foreign";
    const std::string open = folder.Path() + "/open";
    ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(::chown(foreign.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);

    CVekPipeLink link;
    link.ConnectPipes(open + "/command", foreign + "/status", [] {});
    const std::string problem = link.GetConnectProblem();
    EXPECT_NE(problem.find("command socket"), std::string::npos) << problem;
    EXPECT_NE(problem.find("status socket"), std::string::npos) << problem;
    EXPECT_NE(problem.find("user id 65534"), std::string::npos) << problem;
    EXPECT_FALSE(fs::exists(open + "/command"));
    link.SendError(CString(u"goes nowhere"));
    link.ClosePipes();

    CVekPipeLink without;
    without.ConnectPipes("", "", [] {});
    EXPECT_EQ(without.GetConnectProblem(), "") << "a run without the helper is no problem";
    without.SendProgress(1);
}

TEST(PipeLinkPeers, AForeignPeerCannotStopTheRun) {
    // The command socket in a folder opened by mistake, so that only the
    // peer check stands between another user and the run.
    std::string folder = "/tmp/quillon-link-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/command";
    {
        CVekPipeLink link;
        std::atomic<int> stops{0};
        std::promise<void> stopped;
        link.ConnectPipes(path, "", [&] {
            if (stops++ == 0) stopped.set_value();
        });
        ASSERT_EQ(link.GetConnectProblem(), "");
        ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
        ASSERT_EQ(testsupport::ConnectAsNobody(path, tl::EncodeMessage(tl::kStopCommand)), 0)
            << "the foreign peer reached the socket";
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);

        // Our own helper is still served: its stop ends the command thread,
        // which closes our connection (a foreign stop would have ended it
        // before our connection was ever accepted).
        tl::PrivateSocket helper;
        std::string error;
        ASSERT_TRUE(helper.Connect(path, error)) << error;
        ASSERT_TRUE(helper.Send(tl::EncodeMessage(tl::kStopCommand), error)) << error;
        stopped.get_future().wait();
        EXPECT_TRUE(PeerClosed(helper));
        link.ClosePipes();
        EXPECT_EQ(stops.load(), 1);
    }
    fs::remove_all(folder);
}

} // namespace
