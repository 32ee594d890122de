// CVekColorStatic: a static text in a font and colour of its own, drawn
// word-wrapped on a transparent background, right-aligned when its template
// says so. The text is always plain (never rich text).
//
// Relies on Qt Widgets. Starts in Arial, 14 px, normal weight, black.
#pragma once

#include <QColor>
#include <QLabel>

class CVekColorStatic : public QLabel {
    Q_OBJECT

public:
    explicit CVekColorStatic(const QString& text = QString(), bool alignRight = false);

    // Replaces the font (face, pixel height, weight 100-900) and the colour.
    void SetFont(const QString& face, int height, QColor colour, int weight);
    QColor GetTextColour() const { return m_colour; }

private:
    QColor m_colour;
};
