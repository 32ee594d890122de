// HelpWindow: the help pages in a window of the program's own (see
// HelpWindow.h). Chosen over the desktop's browser: it works on a machine
// without one, and a missing page is seen here, not lost in another program.
#include "HelpWindow.h"

#include "MessageHook.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace quillon {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 560;

class HelpWindow : public QWidget {
public:
    HelpWindow() : QWidget(nullptr, Qt::Window) {
        setObjectName(QStringLiteral("helpWindow"));
        setAttribute(Qt::WA_DeleteOnClose);
        m_browser = new QTextBrowser(this);
        m_browser->setObjectName(QStringLiteral("helpBrowser"));
        // Addresses outside the help folder go to the user's browser.
        m_browser->setOpenExternalLinks(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_browser);
        connect(m_browser, &QTextBrowser::sourceChanged, this, [this] { UpdateTitle(); });
        resize(kWidth, kHeight);
    }

    void Show(const QString& page) {
        m_browser->setSource(QUrl::fromLocalFile(page));
        UpdateTitle();
        show();
        raise();
        activateWindow();
    }

private:
    void UpdateTitle() {
        const QString title = m_browser->documentTitle();
        setWindowTitle(title.isEmpty() ? ProgramCaption() : ProgramCaption() + QStringLiteral(" - ") + title);
    }

    QTextBrowser* m_browser;
};

QPointer<HelpWindow>& TheWindow() {
    static QPointer<HelpWindow> window;
    return window;
}

} // namespace

QString HelpPagePath(const QString& helpFolder, int topic) {
    return helpFolder + QStringLiteral("/%1.html").arg(topic);
}

QWidget* ShowHelpPage(const QString& helpFolder, int topic) {
    const QString page = HelpPagePath(helpFolder, topic);
    if (helpFolder.isEmpty() || !QFileInfo(page).isFile()) {
        const QString text = QStringLiteral("The help page of this window cannot be found:\n%1").arg(page);
        tl::MessageBox(static_cast<QWidget*>(QApplication::activeWindow()), FromQString(text),
                       ProgramCaptionText(), tl::MB_OK | tl::MB_ICONWARNING);
        return nullptr;
    }
    if (!TheWindow()) TheWindow() = new HelpWindow;
    TheWindow()->Show(page);
    return TheWindow();
}

} // namespace quillon
