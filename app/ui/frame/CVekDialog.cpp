// CVekDialog: widgets from a template, the dialog vocabulary over Qt's
// signals, and the key filter behind PreTranslateMessage.
#include "CVekDialog.h"

#include "CVekColorStatic.h"
#include "CVekHyperLink.h"
#include "CVekPicHoverButton.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTextEdit>
#include <QTreeWidget>

using quillon::DialogControl;

namespace {

// Gives a control with template id N the object name "id<N>" (id 7 gives "id7"); GetDlgItem and
// FindByIdPath search for the same text, so all three must agree.
QString IdName(int id) {
    return QStringLiteral("id%1").arg(id);
}

} // namespace

// One filter on the application sees each key press before its receiver
// and offers it to the CVekDialogs around the receiver, innermost first.
// A key press that its receiver ignores travels on to the parent as the
// same event object; it was offered already, so it is not offered again.
class PreTranslateFilter : public QObject {
public:
    // Every CVekDialog constructor calls this. The static QPointer lets only the first call make
    // the filter, parented to the application so it lives as long as qApp; if the filter is
    // destroyed the pointer turns null and the next dialog installs a new one. Without an
    // application object nothing is installed.
    static void Install() {
        static QPointer<PreTranslateFilter> installed;
        if (installed == nullptr && qApp != nullptr) {
            installed = new PreTranslateFilter(qApp);
            qApp->installEventFilter(installed);
        }
    }

protected:
    // Returning true stops the key press before its receiver; that happens only when some dialog's
    // PreTranslateMessage consumed it.
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            // A release ends the press, so the remembered pointer is cleared; a later press that
            // happens to reuse the same address is then offered again.
            if (event->type() == QEvent::KeyRelease) m_offered = nullptr;
            return false;
        }
        // m_offered is only compared, never dereferenced. The same event object reaching the
        // parent's filter call is skipped here, and receivers that are not widgets are never
        // offered.
        if (event == m_offered || !receiver->isWidgetType()) return false;
        m_offered = event;
        // The walk visits the receiver's ancestors and stops after the first window, including it.
        // Example: a key in an edit on a page inside a dialog is offered to the page, then to the
        // dialog, but not to the main window behind a modal dialog.
        for (QWidget* w = static_cast<QWidget*>(receiver); w != nullptr; w = w->parentWidget()) {
            if (auto* dialog = qobject_cast<CVekDialog*>(w)) {
                if (dialog->PreTranslateMessage(static_cast<QKeyEvent*>(event))) return true;
            }
            if (w->isWindow()) break;
        }
        return false;
    }

private:
    using QObject::QObject;
    const QEvent* m_offered = nullptr;
};

// Template 0 and no parent; Create can supply both later.
CVekDialog::CVekDialog() : CVekDialog(0, nullptr) {}

CVekDialog::CVekDialog(int templateId, QWidget* parent)
    : QDialog(parent), m_templateId(templateId), m_parent(parent) {
    PreTranslateFilter::Install();
}

CVekDialog::~CVekDialog() = default;

// Example: "Save && E&xit" gives "Save & Exit"; a trailing single "&" is dropped with nothing
// after it.
QString CVekDialog::StaticText(const QString& templateText) {
    QString out;
    out.reserve(templateText.size());
    for (qsizetype i = 0; i < templateText.size(); ++i) {
        if (templateText[i] == u'&') {
            if (i + 1 < templateText.size() && templateText[i + 1] == u'&') {
                out += u'&';
                ++i;
            }
            continue;
        }
        out += templateText[i];
    }
    return out;
}

bool CVekDialog::Build() {
    // Building happens once, so a second DoModal or a Create after DoModal reuses the same widgets
    // and template.
    if (m_built) return true;
    m_template = quillon::WindowLibrary().LoadTemplate(static_cast<unsigned>(m_templateId));
    // A null template means no library has this id; DoModal then returns -1 and Create false.
    if (m_template == nullptr) return false;
    setObjectName(QStringLiteral("dlg%1").arg(m_templateId));
    if (!m_template->caption.empty()) setWindowTitle(QString::fromStdString(m_template->caption));
    // The template's point size at 96 dpi, in the desktop's own face: the
    // base units are fixed, so only the glyphs come from the font.
    QFont font = QApplication::font();
    // Points to pixels at 96 dpi, rounded to nearest (36 is half of 72). Example: 8 pt gives (768
    // + 36) / 72 = 11 px.
    font.setPixelSize((m_template->fontSize * 96 + 36) / 72);
    setFont(font);
    // Example: a 200 x 100 dlu template gives 200 * 6 / 4 = 300 px by 100 * 13 / 8 = 162 px (the
    // division truncates).
    const QSize size(DluToPixelsX(m_template->width), DluToPixelsY(m_template->height));
    // A page keeps a resizable size for its owner; only a top-level dialog gets a fixed size and a
    // frame decided by the caption bit. m_page must be set before Build for this choice.
    if (m_page) {
        resize(size);
    } else {
        setFixedSize(size);
        // A window without a title bar in its template gets none here.
        setWindowFlag(Qt::FramelessWindowHint, (m_template->style & quillon::StyleCaption) == 0);
    }

    // Tracks whether a default button was taken, so a second button marked default in the template
    // stays a plain button.
    bool haveDefault = false;
    std::vector<QWidget*> groupBoxes;
    for (const DialogControl& control : m_template->controls) {
        QWidget* widget = CreateControl(control);
        // A control whose class CreateControl does not know is skipped, so GetDlgItem finds
        // nothing for its id.
        if (widget == nullptr) continue;
        // Parenting to the dialog makes each control a direct child, which GetDlgItem requires,
        // and hands its ownership to the dialog.
        widget->setParent(this);
        if (control.id != -1) widget->setObjectName(IdName(control.id));
        int height = DluToPixelsY(control.height);
        // A combo box's template height includes its drop-down list; the
        // box itself is one line high.
        if (auto* box = qobject_cast<QComboBox*>(widget)) height = std::min(height, box->sizeHint().height());
        widget->setGeometry(DluToPixelsX(control.x), DluToPixelsY(control.y), DluToPixelsX(control.width),
                            height);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            // Only the template's default button answers Enter; a button
            // that takes the focus does not become the default.
            button->setAutoDefault(false);
            const bool isDefault = (control.style & quillon::StyleDefault) != 0 && !haveDefault;
            button->setDefault(isDefault);
            haveDefault = haveDefault || isDefault;
        }
        if (qobject_cast<QGroupBox*>(widget) != nullptr) groupBoxes.push_back(widget);
        // Tab-stop controls get StrongFocus; the others keep whatever policy their widget had, so
        // the bit only adds focus, never removes it.
        widget->setEnabled((control.style & quillon::StyleDisabled) == 0);
        widget->setFocusPolicy((control.style & quillon::StyleTabStop) != 0 ? Qt::StrongFocus
                                                                            : widget->focusPolicy());
        if ((control.style & quillon::StyleHidden) != 0) widget->hide();
        // Wired after the widget got its template text, so building fires no EN_CHANGE or other
        // notification.
        Connect(widget, control.id);
    }
    // A group box is a frame drawn around controls that are its siblings;
    // kept below them so it never covers them.
    for (QWidget* box : groupBoxes)
        box->lower();
    m_built = true;
    return true;
}

QWidget* CVekDialog::CreateControl(const DialogControl& control) {
    const std::string& kind = control.className;
    const QString text = QString::fromStdString(control.text);
    const std::uint32_t style = control.style;
    // When both bits are set, centring wins over right alignment.
    const Qt::Alignment align = (style & quillon::StyleCenter) != 0  ? Qt::AlignHCenter
                                : (style & quillon::StyleRight) != 0 ? Qt::AlignRight
                                                                     : Qt::AlignLeft;
    if (kind == "Button") {
        // The bits are tested in this order; a Button with none of them becomes a push button.
        // Only the group box title is passed through StaticText; the other buttons keep "&" for
        // Qt's access keys.
        if ((style & quillon::StyleGroupBox) != 0) {
            auto* box = new QGroupBox(StaticText(text));
            box->setFocusPolicy(Qt::NoFocus);
            return box;
        }
        if ((style & quillon::StyleCheckBox) != 0) return new QCheckBox(text);
        if ((style & quillon::StyleRadio) != 0) return new QRadioButton(text);
        return new QPushButton(text);
    }
    if (kind == "Edit" || kind == "RichEdit") {
        // A RichEdit always becomes a plain multi-line editor, so it shows and returns plain text
        // only.
        if ((style & quillon::StyleMultiLine) != 0 || kind == "RichEdit") {
            auto* edit = new QPlainTextEdit;
            edit->setPlainText(text);
            edit->setReadOnly((style & quillon::StyleReadOnly) != 0);
            // Without the vertical-scroll bit the editor never shows a vertical scroll bar, even
            // when the text overflows.
            edit->setVerticalScrollBarPolicy((style & quillon::StyleVScroll) != 0 ? Qt::ScrollBarAsNeeded
                                                                                  : Qt::ScrollBarAlwaysOff);
            return edit;
        }
        auto* edit = new QLineEdit(text);
        edit->setReadOnly((style & quillon::StyleReadOnly) != 0);
        if ((style & quillon::StylePassword) != 0) edit->setEchoMode(QLineEdit::Password);
        edit->setAlignment(align | Qt::AlignVCenter);
        return edit;
    }
    if (kind == "Static") {
        auto* label = new QLabel;
        label->setTextFormat(Qt::PlainText);
        // A bitmap static gets no text from the template and stays an empty label.
        if ((style & quillon::StyleBitmap) == 0) {
            label->setText(StaticText(text));
            label->setWordWrap(true);
            label->setAlignment(align | Qt::AlignTop);
        }
        return label;
    }
    if (kind == "ColorStatic")
        return new CVekColorStatic(StaticText(text), (style & quillon::StyleRight) != 0);
    if (kind == "HyperLink") return new CVekHyperLink(StaticText(text));
    if (kind == "PicHoverButton") return new CVekPicHoverButton(text);
    if (kind == "ComboBox") {
        auto* box = new QComboBox;
        const bool editable = (style & quillon::StyleDropDown) != 0;
        box->setEditable(editable);
        // What the user types is the box's text, never a new entry.
        box->setInsertPolicy(QComboBox::NoInsert);
        return box;
    }
    if (kind == "ListBox") return new QListWidget;
    // A TreeView shows branch decorations and no header; a ListView is flat and keeps its header.
    if (kind == "ListView" || kind == "TreeView") {
        auto* tree = new QTreeWidget;
        tree->setRootIsDecorated(kind == "TreeView");
        tree->setHeaderHidden(kind == "TreeView");
        return tree;
    }
    if (kind == "Progress") {
        auto* bar = new QProgressBar;
        // Starts empty on a 0 to 100 range with no percentage text, whatever the template holds.
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }
    if (kind == "UpDown") return new QSpinBox;
    if (kind == "DateTime") return new QDateTimeEdit;
    if (kind == "Tab") return new QTabBar;
    if (kind == "Slider") return new QSlider(Qt::Horizontal);
    // The template reader accepts only the classes above.
    return nullptr;
}

void CVekDialog::Connect(QWidget* widget, int id) {
    // Controls with id -1 send no notifications at all.
    if (id == -1) return;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        connect(button, &QAbstractButton::clicked, this, [this, id] { Notify(id, BN_CLICKED); });
    } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
        // activated fires only when the user chooses, so setCurrentIndex from UpdateData sends no
        // CBN_SELCHANGE. Only an editable box has a line edit, and textEdited likewise ignores
        // changes made from code.
        connect(box, &QComboBox::activated, this, [this, id] { Notify(id, CBN_SELCHANGE); });
        if (box->lineEdit() != nullptr)
            connect(box->lineEdit(), &QLineEdit::textEdited, this,
                    [this, id] { Notify(id, CBN_EDITCHANGE); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // textChanged, currentRowChanged and valueChanged also fire for changes made from code, so
        // SetDlgItemText or UpdateData(false) reaches OnCommand with EN_CHANGE or the selection
        // code.
        connect(edit, &QLineEdit::textChanged, this, [this, id] { Notify(id, EN_CHANGE); });
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
        connect(text, &QPlainTextEdit::textChanged, this, [this, id] { Notify(id, EN_CHANGE); });
    } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
        connect(list, &QListWidget::currentRowChanged, this, [this, id] { Notify(id, LBN_SELCHANGE); });
    } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
        connect(slider, &QSlider::valueChanged, this, [this, id] { Notify(id, NM_VALUECHANGE); });
    }
}

// The lambdas drop this result; it only serves callers that want to know whether OnCommand handled
// the code.
bool CVekDialog::Notify(int id, int code) {
    return OnCommand(id, code);
}

int CVekDialog::DoModal() {
    // Cleared before Build because Build picks a fixed size and frame only for a dialog.
    m_page = false;
    if (!Build()) return -1;
    // OnInitDialog runs once over all DoModal and Create calls; a second DoModal keeps the
    // controls as the first left them.
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
    // exec returns the value EndDialog gave done; a loop ended another way reads 0 from
    // GetEndResult.
    m_endResult = 0;
    return exec();
}

bool CVekDialog::Create(unsigned templateId, QWidget* parent) {
    if (templateId != 0) m_templateId = static_cast<int>(templateId);
    if (parent != nullptr) m_parent = parent;
    m_page = true;
    // Qt::Widget turns the dialog into a child widget of the parent rather than a window of its
    // own.
    setParent(m_parent, Qt::Widget);
    hide();
    if (!Build()) return false;
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
    return true;
}

void CVekDialog::EndDialog(int result) {
    m_endResult = result;
    // A page has no modal loop, so it only keeps the result for GetEndResult.
    if (!m_page) done(result);
}

bool CVekDialog::OnInitDialog() {
    // Exchange entries must be registered before this base call runs, or their controls start with
    // the template's values.
    UpdateData(false);
    return true;
}

bool CVekDialog::OnCommand(int id, int code) {
    // Only clicks reach OnOK or OnCancel; every other code returns false for subclasses to handle.
    if (code != BN_CLICKED) return false;
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

void CVekDialog::OnOK() {
    // When a control of the table is missing or of the wrong kind, the dialog stays open and no
    // variable changes.
    if (UpdateData(true)) EndDialog(IDOK);
}

void CVekDialog::OnCancel() {
    if (!m_page) EndDialog(IDCANCEL);
}

bool CVekDialog::PreTranslateMessage(QKeyEvent*) {
    return false;
}

void CVekDialog::reject() {
    // Esc and the close box arrive here; they mean Cancel, which a page
    // never takes (Esc stops at the page either way: QDialog accepts it).
    if (!m_page) OnCommand(IDCANCEL, BN_CLICKED);
}

void CVekDialog::closeEvent(QCloseEvent* event) {
    if (m_page) {
        event->ignore();
        return;
    }
    // Closing the window is Cancel: the dialog decides whether it ends.
    event->ignore();
    reject();
}

QWidget* CVekDialog::GetDlgItem(int id) const {
    // Direct children only: a control with the same id on a nested page is not found here.
    return findChild<QWidget*>(IdName(id), Qt::FindDirectChildrenOnly);
}

QWidget* CVekDialog::FindByIdPath(const std::vector<int>& path) const {
    return FindByIdPath(this, path);
}

// Example: {5, 3} finds child "id5" of root, then its child "id3". An empty path returns root
// itself; a missing step returns null.
QWidget* CVekDialog::FindByIdPath(const QWidget* root, const std::vector<int>& path) {
    const QWidget* at = root;
    for (int id : path) {
        if (at == nullptr) return nullptr;
        at = at->findChild<QWidget*>(IdName(id), Qt::FindDirectChildrenOnly);
    }
    return const_cast<QWidget*>(at);
}

void CVekDialog::SetDlgItemText(int id, const QString& text) {
    QWidget* w = GetDlgItem(id);
    // QCheckBox and QRadioButton fall under QAbstractButton. A non-editable combo box and a
    // missing control ignore the text.
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        plain->setPlainText(text);
    else if (auto* box = qobject_cast<QGroupBox*>(w))
        box->setTitle(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(w); combo != nullptr && combo->isEditable())
        combo->setEditText(text);
}

QString CVekDialog::GetDlgItemText(int id) const {
    QWidget* w = GetDlgItem(id);
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return plain->toPlainText();
    if (auto* box = qobject_cast<QGroupBox*>(w)) return box->title();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
    return QString();
}

void CVekDialog::CheckDlgButton(int id, int state) {
    auto* button = GetDlgItemAs<QAbstractButton>(id);
    if (button == nullptr) return;
    if (auto* box = qobject_cast<QCheckBox*>(button)) {
        // State 2 makes the check box tristate and it stays so; any other non-zero state checks
        // it, and a non-check button is checked by any non-zero state.
        if (state == 2) box->setTristate(true);
        box->setCheckState(state == 2 ? Qt::PartiallyChecked : state != 0 ? Qt::Checked : Qt::Unchecked);
    } else {
        button->setChecked(state != 0);
    }
}

int CVekDialog::IsDlgButtonChecked(int id) const {
    auto* button = GetDlgItemAs<QAbstractButton>(id);
    if (button == nullptr) return 0;
    if (auto* box = qobject_cast<QCheckBox*>(button))
        return box->checkState() == Qt::PartiallyChecked ? 2 : box->isChecked() ? 1 : 0;
    return button->isChecked() ? 1 : 0;
}

void CVekDialog::ExchangeCheck(int id, int* value) {
    // The table keeps only the address; the variable must live as long as UpdateData may run. An
    // id listed twice is applied twice, in table order.
    m_exchange.push_back({Exchange::Check, id, value});
}

void CVekDialog::ExchangeText(int id, CString* value) {
    m_exchange.push_back({Exchange::Text, id, value});
}

void CVekDialog::ExchangeIndex(int id, int* value) {
    m_exchange.push_back({Exchange::Index, id, value});
}

bool CVekDialog::UpdateData(bool saveAndValidate) {
    // Every control must exist and be of its entry's kind before anything
    // moves, so a faulty table never leaves the variables half-read.
    for (const Exchange& e : m_exchange) {
        // First pass only checks the kinds, the same sets the second pass reads; a single misfit
        // returns false before any variable or control changes.
        QWidget* w = GetDlgItem(e.id);
        const bool fits =
            e.kind == Exchange::Check ? qobject_cast<QAbstractButton*>(w) != nullptr
            : e.kind == Exchange::Index
                ? (qobject_cast<QComboBox*>(w) != nullptr || qobject_cast<QListWidget*>(w) != nullptr)
                : (qobject_cast<QLabel*>(w) != nullptr || qobject_cast<QLineEdit*>(w) != nullptr ||
                   qobject_cast<QPlainTextEdit*>(w) != nullptr ||
                   qobject_cast<QAbstractButton*>(w) != nullptr || qobject_cast<QGroupBox*>(w) != nullptr ||
                   qobject_cast<QComboBox*>(w) != nullptr);
        if (!fits) return false;
    }
    for (const Exchange& e : m_exchange) {
        QWidget* w = GetDlgItem(e.id);
        switch (e.kind) {
        case Exchange::Check:
            if (saveAndValidate)
                *static_cast<int*>(e.variable) = IsDlgButtonChecked(e.id);
            else
                CheckDlgButton(e.id, *static_cast<int*>(e.variable));
            break;
        case Exchange::Text:
            if (saveAndValidate)
                *static_cast<CString*>(e.variable) = quillon::FromQString(GetDlgItemText(e.id));
            else
                SetDlgItemText(e.id, quillon::ToQString(*static_cast<CString*>(e.variable)));
            break;
        case Exchange::Index: {
            int* index = static_cast<int*>(e.variable);
            // Index -1 stands for no selection both ways: reading an empty box gives -1, and
            // writing -1 clears the selection.
            if (auto* combo = qobject_cast<QComboBox*>(w))
                saveAndValidate ? void(*index = combo->currentIndex()) : combo->setCurrentIndex(*index);
            else if (auto* list = qobject_cast<QListWidget*>(w))
                saveAndValidate ? void(*index = list->currentRow()) : list->setCurrentRow(*index);
            break;
        }
        }
    }
    return true;
}
