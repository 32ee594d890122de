// CVekWizardHeader: the strip above the wizard's pages - the shown step's
// bitmap with its title and description over it.
//
// Relies on CVekColorStatic for the two texts and WindowResources for the
// bitmap and texts. Guarantees: the description wraps inside the header and
// reaches to its right edge less a margin, so the longest step description
// is not cut; without a bitmap the header draws a plain frame. User-interface
// thread only.
#pragma once

#include <QPixmap>
#include <QWidget>

class CVekColorStatic;

class CVekWizardHeader : public QWidget {
    Q_OBJECT

public:
    // The header's height in pixels: the separator lies below it.
    static constexpr int kHeight = 58;

    explicit CVekWizardHeader(QWidget* parent = nullptr);

    // String ids; 0 leaves the text as it is.
    void SetTexts(int titleId, int descriptionId);
    // A bitmap id; 0 or an id no library has clears the bitmap.
    void SetBitmap(int bitmapId);

    CVekColorStatic* GetTitle() const { return m_title; }
    CVekColorStatic* GetDescription() const { return m_description; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Each text at its own size, or smaller where it would not fit.
    void FitTexts();
    QPixmap m_bitmap;
    CVekColorStatic* m_title;
    CVekColorStatic* m_description;
};
