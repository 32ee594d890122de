// CommandLine: argument by argument (see CommandLine.h).
#include "CommandLine.h"

#include "SessionName.h"

#include <charconv>

namespace quillon {

namespace {

// The switches that take a value end in a colon, so ValueOf can drop exactly the switch by cutting
// name.size() characters. For example, "/Pipe_Status:st1" yields "st1".
constexpr std::string_view kSession = "/Session:";
constexpr std::string_view kPipeCommand = "/Pipe_Command:";
constexpr std::string_view kPipeStatus = "/Pipe_Status:";
constexpr std::string_view kInstall = "/Install";
constexpr std::string_view kUninstall = "/Uninstall";
constexpr std::string_view kHelp = "/?";

// compare(0, prefix.size(), ...) clamps the length to the text, so a text shorter than the prefix
// compares unequal instead of throwing.
bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The value after the switch, without one pair of enclosing double quotes.
std::string ValueOf(const std::string& argument, std::string_view name) {
    // Example: the argument /Session:"My run" leaves "My run" with its quotes here, then loses
    // them. A value of one lone quote keeps it, because of the size check.
    std::string value = argument.substr(name.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

// Every other field keeps its default, so callers need only Mode and Error.
CommandLine Refuse(std::string why) {
    CommandLine refused;
    refused.Mode = StartMode::Refused;
    refused.Error = std::move(why);
    return refused;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    // /Tick is recognised only as the first argument, and any second argument is refused.
    if (!arguments.empty() && (arguments[0] == "/Tick" || arguments[0] == "/Tick:Startup")) {
        if (arguments.size() != 1)
            return Refuse("\"" + arguments[1] + "\": unexpected argument beside /Tick");
        line.Mode = StartMode::Tick;
        line.Startup = arguments[0] == "/Tick:Startup";
        return line;
    }
    if (!arguments.empty() && arguments[0] == "/Supervise") {
        if (arguments.size() != 3) return Refuse("/Supervise takes a task name and an end time");
        const std::string& killAt = arguments[2];
        // Refusal covers an empty text, a non-digit start, trailing text such as "12x", values too
        // large for long long (result_out_of_range) and negatives. "0" passes.
        const auto [end, error] = std::from_chars(killAt.data(), killAt.data() + killAt.size(), line.KillAt);
        if (killAt.empty() || error != std::errc() || end != killAt.data() + killAt.size() || line.KillAt < 0)
            return Refuse("/Supervise: \"" + killAt + "\" is not a time");
        line.Mode = StartMode::Supervise;
        line.Task = arguments[1];
        return line;
    }
    bool sessionNamed = false;
    std::string sessionName;
    StartMode installer = StartMode::Interactive;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (StartsWith(argument, kSession)) {
            // A second /Session: is refused even when it repeats the same name.
            if (sessionNamed) return Refuse("\"" + argument + "\": only one /Session: switch may be given");
            sessionNamed = true;
            sessionName = ValueOf(argument, kSession);
        } else if (StartsWith(argument, kPipeCommand) || StartsWith(argument, kPipeStatus)) {
            const bool command = StartsWith(argument, kPipeCommand);
            std::string& target = command ? line.PipeCommand : line.PipeStatus;
            // A pipe counts as given once its target is non-empty, and an empty value is refused
            // just below, so a repeat always finds the first value.
            if (!target.empty()) return Refuse("\"" + argument + "\": this pipe switch is given twice");
            target = ValueOf(argument, command ? kPipeCommand : kPipeStatus);
            if (target.empty()) return Refuse("\"" + argument + "\": the pipe name is empty");
        } else if (i == 0 && StartsWith(argument, kInstall)) {
            installer = StartMode::Install;
        } else if (i == 0 && StartsWith(argument, kUninstall)) {
            installer = StartMode::Uninstall;
        } else if (i == 0 && StartsWith(argument, kHelp)) {
            installer = StartMode::Help;
        } else if (StartsWith(argument, "/")) {
            if (StartsWith(argument, kInstall) || StartsWith(argument, kUninstall) ||
                StartsWith(argument, kHelp))
                return Refuse("\"" + argument + "\": this switch must be the first argument");
            return Refuse("\"" + argument + "\": unknown switch (see /?)");
        } else {
            // Anything not starting with "/" is kept in order, for the windows or for the checks
            // below.
            line.Other.push_back(argument);
        }
    }
    // An installer mode overrides a named session and pipe switches. Only leftover plain arguments
    // refuse it.
    if (installer != StartMode::Interactive) {
        if (!line.Other.empty()) return Refuse("\"" + line.Other.front() + "\": unexpected argument");
        line.Mode = installer;
        return line;
    }
    if (sessionNamed) {
        // The name is checked only here, after the loop, so a duplicate switch is reported before
        // a bad name.
        if (const std::string why = CheckSessionName(sessionName); !why.empty())
            return Refuse("/Session:" + sessionName + ": " + why);
        if (!line.Other.empty())
            return Refuse("\"" + line.Other.front() + "\": unexpected argument beside /Session:");
        line.Mode = StartMode::Session;
        line.Session = CString(sessionName);
        return line;
    }
    // This is reached only without /Session: or an installer switch, so a pipe switch here has
    // nothing to serve.
    if (!line.PipeCommand.empty() || !line.PipeStatus.empty())
        return Refuse("the pipe switches are only given with /Session:");
    return line;
}

bool DisplayAvailable(const char* display, const char* waylandDisplay, const char* platform) {
    // A variable counts as set only when it is non-null and non-empty. An empty DISPLAY is treated
    // like an unset one.
    auto set = [](const char* value) { return value && *value; };
    if (set(display) || set(waylandDisplay)) return true;
    // The platforms that need a display server name one of the two above.
    if (!set(platform)) return false;
    const std::string named(platform);
    // rfind(x, 0) tests for a prefix. Example: "offscreen" gives true, while "xcb" or
    // "wayland-egl" give false.
    return named.rfind("xcb", 0) != 0 && named.rfind("wayland", 0) != 0;
}

} // namespace quillon
