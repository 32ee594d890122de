// A stand-in for the program, for the console helper's tests. It takes the
// helper's argument vector and runs the script that the session name holds:
// steps separated by ';', a step "name:argument"; a '#' ends the script (the
// rest of the name is there to be passed on verbatim). It speaks the socket
// protocol through the same layer as the program.
//
// Steps: status (connect the status socket), listen (listen on the command
// socket), op:T, err:T, pct:N (status messages), long:N (an error of N
// units), hostile:T (an operation text with terminal controls before T),
// raw:N (a packet of N bytes), mark:F (create file F in
// $FAKE_QUILLON_DIR), await:F (wait for that file), waitstop (until
// "<STOP>"), stops (report further stop commands as an operation text),
// say:T (a line T on standard error, as the program's log and its own
// diagnostics go), ignoreterm, hang, exit:N, crash, forge (a peer of user "nobody" sends a
// forged operation on the status socket), nobodycommand (the command socket
// listens as user "nobody").
// $FAKE_QUILLON_DIR/argv receives the arguments, one a line.
#include "ForeignUser.h"
#include "PrivateSocket.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::kNobody;

std::string Value(int argc, char** argv, const std::string& prefix) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(prefix, 0) == 0) return std::string(argv[i]).substr(prefix.size());
    return {};
}

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::string DirFile(const std::string& name) {
    const char* dir = std::getenv("FAKE_QUILLON_DIR");
    return std::string(dir ? dir : "/tmp") + "/" + name;
}

sockaddr_un Address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return address;
}

} // namespace

int main(int argc, char** argv) {
    {
        std::ofstream record(DirFile("argv"));
        for (int i = 0; i < argc; ++i)
            record << argv[i] << "\n";
    }
    std::string script = Value(argc, argv, "/Session:");
    script = script.substr(0, script.find('#'));
    const std::string commandPath = Value(argc, argv, "/Pipe_Command:");
    const std::string statusPath = Value(argc, argv, "/Pipe_Status:");

    tl::PrivateSocket status, command;
    tl::PrivateListener listener;
    std::string error;
    auto send = [&](const std::string& message) { status.Send(message, error); };
    auto receiveStop = [&](bool wait) {
        if (!command.IsOpen()) command = listener.Accept(error);
        std::string message;
        if (!wait) {
            pollfd fd{command.Descriptor(), POLLIN, 0};
            if (::poll(&fd, 1, 0) <= 0) return false;
        }
        return command.Receive(message, error) == tl::ReceiveStatus::Message && tl::IsStopCommand(message);
    };

    size_t start = 0;
    while (start < script.size()) {
        size_t end = script.find(';', start);
        if (end == std::string::npos) end = script.size();
        const std::string step = script.substr(start, end - start);
        start = end + 1;
        const size_t colon = step.find(':');
        const std::string name = step.substr(0, colon);
        const std::string arg = colon == std::string::npos ? "" : step.substr(colon + 1);

        if (name == "status") {
            if (!status.Connect(statusPath, error)) std::fprintf(stderr, "fake: %s\n", error.c_str());
        } else if (name == "listen") {
            if (!listener.Listen(commandPath, error)) std::fprintf(stderr, "fake: %s\n", error.c_str());
        } else if (name == "op" || name == "err") {
            send(tl::EncodeTaggedMessage(name == "op" ? u"OPERATION" : u"ERROR", Wide(arg)));
        } else if (name == "say") {
            std::fprintf(stderr, "%s\n", arg.c_str());
            std::fflush(stderr);
        } else if (name == "hostile") {
            // A table name from a hostile file: ESC, BEL, the 8-bit CSI.
            send(tl::EncodeTaggedMessage(u"OPERATION", u"Copying \u001B[2J\u0007\u009B31m" + Wide(arg)));
        } else if (name == "pct") {
            send(tl::EncodeTaggedMessage(u"PROGRESS", Wide(arg)));
        } else if (name == "long") {
            send(tl::EncodeTaggedMessage(u"ERROR", std::u16string(std::stoul(arg), u'y')));
        } else if (name == "raw") {
            const std::string packet(std::stoul(arg), 'x');
            ::send(status.Descriptor(), packet.data(), packet.size(), MSG_NOSIGNAL);
        } else if (name == "mark") {
            std::ofstream(DirFile(arg)) << "";
        } else if (name == "await") {
            struct stat st;
            while (::stat(DirFile(arg).c_str(), &st) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else if (name == "waitstop") {
            while (!receiveStop(true)) {
            }
        } else if (name == "stops") {
            // Any stop command that follows the first within a moment.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            int more = 0;
            while (receiveStop(false))
                ++more;
            send(tl::EncodeTaggedMessage(u"OPERATION", u"further stops " + Wide(std::to_string(more))));
        } else if (name == "ignoreterm") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (name == "hang") {
            for (;;)
                ::pause();
        } else if (name == "exit") {
            return std::atoi(arg.c_str());
        } else if (name == "crash") {
            std::signal(SIGSEGV, SIG_DFL);
            std::raise(SIGSEGV);
        } else if (name == "forge") {
            // A second name for the socket, in a folder "nobody" can enter:
            // the socket itself is all that stands in the way then.
            const std::string door = DirFile("status-door");
            if (::link(statusPath.c_str(), door.c_str()) != 0) return 89;
            ::chmod(door.c_str(), 0777);
            const int childStatus =
                testsupport::ConnectAsNobody(door, tl::EncodeTaggedMessage(u"OPERATION", u"forged"));
            ::unlink(door.c_str());
            if (childStatus != 0) {
                std::fprintf(stderr, "fake: the forged peer failed (%d)\n", childStatus);
                return 90;
            }
        } else if (name == "nobodycommand") {
            // Bound as ourselves, listening as "nobody": the listener's
            // credentials are those of listen().
            const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
            const sockaddr_un address = Address(commandPath);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 91;
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 92;
            if (::listen(fd, 1) != 0) return 93;
        } else {
            std::fprintf(stderr, "fake: unknown step '%s'\n", step.c_str());
            return 99;
        }
    }
    return 0;
}
