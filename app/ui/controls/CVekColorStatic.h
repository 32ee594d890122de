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
    // Makes the font smaller, a pixel at a time from its present height and
    // never below `smallest`, until the whole text fits the label's present
    // rectangle as the label lays it out (wrapped when it wraps). The label
    // keeps its place: a text longer than the layout planned for (another
    // face, a language pack) is shown whole rather than cut.
    void ShrinkToFit(int smallest = 9);
    // Whether the whole text fits the label's present rectangle.
    bool TextFits() const;
    QColor GetTextColour() const { return m_colour; }

private:
    QColor m_colour;
};
