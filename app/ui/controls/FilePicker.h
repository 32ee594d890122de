// FilePicker: the file dialog the connection panels ask for a database file,
// behind a replaceable function, so tests put a fake in its place and no
// test opens a file dialog.
//
// Relies on Qt. The default is QFileDialog as an open dialog that accepts a
// name of a file that does not exist yet (a new destination file is named
// there). Install and call on the user-interface thread only; Install
// returns the previous function so a test restores it.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace quillon {

// What the user chose: the path (empty when cancelled) and the 0-based
// index of the filter that was shown when they chose it.
struct FileChoice {
    QString path;
    int filterIndex = 0;
};

// Asks for a file; filters are Qt filter texts ("MDB (*.mdb)"), initialName
// the name the dialog starts with.
using FilePickerFunction =
    std::function<FileChoice(QWidget* owner, const QStringList& filters, const QString& initialName)>;

FilePickerFunction InstallFilePicker(FilePickerFunction picker);
FileChoice PickFile(QWidget* owner, const QStringList& filters, const QString& initialName);

} // namespace quillon
