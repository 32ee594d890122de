// The help: every help context the windows open (each wizard step's and the
// About dialog's) has its page among those built beside the program, and
// the program's help window shows it; a missing page is a message, never
// silence. Screenshots of each page go to build/artefacts.
#include "CVekAboutDlg.h"
#include "HelpWindow.h"
#include "MessageHook.h"
#include "QtText.h"
#include "WindowTestSupport.h"
#include "WizardSteps.h"

#include <QTextBrowser>
#include <QUrl>
#include <gtest/gtest.h>
#include <set>

namespace {

// Where the built program finds its pages (<bin>/../share/Quillon/help).
const QString kHelpFolder = QStringLiteral(TESSEL_BINARY_DIR "/share/Quillon/help");

TEST(HelpTest, EveryHelpContextOpensItsPageInTheHelpWindow) {
    std::set<int> topics{CVekAboutDlg::kHelpTopic};
    for (const bool stored : {false, true})
        for (const quillon::WizardStepKind kind : quillon::WizardStepOrder(stored))
            topics.insert(quillon::GetWizardStepInfo(kind).helpContextId);
    ASSERT_EQ(topics.size(), 7u); // six steps (Scheduling shares Execution's) and About
    std::vector<QString> boxes;
    const tl::MessageHookFunction previous =
        tl::SetMessageHook([&](HWND, const CString& text, const CString&, unsigned) {
            boxes.push_back(quillon::ToQString(text));
            return tl::IDOK;
        });
    QWidget* window = nullptr;
    for (const int topic : topics) {
        SCOPED_TRACE(topic);
        QWidget* shown = quillon::ShowHelpPage(kHelpFolder, topic);
        ASSERT_NE(shown, nullptr) << (boxes.empty() ? QString() : boxes.back()).toStdString();
        // One window, reused for every page.
        if (window) {
            EXPECT_EQ(shown, window);
        }
        window = shown;
        EXPECT_TRUE(shown->isVisible());
        auto* browser = shown->findChild<QTextBrowser*>(QStringLiteral("helpBrowser"));
        ASSERT_NE(browser, nullptr);
        EXPECT_TRUE(browser->source().toLocalFile().endsWith(QStringLiteral("/%1.html").arg(topic)));
        // A page of its own: a title the window shows, and text beyond it.
        EXPECT_FALSE(browser->documentTitle().isEmpty());
        EXPECT_TRUE(shown->windowTitle().endsWith(browser->documentTitle()))
            << shown->windowTitle().toStdString();
        EXPECT_GT(browser->toPlainText().size(), 300);
        quillon::testing::SaveScreenshot(*shown, QStringLiteral("help-%1").arg(topic));
    }
    EXPECT_TRUE(boxes.empty());

    // A page that is not there says so, naming it.
    EXPECT_EQ(quillon::ShowHelpPage(QStringLiteral("/nonexistent/help"), 131073), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("/nonexistent/help/131073.html"))) << boxes[0].toStdString();
    tl::SetMessageHook(previous);
    if (window) window->close();
}

} // namespace
