// Helpers of the window tests: running a dialog modally while the test acts
// on it, and saving what a window looked like as a test artefact.
#pragma once

#include "CVekAppState.h"
#include "CVekDialog.h"
#include "ProgramConstants.h"

#include <QDir>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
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

// An application state as the program starts it, on the settings of the
// test's XDG folders, that never asks before closing nor checks for a new
// version.
inline std::unique_ptr<CVekAppState> MakeWindowTestState() {
    auto state = std::make_unique<CVekAppState>();
    state->SetSessionVersion(quillon::kSessionVersionHi, quillon::kSessionVersionLo);
    state->LoadSettings();
    state->ConfirmExit = 0;
    state->ShowAgain = 0;
    return state;
}

// Runs the dialog modally and does `act` once its loop runs. A dialog the
// action left open is ended with -99, so a fault fails the test instead of
// hanging it.
template <typename F> int RunModal(CVekDialog& dialog, F act) {
    QTimer::singleShot(0, &dialog, [&] {
        act();
        QTimer::singleShot(0, &dialog, [&] {
            if (dialog.isVisible()) dialog.done(-99);
        });
    });
    return dialog.DoModal();
}

} // namespace quillon::testing
