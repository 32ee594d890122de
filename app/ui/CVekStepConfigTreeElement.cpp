// CVekStepConfigTreeElement: the nodes of the customization tree (see the
// header).
#include "CVekStepConfigTreeElement.h"

CVekStepConfigTreeElement::~CVekStepConfigTreeElement() {
    // Each child's destructor deletes its own children, so the whole subtree is freed.
    DeleteChildren();
}

CVekStepConfigTreeElement* CVekStepConfigTreeElement::AddChild(ConfigTreeNodeKind kind,
                                                               CTLObjectInfo* object) {
    // A child shares its parent's m_statusFree and is owned by the parent until DeleteChildren or
    // the destructor.
    auto* child = new CVekStepConfigTreeElement(m_statusFree);
    child->m_kind = kind;
    child->m_object = object;
    child->m_parent = this;
    m_children.push_back(child);
    return child;
}

// Depth-first, this node before its children. Returns the first match, or null when no node holds
// the item.
CVekStepConfigTreeElement* CVekStepConfigTreeElement::FindByItem(const QTreeWidgetItem* item) {
    if (m_item == item) return this;
    for (CVekStepConfigTreeElement* child : m_children) {
        if (CVekStepConfigTreeElement* found = child->FindByItem(item)) return found;
    }
    return nullptr;
}

CVekStepConfigTreeElement* CVekStepConfigTreeElement::FindByObject(const CTLObjectInfo* object) {
    if (m_object == object) return this;
    for (CVekStepConfigTreeElement* child : m_children) {
        if (CVekStepConfigTreeElement* found = child->FindByObject(object)) return found;
    }
    return nullptr;
}

void CVekStepConfigTreeElement::DeleteChildren() {
    for (CVekStepConfigTreeElement* child : m_children)
        delete child;
    // The list is cleared after the deletes, so no freed pointer is left in it.
    m_children.clear();
}
