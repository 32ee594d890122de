// WindowResources: the installed library or the built-in one, and images
// decoded from the library's PNG bytes.
#include "WindowResources.h"

#include "ProgramConstants.h"
#include "QtText.h"

namespace quillon {

namespace {

// Not owned, and null until SetWindowLibrary installs one. Setting it back to null returns every
// lookup to the built-in library.
const CVekResourceLibrary* g_installed = nullptr;

// A default-constructed library, built on the first call and kept for the rest of the run, so
// windows open before any install and in tests.
const CVekResourceLibrary& BuiltIn() {
    static const CVekResourceLibrary library;
    return library;
}

} // namespace

const CVekResourceLibrary& WindowLibrary() {
    return g_installed != nullptr ? *g_installed : BuiltIn();
}

void SetWindowLibrary(const CVekResourceLibrary* library) {
    g_installed = library;
}

CString LoadWindowText(unsigned id) {
    CString text;
    WindowLibrary().LoadString(text, id);
    return text;
}

QString LoadWindowString(unsigned id) {
    return ToQString(LoadWindowText(id));
}

// Title and version joined by one space, the caption shared by message boxes and About.
QString ProgramCaption() {
    return QString::fromUtf16(kProductTitle) + QLatin1Char(' ') + QString::fromUtf16(kVersionText);
}

CString ProgramCaptionText() {
    return FromQString(ProgramCaption());
}

// No bytes gives the default null pixmap without decoding, and bytes that are not a readable PNG
// also give a null pixmap.
QPixmap LoadWindowBitmap(unsigned id) {
    QPixmap pixmap;
    const QByteArray bytes = WindowLibrary().LoadBitmap(id);
    if (!bytes.isEmpty() && !pixmap.loadFromData(bytes, "PNG")) return QPixmap();
    return pixmap;
}

// Missing or undecodable bytes give a null icon rather than throwing.
QIcon LoadWindowIcon(unsigned id) {
    QPixmap pixmap;
    const QByteArray bytes = WindowLibrary().LoadIcon(id);
    if (bytes.isEmpty() || !pixmap.loadFromData(bytes, "PNG")) return QIcon();
    return QIcon(pixmap);
}

} // namespace quillon
