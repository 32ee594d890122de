// The connection panels and the Source and Destination steps, driven as a
// person would: the database file through the file-picker fake and its
// extension rule, the settings each panel keeps for the drivers, the
// connection-type rule, the checks against the test server (a wrong
// password, an unreachable server, an empty schema, a schema name that tries
// to widen the query, a server that fails during the schema test - each
// refused with its message, the schema test on a worker), which engine each
// step opens on, and the walk Welcome -> Source -> Destination on an Access
// file the project writes, with zero, some and all tables chosen.
#include "CTLAccessDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLMSSQLDatabaseConnection.h"
#include "CTLMSSQLDatabaseConnectionInfo.h"
#include "CTLMSSQLException.h"
#include "CTLTableInfo.h"
#include "CVekAppState.h"
#include "CVekConnectionAccessDAO.h"
#include "CVekConnectionMSSQL.h"
#include "CVekDialogSelectedTables.h"
#include "CVekMainDlg.h"
#include "CVekStepDestination.h"
#include "CVekStepSource.h"
#include "CVekWizard.h"
#include "Database.h"
#include "FilePicker.h"
#include "MessageHook.h"
#include "ProgramConstants.h"
#include "QtText.h"
#include "SampleDatabase.h"
#include "TempFolder.h"
#include "TesselEntry.h"
#include "WindowResources.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QtTest/QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Drives the connection panels and the Source and Destination steps of the wizard, checking what
// each panel stores and what it refuses. PanelsTest gives every test a new app state in a
// temporary folder, a message hook that records each box's text and answers OK, and a file picker
// that returns m_pick; TearDown puts back the hook and picker that were there before.
// ServerPanelsTest adds a fresh database on a live server named by TDS_TEST_* variables, and skips
// without one. WatchedPanel overrides the connection factory to record the thread of the schema
// test and to force a refused login during it. The walk test drives the main window modally and
// answers the table selection dialog from a polling timer.
std::string Text(unsigned id) {
    return quillon::LoadWindowString(id).toStdString();
}

// Treats an unset variable and an empty one alike, returning otherwise for both.
std::string Env(const char* name, const char* otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? value : otherwise;
}

class PanelsTest : public ::testing::Test {
protected:
    // Runs once for the suite, before any test creates a window.
    static void SetUpTestSuite() { ASSERT_TRUE(TesselInit(CString())); }

    void SetUp() override {
        // A new state per test, so connections, sessions and structures from one test never reach
        // the next.
        m_state = quillon::testing::NewTestAppState(m_temp.path("config"), m_temp.path("data"));
        // Every box is recorded, not shown, and answered with IDOK, so no test blocks on a modal
        // box. The previous hook is kept so TearDown can restore it.
        m_previousHook = tl::SetMessageHook([this](HWND, const CString& text, const CString&, unsigned) {
            m_boxes.push_back(text.ToUtf8());
            return tl::IDOK;
        });
        // The fake returns whatever m_pick holds when the picker is opened, so a test sets m_pick
        // before the click that opens it.
        m_previousPicker = quillon::InstallFilePicker(
            [this](QWidget*, const QStringList&, const QString&) { return m_pick; });
    }
    void TearDown() override {
        tl::SetMessageHook(m_previousHook);
        quillon::InstallFilePicker(m_previousPicker);
    }

    // Runs `answer` on the table selection once it shows (the Source step
    // opens it modally inside Next); the watch ends with the returned timer.
    static std::unique_ptr<QTimer>
    AnswerTableSelection(std::function<void(CVekDialogSelectedTables&)> answer) {
        // Polls every 5 ms for the first visible selection dialog among the top-level widgets. The
        // timer is stopped before answer runs, so the answer runs once even while the dialog's own
        // modal loop keeps processing timer events.
        auto poll = std::make_unique<QTimer>();
        poll->setInterval(5);
        QTimer* timer = poll.get();
        QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<CVekDialogSelectedTables*>(window);
                if (!dialog || !dialog->isVisible()) continue;
                timer->stop();
                answer(*dialog);
                return;
            }
        });
        poll->start();
        // The caller owns the timer, and destroying it stops the watch if no dialog ever showed.
        return poll;
    }

    tessel::testing::TempFolder m_temp{"appui-panels"};
    std::unique_ptr<CVekAppState> m_state;
    tl::MessageHookFunction m_previousHook;
    quillon::FilePickerFunction m_previousPicker;
    quillon::FileChoice m_pick;
    std::vector<std::string> m_boxes;
};

TEST_F(PanelsTest, AccessFileChoiceAddsTheExtensionOfTheChosenFilter) {
    struct Case {
        const char* picked;
        int filter;
        const char* path;
    };
    // Filter 0 adds .mdb and filter 1 adds .accdb; filter 2, or a path that already has an
    // extension, is kept as picked. An empty pick is a cancel, and the last row relies on the row
    // before it having set /data/old.accdb.
    const Case cases[] = {
        {"/data/new", 0, "/data/new.mdb"}, {"/data/new", 1, "/data/new.accdb"},
        {"/data/new", 2, "/data/new"},     {"/data/old.accdb", 0, "/data/old.accdb"},
        {"", 1, "/data/old.accdb"}, // cancelled: the path stays
    };
    CVekStepSource step(m_state.get());
    ASSERT_TRUE(step.Create());
    step.show(); // its buttons are clicked as a person clicks them
    step.OnActivate();
    auto* panel = step.GetPanel(DB_ACCESS);
    ASSERT_NE(panel, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picked);
        m_pick = {QString::fromUtf8(c.picked), c.filter};
        // The click runs the picker fake. The panel's path text and the connection info it then
        // builds must both hold the resulting path.
        quillon::testing::ClickReachable(panel->GetDlgItem(1015));
        EXPECT_EQ(panel->GetDlgItemText(1010).toStdString(), c.path);
        std::unique_ptr<CTLDatabaseConnectionInfo> info(panel->CreateConnectionInfo());
        EXPECT_EQ(info->GetDatabaseName().ToUtf8(), c.path);
    }
    // The workgroup controls show only with workgroups on.
    for (bool on : {true, false}) {
        // Each click toggles the workgroup setting. The loop expects it on after the first click,
        // so it relies on the panel starting with workgroups off.
        quillon::testing::ClickReachable(panel->GetDlgItem(1014));
        for (int id : {1007, 1011, 1012, 1013, 1016})
            EXPECT_EQ(panel->GetDlgItem(id)->isVisibleTo(panel), on) << id;
        if (on) quillon::testing::SaveScreenshot(step, QStringLiteral("Panel-Access-WorkGroups"));
    }
}

TEST_F(PanelsTest, ServerPanelsKeepTheDriversSettingsAndResetForAnotherEngine) {
    struct Case {
        DBTypes engine;
        const char* defaultHost;
        const char* defaultUser;
    };
    // Both server engines use port 1433 by default; only SQL Server fills in a default host and
    // user.
    const Case cases[] = {{DB_MSSQL, "127.0.0.1", "sa"}, {DB_AZURE, "", ""}};
    CVekStepSource step(m_state.get());
    ASSERT_TRUE(step.Create());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        CVekConnection* panel = step.GetPanel(c.engine);
        std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> loaded;
        if (c.engine == DB_AZURE) {
            auto azure = std::make_unique<CTLMSSQLAzureDatabaseConnectionInfo>();
            azure->SetEncryptType(2);
            loaded = std::move(azure);
        } else {
            loaded = std::make_unique<CTLMSSQLDatabaseConnectionInfo>();
        }
        loaded->SetHostName(u"db.example");
        loaded->SetHostPort(14330);
        loaded->SetUserName(u"reader");
        // Quotes in the password check that it round-trips unchanged from the controls into the
        // connection info.
        loaded->SetUserPass(u"p'w\"d");
        loaded->SetDatabaseName(u"Shop");
        loaded->SetSchema(u"sales");
        loaded->SetAuthType(2);
        loaded->SetConnectionType(4);
        loaded->SetTLS_1_2_Protocol(1);
        panel->LoadFromConnectionInfo(loaded.get());
        // Windows authentication makes user and password read-only.
        EXPECT_TRUE(panel->GetDlgItemAs<QLineEdit>(1253)->isReadOnly());
        std::unique_ptr<CTLDatabaseConnectionInfo> made(panel->CreateConnectionInfo());
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(made->GetDBType(), c.engine);
        auto* server = static_cast<CTLMSSQLDatabaseConnectionInfo*>(made.get());
        EXPECT_EQ(server->GetHostName().ToUtf8(), "db.example");
        EXPECT_EQ(server->GetHostPort(), 14330);
        EXPECT_EQ(server->GetUserNameW().ToUtf8(), "reader");
        EXPECT_EQ(server->GetUserPass().ToUtf8(), "p'w\"d");
        EXPECT_EQ(server->GetDatabaseName().ToUtf8(), "Shop");
        EXPECT_EQ(server->GetSchema().ToUtf8(), "sales");
        EXPECT_EQ(server->GetAuthType(), 2);
        EXPECT_EQ(server->GetConnectionType(), 4);
        EXPECT_EQ(server->GetTLS_1_2_Protocol(), 1);
        // The role comes from the step, not from the loaded settings: the Source step's panels
        // always build source connections.
        EXPECT_EQ(server->GetConnRole(), CVekConnection::kSource);
        if (c.engine == DB_AZURE) {
            EXPECT_EQ(static_cast<CTLMSSQLAzureDatabaseConnectionInfo*>(server)->GetEncryptType(), 2);
        }

        // Settings of another engine leave the panel with its defaults.
        CTLAccessDatabaseConnectionInfo access;
        access.SetDatabaseName(u"/data/a.accdb");
        // Access settings carry nothing a server panel can use, so the panel falls back to its
        // defaults, checked below, rather than keeping the values loaded above.
        panel->LoadFromConnectionInfo(&access);
        made.reset(panel->CreateConnectionInfo());
        server = static_cast<CTLMSSQLDatabaseConnectionInfo*>(made.get());
        EXPECT_EQ(server->GetHostName().ToUtf8(), c.defaultHost);
        EXPECT_EQ(server->GetHostPort(), 1433);
        EXPECT_EQ(server->GetUserNameW().ToUtf8(), c.defaultUser);
        EXPECT_EQ(server->GetDatabaseName().ToUtf8(), "");
        EXPECT_EQ(server->GetAuthType(), 1);
        EXPECT_EQ(server->GetConnectionType(), 1);
    }
}

TEST_F(PanelsTest, OnlyTcpIpCanBeChosenAndItSetsHostAndPort) {
    struct Case {
        DBTypes engine;
        const char* type;
        bool offered; // false: listed, disabled, with the reason
        const char* host;
        bool portReadOnly;
    };
    // Pipe and IPX/SPX stay in the list but are disabled with a tooltip giving the reason; TCP/IP
    // is the only entry that can be chosen. Choosing it puts the engine's default host into the
    // host box and leaves the port editable.
    const Case cases[] = {
        {DB_MSSQL, "PIPE", false, "", false},           {DB_MSSQL, "IPX/SPX", false, "", false},
        {DB_MSSQL, "TCP/IP", true, "127.0.0.1", false}, {DB_AZURE, "PIPE", false, "", false},
        {DB_AZURE, "TCP/IP", true, "", false},
    };
    CVekStepSource step(m_state.get());
    ASSERT_TRUE(step.Create());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.engine));
        CVekConnection* panel = step.GetPanel(c.engine);
        auto* types = panel->GetDlgItemAs<QComboBox>(1259);
        const int index = types->findText(QString::fromUtf8(c.type));
        ASSERT_GE(index, 0);
        const auto* entries = qobject_cast<const QStandardItemModel*>(types->model());
        ASSERT_NE(entries, nullptr);
        const QStandardItem* entry = entries->item(index);
        EXPECT_EQ(entry->isEnabled(), c.offered);
        if (!c.offered) {
            EXPECT_TRUE(entry->toolTip().contains(QStringLiteral("Only TCP/IP")))
                << entry->toolTip().toStdString();
            continue;
        }
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the
        // test emits it to run the panel's handler as a user click would.
        types->setCurrentIndex(index);
        emit types->activated(index);
        EXPECT_EQ(panel->GetDlgItemText(1251).toStdString(), c.host);
        EXPECT_EQ(panel->GetDlgItemAs<QLineEdit>(1252)->isReadOnly(), c.portReadOnly);
    }
}

TEST_F(PanelsTest, EachStepOpensOnItsEngine) {
    struct Case {
        const char* why;
        DBTypes source; // 0: none
        DBTypes destination;
        DBTypes sourceShown;
        DBTypes destinationShown;
    };
    // With no destination stored, the Destination step suggests an engine other than the source's:
    // Access for either server engine, and SQL Server for Access. A stored destination always
    // wins.
    const Case cases[] = {
        {"no source yet: the first entry", DB_NONE, DB_NONE, DB_ACCESS, DB_ACCESS},
        {"an Access source suggests SQL Server", DB_ACCESS, DB_NONE, DB_ACCESS, DB_MSSQL},
        {"an SQL Server source suggests Access", DB_MSSQL, DB_NONE, DB_MSSQL, DB_ACCESS},
        {"an Azure source suggests Access", DB_AZURE, DB_NONE, DB_AZURE, DB_ACCESS},
        {"a loaded session shows its own engines", DB_MSSQL, DB_AZURE, DB_MSSQL, DB_AZURE},
    };
    // Gives null for DB_NONE, which leaves no stored connection for that side.
    auto make = [](DBTypes engine) -> std::unique_ptr<CTLDatabaseConnectionInfo> {
        if (engine == DB_ACCESS) return std::make_unique<CTLAccessDatabaseConnectionInfo>();
        if (engine == DB_MSSQL) return std::make_unique<CTLMSSQLDatabaseConnectionInfo>();
        if (engine == DB_AZURE) return std::make_unique<CTLMSSQLAzureDatabaseConnectionInfo>();
        return nullptr;
    };
    CVekStepSource source(m_state.get());
    CVekStepDestination destination(m_state.get());
    ASSERT_TRUE(source.Create());
    ASSERT_TRUE(destination.Create());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        m_state->SourceConnection = make(c.source);
        m_state->DestinationConnection = make(c.destination);
        // A marked database name lets OnLeave prove it kept the loaded settings instead of
        // building fresh defaults.
        if (m_state->DestinationConnection) m_state->DestinationConnection->SetDatabaseName(u"Loaded");
        // Both steps are reused across cases, so OnActivate must re-pick the panel from the state
        // each time.
        source.OnActivate();
        destination.OnActivate();
        ASSERT_NE(source.GetShownPanel(), nullptr);
        ASSERT_NE(destination.GetShownPanel(), nullptr);
        EXPECT_EQ(source.GetShownPanel()->GetConnectionDBType(), c.sourceShown);
        EXPECT_EQ(destination.GetShownPanel()->GetConnectionDBType(), c.destinationShown);
        const QString names[] = {QStringLiteral("Access"), QStringLiteral("SQLServer"),
                                 QStringLiteral("Azure")};
        // Maps the shown engine to the index into names for the screenshot file name.
        const int shown = c.destinationShown == DB_ACCESS ? 0 : c.destinationShown == DB_MSSQL ? 1 : 2;
        quillon::testing::SaveScreenshot(destination, QStringLiteral("Panel-") + names[shown]);
        // Only the shown panel is visible, and its settings are what the
        // step stores when it is left.
        for (DBTypes engine : {DB_ACCESS, DB_MSSQL, DB_AZURE})
            EXPECT_EQ(destination.GetPanel(engine)->isVisibleTo(&destination), engine == c.destinationShown);
        // Leaving stores the shown panel's settings, so the stored engine must match the panel
        // shown.
        destination.OnLeave();
        ASSERT_NE(m_state->DestinationConnection, nullptr);
        EXPECT_EQ(m_state->DestinationConnection->GetDBType(), c.destinationShown);
        if (c.destination != DB_NONE) {
            EXPECT_EQ(m_state->DestinationConnection->GetDatabaseName().ToUtf8(), "Loaded");
        }
    }
}

// Drops a database of the test server when it goes (nothing for an empty
// name).
struct DropOnExit {
    // An empty name means nothing was made on the server, and the destructor then does nothing.
    explicit DropOnExit(const CString& name) : name(name) {}
    ~DropOnExit() {
        const char* host = std::getenv("TDS_TEST_HOST");
        if (name.IsEmpty() || !host) return;
        // All errors are swallowed: the database may not exist when a case ended early, and a
        // throw from a destructor during unwinding would end the program.
        try {
            CTLMSSQLDatabaseConnectionInfo settings;
            settings.SetHostName(CString(host));
            settings.SetHostPort(std::stoi(Env("TDS_TEST_PORT", "1433")));
            settings.SetUserName(CString(Env("TDS_TEST_USER", "sa").c_str()));
            settings.SetUserPass(CString(Env("TDS_TEST_PASSWORD", "").c_str()));
            CTLMSSQLDatabaseConnection server;
            server.Create(&settings);
            server.DeleteDB(name, 0);
        } catch (...) {
        }
    }
    CString name;
};

// The walk through the program's window: Welcome -> Source (the sample
// Access file through the file picker) -> table choice -> Destination (a
// new .accdb file, or a new database on the test server) -> Customization.
TEST_F(PanelsTest, SourceAndDestinationWalkWithZeroSomeAndAllTables) {
    const fs::path sourceFile = m_temp.path("source.accdb");
    sample::SampleOptions options;
    options.customers = 5;
    options.orders = 12;
    // Five customers and twelve orders give the two tables, Customers and Orders, that the cases
    // choose from.
    sample::writeSampleDatabase(sourceFile.string(), options);

    enum class Choice { None, Customers, All };
    struct Case {
        const char* name;
        Choice choice;
        bool toServer; // the destination: a new database on the test server, else a new .accdb file
        std::set<std::string> chosen;
        // Empty for the other cases; the "some" case types quotes and a semicolon so the file's
        // encryption password must survive as typed.
        const char* password = ""; // typed for a new .accdb: it is encrypted with it
    };
    const Case cases[] = {
        {"zero", Choice::None, false, {}},
        {"some", Choice::Customers, false, {"Customers"}, "Dest pw;7\"x"},
        {"all", Choice::All, false, {"Customers", "Orders"}},
        {"some-to-server", Choice::Customers, true, {"Customers"}},
    };
    const char* host = std::getenv("TDS_TEST_HOST");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a server the server case is skipped and the file cases still run.
        if (c.toServer && (!host || !*host)) continue; // the server case needs the test server
        m_boxes.clear();
        CString serverDatabase;
        // The process id keeps the name distinct for parallel runs on the same server.
        serverDatabase.Format(u"tessel_walk_%d", static_cast<int>(getpid()));
        // Declared before the window, so by reverse destruction order the drop runs after the
        // window is gone. It also runs when an ASSERT ends the modal lambda early.
        DropOnExit drop(c.toServer ? serverDatabase : CString());
        // Starts a clean session, so the previous case's choices and structures are not carried
        // into this walk.
        m_state->NewSession();
        const fs::path destinationFile = m_temp.path(std::string("dest-") + c.name);
        auto window = std::make_unique<CVekMainDlg>(m_state.get());
        // The lambda runs while the main window is modal. An ASSERT inside it only ends the
        // lambda, so later checks do not run on a broken walk.
        quillon::testing::RunModal(*window, [&] {
            CVekWizard* wizard = window->GetWizard();
            auto next = [&] {
                QTest::mouseClick(qobject_cast<QPushButton*>(CVekDialog::FindByIdPath(
                                      window.get(), {CVekMainDlg::kWizardId, CVekWizard::IDC_NEXT})),
                                  Qt::LeftButton);
            };
            next(); // Welcome -> Source
            ASSERT_EQ(wizard->GetCurrentIndex(), 1);
            auto* source = dynamic_cast<CVekStepSource*>(wizard->GetStep(1));
            ASSERT_NE(source, nullptr);
            ASSERT_EQ(source->GetShownPanel()->GetConnectionDBType(), DB_ACCESS);
            // Filter 1 with a path that already ends in .accdb keeps the path as picked.
            m_pick = {QString::fromStdString(sourceFile.string()), 1};
            quillon::testing::ClickReachable(source->GetShownPanel()->GetDlgItem(1015));
            quillon::testing::SaveScreenshot(*window, QStringLiteral("Step-Source"));

            bool answered = false;
            bool okEnabled = true;
            const auto watch = AnswerTableSelection([&](CVekDialogSelectedTables& dialog) {
                answered = true;
                QTreeWidgetItem* database = dialog.GetTree()->topLevelItem(0);
                QTreeWidgetItem* group = database->child(0);
                // The tree's first top-level item is the database and its first child is the table
                // group. The None case unchecks the group and checks nothing, which leaves OK
                // disabled, so the answer falls through to Cancel.
                if (c.choice == Choice::All) {
                    database->setCheckState(0, Qt::Checked);
                } else {
                    group->setCheckState(0, Qt::Unchecked);
                    if (c.choice == Choice::Customers)
                        for (int i = 0; i < group->childCount(); ++i)
                            if (group->child(i)->text(0) == QStringLiteral("Customers"))
                                group->child(i)->setCheckState(0, Qt::Checked);
                }
                quillon::testing::SaveScreenshot(dialog, QStringLiteral("TableSelection-walk-") + c.name);
                auto* ok = dialog.GetDlgItemAs<QPushButton>(CVekDialog::IDOK);
                okEnabled = ok->isEnabled();
                QTest::mouseClick(ok, Qt::LeftButton);
                // A disabled OK ends nothing: the user cancels.
                if (dialog.isVisible())
                    QTest::mouseClick(dialog.GetDlgItemAs<QPushButton>(CVekDialog::IDCANCEL), Qt::LeftButton);
            });
            // This click opens the selection modally, and the watch answers it before the click
            // returns.
            next(); // Source -> (table choice) -> Destination
            ASSERT_TRUE(answered) << (m_boxes.empty() ? "" : m_boxes.back());
            EXPECT_EQ(okEnabled, c.choice != Choice::None);
            std::set<std::string> chosen;
            for (const auto& entry : m_state->SourceConnection->GetSelectedTables())
                chosen.insert(entry.first.ToUtf8());
            EXPECT_EQ(chosen, c.chosen);
            // Cancelling the selection keeps the wizard on Source: no structure is read, the
            // only-selected box stays off, and no box is shown.
            if (c.choice == Choice::None) {
                // Cancelled: still on Source, nothing read, nothing said.
                EXPECT_EQ(wizard->GetCurrentIndex(), 1);
                EXPECT_EQ(m_state->SourceStructure, nullptr);
                EXPECT_EQ(source->IsDlgButtonChecked(CVekStepSource::kOnlySelectedTables), 0);
                EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
                return;
            }
            ASSERT_EQ(wizard->GetCurrentIndex(), 2) << (m_boxes.empty() ? "" : m_boxes.back());
            ASSERT_NE(m_state->SourceStructure, nullptr);
            std::set<std::string> read;
            for (const auto& table : m_state->SourceStructure->Tables)
                read.insert(table->GetSrcName().ToUtf8());
            EXPECT_EQ(read, c.chosen);

            auto* destination = dynamic_cast<CVekStepDestination*>(wizard->GetStep(2));
            ASSERT_NE(destination, nullptr);
            CVekConnection* panel = destination->GetShownPanel();
            // An Access source makes the Destination step suggest SQL Server, as the engine test
            // above shows.
            EXPECT_EQ(panel->GetConnectionDBType(), DB_MSSQL);
            if (c.toServer) {
                // As typed by the user; the database does not exist yet.
                panel->GetDlgItemAs<QLineEdit>(1251)->setText(QString::fromUtf8(host));
                panel->GetDlgItemAs<QLineEdit>(1252)->setText(
                    QString::fromStdString(Env("TDS_TEST_PORT", "1433")));
                panel->GetDlgItemAs<QLineEdit>(1253)->setText(
                    QString::fromStdString(Env("TDS_TEST_USER", "sa")));
                panel->GetDlgItemAs<QLineEdit>(1254)->setText(
                    QString::fromStdString(Env("TDS_TEST_PASSWORD", "")));
                panel->GetDlgItemAs<QComboBox>(1255)->setEditText(quillon::ToQString(serverDatabase));
                quillon::testing::SaveScreenshot(*window, QStringLiteral("Step-Destination-SQLServer"));
            } else {
                QComboBox* engines = destination->GetEngineCombo();
                engines->setCurrentIndex(0);
                // The engine combo is switched the same way as a user's choice: the index is set,
                // then activated is emitted to run the step's handler.
                emit engines->activated(0);
                panel = destination->GetShownPanel();
                ASSERT_EQ(panel->GetConnectionDBType(), DB_ACCESS);
                // Filter 1 with no extension makes the panel add .accdb, which is why the path
                // checked after Next is destinationFile plus .accdb.
                m_pick = {QString::fromStdString(destinationFile.string()), 1}; // ACCDB, no extension
                quillon::testing::ClickReachable(panel->GetDlgItem(1015));
                auto* password = panel->GetDlgItemAs<QLineEdit>(1009);
                ASSERT_TRUE(password->isVisible() && password->isEnabled());
                QTest::keyClicks(password, QString::fromUtf8(c.password));
                quillon::testing::SaveScreenshot(*window, QStringLiteral("Step-Destination"));
            }
            next(); // Destination -> Customization
            ASSERT_EQ(wizard->GetCurrentIndex(), 3) << (m_boxes.empty() ? "" : m_boxes.back());
            const std::string made = destinationFile.string() + ".accdb";
            EXPECT_EQ(fs::exists(made), !c.toServer);
            if (!c.toServer) {
                // The new file is the user's alone, and with a password it
                // is encrypted as a whole: nobody reads it without.
                EXPECT_EQ(fs::status(made).permissions() & fs::perms::all,
                          fs::perms::owner_read | fs::perms::owner_write);
                jet::OpenOptions without;
                // With a password the file must fail to open without it and report encoded pages
                // with it; without a password its pages are not encoded.
                if (*c.password) {
                    EXPECT_THROW(jet::Database::open(made, without), jet::Error);
                    jet::OpenOptions with;
                    with.password = c.password;
                    EXPECT_TRUE(jet::Database::open(made, with)->pagesEncoded());
                } else {
                    EXPECT_FALSE(jet::Database::open(made, without)->pagesEncoded());
                }
            }
            ASSERT_NE(m_state->DestinationConnection, nullptr);
            EXPECT_EQ(m_state->DestinationConnection->GetDBType(), c.toServer ? DB_MSSQL : DB_ACCESS);
            ASSERT_NE(m_state->Structure, nullptr);
            ASSERT_NE(m_state->DestinationStructure, nullptr);
            std::set<std::string> converted;
            for (const auto& table : m_state->Structure->Tables)
                converted.insert(table->GetSrcName().ToUtf8());
            EXPECT_EQ(converted, c.chosen);
            // The converted structure writes its output into the state's diff folder.
            EXPECT_EQ(m_state->Structure->GetOutputFolder().ToUtf8(), m_state->GetDiffFolder().ToUtf8());
        });
    }
}

TEST(SchemaQueryTest, TheSchemaIsOneUnicodeLiteralWhateverItHolds) {
    struct Case {
        const char16_t* schema;
        const char16_t* literal;
    } cases[] = {
        {u"dbo", u"N'dbo'"},
        {u"o'brien", u"N'o''brien'"},
        {u"x' OR '1'='1", u"N'x'' OR ''1''=''1'"},
        {u"\u0432\u0435\u043a", u"N'\u0432\u0435\u043a'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVekConnectionMSSQL::SchemaTablesQuery(c.schema).ToUtf8(),
                  (u"SELECT * FROM INFORMATION_SCHEMA.TABLES WHERE [TABLE_SCHEMA] = " + CString(c.literal))
                      .ToUtf8());
}

// The worker behind the wait dialog: the work runs on another thread, and
// what it throws comes back as the text the panel shows. Named with the
// wait dialog's tests, which also run under ThreadSanitizer.
TEST(WaitDialogTest, RunWhileWaitingHandsBackWhatTheWorkThrew) {
    struct Case {
        const char* why;
        std::function<void()> fail;
        bool ok;
        const char* error;
    };
    const Case cases[] = {
        {"work that ends", [] {}, true, ""},
        {"a driver's exception", [] { throw CTLMSSQLException(5, u"login refused"); }, false,
         "login refused"},
        {"another exception", [] { throw std::runtime_error("out of memory"); }, false, "out of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::thread::id worker;
        // Starts filled, so the success case proves RunWhileWaiting clears the error text.
        CString error(u"left over");
        const bool ok = CVekConnection::RunWhileWaiting(
            [&] {
                worker = std::this_thread::get_id();
                c.fail();
            },
            error);
        // False for any throw. The text of a driver exception and the what() of a standard
        // exception both appear in error.
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(error.ToUtf8(), "");
        } else {
            EXPECT_NE(error.ToUtf8().find(c.error), std::string::npos) << error.ToUtf8();
        }
        // Proves the work ran on another thread, whatever its outcome.
        EXPECT_NE(worker, std::this_thread::get_id());
    }
}

// A database of the test server's for the panel checks: a table in dbo and
// an empty schema.
class ServerPanelsTest : public PanelsTest {
protected:
    void SetUp() override {
        PanelsTest::SetUp();
        const char* host = std::getenv("TDS_TEST_HOST");
        // GTEST_SKIP in SetUp still leads to TearDown, where m_created is false, so nothing is
        // dropped.
        if (!host || !*host)
            GTEST_SKIP() << "no test server: set TDS_TEST_HOST (see ../shared/tds-server/README.md)";
        m_settings.SetHostName(CString(host));
        const char* port = std::getenv("TDS_TEST_PORT");
        m_settings.SetHostPort(port ? std::atoi(port) : 1433);
        const char* user = std::getenv("TDS_TEST_USER");
        m_settings.SetUserName(CString(user ? user : "sa"));
        const char* password = std::getenv("TDS_TEST_PASSWORD");
        m_settings.SetUserPass(CString(password ? password : ""));
        // The process id plus a clock value kept under a million separates parallel runs and
        // reruns.
        m_name.Format(
            u"tessel_panels_%d_%d", static_cast<int>(getpid()),
            static_cast<int>(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000));
        m_server.Create(&m_settings);
        m_server.NewDB(m_name);
        // Set only once NewDB has returned, so TearDown drops only a database this test created.
        m_created = true;
        m_settings.SetDatabaseName(m_name);
        CTLMSSQLDatabaseConnection database;
        database.Create(&m_settings);
        // A table in dbo and a schema with none give the checks one schema that passes and one
        // that fails.
        database.Run(u"CREATE TABLE dbo.items (id int PRIMARY KEY)");
        database.Run(u"CREATE SCHEMA empty_schema");
    }
    void TearDown() override {
        if (m_created) {
            try {
                // Errors are swallowed so a failed drop cannot hide the test's own result.
                m_server.DeleteDB(m_name, 0);
            } catch (...) {
            }
        }
        PanelsTest::TearDown();
    }

    CTLMSSQLDatabaseConnectionInfo m_settings;
    CTLMSSQLDatabaseConnection m_server;
    CString m_name;
    bool m_created = false;
};

// An SQL Server panel that notes the thread the schema test runs on and can
// make the server fail during it (a login the server refuses).
class WatchedPanel : public CVekConnectionMSSQL {
public:
    using CVekConnectionMSSQL::CVekConnectionMSSQL;
    // Mutable because NewConnection is const; it records the thread that asked for a connection.
    mutable std::thread::id schemaThread;
    bool failDuringSchemaTest = false;

protected:
    class RefusedLogin : public CTLMSSQLDatabaseConnection {
    public:
        // Works on a clone, so the settings the caller passed keep the right password while this
        // login is refused.
        void Create(CTLDatabaseConnectionInfo* settings) override {
            std::unique_ptr<CTLDatabaseConnectionInfo> wrong(settings->Clone());
            wrong->SetUserPass(u"not the password");
            CTLMSSQLDatabaseConnection::Create(wrong.get());
        }
    };
    // Recording the thread here shows where the schema test opens its connection, which the test
    // checks is not the test's thread.
    std::unique_ptr<CTLMSSQLDatabaseConnection> NewConnection() const override {
        schemaThread = std::this_thread::get_id();
        if (failDuringSchemaTest) return std::make_unique<RefusedLogin>();
        return CVekConnectionMSSQL::NewConnection();
    }
};

TEST_F(ServerPanelsTest, ChecksAreRefusedWithTheirMessagesAndTheSchemaTestRunsOnAWorker) {
    struct Case {
        const char* why;
        int role;
        const char16_t* schema;
        const char16_t* password; // null: the right one
        int port;                 // 0: the right one
        bool failDuringSchemaTest;
        bool accepted;
        std::string message; // what the box starts with; empty: no box
        bool schemaTested;
    };
    const std::string noTables = Text(4108);
    // Schema failures show string 4108. A failed login shows 4106 for a source and 4107 for a
    // destination, and no schema test runs then. A driver failure during the schema test shows the
    // driver's own text, marked ? below.
    const std::vector<Case> cases = {
        {"a schema with a table", 0, u"dbo", nullptr, 0, false, true, "", true},
        {"an empty schema", 0, u"empty_schema", nullptr, 0, false, false, noTables, true},
        {"a quote cannot widen the query", 0, u"x' OR N'1'=N'1", nullptr, 0, false, false, noTables, true},
        {"the server fails during the schema test", 0, u"dbo", nullptr, 0, true, false, "?", true},
        {"a wrong password", 0, u"dbo", u"wrong", 0, false, false, Text(4106), false},
        {"an unreachable server", 0, u"dbo", nullptr, 1, false, false, Text(4106), false},
        {"a destination with a wrong password", 1, u"dbo", u"wrong", 0, false, false, Text(4107), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        m_boxes.clear();
        // Roles 0 and 1 are source and destination, as the cases name them.
        WatchedPanel panel(c.role, nullptr);
        ASSERT_TRUE(panel.Create());
        panel.failDuringSchemaTest = c.failDuringSchemaTest;
        std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> info(m_settings.Clone());
        info->SetSchema(c.schema);
        if (c.password) info->SetUserPass(c.password);
        if (c.port) info->SetHostPort(c.port);
        EXPECT_EQ(panel.ValidateConnection(info.get(), true), c.accepted);
        if (c.message.empty()) {
            EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
        } else {
            ASSERT_EQ(m_boxes.size(), 1u);
            if (c.message == "?") { // the driver's own text, not one of the panel's
                EXPECT_TRUE(!m_boxes[0].empty() && m_boxes[0] != noTables) << m_boxes[0];
            } else {
                // Only the start of the box is compared, so details appended after the panel's
                // text do not matter.
                EXPECT_EQ(m_boxes[0].substr(0, c.message.size()), c.message) << m_boxes[0];
            }
        }
        if (c.schemaTested) {
            EXPECT_NE(panel.schemaThread, std::thread::id());
            EXPECT_NE(panel.schemaThread, std::this_thread::get_id());
        }
        // The window answers after a refusal: the panel still reads its
        // controls and shows a new message.
        std::unique_ptr<CTLDatabaseConnectionInfo> again(panel.CreateConnectionInfo());
        EXPECT_NE(again, nullptr);
    }
}

TEST_F(ServerPanelsTest, TestConnectionAsksTheServerOnly) {
    struct Case {
        const char* why;
        const char16_t* database;
        const char16_t* password; // null: the right one
        bool successful;
    };
    const Case cases[] = {
        {"a database that does not exist takes no part", u"no_such_database", nullptr, true},
        {"a wrong password fails", u"no_such_database", u"wrong", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        m_boxes.clear();
        // A source panel loaded with the fixture's settings but the named database, then its
        // button 1257 is clicked.
        CVekConnectionMSSQL panel(CVekConnection::kSource, nullptr);
        ASSERT_TRUE(panel.Create());
        panel.show();
        std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> info(m_settings.Clone());
        info->SetDatabaseName(c.database);
        if (c.password) info->SetUserPass(c.password);
        panel.LoadFromConnectionInfo(info.get());
        quillon::testing::ClickReachable(panel.GetDlgItem(1257));
        ASSERT_EQ(m_boxes.size(), 1u);
        // 4100 is the text of a successful test. A database that does not exist still succeeds, so
        // the test checks the server login only.
        EXPECT_EQ(m_boxes[0] == Text(4100), c.successful) << m_boxes[0];
    }
}

} // namespace
