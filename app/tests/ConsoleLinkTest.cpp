// Quillon run as the console helper starts it: the helper listens on the
// status socket, the program reports the run there (operation lines, errors
// bare, total progress) and stops the run when "<STOP>" arrives on its
// command socket, ending with 3 and the engine's closing line for a stop.
#include "PrivateSocket.h"
#include "QuillonTestSupport.h"
#include "TesselEntry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace quillontest;

namespace {

struct StatusMessages {
    std::vector<std::u16string> operations, errors, progress;
};

} // namespace

TEST(ConsoleLink, StopOverTheCommandSocketEndsTheRunWithThree) {
    ASSERT_TRUE(TesselInit(CString()));
    XdgFolders xdg;
    StoreSampleCopy(xdg, u"Long", 2000, 40000);
    if (HasFatalFailure()) return;

    tl::RunFolder folder;
    std::string error;
    ASSERT_TRUE(folder.Make(error)) << error;
    tl::PrivateListener status;
    ASSERT_TRUE(status.Listen(folder.SocketPath("status"), error)) << error;
    const std::string command = folder.SocketPath("command");

    auto program = std::async(std::launch::async, [&] {
        Finished run = RunQuillon({"/Session:\"Long\"", "/Pipe_Command:\"" + command + "\"",
                                   "/Pipe_Status:\"" + folder.SocketPath("status") + "\""});
        status.Wake(); // an accept still waiting ends
        return run;
    });

    StatusMessages messages;
    tl::PrivateSocket peer = status.Accept(error);
    ASSERT_TRUE(peer.IsOpen()) << error;
    tl::PrivateSocket stopper;
    for (std::string message;;) {
        if (peer.Receive(message, error) != tl::ReceiveStatus::Message) break;
        const std::u16string text = tl::DecodeMessage(message);
        std::u16string inner;
        if (tl::ExtractTaggedText(text, u"OPERATION", inner)) messages.operations.push_back(inner);
        if (tl::ExtractTaggedText(text, u"ERROR", inner)) messages.errors.push_back(inner);
        if (tl::ExtractTaggedText(text, u"PROGRESS", inner)) messages.progress.push_back(inner);
        if (!stopper.IsOpen() && !messages.operations.empty()) {
            // The program listens on its command socket before the run
            // starts; the helper connects and asks it to stop.
            ASSERT_TRUE(stopper.Connect(command, error)) << error;
            ASSERT_TRUE(stopper.Send(tl::EncodeMessage(tl::kStopCommand), error)) << error;
        }
    }
    const Finished run = program.get();
    EXPECT_EQ(run.exitCode, 3) << run.Err();
    ASSERT_FALSE(messages.operations.empty());
    const std::u16string stopped = LoadCoreString(IDS_TESSEL_PROCESS_ABORTED).str();
    EXPECT_NE(std::find(messages.operations.begin(), messages.operations.end(), stopped),
              messages.operations.end());
    EXPECT_FALSE(messages.progress.empty());
    for (const std::u16string& text : messages.errors)
        EXPECT_NE(text.rfind(u"-- ", 0), 0u) << "errors go bare to the helper";
    EXPECT_NE(run.Err().find(CString(stopped).ToUtf8()), std::string::npos);
}
