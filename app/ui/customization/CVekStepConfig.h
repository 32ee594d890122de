// CVekStepConfig: the wizard's Customization step (template 500), between
// Destination and Execution. It shows the converted destination structure
// as a tree (database, tables, fields, indexes, foreign keys) with check
// marks and status pictures, the status of the selected node in the panel
// below, and the option page of that node to the right of the tree.
//
// It never edits the live session while shown: activation clones the
// structures of the application state, the pages edit the clones, and
// leaving the step (either way) puts a clone of the edited structure in the
// session. Before that the page shown is asked to save what is typed in it;
// a page that refuses keeps the user on the step, and so does an error on a
// node that is not unchecked.
//
// Relies on CVekAppState (structures, connection settings, the
// "ModifiedTriggers" settings), the model's Clone, the tree elements, the
// tree control and the status panel, and the option pages
// (CVekConfigDialog). Guarantees: the tree's items are made lazily and a
// page's edit redraws only the changed items; the structures given to the
// pages stay valid until the next activation. User-interface thread only.
#pragma once

#include "CVekStepConfigTreeElement.h"
#include "ConfigPageHost.h"
#include "WizardTableStep.h"

#include <array>
#include <memory>

class CTLDatabaseConnectionInfo;
class CTLDatabaseInfo;
class CVekConfigDialog;
class CVekStepConfigTree;
class CVekWarning;

class CVekStepConfig : public WizardTableStep, public ConfigPageHost {
    Q_OBJECT

public:
    static constexpr int kTreeId = 501;
    static constexpr int kStatusId = 502;

    CVekStepConfig(CVekAppState* state, QWidget* parent = nullptr);
    ~CVekStepConfig() override;

    bool CanLeave(bool forward) override;
    void OnActivate() override;
    void OnLeave() override;

    void RefreshTree() override;
    void SelectElement(CVekStepConfigTreeElement* element) override;
    CTLDatabaseConnectionInfo* GetDestinationConnection() override;
    CVekAppState* GetProgramState() override { return m_state; }
    CTLDatabaseConnectionInfo* GetSourceConnection() override;
    // Shows the element's page and status; false for no element.
    bool ShowElement(CVekStepConfigTreeElement* element);

    // Puts a page in the place of the node kind's page (the step owns it
    // from then on); a kind without a page shows an empty area.
    void SetPage(ConfigTreeNodeKind kind, CVekConfigDialog* page);

    CVekStepConfigTreeElement* GetRootElement() { return &m_root; }
    CVekStepConfigTree* GetTree() const { return m_tree; }
    CVekWarning* GetStatusPanel() const { return m_warning; }
    CVekConfigDialog* GetCurrentPage() const { return m_currentPage; }
    CVekStepConfigTreeElement* GetCurrentElement() const { return m_currentElement; }
    CTLDatabaseInfo* GetEditedStructure() const { return m_edited.get(); }

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Rebuilds the elements and the tree from the edited structure.
    void Fill();
    // Adds an element under parent; it gets its item at once when the
    // parent's children are all shown, or it is the first child.
    CVekStepConfigTreeElement* AddNode(CVekStepConfigTreeElement* parent, ConfigTreeNodeKind kind,
                                       CTLObjectInfo* object);
    // Sets the re-create flag of the session's connection settings whose
    // driver offers newer triggers than the last run recorded.
    void CheckTriggerVersions();
    void ClearTree();
    // The right edge the pages reach at least, by the dialog font's height.
    int LeastPageRight() const;
    // The pages' place: right of the tree, down to the status panel.
    QRect PageRect() const;
    // Places the tree, the pages and the status panel in the step's size.
    void LayOut();

    CVekStepConfigTreeElement m_root;
    CVekStepConfigTree* m_tree = nullptr;
    CVekWarning* m_warning = nullptr;
    std::unique_ptr<CTLDatabaseInfo> m_source;
    std::unique_ptr<CTLDatabaseInfo> m_edited;
    std::unique_ptr<CTLDatabaseInfo> m_destination;
    std::unique_ptr<CTLDatabaseConnectionInfo> m_destinationConnection;
    std::array<CVekConfigDialog*, 10> m_pages{}; // by node kind; children of the step
    CVekConfigDialog* m_currentPage = nullptr;
    CVekStepConfigTreeElement* m_currentElement = nullptr;
};
