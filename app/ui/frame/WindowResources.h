// WindowResources: the resource libraries the windows take their templates,
// texts and images from, and the image lookups in Qt's terms.
//
// Relies on CVekResourceLibrary (app/core). The application object installs
// its loaded libraries with SetWindowLibrary; until then (and in tests that
// install none) the built-in data answers, so every window can open.
// Guarantees: lookups never throw; a missing or unreadable image gives a
// null pixmap or icon. Used on the user-interface thread only; the library
// installed must outlive every window.
#pragma once

#include "CVekResourceLibrary.h"

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace quillon {

// The library the windows use; the built-in one when none is installed.
const CVekResourceLibrary& WindowLibrary();
// Installs the library (null: back to the built-in one).
void SetWindowLibrary(const CVekResourceLibrary* library);

// String `id` of the string table, as the program's string and as Qt's.
CString LoadWindowText(unsigned id);
QString LoadWindowString(unsigned id);
// The caption of the program's message boxes and About: title and version,
// as Qt's string and as the program's.
QString ProgramCaption();
CString ProgramCaptionText();
QPixmap LoadWindowBitmap(unsigned id);
QIcon LoadWindowIcon(unsigned id);

} // namespace quillon
