// The wait dialog and the custom controls: only the worker's close ends the
// wait (from another thread too, before it runs too, never a stale one);
// the hyperlink's address, colours and failure report; the separator
// combo box's lines and item height; the picture button's pictures; a
// coloured text that shrinks until it fits its place.
#include "CSeparatorComboBox.h"
#include "CVekColorStatic.h"
#include "CVekHyperLink.h"
#include "CVekPicHoverButton.h"
#include "CWaitDlg.h"
#include "MessageHook.h"
#include "QtText.h"
#include "ShellSeams.h"
#include "WindowTestSupport.h"

#include <QAbstractItemView>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(WaitDialogTest, OnlyTheWorkersCloseEndsIt) {
    CWaitDlg wait;
    bool stillShown = false;
    std::thread worker;
    // singleShot with zero delay runs the lambda only once DoModal's loop is running, so the keys
    // and the close request reach a shown dialog.
    QTimer::singleShot(0, &wait, [&] {
        // Escape, Return and Enter would end an ordinary dialog; here none of them may end the
        // wait.
        for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(&wait, static_cast<Qt::Key>(key));
        wait.close(); // the window's close request
        QApplication::processEvents();
        // Read after processEvents so the close request has been handled; true means neither the
        // keys nor the window's close ended the wait.
        stillShown = wait.isVisible();
        EXPECT_FALSE(quillon::testing::SaveScreenshot(wait, "wait-2700").isEmpty());
        // The worker's Close comes from another thread, and DoModal is then expected to return 1.
        worker = std::thread([&] { wait.Close(); });
    });
    EXPECT_EQ(wait.DoModal(), 1);
    // The worker captures wait by reference, so it is joined before wait goes out of scope; a
    // std::thread destroyed while still joinable would end the program.
    worker.join();
    EXPECT_TRUE(stillShown);
}

TEST(WaitDialogTest, ACloseBeforeItRunsEndsItAtOnceAndRearmClearsIt) {
    CWaitDlg wait;
    // A Close that comes before DoModal makes DoModal return 0 at once, without ever showing the
    // dialog.
    wait.Close();
    EXPECT_EQ(wait.DoModal(), 0); // never shown

    // A close of an earlier request, still on its way, ends nothing.
    CWaitDlg second;
    second.Close();
    // Rearm starts a new request, so the Close from the line above counts as stale and must not
    // end the next DoModal.
    second.Rearm();
    bool endedByStaleClose = true;
    QTimer::singleShot(0, &second, [&] {
        QApplication::processEvents();
        // Had the stale close ended the wait, the dialog would already be hidden here.
        endedByStaleClose = !second.isVisible();
        // This Close belongs to the rearmed request, so it ends the wait and DoModal returns 1.
        second.Close();
    });
    EXPECT_EQ(second.DoModal(), 1);
    EXPECT_FALSE(endedByStaleClose);
}

// Fakes of the shell's open and the message hook.
struct OpenFake {
    std::vector<QString> opened;
    std::vector<QString> boxes;
    // In the cases, 33 and 42 bring no message box, while 31 and 4 bring the failure reports.
    int result = 33;
    // The open and hook found on entry are kept, so the destructor can put them back when each
    // case ends.
    quillon::OpenFunction previous;
    tl::MessageHookFunction previousHook;
    OpenFake() {
        previous = quillon::InstallOpen([this](const QString& a) {
            opened.push_back(a);
            return result;
        });
        // The hook records the text and answers IDOK, so no real message box waits for a user.
        previousHook = tl::SetMessageHook([this](HWND, const CString& text, const CString&, unsigned) {
            boxes.push_back(quillon::ToQString(text));
            return tl::IDOK;
        });
    }
    ~OpenFake() {
        quillon::InstallOpen(previous);
        tl::SetMessageHook(previousHook);
    }
};

TEST(HyperLinkTest, OpensItsAddressOrTheProductPageAndReportsAFailure) {
    struct Case {
        const char* why;
        QString text, url;
        int result;
        QString opened;
        // An empty box means no message box is expected, and the link should then be marked
        // visited.
        QString box; // empty: none
    };
    const QString page = QString::fromUtf16(quillon::kProductPage);
    const Case cases[] = {
        {"a link given no address opens the product page", "Read more...", {}, 33, page, {}},
        {"a link with an address opens it",
         "Read more...",
         "https://a.example/x",
         33,
         "https://a.example/x",
         {}},
        {"the text is the address when none is set", "https://b.example/", {}, 42, "https://b.example/", {}},
        {"a failure is reported with its reason", "Contact", "mailto:x@y.example", 31, "mailto:x@y.example",
         "Can't open link:\n\nThere is no application associated\nwith the given filename extension."},
        {"an unknown code is named", "Link", "https://c.example/", 4, "https://c.example/",
         "Can't open link:\n\nUnknown Error (4) occurred."},
    };
    for (const Case& c : cases) {
        // A fresh fake for each case, so opens and boxes recorded by one case never reach the
        // next.
        OpenFake fake;
        fake.result = c.result;
        QWidget window;
        auto* link = new CVekHyperLink(c.text);
        // The window becomes the link's parent, so the link is deleted along with the window at
        // the end of each iteration.
        link->setParent(&window);
        // The address is set only when the case has one; otherwise the product page, or the text
        // itself when it is an address, is what gets opened.
        if (!c.url.isEmpty()) link->SetURL(c.url);
        window.show();
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, 2));
        EXPECT_EQ(fake.opened, std::vector<QString>{c.opened}) << c.why;
        EXPECT_EQ(fake.boxes, c.box.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.box})
            << c.why;
        // The link counts as visited only when opening succeeded, that is, when no box was shown.
        EXPECT_EQ(link->IsVisited(), c.box.isEmpty()) << c.why;
    }
}

TEST(HyperLinkTest, ColoursFollowHoverThenFocusThenVisited) {
    // With the fake installed, the Open calls in the visited cases reach the fake instead of the
    // shell.
    OpenFake fake;
    struct Case {
        const char* why;
        bool visited, focused, hover;
        int options;
        QColor colour;
    };
    const int all = CVekHyperLink::kDefaultOptions;
    // Only the highlight bit is cleared; every other default option stays set.
    const int noHighlight = all & ~CVekHyperLink::OptionHighlight;
    const Case cases[] = {
        {"new", false, false, false, all, CVekHyperLink::kLinkColour},
        {"visited", true, false, false, all, CVekHyperLink::kVisitedColour},
        {"focused and visited: the link colour", true, true, false, all, CVekHyperLink::kLinkColour},
        {"hovering", true, true, true, all, CVekHyperLink::kHoverColour},
        {"hovering without highlight", true, false, true, noHighlight, CVekHyperLink::kVisitedColour},
    };
    for (const Case& c : cases) {
        QWidget window;
        // In the unfocused cases this sibling takes the focus, so the link does not have it.
        QWidget other(&window);
        other.setFocusPolicy(Qt::StrongFocus);
        auto* link = new CVekHyperLink("https://d.example/");
        link->setParent(&window);
        link->SetOptions(c.options);
        window.show();
        // The window is made active so that setFocus actually moves the focus before the colour is
        // read.
        QApplication::setActiveWindow(&window);
        if (c.visited) link->Open();
        (c.focused ? static_cast<QWidget*>(link) : &other)->setFocus();
        QApplication::processEvents();
        // The pointer's place on the offscreen screen is no part of the case.
        if (c.hover) {
            // The enter and leave events go straight to the link, so the test needs no real
            // pointer movement.
            QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
            QApplication::sendEvent(link, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(link, &leave);
        }
        EXPECT_EQ(link->TextColour(), c.colour) << c.why;
        // The palette is checked as well, so the colour the link reports is the one it draws with.
        EXPECT_EQ(link->palette().color(QPalette::WindowText), c.colour) << c.why;
    }
}

TEST(SeparatorComboBoxTest, DrawsLinesUnderItsEntriesButNeverTheLast) {
    struct Case {
        const char* why;
        std::vector<int> separators;
        int count;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {"a negative position counts from the end; none under the last", {1, -1, 4}, 5, {1, 3}},
        {"past the end draws nothing", {7}, 5, {}},
        {"an empty list", {0, -1}, 0, {}},
    };
    for (const Case& c : cases) {
        CSeparatorComboBox box;
        for (int p : c.separators)
            box.AddSeparator(p);
        // The entry count is passed in, so the rows are worked out without the box holding any
        // items.
        EXPECT_EQ(box.SeparatorRows(c.count), c.rows) << c.why;
    }
}

TEST(SeparatorComboBoxTest, EntriesGrowThreePixelsOnceAndKeepIt) {
    CSeparatorComboBox box;
    box.addItems({"a", "b", "c"});
    const QModelIndex first = box.model()->index(0, 0);
    QStyleOptionViewItem option;
    // initFrom copies the view's state into the option, so the size hint matches the one the popup
    // uses.
    option.initFrom(box.view());
    const auto height = [&] { return box.itemDelegate()->sizeHint(option, first).height(); };
    const int plain = height();
    box.AddSeparator(0);
    // The first separator adds kExtraHeight to every entry, the first row included.
    EXPECT_EQ(height(), plain + CSeparatorComboBox::kExtraHeight);
    box.AddSeparator(1);
    // A second separator adds nothing more, and ResetSeparators below keeps the extra height as
    // well.
    EXPECT_EQ(height(), plain + CSeparatorComboBox::kExtraHeight);
    box.ResetSeparators();
    EXPECT_EQ(height(), plain + CSeparatorComboBox::kExtraHeight);
    EXPECT_TRUE(box.SeparatorRows(3).empty());
    EXPECT_EQ(box.count(), 3); // no entry was added for a line
}

TEST(ColorStaticTest, ShrinksItsFontUntilTheWholeTextFits) {
    const QString description = QStringLiteral(
        "At last you can save the current session configuration. Click COMMIT to execute the synchronizing "
        "process.");
    const struct {
        const char* why;
        QString text;
        QSize size;
        bool smaller;
        bool fits;
    } cases[] = {
        {"a text that fits keeps its size", QStringLiteral("Execution"), {300, 40}, false, true},
        {"a text that would run past its foot gets smaller", description, {420, 33}, true, true},
        {"never below the smallest size", description.repeated(4), {120, 20}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CVekColorStatic text(c.text);
        text.resize(c.size);
        // Every case starts from 14 pixels in bold weight 700, so "smaller" means below 14.
        text.SetFont(text.font().family(), 14, Qt::black, 700);
        // The font never shrinks below 9 pixels, which is why the text four times over still does
        // not fit.
        text.ShrinkToFit(9);
        // On a failure, the font size that was reached is printed.
        EXPECT_EQ(text.font().pixelSize() < 14, c.smaller) << text.font().pixelSize();
        EXPECT_GE(text.font().pixelSize(), 9);
        EXPECT_EQ(text.TextFits(), c.fits);
    }
}

TEST(PicHoverButtonTest, ShowsThePictureOfItsState) {
    const auto picture = [](QColor colour) {
        QPixmap p(10, 10);
        p.fill(colour);
        return p;
    };
    QWidget window;
    auto* button = new CVekPicHoverButton("OK");
    button->setParent(&window);
    // SetBitmaps below resizes the button to 40 by 20 while keeping its top-left corner at 5, 6.
    button->setGeometry(5, 6, 100, 30);
    EXPECT_TRUE(button->CurrentPicture().isNull()); // a plain button until it has pictures
    button->SetBitmaps(picture(Qt::red), picture(Qt::green), picture(Qt::blue), 40, 20);
    window.show();
    EXPECT_EQ(button->geometry(), QRect(5, 6, 40, 20));
    // Each picture is one flat colour, so its top-left pixel shows which picture is current.
    const auto colour = [&] { return button->CurrentPicture().toImage().pixelColor(0, 0); };
    EXPECT_EQ(colour(), QColor(Qt::red));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(colour(), QColor(Qt::blue));
    button->setDown(true);
    // No leave event has been sent, so the button is still hovered; being down still selects the
    // green picture.
    EXPECT_EQ(colour(), QColor(Qt::green));
    button->setDown(false);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(colour(), QColor(Qt::red));
}

} // namespace
