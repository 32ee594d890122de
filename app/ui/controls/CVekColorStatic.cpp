// CVekColorStatic: font and colour through the palette, so the label draws
// itself.
#include "CVekColorStatic.h"

// Turning off background fill and setting a translucent background lets the parent show through
// around the text.
CVekColorStatic::CVekColorStatic(const QString& text, bool alignRight) : QLabel(text) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment((alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    SetFont(QStringLiteral("Arial"), 14, QColor(0, 0, 0), 400);
}

// The height is in pixels. The colour is kept in m_colour for GetTextColour and applied as the
// palette's WindowText, which is what the label draws its text with.
void CVekColorStatic::SetFont(const QString& face, int height, QColor colour, int weight) {
    QFont f(face);
    f.setPixelSize(height);
    f.setWeight(static_cast<QFont::Weight>(weight));
    setFont(f);
    m_colour = colour;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}

bool CVekColorStatic::TextFits() const {
    const QRect room = contentsRect();
    // Measures with the label's own alignment and wrap setting, so the check matches how the label
    // actually lays out its text.
    const int flags = static_cast<int>(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
    const QRect need = fontMetrics().boundingRect(room, flags, text());
    return need.width() <= room.width() && need.height() <= room.height();
}

// Each step reapplies the font, so the next TextFits call measures with the reduced size. The loop
// ends when the text fits or when the size reaches smallest.
void CVekColorStatic::ShrinkToFit(int smallest) {
    QFont f = font();
    while (!TextFits() && f.pixelSize() > smallest) {
        f.setPixelSize(f.pixelSize() - 1);
        setFont(f);
    }
}
