// CVekStepDestination: the Destination step (see the header).
#include "CVekStepDestination.h"

#include "CTLDatabaseConnection.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTesselClassFactory.h"
#include "CTesselInfo.h"
#include "CVekAppState.h"
#include "CVekConnection.h"
#include "CWaitDlg.h"
#include "MessageHook.h"
#include "RunPreparation.h"
#include "WindowResources.h"

#include <cwctype>
#include <memory>

CVekStepDestination::CVekStepDestination(CVekAppState* state, QWidget* parent)
    : ConnectionStep(quillon::WizardStepKind::Destination, state, parent, kEngineCombo,
                     CVekConnection::kDestination, 8) {}

void CVekStepDestination::ActivatePanels() {
    CTLDatabaseConnectionInfo* settings = m_state ? m_state->DestinationConnection.get() : nullptr;
    DBTypes engine = GetEngineAt(0);
    if (settings) {
        engine = settings->GetDBType();
    } else if (m_state && m_state->SourceConnection && m_state->SourceConnection->GetDBType() == engine) {
        // A transfer goes between two engines by default: an Access source
        // suggests SQL Server, a server source Access.
        engine = GetEngineAt(1);
    }
    ShowEngine(engine, settings);
}

std::unique_ptr<CTLDatabaseConnectionInfo>* CVekStepDestination::SettingsSlot() {
    return m_state ? &m_state->DestinationConnection : nullptr;
}

bool CVekStepDestination::CanLeave(bool forward) {
    if (!forward || !m_state) return true;
    CTLDatabaseConnectionInfo* settings = BeginCheck(4104);
    if (!settings) return false;
    // Nothing to convert without a source read on the step before.
    if (!m_state->SourceStructure) return false;

    CTesselInfo tessel(static_cast<QWidget*>(this));
    CWaitDlg wait;
    CTLDatabaseInfo* customized = m_state->Structure.get();
    if (customized && customized->GetHandleSelectedObjects()) settings->SetSelectedTables(customized, 0);
    CTLDatabaseInfo* read =
        tessel.GetDatabaseStructure(settings, 1, &wait, m_state->SkipReadDestStructure != 0);
    if (!read) return false;
    read->LinkAllFields();

    CString version = read->GetVersion();
    if (version.IsEmpty() && read->GetDBType() != DB_ACCESS) {
        CString error;
        const bool asked = CVekConnection::RunWhileWaiting(
            [&] {
                std::unique_ptr<CTLDatabaseConnection> connection(
                    g_ClassFactory.CreateDatabaseConnection(settings));
                if (connection) version = connection->GetDBMSVersion();
            },
            error);
        if (!asked) {
            tl::MessageBox(static_cast<QWidget*>(this), error, quillon::ProgramCaptionText(),
                           tl::MB_OK | tl::MB_ICONERROR);
            return false;
        }
    }
    read->SetVersion(version);

    // The source was read on the step before; an earlier customization is
    // kept when it was made for the same destination engine.
    RunPreparationInputs inputs;
    inputs.sourceSettings = m_state->SourceConnection.get();
    inputs.sourceRead = m_state->SourceStructure.get();
    inputs.convertAgainst = read;
    inputs.customization = customized;
    inputs.scriptsFolder = m_state->GetDiffFolder();
    inputs.makeScriptsFolder = false; // no run is asked for yet
    PreparedRun prepared;
    CString why;
    switch (PrepareRun(inputs, prepared, why)) {
    case RunPreparationOutcome::Prepared:
        break;
    case RunPreparationOutcome::NoConversion:
        return false;
    default:
        // The conversion names what it was missing.
        why.SetAt(0, static_cast<char16_t>(std::towupper(why[0])));
        tl::MessageBox(static_cast<QWidget*>(this), why, quillon::ProgramCaptionText(),
                       tl::MB_OK | tl::MB_ICONERROR);
        return false;
    }
    m_state->Structure = std::move(prepared.customized);
    m_state->DestinationStructure.reset(read->Clone(0));
    AcceptCheck();
    return true;
}
