// The interactive start: the main window with the wizard (app/ui).
#include "InteractiveStart.h"
#include "MainWindowStart.h"

int RunInteractive(int argc, char** argv) {
    return RunMainWindow(argc, argv);
}
