// CVekStepSource: the Source step (see the header).
#include "CVekStepSource.h"

#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLTableInfo.h"
#include "CTesselInfo.h"
#include "CVekAppState.h"
#include "CVekConnection.h"
#include "CVekDialogSelectedTables.h"
#include "CWaitDlg.h"

namespace {

bool HasSelectedTable(const CTLDatabaseInfo& structure) {
    for (const auto& table : structure.Tables)
        if (table->GetSelected()) return true;
    return false;
}

} // namespace

CVekStepSource::CVekStepSource(CVekAppState* state, QWidget* parent)
    : ConnectionStep(quillon::WizardStepKind::Source, state, parent, kEngineCombo, CVekConnection::kSource,
                     28) {}

void CVekStepSource::ActivatePanels() {
    CTLDatabaseConnectionInfo* settings = m_state ? m_state->SourceConnection.get() : nullptr;
    ShowEngine(settings ? settings->GetDBType() : DB_ACCESS, settings);
}

std::unique_ptr<CTLDatabaseConnectionInfo>* CVekStepSource::SettingsSlot() {
    return m_state ? &m_state->SourceConnection : nullptr;
}

bool CVekStepSource::CanLeave(bool forward) {
    if (!forward || !m_state) return true;
    CTLDatabaseConnectionInfo* settings = BeginCheck(4103);
    if (!settings) return false;

    CTesselInfo tessel(static_cast<QWidget*>(this));
    CWaitDlg wait;
    // The choice starts empty on every pass: the map only ever grows.
    settings->GetSelectedTables().clear();
    CTLDatabaseInfo* customized = m_state->Structure.get();
    // A session that handles only its selected tables keeps its choice -
    // unless that choice is empty, which would read every table: then the
    // user chooses again.
    if (customized && customized->GetHandleSelectedObjects() && HasSelectedTable(*customized)) {
        settings->SetSelectedTables(customized, 1);
    } else {
        CWaitDlg listWait;
        CTLDatabaseInfo* listed = tessel.GetDatabaseStructure(settings, 1, &listWait, 1);
        if (!listed) return false;
        CVekDialogSelectedTables dialog(settings, listed, customized, this);
        if (dialog.DoModal() != IDOK) {
            CheckDlgButton(kOnlySelectedTables, 0);
            return false;
        }
        settings->SetSelectedTables(listed, 1);
        // The dialog allows no OK without a table; this keeps the rule
        // should the listed structure say otherwise.
        if (settings->GetSelectedTables().empty()) return false;
    }

    CTLDatabaseInfo* read = tessel.GetDatabaseStructure(settings, 1, &wait, 0);
    if (!read) return false;
    CTLDatabaseInfo* old = m_state->SourceStructure.get();
    if (old && old->GetTableCount() == read->GetTableCount())
        for (const auto& table : old->Tables)
            if (table->GetFilter())
                if (CTLTableInfo* now = read->GetTableBySrcName(table->GetSrcName()))
                    now->SetFilter(table->GetFilter());
    read->LinkAllFields();
    // The structure read belongs to the request object: the session keeps a
    // clone.
    m_state->SourceStructure.reset(read->Clone(0));
    AcceptCheck();
    return true;
}
