// CVekDialog: the base of the program's dialogs and pages. It builds its
// widgets from a dialog template of the resource libraries (WindowResources),
// so a language pack replaces a dialog without a change of code, and it
// keeps the dialog vocabulary the windows are written in: OnInitDialog,
// OnCommand(id, code), UpdateData over a data-exchange table, EndDialog,
// PreTranslateMessage and GetDlgItem.
//
// Relies on Qt Widgets and DialogTemplate. Geometry: a dialog unit is a
// quarter of the 6 px horizontal base unit and an eighth of the 13 px
// vertical one, whatever the font, so the sizes and pictures of the windows
// hold. Names: the dialog's objectName is "dlg<template>", each control's
// "id<N>" (controls with id -1 get none); GetDlgItem looks at direct children
// only, because ids repeat across nested pages, so a test finds a control by
// its path of ids (FindByIdPath).
// Control rules: exactly one default push button (the first the template
// marks; no push button becomes default by taking the focus); static texts
// are plain text, never rich text, with "&&" shown as one "&" and a single
// "&" dropped; an editable combo box never inserts what is typed.
// Guarantees: a template found in no library makes DoModal return -1 and
// Create return false (a dialog that did not open). An embedded page (Create)
// is never closed by Esc, by the close request of its window or by the
// default handling of Cancel. Used on the user-interface thread only.
#pragma once

#include "CString.h"
#include "DialogTemplate.h"

#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

class QKeyEvent;

class CVekDialog : public QDialog {
    Q_OBJECT

public:
    // Pixels per base unit; a dialog unit is a quarter (x) or an eighth (y).
    static constexpr int kBaseUnitX = 6;
    static constexpr int kBaseUnitY = 13;
    static int DluToPixelsX(int dlu) { return dlu * kBaseUnitX / 4; }
    static int DluToPixelsY(int dlu) { return dlu * kBaseUnitY / 8; }

    // The answers of a dialog and the notification codes OnCommand receives.
    enum Result { IDOK = 1, IDCANCEL = 2 };
    enum Notification {
        BN_CLICKED = 0,      // a button was clicked
        CBN_SELCHANGE = 1,   // the user chose a combo box entry
        CBN_EDITCHANGE = 5,  // the user typed in an editable combo box
        EN_CHANGE = 0x0300,  // an edit's text changed
        LBN_SELCHANGE = 1,   // the user chose a list box entry
        NM_VALUECHANGE = 10, // a slider, spin box or date moved
    };

    CVekDialog();
    explicit CVekDialog(int templateId, QWidget* parent = nullptr);
    ~CVekDialog() override;

    int GetTemplateId() const { return m_templateId; }
    // The template the widgets were built from; null before they are.
    const quillon::DialogTemplate* GetTemplate() const { return m_template.get(); }
    bool IsPage() const { return m_page; }

    // Builds the dialog, runs OnInitDialog and then the modal loop; the value
    // given to EndDialog, or -1 when the template is found in no library.
    virtual int DoModal();
    // Builds the dialog as a page inside parent (a non-zero id replaces the
    // template id; a null parent keeps the one given at construction) and
    // runs OnInitDialog; the page is left hidden for its owner to show.
    // False when the template is found in no library.
    virtual bool Create(unsigned templateId = 0, QWidget* parent = nullptr);

    // Ends the modal loop with the result (a page only records it).
    void EndDialog(int result);
    int GetEndResult() const { return m_endResult; }

    // The direct child control with the id, or null.
    QWidget* GetDlgItem(int id) const;
    template <typename T> T* GetDlgItemAs(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }
    // The control found by a path of ids from this dialog, each a direct
    // child of the one before (pages nest: {page, control}); null if missing.
    QWidget* FindByIdPath(const std::vector<int>& path) const;
    static QWidget* FindByIdPath(const QWidget* root, const std::vector<int>& path);

    // Texts and check states by control id (labels, edits, buttons, combo
    // boxes); a missing control reads as empty / unchecked.
    void SetDlgItemText(int id, const QString& text);
    QString GetDlgItemText(int id) const;
    void CheckDlgButton(int id, int state);
    int IsDlgButtonChecked(int id) const;

    // Moves data between the exchange table and the controls: true reads the
    // controls into the variables, false shows the variables. False when a
    // control of the table is missing or not of the kind its entry needs;
    // nothing is half-read then (variables change only when all are read).
    bool UpdateData(bool saveAndValidate = true);

    // The text a static shows for a template text: "&&" becomes "&", a
    // single "&" (an access-key mark) is dropped.
    static QString StaticText(const QString& templateText);

protected:
    // Called once the widgets exist; true leaves the focus to Qt. The base
    // fills the controls from the exchange table (UpdateData(false)).
    virtual bool OnInitDialog();
    // A control's notification; true when handled. The base handles IDOK
    // (OnOK) and IDCANCEL (OnCancel).
    virtual bool OnCommand(int id, int code);
    // OK: reads the exchange table, then ends the dialog with IDOK.
    virtual void OnOK();
    // Cancel: ends the dialog with IDCANCEL; a page stays open.
    virtual void OnCancel();
    // Sees every key press of this dialog and its controls before they do,
    // innermost dialog first; true consumes the key. The base consumes none.
    virtual bool PreTranslateMessage(QKeyEvent* event);
    // Makes the widget of one template control; the base makes the standard
    // kinds and the custom controls by class name. A subclass may return its
    // own widget (e.g. a separator combo box) for an id.
    virtual QWidget* CreateControl(const quillon::DialogControl& control);

    // The data-exchange table: variables of the dialog tied to controls.
    // Check: a check box or radio state (0, 1, 2). Text: an edit, static,
    // button or combo text. Index: a combo or list box's selection (-1 none).
    void ExchangeCheck(int id, int* value);
    void ExchangeText(int id, CString* value);
    void ExchangeIndex(int id, int* value);

    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Exchange {
        enum Kind { Check, Text, Index } kind;
        int id;
        void* variable;
    };
    friend class PreTranslateFilter;

    // Looks the template up and builds the widgets once; false when missing.
    bool Build();
    void Connect(QWidget* widget, int id);
    bool Notify(int id, int code);

    int m_templateId = 0;
    QWidget* m_parent = nullptr;
    bool m_page = false;
    bool m_built = false;
    bool m_initialised = false;
    int m_endResult = 0;
    std::shared_ptr<const quillon::DialogTemplate> m_template;
    std::vector<Exchange> m_exchange;
};
