// CVekResourceLibrary: the built-in data is complete and well formed, a
// language pack is looked up in the order product, common, built-in, and a
// missing, empty or broken language folder leaves the built-in texts and
// dialogs in place.
#include "CVekResourceLibrary.h"
#include "QtText.h"
#include "TempFolder.h"
#include "TestText.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

using tessel::testing::TempFolder;

// Converts the loaded CString to UTF-8; an id with no text anywhere gives "", as case 999999 below
// shows.
std::string Text(const CVekResourceLibrary& lib, unsigned id) {
    CString out;
    lib.LoadString(out, id);
    return U8(out);
}

std::string Caption(const CVekResourceLibrary& lib, unsigned id) {
    auto t = lib.LoadTemplate(id);
    return t ? t->caption : "<none>";
}

class ResourceLibraryTest : public ::testing::Test {
protected:
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(m_folder.path(name), std::ios::binary) << text;
    }
    // Builds the stem for a library name inside the temp folder; its files are the stem plus
    // "_Res.strings", "_Res.templates" and "_Res.images", as the writes show.
    CString Stem(const char* name) {
        return CVekResourceLibrary::LanguageLibrary(CString(m_folder.dir().string()), CString(name));
    }
    TempFolder m_folder{"language"};
};

TEST_F(ResourceLibraryTest, BuiltInDataIsWellFormedAndHoldsTheProgramsIds) {
    CVekResourceLibrary lib;
    // gtest evaluates the streamed message only when the check fails, so front() is never called
    // on an empty list.
    EXPECT_TRUE(lib.GetProblems().empty()) << U8(lib.GetProblems().front());
    for (unsigned id : {100u, 300u, 350u, 400u, 450u, 550u, 700u, 1550u, 2600u, 2650u, 2700u, 6360u})
        EXPECT_NE(lib.LoadTemplate(id), nullptr) << "template " << id;
    EXPECT_EQ(Text(lib, 3605), "Incorrect session file format");
    EXPECT_EQ(Text(lib, 4501), "< &Back");
    EXPECT_EQ(Text(lib, 3517), "Welcome to Mirrant");
    EXPECT_NE(Text(lib, 3502).find("/Session:\""), std::string::npos);
    EXPECT_EQ(lib.LoadTemplate(2650)->controls.size(), 5u);
}

TEST_F(ResourceLibraryTest, LooksUpTheProductThenTheCommonLibraryThenTheBuiltInData) {
    // Product id 2 has an empty text, which makes the lookup fall through to the common library.
    Write("Quillon_Res.strings", "1\tproduct\n2\t\n3505\tproduct 3505\n");
    Write("Trove_Res.strings", "1\tcommon\n2\tcommon 2\n3\tcommon 3\n3504\tcommon 3504\n");
    Write("Quillon_Res.templates", "DIALOG 2700 0 0 9 9 popup \"product 2700\" \"F\" 8\n");
    Write("Trove_Res.templates", "DIALOG 2700 0 0 9 9 popup \"common 2700\" \"F\" 8\n"
                                 "DIALOG 300 0 0 9 9 child \"common 300\" \"F\" 8\n");
    // Bitmaps are looked up as bitmap-<id>.png in the common library's images folder.
    std::filesystem::create_directory(m_folder.path("Trove_Res.images"));
    Write("Trove_Res.images/bitmap-6200.png", "PNG bytes");
    CVekResourceLibrary lib;
    lib.Load(Stem("Trove"), Stem("Quillon"));
    ASSERT_TRUE(lib.IsCommonLoaded() && lib.IsProductLoaded());
    EXPECT_TRUE(lib.GetProblems().empty());
    struct Case {
        unsigned id;
        const char* text;
        const char* why;
    } texts[] = {
        {1, "product", "the product library first"},
        {2, "common 2", "an empty product text is taken from the common library"},
        {3, "common 3", "what the product library lacks"},
        {3504, "common 3504", "the language's common library before the built-in product data"},
        {3505, "product 3505", "the language's product library replaces the built-in text"},
        {3605, "Incorrect session file format", "what the language lacks comes built in"},
        {999999, "", "an id nobody has"},
    };
    for (const Case& c : texts)
        EXPECT_EQ(Text(lib, c.id), c.text) << c.why;
    // 2700 comes from the product, 300 exists only in the common library, 6360 only in the
    // built-in data, and 4242 nowhere.
    EXPECT_EQ(Caption(lib, 2700), "product 2700");
    EXPECT_EQ(Caption(lib, 300), "common 300");
    EXPECT_EQ(Caption(lib, 6360), "Notification"); // built in
    EXPECT_EQ(Caption(lib, 4242), "<none>");
    EXPECT_EQ(lib.LoadBitmap(6200), QByteArray("PNG bytes"));
    // Only a bitmap file exists for 6200, so the icon lookup finds nothing.
    EXPECT_TRUE(lib.LoadIcon(6200).isEmpty());

    // With a buffer of 5, at most 4 characters fit beside the terminator: "product" is cut to
    // "prod" and the call returns 4.
    char16_t buffer[5];
    EXPECT_EQ(lib.LoadStringToBuffer(1, buffer, 5), 4);
    EXPECT_EQ(std::u16string(buffer), u"prod");
    // An unknown id returns 0 and still leaves an empty string in the buffer.
    EXPECT_EQ(lib.LoadStringToBuffer(999999, buffer, 5), 0);
    EXPECT_EQ(buffer[0], u'\0');

    // Free forgets the language; the built-in data stays.
    lib.Free();
    EXPECT_EQ(Text(lib, 1), "");
    EXPECT_EQ(Caption(lib, 2700), "");
}

TEST_F(ResourceLibraryTest, AMissingOrEmptyLanguageFolderKeepsTheBuiltInTextsAndDialogs) {
    // The first pair names a folder that does not exist; the second uses the temp folder, which
    // exists but holds no files.
    const CString missing = CVekResourceLibrary::LanguageLibrary(CString(m_folder.path("nowhere")), u"Trove");
    const CString missingProduct =
        CVekResourceLibrary::LanguageLibrary(CString(m_folder.path("nowhere")), u"Quillon");
    for (const auto& [common, product] :
         {std::pair{missing, missingProduct}, std::pair{Stem("Trove"), Stem("Quillon")}}) {
        CVekResourceLibrary lib;
        lib.Load(common, product);
        EXPECT_FALSE(lib.IsCommonLoaded());
        EXPECT_FALSE(lib.IsProductLoaded());
        EXPECT_EQ(Text(lib, 4502), "&Next >");
        EXPECT_EQ(Text(lib, 3513), "Sessions");
        EXPECT_NE(lib.LoadTemplate(100), nullptr);
        EXPECT_NE(lib.LoadTemplate(300), nullptr);
    }
}

TEST_F(ResourceLibraryTest, ABrokenLanguageFileIsNamedAndNotUsed) {
    Write("Trove_Res.strings", "4502\tWeiter >\n");
    Write("Trove_Res.templates",
          "DIALOG 2650 0 0 9 9 popup \"half\" \"F\" 8\nCONTROL 1 Button 0 0 1 1 - \"x\n");
    Write("Quillon_Res.strings", "3513\tok\nnot a line\n");
    CVekResourceLibrary lib;
    lib.Load(Stem("Trove"), Stem("Quillon"));
    // Both problems are listed in this order: the common templates, then the product strings.
    ASSERT_EQ(lib.GetProblems().size(), 2u);
    EXPECT_NE(U8(lib.GetProblems()[0]).find("Trove_Res.templates: line 2:"), std::string::npos);
    EXPECT_NE(U8(lib.GetProblems()[1]).find("Quillon_Res.strings"), std::string::npos);
    // The good file of the pack is used; nothing of a broken one is.
    EXPECT_EQ(Text(lib, 4502), "Weiter >");
    // The product strings file is dropped whole, even its valid first line, so 3513 keeps its
    // built-in text.
    EXPECT_EQ(Text(lib, 3513), "Sessions");
    // The broken template file is ignored, so 2650 is the built-in one, with its empty caption and
    // five controls.
    EXPECT_EQ(Caption(lib, 2650), "");
    EXPECT_EQ(lib.LoadTemplate(2650)->controls.size(), 5u);
}

} // namespace
