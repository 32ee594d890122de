// CAdvancedDialog: end date and repetition of a trigger (see the header).
#include "CAdvancedDialog.h"

#include "CSchedulerTaskManager.h"
#include "CTriggerDialog.h"
#include "TriggerPanes.h"

#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QSpinBox>

using quillon::TaskTrigger;

namespace {

// String-table ids, said through CTriggerDialog::Say when OnOK refuses and the dialog stays open.
constexpr unsigned kCannotSetTrigger = 4576;      // "Cannot set trigger"
constexpr unsigned kDurationBelowText = 45555; // "Duration must be greater or equal to the interval."

} // namespace

CAdvancedDialog::CAdvancedDialog(CTriggerDialog* page, const TaskTrigger& trigger, int row)
    : CVekDialog(IDD, page), m_page(page), m_trigger(trigger), m_row(row) {}

// Both spin boxes run from 0 to kMaxMinutes, which is a week in minutes.
bool CAdvancedDialog::OnInitDialog() {
    CVekDialog::OnInitDialog();
    QSpinBox* interval = JoinSpinToEdit(*this, IDC_INTERVAL, IDC_INTERVAL_SPIN, 0, kMaxMinutes);
    QSpinBox* duration = JoinSpinToEdit(*this, IDC_DURATION, IDC_DURATION_SPIN, 0, kMaxMinutes);
    auto* end = GetDlgItemAs<QDateTimeEdit>(IDC_END_DATE);
    if (end != nullptr) {
        end->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        end->setCalendarPopup(true);
    }
    const bool hasEnd = (m_trigger.rgFlags & quillon::TASK_TRIGGER_FLAG_HAS_END_DATE) != 0;
    CheckDlgButton(IDC_HAS_END_DATE, hasEnd ? 1 : 0);
    // Without an end date, the editor starts at the trigger's begin date.
    if (hasEnd && end != nullptr)
        end->setDate(QDate(m_trigger.wEndYear, m_trigger.wEndMonth, m_trigger.wEndDay));
    else if (end != nullptr)
        end->setDate(QDate(m_trigger.wBeginYear, m_trigger.wBeginMonth, m_trigger.wBeginDay));
    // Repetition is read from a nonzero interval alone. When the interval is 0, the spin boxes
    // keep the values they were joined with.
    const bool repeats = m_trigger.MinutesInterval != 0;
    CheckDlgButton(IDC_REPEAT, repeats ? 1 : 0);
    if (repeats && interval != nullptr && duration != nullptr) {
        interval->setValue(static_cast<int>(m_trigger.MinutesInterval));
        duration->setValue(static_cast<int>(m_trigger.MinutesDuration));
    }
    CheckDlgButton(IDC_STOP,
                   (m_trigger.rgFlags & quillon::TASK_TRIGGER_FLAG_KILL_AT_DURATION_END) != 0 ? 1 : 0);
    // The enabled states follow the check boxes, so they run only after the checks are set.
    EnableEndDate();
    EnableRepetition();
    return true;
}

void CAdvancedDialog::EnableEndDate() {
    if (QWidget* end = GetDlgItem(IDC_END_DATE)) end->setEnabled(IsDlgButtonChecked(IDC_HAS_END_DATE) != 0);
}

void CAdvancedDialog::EnableRepetition() {
    const bool on = IsDlgButtonChecked(IDC_REPEAT) != 0;
    for (int id : {IDC_INTERVAL, IDC_DURATION, IDC_INTERVAL_SPIN, IDC_DURATION_SPIN})
        if (QWidget* control = GetDlgItem(id)) control->setEnabled(on);
}

// The two check boxes only switch enabling on and off, and every other command goes to CVekDialog.
bool CAdvancedDialog::OnCommand(int id, int code) {
    if (id == IDC_HAS_END_DATE) {
        EnableEndDate();
        return true;
    }
    if (id == IDC_REPEAT) {
        EnableRepetition();
        return true;
    }
    return CVekDialog::OnCommand(id, code);
}

// Returning true consumes Escape so the dialog stays open, while every other key passes on.
bool CAdvancedDialog::PreTranslateMessage(QKeyEvent* event) {
    return event->key() == Qt::Key_Escape;
}

// Works on a copy, so a refusal below leaves m_trigger as it was opened.
void CAdvancedDialog::OnOK() {
    TaskTrigger trigger = m_trigger;
    const bool hasEnd = IsDlgButtonChecked(IDC_HAS_END_DATE) != 0;
    // Only the two bits this dialog shows change.
    std::uint32_t flags = trigger.rgFlags & ~(quillon::TASK_TRIGGER_FLAG_HAS_END_DATE |
                                              quillon::TASK_TRIGGER_FLAG_KILL_AT_DURATION_END);
    if (hasEnd) flags |= quillon::TASK_TRIGGER_FLAG_HAS_END_DATE;
    if (IsDlgButtonChecked(IDC_STOP) != 0) flags |= quillon::TASK_TRIGGER_FLAG_KILL_AT_DURATION_END;
    trigger.rgFlags = flags;
    // The end date is taken only when the box is checked. Otherwise the old end-date fields stay
    // in the record, and only the flag is cleared.
    if (hasEnd) {
        auto* end = GetDlgItemAs<QDateTimeEdit>(IDC_END_DATE);
        const QDate day = end != nullptr ? end->date() : QDate();
        trigger.wEndYear = static_cast<std::uint16_t>(day.year());
        trigger.wEndMonth = static_cast<std::uint16_t>(day.month());
        trigger.wEndDay = static_cast<std::uint16_t>(day.day());
    }
    if (IsDlgButtonChecked(IDC_REPEAT) != 0) {
        auto* interval = GetDlgItemAs<QSpinBox>(IDC_INTERVAL_SPIN);
        auto* duration = GetDlgItemAs<QSpinBox>(IDC_DURATION_SPIN);
        const int every = interval != nullptr ? interval->value() : 0;
        const int length = duration != nullptr ? duration->value() : 0;
        // An interval of 60 with a duration of 30 is refused, while 30 and 120 pass. Equal values
        // are accepted.
        if (length < every) {
            CTriggerDialog::Say(this, kDurationBelowText);
            return;
        }
        trigger.MinutesInterval = static_cast<std::uint32_t>(every);
        trigger.MinutesDuration = static_cast<std::uint32_t>(length);
    } else {
        trigger.MinutesInterval = 0;
        trigger.MinutesDuration = 0;
    }
    // A missing page, a missing manager or a refused write all show the same message and keep the
    // dialog open.
    CSchedulerTaskManager* manager = m_page != nullptr ? m_page->GetTaskManager() : nullptr;
    if (manager == nullptr || !manager->SetTaskTrigger(m_page->GetTaskName(), m_row, trigger)) {
        CTriggerDialog::Say(this, kCannotSetTrigger);
        return;
    }
    // m_trigger changes only after a successful write, so GetTrigger returns the record that was
    // written.
    m_trigger = trigger;
    EndDialog(IDOK);
}
