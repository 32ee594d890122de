// CVekStepDestination: the wizard's Destination step (template 450) - the
// engine chooser and its connection panels. Leaving it stores the shown
// panel's settings as the session's destination; moving forward checks (or
// creates) the database, reads its structure and converts the source
// structure into the destination's terms, keeping an earlier customization
// of the same engine.
//
// Relies on ConnectionStep, CTesselInfo, CTesselConvertDatabase, the class
// factory (the server's version) and CVekAppState. Guarantees: the version
// query, like every read, runs on a worker behind the wait dialog and a
// driver's failure there is shown, not thrown. User-interface thread only.
#pragma once

#include "ConnectionStep.h"

class CVekStepDestination : public ConnectionStep {
    Q_OBJECT

public:
    static constexpr int kEngineCombo = 451;

    CVekStepDestination(CVekAppState* state, QWidget* parent = nullptr);

    bool CanLeave(bool forward) override;

protected:
    std::unique_ptr<CTLDatabaseConnectionInfo>* SettingsSlot() override;
    void ActivatePanels() override;
};
