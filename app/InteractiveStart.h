// The interactive start of the program: the windows, with the wizard.
//
// main() calls it only when a display is available and the command line
// names no headless mode; it owns the widget application from then on.
// Returns the process's exit code.
#pragma once

int RunInteractive(int argc, char** argv);
