// MemorySerializer: the in-memory section tree (see the header for the
// contract). Relies on tl::StrToInt for the C runtime's reading of integers.
#include "MemorySerializer.h"

#include "Numbers.h"

#include <algorithm>

namespace {

const char16_t* const kRootName = u"Session";

CString Escape(const CString& text) {
    CString out;
    for (char16_t ch : text.str()) {
        switch (ch) {
        case u'\\':
            out += u"\\\\";
            break;
        case u'\n':
            out += u"\\n";
            break;
        case u'\r':
            out += u"\\r";
            break;
        case u'=':
            out += u"\\=";
            break;
        case u'[':
            out += u"\\[";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

} // namespace

MemorySerializer::MemorySerializer() : m_root(std::make_unique<Section>()), m_current(m_root.get()) {
    m_root->name = kRootName;
}

MemorySerializer::~MemorySerializer() = default;

const CStringList* MemorySerializer::GetSectionNames() {
    CStringList& list = m_current->sectionNames;
    list.clear();
    for (const auto& child : m_current->children)
        list.push_back(child->name);
    return &list;
}

const CStringList* MemorySerializer::GetValueNames() {
    CStringList& list = m_current->valueNames;
    list.clear();
    for (const auto& value : m_current->values)
        list.push_back(value.name);
    return &list;
}

int MemorySerializer::HasSection(const CString& name) {
    const auto& children = m_current->children;
    return std::any_of(children.begin(), children.end(), [&](const auto& c) { return c->name == name; }) ? 1
                                                                                                         : 0;
}

int MemorySerializer::HasValue(const CString& name) {
    return FindValue(name) ? 1 : 0;
}

void MemorySerializer::OpenSection(const CString& name, int create) {
    auto& children = m_current->children;
    auto found =
        std::find_if(children.begin(), children.end(), [&](const auto& c) { return c->name == name; });
    if (create) {
        // Replacing drops the old child with everything under it, and the new
        // one goes to the end, not to the old one's place.
        if (found != children.end()) children.erase(found);
        auto section = std::make_unique<Section>();
        section->name = name;
        section->parent = m_current;
        children.push_back(std::move(section));
        m_current = children.back().get();
        return;
    }
    if (found == children.end()) throw SerializerException(CString(u"Section not found"));
    m_current = found->get();
}

CString MemorySerializer::CloseSection() {
    if (!m_current->parent) throw SerializerException(CString(u"Attempt to close root section"));
    m_current = m_current->parent;
    return m_current->name;
}

void MemorySerializer::DeleteSection(const CString& name) {
    auto& children = m_current->children;
    auto found =
        std::find_if(children.begin(), children.end(), [&](const auto& c) { return c->name == name; });
    if (found == children.end()) throw SerializerException(CString(u"Section not found"));
    children.erase(found);
}

void MemorySerializer::DeleteValue(const CString& name) {
    auto& values = m_current->values;
    auto found = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.name == name; });
    if (found == values.end()) throw SerializerException(CString(u"Value not found"));
    values.erase(found);
}

int MemorySerializer::ReadInt(const CString& name, int def) {
    const auto* value = FindValue(name);
    return value ? tl::StrToInt(value->text) : def;
}

CString MemorySerializer::ReadString(const CString& name, const CString& def, int secret) {
    (void)secret; // kept as given in memory; see the header
    const auto* value = FindValue(name);
    return value ? value->text : def;
}

void MemorySerializer::WriteInt(const CString& name, int value) {
    CString text;
    text.Format(u"%d", value);
    WriteString(name, text, 0);
}

void MemorySerializer::WriteString(const CString& name, const CString& value, int secret) {
    if (auto* existing = FindValue(name)) {
        existing->text = value;
        existing->secret = secret != 0;
        return;
    }
    m_current->values.push_back(Value{name, value, secret != 0});
}

MemorySerializer::Value* MemorySerializer::FindValue(const CString& name) {
    auto& values = m_current->values;
    auto found = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.name == name; });
    return found == values.end() ? nullptr : &*found;
}

CString MemorySerializer::Dump() const {
    CString out;
    DumpSection(*m_root, 0, out);
    return out;
}

CString MemorySerializer::GetCurrentPath() const {
    CString path;
    for (const Section* s = m_current; s; s = s->parent)
        path = s->parent ? u"/" + s->name + path : s->name + path;
    return path;
}

void MemorySerializer::DumpSection(const Section& section, int depth, CString& out) {
    const CString indent(u' ', depth * 2);
    out += indent + u"[" + Escape(section.name) + u"]\n";
    for (const auto& value : section.values)
        out += indent + u"  " + Escape(value.name) + u"=" +
               (value.secret ? CString(u"\\*secret") : Escape(value.text)) + u"\n";
    for (const auto& child : section.children)
        DumpSection(*child, depth + 1, out);
}
