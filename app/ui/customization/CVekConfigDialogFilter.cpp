// CVekConfigDialogFilter: the row-filter editor (see the header).
#include "CVekConfigDialogFilter.h"

#include "AccessFilter.h"
#include "COleDateTime.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLException.h"
#include "CTLFieldInfo.h"
#include "CTLFilterInfo.h"
#include "CTLMSSQLDatabaseConnectionInfo.h"
#include "CTLTableInfo.h"
#include "CTesselClassFactory.h"
#include "CWaitDlg.h"
#include "DecimalText.h"
#include "FilterPreview.h"
#include "MSSQLQuoting.h"
#include "MessageHook.h"
#include "Numbers.h"
#include "QtText.h"
#include "WindowResources.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <cmath>

namespace {

// Texts of the string table.
constexpr unsigned kDateFormat = 4153;
constexpr unsigned kNumberFormat = 4154;
constexpr unsigned kBooleanFormat = 4155;
constexpr unsigned kNotConnected = 4160;
constexpr unsigned kPreviewTooLong = 4170;
constexpr unsigned kPreviewCancelled = 4171;
constexpr unsigned kColumnField = 5100;
constexpr unsigned kIsNull = 5103;
constexpr unsigned kNotNull = 5104;
constexpr unsigned kEqualTo = 5105; // 5105 + code for the codes 0 to 5
constexpr unsigned kAnd = 5150;
constexpr unsigned kOr = 5151;

// Widths of the condition list's columns, in AppendRow's order: field, comparison, value.
constexpr int kConditionColumnWidths[] = {150, 115, 195};
// Default width of each preview column; the last one is not stretched, so every column keeps this
// width.
constexpr int kPreviewColumnWidth = 100;
// The comparisons that take no value sit first in the list.
constexpr int kFirstValuePosition = 2;

// Throws the loaded text as a CFilterDlgException; AddCondition catches it to refuse a value, and
// CellText catches it to report a closed preview.
[[noreturn]] void Refuse(unsigned id) {
    throw CFilterDlgException(quillon::LoadWindowText(id));
}

// ASCII digits only, so digits of other scripts are refused in numbers, dates and times.
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// What a user may type as a condition's value is narrower than what the
// drivers take as a value: the text is kept with the session as typed and
// shown in the list of conditions, so the dialog holds it to one form that
// reads the same in every locale and to every engine.

// A number: the system's number text (base/DecimalText.h), but of digits,
// signs, a point and an exponent only - no decimal comma and no blanks
// around, which the drivers' check would take - and finite once read.
bool IsFilterNumber(const CString& text) {
    // The character pass comes first: "1,5" and " 12" fail here before their shape is looked at.
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text[i];
        if (!IsDigit(c) && c != u'+' && c != u'-' && c != u'.' && c != u'E' && c != u'e') return false;
    }
    // Shape check, then the read: "-2.5e3" passes both, while a value that reads as infinite or
    // not a number is refused.
    return base::isNumberText(std::u16string_view(text.str())) && std::isfinite(tl::StrToDouble(text));
}

// A date, a time or both in the one fixed shape a user types them in:
// YYYY-MM-DD, H:MM, HH:MM, H:MM:SS or HH:MM:SS, a date and a time joined by
// one blank. The date reader (COleDateTime, on base/DateTextReader.h) takes
// more shapes (other separators, one-digit months, a "T", fractions and
// zones): it only checks here that the day and time exist.
bool IsFilterDateTime(const CString& text) {
    // A dash marks a date part and a colon a time part; a text with neither is refused.
    const bool date = text.Find(u'-') >= 0;
    const bool time = text.Find(u':') >= 0;
    const int length = text.GetLength();
    if (!date && !time) return false;
    // Longest shapes: 19 characters for a date and a time, 10 for a date alone, 8 for HH:MM:SS.
    if (length > (date && time ? 19 : date ? 10 : 8)) return false;
    if (date) {
        if (length < 10) return false;
        // Positions 4 and 7 must be dashes and the other eight positions digits.
        for (int i = 0; i < 10; ++i)
            if ((i == 4 || i == 7) ? text[i] != u'-' : !IsDigit(text[i])) return false;
        if (!time && length != 10) return false;
    }
    if (time) {
        // The shortest time is H:MM, four characters, or 15 characters with a date before it.
        if (length < (date ? 15 : 4)) return false;
        const int lowest = date ? 11 : 0;
        // Walking back from the end, every third character must be a colon and the rest digits:
        // "9:05" passes, "12:5" fails because its colon is second from the end, and "1:2:33" fails
        // at its first colon.
        for (int i = length - 1, fromEnd = 1; i >= lowest; --i, ++fromEnd)
            if (fromEnd % 3 == 0 ? text[i] != u':' : !IsDigit(text[i])) return false;
        if (date && text[10] != u' ') return false;
    }
    // The shape leaves digit ranges to the reader, so "99:00" gets this far and rests on the
    // parsed status.
    COleDateTime value;
    return value.ParseDateTime(text) && value.GetStatus() == COleDateTime::valid;
}

// Letters, digits, underscore and any non-ASCII character count as part of a word, so StoredQuery
// cuts only at a whole word.
bool IsWordCharacter(char16_t c) {
    return IsDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c > 0x7F;
}

} // namespace

// The preview rows as the list asks for them: counts and names of the open
// source, each cell read when it is drawn.
class PreviewModel : public QAbstractTableModel {
public:
    // The dialog is both the Qt parent and the source of every cell text, so the model never
    // outlives it.
    explicit PreviewModel(CVekConfigDialogFilter* dialog) : QAbstractTableModel(dialog), m_dialog(dialog) {}

    // Resetting tells the view to drop every row and column it knew, so no cell of an old source
    // is asked for afterwards.
    void Show(int rows, QStringList names) {
        beginResetModel();
        m_rows = rows;
        m_names = std::move(names);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_names.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        // No cell is stored; each one is read through CellText when the view draws it.
        return m_dialog->CellText(index.row(), index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        // Only the column titles come from the names; rows have no headers.
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section >= m_names.size()) return {};
        return m_names[section];
    }

private:
    CVekConfigDialogFilter* m_dialog;
    int m_rows = 0;
    QStringList m_names;
};

CVekConfigDialogFilter::CVekConfigDialogFilter(CTLTableInfo* table, DBTypes sourceKind,
                                               CTLDatabaseConnectionInfo* sourceSettings, QWidget* parent)
    : CVekDialog(kTemplateId, parent), m_table(table), m_kind(sourceKind), m_settings(sourceSettings) {
    try {
        // The table's own filter is cloned only when it has conditions or a query; otherwise a new
        // filter of the source kind is made, and the dialog edits whatever m_filter holds.
        CTLFilterInfo* own = table ? table->GetFilter() : nullptr;
        if (own && (!own->Items.empty() || !own->GetSQLQuery().IsEmpty()))
            m_filter.reset(own->Clone());
        else
            m_filter.reset(g_ClassFactory.CreateFilterInfo(sourceKind));
    } catch (...) {
        // On any failure a fixed message is shown and m_filter may stay empty, which the other
        // methods check for.
        tl::MessageBox(static_cast<QWidget*>(this), u"Base load filter", quillon::ProgramCaptionText(),
                       tl::MB_OK | tl::MB_ICONERROR);
    }
}

CVekConfigDialogFilter::~CVekConfigDialogFilter() = default;

CTLFilterInfo* CVekConfigDialogFilter::GetFilter() const {
    // A filter with no conditions and no query reads as no filter; otherwise the returned pointer
    // stays owned by the dialog.
    if (!m_filter || (m_filter->Items.empty() && m_filter->GetSQLQuery().IsEmpty())) return nullptr;
    return m_filter.get();
}

// ---- values and texts

CTLVariant CVekConfigDialogFilter::ReadValue(int kind, int position, const CString& text) {
    // The value always carries the field's kind, even when it holds nothing.
    CTLVariant value;
    value.SetType(kind);
    // Positions 0 and 1 are the null tests, which take no value.
    if (position < kFirstValuePosition) return value;
    switch (kind) {
    case DATATYPE_STRING:
        return CTLVariant(text.GetString(), DATATYPE_STRING);
    case DATATYPE_NUMERIC:
        if (!IsFilterNumber(text)) Refuse(kNumberFormat);
        return CTLVariant(text.GetString(), DATATYPE_NUMERIC);
    case DATATYPE_BOOLEAN:
        // Only the exact texts 0 and 1 are taken.
        if (text != u"0" && text != u"1") Refuse(kBooleanFormat);
        return CTLVariant(text.GetString(), DATATYPE_BOOLEAN);
    case DATATYPE_DATETIME:
        if (!IsFilterDateTime(text)) Refuse(kDateFormat);
        return CTLVariant(text.GetString(), DATATYPE_DATETIME);
    default:
        return value;
    }
}

CString CVekConfigDialogFilter::QueryText(DBTypes kind, const CString& schema, const CString& table,
                                          const CString& where) {
    CString from;
    // SQL Server and Azure names are schema-qualified by mssql::QualifiedName; every other kind
    // gets the bracketed Access form of the table name.
    if (kind == DB_MSSQL || kind == DB_AZURE)
        from = mssql::QualifiedName(schema, table);
    else
        from = BracketAccessName(table);
    CString text = u"SELECT * FROM " + from;
    // An empty condition text leaves out the WHERE clause, giving SELECT * FROM followed by the
    // name alone.
    if (!where.IsEmpty()) text += u" WHERE " + where;
    return text;
}

// Returns the query up to the first whole word limit outside quotes and brackets: "SELECT * FROM t
// limit 5" gives "SELECT * FROM t " with the blank kept, and a query without the word comes back
// whole.
CString CVekConfigDialogFilter::StoredQuery(const CString& query) {
    // The match is case-sensitive, so only the lower-case word is cut.
    static const CString kLimit(u"limit");
    const int length = query.GetLength();
    char16_t closing = 0; // the quote or bracket we are inside
    for (int i = 0; i < length; ++i) {
        const char16_t c = query[i];
        // Inside a quote or a bracket every character is skipped until its closer, so a limit
        // inside a string or a bracketed name is kept; an unclosed quote hides the rest of the
        // query.
        if (closing) {
            if (c == closing) closing = 0;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            closing = c;
            continue;
        }
        if (c == u'[') {
            closing = u']';
            continue;
        }
        // Neither neighbour may be a word character, so unlimited or limit_x is never a match.
        if (c == u'l' && query.Mid(i, kLimit.GetLength()) == kLimit &&
            (i == 0 || !IsWordCharacter(query[i - 1])) && !IsWordCharacter(query[i + kLimit.GetLength()]))
            return query.Left(i);
    }
    return query;
}

// ---- opening

QWidget* CVekConfigDialogFilter::CreateControl(const quillon::DialogControl& control) {
    // Only the preview control is made here; every other control comes from the base.
    if (control.id != kRows) return CVekDialog::CreateControl(control);
    auto* view = new QTreeView;
    // m_model is set only when the template has the preview control, which is why other methods
    // check it for null.
    m_model = new PreviewModel(this);
    view->setModel(m_model);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->header()->setDefaultSectionSize(kPreviewColumnWidth);
    view->header()->setStretchLastSection(false);
    return view;
}

bool CVekConfigDialogFilter::OnInitDialog() {
    // stage names the step reached, so the failure message tells where setup stopped.
    const char16_t* stage = u"BaseInitDialog";
    try {
        CVekDialog::OnInitDialog();
        stage = u"Load fields.";
        auto* fields = GetDlgItemAs<QComboBox>(kField);
        // Each entry shows the source name and carries a raw pointer to the table's field, which
        // FieldChanged reads back.
        if (fields && m_table)
            for (const auto& field : m_table->Fields)
                fields->addItem(quillon::ToQString(field->GetSrcName()),
                                QVariant::fromValue(static_cast<void*>(field.get())));
        stage = u"Configure controls";
        if (fields) {
            if (fields->count() > 0) fields->setCurrentIndex(0);
            connect(fields, &QComboBox::currentIndexChanged, this, [this] { FieldChanged(); });
        }
        if (auto* comparison = GetDlgItemAs<QComboBox>(kComparison))
            connect(comparison, &QComboBox::currentIndexChanged, this, [this] { ComparisonChanged(); });
        // Fills the comparisons and the join box for the first field's kind.
        FieldChanged();
        stage = u"Prepare conditions list";
        if (auto* list = GetDlgItemAs<QTreeWidget>(kConditions)) {
            list->setColumnCount(3);
            QStringList titles;
            for (unsigned i = 0; i < 3; ++i)
                titles << quillon::LoadWindowString(kColumnField + i);
            list->setHeaderLabels(titles);
            for (int i = 0; i < 3; ++i)
                list->setColumnWidth(i, kConditionColumnWidths[i]);
            list->setRootIsDecorated(false);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            list->setSelectionBehavior(QAbstractItemView::SelectRows);
            // Remove is enabled only while a condition row is selected.
            connect(list, &QTreeWidget::itemSelectionChanged, this, [this, list] {
                if (QWidget* remove = GetDlgItem(kRemove))
                    remove->setEnabled(!list->selectedItems().isEmpty());
            });
        }
        stage = u"Load filter";
        // Rows follow the filter's order, so row i stands for Items[i]; RemoveCondition relies on
        // this.
        if (m_filter)
            for (const auto& item : m_filter->Items)
                AppendRow(*item);
        stage = u"Build query";
        RebuildQuery();
        // A query stored with the filter replaces the one just built from its conditions.
        if (m_filter && !m_filter->GetSQLQuery().IsEmpty())
            SetDlgItemText(kQuery, quillon::ToQString(m_filter->GetSQLQuery()));
        stage = u"Prepare preview list";
        if (m_model) m_model->Show(0, {});
        stage = u"Refresh if needed.";
        if (IsDlgButtonChecked(kAutoRefresh)) Preview();
    } catch (...) {
        tl::MessageBox(static_cast<QWidget*>(this), stage, quillon::ProgramCaptionText(), tl::MB_OK);
    }
    // Runs even after a failure or an automatic preview, so OK starts disabled until a Refresh
    // succeeds.
    SetPreviewValid(false);
    return true;
}

void CVekConfigDialogFilter::FieldChanged() {
    auto* fields = GetDlgItemAs<QComboBox>(kField);
    auto* comparison = GetDlgItemAs<QComboBox>(kComparison);
    if (!fields || !comparison) return;
    // With no current field the kind is -1, which lists no comparison.
    auto* field = static_cast<CTLFieldInfo*>(fields->currentData().value<void*>());
    const int kind = field ? field->GetDataType() : -1;
    // When the kind is the one already shown, the list and the chosen comparison stay.
    if (kind == m_shownKind) return;
    // The chosen text is chosen again when the new list has it: going from a text field at
    // position 5 to a boolean field, whose list stops at position 3, falls back to position 0.
    const QString kept = comparison->currentText();
    struct Entry {
        unsigned text;
        int code;
    };
    // Positions 0 and 1 are the null tests, not null and is null, coded as not-equal and equal;
    // positions 2 to 7 compare with a value.
    static const Entry kEntries[] = {{kNotNull, FILTER_NOT_EQUAL},   {kIsNull, FILTER_EQUAL},
                                     {kEqualTo, FILTER_EQUAL},       {kEqualTo + 1, FILTER_NOT_EQUAL},
                                     {kEqualTo + 2, FILTER_LESS},    {kEqualTo + 3, FILTER_LESS_EQUAL},
                                     {kEqualTo + 4, FILTER_GREATER}, {kEqualTo + 5, FILTER_GREATER_EQUAL}};
    // Text, number and date kinds list all eight entries; booleans list the null tests plus equal
    // and not equal; binaries list only the null tests; other kinds list nothing.
    const int count = kind == DATATYPE_STRING || kind == DATATYPE_NUMERIC || kind == DATATYPE_DATETIME ? 8
                      : kind == DATATYPE_BOOLEAN                                                       ? 4
                      : kind == DATATYPE_BINARY                                                        ? 2
                                                                                                       : 0;
    {
        // Signals are blocked while the list is rebuilt; ComparisonChanged runs once at the end
        // instead.
        const QSignalBlocker quiet(comparison);
        comparison->clear();
        for (int i = 0; i < count; ++i)
            comparison->addItem(quillon::LoadWindowString(kEntries[i].text), kEntries[i].code);
        const int again = comparison->findText(kept);
        comparison->setCurrentIndex(again >= 0 ? again : (count > 0 ? 0 : -1));
    }
    m_shownKind = kind;
    if (auto* join = GetDlgItemAs<QComboBox>(kJoin)) {
        join->clear();
        join->addItem(quillon::LoadWindowString(kAnd), FILTER_AND);
        join->addItem(quillon::LoadWindowString(kOr), FILTER_OR);
        // Every change of kind resets the join to AND.
        join->setCurrentIndex(join->findData(FILTER_AND));
    }
    ComparisonChanged();
}

void CVekConfigDialogFilter::ComparisonChanged() {
    auto* comparison = GetDlgItemAs<QComboBox>(kComparison);
    // The value box is enabled only for comparisons from position 2 on, and is disabled when the
    // comparison box is missing or empty.
    if (QWidget* value = GetDlgItem(kValue))
        value->setEnabled(comparison && comparison->currentIndex() >= kFirstValuePosition);
}

// ---- conditions

bool CVekConfigDialogFilter::OnCommand(int id, int code) {
    if (code == BN_CLICKED) {
        switch (id) {
        case kAdd:
            AddCondition();
            return true;
        case kRemove:
            RemoveCondition();
            return true;
        case kRefresh:
            // Refresh is the only path that can mark the preview valid and so enable OK.
            SetPreviewValid(Preview());
            return true;
        default:
            break;
        }
    }
    if (id == kQuery && code == EN_CHANGE) {
        // The query shown is no longer the one previewed.
        SetPreviewValid(false);
        return true;
    }
    return CVekDialog::OnCommand(id, code);
}

void CVekConfigDialogFilter::AddCondition() {
    auto* fields = GetDlgItemAs<QComboBox>(kField);
    auto* comparison = GetDlgItemAs<QComboBox>(kComparison);
    auto* join = GetDlgItemAs<QComboBox>(kJoin);
    // Nothing is added without a filter, a chosen field and a chosen comparison.
    if (!m_filter || !fields || !comparison || fields->currentIndex() < 0 || comparison->currentIndex() < 0)
        return;
    CTLVariant value;
    try {
        // The value is read by the shown kind and the comparison's position; a refused value puts
        // the focus on the value box, shows why, and adds nothing.
        value =
            ReadValue(m_shownKind, comparison->currentIndex(), quillon::FromQString(GetDlgItemText(kValue)));
    } catch (const CFilterDlgException& e) {
        if (QWidget* edit = GetDlgItem(kValue)) edit->setFocus();
        ShowError(e.GetMessage());
        return;
    }
    // The item matches the filter's database type; when no item is made, nothing changes.
    std::unique_ptr<CTLFilterItemInfo> item(g_ClassFactory.CreateFilterItemInfo(m_filter->GetDBType()));
    if (!item) return;
    // The field is stored by its shown source name, the comparison by its code, and the join as
    // AND when the join box is missing.
    item->Set(quillon::FromQString(fields->currentText()), comparison->currentData().toInt(), &value,
              join ? join->currentData().toInt() : FILTER_AND);
    // The row is added before the item moves into the filter, keeping the rows and Items in the
    // same order.
    AppendRow(*item);
    m_filter->Items.push_back(std::move(item));
    if (auto* list = GetDlgItemAs<QTreeWidget>(kConditions)) {
        QTreeWidgetItem* row = list->topLevelItem(list->topLevelItemCount() - 1);
        list->scrollToItem(row);
        list->setCurrentItem(row);
    }
    RebuildQuery();
    if (IsDlgButtonChecked(kAutoRefresh)) Preview();
}

void CVekConfigDialogFilter::AppendRow(const CTLFilterItemInfo& item) {
    auto* list = GetDlgItemAs<QTreeWidget>(kConditions);
    if (!list) return;
    const CTLVariant* value = item.GetValue();
    const int code = item.GetCondition();
    // A null value shows as is null for the equal code and as not null for any other code;
    // otherwise codes 0 to 5 map onto consecutive texts from kEqualTo, and any other code gets a
    // fixed text.
    const QString comparison = value->IsNull()
                                   ? quillon::LoadWindowString(code == FILTER_EQUAL ? kIsNull : kNotNull)
                               : code >= FILTER_EQUAL && code <= FILTER_GREATER_EQUAL
                                   ? quillon::LoadWindowString(kEqualTo + static_cast<unsigned>(code))
                                   : QStringLiteral("unknown operation");
    // GetWideText is called on a copy, since the item's value is reached only through a const
    // pointer.
    CTLVariant copy = *value;
    const QString text = copy.IsNull() ? QString() : quillon::ToQString(CString(copy.GetWideText()));
    list->addTopLevelItem(new QTreeWidgetItem({quillon::ToQString(item.GetFieldID()), comparison, text}));
}

void CVekConfigDialogFilter::RemoveCondition() {
    auto* list = GetDlgItemAs<QTreeWidget>(kConditions);
    if (!list || !m_filter) return;
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) return;
    // Only the first selected row is removed; its index in the list is its index in Items.
    const int row = list->indexOfTopLevelItem(selected.front());
    if (row < 0 || row >= static_cast<int>(m_filter->Items.size())) return;
    m_filter->Items.erase(m_filter->Items.begin() + row);
    delete list->takeTopLevelItem(row);
    const int rows = list->topLevelItemCount();
    // The row now at the same place is selected, or the last row when the removed one was last.
    if (rows > 0) list->setCurrentItem(list->topLevelItem(std::min(row, rows - 1)));
    RebuildQuery();
    if (IsDlgButtonChecked(kAutoRefresh)) Preview();
}

void CVekConfigDialogFilter::RebuildQuery() {
    // Validity is cleared first, so even a failed build leaves OK disabled.
    SetPreviewValid(false);
    if (!m_filter || !m_table) return;
    CString schema;
    // The schema comes only from SQL Server connection settings; for any other kind it stays
    // empty.
    if (auto* server = dynamic_cast<CTLMSSQLDatabaseConnectionInfo*>(m_settings))
        schema = server->GetSchema();
    try {
        const CString where = m_filter->Items.empty() ? CString() : m_filter->BuildQuery();
        // The built text replaces anything typed into the query box.
        SetDlgItemText(kQuery, quillon::ToQString(QueryText(m_kind, schema, m_table->GetSrcName(), where)));
    } catch (CTLException& e) {
        ShowError(e.GetErrMessage());
    }
}

// ---- preview

void CVekConfigDialogFilter::SetPreviewValid(bool valid) {
    m_previewValid = valid;
    if (QWidget* ok = GetDlgItem(IDOK)) ok->setEnabled(valid);
}

void CVekConfigDialogFilter::ClosePreview() {
    // The model is emptied before the source is released, so no cell is read from it.
    if (m_model) m_model->Show(0, {});
    m_preview.reset();
}

bool CVekConfigDialogFilter::Preview() {
    if (!m_filter || !m_table) return false;
    // The text in the box, hand edits included, is what runs, and the filter is set to use it.
    const CString shown = quillon::FromQString(GetDlgItemText(kQuery));
    m_filter->SetSQLQuery(shown);
    m_filter->SetUseSQLQuery(1);
    // No cell is read while the worker owns the preview source.
    if (m_model) m_model->Show(0, {});
    SetDlgItemText(kRowCount, QString());
    // Without connection settings the old source is closed as well.
    if (!m_settings) {
        ClosePreview();
        ShowError(quillon::LoadWindowText(kNotConnected));
        return false;
    }
    PreviewRequest request;
    // The request gets clones of the settings and the filter, and the previous source moves into
    // it, leaving m_preview empty until a new source is opened.
    request.settings.reset(m_settings->Clone());
    request.table = m_table->GetSrcName();
    request.kind = m_kind;
    request.filter.reset(m_filter->Clone());
    request.previous = std::move(m_preview);
    CWaitDlg wait(this);
    // Runs under a wait dialog within m_timeout; the outcome reports opened, failed, timed out or
    // cancelled.
    PreviewOutcome outcome = RunPreview(std::move(request), wait, m_timeout);
    switch (outcome.status) {
    case PreviewOutcome::Opened:
        break;
    case PreviewOutcome::Failed:
        ShowError(outcome.error);
        // On any failure m_preview stays empty and the model is empty, so no cell is asked for.
        return false;
    case PreviewOutcome::TimedOut:
        ShowError(quillon::LoadWindowText(kPreviewTooLong));
        return false;
    case PreviewOutcome::Cancelled:
        // A cancel is noted in the row count, with no message.
        SetDlgItemText(kRowCount, quillon::LoadWindowString(kPreviewCancelled));
        return false;
    }
    if (!outcome.source || !outcome.source->IsOpen()) {
        ShowError(quillon::LoadWindowText(kNotConnected));
        return false;
    }
    m_preview = std::move(outcome.source);
    QStringList names;
    for (int i = 0; i < m_preview->GetFieldCount(); ++i)
        names << quillon::ToQString(m_preview->GetFieldName(i));
    const std::int64_t records = m_preview->GetRecordCount();
    // The model takes an int, so the row count is capped at INT32_MAX; the count text shows the
    // full number.
    if (m_model) m_model->Show(static_cast<int>(std::min<std::int64_t>(records, INT32_MAX)), names);
    // The filter keeps the query without its limit part, as StoredQuery cuts it.
    m_filter->SetSQLQuery(StoredQuery(shown));
    SetDlgItemText(kRowCount, QString::number(records));
    return true;
}

QString CVekConfigDialogFilter::CellText(int row, int column) {
    try {
        // Called by the model for each drawn cell; a closed or missing source and any read error
        // are shown as a message and give an empty cell.
        if (!m_preview || !m_preview->IsOpen()) Refuse(kNotConnected);
        return quillon::ToQString(m_preview->CellText(row, column));
    } catch (CTLException& e) {
        ShowError(e.GetErrMessage());
    } catch (const CFilterDlgException& e) {
        ShowError(e.GetMessage());
    }
    return QString();
}

void CVekConfigDialogFilter::ShowError(const CString& text) {
    tl::MessageBox(static_cast<QWidget*>(this), text, quillon::ProgramCaptionText(),
                   tl::MB_OK | tl::MB_ICONERROR);
}

void CVekConfigDialogFilter::OnOK() {
    // OK is ignored unless the last Refresh succeeded and nothing has changed since.
    if (!m_previewValid || !m_filter) return;
    // The query shown is the one previewed; it is what the filter keeps.
    m_filter->SetSQLQuery(StoredQuery(quillon::FromQString(GetDlgItemText(kQuery))));
    m_filter->SetUseSQLQuery(1);
    EndDialog(IDOK);
}
