// CVekHyperLink: a static text that opens an address when clicked, drawn in
// the link colours: blue when not yet opened or when focused, purple once
// opened, red while the mouse is over it (with OptionHighlight).
//
// Relies on Qt Widgets and ShellSeams (the address is opened through the
// replaceable open function). A link whose address is exactly "Read more..."
// (a link given no address of its own) opens the product page. A failed open
// beeps and shows "Can't open link:" with the reason through the message
// hook. User-interface thread only.
#pragma once

#include <QColor>
#include <QLabel>

class CVekHyperLink : public QLabel {
    Q_OBJECT

public:
    enum Option {
        OptionUnderline = 1,   // underline the text
        OptionHighlight = 2,   // red while the mouse is over the link
        OptionSizeToText = 4,  // the control takes its text's size
        OptionOpenOnPress = 8, // open on button down, else on button up
        OptionFocusOnClick = 16,
        OptionNoHandCursor = 32,
    };
    static constexpr int kDefaultOptions =
        OptionUnderline | OptionHighlight | OptionSizeToText | OptionFocusOnClick;
    static const QColor kLinkColour, kVisitedColour, kHoverColour;

    explicit CVekHyperLink(const QString& text = QString());

    // Stores the address; shown as the tooltip, and the control refits its
    // text when it is visible.
    void SetURL(const QString& url);
    QString GetURL() const { return m_url; }
    void SetOptions(int options) { m_options = options; }
    int GetOptions() const { return m_options; }
    bool IsVisited() const { return m_visited; }
    bool IsHovering() const { return m_hover; }
    // The colour of the present state.
    QColor TextColour() const;
    // Opens the address; true when it opened (the link is then visited).
    bool Open();

    // The text of an open's failure code.
    static QString OpenErrorText(int code);

protected:
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Attach();
    void SizeToText();
    void Repaint();

    int m_options = kDefaultOptions;
    bool m_attached = false;
    bool m_focus = false;
    bool m_hover = false;
    bool m_visited = false;
    QString m_url;
};
