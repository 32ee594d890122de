// The pictures the windows load: each id is found, built in, at the size the
// window draws it (header strips are drawn unscaled, so they are wider than
// any window and exactly the header's height; the About ground is the
// dialog's size; the OK picture the button's). A literal id a window's code
// loads and the table lacks fails too, so a new picture is not forgotten.
#include "CVekAboutDlg.h"
#include "CVekStepWelcome.h"
#include "WindowResources.h"
#include "WizardSteps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

struct Picture {
    bool icon;
    QSize size;
};

std::map<unsigned, Picture> ExpectedPictures() {
    std::map<unsigned, Picture> pictures{
        {6000, {true, {64, 64}}},                                    // the application icon
        {CVekStepWelcome::kBackgroundBitmapId, {false, {800, 600}}}, // the Welcome page's ground
        {6150, {false, {650, 380}}},                                 // the About dialog's ground
        {6163, {false, {225, 35}}},
        {6164, {false, {225, 35}}},
        {6165, {false, {225, 35}}}, // About's OK
        {6366, {false, {150, 36}}},
        {6368, {false, {150, 36}}},
        {6370, {false, {150, 36}}}, // web site
        {6252, {false, {32, 32}}},
        {6253, {false, {32, 32}}},
        {6254, {false, {32, 32}}}, // status levels
    };
    for (unsigned id = 6050; id <= 6082; ++id)
        pictures[id] = {true, {16, 16}}; // the structure tree's marks and nodes
    for (const bool stored : {false, true})
        for (const quillon::WizardStepKind kind : quillon::WizardStepOrder(stored))
            if (const int id = quillon::GetWizardStepInfo(kind).headerBitmapId)
                pictures[static_cast<unsigned>(id)] = {false, {1200, 58}};
    return pictures;
}

TEST(PicturesTest, EveryPictureTheWindowsLoadIsThereAtItsSize) {
    const std::map<unsigned, Picture> pictures = ExpectedPictures();
    EXPECT_EQ(pictures.size(), 12u + 33u + 7u); // seven header strips
    for (const auto& [id, picture] : pictures) {
        SCOPED_TRACE(id);
        const QSize size = picture.icon ? quillon::LoadWindowIcon(id).availableSizes().value(0)
                                        : quillon::LoadWindowBitmap(id).size();
        EXPECT_EQ(size, picture.size) << size.width() << "x" << size.height();
    }

    // Every literal id in a window's call to load a picture is in the table
    // (the library's files lie in folders by concern; its tests are left out).
    const QDir top(QStringLiteral(TESSEL_SOURCE_DIR "/app/ui"));
    const QRegularExpression call(QStringLiteral(R"(LoadWindow(?:Bitmap|Icon)\((\d+)\))"));
    std::set<unsigned> literal;
    for (QDirIterator it(top.path(), {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString name = it.next();
        if (top.relativeFilePath(name).startsWith(QStringLiteral("tests/"))) continue;
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = call.globalMatch(text); match.hasNext();)
            literal.insert(match.next().captured(1).toUInt());
    }
    EXPECT_GE(literal.size(), 7u); // 6000, the About pictures
    for (const unsigned id : literal)
        EXPECT_TRUE(pictures.count(id)) << "picture " << id << " is loaded but not checked";
}

} // namespace
