// CVekStepSource: the wizard's Source step (template 400) - the engine
// chooser and its connection panels. Leaving it stores the shown panel's
// settings as the session's source; moving forward checks the connection,
// lets the user choose the tables (CVekDialogSelectedTables) and reads the
// source structure.
//
// Relies on ConnectionStep, CTesselInfo (reads on its worker behind the wait
// dialog) and CVekAppState (the live session). Guarantees: the step is never
// left forward with an empty table choice - an empty choice would mean
// "every table" to the drivers; row filters of an earlier read stay with
// their tables when the table count is unchanged. User-interface thread only.
#pragma once

#include "ConnectionStep.h"

class CVekStepSource : public ConnectionStep {
    Q_OBJECT

public:
    static constexpr int kEngineCombo = 401;
    static constexpr int kOnlySelectedTables = 2842;

    CVekStepSource(CVekAppState* state, QWidget* parent = nullptr);

    bool CanLeave(bool forward) override;

protected:
    std::unique_ptr<CTLDatabaseConnectionInfo>* SettingsSlot() override;
    void ActivatePanels() override;
};
