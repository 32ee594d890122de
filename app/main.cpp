// Quillon's entry: the arguments are sorted before any application object
// exists, since a widget application aborts where there is no display.
// A refused command line ends with 1 and the reason; "/Session:", "/Install",
// "/Uninstall", "/?", and the scheduled tasks' "/Tick" and "/Supervise" run
// under a QCoreApplication (no window is ever loaded); everything else is
// the interactive start, which needs a display. cron starts the tick with a
// bare environment, perhaps without HOME: it is then taken from the
// password database, since the user's folders derive from it.
#include "CVekApp.h"
#include "CommandLine.h"
#include "InteractiveStart.h"
#include "ProcessPrivacy.h"
#include "ProgramConstants.h"

#include <QCoreApplication>

#include <cstdlib>
#include <iostream>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    // The program holds passwords and the session key: no core dump, no
    // ptrace by the user's other processes.
    tl::KeepOutOfCoreDumps();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const quillon::CommandLine line = quillon::ParseCommandLine(arguments);
    if (line.Mode == quillon::StartMode::Interactive) {
        if (!quillon::DisplayAvailable(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                                       std::getenv("QT_QPA_PLATFORM"))) {
            std::cerr << quillon::kProgramStemUtf8
                      << ": no display (DISPLAY and WAYLAND_DISPLAY are unset), so the windows cannot open; "
                         "run a stored session with /Session:NAME"
                      << std::endl;
            return 1;
        }
        return RunInteractive(argc, argv);
    }
    if (const char* home = std::getenv("HOME"); !home || !*home)
        if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir)
            ::setenv("HOME", entry->pw_dir, 1);
    QCoreApplication application(argc, argv);
    CVekApp app;
    return app.RunHeadless(line, std::cout, std::cerr);
}
