// The schedule panes of the trigger page (see the header).
#include "TriggerPanes.h"

#include "CTriggerDialog.h"

#include <QComboBox>
#include <QDateEdit>

using quillon::TaskTrigger;

namespace {

// Pairs a day box's control id with its weekday bit in rgfDaysOfTheWeek.
struct DayBox {
    int id;
    std::uint16_t bit;
};
// The day boxes of the weekly pane, Sunday's bit first.
constexpr DayBox kWeekDays[] = {
    {CEveryWeek::IDC_SUN, quillon::TASK_SUNDAY},   {CEveryWeek::IDC_MON, quillon::TASK_MONDAY},
    {CEveryWeek::IDC_TUE, quillon::TASK_TUESDAY},  {CEveryWeek::IDC_WED, quillon::TASK_WEDNESDAY},
    {CEveryWeek::IDC_THU, quillon::TASK_THURSDAY}, {CEveryWeek::IDC_FRI, quillon::TASK_FRIDAY},
    {CEveryWeek::IDC_SAT, quillon::TASK_SATURDAY},
};

// The texts of the monthly pane's lists, in the order of their values.
const char* const kWeekTexts[] = {"First", "Second", "Third", "Fourth", "Last"};
// In DayText and DayValue, index i of kDayTexts stands for bit 1 << i; in WeekText and WeekValue,
// index i of kWeekTexts stands for week value i + 1.
const char* const kDayTexts[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Fills a list with the texts sorted, as the sorted lists of the pane show
// them.
void FillSorted(QComboBox* box, const char* const* texts, int count) {
    // Sorting changes the order: the week list becomes First, Fourth, Last, Second, Third. The
    // pane therefore sets and reads these lists by text and never by position. A null box is
    // ignored.
    if (box == nullptr) return;
    QStringList items;
    for (int i = 0; i < count; ++i)
        items << QString::fromLatin1(texts[i]);
    items.sort();
    box->clear();
    box->addItems(items);
}

// Values outside 1 to 5 show as First, so 5 gives Last and 0 gives First.
QString WeekText(std::uint16_t whichWeek) {
    return QString::fromLatin1(whichWeek >= 1 && whichWeek <= 5 ? kWeekTexts[whichWeek - 1] : kWeekTexts[0]);
}

// The inverse of WeekText; a text not in the table gives 0.
std::uint16_t WeekValue(const QString& text) {
    for (int i = 0; i < 5; ++i)
        if (text == QLatin1String(kWeekTexts[i])) return static_cast<std::uint16_t>(i + 1);
    return 0;
}

// Sunday when its bit is set or no bit is, else the first day set from
// Monday on.
QString DayText(std::uint16_t days) {
    // Only the low seven bits count. With the Sunday bit clear, 0x0C gives Tue, because the first
    // bit found from i = 1 is 1 << 2.
    if ((days & quillon::TASK_SUNDAY) != 0 || (days & 0x7F) == 0) return QString::fromLatin1(kDayTexts[0]);
    for (int i = 1; i < 7; ++i)
        if ((days & (1u << i)) != 0) return QString::fromLatin1(kDayTexts[i]);
    return QString::fromLatin1(kDayTexts[0]);
}

// "Sun" gives 1 and "Sat" gives 64; an unknown text gives 0.
std::uint16_t DayValue(const QString& text) {
    for (int i = 0; i < 7; ++i)
        if (text == QLatin1String(kDayTexts[i])) return static_cast<std::uint16_t>(1u << i);
    return 0;
}

} // namespace

// Runs for arrow, key and wheel steps. A value typed into the box does not come through here, so
// only steps call onStep.
void StepSpinBox::stepBy(int steps) {
    QSpinBox::stepBy(steps);
    if (onStep) onStep();
}

// The spin box is widened to cover the edit's rectangle and the edit is hidden, so one spin box
// replaces the edit and arrow pair. Without the spin control it returns null and changes nothing;
// without the edit, only the range is set.
QSpinBox* JoinSpinToEdit(CVekDialog& dialog, int editId, int spinId, int minimum, int maximum) {
    QWidget* edit = dialog.GetDlgItem(editId);
    auto* spin = dialog.GetDlgItemAs<QSpinBox>(spinId);
    if (spin == nullptr) return nullptr;
    if (edit != nullptr) {
        spin->setGeometry(edit->geometry().united(spin->geometry()));
        edit->hide();
    }
    spin->setRange(minimum, maximum);
    return spin;
}

TriggerPane::TriggerPane(int templateId, CTriggerDialog* page, QWidget* parent)
    : CVekDialog(templateId, parent), m_page(page) {}

// Arrow controls of class UpDown are built as StepSpinBox so that JoinSpin's cast succeeds and
// steps can be reported.
QWidget* TriggerPane::CreateControl(const quillon::DialogControl& control) {
    if (control.className == "UpDown") return new StepSpinBox;
    return CVekDialog::CreateControl(control);
}

// When the control is missing or is not a StepSpinBox, the result is null and onStep is dropped.
StepSpinBox* TriggerPane::JoinSpin(int editId, int spinId, int minimum, int maximum,
                                   std::function<void()> onStep) {
    auto* spin = dynamic_cast<StepSpinBox*>(JoinSpinToEdit(*this, editId, spinId, minimum, maximum));
    if (spin != nullptr) spin->onStep = std::move(onStep);
    return spin;
}

// A missing spin box reads as 0.
int TriggerPane::SpinValue(int spinId) const {
    auto* spin = GetDlgItemAs<QSpinBox>(spinId);
    return spin != nullptr ? spin->value() : 0;
}

void TriggerPane::SetSpinValue(int spinId, int value) {
    if (auto* spin = GetDlgItemAs<QSpinBox>(spinId)) spin->setValue(value);
}

// --- every N days --------------------------------------------------------

CEveryDay::CEveryDay(CTriggerDialog* page, QWidget* parent) : TriggerPane(IDD, page, parent) {}

// The interval runs from 1 to 720 days, and each step restarts the page's delayed write.
bool CEveryDay::OnInitDialog() {
    TriggerPane::OnInitDialog();
    JoinSpin(IDC_DAYS_EDIT, IDC_DAYS_SPIN, 1, 720, [this] { m_page->ScheduleWrite(); });
    return true;
}

// The whole record is kept so ReadPane can return it with only DaysInterval replaced. The begin
// and end dates, repetition and flags stay as they were filled.
void CEveryDay::FillPane(const TaskTrigger& trigger) {
    m_trigger = trigger;
    SetSpinValue(IDC_DAYS_SPIN, trigger.DaysInterval);
}

TaskTrigger CEveryDay::ReadPane() {
    m_trigger.DaysInterval = static_cast<std::uint16_t>(SpinValue(IDC_DAYS_SPIN));
    return m_trigger;
}

// --- every N weeks on some days ------------------------------------------

CEveryWeek::CEveryWeek(CTriggerDialog* page, QWidget* parent) : TriggerPane(IDD, page, parent) {}

// The interval runs from 1 to 100 weeks; all seven day boxes start checked until FillPane shows a
// record.
bool CEveryWeek::OnInitDialog() {
    TriggerPane::OnInitDialog();
    JoinSpin(IDC_WEEKS_EDIT, IDC_WEEKS_SPIN, 1, 100, [this] { m_page->ScheduleWrite(); });
    for (const DayBox& day : kWeekDays)
        CheckDlgButton(day.id, 1);
    return true;
}

// A click on a day box starts the delayed write; the box's other notifications are swallowed.
bool CEveryWeek::OnCommand(int id, int code) {
    for (const DayBox& day : kWeekDays)
        if (id == day.id) {
            if (code == BN_CLICKED) m_page->ScheduleWrite();
            return true;
        }
    return TriggerPane::OnCommand(id, code);
}

void CEveryWeek::FillPane(const TaskTrigger& trigger) {
    m_trigger = trigger;
    SetSpinValue(IDC_WEEKS_SPIN, trigger.WeeksInterval);
    for (const DayBox& day : kWeekDays)
        CheckDlgButton(day.id, (trigger.rgfDaysOfTheWeek & day.bit) != 0 ? 1 : 0);
}

// The days are rebuilt from the boxes alone. Monday and Friday checked give TASK_MONDAY |
// TASK_FRIDAY; no box checked gives 0.
TaskTrigger CEveryWeek::ReadPane() {
    m_trigger.WeeksInterval = static_cast<std::uint16_t>(SpinValue(IDC_WEEKS_SPIN));
    std::uint16_t days = 0;
    for (const DayBox& day : kWeekDays)
        if (IsDlgButtonChecked(day.id) != 0) days |= day.bit;
    m_trigger.rgfDaysOfTheWeek = days;
    return m_trigger;
}

// --- a day of some months ------------------------------------------------

const int CEveryMonth::kMonthIds[12] = {756, 758, 753, 754, 755, 757, 762, 763, 759, 760, 761, 764};

CEveryMonth::CEveryMonth(CTriggerDialog* page, QWidget* parent) : TriggerPane(IDD, page, parent) {}

// The pane starts on day 1 with every month checked and neither radio button set. ShowDayChoice,
// called from FillPane or a click, later sets one.
bool CEveryMonth::OnInitDialog() {
    TriggerPane::OnInitDialog();
    JoinSpin(IDC_DAY_EDIT, IDC_DAY_SPIN, 1, 31, [this] { m_page->ScheduleWrite(); });
    SetSpinValue(IDC_DAY_SPIN, 1);
    FillSorted(GetDlgItemAs<QComboBox>(IDC_WEEK), kWeekTexts, 5);
    FillSorted(GetDlgItemAs<QComboBox>(IDC_WEEKDAY), kDayTexts, 7);
    for (int id : kMonthIds)
        CheckDlgButton(id, 1);
    CheckDlgButton(IDC_DAY, 0);
    CheckDlgButton(IDC_THE, 0);
    return true;
}

// Exactly one of the two radio buttons ends up checked, and only the controls of that choice stay
// enabled.
void CEveryMonth::ShowDayChoice(bool byDate) {
    CheckDlgButton(IDC_DAY, byDate ? 1 : 0);
    CheckDlgButton(IDC_THE, byDate ? 0 : 1);
    for (int id : {IDC_DAY_EDIT, IDC_DAY_SPIN})
        if (QWidget* control = GetDlgItem(id)) control->setEnabled(byDate);
    for (int id : {IDC_WEEK, IDC_WEEKDAY})
        if (QWidget* control = GetDlgItem(id)) control->setEnabled(!byDate);
}

bool CEveryMonth::OnCommand(int id, int code) {
    // Notifications from IDC_DAY and IDC_THE other than a click are swallowed before the switch.
    if (code != BN_CLICKED && (id == IDC_DAY || id == IDC_THE)) return true;
    switch (id) {
    case IDC_DAY:
        ShowDayChoice(IsDlgButtonChecked(IDC_DAY) != 0);
        m_page->ScheduleWrite();
        return true;
    case IDC_THE:
        // Choosing the weekday form resets the lists to First and Mon, so the shown texts are
        // always ones WeekValue and DayValue know.
        if (IsDlgButtonChecked(IDC_THE) != 0) {
            ShowDayChoice(false);
            SetDlgItemText(IDC_WEEK, QStringLiteral("First"));
            SetDlgItemText(IDC_WEEKDAY, QStringLiteral("Mon"));
        } else {
            ShowDayChoice(true);
        }
        m_page->ScheduleWrite();
        return true;
    case IDC_WEEK:
    case IDC_WEEKDAY:
        if (code == CBN_SELCHANGE) m_page->ScheduleWrite();
        return true;
    case IDC_DAY_RADIO:
    case IDC_THE_RADIO:
        return true;
    default:
        break;
    }
    for (int month : kMonthIds)
        if (id == month) {
            // A month box writes at once through ApplyTrigger, which reports a failure with its
            // message, instead of starting the delayed write.
            if (code == BN_CLICKED) m_page->ApplyTrigger();
            return true;
        }
    return TriggerPane::OnCommand(id, code);
}

void CEveryMonth::FillPane(const TaskTrigger& trigger) {
    m_trigger = trigger;
    // Bit i of rgfMonths belongs to the box kMonthIds[i].
    for (int i = 0; i < 12; ++i)
        CheckDlgButton(kMonthIds[i], (trigger.rgfMonths & (1u << i)) != 0 ? 1 : 0);
    if (trigger.TriggerType == quillon::TASK_TIME_TRIGGER_MONTHLYDATE) {
        // The box shows the first day; the others stay in the record.
        int day = 1;
        // Finds the lowest day set: rgfDays 0x14 (days 3 and 5) shows 3. With no bit of days 1 to
        // 31 set, the loop stops at 31, the check below fails and day 1 is shown.
        while (day < 31 && (trigger.rgfDays & (1u << (day - 1))) == 0)
            ++day;
        if ((trigger.rgfDays & (1u << (day - 1))) == 0) day = 1;
        ShowDayChoice(true);
        SetSpinValue(IDC_DAY_SPIN, day);
        m_filledDay = day;
    } else {
        ShowDayChoice(false);
        SetDlgItemText(IDC_WEEK, WeekText(trigger.wWhichWeek));
        SetDlgItemText(IDC_WEEKDAY, DayText(trigger.rgfDaysOfTheWeek));
        m_filledDay = 0;
    }
    // m_filledDay and m_filledWeekday hold what was shown, so ReadPane can tell an untouched
    // control from a changed one.
    m_filledWeekday = GetDlgItemText(IDC_WEEKDAY);
}

TaskTrigger CEveryMonth::ReadPane() {
    // IDC_DAY picks the form. Changing between the date and weekday forms always replaces the
    // days, because wasDate differs from the form read.
    const bool wasDate = m_trigger.TriggerType == quillon::TASK_TIME_TRIGGER_MONTHLYDATE;
    if (IsDlgButtonChecked(IDC_DAY) != 0) {
        // Filled from rgfDays 0x14, the box shows 3. Left at 3, the record keeps 0x14; set to 7,
        // it becomes 1 << 6, that is 0x40.
        const int day = SpinValue(IDC_DAY_SPIN);
        // Days the box cannot show are kept while it shows the day it was
        // filled with; a day the user picks replaces them.
        if (!wasDate || day != m_filledDay || m_trigger.rgfDays == 0)
            m_trigger.rgfDays = day <= 0 ? 1u : 1u << (day - 1);
        m_trigger.TriggerType = quillon::TASK_TIME_TRIGGER_MONTHLYDATE;
        m_filledDay = day;
    } else {
        const QString weekday = GetDlgItemText(IDC_WEEKDAY);
        // The week is always re-read from its text, giving 0 for an unknown one. The weekday bits
        // are replaced only when the shown day changed, the record was in the date form, or it had
        // no day.
        m_trigger.wWhichWeek = WeekValue(GetDlgItemText(IDC_WEEK));
        if (wasDate || weekday != m_filledWeekday || m_trigger.rgfDaysOfTheWeek == 0)
            m_trigger.rgfDaysOfTheWeek = DayValue(weekday);
        m_trigger.TriggerType = quillon::TASK_TIME_TRIGGER_MONTHLYDOW;
        m_filledWeekday = weekday;
    }
    // The months are rebuilt from the boxes; none checked gives 0.
    std::uint16_t months = 0;
    for (int i = 0; i < 12; ++i)
        if (IsDlgButtonChecked(kMonthIds[i]) != 0) months |= static_cast<std::uint16_t>(1u << i);
    m_trigger.rgfMonths = months;
    return m_trigger;
}

// --- once ----------------------------------------------------------------

COnceRun::COnceRun(CTriggerDialog* page, QWidget* parent) : TriggerPane(IDD, page, parent) {}

bool COnceRun::OnInitDialog() {
    TriggerPane::OnInitDialog();
    // A date the user changes writes at once through ApplyTrigger, while m_filling keeps
    // FillPane's own setDate from writing.
    if (auto* date = GetDlgItemAs<QDateTimeEdit>(IDC_DATE)) {
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setCalendarPopup(true);
        connect(date, &QDateTimeEdit::dateChanged, this, [this] {
            if (!m_filling) m_page->ApplyTrigger();
        });
    }
    return true;
}

void COnceRun::FillPane(const TaskTrigger& trigger) {
    m_trigger = trigger;
    if (auto* date = GetDlgItemAs<QDateTimeEdit>(IDC_DATE)) {
        // setDate emits dateChanged, so the flag is raised around it.
        m_filling = true;
        date->setDate(QDate(trigger.wBeginYear, trigger.wBeginMonth, trigger.wBeginDay));
        m_filling = false;
    }
}

TaskTrigger COnceRun::ReadPane() {
    auto* date = GetDlgItemAs<QDateTimeEdit>(IDC_DATE);
    // A missing date control or an invalid date leaves the record as it was filled, dates
    // included.
    const QDate day = date != nullptr ? date->date() : QDate();
    const auto field = [](int value) { return static_cast<std::uint16_t>(value); };
    if (day.isValid()) {
        m_trigger.wBeginYear = field(day.year());
        m_trigger.wBeginMonth = field(day.month());
        m_trigger.wBeginDay = field(day.day());
        // An end date the user set in Advanced stays; without one the end
        // is the run's day.
        if ((m_trigger.rgFlags & quillon::TASK_TRIGGER_FLAG_HAS_END_DATE) == 0) {
            m_trigger.wEndYear = field(day.year());
            m_trigger.wEndMonth = field(day.month());
            m_trigger.wEndDay = field(day.day());
        }
    }
    return m_trigger;
}
