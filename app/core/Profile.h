// Profile: the store of the program's settings, as sections of named values
// (numbers and texts), read at start and written at exit.
//
// A seam: the program uses SettingsFileProfile (an INI file); tests may put
// any store in its place. Guarantees: a Get never fails - a missing value
// gives the default, and so does a value that cannot be read as the type
// asked for, which is then reported once in Problems() naming the store and
// the value. Writes are kept until Flush, which either stores them all or
// reports why not.
#pragma once

#include "CString.h"

class Profile {
public:
    virtual ~Profile() = default;

    virtual int GetProfileInt(const CString& section, const CString& entry, int defaultValue) = 0;
    virtual CString GetProfileString(const CString& section, const CString& entry,
                                     const CString& defaultValue) = 0;
    virtual void WriteProfileInt(const CString& section, const CString& entry, int value) = 0;
    virtual void WriteProfileString(const CString& section, const CString& entry, const CString& value) = 0;
    // Stores every write; false (with a problem added) when the store could
    // not be written.
    virtual bool Flush() = 0;

    // What went wrong so far, one line each; the caller may clear it.
    CStringList& Problems() { return m_problems; }

protected:
    CStringList m_problems;
};
