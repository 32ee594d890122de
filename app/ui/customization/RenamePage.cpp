// RenamePage: checking and storing a typed name (see the header).
#include "RenamePage.h"

#include "CTLObjectInfo.h"
#include "CVekStepConfigTreeElement.h"
#include "ConfigPageRules.h"
#include "MessageHook.h"
#include "ObjectNames.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

RenamePage::RenamePage(int templateId, int nameBoxId, AfterApply afterApply, QWidget* parent)
    : CVekConfigDialog(templateId, parent), m_nameBoxId(nameBoxId), m_afterApply(afterApply) {}

QComboBox* RenamePage::NameBox() const {
    return GetDlgItemAs<QComboBox>(m_nameBoxId);
}

// The filter goes on both the combo box and its line edit, since an editable box's focus is held
// by its line edit.
bool RenamePage::OnInitDialog() {
    const bool result = CVekConfigDialog::OnInitDialog();
    if (QComboBox* name = NameBox()) {
        name->installEventFilter(this);
        if (name->lineEdit()) name->lineEdit()->installEventFilter(this);
    }
    return result;
}

void RenamePage::SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                           CTLDatabaseInfo* destination) {
    CVekConfigDialog::SetObject(element, source, destination);
    // A save queued for the previous element is dropped, so a late focus loss cannot store a name
    // on the newly shown object.
    m_pendingSave = false;
}

void RenamePage::ShowNames(QStringList names, const QString& name) {
    QComboBox* box = NameBox();
    if (!box) return;
    config_pages::SetSortedNames(*box, std::move(names));
    // The text is set after the list is refilled, so the box shows the given name whatever the
    // refill left there.
    box->setEditText(name);
}

bool RenamePage::OnCommand(int id, int code) {
    // Typing or picking a name only marks the page modified; checking and storing wait for Enter,
    // a focus loss or the step's save.
    if (id == m_nameBoxId && (code == CBN_EDITCHANGE || code == CBN_SELCHANGE)) {
        SetModified(true);
        return true;
    }
    return CVekConfigDialog::OnCommand(id, code);
}

std::vector<CTLObjectInfo*> RenamePage::NameSpace() const {
    std::vector<CTLObjectInfo*> objects;
    CVekStepConfigTreeElement* element = GetElement();
    CVekStepConfigTreeElement* group = element ? element->GetParent() : nullptr;
    if (!group) return objects;
    for (CVekStepConfigTreeElement* sibling : group->GetChildren())
        if (sibling != element && sibling->GetObject()) objects.push_back(sibling->GetObject());
    return objects;
}

QString RenamePage::CheckName(const QString& name) const {
    // The names, not what the tree shows: a table's label carries a note
    // after its name.
    if (quillon::NameKey(name).isEmpty()) return EmptyNameText();
    // NamedObject is passed as self, so the object may keep its own name without a clash. "
    // Orders " is refused when a sibling is named "orders".
    if (quillon::FindNamesake(name, NamedObject(), NameSpace())) return TakenNameText();
    return QString();
}

bool RenamePage::SaveIfModified(bool showMessages) {
    if (!IsModified()) return true;
    // A modified page with nothing to name reports failure rather than success.
    if (!NamedObject()) return false;
    QComboBox* name = NameBox();
    const QString refusal = CheckName(name ? name->currentText() : QString());
    if (!refusal.isEmpty()) {
        if (showMessages) {
            // m_saving keeps the focus loss caused by the message box from queuing another save.
            m_saving = true;
            tl::MessageBox(static_cast<QWidget*>(this), quillon::FromQString(refusal),
                           quillon::ProgramCaptionText(), tl::MB_OK | tl::MB_ICONWARNING);
            m_saving = false;
            if (name) name->setFocus();
        }
        return false;
    }
    Apply();
    return true;
}

void RenamePage::Apply() {
    CTLObjectInfo* object = NamedObject();
    QComboBox* name = NameBox();
    if (!object || !name) return;
    CString text = quillon::FromQString(name->currentText());
    // Only leading blanks are removed; trailing ones stay in the stored name, and comparisons
    // ignore them.
    object->SetName(text.TrimLeft());
    if (m_afterApply == AfterApply::ShowStoredName) name->setEditText(quillon::ToQString(object->GetName()));
    RefreshTree();
}

bool RenamePage::PreTranslateMessage(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // A save left pending by a focus loss runs on the next key message, before the base handles
    // it.
    if (enter || m_pendingSave) {
        m_pendingSave = false;
        SaveIfModified(true);
    }
    return CVekConfigDialog::PreTranslateMessage(event);
}

bool RenamePage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && !m_saving) {
        // A drop-down list or another window taking the focus is no leaving
        // of the box.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && IsModified()) {
            m_pendingSave = true;
            // Queued with a zero time-out, so the save runs after the focus change has finished.
            QTimer::singleShot(0, this, [this] { SavePending(); });
        }
    }
    return CVekConfigDialog::eventFilter(watched, event);
}

void RenamePage::SavePending() {
    // Runs once: whichever of the timer and PreTranslateMessage comes first clears the flag, and
    // the other then does nothing.
    if (!m_pendingSave) return;
    m_pendingSave = false;
    SaveIfModified(true);
}
