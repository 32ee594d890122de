// ConnectionStep: what the Source and Destination steps share - the engine
// combo box, the three connection panels (Access, SQL Server, Azure SQL)
// placed below it and shown one at a time, and the settings object the
// shown panel makes when the step is left.
//
// Relies on WizardTableStep (caption, header, help of the step table) and
// the CVekConnection panels, which the step owns as child pages.
// The wizard asks CanLeave before it calls OnLeave, but the checks need the
// settings the user has just entered: a shown step stores its panel's
// settings when its check starts (BeginCheck), and the OnLeave that follows
// an accepted check keeps that object - with the table choice the check
// put into it - instead of making a new one. A step asked while not shown
// checks the session's settings as they are. User-interface thread only.
#pragma once

#include "TLTypes.h"
#include "WizardTableStep.h"

#include <memory>

class CTLDatabaseConnectionInfo;
class CVekConnection;
class QComboBox;

class ConnectionStep : public WizardTableStep {
    Q_OBJECT

public:
    // The panel of the engine, or null.
    CVekConnection* GetPanel(DBTypes engine) const;
    // The panel shown now, or null.
    CVekConnection* GetShownPanel() const;
    QComboBox* GetEngineCombo() const;

    void OnActivate() override;
    void OnLeave() override;

protected:
    // comboId: the engine combo box; role: the panels' side; bottomMargin:
    // the room the panels leave below them.
    ConnectionStep(quillon::WizardStepKind kind, CVekAppState* state, QWidget* parent, int comboId, int role,
                   int bottomMargin);

    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;

    // Loads every panel from the settings (null: defaults) and shows the
    // panel of the engine (the first entry when no entry has it).
    void ShowEngine(DBTypes engine, CTLDatabaseConnectionInfo* settings);
    // The engine of the selected combo entry (0 when none).
    DBTypes GetSelectedEngine() const;
    DBTypes GetEngineAt(int index) const;
    // A new settings object of the shown panel, or null.
    std::unique_ptr<CTLDatabaseConnectionInfo> CreateSettings() const;
    int Message(unsigned stringId, unsigned style);

    // The session's settings object this step writes.
    virtual std::unique_ptr<CTLDatabaseConnectionInfo>* SettingsSlot() = 0;
    // Fills the panels when the step is shown.
    virtual void ActivatePanels() = 0;
    // The common start of a check: stores the shown panel's settings when
    // the step is shown, then the session's settings must exist (else the
    // message notConfiguredId) and pass their panel's validation. The
    // settings to go on with, or null (the user was told why).
    CTLDatabaseConnectionInfo* BeginCheck(unsigned notConfiguredId);
    // An accepted check: the next OnLeave keeps the checked settings.
    void AcceptCheck() { m_keepChecked = true; }

private:
    void ShowSelectedPanel();

    int m_comboId;
    int m_role;
    int m_bottomMargin;
    int m_engineIndex = 0;
    bool m_shown = false;
    bool m_keepChecked = false;
    CVekConnection* m_panels[3] = {}; // children of the step: Access, SQL Server, Azure
};
