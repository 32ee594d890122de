// CVekWizardHeader: the wizard's header strip.
#include "CVekWizardHeader.h"

#include "CVekColorStatic.h"
#include "WindowResources.h"

#include <QPainter>

namespace {

// Texts start right of the side-button column, as the pages do.
constexpr int kTextLeft = 180;
constexpr int kRightMargin = 8;

} // namespace

CVekWizardHeader::CVekWizardHeader(QWidget* parent)
    : QWidget(parent), m_title(new CVekColorStatic(QStringLiteral("GOOD"))),
      m_description(new CVekColorStatic(QStringLiteral("GOOD"))) {
    m_title->setParent(this);
    m_description->setParent(this);
    m_title->SetFont(QStringLiteral("Tahoma"), 24, QColor(9, 18, 51), 400);
    m_description->SetFont(QStringLiteral("Tahoma"), 14, QColor(1, 20, 94), 700);
    for (CVekColorStatic* text : {m_title, m_description}) {
        text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        text->setWordWrap(true);
    }
    resize(parent ? parent->width() : 0, kHeight);
}

void CVekWizardHeader::resizeEvent(QResizeEvent*) {
    // The title keeps its place; the description takes the width there is,
    // from just below the title to the strip's foot, so two lines of the
    // longest description fit.
    m_title->setGeometry(kTextLeft, 1, 320, 29);
    m_description->setGeometry(kTextLeft, 24, std::max(0, width() - kTextLeft - kRightMargin), kHeight - 24);
}

void CVekWizardHeader::SetTexts(int titleId, int descriptionId) {
    if (titleId) m_title->setText(quillon::LoadWindowString(titleId));
    if (descriptionId) m_description->setText(quillon::LoadWindowString(descriptionId));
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
