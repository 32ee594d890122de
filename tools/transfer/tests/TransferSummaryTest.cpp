// The summary's columns: names measured in the columns a terminal gives
// them (combining marks none, East Asian wide characters two), whatever
// locale the process runs in, so the counts stand in one column.
#include "TransferRun.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

using namespace transfer;

namespace {

// Runs the check under each of the locales a process may be started in.
template <class Check> void UnderLocales(Check check) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"C", "C.UTF-8", "POSIX"}) {
        if (!std::setlocale(LC_ALL, name)) continue;
        SCOPED_TRACE(name);
        check();
    }
    std::setlocale(LC_ALL, saved.c_str());
}

} // namespace

TEST(TransferSummary, ANameIsMeasuredInTheColumnsATerminalShowsIt) {
    struct Case {
        std::string text;
        int columns;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"Orders", 6, "ASCII: a column a byte"},
        {"Ums\u00e4tze", 7, "a precomposed letter: two bytes, one column"},
        {"Umsa\u0308tze", 7, "a letter and a combining mark: one column"},
        {"\u65e5\u672c\u8a9e", 6, "East Asian ideographs: two columns each"},
        {"\uff34\uff41\uff42", 6, "fullwidth forms: two columns each"},
        {"\u0416\u0443\u0440\u043d\u0430\u043b", 6, "Cyrillic: one column each"},
        {std::string("a\xff") + "b", 3, "a byte that begins no character shows as one mark"},
        {"", 0, "nothing"},
    };
    UnderLocales([&] {
        for (const Case& c : cases)
            EXPECT_EQ(DisplayWidth(c.text), c.columns) << c.why;
    });
}

TEST(TransferSummary, TheCountsStandInOneColumnWhateverTheNames) {
    const std::vector<TableSummary> tables = {
        {"Ums\u00e4tze", 1200, 1200},
        {"Orders", 5, 5},
        {"\u65e5\u672c", 7, 3},
        {"Cafe\u0301", -1, 12},
    };
    UnderLocales([&] {
        const std::vector<std::string> lines = SummaryLines(tables);
        ASSERT_EQ(lines.size(), tables.size() + 1);
        const int width = DisplayWidth(lines.front());
        for (std::string line : lines) {
            const auto differ = line.find("  (differ)");
            if (differ != std::string::npos) line.erase(differ);
            EXPECT_EQ(DisplayWidth(line), width) << line;
        }
        EXPECT_NE(lines[3].find("(differ)"), std::string::npos)
            << "7 rows at the source, 3 at the destination";
        EXPECT_EQ(lines[4].find("(differ)"), std::string::npos) << "a count not made is not a difference";
    });
}
