// ConnectionStep: the engine chooser and its panels (see the header).
#include "ConnectionStep.h"

#include "CTLDatabaseConnectionInfo.h"
#include "CVekConnectionAccessDAO.h"
#include "CVekConnectionMSSQL.h"
#include "MessageHook.h"
#include "WindowResources.h"

#include <QComboBox>
#include <algorithm>

namespace {

// Where a panel starts below the engine combo box.
constexpr int kPanelTop = 32;

// One combo entry's string resource and engine. OnInitDialog pairs kEngines[i].textId with
// m_panels[i] but stores the panel's own type as item data, so this order has to match the panel
// order: Access, SQL Server, Azure.
struct EngineChoice {
    unsigned textId;
    DBTypes engine;
};
const EngineChoice kEngines[] = {{5000, DB_ACCESS}, {5008, DB_MSSQL}, {5031, DB_AZURE}};

} // namespace

ConnectionStep::ConnectionStep(quillon::WizardStepKind kind, CVekAppState* state, QWidget* parent,
                               int comboId, int role, int bottomMargin)
    : WizardTableStep(kind, state, parent), m_comboId(comboId), m_role(role), m_bottomMargin(bottomMargin) {
    // Binds the combo's current index to m_engineIndex: UpdateData(true) reads the combo into it
    // and UpdateData(false) writes it back to the combo.
    ExchangeIndex(m_comboId, &m_engineIndex);
}

bool ConnectionStep::OnInitDialog() {
    const bool result = WizardTableStep::OnInitDialog();
    // Panels are made after the base initialisation, once the step's controls exist; they are
    // children of the step.
    m_panels[0] = new CVekConnectionAccessDAO(m_role, this);
    m_panels[1] = new CVekConnectionMSSQL(m_role, this);
    m_panels[2] = new CVekConnectionMSSQLAzure(m_role, this);
    QComboBox* combo = GetEngineCombo();
    for (int i = 0; i < 3; ++i) {
        CVekConnection* panel = m_panels[i];
        panel->Create(0, this);
        // The full width of the step (or the panel's own, when wider: the
        // wizard then widens its page area).
        panel->setGeometry(0, kPanelTop, std::max(width(), panel->width()),
                           std::max(panel->height(), height() - kPanelTop - m_bottomMargin));
        panel->hide();
        // The engine is stored as the item's int data; GetEngineAt and ShowEngine's findData read
        // it back.
        if (combo)
            combo->addItem(quillon::LoadWindowString(kEngines[i].textId),
                           static_cast<int>(panel->GetConnectionDBType()));
    }
    return result;
}

bool ConnectionStep::OnCommand(int id, int code) {
    // The new index is read into m_engineIndex before the matching panel is shown.
    if (id == m_comboId && code == CBN_SELCHANGE) {
        UpdateData(true);
        ShowSelectedPanel();
        return true;
    }
    return WizardTableStep::OnCommand(id, code);
}

QComboBox* ConnectionStep::GetEngineCombo() const {
    return GetDlgItemAs<QComboBox>(m_comboId);
}

CVekConnection* ConnectionStep::GetPanel(DBTypes engine) const {
    for (CVekConnection* panel : m_panels)
        if (panel && panel->GetConnectionDBType() == engine) return panel;
    return nullptr;
}

CVekConnection* ConnectionStep::GetShownPanel() const {
    return GetPanel(GetSelectedEngine());
}

DBTypes ConnectionStep::GetEngineAt(int index) const {
    QComboBox* combo = GetEngineCombo();
    // No combo or an index out of range gives engine 0, for which GetPanel finds a panel only if
    // one reports type 0.
    if (!combo || index < 0 || index >= combo->count()) return static_cast<DBTypes>(0);
    return static_cast<DBTypes>(combo->itemData(index).toInt());
}

DBTypes ConnectionStep::GetSelectedEngine() const {
    QComboBox* combo = GetEngineCombo();
    return combo ? GetEngineAt(combo->currentIndex()) : static_cast<DBTypes>(0);
}

void ConnectionStep::ShowSelectedPanel() {
    const DBTypes engine = GetSelectedEngine();
    for (CVekConnection* panel : m_panels)
        if (panel) panel->setVisible(panel->GetConnectionDBType() == engine);
}

void ConnectionStep::ShowEngine(DBTypes engine, CTLDatabaseConnectionInfo* settings) {
    for (CVekConnection* panel : m_panels)
        if (panel) panel->LoadFromConnectionInfo(settings);
    QComboBox* combo = GetEngineCombo();
    m_engineIndex = 0;
    if (combo) {
        const int found = combo->findData(static_cast<int>(engine));
        // An engine without an entry falls back to the first entry, index 0.
        m_engineIndex = found >= 0 ? found : 0;
    }
    // The index must reach the combo first, because ShowSelectedPanel reads the combo's current
    // entry, not m_engineIndex.
    UpdateData(false);
    ShowSelectedPanel();
}

std::unique_ptr<CTLDatabaseConnectionInfo> ConnectionStep::CreateSettings() const {
    CVekConnection* panel = GetShownPanel();
    return std::unique_ptr<CTLDatabaseConnectionInfo>(panel ? panel->CreateConnectionInfo() : nullptr);
}

int ConnectionStep::Message(unsigned stringId, unsigned style) {
    return tl::MessageBox(static_cast<QWidget*>(this), quillon::LoadWindowText(stringId),
                          quillon::ProgramCaptionText(), style);
}

void ConnectionStep::OnActivate() {
    // While shown, BeginCheck takes the panel's current values; clearing m_keepChecked stops an
    // accepted check from an earlier visit being kept.
    m_shown = true;
    m_keepChecked = false;
    ActivatePanels();
}

void ConnectionStep::OnLeave() {
    std::unique_ptr<CTLDatabaseConnectionInfo>* slot = SettingsSlot();
    // The session's settings are replaced by the shown panel's unless an accepted check has
    // already stored them; with no slot nothing is stored.
    if (slot && !m_keepChecked) *slot = CreateSettings();
    m_keepChecked = false;
    m_shown = false;
}

CTLDatabaseConnectionInfo* ConnectionStep::BeginCheck(unsigned notConfiguredId) {
    m_keepChecked = false;
    std::unique_ptr<CTLDatabaseConnectionInfo>* slot = SettingsSlot();
    if (!slot) return nullptr;
    // A step that is not shown checks the session's settings as they are.
    if (m_shown) *slot = CreateSettings();
    CTLDatabaseConnectionInfo* settings = slot->get();
    // Missing settings or engine 0 count as not configured: a warning, then null.
    if (!settings || settings->GetDBType() == 0) {
        Message(notConfiguredId, tl::MB_OK | tl::MB_ICONWARNING);
        return nullptr;
    }
    CVekConnection* panel = GetPanel(settings->GetDBType());
    // A panel's validation failure returns null here without a further message.
    if (!panel || !panel->ValidateConnection(settings, true)) return nullptr;
    return settings;
}
