// The one session-name rule (see SessionName.h).
#include "SessionName.h"

#include "Utf8.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace quillon {

namespace {

// The longest name in UTF-8 bytes: the session file is replaced through a
// temporary file named ".<name>.sav.<pid>-<random>.tmp", which must still
// fit the 255 bytes of a file name.
constexpr size_t kMaxNameBytes = 200;

bool IsControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

SessionNameFault SessionNameFaultOf(const CString& name) {
    const std::u16string& text = name.str();
    if (text.empty()) return SessionNameFault::Empty;
    // A lone surrogate half is no text.
    if (!base::isUtf16(text)) return SessionNameFault::NotText;
    if (text == u"." || text == u"..") return SessionNameFault::DotName;
    for (const char16_t c : text) {
        if (std::u16string_view(kSessionNameForbidden).find(c) != std::u16string_view::npos)
            return SessionNameFault::FileNameCharacter;
        if (IsControl(c)) return SessionNameFault::ControlCharacter;
    }
    if (name.ToUtf8().size() > kMaxNameBytes) return SessionNameFault::TooLong;
    return SessionNameFault::None;
}

std::string SessionNameRefusal(const CString& name) {
    switch (SessionNameFaultOf(name)) {
    case SessionNameFault::None:
        return {};
    case SessionNameFault::Empty:
        return "the session name is empty";
    case SessionNameFault::NotText:
        return "the session name is not Unicode text";
    case SessionNameFault::DotName:
        return "the session name is \".\" or \"..\"";
    case SessionNameFault::FileNameCharacter: {
        const std::u16string& text = name.str();
        const char16_t found = text[text.find_first_of(kSessionNameForbidden)];
        if (found == u'"') return "the session name holds a double quote";
        if (found == u'/' || found == u'\\') return "the session name holds a path separator";
        return "the session name holds \"" + std::string(1, static_cast<char>(found)) +
               "\", which no session name may hold (" + CString(kSessionNameForbidden).ToUtf8() + ")";
    }
    case SessionNameFault::ControlCharacter: {
        // Named by its code: the character itself cannot be shown.
        const std::u16string& text = name.str();
        const auto found = std::find_if(text.begin(), text.end(), IsControl);
        char code[8];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*found));
        return std::string("the session name holds the control character ") + code;
    }
    case SessionNameFault::TooLong:
        return "the session name is longer than " + std::to_string(kMaxNameBytes) + " bytes";
    }
    return {};
}

std::string CheckSessionName(const std::string& utf8) {
    // Every byte sequence that is not UTF-8 is lost on the way there and
    // back; a leading U+FEFF is kept, as any other character.
    const CString name = CString::FromUtf8(utf8);
    if (name.ToUtf8() != utf8) return "the session name is not UTF-8 text";
    return SessionNameRefusal(name);
}

} // namespace quillon
