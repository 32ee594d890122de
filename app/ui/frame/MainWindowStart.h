// RunMainWindow: the interactive start of the program - the application
// object of the windows, the settings, the resource libraries and the main
// window's modal loop, then the settings written back. While the window
// runs, message boxes of every layer (the message hook) are shown as
// windows, on the user-interface thread.
//
// Relies on Qt Widgets (a display), CVekAppState, CVekResourceLibrary and
// CVekMainDlg. Guarantees: the settings are written once, when the main
// window has closed; the exit code is 0 unless they could not be written.
// A sessions folder that cannot be used stops nothing: the window says why
// and starts without stored sessions.
// Call once, from the program's main thread.
#pragma once

int RunMainWindow(int argc, char** argv);
