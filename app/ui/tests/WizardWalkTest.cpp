// A real transfer through the program's window, as a person makes it: the
// sample Access file chosen on Source, every table chosen, a destination
// chosen on Destination (a new Access file, or a new database of the test
// server), the session saved and committed on Execution. The log must end
// with the engine's success line, the total bar stand at 100 and every row
// arrive (the Access destination also passing the consistency check); a
// walk that unchecks a table on the Customization step must not bring it. The
// stored session then runs again through "Execute >>" of the Sessions step
// and headless ("Quillon /Session:NAME"). Every step and every dialog of
// the walk is saved as build/artefacts/e2e/CASE/NN-name.png; each case
// clears only its own folder, as the cases may run side by side.
#include "CTLException.h"
#include "CTLMSSQLDatabaseConnection.h"
#include "CTLMSSQLDatabaseConnectionInfo.h"
#include "CVekAppState.h"
#include "CVekConnection.h"
#include "CVekDialogSelectedTables.h"
#include "CVekMainDlg.h"
#include "CVekOperationRunner.h"
#include "CTLObjectInfo.h"
#include "CTLTableInfo.h"
#include "CVekConfigDialogField.h"
#include "CVekConfigDialogFilter.h"
#include "CVekConfigDialogFK.h"
#include "CVekConfigDialogFKS.h"
#include "CVekConfigDialogTable.h"
#include "CVekStepConfig.h"
#include "CVekStepConfigTree.h"
#include "CVekStepDestination.h"
#include "CVekStepExecution.h"
#include "CVekStepSource.h"
#include "CVekWizard.h"
#include "CWaitDlg.h"
#include "Check.h"
#include "Database.h"
#include "FilePicker.h"
#include "MessageHook.h"
#include "OperationRunControl.h"
#include "ProgramConstants.h"
#include "QtText.h"
#include "SampleDatabase.h"
#include "TempFolder.h"
#include "TesselEntry.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <utility>
#include <set>
#include <unistd.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

const QString kArtefacts = QStringLiteral(TESSEL_BINARY_DIR "/artefacts/e2e");
const char kSuccess[] = "Process completed successfully.";

// Rows per table of an Access file, -1 for a table it does not hold.
std::map<std::string, std::int64_t> AccessRowCounts(const std::string& path,
                                                    const std::vector<std::string>& tables = {sample::kCustomers,
                                                                                              sample::kOrders}) {
    std::map<std::string, std::int64_t> counts;
    auto db = jet::Database::open(path);
    for (const std::string& table : tables) {
        if (!db->findTable(table)) {
            counts[table] = -1;
            continue;
        }
        auto cursor = db->openCursor(table);
        std::int64_t rows = 0;
        while (cursor->next())
            ++rows;
        counts[table] = rows;
    }
    return counts;
}

// Where a walk sends the rows: how the Destination step is filled in, and
// how the rows are counted there afterwards.
struct Destination {
    const char* name;
    DBTypes engine;
    std::function<void(CVekConnection& panel)> fill;
    // Rows of each table named there, -1 for a table it does not hold.
    std::function<std::map<std::string, std::int64_t>(const std::vector<std::string>& tables)> count;
    std::function<void()> check; // more checks of the destination (may be empty)
    // Before each run of the stored session (may be empty).
    std::function<void()> reset;
};

class WizardWalkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(TesselInit(CString())); }

    void SetUp() override {
        m_shots = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(kArtefacts + u'/' + m_shots).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(kArtefacts + u'/' + m_shots));
        m_source = m_temp.path("source.accdb");
        sample::SampleOptions options;
        options.customers = 40;
        options.orders = 300;
        sample::writeSampleDatabase(m_source, options);
        m_state = quillon::testing::NewTestAppState(m_temp.path("config"), m_temp.path("data"));
        m_previousHook =
            tl::SetMessageHook([this](HWND, const CString& text, const CString& caption, unsigned style) {
                m_boxes.push_back(text.ToUtf8());
                ShotOfBox(text, caption, style);
                return (style & 0x0Fu) == tl::MB_YESNO ? tl::IDYES : tl::IDOK;
            });
        m_previousPicker = quillon::InstallFilePicker(
            [this](QWidget*, const QStringList&, const QString&) { return m_pick; });
        // Every dialog the walk opens is pictured once while it shows.
        m_dialogWatch.setInterval(5);
        QObject::connect(&m_dialogWatch, &QTimer::timeout, [this] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<CVekDialog*>(window);
                // The main window and the table choice are pictured by the walk.
                if (!dialog || !dialog->isVisible() || qobject_cast<CVekMainDlg*>(window) ||
                    qobject_cast<CVekDialogSelectedTables*>(window))
                    continue;
                if (m_pictured.insert(dialog).second)
                    Shot(*dialog, dialog->GetTemplateId() == CWaitDlg::kTemplateId ? QStringLiteral("wait")
                                                                                   : dialog->objectName());
            }
        });
        m_dialogWatch.start();
    }
    void TearDown() override {
        m_dialogWatch.stop();
        tl::SetMessageHook(m_previousHook);
        quillon::InstallFilePicker(m_previousPicker);
    }

    void Shot(QWidget& widget, const QString& name) {
        const QString file = QStringLiteral("e2e/%1/%2-%3%4")
                                 .arg(m_shots)
                                 .arg(++s_shots, 2, 10, QLatin1Char('0'))
                                 .arg(m_prefix, name);
        EXPECT_FALSE(quillon::testing::SaveScreenshot(widget, file).isEmpty()) << file.toStdString();
    }
    // A message box is answered by the hook; its picture is the box the
    // program would have shown.
    void ShotOfBox(const CString& text, const CString& caption, unsigned style) {
        const QMessageBox::Icon icon = (style & 0xF0u) == tl::MB_ICONERROR         ? QMessageBox::Critical
                                       : (style & 0xF0u) == tl::MB_ICONQUESTION    ? QMessageBox::Question
                                       : (style & 0xF0u) == tl::MB_ICONWARNING     ? QMessageBox::Warning
                                       : (style & 0xF0u) == tl::MB_ICONINFORMATION ? QMessageBox::Information
                                                                                   : QMessageBox::NoIcon;
        QMessageBox box(icon, quillon::ToQString(caption), quillon::ToQString(text),
                        (style & 0x0Fu) == tl::MB_YESNO ? QMessageBox::Yes | QMessageBox::No
                                                        : QMessageBox::Ok);
        box.adjustSize();
        Shot(box, QStringLiteral("message"));
    }

    static void Click(QWidget* control) {
        auto* button = qobject_cast<QAbstractButton*>(control);
        ASSERT_NE(button, nullptr);
        quillon::testing::ClickReachable(button);
    }
    static void Next(CVekMainDlg& window) {
        Click(CVekDialog::FindByIdPath(&window, {CVekMainDlg::kWizardId, CVekWizard::IDC_NEXT}));
    }
    // Lets queued work run until the condition holds; a walk that hangs
    // fails here instead of never ending.
    static bool WaitUntil(const std::function<bool()>& condition) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            QTest::qWait(10);
        }
        return true;
    }
    std::string LastBox() const { return m_boxes.empty() ? std::string() : m_boxes.back(); }

    // Commits on the Execution step and waits for the run's end; the step's
    // log as it stands then and the highest value the total bar showed (the
    // engine puts both bars back to 0 as it finishes).
    void CommitAndWait(CVekMainDlg& window, const QString& shotName, QString& log, int& total) {
        CVekWizard* wizard = window.GetWizard();
        auto* step = qobject_cast<CVekStepExecution*>(wizard->GetStep(wizard->GetCurrentIndex()));
        ASSERT_NE(step, nullptr);
        auto* bar = step->GetDlgItemAs<QProgressBar>(CVekStepExecution::IDC_TOTAL_PROGRESS);
        total = -1;
        const QMetaObject::Connection watch = QObject::connect(
            bar, &QProgressBar::valueChanged, bar, [&](int value) { total = std::max(total, value); });
        Next(window); // Commit
        bool shotAtFull = false;
        ASSERT_TRUE(WaitUntil([&] {
            if (total == 100 && !shotAtFull) {
                shotAtFull = true;
                Shot(window, shotName + QStringLiteral("-running"));
            }
            return !wizard->IsRunning();
        }));
        QObject::disconnect(watch);
        log = step->GetDlgItemAs<QPlainTextEdit>(CVekStepExecution::IDC_LOG)->toPlainText().trimmed();
        Shot(window, shotName);
    }
    // The run's closing line: the last one but the elapsed time after it.
    static std::string ClosingLine(const QString& log) {
        QStringList lines = log.trimmed().split(u'\n');
        if (!lines.isEmpty() && lines.back().startsWith(QStringLiteral("Total time elapsed")))
            lines.removeLast();
        return lines.isEmpty() ? std::string() : lines.back().trimmed().toStdString();
    }

    // A new Access file chosen on the Destination step, for a walk that
    // counts the rows itself.
    Destination NewAccessFile(const char* name, const std::string& file) {
        return Destination{name,
                           DB_ACCESS,
                           [this, file](CVekConnection& panel) {
                               m_pick = {QString::fromStdString(file), 1};
                               Click(panel.GetDlgItem(1015));
                           },
                           nullptr,
                           nullptr,
                           nullptr};
    }

    // The table node of that name on the Customization step, or null.
    static CVekStepConfigTreeElement* TableNode(CVekStepConfig& step, const std::string& name) {
        const auto& top = step.GetRootElement()->GetChildren();
        if (top.empty() || top.front()->GetChildren().empty()) return nullptr;
        for (CVekStepConfigTreeElement* table : top.front()->GetChildren().front()->GetChildren())
            if (table->GetObject() && table->GetObject()->GetName().ToUtf8() == name) return table;
        return nullptr;
    }

    // Sets the row filter "field > value" on the table's page, through
    // the editor (Refresh, then OK), as a person would.
    void FilterTable(CVekStepConfig& config, const char* tableName, const QString& field,
                     const QString& value) {
        CVekStepConfigTreeElement* table = TableNode(config, tableName);
        ASSERT_NE(table, nullptr);
        CVekStepConfigTree* tree = config.GetTree();
        const QRect row = tree->visualItemRect(table->GetItem());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 5, row.center().y()));
        auto* page = qobject_cast<CVekConfigDialogTable*>(config.GetCurrentPage());
        ASSERT_NE(page, nullptr) << "the table's page";
        bool done = false;
        QTimer editor;
        editor.setInterval(5);
        QObject::connect(&editor, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<CVekConfigDialogFilter*>(top);
                if (!dialog || !dialog->isVisible()) continue;
                editor.stop();
                auto* fields = dialog->GetDlgItemAs<QComboBox>(CVekConfigDialogFilter::kField);
                fields->setCurrentIndex(fields->findText(field));
                auto* comparisons = dialog->GetDlgItemAs<QComboBox>(CVekConfigDialogFilter::kComparison);
                comparisons->setCurrentIndex(comparisons->findText(QStringLiteral("greater than")));
                dialog->SetDlgItemText(CVekConfigDialogFilter::kValue, value);
                Click(dialog->GetDlgItem(CVekConfigDialogFilter::kAdd));
                Click(dialog->GetDlgItem(CVekConfigDialogFilter::kRefresh));
                Shot(*dialog, QStringLiteral("filter"));
                Click(dialog->GetDlgItem(CVekDialog::IDOK));
                done = true;
                return;
            }
        });
        editor.start();
        Click(page->GetDlgItem(CVekConfigDialogTable::kFilter));
        editor.stop();
        ASSERT_TRUE(done) << LastBox();
        ASSERT_NE(table->GetObject(), nullptr);
        ASSERT_NE(dynamic_cast<CTLTableInfo*>(table->GetObject())->GetFilter(), nullptr);
        Shot(config, QStringLiteral("customization-filtered"));
    }

    // The walk of a first session: Welcome -> Source -> (tables) ->
    // Destination -> Customization -> Execution, saved as `session`, run.
    // With `uncheck`, that table is unchecked on the Customization step;
    // with `rename`, the table named first is given the second name, typed
    // on its page and not confirmed before Next; `customize` does more on
    // the Customization step before Next.
    void WalkNewSession(const Destination& to, const QString& session, const char* uncheck = nullptr,
                        std::pair<const char*, const char*> rename = {},
                        const std::function<void(CVekStepConfig&, CVekMainDlg&)>& customize = nullptr) {
        CVekOperationRunner runner(*m_state);
        OperationRunControl run(runner);
        CVekMainDlg window(m_state.get());
        window.SetRunControl(&run);
        QString log;
        int total = -1;
        quillon::testing::RunModal(window, [&] {
            CVekWizard* wizard = window.GetWizard();
            ASSERT_EQ(wizard->GetStepCount(), 6) << "no stored session yet: no Sessions step";
            Shot(window, QStringLiteral("welcome"));
            Next(window);
            auto* source = dynamic_cast<CVekStepSource*>(wizard->GetStep(wizard->GetCurrentIndex()));
            ASSERT_NE(source, nullptr);
            ASSERT_EQ(source->GetShownPanel()->GetConnectionDBType(), DB_ACCESS);
            m_pick = {QString::fromStdString(m_source), 1};
            Click(source->GetShownPanel()->GetDlgItem(1015));
            Shot(window, QStringLiteral("source"));

            // The table choice opens inside Next: every table, then OK.
            bool answered = false;
            QTimer tables;
            tables.setInterval(5);
            QObject::connect(&tables, &QTimer::timeout, [&] {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    auto* dialog = qobject_cast<CVekDialogSelectedTables*>(top);
                    if (!dialog || !dialog->isVisible()) continue;
                    tables.stop();
                    answered = true;
                    dialog->GetTree()->topLevelItem(0)->setCheckState(0, Qt::Checked);
                    Shot(*dialog, QStringLiteral("table-selection"));
                    Click(dialog->GetDlgItem(CVekDialog::IDOK));
                    return;
                }
            });
            tables.start();
            Next(window);
            ASSERT_TRUE(answered) << LastBox();

            auto* destination =
                dynamic_cast<CVekStepDestination*>(wizard->GetStep(wizard->GetCurrentIndex()));
            ASSERT_NE(destination, nullptr) << LastBox();
            QComboBox* engines = destination->GetEngineCombo();
            const int entry = engines->findData(static_cast<int>(to.engine));
            ASSERT_GE(entry, 0);
            engines->setCurrentIndex(entry);
            emit engines->activated(entry);
            ASSERT_EQ(destination->GetShownPanel()->GetConnectionDBType(), to.engine);
            to.fill(*destination->GetShownPanel());
            Shot(window, QStringLiteral("destination"));
            Next(window);
            ASSERT_EQ(wizard->GetCurrentIndex(), 3) << LastBox();
            Shot(window, QStringLiteral("customization"));
            auto* config = qobject_cast<CVekStepConfig*>(wizard->GetStep(3));
            ASSERT_NE(config, nullptr);
            if (uncheck) {
                CVekStepConfigTreeElement* table = TableNode(*config, uncheck);
                ASSERT_NE(table, nullptr);
                ASSERT_NE(table->GetItem(), nullptr) << "tables are shown";
                CVekStepConfigTree* tree = config->GetTree();
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                                  tree->StateImageRect(table->GetItem()).center());
                ASSERT_EQ(table->GetCheckState(), kCheckUnchecked);
                Shot(window, QStringLiteral("customization-unchecked"));
            }
            if (rename.first) {
                CVekStepConfigTreeElement* table = TableNode(*config, rename.first);
                ASSERT_NE(table, nullptr);
                CVekStepConfigTree* tree = config->GetTree();
                const QRect row = tree->visualItemRect(table->GetItem());
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 5, row.center().y()));
                auto* page = qobject_cast<CVekConfigDialogTable*>(config->GetCurrentPage());
                ASSERT_NE(page, nullptr) << "the table's page";
                auto* name = page->GetDlgItemAs<QComboBox>(CVekConfigDialogTable::kDestinationName);
                ASSERT_NE(name, nullptr);
                name->setFocus();
                name->lineEdit()->selectAll();
                QTest::keyClicks(name->lineEdit(), QString::fromUtf8(rename.second));
                Shot(window, QStringLiteral("customization-renaming"));
            }
            if (customize) {
                customize(*config, window);
                if (HasFatalFailure()) return;
            }
            Next(window);
            ASSERT_EQ(wizard->GetCurrentIndex(), 4) << LastBox();

            auto* execution = qobject_cast<CVekStepExecution*>(wizard->GetStep(4));
            ASSERT_NE(execution, nullptr);
            execution->GetDlgItemAs<QComboBox>(CVekStepExecution::IDC_SESSION_NAME)->setEditText(session);
            Shot(window, QStringLiteral("execution"));
            m_boxes.clear();
            Click(execution->GetDlgItem(CVekStepExecution::IDC_SAVE));
            EXPECT_EQ(m_boxes, std::vector<std::string>{"Session stored successfully."});
            CommitAndWait(window, QStringLiteral("execution-done"), log, total);
        });
        EXPECT_EQ(ClosingLine(log), kSuccess) << log.toStdString();
        EXPECT_EQ(total, 100);
    }

    // The stored session run again: Sessions -> "Execute >>" -> Commit.
    void WalkExecuteStored(const QString& session) {
        auto state = quillon::testing::NewTestAppState(m_temp.path("config"), m_temp.path("data"));
        CVekOperationRunner runner(*state);
        OperationRunControl run(runner);
        CVekMainDlg window(state.get());
        window.SetRunControl(&run);
        QString log;
        int total = -1;
        quillon::testing::RunModal(window, [&] {
            CVekWizard* wizard = window.GetWizard();
            ASSERT_EQ(wizard->GetStepCount(), 7);
            Click(CVekDialog::FindByIdPath(&window,
                                           {CVekMainDlg::kWizardId, CVekWizard::IDC_FIRST_STEP_BUTTON + 1}));
            auto* page = wizard->GetStep(1);
            auto* sessions = page->GetDlgItemAs<QComboBox>(352);
            ASSERT_NE(sessions, nullptr);
            sessions->setCurrentIndex(sessions->findText(session));
            Shot(window, QStringLiteral("sessions"));
            m_boxes.clear();
            Click(page->GetDlgItem(356)); // Execute >>
            ASSERT_TRUE(WaitUntil([&] { return wizard->GetCurrentIndex() != 1 || !m_boxes.empty(); }));
            ASSERT_EQ(wizard->GetCurrentIndex(), 5) << LastBox();
            EXPECT_EQ(wizard->GetSessionName().ToUtf8(), session.toStdString());
            Shot(window, QStringLiteral("execution-stored"));
            CommitAndWait(window, QStringLiteral("execution-stored-done"), log, total);
        });
        EXPECT_EQ(ClosingLine(log), kSuccess) << log.toStdString();
        EXPECT_EQ(total, 100);
    }

    // The stored session headless, as a scheduled task runs it.
    static void RunHeadless(const QString& session) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TESSEL_BINARY_DIR "/bin/Quillon"),
                      {QStringLiteral("/Session:") + session});
        ASSERT_TRUE(program.waitForFinished(-1));
        const QString err = QString::fromUtf8(program.readAllStandardError());
        EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
        EXPECT_EQ(ClosingLine(err.trimmed()), kSuccess) << err.toStdString();
    }

    void WalkAll(const Destination& to) {
        const QString session = QStringLiteral("Walk to ") + QString::fromUtf8(to.name);
        m_prefix = QString::fromUtf8(to.name).toLower() + u'-';
        const auto expected = AccessRowCounts(m_source);
        ASSERT_EQ(expected.at(sample::kOrders), 300);
        const std::vector<std::string> tables = {sample::kCustomers, sample::kOrders};
        WalkNewSession(to, session);
        if (HasFatalFailure()) return;
        EXPECT_EQ(to.count(tables), expected) << "after the first run";
        if (to.check) to.check();
        if (to.reset) to.reset();
        WalkExecuteStored(session);
        EXPECT_EQ(to.count(tables), expected) << "after Execute >>";
        if (to.reset) to.reset();
        RunHeadless(session);
        EXPECT_EQ(to.count(tables), expected) << "after the headless run";
        if (to.check) to.check();
    }

    tessel::testing::TempFolder m_temp{"appui-walk"};
    std::string m_source;
    std::unique_ptr<CVekAppState> m_state;
    tl::MessageHookFunction m_previousHook;
    quillon::FilePickerFunction m_previousPicker;
    quillon::FileChoice m_pick;
    std::vector<std::string> m_boxes;
    QTimer m_dialogWatch;
    std::set<QWidget*> m_pictured;
    QString m_prefix; // the destination's name, in front of each picture's
    QString m_shots;  // the case's own folder of pictures, under kArtefacts
    static inline int s_shots = 0;
};

TEST_F(WizardWalkTest, ToANewAccessFile) {
    const std::string file = m_temp.path("destination.accdb");
    const Destination to{
        "Access",
        DB_ACCESS,
        [&](CVekConnection& panel) {
            m_pick = {QString::fromStdString(file), 1};
            Click(panel.GetDlgItem(1015));
        },
        [&](const std::vector<std::string>& tables) { return AccessRowCounts(file, tables); },
        [&] {
            auto db = jet::Database::open(file);
            const jet::CheckReport report = jet::checkDatabase(*db);
            EXPECT_TRUE(report.clean()) << report.text();
        },
        nullptr,
    };
    WalkAll(to);
}

// Orders unchecked and Customers renamed Clients on the Customization step
// (the name still being typed when Next is pressed): the new file holds
// every customer as Clients, no Customers and no Orders table, and passes
// the consistency check.
TEST_F(WizardWalkTest, ToANewAccessFileWithATableOffAndOneRenamed) {
    const std::string file = m_temp.path("destination.accdb");
    const Destination to = NewAccessFile("Access-one-table", file);
    m_prefix = QStringLiteral("access-one-table-");
    const auto source = AccessRowCounts(m_source);
    const std::map<std::string, std::int64_t> expected = {
        {"Clients", source.at(sample::kCustomers)}, {sample::kCustomers, -1}, {sample::kOrders, -1}};
    WalkNewSession(to, QStringLiteral("Walk without Orders"), sample::kOrders, {sample::kCustomers, "Clients"});
    if (HasFatalFailure()) return;
    EXPECT_EQ(AccessRowCounts(file, {"Clients", sample::kCustomers, sample::kOrders}), expected);
    auto db = jet::Database::open(file);
    const jet::CheckReport report = jet::checkDatabase(*db);
    EXPECT_TRUE(report.clean()) << report.text();
}

// Customers.City renamed Town and made a Memo on its Field page (the name
// typed and confirmed with Enter, the type chosen from the list): the new
// file's Customers has a Memo column Town and no City, every customer
// arrives, and the file passes the consistency check.
TEST_F(WizardWalkTest, ToANewAccessFileWithAFieldRenamedAndRetyped) {
    const std::string file = m_temp.path("destination.accdb");
    const Destination to = NewAccessFile("Access-field", file);
    m_prefix = QStringLiteral("access-field-");
    const auto customize = [this](CVekStepConfig& config, CVekMainDlg& window) {
        CVekStepConfigTreeElement* customers = TableNode(config, sample::kCustomers);
        ASSERT_NE(customers, nullptr);
        CVekStepConfigTreeElement* city = nullptr;
        for (CVekStepConfigTreeElement* field : customers->GetChildren().front()->GetChildren())
            if (field->GetObject() && field->GetObject()->GetName().ToUtf8() == "City") city = field;
        ASSERT_NE(city, nullptr);
        config.SelectElement(city);
        auto* page = qobject_cast<CVekConfigDialogField*>(config.GetCurrentPage());
        ASSERT_NE(page, nullptr) << "the field's page";
        auto* types = page->GetDlgItemAs<QComboBox>(CVekConfigDialogField::kNewType);
        if (types->findText(QStringLiteral("MEMO")) < 0)
            quillon::testing::ClickReachable(page->GetDlgItem(CVekConfigDialogField::kSafeTypes));
        const int memo = types->findText(QStringLiteral("MEMO"));
        ASSERT_GE(memo, 0);
        types->setCurrentIndex(memo);
        emit types->activated(memo);
        auto* name = page->GetDlgItemAs<QComboBox>(CVekConfigDialogField::kName);
        name->setFocus();
        name->lineEdit()->selectAll();
        QTest::keyClicks(name->lineEdit(), QStringLiteral("Town"));
        QTest::keyClick(name->lineEdit(), Qt::Key_Return);
        Shot(window, QStringLiteral("customization-field"));
    };
    const auto source = AccessRowCounts(m_source);
    WalkNewSession(to, QStringLiteral("Walk with Town"), nullptr, {}, customize);
    if (HasFatalFailure()) return;
    EXPECT_EQ(AccessRowCounts(file, {sample::kCustomers}).at(sample::kCustomers),
              source.at(sample::kCustomers));
    auto db = jet::Database::open(file);
    const jet::TableDef& customers = db->tableDef(sample::kCustomers);
    EXPECT_EQ(customers.column("City"), nullptr);
    ASSERT_NE(customers.column("Town"), nullptr);
    EXPECT_EQ(customers.column("Town")->type(), jet::ColumnType::Memo);
    const jet::CheckReport report = jet::checkDatabase(*db);
    EXPECT_TRUE(report.clean()) << report.text();
}

// On the Customization step the Orders index CustomerID is unchecked in the
// tree and the relationship is renamed on its page, reached through the
// Foreign keys page (the name still being typed when Next is pressed): the
// new file holds every row, Orders without that index, the relationship
// under its new name only, and passes the consistency check.
TEST_F(WizardWalkTest, ToANewAccessFileWithAnIndexOffAndAKeyRenamed) {
    const std::string file = m_temp.path("destination.accdb");
    const Destination to = NewAccessFile("Access-keys", file);
    m_prefix = QStringLiteral("access-keys-");
    const auto customize = [this](CVekStepConfig& config, CVekMainDlg& window) {
        CVekStepConfigTreeElement* orders = TableNode(config, sample::kOrders);
        ASSERT_NE(orders, nullptr);
        CVekStepConfigTreeElement* indexes = nullptr;
        CVekStepConfigTreeElement* keys = nullptr;
        for (CVekStepConfigTreeElement* group : orders->GetChildren()) {
            if (group->GetKind() == kNodeIndexes) indexes = group;
            if (group->GetKind() == kNodeForeignKeys) keys = group;
        }
        ASSERT_TRUE(indexes && keys);
        CVekStepConfigTreeElement* index = nullptr;
        for (CVekStepConfigTreeElement* node : indexes->GetChildren())
            if (node->GetObject()->GetName().ToUtf8() == "CustomerID") index = node;
        ASSERT_NE(index, nullptr);
        config.SelectElement(index);
        CVekStepConfigTree* tree = config.GetTree();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->StateImageRect(index->GetItem()).center());
        ASSERT_FALSE(index->GetObject()->GetSelected());

        config.SelectElement(keys);
        auto* list = qobject_cast<CVekConfigDialogFKS*>(config.GetCurrentPage());
        ASSERT_NE(list, nullptr);
        const auto rows =
            list->List()->findItems(QString::fromUtf8(sample::kCustomersOrders), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        // A double click, after the press that picks the row.
        const QPoint at = list->List()->visualItemRect(rows[0]).center();
        QTest::mouseClick(list->List()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->List()->viewport(), Qt::LeftButton, {}, at);
        auto* page = qobject_cast<CVekConfigDialogFK*>(config.GetCurrentPage());
        ASSERT_NE(page, nullptr) << "the key's page";
        auto* name = page->GetDlgItemAs<QComboBox>(CVekConfigDialogFK::kName);
        name->setFocus();
        name->lineEdit()->selectAll();
        QTest::keyClicks(name->lineEdit(), QStringLiteral(" OrdersOfCustomers"));
        Shot(window, QStringLiteral("customization-key-renaming"));
    };
    const auto source = AccessRowCounts(m_source);
    WalkNewSession(to, QStringLiteral("Walk with keys"), nullptr, {}, customize);
    if (HasFatalFailure()) return;
    EXPECT_EQ(AccessRowCounts(file), source);
    auto db = jet::Database::open(file);
    std::vector<std::string> indexes;
    for (const jet::Index& index : db->tableDef(sample::kOrders).indexes)
        if (!index.foreignKey) indexes.push_back(index.name);
    EXPECT_EQ(indexes, std::vector<std::string>{"PrimaryKey"});
    std::vector<std::string> relationships;
    for (const jet::Relationship& relationship : db->relationships())
        relationships.push_back(relationship.name + ": " + relationship.table + " -> " +
                                relationship.referencedTable);
    EXPECT_EQ(relationships, std::vector<std::string>{"OrdersOfCustomers: Orders -> Customers"});
    const jet::CheckReport report = jet::checkDatabase(*db);
    EXPECT_TRUE(report.clean()) << report.text();
}

// A new database on the test server as a walk's destination, dropped when
// the object goes. Without a test server `host` is empty. Only the walks
// whose names hold "Server" run under the test server's lock; one of the
// others that asks for the server fails, as it would race the server cases.
class ServerTarget {
public:
    ServerTarget() {
        const char* host = std::getenv("TDS_TEST_HOST");
        if (!host || !*host) return;
        const char* lock = std::getenv("TESSEL_TEST_SERVER");
        if (lock && std::string(lock) == "none")
            ADD_FAILURE() << "this walk uses the test server but runs beside the server cases: "
                             "its name must hold \"Server\"";
        this->host = host;
        const char* port = std::getenv("TDS_TEST_PORT");
        const char* user = std::getenv("TDS_TEST_USER");
        const char* password = std::getenv("TDS_TEST_PASSWORD");
        settings.SetHostName(CString(host));
        settings.SetHostPort(port ? std::atoi(port) : 1433);
        settings.SetUserName(CString(user ? user : "sa"));
        settings.SetUserPass(CString(password ? password : ""));
        database = "quillon_walk_" + std::to_string(::getpid()) + "_" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
        server.Create(&settings);
    }
    ~ServerTarget() {
        if (host.empty()) return;
        try {
            if (server.ExistDB(CString(database))) server.DeleteDB(CString(database), 0);
        } catch (...) {
        }
    }

    Destination Make(const char* name) {
        return Destination{
            name,
            DB_MSSQL,
            [this](CVekConnection& panel) {
                panel.SetDlgItemText(1251, QString::fromStdString(host));
                panel.SetDlgItemText(1252, QString::number(settings.GetHostPort()));
                panel.SetDlgItemText(1253, quillon::ToQString(settings.GetUserNameW()));
                panel.SetDlgItemText(1254, quillon::ToQString(settings.GetUserPass()));
                panel.GetDlgItemAs<QComboBox>(1255)->setEditText(QString::fromStdString(database));
            },
            [this](const std::vector<std::string>& tables) { return Count(tables); },
            nullptr,
            // The test server names its indexes after their table with a hash
            // (../shared/tds-server/README.md), so a run into tables that exist
            // cannot find their indexes and makes them again, which it refuses.
            // Each run of the stored session therefore starts from no database,
            // which the Destination step and the engine make anew.
            [this] {
                // A session closed just before (the count's, the run's) may
                // still be ending on the server's side, which then refuses the
                // drop as "in use" for a moment; on a busy machine that moment
                // can outlast the server's own wait. Only that refusal is
                // tried again, for at most half a minute.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                for (;;) {
                    try {
                        server.DeleteDB(CString(database), 0);
                        return;
                    } catch (CTLException& e) {
                        const std::string text = e.GetErrMessage().ToUtf8();
                        if (text.find("currently in use") == std::string::npos ||
                            std::chrono::steady_clock::now() > until) {
                            FAIL() << "cannot drop " << database << ": " << text;
                        }
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                }
            },
        };
    }

    // Rows of each table named there, -1 for a table it does not hold.
    std::map<std::string, std::int64_t> Count(const std::vector<std::string>& tables) {
        std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> reach(settings.Clone());
        reach->SetDatabaseName(CString(database));
        CTLMSSQLDatabaseConnection destination;
        destination.Create(reach.get());
        std::map<std::string, std::int64_t> counts;
        for (const std::string& table : tables) {
            const mssql::OdbcResult held =
                destination.Run(CString("SELECT COUNT(*) FROM sys.tables WHERE name = N'" + table + "'"));
            if (held.Rows.empty() || !held.Rows[0][0] || held.Rows[0][0]->ToUtf8() == "0") {
                counts[table] = -1;
                continue;
            }
            const mssql::OdbcResult result =
                destination.Run(CString(std::string("SELECT COUNT(*) FROM [") + table + "]"));
            counts[table] =
                result.Rows.empty() || !result.Rows[0][0] ? -1 : std::stoll(result.Rows[0][0]->ToUtf8());
        }
        return counts;
    }

    std::string host;
    std::string database;
    CTLMSSQLDatabaseConnectionInfo settings;
    CTLMSSQLDatabaseConnection server;
};

TEST_F(WizardWalkTest, ToANewServerDatabase) {
    ServerTarget target;
    if (target.host.empty())
        GTEST_SKIP() << "no test server: set TDS_TEST_HOST (see ../shared/tds-server/README.md)";
    WalkAll(target.Make("server"));
}

// The quantity of the first order and how many orders are above it: the
// filter the walks below set, and what it must bring. (Named fields, not a
// pair bound by name: the walks' lambdas read `above`, and clang before 16
// takes no structured binding into a lambda.)
struct OrdersAbove {
    int above;
    std::int64_t filtered;
};
OrdersAbove OrdersAboveTheFirst(const std::string& path) {
    auto db = jet::Database::open(path);
    auto cursor = db->openCursor(sample::kOrders);
    constexpr std::size_t kQuantity = 2;
    std::vector<std::int64_t> quantities;
    while (cursor->next()) {
        const jet::Value& value = cursor->value(kQuantity);
        if (const auto* number = std::get_if<std::int64_t>(&value.data)) quantities.push_back(*number);
    }
    const std::int64_t first = quantities.empty() ? 0 : quantities.front();
    return {static_cast<int>(first), std::count_if(quantities.begin(), quantities.end(),
                                                   [first](std::int64_t q) { return q > first; })};
}

// A row filter set in the editor on the Customization step ("Quantity >"
// that of the first order): the destination holds every customer and
// exactly the orders the filter selects - after the first run and after
// the stored session's run, which reads the filter back from the session.
TEST_F(WizardWalkTest, ToANewAccessFileWithAFilter) {
    const std::string file = m_temp.path("destination.accdb");
    const Destination to = NewAccessFile("Access-filter", file);
    m_prefix = QStringLiteral("access-filter-");
    const OrdersAbove orders = OrdersAboveTheFirst(m_source);
    ASSERT_GT(orders.filtered, 0);
    ASSERT_LT(orders.filtered, 300) << "the filter must leave some orders out";
    const std::map<std::string, std::int64_t> expected = {{sample::kCustomers, 40},
                                                          {sample::kOrders, orders.filtered}};
    const QString session = QStringLiteral("Walk with a filter");
    WalkNewSession(to, session, nullptr, {}, [&](CVekStepConfig& config, CVekMainDlg&) {
        FilterTable(config, sample::kOrders, QStringLiteral("Quantity"), QString::number(orders.above));
    });
    if (HasFatalFailure()) return;
    EXPECT_EQ(AccessRowCounts(file), expected) << "after the first run";
    WalkExecuteStored(session);
    EXPECT_EQ(AccessRowCounts(file), expected) << "after Execute >>";
}

TEST_F(WizardWalkTest, ToANewServerDatabaseWithAFilter) {
    ServerTarget target;
    if (target.host.empty())
        GTEST_SKIP() << "no test server: set TDS_TEST_HOST (see ../shared/tds-server/README.md)";
    m_prefix = QStringLiteral("server-filter-");
    const OrdersAbove orders = OrdersAboveTheFirst(m_source);
    ASSERT_GT(orders.filtered, 0);
    ASSERT_LT(orders.filtered, 300);
    WalkNewSession(target.Make("server-filter"), QStringLiteral("Walk to the server with a filter"), nullptr,
                   {}, [&](CVekStepConfig& config, CVekMainDlg&) {
                       FilterTable(config, sample::kOrders, QStringLiteral("Quantity"),
                                   QString::number(orders.above));
                   });
    if (HasFatalFailure()) return;
    const std::map<std::string, std::int64_t> expected = {{sample::kCustomers, 40},
                                                          {sample::kOrders, orders.filtered}};
    EXPECT_EQ(target.Count({sample::kCustomers, sample::kOrders}), expected);
}

} // namespace
