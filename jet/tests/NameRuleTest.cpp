// The engine's one rule for names: the same when Access's General order finds
// no difference - case never matters, for accented and non-Latin letters as
// well; accents and punctuation do.
// Relies on: GoogleTest, common/NameRule.h.
#include "common/NameRule.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(NameRule, CaseNeverMattersAccentsAndPunctuationDo) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
        const char* why;
    };
    const Case cases[] = {
        {"Orders", "ORDERS", true, "ASCII case"},
        {"Café", "CAFÉ", true, "Latin-1 case"},
        {"Straße", "STRAẞE", false, "no rule for the capital sharp s: a different name"},
        {"Ωμεγα", "ΩΜΕΓΑ", true, "Greek case"},
        {"Дата", "ДАТА", true, "Cyrillic case"},
        {"Cafe", "Café", false, "an accent makes another name"},
        {"co-op", "coop", false, "punctuation makes another name"},
        {"Order ID", "OrderID", false, "a blank makes another name"},
        {"", "", true, "empty"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jet::sameName(c.a, c.b), c.same) << c.a << " / " << c.b << ": " << c.why;
}

TEST(NameRule, PlainNamesCompareAsTheGeneralOrderDoes) {
    // The ASCII shortcut of sameName must agree with the collation for every
    // pair of the characters it takes, and for names of two of them.
    std::string plain = " _";
    for (char c = '0'; c <= '9'; ++c)
        plain += c;
    for (char c = 'A'; c <= 'Z'; ++c)
        plain += {c, static_cast<char>(c - 'A' + 'a')};
    for (char x : plain)
        for (char y : plain) {
            const std::string a{x, 'k'}, b{y, 'k'};
            EXPECT_EQ(jet::sameName(a, b), jet::textEquals(jet::fromUtf8(a), jet::fromUtf8(b)))
                << "'" << a << "' / '" << b << "'";
        }
    EXPECT_FALSE(jet::sameName("Order", "Orders")) << "lengths differ";
    // The order leaves trailing blanks out, and only those.
    const char* blanks[] = {"Notes", "notes ", "NOTES  ", " Notes", "No tes", "Notes_", ""};
    for (const char* a : blanks)
        for (const char* b : {"Notes", " ", "  "})
            EXPECT_EQ(jet::sameName(a, b), jet::textEquals(jet::fromUtf8(a), jet::fromUtf8(b)))
                << "'" << a << "' / '" << b << "'";
}

TEST(NameRule, NameIndexFindsWhatSameNameFinds) {
    // Held names plain and not, asked for in other cases, accents and
    // punctuation: the index answers as a walk comparing by sameName would.
    const std::vector<std::string> held = {"Order ID", "CAFÉ", "co-op", "Notes", "Дата", "Qty_2"};
    jet::NameIndex index;
    for (std::size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(index.add(held[i], i), i) << held[i];
    EXPECT_EQ(index.add("notes", 99), 3u) << "a name the same as a held one keeps the held position";
    EXPECT_EQ(index.add("Notes  ", 98), 3u) << "trailing blanks make no other name";
    const char* asked[] = {"order id", "OrderID", "café",  "Cafe", "CO-OP",  "coop",      "NOTES",
                           "дата",     "qty_2",   "Qty 2", "",     "Notes ", "ORDER ID  "};
    for (const char* name : asked) {
        std::optional<std::size_t> walk;
        for (std::size_t i = 0; i < held.size() && !walk; ++i)
            if (jet::sameName(held[i], name)) walk = i;
        EXPECT_EQ(index.find(name), walk) << "'" << name << "'";
    }
}

} // namespace
