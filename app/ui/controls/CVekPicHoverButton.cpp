// CVekPicHoverButton: the state picks the picture; hovering comes from the
// enter and leave events.
#include "CVekPicHoverButton.h"

#include <QEnterEvent>
#include <QPainter>

CVekPicHoverButton::CVekPicHoverButton(const QString& text) : QPushButton(text) {
    setAttribute(Qt::WA_Hover);
}

// Clears readiness first, so a null normal picture sends the button back to plain drawing. Missing
// pressed or hover pictures fall back to the normal one. All pictures are scaled to exactly width
// by height, ignoring aspect ratio, and the button is resized to that size.
void CVekPicHoverButton::SetBitmaps(const QPixmap& normal, const QPixmap& pressed, const QPixmap& hover,
                                    int width, int height) {
    m_ready = false;
    if (normal.isNull()) return;
    m_normal = normal.scaled(width, height);
    m_pressed = pressed.isNull() ? m_normal : pressed.scaled(width, height);
    m_hoverPicture = hover.isNull() ? m_normal : hover.scaled(width, height);
    resize(width, height);
    m_ready = true;
    update();
}

// The pressed picture wins over the hover picture; null is returned until pictures are set.
QPixmap CVekPicHoverButton::CurrentPicture() const {
    if (!m_ready) return QPixmap();
    if (isDown()) return m_pressed;
    return m_hover ? m_hoverPicture : m_normal;
}

// Once pictures are set, only the picture is drawn at the top-left corner, with no frame or text.
void CVekPicHoverButton::paintEvent(QPaintEvent* event) {
    if (!m_ready) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, CurrentPicture());
}

// Sets the flag and calls update, so the next paint picks the hover picture.
void CVekPicHoverButton::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QPushButton::enterEvent(event);
}

void CVekPicHoverButton::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QPushButton::leaveEvent(event);
}
