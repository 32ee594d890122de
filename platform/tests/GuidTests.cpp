// GUID texts: the registry form and uniqueness.
#include "Guid.h"

#include <gtest/gtest.h>
#include <set>

namespace {

bool IsUpperHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
}

// The registry form is 38 units: braces at 0 and 37, hyphens at 9, 14, 19 and 24, and upper-case
// hex digits in the other 32 places.
TEST(Guid, RegistryFormVersion4) {
    CString g;
    ASSERT_TRUE(tl::TryNewGuidText(g));
    ASSERT_EQ(g.GetLength(), 38) << g.ToUtf8();
    EXPECT_EQ(g[0], u'{');
    EXPECT_EQ(g[37], u'}');
    for (int i = 1; i < 37; ++i) {
        if (i == 9 || i == 14 || i == 19 || i == 24)
            EXPECT_EQ(g[i], u'-') << g.ToUtf8();
        else
            EXPECT_TRUE(IsUpperHex(g[i])) << g.ToUtf8() << " at " << i;
    }
    // Index 15 starts the third group, where the version digit sits; index 20 starts the fourth,
    // whose top two bits 10 allow only 8, 9, A or B.
    EXPECT_EQ(g[15], u'4') << "version 4";
    EXPECT_TRUE(g[20] == u'8' || g[20] == u'9' || g[20] == u'A' || g[20] == u'B') << "variant 1";
}

TEST(Guid, ManyAreDistinct) {
    std::set<std::u16string> seen;
    for (int i = 0; i < 10000; ++i) {
        const CString g = tl::NewGuidText();
        ASSERT_EQ(g.GetLength(), 38);
        // The second member of insert's result is false when the text was already in the set.
        EXPECT_TRUE(seen.insert(g.str()).second) << "repeated " << g.ToUtf8();
    }
}

} // namespace
