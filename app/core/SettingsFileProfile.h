// SettingsFileProfile: the program's settings as an INI file read and
// written through QSettings - sections as groups, numbers and texts as
// values.
//
// Relies on QtCore. The default file is $XDG_CONFIG_HOME/<maker>/<title>.ini;
// its folder is made 0700 with every missing level and the file kept 0600.
// Guarantees: reading never fails (see Profile); a number that is not a
// number, a text that the file holds as a list, or a file QSettings cannot
// parse is reported naming the file and the value. A file that could not be
// parsed is never written over: Flush refuses and says so; a file with a
// value of the wrong type is copied to <file>.old (0600) before the first
// Flush replaces it. So the user's values are never lost to the defaults.
// Used by one thread at a time.
#pragma once

#include "Profile.h"

#include <QString>
#include <memory>

class QSettings;

class SettingsFileProfile : public Profile {
public:
    explicit SettingsFileProfile(const QString& path);
    ~SettingsFileProfile() override;

    // $XDG_CONFIG_HOME/<maker>/<title>.ini (QStandardPaths' config folder).
    static QString DefaultPath();

    const QString& Path() const { return m_path; }

    int GetProfileInt(const CString& section, const CString& entry, int defaultValue) override;
    CString GetProfileString(const CString& section, const CString& entry,
                             const CString& defaultValue) override;
    void WriteProfileInt(const CString& section, const CString& entry, int value) override;
    void WriteProfileString(const CString& section, const CString& entry, const CString& value) override;
    bool Flush() override;

private:
    void Report(const QString& text);

    QString m_path;
    std::unique_ptr<QSettings> m_settings;
    bool m_unreadable = false;
    // A value was of the wrong type; the next Flush keeps the file as it was.
    bool m_misread = false;
};
