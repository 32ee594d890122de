// HelpWindow: the program's help pages, shown in a window of its own. The
// pages are HTML files named by their help context, <folder>/<topic>.html,
// installed with the program (Trove/help); their links lead to each other.
//
// Relies on Qt Widgets (QTextBrowser) and the message hook. Guarantees: one
// help window for the program, reused and raised by every later request; a
// page that does not exist shows a message naming it, never nothing. On the
// user-interface thread only.
#pragma once

#include <QString>

class QWidget;

namespace quillon {

// The file of a topic's page in the help folder.
QString HelpPagePath(const QString& helpFolder, int topic);

// Shows the topic's page and returns the help window; without the page,
// shows a message that names it and returns nullptr.
QWidget* ShowHelpPage(const QString& helpFolder, int topic);

} // namespace quillon
