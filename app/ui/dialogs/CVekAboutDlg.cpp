// CVekAboutDlg: texts and pictures set once at start; the buttons go
// through the shell seam.
#include "CVekAboutDlg.h"

#include "CVekAppState.h"
#include "CVekColorStatic.h"
#include "CVekHyperLink.h"
#include "CVekPicHoverButton.h"
#include "ProgramConstants.h"
#include "QtText.h"
#include "ShellSeams.h"
#include "WindowResources.h"

#include <QKeyEvent>
#include <QPainter>

namespace {

// Control identifiers of template 2550, with the resource numbers that OnInitDialog passes to
// LoadWindowIcon and LoadWindowBitmap for the window icon and the background picture.
enum : int {
    kMakerLine = 2551,
    kVersionLabel = 2560,
    kVersionValue = 2561,
    kSiteLink = 2562,
    kMailLink = 2563,
    kOkButton = 2567,
    kSiteButton = 2869,
    kWarning = 2911,
    kTitle = 2912,
    kIcon = 6000,
    kBackground = 6150,
};

// The background picture's size, which the template's size matches.
constexpr int kBackgroundWidth = 650;
// paintEvent draws the background at exactly this size from the top-left corner, whatever the
// picture's own size.
constexpr int kBackgroundHeight = 380;

} // namespace

CVekAboutDlg::CVekAboutDlg(QWidget* parent, CVekAppState* state)
    : CVekDialog(kTemplateId, parent), m_state(state) {}

// Only the first tag found is removed, and "x86 " is tried before "x64 ". The trailing space
// belongs to the tag, so "A x64 B" becomes "A B" with no double space. A title without either tag
// comes back unchanged.
QString CVekAboutDlg::ProductTitleWithoutTag() {
    QString title = QString::fromUtf16(quillon::kProductTitle);
    for (const QString& tag : {QStringLiteral("x86 "), QStringLiteral("x64 ")}) {
        const qsizetype at = title.indexOf(tag);
        if (at >= 0) {
            title.remove(at, tag.size());
            break;
        }
    }
    return title;
}

// The base call comes first, so the template's controls exist before they are looked up. A control
// that is missing or of another type is skipped. The method returns true whatever the base call
// returned.
bool CVekAboutDlg::OnInitDialog() {
    CVekDialog::OnInitDialog();
    const QIcon icon = quillon::LoadWindowIcon(kIcon);
    if (!icon.isNull()) setWindowIcon(icon);
    // When the picture cannot be loaded, the pixmap is null and paintEvent draws nothing.
    m_background = quillon::LoadWindowBitmap(kBackground);

    // The static shows its text plain, so the title's "&" stays one "&".
    if (auto* title = GetDlgItemAs<CVekColorStatic>(kTitle)) {
        title->setText(ProductTitleWithoutTag());
        title->SetFont(QStringLiteral("Tahoma"), 28, title->GetTextColour(), 800);
    }
    // The site button's pictures are sized to the button itself, while the OK button's pictures
    // are given a fixed size of 225 by 35.
    if (auto* site = GetDlgItemAs<CVekPicHoverButton>(kSiteButton)) {
        site->SetBitmaps(quillon::LoadWindowBitmap(6366), quillon::LoadWindowBitmap(6370),
                         quillon::LoadWindowBitmap(6368), site->width(), site->height());
    }
    if (auto* ok = GetDlgItemAs<CVekPicHoverButton>(kOkButton)) {
        ok->SetBitmaps(quillon::LoadWindowBitmap(6164), quillon::LoadWindowBitmap(6165),
                       quillon::LoadWindowBitmap(6163), 225, 35);
    }
    setWindowTitle(quillon::ProgramCaption());
    SetDlgItemText(kVersionValue, QString::fromUtf16(quillon::kVersionText));
    if (auto* mail = GetDlgItemAs<CVekHyperLink>(kMailLink))
        mail->SetURL(QStringLiteral("mailto:") + QString::fromUtf16(quillon::kSupportMail));
    if (auto* link = GetDlgItemAs<CVekHyperLink>(kSiteLink)) {
        // Without a state the language is empty, so the link becomes "<site>?<stem>_"; with the
        // language "German" it becomes "<site>?<stem>_German".
        const QString language = m_state != nullptr ? quillon::ToQString(m_state->Language) : QString();
        link->SetURL(QString::fromUtf16(quillon::kMakerSite) + QLatin1Char('?') +
                     QStringLiteral("%1_%2").arg(QString::fromUtf16(quillon::kProgramStem), language));
    }
    return true;
}

bool CVekAboutDlg::OnCommand(int id, int code) {
    if (code == BN_CLICKED && id == kSiteButton) {
        // The picture button opens the bare site address, without the stem and language query that
        // the hyperlink carries.
        quillon::ShellOpen(QString::fromUtf16(quillon::kMakerSite));
        return true;
    }
    if (code == BN_CLICKED && id == kOkButton) {
        EndDialog(IDOK);
        return true;
    }
    return CVekDialog::OnCommand(id, code);
}

bool CVekAboutDlg::PreTranslateMessage(QKeyEvent* event) {
    // F1 shows the help and the key goes on as usual.
    if (event->key() == Qt::Key_F1)
        quillon::ShowHelp(m_state != nullptr ? quillon::ToQString(m_state->HelpFile) : QString(), kHelpTopic);
    return CVekDialog::PreTranslateMessage(event);
}

// The picture is drawn before the base paint handler runs.
void CVekAboutDlg::paintEvent(QPaintEvent* event) {
    if (!m_background.isNull()) {
        QPainter painter(this);
        painter.drawPixmap(0, 0, kBackgroundWidth, kBackgroundHeight, m_background);
    }
    CVekDialog::paintEvent(event);
}
