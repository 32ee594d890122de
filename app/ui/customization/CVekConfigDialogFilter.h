// CVekConfigDialogFilter: the row-filter editor (template 2750), opened by
// the Table page for one table: conditions on the table's fields (by source
// name), the query they give - which the user may change - and a preview of
// the rows that query reads from the source database.
//
// Relies on the class factory for the filter and its conditions of the
// source engine, FilterPreview for the rows (opened on a worker behind the
// wait dialog, with a time-out and a Cancel), the source connection
// settings it is given (borrowed for the dialog's life).
// Guarantees:
//  1. The dialog edits its own copy of the table's filter; the table is
//     never written (the caller takes GetFilter after OK).
//  2. OK is enabled only while the query shown is the one the last Refresh
//     previewed successfully: adding or removing a condition, or any change
//     of the query text, disables it. OK stores the query shown (cut before
//     a "limit" clause) as the filter's own SQL text, so the stored text is
//     never that of an earlier state.
//  3. A refused value adds no condition; numbers are read by the platform's
//     locale-free reader and must be read whole.
//  4. A preview that fails, is cancelled or passes its time-out leaves OK
//     disabled, the list empty and the dialog usable.
// User-interface thread only (the preview's worker touches no widget).
#pragma once

#include "CTLVariant.h"
#include "CVekDialog.h"
#include "TLTypes.h"

#include <chrono>
#include <memory>

class CTLDatabaseConnectionInfo;
class CTLFilterInfo;
class CTLFilterItemInfo;
class CTLTableInfo;
class PreviewSource;
class PreviewModel;

// The error of the dialog's value checks and database reads: one message.
class CFilterDlgException {
public:
    explicit CFilterDlgException(const CString& message) : m_message(message) {}
    const CString& GetMessage() const { return m_message; }

private:
    CString m_message;
};

class CVekConfigDialogFilter : public CVekDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2750;
    static constexpr int kField = 2752;
    static constexpr int kComparison = 2753;
    static constexpr int kValue = 2754;
    static constexpr int kJoin = 2823;
    static constexpr int kAdd = 2755;
    static constexpr int kConditions = 2757;
    static constexpr int kRemove = 2758;
    static constexpr int kQuery = 2761;
    static constexpr int kRefresh = 2763;
    static constexpr int kAutoRefresh = 2764;
    static constexpr int kRows = 2765;
    static constexpr int kRowCount = 2905;

    // The table and the source engine; the source connection settings are
    // borrowed (null: no preview can open).
    CVekConfigDialogFilter(CTLTableInfo* table, DBTypes sourceKind, CTLDatabaseConnectionInfo* sourceSettings,
                           QWidget* parent = nullptr);
    ~CVekConfigDialogFilter() override;

    // After OK: the edited filter when it has a condition or an SQL text,
    // else null. The dialog keeps it; the caller copies it.
    CTLFilterInfo* GetFilter() const;
    // How long a preview may take before it is given up.
    void SetPreviewTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // The value of a condition for a field's kind (DataTypes) and the
    // comparison at `position` in the list (0 and 1 take no value: NULL of
    // the kind); throws CFilterDlgException with the format message.
    static CTLVariant ReadValue(int kind, int position, const CString& text);
    // The preview query of the engine for the table, with the conditions'
    // WHERE text when not empty.
    static CString QueryText(DBTypes kind, const CString& schema, const CString& table, const CString& where);
    // What the filter stores of a query: the text before a "limit" clause
    // (the lower-case word as a token of its own outside quotes and
    // brackets), else the whole text.
    static CString StoredQuery(const CString& query);

    // The preview's cell text, read on request (empty on failure, shown).
    QString CellText(int row, int column);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnOK() override;
    QWidget* CreateControl(const quillon::DialogControl& control) override;

private:
    void FieldChanged();
    void ComparisonChanged();
    void AddCondition();
    void RemoveCondition();
    void AppendRow(const CTLFilterItemInfo& item);
    void RebuildQuery();
    // Runs the preview; true when it succeeded.
    bool Preview();
    void ClosePreview();
    void SetPreviewValid(bool valid);
    void ShowError(const CString& text);

    CTLTableInfo* m_table;
    DBTypes m_kind;
    CTLDatabaseConnectionInfo* m_settings;
    std::unique_ptr<CTLFilterInfo> m_filter;
    std::unique_ptr<PreviewSource> m_preview;
    PreviewModel* m_model = nullptr;
    int m_shownKind = -1;
    bool m_previewValid = false;
    bool m_rebuilding = false;
    std::chrono::milliseconds m_timeout{std::chrono::seconds(60)};
};
