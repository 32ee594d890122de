// Writer and exact reader of key fragments (see KeyFragment.h).
#include "KeyFragment.h"

namespace tl {

CString EscapeFragmentValue(const CString& value) {
    CString text = value;
    for (const FragmentEscape& escape : kFragmentEscapes) {
        const char16_t character[] = {escape.Character, 0};
        text.Replace(CString(character), CString(escape.Entity));
    }
    return text;
}

CString WriteKeyFragment(const std::vector<CString>& names,
                         const std::vector<std::optional<CString>>& values) {
    CString out;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::optional<CString> value = i < values.size() ? values[i] : std::nullopt;
        out += u"<" + names[i] + u">" + (value ? EscapeFragmentValue(*value) : CString()) + u"</" + names[i] +
               u">";
    }
    return out;
}

bool IsFragmentName(const CString& name) {
    // An empty name, or one that opens like a closing tag, would read as
    // another element's boundary.
    return !name.IsEmpty() && name.GetAt(0) != u'/' && name.Find(u'<') < 0 && name.Find(u'>') < 0;
}

std::optional<std::vector<KeyFragmentElement>> ReadKeyFragment(const CString& text) {
    std::vector<KeyFragmentElement> elements;
    const int length = text.GetLength();
    int at = 0;
    while (at < length) {
        if (text.GetAt(at) != u'<') return std::nullopt;
        const int nameEnd = text.Find(u'>', at + 1);
        if (nameEnd < 0) return std::nullopt;
        KeyFragmentElement element;
        element.Name = text.Mid(at + 1, nameEnd - at - 1);
        if (!IsFragmentName(element.Name)) return std::nullopt;
        // The value runs to the next '<', which a written value never holds.
        const int valueEnd = text.Find(u'<', nameEnd + 1);
        if (valueEnd < 0) return std::nullopt;
        for (int i = nameEnd + 1; i < valueEnd;) {
            const char16_t c = text.GetAt(i);
            if (c != u'&') {
                element.Value += c;
                ++i;
                continue;
            }
            bool decoded = false;
            for (const FragmentEscape& escape : kFragmentEscapes) {
                const CString entity(escape.Entity);
                if (text.Mid(i, entity.GetLength()) == entity) {
                    element.Value += escape.Character;
                    i += entity.GetLength();
                    decoded = true;
                    break;
                }
            }
            // Any other '&' is no text this writer makes: reading it as it
            // stands could name another row.
            if (!decoded) return std::nullopt;
        }
        const CString close = u"</" + element.Name + u">";
        if (text.Mid(valueEnd, close.GetLength()) != close) return std::nullopt;
        at = valueEnd + close.GetLength();
        elements.push_back(std::move(element));
    }
    return elements;
}

} // namespace tl
