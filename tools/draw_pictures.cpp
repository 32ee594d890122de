// draw_pictures: draws the windowed program's pictures - the application
// icon, the wizard's header strips, the Welcome and About backgrounds and the
// About dialog's picture buttons - with QPainter, in one style: a light
// blue-grey ground, deep blue shapes with a teal accent, and the program's
// emblem (two database drums joined by a turning pair of arrows).
//
// Usage: draw_pictures TROVE_FOLDER
// Writes Quillon.images/ (the program's own pictures) and Trove.images/
// (the picture buttons) under TROVE_FOLDER as <kind>-<id>.png. The output is
// committed; run it again after changing a drawing (the build's target
// "pictures" does). Sizes are those the windows draw the pictures at:
// header strips 58 px high and wider than any window (drawn unscaled, the
// rest is cut off), the Welcome page's ground larger than the page, the
// About ground 650 x 380, its OK button 225 x 35 and its web-site button
// 150 x 36 (scaled to the button).
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

const QColor kDeep(31, 78, 140);
const QColor kTeal(42, 157, 143);
const QColor kGroundTop(250, 252, 255);
const QColor kGroundFoot(220, 230, 242);
const QColor kWhite(255, 255, 255);

// A database drum: a cylinder with two rings, in `colour`.
void Drum(QPainter& p, const QRectF& box, const QColor& colour) {
    const double lid = box.height() * 0.22;
    QLinearGradient side(box.topLeft(), box.topRight());
    side.setColorAt(0, colour.lighter(130));
    side.setColorAt(0.5, colour);
    side.setColorAt(1, colour.darker(130));
    QPainterPath body;
    body.moveTo(box.left(), box.top() + lid / 2);
    body.lineTo(box.left(), box.bottom() - lid / 2);
    body.arcTo(QRectF(box.left(), box.bottom() - lid, box.width(), lid), 180, 180);
    body.lineTo(box.right(), box.top() + lid / 2);
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(side);
    p.drawPath(body);
    p.setBrush(colour.lighter(160));
    p.drawEllipse(QRectF(box.left(), box.top(), box.width(), lid));
    QPen ring(colour.lighter(170), std::max(1.0, box.width() / 28));
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    for (const double at : {0.42, 0.68})
        p.drawArc(QRectF(box.left(), box.top() + box.height() * at - lid / 2, box.width(), lid), 180 * 16,
                  180 * 16);
}

// An arrow head at `tip` pointing along `angle` (degrees, 0 = right).
void ArrowHead(QPainter& p, const QPointF& tip, double angle, double size, const QColor& colour) {
    const double a = angle * M_PI / 180;
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(tip - QPointF(std::cos(a - 0.5) * size, std::sin(a - 0.5) * size));
    head.lineTo(tip - QPointF(std::cos(a + 0.5) * size, std::sin(a + 0.5) * size));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(head);
}

// Two arcs turning round `centre`, each ending in an arrow head: the
// copy that goes both ways.
void TurningArrows(QPainter& p, const QPointF& centre, double radius, const QColor& colour) {
    const double width = std::max(1.5, radius / 3.5);
    QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // Qt's angles run counter-clockwise from three o'clock.
    p.drawArc(circle, 20 * 16, 140 * 16);
    p.drawArc(circle, 200 * 16, 140 * 16);
    const double head = width * 2.6;
    auto onCircle = [&](double degrees) {
        const double a = degrees * M_PI / 180;
        return QPointF(centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a));
    };
    // The heads point along the turn: at angle t (counted upwards) the
    // turn goes towards t + 90, which on the screen (y down) is -(t + 90).
    ArrowHead(p, onCircle(160), -(160 + 90), head, colour);
    ArrowHead(p, onCircle(340), -(340 + 90), head, colour);
}

// The emblem: two drums and the turning arrows between them, in a square.
void Emblem(QPainter& p, const QRectF& square, double alpha = 1.0) {
    p.save();
    p.setOpacity(alpha);
    const double s = square.width();
    Drum(p, QRectF(square.left() + s * 0.02, square.top() + s * 0.30, s * 0.30, s * 0.50), kDeep);
    Drum(p, QRectF(square.left() + s * 0.68, square.top() + s * 0.20, s * 0.30, s * 0.50), kTeal);
    TurningArrows(p, QPointF(square.center().x(), square.top() + s * 0.50), s * 0.17, kDeep.darker(115));
    p.restore();
}

// Header pictograms, drawn in a square.
void SessionsMark(QPainter& p, const QRectF& r) {
    for (int i = 2; i >= 0; --i) {
        const QRectF sheet(r.left() + r.width() * (0.18 + 0.08 * i), r.top() + r.height() * (0.10 + 0.08 * i),
                           r.width() * 0.56, r.height() * 0.68);
        p.setPen(QPen(kDeep, 1.5));
        p.setBrush(i == 0 ? kWhite : kGroundFoot);
        p.drawRoundedRect(sheet, 3, 3);
        if (i == 0) {
            p.setPen(QPen(kTeal, 2));
            for (int line = 1; line <= 4; ++line) {
                const double y = sheet.top() + sheet.height() * line / 5.5;
                p.drawLine(QPointF(sheet.left() + 5, y), QPointF(sheet.right() - 5, y));
            }
        }
    }
}

void DrumWithArrow(QPainter& p, const QRectF& r, bool outwards) {
    Drum(
        p,
        QRectF(r.left() + r.width() * 0.08, r.top() + r.height() * 0.14, r.width() * 0.48, r.height() * 0.72),
        outwards ? kDeep : kTeal);
    const double y = r.center().y() + r.height() * 0.06;
    const double from = outwards ? r.left() + r.width() * 0.62 : r.right() - r.width() * 0.02;
    const double to = outwards ? r.right() - r.width() * 0.02 : r.left() + r.width() * 0.62;
    p.setPen(QPen(outwards ? kTeal : kDeep, r.width() / 12, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(from, y), QPointF(outwards ? to - r.width() * 0.12 : to + r.width() * 0.12, y));
    ArrowHead(p, QPointF(to, y), outwards ? 0 : 180, r.width() * 0.2, outwards ? kTeal : kDeep);
}

void SlidersMark(QPainter& p, const QRectF& r) {
    for (int i = 0; i < 3; ++i) {
        const double y = r.top() + r.height() * (0.22 + 0.28 * i);
        p.setPen(QPen(kDeep, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(r.left() + r.width() * 0.1, y), QPointF(r.right() - r.width() * 0.1, y));
        const double knob = r.left() + r.width() * (0.3 + 0.22 * ((i * 2) % 3));
        p.setPen(QPen(kWhite, 2));
        p.setBrush(kTeal);
        p.drawEllipse(QPointF(knob, y), r.width() * 0.1, r.width() * 0.1);
    }
}

void RunMark(QPainter& p, const QRectF& r) {
    p.setPen(Qt::NoPen);
    p.setBrush(kDeep);
    p.drawEllipse(r.adjusted(r.width() * 0.06, r.height() * 0.06, -r.width() * 0.06, -r.height() * 0.06));
    QPainterPath play;
    play.moveTo(r.left() + r.width() * 0.40, r.top() + r.height() * 0.28);
    play.lineTo(r.left() + r.width() * 0.74, r.center().y());
    play.lineTo(r.left() + r.width() * 0.40, r.bottom() - r.height() * 0.28);
    play.closeSubpath();
    p.setBrush(kWhite);
    p.drawPath(play);
}

void ClockMark(QPainter& p, const QRectF& r) {
    const QRectF face =
        r.adjusted(r.width() * 0.08, r.height() * 0.08, -r.width() * 0.08, -r.height() * 0.08);
    p.setPen(QPen(kDeep, 3));
    p.setBrush(kWhite);
    p.drawEllipse(face);
    p.setPen(QPen(kTeal, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(face.center(), face.center() + QPointF(0, -face.height() * 0.32));
    p.drawLine(face.center(), face.center() + QPointF(face.width() * 0.24, face.height() * 0.1));
}

// The light ground every picture shares, top to foot.
void Ground(QPainter& p, const QRectF& r) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kGroundTop);
    g.setColorAt(1, kGroundFoot);
    p.fillRect(r, g);
}

bool Save(const QImage& image, const QString& path) {
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "draw_pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QImage Canvas(int width, int height, const std::function<void(QPainter&)>& draw) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p);
    return image;
}

// A header strip: the ground, the step's mark centred in the side-button
// column (0..170), a teal rule along the foot.
QImage Header(const std::function<void(QPainter&, const QRectF&)>& mark) {
    return Canvas(1200, 58, [&](QPainter& p) {
        QLinearGradient g(0, 0, 1200, 0);
        g.setColorAt(0, kGroundFoot);
        g.setColorAt(0.15, kGroundTop);
        g.setColorAt(1, kWhite);
        p.fillRect(QRect(0, 0, 1200, 58), g);
        mark(p, QRectF(63, 6, 44, 44));
        p.fillRect(QRect(0, 55, 1200, 3), kTeal);
    });
}

// A picture button: a rounded bar with its caption; `state` 0 normal,
// 1 pressed, 2 under the mouse.
QImage Button(int width, int height, const QString& caption, int state) {
    return Canvas(width, height, [&](QPainter& p) {
        const QColor base = state == 1 ? kDeep.darker(125) : state == 2 ? kDeep.lighter(125) : kDeep;
        QLinearGradient g(0, 0, 0, height);
        g.setColorAt(0, base.lighter(125));
        g.setColorAt(1, base);
        const QRectF bar =
            QRectF(0.5, 0.5, width - 1, height - 1).translated(state == 1 ? 1 : 0, state == 1 ? 1 : 0);
        p.setPen(QPen(kTeal, state == 2 ? 2 : 1));
        p.setBrush(g);
        p.drawRoundedRect(bar.adjusted(0, 0, state == 1 ? -1 : 0, state == 1 ? -1 : 0), height / 4.0,
                          height / 4.0);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        font.setPixelSize(height * 2 / 5);
        p.setFont(font);
        p.setPen(kWhite);
        p.drawText(bar, Qt::AlignCenter, caption);
    });
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_pictures TROVE_FOLDER\n");
        return 2;
    }
    const QString trove = QString::fromLocal8Bit(argv[1]);
    const QString own = trove + QStringLiteral("/Quillon.images/");
    const QString common = trove + QStringLiteral("/Trove.images/");
    QDir().mkpath(own);
    QDir().mkpath(common);
    bool ok = true;

    ok &= Save(Canvas(64, 64, [](QPainter& p) { Emblem(p, QRectF(0, 0, 64, 64)); }), own + "icon-6000.png");

    const std::pair<int, std::function<void(QPainter&, const QRectF&)>> headers[] = {
        {6201, [](QPainter& p, const QRectF& r) { Emblem(p, r); }},
        {6202, SessionsMark},
        {6203, [](QPainter& p, const QRectF& r) { DrumWithArrow(p, r, true); }},
        {6204, [](QPainter& p, const QRectF& r) { DrumWithArrow(p, r, false); }},
        {6205, SlidersMark},
        {6206, RunMark},
        {102, ClockMark},
    };
    for (const auto& [id, mark] : headers)
        ok &= Save(Header(mark), own + QStringLiteral("bitmap-%1.png").arg(id));

    // The Welcome page's ground: larger than the page at any window size
    // the program opens with; the emblem faint at its lower right.
    ok &= Save(Canvas(800, 600,
                      [](QPainter& p) {
                          Ground(p, QRectF(0, 0, 800, 600));
                          Emblem(p, QRectF(380, 230, 220, 220), 0.14);
                      }),
               own + "bitmap-6200.png");
    // The About ground, the dialog's size.
    ok &= Save(Canvas(650, 380,
                      [](QPainter& p) {
                          Ground(p, QRectF(0, 0, 650, 380));
                          Emblem(p, QRectF(470, 120, 160, 160), 0.14);
                          p.fillRect(QRect(0, 0, 650, 4), kTeal);
                      }),
               own + "bitmap-6150.png");

    // The About dialog's buttons: OK (normal 6164, pressed 6165, hover 6163)
    // and the web-site button (normal 6366, pressed 6370, hover 6368).
    const struct {
        int id, width, height, state;
        const char* caption;
    } buttons[] = {
        {6164, 225, 35, 0, "OK"},       {6165, 225, 35, 1, "OK"},       {6163, 225, 35, 2, "OK"},
        {6366, 150, 36, 0, "Web site"}, {6370, 150, 36, 1, "Web site"}, {6368, 150, 36, 2, "Web site"},
    };
    for (const auto& b : buttons)
        ok &= Save(Button(b.width, b.height, QString::fromLatin1(b.caption), b.state),
                   common + QStringLiteral("bitmap-%1.png").arg(b.id));
    return ok ? 0 : 1;
}
