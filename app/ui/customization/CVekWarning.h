// CVekWarning: the status panel along the bottom of the customization step.
// For the node shown it gives one line of text and a picture telling whether
// the node and what lies below it convert cleanly, with small defects or not
// at all; StatusText is the table that turns a status code, read for a node
// of a kind, into that text and level. StatusLevel is the one reading of
// a status code by its range that the tree, the step and the option pages'
// lists share.
//
// Relies on the tree elements (status, kind, children), the model's status
// ranges (TLTypes) and WindowResources for the texts and the three level
// bitmaps. Guarantees: a text missing from the libraries gives an empty
// line; a bitmap that does not load is not drawn. User-interface thread
// only.
#pragma once

#include "CString.h"
#include "TLTypes.h"

#include <QFrame>

class CVekStepConfigTreeElement;

// How a node converts: 0 cleanly, 1 not at all, 2 with small defects.
enum WarningLevel {
    kLevelNone = 0,
    kLevelError = 1,
    kLevelWarning = 2,
};

// A status code by its range alone: 1 to 100 an error, 101 and above a
// warning, anything else nothing to report. The tree's pictures and
// roll-up, leaving the step and the order of the option pages' lists go by
// it; the panel's table gives a few codes another level of their own
// (51 is shown as a warning).
inline WarningLevel StatusLevel(int status) {
    if (IsTypeError(status)) return kLevelError;
    return IsTypeWarning(status) ? kLevelWarning : kLevelNone;
}

class CVekWarning : public QFrame {
    Q_OBJECT

public:
    static constexpr int kControlId = 502;

    explicit CVekWarning(QWidget* parent = nullptr);

    // Message and level for the element's status and kind; repaints.
    void ShowStatus(const CVekStepConfigTreeElement* element);
    const CString& GetMessage() const { return m_message; }
    WarningLevel GetLevel() const { return m_level; }

    // The text (a string id's, or a built-in one) and level of a node's
    // status; null element: nothing to report.
    static void StatusText(const CVekStepConfigTreeElement* element, CString& message, WarningLevel& level);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CString m_message;
    WarningLevel m_level = kLevelNone;
};
