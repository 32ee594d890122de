// CVekDialog: widgets built from a template (sizes in dialog units, names by
// id), the control rules, lookups by direct child and by path, the modal and
// embedded lives (Esc never closes a page), OnCommand and the data exchange.
#include "CVekDialog.h"
#include "TempFolder.h"
#include "WindowResources.h"
#include "WindowTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// A small common library of our own: a dialog with one control of each
// kind the rules touch, and a page that repeats one of its ids.
const char kTemplates[] = R"(DIALOG 9001 0 0 200 100 popup|caption "Test && caption" "MS Shell Dlg" 8
CONTROL -1 Static 4 4 80 10 - "Fish && &Chips <b>bold</b>"
CONTROL 11 Edit 4 16 80 12 border|tabstop "start"
CONTROL 12 Button 4 30 80 10 checkbox|tabstop "Check"
CONTROL 13 ComboBox 4 44 80 60 dropdown|tabstop ""
CONTROL 14 ComboBox 90 44 80 60 dropdownlist|tabstop ""
CONTROL 15 Button 90 4 60 14 tabstop "Other"
CONTROL 1 Button 90 60 50 14 default|tabstop "OK"
CONTROL 2 Button 146 60 50 14 default|tabstop "Cancel"
CONTROL 16 Button 4 70 80 20 groupbox "Group"
CONTROL 17 Static 90 20 60 10 hidden|disabled "Hidden"
DIALOG 9002 0 0 100 50 child "" "MS Shell Dlg" 8
CONTROL 11 Edit 4 4 80 12 border|tabstop "page edit"
CONTROL 1 Button 4 20 50 14 default|tabstop "Page OK"
)";

// Each test starts from a fresh temporary folder holding kTemplates as a templates file, loaded
// into m_library and installed as the window library; TearDown removes it from use again.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        const CString stem = CVekResourceLibrary::LanguageLibrary(CString(m_folder.dir().string()), u"Trove");
        // The temporary ofstream is destroyed at the end of this statement, which flushes and
        // closes the file before Load reads it on the next line.
        std::ofstream(stem.ToUtf8() + ".templates") << kTemplates;
        m_library.Load(stem, CString());
        // ASSERT_TRUE stops the test here if the template text has any problem, so later failures
        // cannot be caused by a faulty template.
        ASSERT_TRUE(m_library.GetProblems().empty());
        quillon::SetWindowLibrary(&m_library);
    }
    // Reset to nullptr because m_library is destroyed with the fixture, and nothing after this
    // test may reach it through the global pointer.
    void TearDown() override { quillon::SetWindowLibrary(nullptr); }

    // Declared before m_library, so members are destroyed in reverse order: the library goes first
    // and the folder holding its files goes last.
    tessel::testing::TempFolder m_folder{"appui-dialog"};
    CVekResourceLibrary m_library;
};

// Records what reaches the dialog's virtual operations.
class ProbeDialog : public CVekDialog {
public:
    using CVekDialog::CVekDialog;
    using CVekDialog::ExchangeCheck;
    using CVekDialog::ExchangeIndex;
    using CVekDialog::ExchangeText;
    // Each (id, code) pair that reaches OnCommand, in arrival order; tests compare the whole
    // vector, so a missing, extra or reordered notification fails.
    std::vector<std::pair<int, int>> commands;
    int initCalls = 0;
    // Counts every key offered to this dialog's PreTranslateMessage, whether or not it is
    // consumed.
    int preTranslated = 0;
    // When true, PreTranslateMessage reports each key as handled without asking the base class, so
    // the key goes no further.
    bool consumeKeys = false;

protected:
    // Each override counts or records first and then forwards to CVekDialog, so the dialog's own
    // behaviour still runs under the probe.
    bool OnInitDialog() override {
        ++initCalls;
        return CVekDialog::OnInitDialog();
    }
    bool OnCommand(int id, int code) override {
        commands.emplace_back(id, code);
        return CVekDialog::OnCommand(id, code);
    }
    bool PreTranslateMessage(QKeyEvent* event) override {
        ++preTranslated;
        // Short-circuit: with consumeKeys set the base PreTranslateMessage is not called at all.
        return consumeKeys || CVekDialog::PreTranslateMessage(event);
    }
};

TEST_F(DialogTest, BuildsEachControlAtItsPixelRectangleUnderItsId) {
    ProbeDialog dialog(9001);
    // The lambda runs while the dialog is modal; the test expects RunModal to hand back the value
    // given to EndDialog, here 7.
    ASSERT_EQ(quillon::testing::RunModal(dialog, [&] { dialog.EndDialog(7); }), 7);
    EXPECT_EQ(dialog.objectName(), "dlg9001");
    // Worked numbers: 200 * 6 / 4 = 300 and 100 * 13 / 8 = 162.5, which becomes 162, so fractions
    // are expected to be dropped.
    EXPECT_EQ(dialog.size(), QSize(300, 162)); // 200 x 100 units at 6 x 13 px base units
    // The caption keeps its doubled ampersand, unlike static text below.
    EXPECT_EQ(dialog.windowTitle(), "Test && caption");
    EXPECT_EQ(dialog.initCalls, 1);
    struct Case {
        int id;
        const char* className;
        QRect rect;
    };
    // Example for id 11 at (4, 16, 80, 12) units: x 4*6/4 = 6, y 16*13/8 = 26, width 80*6/4 = 120,
    // height 12*13/8 = 19.5 truncated to 19.
    const Case cases[] = {
        {11, "QLineEdit", {6, 26, 120, 19}},   {12, "QCheckBox", {6, 48, 120, 16}},
        {14, "QComboBox", {135, 71, 120, 0}}, // 0: one line high, not the 60 units of its list
        {15, "QPushButton", {135, 6, 90, 22}}, {16, "QGroupBox", {6, 113, 120, 32}},
        {1, "QPushButton", {135, 97, 75, 22}}, {17, "QLabel", {135, 32, 90, 16}},
    };
    for (const Case& c : cases) {
        QWidget* w = dialog.GetDlgItem(c.id);
        ASSERT_NE(w, nullptr) << c.id;
        EXPECT_STREQ(w->metaObject()->className(), c.className) << c.id;
        // A height of 0 in the table means the combo's own sizeHint height is expected, with the
        // computed position and width.
        const QRect expected = c.rect.height() != 0
                                   ? c.rect
                                   : QRect(c.rect.topLeft(), QSize(c.rect.width(), w->sizeHint().height()));
        EXPECT_EQ(w->geometry(), expected) << c.id;
    }
    EXPECT_FALSE(dialog.GetDlgItem(17)->isEnabled());
    EXPECT_TRUE(dialog.GetDlgItem(17)->isHidden());
    // The static has id -1, so no GetDlgItem lookup can reach it.
    EXPECT_EQ(dialog.GetDlgItem(-1), nullptr); // labels carry no id
}

TEST_F(DialogTest, KeepsTheControlRules) {
    ProbeDialog dialog(9001);
    quillon::testing::RunModal(dialog, [&] {
        // One default button, even when the template marks two, and no
        // button becomes the default by taking the focus.
        int defaults = 0;
        for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
            defaults += b->isDefault() ? 1 : 0;
            EXPECT_FALSE(b->autoDefault()) << b->objectName().toStdString();
        }
        EXPECT_EQ(defaults, 1);
        // The template marks both 1 and 2 as default; the test expects id 1, the one listed first,
        // to keep it.
        EXPECT_TRUE(dialog.GetDlgItemAs<QPushButton>(1)->isDefault());

        // A static is plain text with the "&&" rule.
        const QList<QLabel*> labels = dialog.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        const auto label =
            std::find_if(labels.begin(), labels.end(), [](QLabel* l) { return l->objectName().isEmpty(); });
        ASSERT_NE(label, labels.end());
        EXPECT_EQ((*label)->textFormat(), Qt::PlainText);
        // Traced: "&&" becomes "&", the single "&" before "Chips" is dropped, and "<b>bold</b>"
        // stays literal because the format is plain text.
        EXPECT_EQ((*label)->text(), "Fish & Chips <b>bold</b>");

        // What is typed into an editable combo box is its text, not an entry.
        auto* combo = dialog.GetDlgItemAs<QComboBox>(13);
        combo->addItems({"a", "b"});
        combo->setFocus();
        combo->clearEditText();
        QTest::keyClicks(combo->lineEdit(), "typed");
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        // Still 2 entries: Return in the editable combo does not insert the typed text as a new
        // item.
        EXPECT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->currentText(), "typed");
        // Id 14 uses the dropdownlist style, which gives a combo without an edit field.
        EXPECT_FALSE(dialog.GetDlgItemAs<QComboBox>(14)->isEditable());
        dialog.EndDialog(0);
    });
}

TEST_F(DialogTest, StaticTextShowsDoubledAmpersandsOnceAndDropsAccessMarks) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Traced: "a&&&b" is "&&" giving "&", then "&b" giving "b", so "a&b"; "&&&&" is two pairs
    // giving "&&"; a trailing lone "&" disappears.
    const Case cases[] = {
        {"Mirrant for MS Access && MS SQL", "Mirrant for MS Access & MS SQL"},
        {"&Next", "Next"},
        {"a&&&b", "a&b"},
        {"&&&&", "&&"},
        {"end&", "end"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVekDialog::StaticText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(DialogTest, FindsControlsAmongDirectChildrenAndByPathThroughPages) {
    ProbeDialog dialog(9001);
    ProbeDialog page(9002);
    quillon::testing::RunModal(dialog, [&] {
        // Passing 0 as the id keeps the 9002 given to the constructor, as the test at the end of
        // this file shows for a non-zero id.
        ASSERT_TRUE(page.Create(0, &dialog));
        page.setObjectName("id500"); // where an owner puts its page
        EXPECT_EQ(page.objectName(), "id500");
        EXPECT_EQ(dialog.GetDlgItemAs<QLineEdit>(11)->text(), "start");
        EXPECT_EQ(page.GetDlgItemAs<QLineEdit>(11)->text(), "page edit");
        // The path is resolved one id per level: 500 reaches the page by the name set above, then
        // 11 reaches the page's edit, not the dialog's own edit 11.
        EXPECT_EQ(qobject_cast<QLineEdit*>(dialog.FindByIdPath({500, 11}))->text(), "page edit");
        // The page template has no control 12, and 501 names no child, so both paths yield
        // nullptr.
        EXPECT_EQ(dialog.FindByIdPath({500, 12}), nullptr);
        EXPECT_EQ(dialog.FindByIdPath({501, 11}), nullptr);
        dialog.EndDialog(0);
    });
}

TEST_F(DialogTest, EscCancelsADialogButNeverClosesAPage) {
    struct Case {
        const char* why;
        bool onPage; // Esc pressed in the embedded page's edit
    };
    const Case cases[] = {{"Esc in the dialog is Cancel", false}, {"Esc in a page is swallowed there", true}};
    for (const Case& c : cases) {
        ProbeDialog dialog(9001);
        ProbeDialog page(9002);
        // Each case builds its own dialog and page, so one case's end result cannot leak into the
        // next.
        const int result = quillon::testing::RunModal(dialog, [&] {
            ASSERT_TRUE(page.Create(0, &dialog));
            page.show();
            QWidget* target = c.onPage ? page.GetDlgItem(11) : dialog.GetDlgItem(11);
            target->setFocus();
            // Focus is set first so the Esc key starts from the chosen edit, inside or outside the
            // page.
            QTest::keyClick(target, Qt::Key_Escape);
            page.close(); // the window's close request: a page stays
            EXPECT_FALSE(page.isHidden()) << c.why;
        });
        // When the page swallows Esc, nothing in the lambda ends the dialog, and the test expects
        // RunModal to return -99 instead of IDCANCEL.
        EXPECT_EQ(result, c.onPage ? -99 : CVekDialog::IDCANCEL) << c.why;
        // The page's end result stays 0 in both cases: Esc never ends the page itself.
        EXPECT_EQ(page.GetEndResult(), 0) << c.why;
        // No command reaches the page, so Esc in a page is not turned into a Cancel command there.
        EXPECT_TRUE(page.commands.empty()) << c.why;
    }
}

TEST_F(DialogTest, OffersKeysToTheInnermostDialogFirst) {
    ProbeDialog dialog(9001);
    ProbeDialog page(9002);
    quillon::testing::RunModal(dialog, [&] {
        ASSERT_TRUE(page.Create(0, &dialog));
        page.show();
        page.consumeKeys = true;
        // The page consumes the key: the owning dialog is never asked (count stays 0) and the
        // edit's text stays unchanged.
        QTest::keyClick(page.GetDlgItem(11), Qt::Key_A);
        EXPECT_EQ(page.preTranslated, 1);
        EXPECT_EQ(dialog.preTranslated, 0);
        EXPECT_EQ(page.GetDlgItemAs<QLineEdit>(11)->text(), "page edit"); // consumed
        page.consumeKeys = false;
        // Now the page declines, so the key is offered to the owner next (its count becomes 1) and
        // then reaches the edit, which appends "b".
        QTest::keyClick(page.GetDlgItem(11), Qt::Key_B);
        EXPECT_EQ(page.preTranslated, 2);
        EXPECT_EQ(dialog.preTranslated, 1);
        EXPECT_EQ(page.GetDlgItemAs<QLineEdit>(11)->text(), "page editb");
        dialog.EndDialog(0);
    });
}

TEST_F(DialogTest, ReportsCommandsAndEndsOnOkWithTheDefaultButton) {
    ProbeDialog dialog(9001);
    const int result = quillon::testing::RunModal(dialog, [&] {
        quillon::testing::ClickReachable(dialog.GetDlgItem(15));
        // One typed character is expected to produce exactly one EN_CHANGE for id 11.
        QTest::keyClicks(dialog.GetDlgItem(11), "x");
        dialog.GetDlgItem(15)->setFocus();
        // Focus is on button 15, yet Enter reaches the default button 1 (OK), because no button
        // becomes the default by taking focus; OK's click ends the dialog with IDOK.
        QTest::keyClick(dialog.GetDlgItem(15), Qt::Key_Return); // the default button answers Enter
    });
    EXPECT_EQ(result, CVekDialog::IDOK);
    const std::vector<std::pair<int, int>> expected = {
        {15, CVekDialog::BN_CLICKED}, {11, CVekDialog::EN_CHANGE}, {1, CVekDialog::BN_CLICKED}};
    EXPECT_EQ(dialog.commands, expected);
}

TEST_F(DialogTest, ExchangesDataBothWaysAndRefusesAFaultyTable) {
    struct Case {
        const char* why;
        int checkId, textId, indexId;
        bool ok;
    };
    // Id 99 is not in the template; id 11 is an edit, registered as an index control that needs a
    // combo box.
    const Case cases[] = {
        {"every control exists", 12, 11, 14, true},
        {"a missing control", 12, 99, 14, false},
        {"a control of the wrong kind", 12, 11, 11, false},
    };
    for (const Case& c : cases) {
        ProbeDialog dialog(9001);
        // Start values differ from what the controls are later set to, so the direction of each
        // transfer can be seen afterwards.
        int check = 1, index = 1;
        CString text(u"shown");
        // Exchanges are registered before RunModal; UpdateData below uses this table in both
        // directions.
        dialog.ExchangeCheck(c.checkId, &check);
        dialog.ExchangeText(c.textId, &text);
        dialog.ExchangeIndex(c.indexId, &index);
        quillon::testing::RunModal(dialog, [&] {
            // Three entries make indexes 1 and 2 valid for the exchanged index.
            dialog.GetDlgItemAs<QComboBox>(14)->addItems({"zero", "one", "two"});
            dialog.GetDlgItemAs<QComboBox>(14)->setCurrentIndex(1);
            // UpdateData(false) copies variables into controls; a table naming a missing or
            // wrong-kind control is expected to return false.
            EXPECT_EQ(dialog.UpdateData(false), c.ok) << c.why;
            if (c.ok) {
                EXPECT_EQ(dialog.IsDlgButtonChecked(12), 1) << c.why;
                EXPECT_EQ(dialog.GetDlgItemText(11), "shown") << c.why;
            }
            dialog.CheckDlgButton(12, 0);
            dialog.SetDlgItemText(11, "typed");
            dialog.GetDlgItemAs<QComboBox>(14)->setCurrentIndex(2);
            // UpdateData(true) copies the controls back into the variables.
            EXPECT_EQ(dialog.UpdateData(true), c.ok) << c.why;
            dialog.EndDialog(0);
        });
        // With a faulty table all three variables keep their start values, even those whose
        // controls exist (12 and 14), so a refused table writes nothing back.
        EXPECT_EQ(check, c.ok ? 0 : 1) << c.why;
        EXPECT_EQ(text.ToUtf8(), c.ok ? "typed" : "shown") << c.why;
        EXPECT_EQ(index, c.ok ? 2 : 1) << c.why;
    }
}

TEST_F(DialogTest, ATemplateFoundNowhereOpensNothing) {
    ProbeDialog dialog(9999);
    // With no template 9999 in the library, DoModal returns -1 and OnInitDialog is never reached.
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(dialog.initCalls, 0);
    QWidget owner; // made first: it goes last, after its page
    ProbeDialog page(9999);
    EXPECT_FALSE(page.Create(0, &owner));
    // The new id 9002 replaces 9999 and the page is named after it.
    EXPECT_TRUE(page.Create(9002, &owner)); // a new id replaces the stored one
    EXPECT_EQ(page.objectName(), "dlg9002");
}

TEST_F(DialogTest, LooksImagesUpAndRefusesBytesThatAreNoPicture) {
    // Pictures are read from a folder named after the library stem, as files like bitmap-<id>.png
    // and icon-<id>.png.
    const std::filesystem::path images = m_folder.dir() / "Trove_Res.images";
    std::filesystem::create_directory(images);
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString((images / "bitmap-7001.png").string()), "PNG"));
    ASSERT_TRUE(image.save(QString::fromStdString((images / "icon-7001.png").string()), "PNG"));
    // 7002 has a bitmap file that is not a picture and no icon file at all; 7003 has no file.
    std::ofstream((images / "bitmap-7002.png").string()) << "not a picture";
    m_library.Load(CVekResourceLibrary::LanguageLibrary(CString(m_folder.dir().string()), u"Trove"),
                   CString());
    struct Case {
        unsigned id;
        bool found;
    };
    const Case cases[] = {{7001, true}, {7002, false}, {7003, false}};
    for (const Case& c : cases) {
        const QPixmap bitmap = quillon::LoadWindowBitmap(c.id);
        // A null pixmap means the id was not found or its bytes were refused.
        EXPECT_EQ(!bitmap.isNull(), c.found) << c.id;
        if (c.found) {
            EXPECT_EQ(bitmap.size(), QSize(4, 3)) << c.id;
        }
    }
    EXPECT_FALSE(quillon::LoadWindowIcon(7001).isNull());
    EXPECT_TRUE(quillon::LoadWindowIcon(7002).isNull());
}

TEST_F(DialogTest, SavesAScreenshotAsAnArtefact) {
    ProbeDialog dialog(9001);
    quillon::testing::RunModal(dialog, [&] {
        // A non-empty result is expected when the picture of the running dialog is saved.
        EXPECT_FALSE(quillon::testing::SaveScreenshot(dialog, "dialog-9001").isEmpty());
        dialog.EndDialog(0);
    });
}

} // namespace
