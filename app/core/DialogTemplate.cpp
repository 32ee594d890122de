// Strict reader of the dialog-template text form (see DialogTemplate.h and
// TemplateFormat.md).
#include "DialogTemplate.h"

#include "Utf8.h"

#include <algorithm>
#include <set>

namespace quillon {
namespace {

// Bounds that keep a hostile language pack from costing memory or time;
// no real dialog comes near them.
constexpr std::size_t kMaxLineBytes = 8192;
constexpr std::size_t kMaxTextBytes = 4096;
constexpr std::size_t kMaxControls = 1024;
constexpr std::size_t kMaxTemplates = 4096;
// These limits reach the reader through Number's low and high arguments and the size checks. The
// messages in Tokens and ParseTemplates spell some numbers out, so a changed constant needs its
// message changed too.
constexpr int kMaxId = 65535;
constexpr int kMaxCoordinate = 32767;
constexpr int kMaxFontSize = 72;

struct StyleName {
    std::string_view name;
    std::uint32_t flag;
};

// The search is linear and compares whole names, so "dropdown" never matches "dropdownlist". Each
// flag is one distinct bit.
constexpr StyleName kStyles[] = {
    {"popup", StylePopup},
    {"child", StyleChild},
    {"caption", StyleCaption},
    {"sysmenu", StyleSysMenu},
    {"minimizebox", StyleMinimizeBox},
    {"modalframe", StyleModalFrame},
    {"hidden", StyleHidden},
    {"disabled", StyleDisabled},
    {"tabstop", StyleTabStop},
    {"group", StyleGroup},
    {"default", StyleDefault},
    {"checkbox", StyleCheckBox},
    {"radio", StyleRadio},
    {"groupbox", StyleGroupBox},
    {"multiline", StyleMultiLine},
    {"readonly", StyleReadOnly},
    {"password", StylePassword},
    {"number", StyleNumber},
    {"autoscroll", StyleAutoScroll},
    {"vscroll", StyleVScroll},
    {"hscroll", StyleHScroll},
    {"border", StyleBorder},
    {"center", StyleCenter},
    {"right", StyleRight},
    {"dropdown", StyleDropDown},
    {"dropdownlist", StyleDropDownList},
    {"sort", StyleSort},
    {"notify", StyleNotify},
    {"report", StyleReport},
    {"treelines", StyleTreeLines},
    {"bitmap", StyleBitmap},
};

// The classes the windows know how to build; the custom ones are the
// program's own controls (coloured label, link, picture button).
const std::vector<std::string_view> kClasses = {
    "Button", "Edit",     "Static", "ComboBox", "ListBox",     "ListView",  "TreeView",       "Progress",
    "UpDown", "DateTime", "Tab",    "RichEdit", "ColorStatic", "HyperLink", "PicHoverButton", "Slider",
};

// quoted separates "5" from 5. Number refuses quoted tokens and Text refuses unquoted ones, so an
// empty quoted text is still a valid caption token.
struct Token {
    std::string text;
    bool quoted = false;
};

// The reader holds a view into the caller's line, which must outlive it. Every fault leaves
// through Fail as a TemplateError carrying m_lineNo.
class LineReader {
public:
    LineReader(std::string_view line, std::size_t lineNo) : m_line(line), m_lineNo(lineNo) {}

    [[noreturn]] void Fail(const std::string& what) const { throw TemplateError(m_lineNo, what); }

    // Tokens are split on spaces and tabs only. A quoted token takes escapes and any bytes at or
    // above 0x20 except 0x7F, while a bare word takes printable ASCII only.
    std::vector<Token> Tokens() {
        std::vector<Token> tokens;
        std::size_t i = 0;
        while (true) {
            while (i < m_line.size() && (m_line[i] == ' ' || m_line[i] == '\t'))
                ++i;
            if (i >= m_line.size()) break;
            Token t;
            if (m_line[i] == '"') {
                t.quoted = true;
                ++i;
                bool closed = false;
                while (i < m_line.size()) {
                    const char c = m_line[i++];
                    if (c == '"') {
                        closed = true;
                        break;
                    }
                    if (c == '\\') {
                        if (i >= m_line.size()) Fail("a text ends with a lone backslash");
                        const char e = m_line[i++];
                        switch (e) {
                        case 'n':
                            t.text += '\n';
                            break;
                        case 't':
                            t.text += '\t';
                            break;
                        case '"':
                            t.text += '"';
                            break;
                        case '\\':
                            t.text += '\\';
                            break;
                        default:
                            Fail(std::string("unknown escape \\") + e + " in a text");
                        }
                    } else {
                        // Raw control bytes are refused, while bytes of 0x80 and above pass here.
                        // The whole token is checked as UTF-8 once it closes.
                        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                            Fail("a control character in a text (write \\n or \\t)");
                        t.text += c;
                    }
                    // This is checked after every decoded byte, so an escape counts as one. A long
                    // text fails at its 4097th byte.
                    if (t.text.size() > kMaxTextBytes) Fail("a text longer than 4096 bytes");
                }
                if (!closed) Fail("a text without its closing quote");
                // Example: "abc"x fails here, because a closing quote must be followed by a blank
                // or the line's end.
                if (i < m_line.size() && m_line[i] != ' ' && m_line[i] != '\t')
                    Fail("no blank after a quoted text");
                CheckUtf8(t.text);
            } else {
                while (i < m_line.size() && m_line[i] != ' ' && m_line[i] != '\t') {
                    const char c = m_line[i++];
                    if (c == '"') Fail("a quote inside a word");
                    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                        Fail("a word holds a character other than printable ASCII");
                    t.text += c;
                }
            }
            tokens.push_back(std::move(t));
        }
        return tokens;
    }

    // At most six digits follow an optional '-', so value cannot overflow long before the range
    // check. "-1" gives -1. "+5" fails as not a number, and "1234567" or a lone "-" fail the
    // length test.
    int Number(const Token& t, const char* what, int low, int high) const {
        if (t.quoted || t.text.empty()) Fail(std::string(what) + " must be a number");
        std::size_t i = 0;
        const bool negative = t.text[0] == '-';
        if (negative) i = 1;
        if (i == t.text.size() || t.text.size() - i > 6)
            Fail(std::string(what) + " '" + t.text + "' is not a number in range");
        long value = 0;
        for (; i < t.text.size(); ++i) {
            const char c = t.text[i];
            if (c < '0' || c > '9') Fail(std::string(what) + " '" + t.text + "' is not a number");
            value = value * 10 + (c - '0');
        }
        if (negative) value = -value;
        if (value < low || value > high)
            Fail(std::string(what) + " " + std::to_string(value) + " is outside " + std::to_string(low) +
                 " to " + std::to_string(high));
        return static_cast<int>(value);
    }

    std::uint32_t Style(const Token& t) const {
        if (t.quoted) Fail("a style must not be quoted");
        // A lone "-" stands for no style at all. Any other token must name at least one style.
        if (t.text == "-") return StyleNone;
        std::uint32_t style = StyleNone;
        std::string_view rest = t.text;
        // Example: "child|tabstop" reads "child", then rest becomes "tabstop" and find returns
        // npos, ending the loop. "a||b" or a trailing '|' produce an empty name, which fails as
        // unknown.
        while (true) {
            const std::size_t bar = rest.find('|');
            const std::string_view name = rest.substr(0, bar);
            const auto* found = std::find_if(std::begin(kStyles), std::end(kStyles),
                                             [&](const StyleName& s) { return s.name == name; });
            if (found == std::end(kStyles)) Fail("unknown style '" + std::string(name) + "'");
            if (style & found->flag) Fail("style '" + std::string(name) + "' named twice");
            style |= found->flag;
            if (bar == std::string_view::npos) break;
            rest = rest.substr(bar + 1);
        }
        return style;
    }

    // The reference points into the token, and callers copy it by assignment before the tokens
    // vector goes away.
    const std::string& Text(const Token& t, const char* what) const {
        if (!t.quoted) Fail(std::string(what) + " must be a quoted text");
        return t.text;
    }

private:
    void CheckUtf8(const std::string& s) const {
        if (!base::isUtf8(s)) Fail("a text is not valid UTF-8");
    }

    std::string_view m_line;
    std::size_t m_lineNo;
};

} // namespace

// This is the same list ParseTemplates checks CONTROL classes against.
const std::vector<std::string_view>& ControlClasses() {
    return kClasses;
}

std::vector<DialogTemplate> ParseTemplates(std::string_view text) {
    std::vector<DialogTemplate> templates;
    std::set<int> templateIds;
    std::set<int> controlIds;
    std::size_t lineNo = 0;
    // A last line without a newline is still read. A final newline adds no empty line, since text
    // becomes empty.
    while (!text.empty()) {
        ++lineNo;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // One trailing carriage return is dropped, so CRLF files read like LF files.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        LineReader reader(line, lineNo);
        // The length is checked before the comment test, so an over-long comment line also fails.
        if (line.size() > kMaxLineBytes) reader.Fail("a line longer than 8192 bytes");
        // A comment needs '#' in the first column. After a blank, "#" becomes a word and fails as
        // an unknown keyword.
        if (line.empty() || line[0] == '#') continue;
        std::vector<Token> t = reader.Tokens();
        // A line of only spaces or tabs yields no tokens and is skipped.
        if (t.empty()) continue;
        if (t[0].quoted) reader.Fail("a line must start with DIALOG or CONTROL");
        if (t[0].text == "DIALOG") {
            // Ten tokens are the keyword plus nine fields, and a count mismatch fails before any
            // field is read.
            if (t.size() != 10)
                reader.Fail("DIALOG takes id, x, y, width, height, style, caption, font and font size");
            if (templates.size() == kMaxTemplates) reader.Fail("more than 4096 templates");
            DialogTemplate d;
            d.id = reader.Number(t[1], "the template id", 1, kMaxId);
            d.x = reader.Number(t[2], "x", 0, kMaxCoordinate);
            d.y = reader.Number(t[3], "y", 0, kMaxCoordinate);
            d.width = reader.Number(t[4], "the width", 1, kMaxCoordinate);
            d.height = reader.Number(t[5], "the height", 1, kMaxCoordinate);
            d.style = reader.Style(t[6]);
            const bool popup = (d.style & StylePopup) != 0;
            const bool child = (d.style & StyleChild) != 0;
            // Exactly one of popup and child must be set: neither, or both together, fails.
            if (popup == child) reader.Fail("a dialog is either popup or child");
            d.caption = reader.Text(t[7], "the caption");
            d.fontFace = reader.Text(t[8], "the font");
            if (d.fontFace.empty()) reader.Fail("the font must be named");
            d.fontSize = reader.Number(t[9], "the font size", 1, kMaxFontSize);
            // The duplicate check runs after every field is read, so a field fault on the same
            // line is reported first.
            if (!templateIds.insert(d.id).second)
                reader.Fail("template " + std::to_string(d.id) + " is defined twice");
            // Control ids are unique per template only. CONTROL lines always attach to
            // templates.back(), so the set always describes the newest template.
            controlIds.clear();
            templates.push_back(std::move(d));
        } else if (t[0].text == "CONTROL") {
            if (templates.empty()) reader.Fail("CONTROL before any DIALOG");
            if (t.size() != 9) reader.Fail("CONTROL takes id, class, x, y, width, height, style and text");
            DialogTemplate& d = templates.back();
            if (d.controls.size() == kMaxControls) reader.Fail("more than 1024 controls in one template");
            DialogControl c;
            // Ids run from -1 to 65535 with 0 refused. Since -1 is never inserted in controlIds,
            // any number of controls may share it.
            c.id = reader.Number(t[1], "the control id", -1, kMaxId);
            if (c.id == 0) reader.Fail("control id 0 (use -1 for a control nothing refers to)");
            if (t[2].quoted) reader.Fail("the class must not be quoted");
            if (std::find(kClasses.begin(), kClasses.end(), t[2].text) == kClasses.end())
                reader.Fail("unknown control class '" + t[2].text + "'");
            c.className = t[2].text;
            c.x = reader.Number(t[3], "x", 0, kMaxCoordinate);
            c.y = reader.Number(t[4], "y", 0, kMaxCoordinate);
            // Controls may have width or height 0, unlike dialogs, whose minimum is 1.
            c.width = reader.Number(t[5], "the width", 0, kMaxCoordinate);
            c.height = reader.Number(t[6], "the height", 0, kMaxCoordinate);
            c.style = reader.Style(t[7]);
            constexpr std::uint32_t kDialogOnly =
                StylePopup | StyleChild | StyleCaption | StyleSysMenu | StyleMinimizeBox | StyleModalFrame;
            // The window-frame styles belong only to DIALOG lines.
            if (c.style & kDialogOnly) reader.Fail("a dialog's style on a control");
            c.text = reader.Text(t[8], "the text");
            if (c.id != -1 && !controlIds.insert(c.id).second)
                reader.Fail("control " + std::to_string(c.id) + " appears twice in template " +
                            std::to_string(d.id));
            d.controls.push_back(std::move(c));
        } else {
            // The keyword is cut to 32 bytes, which keeps the message short when a long word is
            // given.
            reader.Fail("a line must start with DIALOG or CONTROL, not '" + t[0].text.substr(0, 32) + "'");
        }
    }
    return templates;
}

} // namespace quillon
