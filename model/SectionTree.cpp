// SectionTree: the serializer's in-memory tree (see the header).
#include "SectionTree.h"

#include "Numbers.h"

#include <algorithm>

// The root section always carries this name, set by NewRoot; it is the one section with no Parent,
// which is how CloseSection refuses to leave it.
const char16_t* const SectionTree::kRootName = u"Session";

// Scans the children in insertion order with exact CString equality. The first match wins, which
// only matters if duplicates were pushed into Sections directly, since OpenSection with create
// removes an old namesake first.
SerializerSection* SerializerSection::FindSection(const CString& name) const {
    for (const auto& section : Sections)
        if (section->Name == name) return section.get();
    return nullptr;
}

SerializerValue* SerializerSection::FindValue(const CString& name) const {
    for (const auto& value : Values)
        if (value->Name == name) return value.get();
    return nullptr;
}

// An existing value is overwritten where it stands, so its position in the dump and in
// GetValueNames does not move. A new name is appended at the end.
SerializerValue& SerializerSection::SetValue(const CString& name, const CString& text) {
    SerializerValue* value = FindValue(name);
    if (!value) {
        Values.push_back(std::make_unique<SerializerValue>());
        value = Values.back().get();
        value->Name = name;
    }
    value->Value = text;
    // A plain write over a value once written as secret drops the mark; WriteString sets it again
    // after this returns.
    value->Secret = false;
    return *value;
}

std::unique_ptr<SerializerSection> SectionTree::NewRoot() {
    auto root = std::make_unique<SerializerSection>();
    root->Name = kRootName;
    return root;
}

// m_root is declared before m_current, so it is built first and m_current can safely take its
// address here.
SectionTree::SectionTree() : m_root(NewRoot()), m_current(m_root.get()) {}

SectionTree::~SectionTree() = default;

// name is unused here; it is passed for overrides that put it in their own texts. CloseRoot, and
// any value outside the three, falls through to the last throw.
void SectionTree::Fail(Failure failure, const CString& name) {
    (void)name;
    switch (failure) {
    case Failure::SectionNotFound:
        throw SerializerException(CString(u"Section not found"));
    case Failure::ValueNotFound:
        throw SerializerException(CString(u"Value not found"));
    case Failure::CloseRoot:
        break;
    }
    throw SerializerException(CString(u"Attempt to close root section"));
}

// The list lives in the current section and is rebuilt on every call. The returned pointer stays
// valid until that section is deleted or the list is refilled.
const CStringList* SectionTree::GetSectionNames() {
    m_current->SectionNames.clear();
    for (const auto& section : m_current->Sections)
        m_current->SectionNames.push_back(section->Name);
    return &m_current->SectionNames;
}

const CStringList* SectionTree::GetValueNames() {
    m_current->ValueNames.clear();
    for (const auto& value : m_current->Values)
        m_current->ValueNames.push_back(value->Name);
    return &m_current->ValueNames;
}

// Returns 1 or 0 rather than bool, as the CTLSerializer interface declares int.
int SectionTree::HasSection(const CString& name) {
    return m_current->FindSection(name) ? 1 : 0;
}

int SectionTree::HasValue(const CString& name) {
    return m_current->FindValue(name) ? 1 : 0;
}

void SectionTree::OpenSection(const CString& name, int create) {
    auto& sections = m_current->Sections;
    if (create) {
        // Replacing drops the old child with everything under it, and the new
        // one goes to the end, not to the old one's place.
        auto found =
            std::find_if(sections.begin(), sections.end(), [&](const auto& s) { return s->Name == name; });
        if (found != sections.end()) sections.erase(found);
        auto section = std::make_unique<SerializerSection>();
        section->Name = name;
        // The parent link is what lets CloseSection climb back; the root alone keeps null.
        section->Parent = m_current;
        sections.push_back(std::move(section));
        // The new child becomes current at once, so writes that follow land inside it.
        m_current = sections.back().get();
        return;
    }
    SerializerSection* found = m_current->FindSection(name);
    // Fail throws, so m_current only moves when the name was found.
    if (!found) Fail(Failure::SectionNotFound, name);
    m_current = found;
}

// Returns the name of the section that is current after the step. With Session/A/B current, it
// returns "A".
CString SectionTree::CloseSection() {
    if (!m_current->Parent) Fail(Failure::CloseRoot, CString());
    m_current = m_current->Parent;
    return m_current->Name;
}

// Only children of the current section are searched, so the current section itself is never
// destroyed here. Erasing the unique_ptr frees the whole subtree.
void SectionTree::DeleteSection(const CString& name) {
    auto& sections = m_current->Sections;
    auto found =
        std::find_if(sections.begin(), sections.end(), [&](const auto& s) { return s->Name == name; });
    if (found == sections.end()) Fail(Failure::SectionNotFound, name);
    sections.erase(found);
}

void SectionTree::DeleteValue(const CString& name) {
    auto& values = m_current->Values;
    auto found = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v->Name == name; });
    if (found == values.end()) Fail(Failure::ValueNotFound, name);
    values.erase(found);
}

// A missing value gives def; a present one is parsed by tl::StrToInt, whatever its text holds.
int SectionTree::ReadInt(const CString& name, int def) {
    const SerializerValue* value = m_current->FindValue(name);
    return value ? tl::StrToInt(value->Value) : def;
}

// The stored text comes back as written; secret has no effect in this class.
CString SectionTree::ReadString(const CString& name, const CString& def, int secret) {
    (void)secret; // kept as given; see the header
    const SerializerValue* value = m_current->FindValue(name);
    return value ? value->Value : def;
}

// Stored as decimal text, for example -42 as "-42"; SetValue clears any secret mark.
void SectionTree::WriteInt(const CString& name, int value) {
    CString text;
    text.Format(u"%d", value);
    m_current->SetValue(name, text);
}

void SectionTree::WriteString(const CString& name, const CString& value, int secret) {
    // SetValue clears Secret first and the assignment then sets it, so this order leaves the mark
    // exactly as this call asks: nonzero means secret.
    m_current->SetValue(name, value).Secret = secret != 0;
}
