// SettingsFileProfile over QSettings (see SettingsFileProfile.h).
#include "SettingsFileProfile.h"

#include "PrivateFolder.h"
#include "ProgramConstants.h"
#include "QtText.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

using quillon::FromQString;
using quillon::ToQString;

namespace {

// QSettings treats "/" in a key as a group separator and keeps each group as an INI section, so
// section "View" with entry "Zoom" becomes the key "View/Zoom", which is [View] Zoom=… in the
// file.
QString Key(const CString& section, const CString& entry) {
    return ToQString(section) + u'/' + ToQString(entry);
}

// Quotes a value for a problem report; a list is joined with ", ", so a value the file holds as
// a,b is shown as "a, b".
QString Shown(const QVariant& v) {
    if (v.typeId() == QMetaType::QStringList) return u'"' + v.toStringList().join(u", ") + u'"';
    return u'"' + v.toString() + u'"';
}

} // namespace

// A file QSettings cannot parse sets m_unreadable, which makes every later Flush refuse to write,
// so the file is never overwritten with defaults; reads still go through m_settings.
SettingsFileProfile::SettingsFileProfile(const QString& path)
    : m_path(path), m_settings(std::make_unique<QSettings>(path, QSettings::IniFormat)) {
    if (m_settings->status() != QSettings::NoError) {
        m_unreadable = true;
        Report(QStringLiteral("%1: the settings file cannot be read; the defaults are used and the file is "
                              "left as it is")
                   .arg(m_path));
    }
}

SettingsFileProfile::~SettingsFileProfile() = default;

QString SettingsFileProfile::DefaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
           QString::fromUtf16(quillon::kMaker) + u'/' + QString::fromUtf16(quillon::kProductTitle) +
           QStringLiteral(".ini");
}

// Appends the text to m_problems as a CString; nothing is shown to the user from here.
void SettingsFileProfile::Report(const QString& text) {
    m_problems.push_back(FromQString(text));
}

// A missing key gives the default with no report. Only a text value is parsed: it is trimmed and
// read in base 10, so " 42 " gives 42, while "4x" or a list is reported, sets m_misread and gives
// the default.
int SettingsFileProfile::GetProfileInt(const CString& section, const CString& entry, int defaultValue) {
    const QString key = Key(section, entry);
    const QVariant v = m_settings->value(key);
    if (!v.isValid()) return defaultValue;
    bool ok = false;
    int value = 0;
    // For any other type, ok stays false and the value is treated as unreadable.
    if (v.typeId() == QMetaType::QString) value = v.toString().trimmed().toInt(&ok, 10);
    if (!ok) {
        m_misread = true;
        Report(QStringLiteral("%1: [%2] %3 = %4 is not a number; %5 is used")
                   .arg(m_path, ToQString(section), ToQString(entry), Shown(v))
                   .arg(defaultValue));
        return defaultValue;
    }
    return value;
}

CString SettingsFileProfile::GetProfileString(const CString& section, const CString& entry,
                                              const CString& defaultValue) {
    const QVariant v = m_settings->value(Key(section, entry));
    // As with numbers, an absent entry is no problem and gives the default silently.
    if (!v.isValid()) return defaultValue;
    // An unquoted text with a comma reads back as a list: not a value this
    // program wrote, so it is reported rather than half-used.
    if (v.typeId() != QMetaType::QString) {
        m_misread = true;
        Report(QStringLiteral("%1: [%2] %3 = %4 is not a single text; \"%5\" is used")
                   .arg(m_path, ToQString(section), ToQString(entry), Shown(v), ToQString(defaultValue)));
        return defaultValue;
    }
    return FromQString(v.toString());
}

void SettingsFileProfile::WriteProfileInt(const CString& section, const CString& entry, int value) {
    // Numbers are stored as text, the type GetProfileInt parses back.
    m_settings->setValue(Key(section, entry), QString::number(value));
}

void SettingsFileProfile::WriteProfileString(const CString& section, const CString& entry,
                                             const CString& value) {
    m_settings->setValue(Key(section, entry), ToQString(value));
}

// The steps run in a fixed order: refuse an unparsed file, make the folder and file private, keep
// a copy of a misread file, write, check the status, then make the file private again.
bool SettingsFileProfile::Flush() {
    if (m_unreadable) {
        Report(
            QStringLiteral("%1: the settings are not written, since the file could not be read").arg(m_path));
        return false;
    }
    std::string error;
    const std::string folder = QFileInfo(m_path).absolutePath().toStdString();
    const std::string file = m_path.toStdString();
    // The file is made 0600 before QSettings replaces it, so the new one
    // takes that mode from the start.
    if (!tl::MakePrivateFolder(folder, error) || !tl::MakePrivateFile(file, error)) {
        Report(QStringLiteral("%1: the settings are not written: %2")
                   .arg(m_path, QString::fromStdString(error)));
        return false;
    }
    // Values that could not be read are about to be replaced by their
    // defaults: the file as the user left it is kept beside it first.
    if (m_misread && QFile::exists(m_path)) {
        const QString kept = m_path + QStringLiteral(".old");
        // QFile::copy does not overwrite an existing file, so an earlier copy is removed first.
        QFile::remove(kept);
        if (!QFile::copy(m_path, kept) || !tl::MakePrivateFile(kept.toStdString(), error)) {
            Report(QStringLiteral("%1: the settings are not written, since the file could not be kept as %2")
                       .arg(m_path, kept));
            return false;
        }
        Report(QStringLiteral("%1: the values that could not be read are kept in %2").arg(m_path, kept));
        // Cleared only after a successful copy, so later flushes do not replace this copy with
        // defaults.
        m_misread = false;
    }
    // sync writes the file; its status is checked right after because a failed write is only
    // visible there.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        Report(QStringLiteral("%1: the settings could not be written").arg(m_path));
        return false;
    }
    // The private mode is applied again after QSettings has written the file.
    if (!tl::MakePrivateFile(file, error)) {
        Report(QStringLiteral("%1: %2").arg(m_path, QString::fromStdString(error)));
        return false;
    }
    return true;
}
