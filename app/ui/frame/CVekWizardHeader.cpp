// CVekWizardHeader: the wizard's header strip.
#include "CVekWizardHeader.h"

#include "CVekColorStatic.h"
#include "WindowResources.h"

#include <QPainter>

namespace {

// Texts start right of the side-button column, as the pages do.
constexpr int kTextLeft = 180;
constexpr int kRightMargin = 8;
constexpr int kTitleHeight = 24, kTitleWeight = 400;
constexpr int kDescriptionHeight = 14, kDescriptionWeight = 700;

} // namespace

CVekWizardHeader::CVekWizardHeader(QWidget* parent)
    : QWidget(parent), m_title(new CVekColorStatic(QStringLiteral("GOOD"))),
      m_description(new CVekColorStatic(QStringLiteral("GOOD"))) {
    m_title->setParent(this);
    m_description->setParent(this);
    m_title->SetFont(QStringLiteral("Tahoma"), kTitleHeight, QColor(9, 18, 51), kTitleWeight);
    m_description->SetFont(QStringLiteral("Tahoma"), kDescriptionHeight, QColor(1, 20, 94),
                           kDescriptionWeight);
    for (CVekColorStatic* text : {m_title, m_description}) {
        text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        text->setWordWrap(true);
    }
    resize(parent ? parent->width() : 0, kHeight);
}

void CVekWizardHeader::resizeEvent(QResizeEvent*) {
    // The title keeps its place; the description takes the width there is,
    // from just below the title to just above the strip's foot (the line
    // under the header), so two lines of the longest description fit.
    m_title->setGeometry(kTextLeft, 1, 320, 29);
    m_description->setGeometry(kTextLeft, 24, std::max(0, width() - kTextLeft - kRightMargin), kHeight - 25);
    FitTexts();
}

void CVekWizardHeader::SetTexts(int titleId, int descriptionId) {
    if (titleId) m_title->setText(quillon::LoadWindowString(titleId));
    if (descriptionId) m_description->setText(quillon::LoadWindowString(descriptionId));
    FitTexts();
}

void CVekWizardHeader::FitTexts() {
    // Each text starts from its own size again, so a short text after a
    // long one is not left small; a text that would not fit (another face,
    // a language pack) gets smaller instead of running into the line below.
    m_title->SetFont(m_title->font().family(), kTitleHeight, m_title->GetTextColour(), kTitleWeight);
    m_description->SetFont(m_description->font().family(), kDescriptionHeight, m_description->GetTextColour(),
                           kDescriptionWeight);
    m_title->ShrinkToFit();
    m_description->ShrinkToFit();
}

void CVekWizardHeader::SetBitmap(int bitmapId) {
    m_bitmap = bitmapId ? quillon::LoadWindowBitmap(bitmapId) : QPixmap();
    update();
}

void CVekWizardHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_bitmap.isNull())
        painter.drawPixmap(0, 0, m_bitmap); // unscaled, at the top left
    else
        painter.drawRect(rect().adjusted(-1, -1, 0, 0));
}
