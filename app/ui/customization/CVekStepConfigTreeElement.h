// CVekStepConfigTreeElement: one node of the customization tree - the
// database, a group (tables, fields, indexes, foreign keys) or one model
// object - with what the tree shows of it: label, check state, image and
// status. The elements form their own tree beside the tree control, so a
// node exists (and is judged) before its item is made: items are made
// lazily, when their parent is expanded.
//
// Relies on the model (CTLObjectInfo and its kinds); the object is not
// owned. Status codes are read by their range with StatusLevel.
// Guarantees: an element owns its children and deletes them first; a new
// element is dirty (its item, once made, is drawn). User-interface thread
// only.
#pragma once

#include "CString.h"
#include "TLTypes.h"

#include <vector>

class CTLFieldInfo;
class CTLObjectInfo;
class QTreeWidgetItem;

// What a node of the customization tree stands for.
enum ConfigTreeNodeKind {
    kNodeNone = 0,
    kNodeDatabase = 1,
    kNodeTables = 2,
    kNodeTable = 3,
    kNodeFields = 4,
    kNodeField = 5,
    kNodeIndexes = 6,
    kNodeIndex = 7,
    kNodeForeignKeys = 8,
    kNodeForeignKey = 9,
};

// A node's check mark; the value is also its state image.
enum TreeCheckState {
    kCheckNone = 0,
    kCheckUnchecked = 1,
    kCheckPartly = 2,
    kCheckChecked = 3,
};

class CVekStepConfigTreeElement {
public:
    explicit CVekStepConfigTreeElement(bool statusFree = false) : m_statusFree(statusFree) {}
    ~CVekStepConfigTreeElement();
    CVekStepConfigTreeElement(const CVekStepConfigTreeElement&) = delete;
    CVekStepConfigTreeElement& operator=(const CVekStepConfigTreeElement&) = delete;

    // Makes a child of the kind for the object (null for a group) and
    // appends it to the children; the element owns it.
    CVekStepConfigTreeElement* AddChild(ConfigTreeNodeKind kind, CTLObjectInfo* object);

    // Depth-first from this element, this element first; null when none.
    CVekStepConfigTreeElement* FindByItem(const QTreeWidgetItem* item);
    CVekStepConfigTreeElement* FindByObject(const CTLObjectInfo* object);

    // Recomputes label, check state, status and image from the model, the
    // children first; marks the element dirty when any of them changed.
    void Refresh(bool recursive = true);
    CString ComputeLabel();
    TreeCheckState ComputeCheckState() const;
    TLTypeErrors ComputeStatus(bool recursive);
    int ComputeImage() const;
    void DeleteChildren();

    bool IsStatusFree() const { return m_statusFree; }
    CVekStepConfigTreeElement* GetParent() const { return m_parent; }
    const std::vector<CVekStepConfigTreeElement*>& GetChildren() const { return m_children; }
    CTLObjectInfo* GetObject() const { return m_object; }
    void SetObject(CTLObjectInfo* object) { m_object = object; }
    QTreeWidgetItem* GetItem() const { return m_item; }
    void SetItem(QTreeWidgetItem* item) { m_item = item; }
    const CString& GetLabel() const { return m_label; }
    void SetLabel(const CString& label) { m_label = label; }
    ConfigTreeNodeKind GetKind() const { return m_kind; }
    void SetKind(ConfigTreeNodeKind kind) { m_kind = kind; }
    TreeCheckState GetCheckState() const { return m_checkState; }
    void SetCheckState(TreeCheckState state) { m_checkState = state; }
    int GetImage() const { return m_image; }
    TLTypeErrors GetStatus() const { return m_status; }
    // Refresh sets the status; the table-selection tree and tests may set
    // one directly.
    void SetStatus(TLTypeErrors status) { m_status = status; }
    int GetSourceDbType() const { return m_sourceDbType; }
    void SetSourceDbType(int dbType) { m_sourceDbType = dbType; }
    bool GetChildrenInserted() const { return m_childrenInserted; }
    void SetChildrenInserted(bool inserted) { m_childrenInserted = inserted; }
    bool IsDirty() const { return m_dirty; }
    void SetDirty(bool dirty) { m_dirty = dirty; }

private:
    // A field's label, bringing its destination type up to date first.
    CString RefreshFieldType(CTLFieldInfo* field);
    // ComputeStatus; with childrenFresh the roll-up reads the status and
    // check state the children hold (they were refreshed just before).
    TLTypeErrors ComputeOwnStatus(bool recursive, bool childrenFresh);

    bool m_statusFree = false;
    CVekStepConfigTreeElement* m_parent = nullptr;
    std::vector<CVekStepConfigTreeElement*> m_children; // owned
    CTLObjectInfo* m_object = nullptr;
    QTreeWidgetItem* m_item = nullptr;
    CString m_label;
    ConfigTreeNodeKind m_kind = kNodeNone;
    TreeCheckState m_checkState = kCheckNone;
    int m_image = 0;
    TLTypeErrors m_status = static_cast<TLTypeErrors>(0);
    int m_sourceDbType = 0;
    bool m_childrenInserted = false;
    bool m_dirty = true;
};
