// FilePicker: the installed file picker, QFileDialog by default.
#include "FilePicker.h"

#include <QFileDialog>

namespace quillon {

namespace {

FilePickerFunction& Picker() {
    static FilePickerFunction f = [](QWidget* owner, const QStringList& filters, const QString& initialName) {
        QFileDialog dialog(owner);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // A file that does not exist yet may be named: the destination
        // database is created there.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(filters);
        if (!initialName.isEmpty()) dialog.selectFile(initialName);
        FileChoice choice;
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return choice;
        choice.path = dialog.selectedFiles().constFirst();
        choice.filterIndex = std::max(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter())));
        return choice;
    };
    return f;
}

} // namespace

FilePickerFunction InstallFilePicker(FilePickerFunction picker) {
    FilePickerFunction previous = std::move(Picker());
    Picker() = std::move(picker);
    return previous;
}

FileChoice PickFile(QWidget* owner, const QStringList& filters, const QString& initialName) {
    return Picker() ? Picker()(owner, filters, initialName) : FileChoice{};
}

} // namespace quillon
