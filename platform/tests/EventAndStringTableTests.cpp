// Event (auto- and manual-reset), joined threads, the string table and a
// library's texts.
#include "Event.h"
#include "LibraryStringTable.h"
#include "StringTable.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace {

// The default event is auto-reset and starts unset. A zero timeout makes Wait poll and report
// whether the event was set.
TEST(Event, AutoResetReleasesOneWaitPerSet) {
    tl::Event e;
    EXPECT_FALSE(e.Wait(0)) << "starts unset";
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0)) << "the wait reset it";
}

// With these two arguments the event starts set, and a successful wait leaves it set until Reset.
TEST(Event, ManualResetStaysSetUntilReset) {
    tl::Event e(true, true);
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Wait(0)) << "still set";
    e.Reset();
    EXPECT_FALSE(e.IsSet());
    EXPECT_FALSE(e.Wait(0));
}

// Here one Set has to release all four waiting threads, each of which counts once. The count is
// read only after the block, when every thread has been joined.
TEST(Event, WakesWaitersOnOtherThreads) {
    tl::Event start(true);
    std::atomic<int> woken{0};
    {
        std::vector<tl::Thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                if (start.Wait()) ++woken;
            });
        start.Set();
    } // the threads are joined here
    EXPECT_EQ(woken.load(), 4);

    tl::Event handoff;
    int counted = 0;
    {
        tl::Thread worker([&] {
            for (int i = 0; i < 3; ++i) {
                handoff.Wait();
                ++counted;
            }
        });
        // An auto-reset event that is already set absorbs a second Set. The loop therefore waits
        // until the worker has consumed the previous Set; otherwise the worker could see fewer
        // than three wake-ups and never finish.
        for (int i = 0; i < 3; ++i) {
            while (handoff.IsSet())
                std::this_thread::yield(); // one Set per Wait
            handoff.Set();
        }
    }
    EXPECT_EQ(counted, 3);
}

// LoadText returns how many entry lines it read, counting the repeated id 100 twice, and the later
// entry replaces the earlier one. It skips comments and blank lines. Known escapes become their
// characters, while an unknown one such as \x stays as written.
TEST(StringTable, LoadsEntriesWithEscapes) {
    tl::StringTable t;
    const size_t n = t.LoadText("# comment\n"
                                "100\tPlain text\r\n"
                                "\n"
                                "101\tLine\\nbreak\\tand tab \\\\ and \\x\\r\\n\n"
                                "102\tUnicode \xC3\xA9\n"
                                "103\t\n"
                                "100\tlater wins");
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(t.Get(100), u"later wins");
    EXPECT_EQ(t.Get(101), u"Line\nbreak\tand tab \\ and \\x\r\n");
    EXPECT_EQ(t.Get(102), u"Unicode \u00e9");
    EXPECT_TRUE(t.Contains(103));
    EXPECT_EQ(t.Get(103), u"");
    EXPECT_EQ(t.Get(999), u"") << "unknown id";
    EXPECT_FALSE(t.Contains(999));
}

// A load that fails throws std::runtime_error and keeps the table as it was, even when a good line
// comes before the bad one. Ids must be non-negative numbers that fit.
TEST(StringTable, MalformedLineChangesNothing) {
    tl::StringTable t;
    t.Set(1, u"kept");
    for (const char* bad : {"2\tok\nno tab here\n", "x1\ttext\n", "-1\ttext\n", "99999999999\ttext\n"}) {
        EXPECT_THROW(t.LoadText(bad), std::runtime_error) << bad;
        EXPECT_EQ(t.Size(), 1u) << bad;
        EXPECT_EQ(t.Get(1), u"kept");
    }
    EXPECT_THROW(t.LoadFile("/nonexistent/strings.txt"), std::runtime_error);
}

// Load with an empty folder uses the remembered language folder if there is one, else the built-in
// text. A folder's file replaces the built-in entries entirely. After a failed load nothing is
// served, and ForgetLanguageFolder brings the built-in table back on the next empty Load.
TEST(LibraryStringTable, LanguageFolderIsRememberedAndABrokenOneServesNothing) {
    // mkdtemp replaces the X's with a unique name and creates the folder, which the test removes
    // at the end.
    char pattern[] = "/tmp/tl_texts_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir(pattern);
    std::ofstream(dir / "Lib_Res.strings") << "1\tEins\n";
    const std::filesystem::path broken = dir / "broken";
    std::filesystem::create_directory(broken);
    std::ofstream(broken / "Lib_Res.strings") << "no tab here\n";

    tl::LibraryStringTable texts("1\tOne\n2\tTwo\n", "Lib_Res");
    EXPECT_EQ(texts.Get(1), u"") << "nothing before the first load";
    ASSERT_TRUE(texts.Load(CString()));
    EXPECT_EQ(texts.Get(1), u"One");
    EXPECT_EQ(texts.Get(0x80000000u), u"") << "an id no int can hold";
    ASSERT_TRUE(texts.Load(CString(dir.string())));
    EXPECT_EQ(texts.Get(1), u"Eins");
    EXPECT_EQ(texts.Get(2), u"") << "a language file replaces the built-in table";
    ASSERT_TRUE(texts.Load(CString()));
    EXPECT_EQ(texts.Get(1), u"Eins") << "an empty folder keeps the remembered one";
    texts.Unload();
    EXPECT_EQ(texts.Get(1), u"");
    EXPECT_FALSE(texts.Load(CString(broken.string())));
    EXPECT_EQ(texts.Get(1), u"") << "a failed load serves no texts";
    EXPECT_FALSE(texts.Load(CString((dir / "missing").string())));
    texts.ForgetLanguageFolder();
    ASSERT_TRUE(texts.Load(CString()));
    EXPECT_EQ(texts.Get(2), u"Two");
    std::filesystem::remove_all(dir);
}

} // namespace
