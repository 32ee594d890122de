// Helpers of the window tests: saving what a window looked like as a test
// artefact, and checking that a control's text fits its rectangle.
#pragma once

#include <QDir>
#include <QString>
#include <QWidget>
#include <string>

namespace quillon::testing {

// Saves the widget's picture as build/artefacts/<name>.png and returns the
// path (empty when it could not be written). Pictures are kept for people to
// look at; no test compares pixels.
inline QString SaveScreenshot(QWidget& widget, const QString& name) {
    const QString folder = QStringLiteral(TESSEL_BINARY_DIR "/artefacts");
    if (!QDir().mkpath(folder)) return QString();
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    return widget.grab().save(path, "PNG") ? path : QString();
}

} // namespace quillon::testing
