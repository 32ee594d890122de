// CSchedulerDlg: the Scheduling step and its task list (see the header's
// numbered guarantees).
#include "CSchedulerDlg.h"

#include "CVekAppState.h"
#include "CWizardDialog.h"
#include "MessageHook.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QHeaderView>

#include <algorithm>

namespace {

using quillon::FromQString;
using quillon::LoadWindowString;
using quillon::ToQString;

// String-table id of the removal question. OnRemove replaces its "%s" with the task's name.
constexpr unsigned kRemoveQuestion = 5268;

// The order of these columns indexes kColumns, so the two must stay aligned.
enum Column { ColumnNumber, ColumnName, ColumnStatus, ColumnComment };

struct ColumnInfo {
    const char* title;
    int width;
};
// Each column's title and starting width, in pixels.
constexpr ColumnInfo kColumns[] = {{"N", 30}, {"Task name", 300}, {"Status", 120}, {"Comment", 280}};

} // namespace

// CTaskInfoCtrl

CTaskInfoCtrl::CTaskInfoCtrl(QWidget* parent) : QTreeWidget(parent) {
    // A flat list: each row is a task, selected whole, and several rows can be selected.
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void CTaskInfoCtrl::InitTaskColumns() {
    setColumnCount(static_cast<int>(std::size(kColumns)));
    QStringList titles;
    for (const ColumnInfo& column : kColumns)
        titles << QString::fromLatin1(column.title);
    setHeaderLabels(titles);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
        setColumnWidth(i, kColumns[i].width);
}

// Rows are numbered from 1 in the manager's task order, and OnStartStop maps that number back to
// the task. A null manager leaves the list empty and makes UpdateTaskStatus a no-op.
void CTaskInfoCtrl::FillTaskList(CSchedulerTaskManager* manager) {
    clear();
    m_manager = manager;
    if (!manager) return;
    int number = 0;
    for (const CSchedulerTask& task : manager->GetTasks()) {
        auto* row = new QTreeWidgetItem(this);
        row->setText(ColumnNumber, QString::number(++number));
        row->setText(ColumnName, ToQString(task.GetName()));
        row->setText(ColumnComment, ToQString(task.GetComment()));
    }
    UpdateTaskStatus();
}

// Status is matched by position, which relies on the rows still being in the manager's order. The
// loop stops at whichever is shorter, the rows or the tasks.
void CTaskInfoCtrl::UpdateTaskStatus() {
    if (!m_manager) return;
    const std::vector<CSchedulerTask>& tasks = m_manager->GetTasks();
    for (int i = 0; i < topLevelItemCount() && i < static_cast<int>(tasks.size()); ++i) {
        const QString status = ToQString(tasks[static_cast<size_t>(i)].GetStatusText());
        topLevelItem(i)->setText(ColumnStatus, status);
        topLevelItem(i)->setToolTip(ColumnStatus, status); // the whole text, should the column be narrowed
    }
    // The status column starts at its set width and grows to its longest
    // text, so no status is cut off; it never shrinks below the set width.
    setColumnWidth(ColumnStatus, std::max(kColumns[ColumnStatus].width, sizeHintForColumn(ColumnStatus)));
}

// CSchedulerDlg

CSchedulerDlg::CSchedulerDlg(CVekAppState* state, QWidget* parent)
    : CSchedulerDlg(state, std::make_unique<CSchedulerTaskManager>(), parent) {}

CSchedulerDlg::CSchedulerDlg(CVekAppState* state, std::unique_ptr<CSchedulerTaskManager> manager,
                             QWidget* parent)
    : WizardTableStep(quillon::WizardStepKind::Scheduling, state, parent), m_manager(std::move(manager)) {}

// The IDC_TASKS control of the template becomes the task list, and every other control is built by
// the base.
QWidget* CSchedulerDlg::CreateControl(const quillon::DialogControl& control) {
    if (control.id == IDC_TASKS) return new CTaskInfoCtrl;
    return WizardTableStep::CreateControl(control);
}

CTaskInfoCtrl* CSchedulerDlg::GetTaskList() const {
    return GetDlgItemAs<CTaskInfoCtrl>(IDC_TASKS);
}

// Double-click edits like the Edit button, but without the status update that comes before
// Refresh.
bool CSchedulerDlg::OnInitDialog() {
    WizardTableStep::OnInitDialog();
    if (CTaskInfoCtrl* list = GetTaskList()) {
        list->InitTaskColumns();
        connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { OnEdit(false); });
    }
    return true;
}

CString CSchedulerDlg::GetStepText() {
    return CString();
}

// The Scheduling step never blocks a move.
bool CSchedulerDlg::CanLeave(bool) {
    return true;
}

// Each activation reloads the tasks, so changes made elsewhere show up.
void CSchedulerDlg::OnActivate() {
    Refresh();
}

void CSchedulerDlg::OnLeave() {}

// RefreshTasks runs before the fill so the rows match the manager's new task vector.
void CSchedulerDlg::Refresh() {
    m_manager->RefreshTasks();
    if (CTaskInfoCtrl* list = GetTaskList()) {
        list->clear();
        list->InitTaskColumns();
        list->FillTaskList(m_manager.get());
    }
}

// Returns the first selected row in list order, or -1 when nothing is selected or there is no
// list. With several rows selected, only the first is acted on.
int CSchedulerDlg::SelectedRow() const {
    CTaskInfoCtrl* list = GetTaskList();
    if (!list) return -1;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->isSelected()) return i;
    return -1;
}

CString CSchedulerDlg::SelectedName() const {
    const int row = SelectedRow();
    if (row < 0) return CString();
    return FromQString(GetTaskList()->topLevelItem(row)->text(ColumnName));
}

// After the add dialog closes, the list is refreshed. If a task was created, it opens straight
// away in an edit dialog.
void CSchedulerDlg::OnAdd() {
    auto adder =
        std::make_unique<CWizardDialog>(m_state, m_manager.get(), CWizardDialog::ModeAdd, CString(), this);
    adder->DoModal();
    Refresh();
    const CString created = adder->GetCreatedTaskName();
    if (!created.IsEmpty()) {
        CWizardDialog editor(m_state, m_manager.get(), CWizardDialog::ModeEdit, created, this);
        editor.DoModal();
        // Its comment changed too, not only its status.
        Refresh();
    }
}

// An empty name means no selection, and nothing happens. The editor is scoped so it is destroyed
// before the list is reloaded.
void CSchedulerDlg::OnEdit(bool fromButton) {
    const CString name = SelectedName();
    if (name.IsEmpty()) return;
    {
        CWizardDialog editor(m_state, m_manager.get(), CWizardDialog::ModeEdit, name, this);
        editor.DoModal();
    }
    if (fromButton)
        if (CTaskInfoCtrl* list = GetTaskList()) list->UpdateTaskStatus();
    Refresh();
}

// Any answer but Yes cancels. The reason text from RemoveScheduledTask is shown as a warning when
// the task went and as an error when it stayed. The list is refreshed in both cases.
void CSchedulerDlg::OnRemove() {
    const CString name = SelectedName();
    if (SelectedRow() < 0) return;
    const CString caption = quillon::ProgramCaptionText();
    const QString question = LoadWindowString(kRemoveQuestion).replace(QStringLiteral("%s"), ToQString(name));
    if (tl::MessageBox(static_cast<QWidget*>(this), FromQString(question), caption,
                       tl::MB_YESNO | tl::MB_ICONWARNING) != tl::IDYES)
        return;
    std::string why;
    const bool removed = RemoveScheduledTask(*m_manager, name, CVekAppState::GetDataFolder().ToUtf8(), why);
    // A task that stays, or a command file that stays behind a removed task.
    if (!why.empty())
        tl::MessageBox(static_cast<QWidget*>(this), CString(why), caption,
                       tl::MB_OK | (removed ? tl::MB_ICONWARNING : tl::MB_ICONERROR));
    Refresh();
}

// Uses the row's 1-based number column, checked against the current tasks. A number out of range
// starts or stops nothing, but the statuses are still updated.
void CSchedulerDlg::OnStartStop(bool start) {
    const int row = SelectedRow();
    if (row < 0) return;
    const int number = GetTaskList()->topLevelItem(row)->text(ColumnNumber).toInt();
    const std::vector<CSchedulerTask>& tasks = m_manager->GetTasks();
    if (number >= 1 && number <= static_cast<int>(tasks.size())) {
        const CSchedulerTask& task = tasks[static_cast<size_t>(number - 1)];
        if (start)
            task.StartTask();
        else
            task.StopTask();
    }
    GetTaskList()->UpdateTaskStatus();
}

// Only button clicks are handled here, and every other code or id goes to WizardTableStep.
bool CSchedulerDlg::OnCommand(int id, int code) {
    if (code != BN_CLICKED) return WizardTableStep::OnCommand(id, code);
    switch (id) {
    case IDC_ADD:
        OnAdd();
        return true;
    case IDC_EDIT:
        OnEdit(true);
        return true;
    case IDC_REMOVE:
        OnRemove();
        return true;
    case IDC_START:
        OnStartStop(true);
        return true;
    case IDC_STOP:
        OnStartStop(false);
        return true;
    default:
        return WizardTableStep::OnCommand(id, code);
    }
}
