// CVekHyperLink: state flags drive the palette; the open goes through the
// shell seam and a failure through the message hook.
#include "CVekHyperLink.h"

#include "MessageHook.h"
#include "ProgramConstants.h"
#include "QtText.h"
#include "ShellSeams.h"
#include "WindowResources.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

// The three colours that TextColour chooses between.
const QColor CVekHyperLink::kLinkColour(0, 0, 255);
const QColor CVekHyperLink::kVisitedColour(128, 0, 128);
const QColor CVekHyperLink::kHoverColour(255, 0, 0);

namespace {

// The text a link without an address of its own carries.
const QString kReadMore = QStringLiteral("Read more...");
// Open results above this are successes.
constexpr int kOpenFailedLimit = 32;

} // namespace

// Calling Repaint here gives the link its unvisited colour before any event arrives.
CVekHyperLink::CVekHyperLink(const QString& text) : QLabel(text) {
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    Repaint();
}

// Hovering (with OptionHighlight) takes priority over focus, and focus over visited. So a visited
// link draws blue while it has focus, and red while hovered with highlight on.
QColor CVekHyperLink::TextColour() const {
    if (m_hover && (m_options & OptionHighlight) != 0) return kHoverColour;
    if (m_focus) return kLinkColour;
    return m_visited ? kVisitedColour : kLinkColour;
}

// Applies the colour through the palette and schedules a redraw.
void CVekHyperLink::Repaint() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, TextColour());
    setPalette(p);
    update();
}

// Runs once, on the first show or the first Open, whichever comes first. An empty address takes
// the text, and an empty text then shows the address. After that it applies the underline, cursor,
// tooltip and size from the options.
void CVekHyperLink::Attach() {
    m_attached = true;
    if (m_url.isEmpty()) m_url = text();
    if (text().isEmpty()) setText(m_url);
    QFont f = font();
    f.setUnderline((m_options & OptionUnderline) != 0);
    setFont(f);
    if ((m_options & OptionNoHandCursor) == 0) setCursor(Qt::PointingHandCursor);
    setToolTip(m_url);
    SizeToText();
}

// Does nothing without OptionSizeToText. The width is the single-line text width plus the frame. A
// centred link keeps its centre, a right-aligned one keeps its right edge, and any other keeps its
// left edge. For example, a right edge at 199 and a width of 80 give a left edge of 120.
void CVekHyperLink::SizeToText() {
    if ((m_options & OptionSizeToText) == 0) return;
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    const QSize frame = size() - contentsRect().size();
    QRect r = geometry();
    const int width = text.width() + frame.width();
    if ((alignment() & Qt::AlignHCenter) != 0)
        r.setLeft(r.center().x() - width / 2);
    else if ((alignment() & Qt::AlignRight) != 0)
        r.setLeft(r.right() + 1 - width);
    r.setWidth(width);
    r.setHeight(text.height() + frame.height());
    setGeometry(r);
    update();
}

// Before Attach has run, this only stores the address and tooltip; resizing waits until Attach.
void CVekHyperLink::SetURL(const QString& url) {
    m_url = url;
    setToolTip(m_url);
    if (m_attached) SizeToText();
}

// Codes not listed here produce a message that shows the number itself.
QString CVekHyperLink::OpenErrorText(int code) {
    switch (code) {
    case 0:
        return QStringLiteral("The operating system is out\nof memory or resources.");
    case 2:
        return QStringLiteral("The specified file was not found.");
    case 3:
        return QStringLiteral("The specified path was not found.");
    case 5:
        return QStringLiteral("The operating system denied\naccess to the specified file.");
    case 8:
        return QStringLiteral("There was not enough memory to complete the operation.");
    case 11:
        return QStringLiteral("The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
    case 26:
        return QStringLiteral("A sharing violation occurred. ");
    case 27:
        return QStringLiteral("The filename association is\nincomplete or invalid.");
    case 28:
        return QStringLiteral("The DDE transaction could not\nbe completed because the request timed out.");
    case 29:
        return QStringLiteral("The DDE transaction failed.");
    case 30:
        return QStringLiteral("The DDE transaction could not\nbe completed because other DDE "
                              "transactions\nwere being processed.");
    case 31:
        return QStringLiteral("There is no application associated\nwith the given filename extension.");
    case 32:
        return QStringLiteral("The specified dynamic-link library was not found.");
    default:
        return QStringLiteral("Unknown Error (%1) occurred.").arg(code);
    }
}

// An address exactly equal to kReadMore is replaced by the product page. A result above
// kOpenFailedLimit counts as success and marks the link visited. Any other result beeps and shows
// the reason for that code.
bool CVekHyperLink::Open() {
    if (!m_attached) Attach();
    const QString address = m_url == kReadMore ? QString::fromUtf16(quillon::kProductPage) : m_url;
    const int result = quillon::ShellOpen(address);
    if (result > kOpenFailedLimit) {
        m_visited = true;
        Repaint();
        return true;
    }
    QApplication::beep();
    const CString caption = quillon::ProgramCaptionText();
    // The owner travels as the window's widget (the hook's opaque handle).
    tl::MessageBox(static_cast<HWND>(window()),
                   quillon::FromQString(QStringLiteral("Can't open link:\n\n") + OpenErrorText(result)),
                   caption, tl::MB_ICONWARNING);
    return false;
}

// Attaches before the base show so the size and font are set before the first paint.
void CVekHyperLink::showEvent(QShowEvent* event) {
    if (!m_attached) Attach();
    QLabel::showEvent(event);
}

void CVekHyperLink::enterEvent(QEnterEvent* event) {
    m_hover = true;
    Repaint();
    QLabel::enterEvent(event);
}

void CVekHyperLink::leaveEvent(QEvent* event) {
    m_hover = false;
    Repaint();
    QLabel::leaveEvent(event);
}

void CVekHyperLink::focusInEvent(QFocusEvent* event) {
    m_focus = true;
    Repaint();
    QLabel::focusInEvent(event);
}

// Losing focus also clears the hover state, so the link drops back to its visited or unvisited
// colour.
void CVekHyperLink::focusOutEvent(QFocusEvent* event) {
    m_focus = false;
    m_hover = false;
    Repaint();
    QLabel::focusOutEvent(event);
}

// Other buttons go to QLabel. A left press may take focus and may open the link, depending on the
// options, and always sets m_focus so the release that follows can open it.
void CVekHyperLink::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
    if ((m_options & OptionFocusOnClick) != 0) setFocus(Qt::MouseFocusReason);
    if ((m_options & OptionOpenOnPress) != 0) Open();
    m_focus = true;
    Repaint();
}

// A left release opens the link only if press-opening is off and m_focus is set, which happens
// after any left press or while the link has keyboard focus.
void CVekHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mouseReleaseEvent(event);
    if (m_focus && (m_options & OptionOpenOnPress) == 0) Open();
}

// Space opens the link whether or not it was already visited; every other key goes to QLabel.
void CVekHyperLink::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        Open();
        return;
    }
    QLabel::keyPressEvent(event);
}
