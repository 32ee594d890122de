// ShellSeams: what the windows ask of the desktop - opening an address,
// showing help and picking a folder - behind replaceable functions, so tests
// put fakes in their place and no test starts a browser or a file dialog.
//
// Relies on Qt. The defaults use QDesktopServices, the program's help window
// (HelpWindow.h) and QFileDialog. Results
// follow the shell's convention the windows are written against: an open
// answers a code above 32 on success, else the failure's code. Install and
// call on the user-interface thread only; Install returns the previous
// function so a test restores it.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace quillon {

// Opens an address (a web page, a mailto: address, a file) in the user's
// program for it; > 32 on success.
using OpenFunction = std::function<int(const QString& address)>;
// Shows the help at a topic id; helpFile is the folder of the pages.
using HelpFunction = std::function<void(const QString& helpFile, int topic)>;
// Asks for a folder; an empty text when the user cancels.
using FolderPickerFunction = std::function<QString(QWidget* owner, const QString& title)>;

OpenFunction InstallOpen(OpenFunction open);
HelpFunction InstallHelp(HelpFunction help);
FolderPickerFunction InstallFolderPicker(FolderPickerFunction picker);

int ShellOpen(const QString& address);
void ShowHelp(const QString& helpFile, int topic);
QString PickFolder(QWidget* owner, const QString& title);

// The addresses of the maker's web site the windows use.
inline constexpr char16_t kMakerSite[] = u"https://www.vorlane.example/";
inline constexpr char16_t kSupportMail[] = u"support@vorlane.example";
inline constexpr char16_t kProductPage[] = u"https://www.vorlane.example/quillon/";
inline constexpr char16_t kVersionCheckAddress[] = u"https://www.vorlane.example/version-check.php";

} // namespace quillon
