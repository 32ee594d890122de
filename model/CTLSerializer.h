// CTLSerializer: the abstract store through which the model saves and loads
// itself, a tree of named sections each holding named text values, with one
// current section.
//
// Relies on CString. The model receives a serializer by pointer and never
// owns it. Names compare exactly (case-sensitive). Section and value lists
// keep insertion order. Every failure is a SerializerException carrying
// the message text; the application's session store throws its own subclass,
// so the model can catch failures without knowing the application.
#pragma once

#include "CString.h"

#include <exception>
#include <string>

class SerializerException : public std::exception {
public:
    explicit SerializerException(const CString& message) : m_message(message), m_what(message.ToUtf8()) {}
    ~SerializerException() override = default;

    const CString& GetErrMessage() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    CString m_message;
    std::string m_what; // UTF-8 copy for what()
};

class CTLSerializer {
public:
    virtual ~CTLSerializer() = default;

    // Names of the current section's child sections / values, in the order
    // they were added. The list belongs to the serializer and is rebuilt at
    // each call, so it stays valid only until the next call.
    virtual const CStringList* GetSectionNames() = 0;
    virtual const CStringList* GetValueNames() = 0;

    // 1 when the current section holds a child section / value of that name.
    virtual int HasSection(const CString& name) = 0;
    virtual int HasValue(const CString& name) = 0;

    // With create non-zero: removes any child of that name (its contents are
    // lost) and appends a new empty one. With create 0: finds the first child
    // of that name; throws "Section not found" when there is none and leaves
    // the current section unchanged. The child becomes the current section.
    virtual void OpenSection(const CString& name, int create) = 0;

    // Makes the parent current and returns its name; throws "Attempt to close
    // root section" at the root.
    virtual CString CloseSection() = 0;

    // Removes the first child section / value of that name; throws "Section
    // not found" / "Value not found" when there is none.
    virtual void DeleteSection(const CString& name) = 0;
    virtual void DeleteValue(const CString& name) = 0;

    // The value read as a decimal integer the way the C runtime reads one
    // (leading blanks and sign, stops at the first non-digit, no digits gives
    // 0), or def when the current section has no such value.
    virtual int ReadInt(const CString& name, int def) = 0;

    // The value, turned back from the store's protected form when secret is
    // non-zero, or def when there is no such value.
    virtual CString ReadString(const CString& name, const CString& def, int secret) = 0;

    // Store a value: an existing value of that name is replaced in place,
    // otherwise a new one is appended. WriteInt writes decimal text;
    // WriteString keeps the text in the store's protected form when secret is
    // non-zero.
    virtual void WriteInt(const CString& name, int value) = 0;
    virtual void WriteString(const CString& name, const CString& value, int secret) = 0;
};
