// MessageHook: where message boxes go. Code below the user interface (the
// drivers' exceptions, the core library's error boxes) calls MessageBox; the
// windowed program installs a hook that shows the box, and without a hook a
// headless run logs the box to standard error and answers IDOK.
//
// Relies on CString. Guarantees: installing and calling are safe from any
// thread; the hook runs on the caller's thread without any lock held, so it
// may itself install another hook. The window handle is opaque here: it is
// passed to the hook unchanged.
#pragma once

#include "CString.h"

#include <functional>

// An opaque window handle; nullptr means no owner window.
using HWND = void*;

namespace tl {

// Style bits of a message box and the answers a hook returns.
enum MessageBoxStyle : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum MessageBoxAnswer : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};

using MessageHookFunction =
    std::function<int(HWND parent, const CString& text, const CString& caption, unsigned style)>;

// Installs the hook (an empty function removes it) and returns the one it
// replaces.
MessageHookFunction SetMessageHook(MessageHookFunction hook);

// Shows a message box through the hook; without one, writes "caption: text"
// to standard error and returns IDOK.
int MessageBox(HWND parent, const CString& text, const CString& caption, unsigned style);

} // namespace tl
