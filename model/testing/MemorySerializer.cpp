// MemorySerializer: the in-memory section tree's dump and path (see the
// header; the tree itself is SectionTree's).
#include "MemorySerializer.h"

namespace {

// Every escape begins with a backslash and a literal backslash is doubled, so "a=b" becomes
// "a\=b". An escaped "=" or "[" can then never be mistaken for the separator or a section line.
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

CString MemorySerializer::Dump() const {
    CString out;
    DumpSection(*m_root, 0, out);
    return out;
}

// Climbs from the current section to the root, prepending each name. The root gets no slash, so
// with B under A under the root the path is Session/A/B.
CString MemorySerializer::GetCurrentPath() const {
    CString path;
    for (const SerializerSection* s = m_current; s; s = s->Parent)
        path = s->Parent ? u"/" + s->Name + path : s->Name + path;
    return path;
}

// A section's values are written before its child sections, two spaces of indent per depth. A
// secret value prints the fixed \*secret in place of its text.
void MemorySerializer::DumpSection(const SerializerSection& section, int depth, CString& out) {
    const CString indent(u' ', depth * 2);
    out += indent + u"[" + Escape(section.Name) + u"]\n";
    for (const auto& value : section.Values)
        out += indent + u"  " + Escape(value->Name) + u"=" +
               (value->Secret ? CString(u"\\*secret") : Escape(value->Value)) + u"\n";
    for (const auto& child : section.Sections)
        DumpSection(*child, depth + 1, out);
}
