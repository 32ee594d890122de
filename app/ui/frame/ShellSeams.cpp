// ShellSeams: the desktop's defaults and the installed replacements.
#include "ShellSeams.h"

#include "HelpWindow.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace quillon {

namespace {

// The code the windows read as "no program is associated with it".
constexpr int kNoAssociation = 31;
constexpr int kOpened = 33;

OpenFunction& Open() {
    static OpenFunction f = [](const QString& address) {
        return QDesktopServices::openUrl(QUrl(address)) ? kOpened : kNoAssociation;
    };
    return f;
}

HelpFunction& Help() {
    // The help file is a folder of pages named by topic, shown in the
    // program's own help window.
    static HelpFunction f = [](const QString& helpFile, int topic) { ShowHelpPage(helpFile, topic); };
    return f;
}

FolderPickerFunction& Picker() {
    static FolderPickerFunction f = [](QWidget* owner, const QString& title) {
        return QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
    };
    return f;
}

template <typename F> F Swap(F& slot, F next) {
    F previous = std::move(slot);
    slot = std::move(next);
    return previous;
}

} // namespace

OpenFunction InstallOpen(OpenFunction open) {
    return Swap(Open(), std::move(open));
}
HelpFunction InstallHelp(HelpFunction help) {
    return Swap(Help(), std::move(help));
}
FolderPickerFunction InstallFolderPicker(FolderPickerFunction picker) {
    return Swap(Picker(), std::move(picker));
}

int ShellOpen(const QString& address) {
    return Open() ? Open()(address) : kNoAssociation;
}
void ShowHelp(const QString& helpFile, int topic) {
    if (Help()) Help()(helpFile, topic);
}
QString PickFolder(QWidget* owner, const QString& title) {
    return Picker() ? Picker()(owner, title) : QString();
}

} // namespace quillon
