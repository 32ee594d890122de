// Every window a person reaches shows every control it has: each wizard
// step (each engine's panel on Source and Destination), each option page
// inside the Customization step, and each dialog (each page and trigger pane
// of the task editor), at the size the user gets them. Each control shown
// must lie wholly inside its parents, its text must fit, and a list cell
// that is cut must carry its whole text as a tooltip. One walk covers them
// all, and it fails for any dialog template of the resource files that it
// never showed, so a window or control added later is looked at without a
// test of its own. ctest runs the walk a second time at a 120-dpi scale
// (QT_SCALE_FACTOR=1.25). Pictures: build/artefacts/layout/<scale>/.
#include "CAdvancedDialog.h"
#include "CSchedulerDlg.h"
#include "CSchedulerTaskManager.h"
#include "CTLAccessDatabaseConnectionInfo.h"
#include "CTLTableInfo.h"
#include "CTriggerDialog.h"
#include "CVekAboutDlg.h"
#include "CVekConfigDialogFilter.h"
#include "CVekDialogSelectedTables.h"
#include "CVekEditNameDlg.h"
#include "CVekExitDlg.h"
#include "CVekMainDlg.h"
#include "CVekSettingsDlg.h"
#include "CVekStepConfig.h"
#include "CVekUpdateDialog.h"
#include "CVekWizard.h"
#include "CWaitDlg.h"
#include "CWizardDialog.h"
#include "CXTabCtrl.h"
#include "ConfigPageTestSupport.h"
#include "ConnectionStep.h"
#include "MessageHook.h"
#include "TaskStore.h"
#include "TaskTrigger.h"
#include "TempFolder.h"
#include "TesselEntry.h"
#include "WindowTestSupport.h"
#include "WizardSteps.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QRegularExpression>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

const char16_t kLayoutTask[] = u"Nightly copy of the order tables";

// The dialog templates of the program's resource files, by id.
std::set<int> ProgramTemplateIds() {
    std::set<int> ids;
    const QRegularExpression dialog(QStringLiteral("^DIALOG (\\d+) "), QRegularExpression::MultilineOption);
    for (const char* name : {"Trove.templates", "Quillon.templates"}) {
        QFile file(QStringLiteral(TESSEL_SOURCE_DIR "/Trove/") + QString::fromLatin1(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = dialog.globalMatch(text); match.hasNext();)
            ids.insert(match.next().captured(1).toInt());
    }
    return ids;
}

class WindowLayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(TesselInit(CString())); }

    void SetUp() override {
        m_state = quillon::testing::NewTestAppState(m_temp.path("config"), m_temp.path("data"));
        m_previousHook = tl::SetMessageHook([](HWND, const CString&, const CString&, unsigned style) {
            return (style & 0x0Fu) == tl::MB_YESNO ? int(tl::IDNO) : int(tl::IDOK);
        });
        // A structure with a node of every kind: tables, fields, indexes
        // and a foreign key.
        using quillon::testing::TableShape;
        auto structure = quillon::testing::MakeDatabase(
            DB_ACCESS,
            {TableShape{u"Customers", 1, 0, {{u"CustomerID", u"INTEGER"}, {u"Name", u"TEXT"}}},
             TableShape{u"Orders", 1, 1, {{u"OrderID", u"INTEGER"}, {u"CustomerID", u"INTEGER"}}}});
        m_state->SourceStructure.reset(structure->Clone(0));
        m_state->DestinationStructure.reset(structure->Clone(0));
        m_state->Structure = std::move(structure);
        auto source = std::make_unique<CTLAccessDatabaseConnectionInfo>();
        source->SetDatabaseName(CString(m_temp.path("from.accdb")));
        auto destination = std::make_unique<CTLAccessDatabaseConnectionInfo>();
        destination->SetDatabaseName(CString(m_temp.path("to.accdb")));
        m_state->SourceConnection = std::move(source);
        m_state->DestinationConnection = std::move(destination);
        ASSERT_TRUE(m_state->StoreSession(u"Stored", false, {})); // the Sessions step too

        // A task with a daily trigger, kept in the test's own store.
        m_manager = std::make_unique<CSchedulerTaskManager>(
            taskstore::TaskStore(m_temp.path("config/Tasks"), m_temp.path("state/Tasks")),
            CSchedulerTaskManager::Setup{"/opt/q/Quillon", false, m_temp.path("no-utmp")});
        ASSERT_TRUE(m_manager->NewTask(kLayoutTask)) << m_manager->GetLastError();
        quillon::TaskTrigger daily;
        daily.TriggerType = quillon::TASK_TIME_TRIGGER_DAILY;
        daily.wBeginYear = 2026;
        daily.wBeginMonth = 1;
        daily.wBeginDay = 1;
        daily.wStartHour = 3;
        daily.DaysInterval = 1;
        ASSERT_TRUE(
            m_manager->GetStore().Update(CString(kLayoutTask).ToUtf8(), [&](taskstore::TaskFields& fields) {
                fields.Triggers = {quillon::WriteTaskTrigger(daily).toStdString()};
                return true;
            }));
        m_manager->RefreshTasks();
    }
    void TearDown() override { tl::SetMessageHook(m_previousHook); }

    // The scale the walk runs at, for the pictures' folder.
    static QString Scale() {
        const char* factor = std::getenv("QT_SCALE_FACTOR");
        return QStringLiteral("x") + QString::fromLatin1(factor && *factor ? factor : "1");
    }

    // Checks the window as it shows now and keeps its picture; notes the
    // templates shown in it.
    void Check(QWidget& window, const QString& name) {
        QApplication::processEvents();
        for (const std::string& fault : quillon::testing::LayoutFaults(window))
            ADD_FAILURE() << name.toStdString() << ": " << fault;
        quillon::testing::SaveScreenshot(window, QStringLiteral("layout/") + Scale() + u'/' + name);
        if (auto* dialog = qobject_cast<CVekDialog*>(&window)) m_shown.insert(dialog->GetTemplateId());
        for (CVekDialog* page : window.findChildren<CVekDialog*>())
            if (page->isVisible()) m_shown.insert(page->GetTemplateId());
    }

    // Every engine the step's list offers, each panel checked.
    void CheckEachEngine(QWidget& window, ConnectionStep& step, const QString& name) {
        QComboBox* engines = step.GetEngineCombo();
        ASSERT_NE(engines, nullptr);
        const int chosen = engines->currentIndex();
        for (int i = 0; i < engines->count(); ++i) {
            if (!(engines->model()->flags(engines->model()->index(i, 0)) & Qt::ItemIsEnabled))
                continue; // listed, not offered
            engines->setCurrentIndex(i);
            emit engines->activated(i);
            Check(window,
                  name + u'-' + engines->itemText(i).remove(QRegularExpression(QStringLiteral("\\W"))));
        }
        engines->setCurrentIndex(chosen);
        emit engines->activated(chosen);
    }

    // The first element of each kind under the element, depth first.
    static void FirstOfEachKind(CVekStepConfigTreeElement* element,
                                std::map<int, CVekStepConfigTreeElement*>& found) {
        for (CVekStepConfigTreeElement* child : element->GetChildren()) {
            found.emplace(child->GetKind(), child);
            FirstOfEachKind(child, found);
        }
    }

    void WalkTheWizard() {
        CVekMainDlg window(m_state.get());
        window.SetStepFactory([this](quillon::WizardStepKind kind, CVekAppState* state,
                                     CVekWizard* wizard) -> std::unique_ptr<CVekWizardStep> {
            if (kind != quillon::WizardStepKind::Scheduling) return nullptr;
            auto step = std::make_unique<CSchedulerDlg>(state, std::move(m_manager), wizard);
            m_scheduling = step.get();
            return step;
        });
        quillon::testing::RunModal(window, [&] {
            CVekWizard* wizard = window.GetWizard();
            ASSERT_EQ(wizard->GetStepCount(), 7);
            for (int n = 0; n < wizard->GetStepCount(); ++n) {
                wizard->ShowStep(n, false);
                CVekWizardStep* step = wizard->GetStep(n);
                const QString name = QStringLiteral("step%1-%2")
                                         .arg(n)
                                         .arg(quillon::ToQString(step->GetCaption())
                                                  .remove(QRegularExpression(QStringLiteral("\\W"))));
                Check(window, name);
                if (auto* connection = dynamic_cast<ConnectionStep*>(step))
                    CheckEachEngine(window, *connection, name);
                if (auto* config = qobject_cast<CVekStepConfig*>(step)) {
                    std::map<int, CVekStepConfigTreeElement*> nodes;
                    FirstOfEachKind(config->GetRootElement(), nodes);
                    EXPECT_EQ(nodes.size(), 9u) << "a node of every kind";
                    for (const auto& [kind, node] : nodes) {
                        config->SelectElement(node);
                        ASSERT_EQ(config->GetCurrentElement(), node);
                        Check(window, name + QStringLiteral("-page%1").arg(kind));
                    }
                }
            }
            window.EndDialog(0);
        });
    }

    // Runs the dialog modally, `act` checking it, and closes it.
    template <typename F> void Open(CVekDialog& dialog, F act) {
        quillon::testing::RunModal(dialog, [&] {
            act();
            dialog.EndDialog(0);
        });
    }
    void OpenAndCheck(CVekDialog& dialog, const QString& name) {
        Open(dialog, [&] { Check(dialog, name); });
    }

    void WalkTheDialogs(QWidget* owner) {
        CTLTableInfo* table = m_state->Structure->Tables.front().get();
        const std::vector<std::pair<QString, std::function<std::unique_ptr<CVekDialog>()>>> dialogs = {
            {QStringLiteral("about"), [&] { return std::make_unique<CVekAboutDlg>(owner, m_state.get()); }},
            {QStringLiteral("settings"),
             [&] { return std::make_unique<CVekSettingsDlg>(owner, m_state.get()); }},
            {QStringLiteral("new-version"),
             [&] {
                 return std::make_unique<CVekUpdateDialog>(owner, " - faster copies\r\n - fixes\r\n", true,
                                                           m_state.get());
             }},
            {QStringLiteral("wait"), [] { return std::make_unique<CWaitDlg>(); }},
            {QStringLiteral("exit"), [&] { return std::make_unique<CVekExitDlg>(owner); }},
            {QStringLiteral("edit-name"), [&] { return std::make_unique<CVekEditNameDlg>(owner); }},
            {QStringLiteral("table-selection"),
             [&] {
                 return std::make_unique<CVekDialogSelectedTables>(m_state->SourceConnection.get(),
                                                                   m_state->SourceStructure.get(),
                                                                   m_state->Structure.get(), owner);
             }},
            {QStringLiteral("row-filter"),
             [&] { return std::make_unique<CVekConfigDialogFilter>(table, DB_ACCESS, nullptr, owner); }},
            {QStringLiteral("task-add"),
             [&] {
                 return std::make_unique<CWizardDialog>(m_state.get(), m_manager.get(),
                                                        CWizardDialog::ModeAdd, CString(), owner);
             }},
        };
        for (const auto& [name, make] : dialogs) {
            SCOPED_TRACE(name.toStdString());
            std::unique_ptr<CVekDialog> dialog = make();
            OpenAndCheck(*dialog, name);
        }

        // The task editor on a task: each trigger kind's pane, Advanced,
        // and the Settings tab.
        CWizardDialog editor(m_state.get(), m_manager.get(), CWizardDialog::ModeEdit, CString(kLayoutTask),
                             owner);
        Open(editor, [&] {
            CTriggerDialog& triggers = editor.GetTriggerPage();
            auto* kinds = triggers.GetDlgItemAs<QComboBox>(CTriggerDialog::IDC_KIND);
            auto* list = triggers.GetDlgItemAs<QListWidget>(CTriggerDialog::IDC_TRIGGER_LIST);
            ASSERT_NE(kinds, nullptr);
            ASSERT_NE(list, nullptr);
            list->setCurrentRow(0); // the trigger's pane shows for the row chosen
            for (int i = 0; i < kinds->count(); ++i) {
                kinds->setCurrentIndex(i);
                emit kinds->activated(i);
                Check(editor, QStringLiteral("task-edit-kind%1").arg(i));
            }
            const std::optional<quillon::TaskTrigger> trigger = m_manager->GetTaskTrigger(kLayoutTask, 0);
            ASSERT_TRUE(trigger.has_value());
            CAdvancedDialog advanced(&triggers, *trigger, 0);
            OpenAndCheck(advanced, QStringLiteral("task-edit-advanced"));
            ASSERT_TRUE(editor.GetTabs()->SelectTab(1));
            Check(editor, QStringLiteral("task-edit-settings"));
        });
    }

    tessel::testing::TempFolder m_temp{"appui-layout"};
    std::unique_ptr<CVekAppState> m_state;
    tl::MessageHookFunction m_previousHook;
    std::unique_ptr<CSchedulerTaskManager> m_manager;
    CSchedulerDlg* m_scheduling = nullptr;
    std::set<int> m_shown;
};

TEST_F(WindowLayoutTest, EveryWindowShowsEveryControlWhole) {
    // The dialogs first: the Scheduling step takes the task manager.
    WalkTheDialogs(nullptr);
    WalkTheWizard();
    ASSERT_NE(m_scheduling, nullptr);
    for (int id : ProgramTemplateIds())
        EXPECT_TRUE(m_shown.count(id)) << "template " << id << " was never shown: add its window to the walk";
}

} // namespace
