// The dialog-template reader: a well-formed file read field by field, and a
// table of faults each refused with its line.
#include "DialogTemplate.h"

#include <gtest/gtest.h>

namespace {

using namespace quillon;

// The input mixes a comment, a blank line, CRLF and LF line ends, an indented line and a last line
// with no newline, so this one parse shows all of these are tolerated while every field is read.
TEST(DialogTemplateTest, ReadsEveryFieldOfEveryTemplate) {
    // In the C++ literal, \\\" puts \" into the text, and the reader turns that into a plain
    // quote, as the caption check below shows.
    const auto templates = ParseTemplates(
        "# comment\r\n"
        "\n"
        "DIALOG 2650 1 2 220 78 popup|caption|sysmenu \"Exit \\\"now\\\"\" \"MS Shell Dlg\" 8\r\n"
        "  CONTROL 1 Button 54 56 50 14 default|tabstop \"&Yes\"\n"
        "CONTROL -1 Static 0 0 0 0 - \"a\\nb\\tc \\\\ \xC3\xA9 \xF0\x9F\x98\x80\"\n"
        "CONTROL -1 Static 9 9 9 9 - \"\"\n"
        "DIALOG 7 0 0 1 1 child \"\" \"F\" 72");
    // Each CONTROL line attaches to the most recent DIALOG line, so the first template gets three
    // controls and the second, which ends the input, gets none.
    ASSERT_EQ(templates.size(), 2u);
    const DialogTemplate& d = templates[0];
    EXPECT_EQ(d.id, 2650);
    EXPECT_EQ(std::make_tuple(d.x, d.y, d.width, d.height), std::make_tuple(1, 2, 220, 78));
    // Style words joined by "|" combine as a bitwise OR of the flag constants.
    EXPECT_EQ(d.style, StylePopup | StyleCaption | StyleSysMenu);
    EXPECT_EQ(d.caption, "Exit \"now\"");
    EXPECT_EQ(d.fontFace, "MS Shell Dlg");
    EXPECT_EQ(d.fontSize, 8);
    ASSERT_EQ(d.controls.size(), 3u);
    const DialogControl& yes = d.controls[0];
    EXPECT_EQ(yes.id, 1);
    EXPECT_EQ(yes.className, "Button");
    EXPECT_EQ(std::make_tuple(yes.x, yes.y, yes.width, yes.height), std::make_tuple(54, 56, 50, 14));
    EXPECT_EQ(yes.style, StyleDefault | StyleTabStop);
    EXPECT_EQ(yes.text, "&Yes");
    // Both Static controls use -1, so that id may repeat, while a repeated positive id is refused
    // in the fault table.
    EXPECT_EQ(d.controls[1].id, -1);
    // A lone "-" in the style field means no flags at all.
    EXPECT_EQ(d.controls[1].style, StyleNone);
    EXPECT_EQ(d.controls[1].text, "a\nb\tc \\ \xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(templates[1].id, 7);
    EXPECT_EQ(templates[1].style, StyleChild);
    // The second dialog's empty caption "" is accepted, whereas the fault table refuses an empty
    // font name.
    EXPECT_TRUE(templates[1].controls.empty());
    // Empty input yields an empty list rather than an error.
    EXPECT_TRUE(ParseTemplates("").empty());
}

TEST(DialogTemplateTest, RefusesEveryFaultNamingItsLine) {
    const std::string ok = "DIALOG 5 0 0 10 10 popup \"c\" \"F\" 8\n";
    // Each case carries the input, the 1-based line the error must name, and a reason that labels
    // any failure through SCOPED_TRACE.
    struct Case {
        std::string text;
        std::size_t line;
        const char* why;
    } cases[] = {
        {"CONTROL 1 Button 0 0 1 1 - \"x\"", 1, "a control before any dialog"},
        {"DIALOG 5 0 0 10 10 popup \"c\" \"F\"", 1, "a field missing"},
        {"DIALOG 5 0 0 10 10 popup \"c\" \"F\" 8 9", 1, "a field too many"},
        {"dialog 5 0 0 10 10 popup \"c\" \"F\" 8", 1, "keywords are upper case"},
        {"DIALOG 0 0 0 10 10 popup \"c\" \"F\" 8", 1, "template id 0"},
        {"DIALOG 65536 0 0 10 10 popup \"c\" \"F\" 8", 1, "template id out of range"},
        {"DIALOG 5 0 0 0 10 popup \"c\" \"F\" 8", 1, "a dialog without width"},
        {"DIALOG 5 -1 0 10 10 popup \"c\" \"F\" 8", 1, "a negative position"},
        {"DIALOG 5 0 0 10 10 popup|child \"c\" \"F\" 8", 1, "popup and child"},
        {"DIALOG 5 0 0 10 10 caption \"c\" \"F\" 8", 1, "neither popup nor child"},
        {"DIALOG 5 0 0 10 10 popup \"c\" \"\" 8", 1, "no font"},
        {"DIALOG 5 0 0 10 10 popup \"c\" \"F\" 0", 1, "font size 0"},
        {"DIALOG 5 0 0 10 10 popup c \"F\" 8", 1, "an unquoted caption"},
        {"DIALOG 5 0 0 1x 10 popup \"c\" \"F\" 8", 1, "a number with a letter"},
        {"DIALOG 5 0 0 9999999 10 popup \"c\" \"F\" 8", 1, "a number too long"},
        {"DIALOG 5 0 0 - 10 popup \"c\" \"F\" 8", 1, "a lone minus"},
        {ok + ok, 2, "a template id twice"},
        {ok + "CONTROL 1 Button 0 0 1 1 - \"x\"\nCONTROL 1 Edit 0 0 1 1 - \"y\"", 3, "a control id twice"},
        {ok + "CONTROL 0 Button 0 0 1 1 - \"x\"", 2, "control id 0"},
        {ok + "CONTROL -2 Button 0 0 1 1 - \"x\"", 2, "control id below -1"},
        {ok + "CONTROL 1 QWidget 0 0 1 1 - \"x\"", 2, "an unknown class"},
        {ok + "CONTROL 1 \"Button\" 0 0 1 1 - \"x\"", 2, "a quoted class"},
        {ok + "CONTROL 1 Button 0 0 1 1 bold \"x\"", 2, "an unknown style"},
        {ok + "CONTROL 1 Button 0 0 1 1 tabstop|tabstop \"x\"", 2, "a style twice"},
        {ok + "CONTROL 1 Button 0 0 1 1 tabstop| \"x\"", 2, "an empty style word"},
        {ok + "CONTROL 1 Button 0 0 1 1 caption \"x\"", 2, "a dialog style on a control"},
        {ok + "CONTROL 1 Button 0 0 1 1 - \"x", 2, "an unclosed text"},
        {ok + "CONTROL 1 Button 0 0 1 1 - \"x\"y", 2, "text glued to a word"},
        {ok + "CONTROL 1 Button 0 0 1 1 - \"a\\qb\"", 2, "an unknown escape"},
        {ok + "CONTROL 1 Button 0 0 1 1 - \"a\\", 2, "a trailing backslash"},
        {ok + "CONTROL 1 Button 0 0 1 1 - \"a\x01\"", 2, "a raw control character"},
        {ok + "CONTROL 1 Button 0 0 1 1 - \"\xC3\"", 2, "a cut UTF-8 sequence"},
        {ok + "CONTROL 1 Button 0 0 1 1 - \"\xC0\xAF\"", 2, "an overlong UTF-8 form"},
        {ok + "CONTROL 1 Button 0 0 1 1 - \"\xED\xA0\x80\"", 2, "a surrogate in UTF-8"},
        {ok + "CONTROL 1 Button 0 0 1 1 - \"" + std::string(4097, 'a') + "\"", 2, "a text too long"},
        {ok + std::string(8193, '#'), 2, "a line too long"},
        {ok + "CONTROL 1 Bu\xC3\xA9 0 0 1 1 - \"x\"", 2, "a word outside ASCII"},
        {ok + "\"DIALOG\"", 2, "a quoted keyword"},
        {ok + "END", 2, "an unknown keyword"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A case fails if the parse returns normally; an exception of any other type escapes the
        // loop and fails the whole test.
        try {
            ParseTemplates(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const TemplateError& e) {
            EXPECT_EQ(e.Line(), c.line) << e.what();
        }
    }
}

// Exactly 1024 controls under one dialog parse, and the 1025th makes the parse throw, which pins
// the bound at 1024.
TEST(DialogTemplateTest, ManyControlsUpToTheBound) {
    std::string text = "DIALOG 5 0 0 10 10 popup \"c\" \"F\" 8\n";
    for (int i = 0; i < 1024; ++i)
        text += "CONTROL -1 Static 0 0 1 1 - \"\"\n";
    EXPECT_EQ(ParseTemplates(text)[0].controls.size(), 1024u);
    text += "CONTROL -1 Static 0 0 1 1 - \"\"\n";
    EXPECT_THROW(ParseTemplates(text), TemplateError);
}

} // namespace
