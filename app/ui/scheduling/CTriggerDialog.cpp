// CTriggerDialog: the trigger page (see the header).
#include "CTriggerDialog.h"

#include "CAdvancedDialog.h"
#include "CSchedulerTaskManager.h"
#include "MessageHook.h"
#include "TaskSchedule.h"
#include "TriggerPanes.h"
#include "WindowResources.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QListWidget>
#include <QTimer>

using quillon::TaskTrigger;

namespace {

constexpr unsigned kChooseTriggerText = 4568; // "Choose trigger before edit."
constexpr unsigned kFirstKindText = 4569;     // "Daily", then "Weekly", "Monthly", "Once"
constexpr unsigned kCannotSetText = 4576;     // "Cannot set trigger"

// Where the panes sit on the page: under the kind list and the start time.
constexpr int kPaneLeft = 10;
constexpr int kPaneTopDlu = 112;

// A trigger of the kind with that kind's defaults (every day, every week on
// every day, day 1 of every month, once) and, from `common`, only the fields
// every kind shares: dates, start time, repetition and flags.
TaskTrigger DefaultTrigger(int kind, const TaskTrigger& common) {
    TaskTrigger t;
    t.wBeginYear = common.wBeginYear;
    t.wBeginMonth = common.wBeginMonth;
    t.wBeginDay = common.wBeginDay;
    t.wEndYear = common.wEndYear;
    t.wEndMonth = common.wEndMonth;
    t.wEndDay = common.wEndDay;
    t.wStartHour = common.wStartHour;
    t.wStartMinute = common.wStartMinute;
    t.MinutesDuration = common.MinutesDuration;
    t.MinutesInterval = common.MinutesInterval;
    t.rgFlags = common.rgFlags;
    switch (kind) {
    case CTriggerDialog::KIND_DAILY:
        t.TriggerType = quillon::TASK_TIME_TRIGGER_DAILY;
        t.DaysInterval = 1;
        break;
    case CTriggerDialog::KIND_WEEKLY:
        t.TriggerType = quillon::TASK_TIME_TRIGGER_WEEKLY;
        t.WeeksInterval = 1;
        t.rgfDaysOfTheWeek = 0x7F;
        break;
    case CTriggerDialog::KIND_MONTHLY:
        t.TriggerType = quillon::TASK_TIME_TRIGGER_MONTHLYDATE;
        t.rgfDays = 1;
        t.rgfMonths = quillon::TASK_ALL_MONTHS;
        break;
    default:
        t.TriggerType = quillon::TASK_TIME_TRIGGER_ONCE;
        break;
    }
    return t;
}

} // namespace

void CTriggerDialog::Say(QWidget* owner, unsigned textId) {
    tl::MessageBox(static_cast<QWidget*>(owner), quillon::LoadWindowText(textId),
                   quillon::ProgramCaptionText(), tl::MB_OK);
}

CTriggerDialog::CTriggerDialog(QWidget* parent)
    : CVekDialog(IDD, parent), m_everyDay(std::make_unique<CEveryDay>(this)),
      m_everyMonth(std::make_unique<CEveryMonth>(this)), m_everyWeek(std::make_unique<CEveryWeek>(this)),
      m_onceRun(std::make_unique<COnceRun>(this)) {}

CTriggerDialog::~CTriggerDialog() {
    // The panes are child windows of the page: they go before it does.
    m_everyDay.reset();
    m_everyMonth.reset();
    m_everyWeek.reset();
    m_onceRun.reset();
}

void CTriggerDialog::SetTaskManager(CSchedulerTaskManager* manager) {
    m_manager = manager;
}

void CTriggerDialog::SetMode(int mode) {
    m_mode = mode;
}

void CTriggerDialog::SetTaskName(const CString& name) {
    m_taskName = name;
}

void CTriggerDialog::Init(CSchedulerTaskManager* manager, int mode, const CString& name) {
    m_manager = manager;
    m_mode = mode;
    m_taskName = name;
    if (m_writeTimer != nullptr && m_mode == kEditMode) FillTriggerList();
}

bool CTriggerDialog::OnInitDialog() {
    CVekDialog::OnInitDialog();
    for (TriggerPane* pane : std::initializer_list<TriggerPane*>{m_everyDay.get(), m_everyMonth.get(),
                                                                 m_everyWeek.get(), m_onceRun.get()}) {
        pane->Create(0, this);
        // Found by the path {template id, control id}.
        pane->setObjectName(QStringLiteral("id%1").arg(pane->GetTemplateId()));
        pane->move(kPaneLeft, DluToPixelsY(kPaneTopDlu));
        pane->hide();
    }
    if (auto* kinds = GetDlgItemAs<QComboBox>(IDC_KIND)) {
        kinds->clear();
        for (int kind = KIND_DAILY; kind <= KIND_ONCE; ++kind)
            kinds->addItem(quillon::LoadWindowString(kFirstKindText + kind - 1), kind);
        kinds->setCurrentIndex(-1);
    }
    if (auto* time = GetDlgItemAs<QDateTimeEdit>(IDC_START_TIME)) {
        m_filling = true;
        time->setDisplayFormat(QStringLiteral("HH:mm"));
        const QTime now = QTime::currentTime();
        time->setTime(QTime(now.hour(), now.minute()));
        m_filling = false;
        connect(time, &QDateTimeEdit::dateTimeChanged, this, [this] {
            if (!m_filling) OnStartTimeChange();
        });
    }
    m_writeTimer = new QTimer(this);
    m_writeTimer->setObjectName(QStringLiteral("pendingWrite"));
    m_writeTimer->setSingleShot(true);
    m_writeTimer->setInterval(kWriteDelayMs);
    connect(m_writeTimer, &QTimer::timeout, this, [this] { OnPendingWrite(); });
    if (m_mode == kEditMode) FillTriggerList();
    return true;
}

bool CTriggerDialog::OnCommand(int id, int code) {
    switch (id) {
    case IDC_TRIGGER_LIST:
        if (code == LBN_SELCHANGE && !m_filling) OnSelectionChange();
        return true;
    case IDC_KIND:
        if (code == CBN_SELCHANGE) OnKindChange();
        return true;
    case IDC_NEW:
        NewTrigger();
        return true;
    case IDC_DELETE:
        OnDelete();
        return true;
    case IDC_ADVANCED:
        OnAdvanced();
        return true;
    default:
        return CVekDialog::OnCommand(id, code);
    }
}

bool CTriggerDialog::PreTranslateMessage(QKeyEvent* event) {
    // Enter and Esc never close the editor from this page.
    const int key = event->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

void CTriggerDialog::hideEvent(QHideEvent* event) {
    // The editor closing or another tab shown: what the user clicked last
    // still reaches the task.
    FlushPendingWrite();
    CVekDialog::hideEvent(event);
}

int CTriggerDialog::GetSelectedRow() const {
    auto* list = GetDlgItemAs<QListWidget>(IDC_TRIGGER_LIST);
    return list != nullptr ? list->currentRow() : -1;
}

void CTriggerDialog::FillTriggerList() {
    auto* list = GetDlgItemAs<QListWidget>(IDC_TRIGGER_LIST);
    if (list == nullptr) return;
    const bool filling = m_filling;
    m_filling = true;
    list->clear();
    const int count = m_manager != nullptr ? m_manager->GetTaskTriggerCount(m_taskName) : 0;
    for (int i = 0; i < count; ++i) {
        const std::optional<TaskTrigger> trigger = m_manager->GetTaskTrigger(m_taskName, i);
        list->addItem(trigger ? quillon::GetTriggerString(*trigger) : QString());
    }
    list->setCurrentRow(-1);
    m_filling = filling;
}

void CTriggerDialog::HidePanes() {
    m_everyDay->hide();
    m_everyWeek->hide();
    m_everyMonth->hide();
    m_onceRun->hide();
}

void CTriggerDialog::EnableEditing(bool enable) {
    for (int id : {IDC_START_TIME, IDC_KIND, IDC_ADVANCED})
        if (QWidget* control = GetDlgItem(id)) control->setEnabled(enable);
}

void CTriggerDialog::ShowKindInList(int kind) {
    auto* kinds = GetDlgItemAs<QComboBox>(IDC_KIND);
    if (kinds != nullptr) kinds->setCurrentIndex(kind == KIND_NONE ? -1 : kinds->findData(kind));
}

void CTriggerDialog::ShowTrigger(const TaskTrigger& trigger) {
    HidePanes();
    if (auto* time = GetDlgItemAs<QDateTimeEdit>(IDC_START_TIME)) {
        m_filling = true;
        time->setDisplayFormat(QStringLiteral("HH:mm"));
        time->setDateTime(QDateTime(QDate(1899, 12, 30), QTime(trigger.wStartHour, trigger.wStartMinute)));
        m_filling = false;
    }
    TriggerPane* pane = nullptr;
    switch (trigger.TriggerType) {
    case quillon::TASK_TIME_TRIGGER_DAILY:
        m_kind = KIND_DAILY;
        pane = m_everyDay.get();
        break;
    case quillon::TASK_TIME_TRIGGER_WEEKLY:
        m_kind = KIND_WEEKLY;
        pane = m_everyWeek.get();
        break;
    case quillon::TASK_TIME_TRIGGER_MONTHLYDATE:
    case quillon::TASK_TIME_TRIGGER_MONTHLYDOW:
        m_kind = KIND_MONTHLY;
        pane = m_everyMonth.get();
        break;
    case quillon::TASK_TIME_TRIGGER_ONCE:
        m_kind = KIND_ONCE;
        pane = m_onceRun.get();
        break;
    case quillon::TASK_EVENT_TRIGGER_AT_SYSTEMSTART:
        m_kind = KIND_AT_SYSTEMSTART;
        break;
    case quillon::TASK_EVENT_TRIGGER_AT_LOGON:
        m_kind = KIND_AT_LOGON;
        break;
    case quillon::TASK_EVENT_TRIGGER_ON_IDLE:
        m_kind = KIND_ON_IDLE;
        break;
    default:
        // A kind this program does not know: shown by its words only.
        m_kind = KIND_NONE;
        break;
    }
    if (pane != nullptr) {
        pane->FillPane(trigger);
        pane->show();
        ShowKindInList(m_kind);
    } else {
        ShowKindInList(KIND_NONE);
    }
    // Triggers of the other kinds are listed and deleted, never written.
    EnableEditing(pane != nullptr);
}

TriggerPane* CTriggerDialog::ShownPane() const {
    switch (m_kind) {
    case KIND_DAILY:
        return m_everyDay.get();
    case KIND_WEEKLY:
        return m_everyWeek.get();
    case KIND_MONTHLY:
        return m_everyMonth.get();
    case KIND_ONCE:
        return m_onceRun.get();
    default:
        return nullptr;
    }
}

std::optional<TaskTrigger> CTriggerDialog::BuildTrigger() {
    TriggerPane* pane = ShownPane();
    if (pane == nullptr || m_shownRow < 0) return std::nullopt;
    TaskTrigger trigger = pane->ReadPane();
    switch (m_kind) {
    case KIND_DAILY:
        trigger.TriggerType = quillon::TASK_TIME_TRIGGER_DAILY;
        break;
    case KIND_WEEKLY:
        trigger.TriggerType = quillon::TASK_TIME_TRIGGER_WEEKLY;
        break;
    case KIND_ONCE:
        trigger.TriggerType = quillon::TASK_TIME_TRIGGER_ONCE;
        break;
    default: // the monthly pane says which of its two kinds
        break;
    }
    if (auto* time = GetDlgItemAs<QDateTimeEdit>(IDC_START_TIME)) {
        trigger.wStartHour = static_cast<std::uint16_t>(time->time().hour());
        trigger.wStartMinute = static_cast<std::uint16_t>(time->time().minute());
    }
    return trigger;
}

bool CTriggerDialog::Write(int row, const TaskTrigger& trigger, bool report) {
    if (m_manager == nullptr || !m_manager->SetTaskTrigger(m_taskName, row, trigger)) {
        if (report) Say(this, kCannotSetText);
        return false;
    }
    // Only the written row's words change; the rows and the selection stay
    // (a write may come from inside the list's own selection change).
    auto* list = GetDlgItemAs<QListWidget>(IDC_TRIGGER_LIST);
    if (list != nullptr && row < list->count()) list->item(row)->setText(quillon::GetTriggerString(trigger));
    return true;
}

std::optional<bool> CTriggerDialog::WriteSelected(bool report) {
    const int row = GetSelectedRow();
    if (row < 0 || row != m_shownRow || m_writeTimer == nullptr) return std::nullopt;
    const std::optional<TaskTrigger> trigger = BuildTrigger();
    if (!trigger) return std::nullopt;
    m_writeTimer->stop(); // this write takes what a pending one would
    m_pendingRow = -1;
    return Write(row, *trigger, report);
}

bool CTriggerDialog::ApplyTrigger() {
    return WriteSelected(true).value_or(false);
}

bool CTriggerDialog::WriteShownTrigger() {
    return WriteSelected(false).value_or(true);
}

void CTriggerDialog::ScheduleWrite() {
    if (m_writeTimer == nullptr || m_shownRow < 0) return;
    if (m_writeTimer->isActive() && m_pendingRow != m_shownRow) FlushPendingWrite();
    m_pendingRow = m_shownRow;
    m_writeTimer->start();
}

bool CTriggerDialog::HasPendingWrite() const {
    return m_writeTimer != nullptr && m_writeTimer->isActive();
}

void CTriggerDialog::OnPendingWrite() {
    const int row = m_pendingRow;
    m_pendingRow = -1;
    // Only the trigger the write was started for, and only while the page
    // still shows it.
    if (row < 0 || row != m_shownRow) return;
    const std::optional<TaskTrigger> trigger = BuildTrigger();
    if (trigger) Write(row, *trigger, true);
}

bool CTriggerDialog::FlushPendingWrite() {
    if (!HasPendingWrite()) return true;
    m_writeTimer->stop();
    const int row = m_pendingRow;
    m_pendingRow = -1;
    if (row < 0 || row != m_shownRow) return true;
    const std::optional<TaskTrigger> trigger = BuildTrigger();
    return !trigger || Write(row, *trigger, true);
}

void CTriggerDialog::OnSelectionChange() {
    const int row = GetSelectedRow();
    // The pane still shows the trigger the pending write belongs to.
    if (row != m_pendingRow) FlushPendingWrite();
    if (row < 0) return;
    const std::optional<TaskTrigger> trigger =
        m_manager != nullptr ? m_manager->GetTaskTrigger(m_taskName, row) : std::nullopt;
    if (!trigger) {
        // Not shown and not edited: nothing may write it from the old pane.
        m_shownRow = -1;
        HidePanes();
        EnableEditing(false);
        return;
    }
    m_shownRow = row;
    ShowTrigger(*trigger);
}

void CTriggerDialog::OnStartTimeChange() {
    ApplyTrigger();
}

void CTriggerDialog::OnKindChange() {
    auto* list = GetDlgItemAs<QListWidget>(IDC_TRIGGER_LIST);
    auto* kinds = GetDlgItemAs<QComboBox>(IDC_KIND);
    if (list == nullptr || kinds == nullptr) return;
    if (list->count() == 0) {
        NewTrigger();
        return;
    }
    const int row = GetSelectedRow();
    if (row < 0) {
        Say(this, kChooseTriggerText);
        return;
    }
    const int kind = kinds->currentData().toInt();
    if (row != m_shownRow || kind == m_kind || ShownPane() == nullptr) return;
    // What the old kind's pane holds reaches the task first; the new kind
    // starts from its defaults and keeps only the fields all kinds share.
    if (!FlushPendingWrite()) return;
    const std::optional<TaskTrigger> stored = m_manager->GetTaskTrigger(m_taskName, row);
    if (!stored) return;
    TaskTrigger trigger = DefaultTrigger(kind, *stored);
    if (kind == KIND_ONCE) {
        trigger.wEndYear = trigger.wBeginYear;
        trigger.wEndMonth = trigger.wBeginMonth;
        trigger.wEndDay = trigger.wBeginDay;
    }
    m_kind = kind;
    HidePanes();
    TriggerPane* pane = ShownPane();
    pane->FillPane(trigger);
    pane->show();
    ScheduleWrite();
}

void CTriggerDialog::NewTrigger() {
    if (!FlushPendingWrite()) return;
    auto* kinds = GetDlgItemAs<QComboBox>(IDC_KIND);
    const int kind =
        kinds != nullptr && kinds->currentIndex() >= 0 ? kinds->currentData().toInt() : KIND_ONCE;
    const QDate today = QDate::currentDate();
    TaskTrigger common;
    common.wBeginYear = common.wEndYear = static_cast<std::uint16_t>(today.year());
    common.wBeginMonth = common.wEndMonth = static_cast<std::uint16_t>(today.month());
    common.wBeginDay = common.wEndDay = static_cast<std::uint16_t>(today.day());
    if (auto* time = GetDlgItemAs<QDateTimeEdit>(IDC_START_TIME)) {
        common.wStartHour = static_cast<std::uint16_t>(time->time().hour());
        common.wStartMinute = static_cast<std::uint16_t>(time->time().minute());
    }
    const TaskTrigger trigger = DefaultTrigger(kind, common);
    if (m_manager == nullptr || !m_manager->AddTaskTrigger(m_taskName, trigger)) {
        Say(this, kCannotSetText);
        return;
    }
    FillTriggerList();
    auto* list = GetDlgItemAs<QListWidget>(IDC_TRIGGER_LIST);
    if (list == nullptr || list->count() == 0) return;
    // Shown as the task holds it, through the list's own selection.
    list->setCurrentRow(list->count() - 1);
}

void CTriggerDialog::OnDelete() {
    const int row = GetSelectedRow();
    if (row < 0 || m_manager == nullptr) return;
    // A pending write of the trigger going away is dropped; another row's
    // is written while the indexes still hold.
    if (m_pendingRow == row) {
        m_writeTimer->stop();
        m_pendingRow = -1;
    } else {
        FlushPendingWrite();
    }
    m_manager->DeleteTaskTrigger(m_taskName, row);
    m_shownRow = -1;
    HidePanes();
    FillTriggerList();
    auto* list = GetDlgItemAs<QListWidget>(IDC_TRIGGER_LIST);
    if (list == nullptr || list->count() == 0) {
        ShowKindInList(KIND_NONE);
        return;
    }
    // The row that takes the selection is shown, so no pane goes on
    // showing the deleted trigger under another row.
    list->setCurrentRow(row > 0 ? row - 1 : 0);
}

void CTriggerDialog::OnAdvanced() {
    auto* list = GetDlgItemAs<QListWidget>(IDC_TRIGGER_LIST);
    if (list == nullptr || list->count() == 0 || m_manager == nullptr) return;
    const int row = GetSelectedRow();
    if (row < 0) {
        Say(this, kChooseTriggerText);
        return;
    }
    if (!FlushPendingWrite()) return;
    const std::optional<TaskTrigger> trigger = m_manager->GetTaskTrigger(m_taskName, row);
    if (!trigger || row != m_shownRow || ShownPane() == nullptr) return;
    CAdvancedDialog advanced(this, *trigger, row);
    advanced.DoModal();
    // The pane keeps the record it writes from: it takes the end date,
    // flags and repetition the dialog wrote.
    FillTriggerList();
    list->setCurrentRow(row);
}
