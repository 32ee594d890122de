// Helpers of the window tests: an application state of the test's own,
// running a dialog modally while the test acts on it, and saving what a
// window looked like as a test artefact.
#pragma once

#include "CVekAppState.h"
#include "CVekDialog.h"
#include "ProgramConstants.h"

#include <QDir>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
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

// An application state on private settings and data folders, with the
// questions that would stop a window test (exit, version check) off.
inline std::unique_ptr<CVekAppState> NewTestAppState(const std::string& configFolder,
                                                     const std::string& dataFolder) {
    ::setenv("XDG_CONFIG_HOME", configFolder.c_str(), 1);
    ::setenv("XDG_DATA_HOME", dataFolder.c_str(), 1);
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
