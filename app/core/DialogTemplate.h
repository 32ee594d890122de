// DialogTemplate: a dialog's layout as data - its size, caption, font and
// style, and each control's id, class, text, position and style - and the
// strict reader of our text form of it (TemplateFormat.md).
//
// Relies on the C++ standard library only (no Qt), so the reader can be
// built alone for fuzzing. Guarantees: ParseTemplates either returns every
// template of the text, each checked (ids in range and unique, known
// classes and styles, valid UTF-8, bounded sizes), or throws TemplateError
// naming the line and the fault; it never reads past its input and its work
// is linear in the input's size. Templates are plain values.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// Styles of dialogs and controls; a template names them, joined by '|'.
enum TemplateStyle : std::uint32_t {
    StyleNone = 0,
    StylePopup = 1u << 0,   // dialog: a top-level window
    StyleChild = 1u << 1,   // dialog: a page inside another window
    StyleCaption = 1u << 2, // dialog: has a title bar
    StyleSysMenu = 1u << 3, // dialog: has a system menu
    StyleMinimizeBox = 1u << 4,
    StyleModalFrame = 1u << 5,
    StyleHidden = 1u << 6, // created hidden
    StyleDisabled = 1u << 7,
    StyleTabStop = 1u << 8,
    StyleGroup = 1u << 9,
    StyleDefault = 1u << 10,  // the default push button
    StyleCheckBox = 1u << 11, // button kinds
    StyleRadio = 1u << 12,
    StyleGroupBox = 1u << 13,
    StyleMultiLine = 1u << 14, // edit kinds
    StyleReadOnly = 1u << 15,
    StylePassword = 1u << 16,
    StyleNumber = 1u << 17,
    StyleAutoScroll = 1u << 18,
    StyleVScroll = 1u << 19,
    StyleHScroll = 1u << 20,
    StyleBorder = 1u << 21,
    StyleCenter = 1u << 22, // text alignment
    StyleRight = 1u << 23,
    StyleDropDown = 1u << 24, // combo box with an editable text
    StyleDropDownList = 1u << 25,
    StyleSort = 1u << 26,
    StyleNotify = 1u << 27,
    StyleReport = 1u << 28,    // list view in columns
    StyleTreeLines = 1u << 29, // tree view with buttons and lines
    StyleBitmap = 1u << 30,    // static showing an image
};

struct DialogControl {
    int id = 0; // -1: a control nothing refers to (labels)
    std::string className;
    std::string text;                        // UTF-8
    int x = 0, y = 0, width = 0, height = 0; // dialog units
    std::uint32_t style = StyleNone;
};

struct DialogTemplate {
    int id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    std::uint32_t style = StyleNone;
    std::string caption; // UTF-8
    std::string fontFace;
    int fontSize = 0; // points
    std::vector<DialogControl> controls;
};

class TemplateError : public std::runtime_error {
public:
    TemplateError(std::size_t line, const std::string& what)
        : std::runtime_error("line " + std::to_string(line) + ": " + what), m_line(line) {}
    std::size_t Line() const { return m_line; }

private:
    std::size_t m_line;
};

// The templates of a text, in order. Throws TemplateError.
std::vector<DialogTemplate> ParseTemplates(std::string_view text);

// The control classes a template may name.
const std::vector<std::string_view>& ControlClasses();

} // namespace quillon
