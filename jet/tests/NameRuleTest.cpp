// The engine's one rule for names: the same when Access's General order finds
// no difference - case never matters, for accented and non-Latin letters as
// well; accents and punctuation do.
// Relies on: GoogleTest, common/NameRule.h.
#include "common/NameRule.h"

#include <gtest/gtest.h>

#include <string>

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
}

} // namespace
