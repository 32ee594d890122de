// SectionTree: the serializer's tree of sections and values held in memory,
// with one current section. It is the one core of the session store
// (app/core, which reads and writes the tree as session files and seals its
// secrets) and of the tree the tests keep objects in (model/testing).
//
// Relies on CString and tl::StrToInt (the C runtime's reading of integers).
// Implements the CTLSerializer contract: insertion order, create replaces
// and appends, exact names, the three failures. Two things are left to the
// store built on it:
//  - what a secret becomes: ReadString and WriteString here keep every text
//    as given (a store that protects secrets overrides them);
//  - the failures' texts: Fail throws SerializerException with the
//    contract's texts ("Section not found", "Value not found", "Attempt to
//    close root section"); a store with texts of its own overrides it.
// Not thread-safe: one thread at a time, like the objects it serves.
#pragma once

#include "CTLSerializer.h"

#include <memory>
#include <vector>

class SerializerValue {
public:
    virtual ~SerializerValue() = default;
    CString Name;
    CString Value; // numbers as their decimal text
    // Written as a secret through the tree's own WriteString (a store that
    // keeps values as given shows it so); SetValue clears it.
    bool Secret = false;
};

class SerializerSection {
public:
    virtual ~SerializerSection() = default;
    CString Name;
    std::vector<std::unique_ptr<SerializerSection>> Sections;
    std::vector<std::unique_ptr<SerializerValue>> Values;
    CStringList SectionNames; // refilled by GetSectionNames
    CStringList ValueNames;   // refilled by GetValueNames
    SerializerSection* Parent = nullptr;

    // The first child section / value of that name, or null.
    SerializerSection* FindSection(const CString& name) const;
    SerializerValue* FindValue(const CString& name) const;
    // The value of that name given the text, in place, or appended.
    SerializerValue& SetValue(const CString& name, const CString& text);
};

class SectionTree : public CTLSerializer {
public:
    // The root section's name.
    static const char16_t* const kRootName;

    SectionTree();
    ~SectionTree() override;
    SectionTree(const SectionTree&) = delete;
    SectionTree& operator=(const SectionTree&) = delete;

    const CStringList* GetSectionNames() override;
    const CStringList* GetValueNames() override;
    int HasSection(const CString& name) override;
    int HasValue(const CString& name) override;
    void OpenSection(const CString& name, int create) override;
    CString CloseSection() override;
    void DeleteSection(const CString& name) override;
    void DeleteValue(const CString& name) override;
    int ReadInt(const CString& name, int def) override;
    CString ReadString(const CString& name, const CString& def, int secret) override;
    void WriteInt(const CString& name, int value) override;
    void WriteString(const CString& name, const CString& value, int secret) override;

protected:
    enum class Failure { SectionNotFound, ValueNotFound, CloseRoot };
    // Throws for the failure; `name` is the section or value missing (empty
    // for CloseRoot).
    [[noreturn]] virtual void Fail(Failure failure, const CString& name);
    // An empty root section.
    static std::unique_ptr<SerializerSection> NewRoot();

    std::unique_ptr<SerializerSection> m_root;
    SerializerSection* m_current;
};
