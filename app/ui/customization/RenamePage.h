// RenamePage: the base of the option pages that rename one object of the
// customized structure in an editable name box - the Table, Index and
// Foreign key pages. It holds the one way a typed name is checked and
// written: the box's edits mark the page modified; the name is checked and
// stored on Enter, when the page handles its next message after the box lost
// the focus, and when the step asks the page to save before it moves on.
//
// Relies on CVekConfigDialog and ObjectNames (the comparison of names). A
// page gives the object it names, the objects whose names it must differ
// from and its two refusal texts. Guarantees: never stores an empty name or
// the name of another object of its name space (compared without the blanks
// around them, in any letter case); stores a name without its leading
// blanks; a refused name leaves the model as it was, and says why only when
// messages are asked for. User-interface thread only.
#pragma once

#include "CVekConfigDialog.h"

#include <QString>
#include <vector>

class CTLObjectInfo;
class QComboBox;

class RenamePage : public CVekConfigDialog {
    Q_OBJECT

public:
    bool SaveIfModified(bool showMessages) override;
    void SetObject(CVekStepConfigTreeElement* element, CTLDatabaseInfo* source,
                   CTLDatabaseInfo* destination) override;
    // Stores the name typed (without its leading blanks) and tells the
    // step.
    void Apply() override;

    // Why the name would be refused, or an empty text when it may be stored.
    QString CheckName(const QString& name) const;

protected:
    // What the name box shows once a name is stored: the text as typed, or
    // the object's name as its naming mode gives it.
    enum class AfterApply { KeepTyped, ShowStoredName };

    RenamePage(int templateId, int nameBoxId, AfterApply afterApply, QWidget* parent);

    // The object the page names: the element's, when it is of the page's
    // kind and reports an engine; null otherwise.
    virtual CTLObjectInfo* NamedObject() const = 0;
    // The objects whose names the new name must differ from (the object
    // itself may be among them). By default those of the other nodes of the
    // element's group.
    virtual std::vector<CTLObjectInfo*> NameSpace() const;
    virtual QString EmptyNameText() const = 0;
    virtual QString TakenNameText() const = 0;

    QComboBox* NameBox() const;
    // Fills the box's list with the names (sorted, in any letter case) and
    // shows the object's name as its text.
    void ShowNames(QStringList names, const QString& name);

    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool PreTranslateMessage(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Saves a name left behind by the focus, once.
    void SavePending();

    int m_nameBoxId;
    AfterApply m_afterApply;
    bool m_pendingSave = false;
    bool m_saving = false;
};
