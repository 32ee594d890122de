// CVekPicHoverButton: a push button drawn by three pictures - normal,
// pressed and while the mouse is over it.
//
// Relies on Qt Widgets. Until SetBitmaps has given it pictures it draws as
// a plain push button with its text, so a language pack or build without
// the pictures still leaves a usable button.
#pragma once

#include <QPixmap>
#include <QPushButton>

class CVekPicHoverButton : public QPushButton {
    Q_OBJECT

public:
    explicit CVekPicHoverButton(const QString& text = QString());

    // Takes the pictures and becomes their size, keeping its position. A
    // null normal picture keeps the plain button.
    void SetBitmaps(const QPixmap& normal, const QPixmap& pressed, const QPixmap& hover, int width,
                    int height);
    bool IsReady() const { return m_ready; }
    bool IsHovering() const { return m_hover; }
    // The picture the button shows in its present state (null when none).
    QPixmap CurrentPicture() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_ready = false;
    bool m_hover = false;
    QPixmap m_normal, m_pressed, m_hoverPicture;
};
