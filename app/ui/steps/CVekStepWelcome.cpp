// CVekStepWelcome: the Welcome step (see the header).
#include "CVekStepWelcome.h"

#include "CVekColorStatic.h"
#include "CVekHyperLink.h"
#include "ProgramConstants.h"
#include "ShellSeams.h"
#include "WindowResources.h"

#include <QPainter>

namespace {

// The text height and weight one static gets from CVekColorStatic::SetFont; the font face is not
// stored here but taken from the step's own font when the dialog starts.
struct StaticFont {
    int id;
    int height;
    int weight;
};
// The product name is drawn larger and at weight 700, the two text blocks at 18 and 400; an id
// whose control is not a CVekColorStatic is skipped by the loop in OnInitDialog.
constexpr StaticFont kFonts[] = {
    {CVekStepWelcome::IDC_PRODUCT_NAME, 32, 700},
    {CVekStepWelcome::IDC_DESCRIPTION, 18, 400},
    {CVekStepWelcome::IDC_FEATURES, 18, 400},
};

} // namespace

CVekStepWelcome::CVekStepWelcome(CVekAppState* state, QWidget* parent)
    : WizardTableStep(quillon::WizardStepKind::Welcome, state, parent) {}

// Ampersands are doubled first, then the platform words are removed, so "A & B x64 Tool" becomes
// "A && B Tool".
QString CVekStepWelcome::ProductNameText(const QString& title) {
    QString text = title;
    text.replace(QStringLiteral("&"), QStringLiteral("&&"));
    text.remove(QStringLiteral("x86 "));
    text.remove(QStringLiteral("x64 "));
    return text;
}

bool CVekStepWelcome::OnInitDialog() {
    const bool result = WizardTableStep::OnInitDialog();
    // A null pixmap here (no such bitmap) makes paintEvent skip the picture.
    m_background = quillon::LoadWindowBitmap(kBackgroundBitmapId);
    // The static shows the template form: "&&" stands for one "&".
    SetDlgItemText(IDC_PRODUCT_NAME, StaticText(ProductNameText(QString::fromUtf16(quillon::kProductTitle))));
    const QString face = font().family();
    for (const StaticFont& entry : kFonts)
        if (auto* text = GetDlgItemAs<CVekColorStatic>(entry.id)) {
            text->SetFont(face, entry.height, Qt::black, entry.weight);
            // Run after SetFont so the control is sized for the new font, not the template's.
            text->ShrinkToFit();
        }
    if (auto* link = GetDlgItemAs<CVekHyperLink>(IDC_LINK)) {
        // The maker's site; the link shows its address.
        const QString site = QString::fromUtf16(quillon::kMakerSite);
        link->setText(site);
        link->SetURL(site);
    }
    return result;
}

// The picture is painted before the base class paints, so the base's drawing lands on top of it.
void CVekStepWelcome::paintEvent(QPaintEvent* event) {
    if (!m_background.isNull()) {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_background); // unscaled, from the top left
    }
    WizardTableStep::paintEvent(event);
}
