// The schedule panes of the trigger page: CEveryDay (every N days),
// CEveryWeek (every N weeks on some days), CEveryMonth (a day of the month or
// a weekday of a week, in some months) and COnceRun (one date). The page
// shows at most one of them, under its kind list.
//
// Relies on CVekDialog (templates 720, 800, 750, 820, built as pages of the
// trigger page) and on the page (CTriggerDialog) for writes. Each pane keeps
// the record it last showed: FillPane shows a record and keeps it, ReadPane
// reads the controls into the kept record and returns it, so the fields a
// pane does not show come back as they were. FillPane never writes; a
// user's click starts the page's delayed write (or writes at once, for
// the month boxes and the once date). User-interface thread only.
#pragma once

#include "CVekDialog.h"
#include "TaskTrigger.h"

#include <QSpinBox>
#include <functional>

class CTriggerDialog;

// The spin of an edit-and-spin pair: the arrows (or the arrow keys, or the
// wheel) report a step, which typing into the box does not.
class StepSpinBox : public QSpinBox {
public:
    std::function<void()> onStep;
    void stepBy(int steps) override;
};

// Puts the spin in the place of the edit beside it (the edit is hidden), so
// that one control shows the number and its arrows, and sets its range.
// Null when the dialog has no such spin.
QSpinBox* JoinSpinToEdit(CVekDialog& dialog, int editId, int spinId, int minimum, int maximum);

// What every pane shares: the kept record, the page, and the spins made
// from an edit and its spin.
class TriggerPane : public CVekDialog {
    Q_OBJECT

public:
    TriggerPane(int templateId, CTriggerDialog* page, QWidget* parent);

    virtual void FillPane(const quillon::TaskTrigger& trigger) = 0;
    virtual quillon::TaskTrigger ReadPane() = 0;
    const quillon::TaskTrigger& KeptTrigger() const { return m_trigger; }

protected:
    QWidget* CreateControl(const quillon::DialogControl& control) override;
    // The spin takes the place of the edit beside it (the edit is hidden),
    // gets the range and reports its steps to `onStep`.
    StepSpinBox* JoinSpin(int editId, int spinId, int minimum, int maximum, std::function<void()> onStep);
    int SpinValue(int spinId) const;
    void SetSpinValue(int spinId, int value);

    CTriggerDialog* m_page;
    quillon::TaskTrigger m_trigger;
    // True while FillPane sets the controls.
    bool m_filling = false;
};

class CEveryDay : public TriggerPane {
    Q_OBJECT

public:
    enum ControlId { IDD = 720, IDC_DAYS_EDIT = 721, IDC_DAYS_SPIN = 722 };
    CEveryDay(CTriggerDialog* page, QWidget* parent = nullptr);
    void FillPane(const quillon::TaskTrigger& trigger) override;
    quillon::TaskTrigger ReadPane() override;

protected:
    bool OnInitDialog() override;
};

class CEveryWeek : public TriggerPane {
    Q_OBJECT

public:
    enum ControlId {
        IDD = 800,
        IDC_MON = 801,
        IDC_TUE = 802,
        IDC_WED = 803,
        IDC_THU = 804,
        IDC_FRI = 658,
        IDC_SAT = 805,
        IDC_SUN = 806,
        IDC_WEEKS_EDIT = 807,
        IDC_WEEKS_SPIN = 808,
    };
    CEveryWeek(CTriggerDialog* page, QWidget* parent = nullptr);
    void FillPane(const quillon::TaskTrigger& trigger) override;
    quillon::TaskTrigger ReadPane() override;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
};

class CEveryMonth : public TriggerPane {
    Q_OBJECT

public:
    enum ControlId {
        IDD = 750,
        IDC_WEEK = 751,
        IDC_WEEKDAY = 752,
        IDC_DAY = 765,
        IDC_THE = 766,
        IDC_DAY_EDIT = 767,
        IDC_DAY_SPIN = 768,
        IDC_DAY_RADIO = 769,
        IDC_THE_RADIO = 1033,
    };
    CEveryMonth(CTriggerDialog* page, QWidget* parent = nullptr);
    void FillPane(const quillon::TaskTrigger& trigger) override;
    quillon::TaskTrigger ReadPane() override;
    // The month boxes' ids, January first.
    static const int kMonthIds[12];

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;

private:
    void ShowDayChoice(bool byDate);
    // The day the day box showed when the record was filled; while it
    // still shows it, the record's days are written back unchanged.
    int m_filledDay = 0;
    // Likewise the weekday text of a day-of-the-week record.
    QString m_filledWeekday;
};

class COnceRun : public TriggerPane {
    Q_OBJECT

public:
    enum ControlId { IDD = 820, IDC_DATE = 821 };
    COnceRun(CTriggerDialog* page, QWidget* parent = nullptr);
    void FillPane(const quillon::TaskTrigger& trigger) override;
    quillon::TaskTrigger ReadPane() override;

protected:
    bool OnInitDialog() override;
};
