// ConfigPageHost: what an option page of the customization step may ask of
// the step that shows it - redraw the tree after the page wrote the model,
// and move the selection to another node. The step implements it; a page
// finds it among its parent windows, and a page tested alone is given a
// stand-in.
#pragma once

class CTLDatabaseConnectionInfo;
class CVekAppState;
class CVekStepConfigTreeElement;
class QWidget;

class ConfigPageHost {
public:
    virtual ~ConfigPageHost() = default;
    // Recomputes every node from the model, redraws the changed items and
    // shows the current node's status.
    virtual void RefreshTree() = 0;
    // Selects the node (null: the database node), making its item first.
    virtual void SelectElement(CVekStepConfigTreeElement* element) = 0;
    // The live session's destination connection settings (the application
    // state's, not a clone), or null; the table pages ask whether the
    // destination is written as a file. The step overrides it.
    virtual CTLDatabaseConnectionInfo* GetDestinationConnection() { return nullptr; }
    // The program's state (its settings: the Field page keeps the "only
    // safe types" choice there), or null; the step overrides it.
    virtual CVekAppState* GetProgramState() { return nullptr; }
    // The live session's source connection settings, or null; the row-filter
    // editor previews the source table with them.
    virtual CTLDatabaseConnectionInfo* GetSourceConnection() { return nullptr; }

    // The host among the widget's parents (the widget itself included), or
    // null.
    static ConfigPageHost* Of(QWidget* widget);
};
