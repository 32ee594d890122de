// The row-filter editor: which condition values are taken, the preview
// query of each engine and what a filter keeps of it, and the dialog driven
// as a person would over a sample Access file - OK only for the query just
// previewed, texts with quotes, brackets and "limit" inside words kept whole,
// and previews of a source that does not answer, given up by the time-out
// or by Cancel while the dialog stays usable. Pictures are saved as
// build/artefacts/config-filter-*.png.
#include "CTLDatabaseConnection.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLFilterInfo.h"
#include "CTLTableInfo.h"
#include "CTesselClassFactory.h"
#include "CVekConfigDialogFilter.h"
#include "CWaitDlg.h"
#include "ConfigPageTestSupport.h"
#include "EngineEntry.h"
#include "FilterPreview.h"
#include "QtText.h"
#include "SampleDatabase.h"
#include "SlowAccessEntry.h"
#include "TempFolder.h"
#include "TesselEntry.h"
#include "TesselSeams.h"
#include "WindowResources.h"
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>

using namespace quillon::testing;

namespace {

// Converts to UTF-8 std::string so comparisons with char literals print readable text when they
// fail.
std::string FilterText(const CString& s) {
    return s.ToUtf8();
}

TEST(FilterValuesTest, ValuesAreTakenOrRefusedByTheFieldsKind) {
    // 0 marks a value that is taken; any other number is the string id of the expected refusal
    // message.
    constexpr int kNone = 0;
    struct Case {
        int kind;
        int position; // in the comparison list; 0 and 1 take no value
        const char16_t* text;
        unsigned refusal; // the message id, kNone when taken
        bool null;
        const char* why;
    };
    // By these cases a number is an optional sign, digits with at most one point and an optional
    // exponent with digits, with no blanks or commas and within a double's range; dates are
    // yyyy-mm-dd, times hh:mm or hh:mm:ss, joined only by a blank.
    const Case cases[] = {
        {DATATYPE_NUMERIC, 2, u"1e5", kNone, false, "an exponent"},
        {DATATYPE_NUMERIC, 2, u"-12.5", kNone, false, "a sign and a point"},
        {DATATYPE_NUMERIC, 2, u"12a", 4154, false, "a letter after the digits"},
        {DATATYPE_NUMERIC, 2, u"-", 4154, false, "a sign alone"},
        {DATATYPE_NUMERIC, 2, u"E", 4154, false, "an exponent letter alone"},
        {DATATYPE_NUMERIC, 2, u"1-2", 4154, false, "a sign inside"},
        {DATATYPE_NUMERIC, 2, u"1e", 4154, false, "an exponent without digits"},
        {DATATYPE_NUMERIC, 2, u"", 4154, false, "an empty number"},
        {DATATYPE_NUMERIC, 2, u".5", kNone, false, "no digit before the point"},
        {DATATYPE_NUMERIC, 2, u"+5.", kNone, false, "no digit after it"},
        {DATATYPE_NUMERIC, 2, u"1.2.3", 4154, false, "two points"},
        {DATATYPE_NUMERIC, 2, u"1,5", 4154, false, "a decimal comma, which the drivers would take"},
        {DATATYPE_NUMERIC, 2, u" 1", 4154, false, "a blank, likewise"},
        {DATATYPE_NUMERIC, 2, u"1e999", 4154, false, "beyond a double"},
        {DATATYPE_NUMERIC, 1, u"", kNone, true, "is NULL takes no value"},
        {DATATYPE_STRING, 2, u"", kNone, false, "an empty text is a text"},
        {DATATYPE_STRING, 2, u"O'Hara [x]", kNone, false, "any text"},
        {DATATYPE_BOOLEAN, 2, u"0", kNone, false, "0"},
        {DATATYPE_BOOLEAN, 3, u"1", kNone, false, "1"},
        {DATATYPE_BOOLEAN, 2, u"2", 4155, false, "only 0 and 1"},
        {DATATYPE_BOOLEAN, 2, u"true", 4155, false, "no words"},
        {DATATYPE_DATETIME, 2, u"2023-11-03", kNone, false, "a date"},
        {DATATYPE_DATETIME, 2, u"17:31", kNone, false, "a time without seconds"},
        {DATATYPE_DATETIME, 2, u"17:31:58", kNone, false, "a time"},
        {DATATYPE_DATETIME, 2, u"2023-11-03 17:31:58", kNone, false, "date and time joined by a blank"},
        {DATATYPE_DATETIME, 2, u"2023-11-03T17:31:58", 4153, false, "joined by T"},
        {DATATYPE_DATETIME, 2, u"2023-13-03", 4153, false, "no such month"},
        {DATATYPE_DATETIME, 2, u"20231103", 4153, false, "neither - nor :"},
        {DATATYPE_DATETIME, 2, u"2023-1-3", 4153, false, "a short date"},
        {DATATYPE_BINARY, 0, u"", kNone, true, "not NULL takes no value"},
    };
    // ReadValue either returns a value, in which case no refusal may be expected, or throws
    // CFilterDlgException, whose message must equal the window string for c.refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        try {
            CTLVariant value = CVekConfigDialogFilter::ReadValue(c.kind, c.position, CString(c.text));
            EXPECT_EQ(c.refusal, kNone);
            EXPECT_EQ(value.IsNull() != 0, c.null);
            EXPECT_EQ(value.GetType(), c.kind);
            if (!c.null) {
                // The value keeps the input text exactly, e.g. "1e5" stays "1e5" and "+5." stays
                // "+5.".
                EXPECT_EQ(FilterText(CString(value.GetWideText())), FilterText(CString(c.text)));
            }
        } catch (const CFilterDlgException& e) {
            // ASSERT_NE streams the unexpected refusal's message, so an unwanted refusal shows
            // why.
            ASSERT_NE(c.refusal, kNone) << FilterText(e.GetMessage());
            EXPECT_EQ(FilterText(e.GetMessage()), quillon::LoadWindowString(c.refusal).toStdString());
        }
    }
}

TEST(FilterValuesTest, PreviewQueryNamesTheTableAsEachEngineReadsIt) {
    struct Case {
        DBTypes kind;
        const char16_t* schema;
        const char16_t* table;
        const char16_t* where;
        const char* query;
    };
    // A "]" inside a name is doubled, so "a]b" becomes "[a]]b]"; Access names only the table, the
    // SQL Server engines prefix the schema, and " WHERE " is added only when the condition is not
    // empty.
    const Case cases[] = {
        {DB_ACCESS, u"", u"My Table", u"", "SELECT * FROM [My Table]"},
        {DB_ACCESS, u"", u"a]b", u"[x]=1", "SELECT * FROM [a]]b] WHERE [x]=1"},
        {DB_MSSQL, u"dbo", u"Orders", u"[x] = 1", "SELECT * FROM [dbo].[Orders] WHERE [x] = 1"},
        {DB_MSSQL, u"s]1", u"T", u"", "SELECT * FROM [s]]1].[T]"},
        {DB_AZURE, u"sales", u"Orders", u"", "SELECT * FROM [sales].[Orders]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilterText(CVekConfigDialogFilter::QueryText(c.kind, c.schema, c.table, c.where)), c.query);
}

TEST(FilterValuesTest, OnlyALimitClauseIsLeftOutOfTheStoredQuery) {
    struct Case {
        const char16_t* query;
        const char16_t* stored;
    };
    // Traced: only a lowercase "limit" standing as a whole word outside quotes and brackets is
    // cut, together with everything after it; "t limit 10" keeps its trailing blank, while "LIMIT
    // 5", "limit_x", 'speed limit 30' and [limit] stay.
    const Case cases[] = {
        {u"SELECT * FROM t limit 10", u"SELECT * FROM t "},
        {u"SELECT * FROM t WHERE [a]='x'\nlimit 3", u"SELECT * FROM t WHERE [a]='x'\n"},
        {u"SELECT * FROM t WHERE [Plan]='unlimited'", u"SELECT * FROM t WHERE [Plan]='unlimited'"},
        {u"SELECT * FROM t WHERE unlimited = 1", u"SELECT * FROM t WHERE unlimited = 1"},
        {u"SELECT * FROM t WHERE [a]='speed limit 30'", u"SELECT * FROM t WHERE [a]='speed limit 30'"},
        {u"SELECT * FROM [limit] WHERE \"limit\" = 'it''s limit'",
         u"SELECT * FROM [limit] WHERE \"limit\" = 'it''s limit'"},
        {u"SELECT * FROM t LIMIT 5", u"SELECT * FROM t LIMIT 5"},
        {u"SELECT * FROM t WHERE limit_x = 1", u"SELECT * FROM t WHERE limit_x = 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilterText(CVekConfigDialogFilter::StoredQuery(c.query)), FilterText(CString(c.stored)))
            << FilterText(c.query);
}

// Each test gets a fresh sample Access file, its connection settings and a structure read from it;
// m_customers points into that structure.
class FilterEditorTest : public ::testing::Test {
protected:
    // TesselInit runs once for the whole suite, before any connection is created.
    static void SetUpTestSuite() { ASSERT_TRUE(TesselInit(CString())); }

    void SetUp() override {
        const std::string file = m_temp.path("source.accdb");
        sample::SampleOptions options;
        // 40 customers and 60 orders give the previews below fixed row counts.
        options.customers = 40;
        options.orders = 60;
        sample::writeSampleDatabase(file, options);
        m_settings.reset(g_ClassFactory.CreateDatabaseConnectionInfo(DB_ACCESS));
        m_settings->SetDatabaseName(CString(file));
        std::unique_ptr<CTLDatabaseConnection> connection(
            g_ClassFactory.CreateDatabaseConnection(m_settings.get()));
        ASSERT_NE(connection, nullptr);
        CTLDatabaseInfo* read = connection->GetDatabaseInfo(0, 0); // the connection's
        ASSERT_NE(read, nullptr);
        // The info read belongs to the connection, which is destroyed at the end of SetUp; the
        // clone is owned by m_structure and outlives it.
        m_structure.reset(read->Clone(0));
        // Non-owning: valid only while m_structure holds the cloned structure.
        m_customers = m_structure->GetTableBySrcName(CString(sample::kCustomers));
        ASSERT_NE(m_customers, nullptr);
    }

    // Chooses the field and the comparison by their texts, types the value
    // and adds the condition.
    static void AddCondition(CVekConfigDialogFilter& dialog, const QString& field, const QString& comparison,
                             const QString& value) {
        auto* fields = dialog.GetDlgItemAs<QComboBox>(CVekConfigDialogFilter::kField);
        auto* comparisons = dialog.GetDlgItemAs<QComboBox>(CVekConfigDialogFilter::kComparison);
        // An ASSERT inside this void helper returns only from the helper; the calling test
        // continues after a failed lookup.
        ASSERT_GE(fields->findText(field), 0) << field.toStdString();
        fields->setCurrentIndex(fields->findText(field));
        ASSERT_GE(comparisons->findText(comparison), 0) << comparison.toStdString();
        comparisons->setCurrentIndex(comparisons->findText(comparison));
        dialog.SetDlgItemText(CVekConfigDialogFilter::kValue, value);
        Click(dialog, CVekConfigDialogFilter::kAdd);
    }
    static void Click(CVekDialog& dialog, int id) {
        auto* button = qobject_cast<QAbstractButton*>(dialog.GetDlgItem(id));
        ASSERT_NE(button, nullptr) << id;
        // Asserting enabled makes a disabled button fail the test instead of receiving a click
        // that does nothing.
        ASSERT_TRUE(button->isEnabled()) << id;
        quillon::testing::ClickReachable(button);
    }
    static bool OkEnabled(CVekConfigDialogFilter& dialog) {
        return dialog.GetDlgItem(CVekDialog::IDOK)->isEnabled();
    }
    static QString Query(CVekConfigDialogFilter& dialog) {
        return dialog.GetDlgItemText(CVekConfigDialogFilter::kQuery);
    }
    static int PreviewRows(CVekConfigDialogFilter& dialog) {
        auto* view = dialog.GetDlgItemAs<QTreeView>(CVekConfigDialogFilter::kRows);
        // -1 when there is no view or no model, distinct from a preview with 0 rows.
        return view && view->model() ? view->model()->rowCount() : -1;
    }
    static void Shot(QWidget& widget, const char* name) {
        EXPECT_FALSE(
            SaveScreenshot(widget, QStringLiteral("config-filter-") + QString::fromUtf8(name)).isEmpty());
    }

    tessel::testing::TempFolder m_temp{"appui-filter"};
    std::unique_ptr<CTLDatabaseConnectionInfo> m_settings;
    std::unique_ptr<CTLDatabaseInfo> m_structure;
    CTLTableInfo* m_customers = nullptr;
};

TEST_F(FilterEditorTest, OkTakesOnlyTheQueryJustPreviewed) {
    MessageCatcher boxes;
    CVekConfigDialogFilter dialog(m_customers, DB_ACCESS, m_settings.get());
    QString stored;
    const int answer = RunModal(dialog, [&] {
        // OK stays disabled until a query has been previewed.
        EXPECT_FALSE(OkEnabled(dialog)) << "nothing previewed yet";
        AddCondition(dialog, QStringLiteral("ID"), QStringLiteral("less or equal to"), QStringLiteral("10"));
        EXPECT_EQ(Query(dialog), QStringLiteral("SELECT * FROM [Customers] WHERE [ID]<=10"));
        Click(dialog, CVekConfigDialogFilter::kRefresh);
        EXPECT_TRUE(OkEnabled(dialog)) << boxes.texts.size();
        EXPECT_EQ(PreviewRows(dialog), 10);
        EXPECT_EQ(dialog.GetDlgItemText(CVekConfigDialogFilter::kRowCount), QStringLiteral("10"));
        Shot(dialog, "previewed");

        AddCondition(dialog, QStringLiteral("ID"), QStringLiteral("not NULL"), QString());
        // Adding a condition after Refresh disables OK again until the next preview.
        EXPECT_FALSE(OkEnabled(dialog)) << "a condition added after Refresh";
        Click(dialog, CVekConfigDialogFilter::kRefresh);
        ASSERT_TRUE(OkEnabled(dialog));
        auto* text = dialog.GetDlgItemAs<QPlainTextEdit>(CVekConfigDialogFilter::kQuery);
        text->setFocus();
        text->moveCursor(QTextCursor::End);
        QTest::keyClicks(text, QStringLiteral(" OR [ID]=20"));
        // Editing the query text by hand also disables OK.
        EXPECT_FALSE(OkEnabled(dialog)) << "the query typed after Refresh";
        Click(dialog, CVekConfigDialogFilter::kRefresh);
        // AND binds tighter than OR, so the query is (ID <= 10 AND ID IS NOT NULL) OR ID = 20: the
        // 10 earlier rows plus one gives 11.
        EXPECT_EQ(PreviewRows(dialog), 11);
        stored = Query(dialog);
        Click(dialog, CVekDialog::IDOK);
    });
    EXPECT_EQ(answer, CVekDialog::IDOK);
    // gtest evaluates the streamed message only when the expectation fails, so front() is called
    // only when texts is not empty.
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    CTLFilterInfo* filter = dialog.GetFilter();
    ASSERT_NE(filter, nullptr);
    // Two items, one for each condition added; the text typed by hand adds none.
    EXPECT_EQ(filter->Items.size(), 2u);
    EXPECT_EQ(quillon::ToQString(filter->GetSQLQuery()), stored);
    EXPECT_EQ(stored,
              QStringLiteral("SELECT * FROM [Customers] WHERE [ID]<=10 AND [ID] IS NOT NULL OR [ID]=20"));
    // 1 tells the filter to use its SQL text, here the query taken at OK.
    EXPECT_EQ(filter->GetUseSQLQuery(), 1);
}

TEST_F(FilterEditorTest, QuotesBracketsAndLimitInsideWordsSurvive) {
    MessageCatcher boxes;
    CVekConfigDialogFilter dialog(m_customers, DB_ACCESS, m_settings.get());
    const QString typed =
        QStringLiteral("SELECT * FROM [Customers] WHERE [City] <> 'unlimited [limit] it''s'");
    QString stored;
    RunModal(dialog, [&] {
        AddCondition(dialog, QStringLiteral("Name"), QStringLiteral("not equal to"),
                     QStringLiteral("O'Hara [unlimited]"));
        // The quote in the value is doubled inside the SQL literal: O'Hara becomes 'O''Hara
        // [unlimited]'.
        EXPECT_EQ(Query(dialog),
                  QStringLiteral("SELECT * FROM [Customers] WHERE [Name]<>'O''Hara [unlimited]'"));
        Click(dialog, CVekConfigDialogFilter::kRefresh);
        EXPECT_GT(PreviewRows(dialog), 0);
        dialog.SetDlgItemText(CVekConfigDialogFilter::kQuery, typed);
        Click(dialog, CVekConfigDialogFilter::kRefresh);
        EXPECT_GT(PreviewRows(dialog), 0);
        ASSERT_TRUE(OkEnabled(dialog));
        Click(dialog, CVekDialog::IDOK);
    });
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    ASSERT_NE(dialog.GetFilter(), nullptr);
    // The hand-typed query comes back unchanged: "limit" inside brackets and inside a quoted text
    // is not cut, matching the StoredQuery cases.
    EXPECT_EQ(quillon::ToQString(dialog.GetFilter()->GetSQLQuery()), typed);
    // The table keeps what the dialog gives.
    m_customers->SetFilter(dialog.GetFilter());
    ASSERT_NE(m_customers->GetFilter(), nullptr);
    EXPECT_EQ(quillon::ToQString(m_customers->GetFilter()->GetSQLQuery()), typed);
}

TEST_F(FilterEditorTest, AFailedPreviewLeavesOkDisabled) {
    MessageCatcher boxes;
    CVekConfigDialogFilter dialog(m_customers, DB_ACCESS, m_settings.get());
    RunModal(dialog, [&] {
        AddCondition(dialog, QStringLiteral("ID"), QStringLiteral("equal to"), QStringLiteral("1"));
        Click(dialog, CVekConfigDialogFilter::kRefresh);
        ASSERT_TRUE(OkEnabled(dialog));
        // A query on a table that is not in the sample file makes the next preview fail.
        dialog.SetDlgItemText(CVekConfigDialogFilter::kQuery,
                              QStringLiteral("SELECT * FROM [No such table]"));
        Click(dialog, CVekConfigDialogFilter::kRefresh);
        EXPECT_FALSE(OkEnabled(dialog));
        EXPECT_EQ(PreviewRows(dialog), 0);
        // The failed preview is expected to raise exactly one message box.
        EXPECT_EQ(boxes.texts.size(), 1u);
        dialog.done(CVekDialog::IDCANCEL);
    });
}

// Previews of a source that does not answer: given up by the time-out and
// by the wait dialog's Cancel. Either way OK stays disabled, nothing is
// shown, and the next preview (once the source answers) works.
TEST_F(FilterEditorTest, SlowPreviewsAreGivenUp) {
    struct Case {
        const char* why;
        bool cancel; // else the time-out
        std::vector<std::string> boxes;
        QString label;
    };
    const Case cases[] = {
        {"time-out", false, {quillon::LoadWindowString(4170).toStdString()}, QString()},
        {"cancel", true, {}, quillon::LoadWindowString(4171)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        MessageCatcher boxes;
        SlowAccess slow;
        // SlowAccess replaces the Access engine for this case; the previous engine is kept to be
        // put back at the end.
        EngineEntry* previous = tessel_seams::InstallEngine(DB_ACCESS, &slow);
        CVekConfigDialogFilter dialog(m_customers, DB_ACCESS, m_settings.get());
        // In the cancel case the time-out is set to 10 minutes so only Cancel can end the wait;
        // otherwise 300 ms lets it run out.
        dialog.SetPreviewTimeout(c.cancel ? std::chrono::minutes(10) : std::chrono::milliseconds(300));
        QTimer cancel;
        cancel.setInterval(5);
        bool pictured = false;
        // Every 5 ms the timer looks for a visible wait dialog among the top-level windows,
        // pictures it once and, in the cancel case, stops itself before clicking Cancel so the
        // click happens only once.
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* wait = qobject_cast<CWaitDlg*>(top);
                if (!wait || !wait->isVisible()) continue;
                if (!pictured) Shot(*wait, "wait");
                pictured = true;
                if (c.cancel) {
                    cancel.stop();
                    Click(*wait, CVekDialog::IDCANCEL);
                }
            }
        });
        RunModal(dialog, [&] {
            AddCondition(dialog, QStringLiteral("ID"), QStringLiteral("greater than"), QStringLiteral("30"));
            cancel.start();
            // The timer fires while this click is still being handled, so the wait dialog must
            // appear and be found during the preview.
            Click(dialog, CVekConfigDialogFilter::kRefresh);
            cancel.stop();
            EXPECT_TRUE(pictured);
            EXPECT_FALSE(OkEnabled(dialog));
            EXPECT_EQ(PreviewRows(dialog), 0);
            EXPECT_EQ(boxes.texts, c.boxes);
            EXPECT_EQ(dialog.GetDlgItemText(CVekConfigDialogFilter::kRowCount), c.label);
            Shot(dialog, c.cancel ? "cancelled" : "timed-out");
            // The source answers again: the given-up worker ends, and the
            // next preview works.
            slow.Release();
            // A long time-out keeps the second preview from being cut off.
            dialog.SetPreviewTimeout(std::chrono::minutes(10));
            Click(dialog, CVekConfigDialogFilter::kRefresh);
            EXPECT_TRUE(OkEnabled(dialog));
            EXPECT_EQ(PreviewRows(dialog), 10);
            dialog.done(CVekDialog::IDCANCEL);
        });
        // Waits up to two minutes, polling every 10 ms, for given-up preview workers to finish,
        // because slow is destroyed at the end of each loop pass.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (RunningPreviewWorkers() > 0 && std::chrono::steady_clock::now() < giveUp)
            QTest::qWait(10);
        EXPECT_EQ(RunningPreviewWorkers(), 0);
        // The previous engine is put back so later cases and tests use the normal Access engine.
        tessel_seams::InstallEngine(DB_ACCESS, previous);
    }
}

} // namespace
