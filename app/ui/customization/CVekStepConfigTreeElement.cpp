// CVekStepConfigTreeElement: the nodes of the customization tree (see the
// header).
#include "CVekStepConfigTreeElement.h"

#include "CTLDatabaseInfo.h"
#include "CTLFieldInfo.h"
#include "CTLIndexInfo.h"
#include "CTLObjectInfo.h"
#include "CTLTableInfo.h"
#include "CVekWarning.h"
#include "QtText.h"
#include "RunPreparation.h"
#include "WindowResources.h"

// Deleting an element deletes its whole subtree, because each child's destructor deletes that
// child's own children in turn.
CVekStepConfigTreeElement::~CVekStepConfigTreeElement() {
    DeleteChildren();
}

// The child inherits this element's statusFree flag and starts out dirty. It does not inherit
// m_sourceDbType: that stays 0 until SetSourceDbType is called, and while it is 0 RefreshFieldType
// never resets a field's mapping.
CVekStepConfigTreeElement* CVekStepConfigTreeElement::AddChild(ConfigTreeNodeKind kind,
                                                               CTLObjectInfo* object) {
    auto* child = new CVekStepConfigTreeElement(m_statusFree);
    child->m_kind = kind;
    child->m_object = object;
    child->m_parent = this;
    m_children.push_back(child);
    return child;
}

// A null item matches the first element in this walk that has no item yet. Lazily made items make
// that case common.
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

// The list is cleared after the deletes so that no pointer to a freed child is left in it.
void CVekStepConfigTreeElement::DeleteChildren() {
    for (CVekStepConfigTreeElement* child : m_children)
        delete child;
    m_children.clear();
}

namespace {

// The visual kind of a node: which of the ten image triples it shows.
int VisualKind(ConfigTreeNodeKind kind, CTLObjectInfo* object) {
    // Each visual kind picks one of ten base pictures. ComputeImage adds 10 for an error and 20
    // for a warning. Kinds not listed fall back to the database picture, 0.
    switch (kind) {
    case kNodeDatabase: return 0;
    case kNodeTables: return 1;
    case kNodeTable: return 2;
    case kNodeFields: return 3;
    case kNodeField: return 4;
    case kNodeIndexes: return 5;
    case kNodeIndex: {
        auto* index = dynamic_cast<CTLIndexInfo*>(object);
        // An index that is the primary key gets picture 7, and any other index gets 6. An object
        // that is not a CTLIndexInfo also gets 6.
        return index && index->GetPrimaryKey() ? 7 : 6;
    }
    case kNodeForeignKeys: return 8;
    case kNodeForeignKey: return 9;
    default: return 0;
    }
}

} // namespace

// Refresh only ever sets the dirty flag; nothing here clears it.
void CVekStepConfigTreeElement::Refresh(bool recursive) {
    if (recursive) {
        for (CVekStepConfigTreeElement* child : m_children)
            child->Refresh(true);
    }
    const CString oldLabel = m_label;
    const TreeCheckState oldCheck = m_checkState;
    const TLTypeErrors oldStatus = m_status;
    const int oldImage = m_image;
    // The label is computed first. For a field this also writes the field's type settings into the
    // model.
    m_label = ComputeLabel();
    // An object that cannot be indexed is never left selected. This is done
    // for every node, made into an item or not: items are made lazily, and
    // a rule kept by the items alone would miss most of the structure.
    if (m_object && m_object->GetIndexOff() && m_object->GetSelected()) m_object->SetSelected(0);
    // The check state must come after the unselect above, so that the mark shows the cleared
    // selection. Status comes next, because the table rule in ComputeOwnStatus reads GetSelected.
    // The image comes last, because ComputeImage reads m_status.
    m_checkState = ComputeCheckState();
    // The children were refreshed just now: their stored status is what a
    // recursive computation would give, so the roll-up reads it instead of
    // walking every subtree again at each level.
    m_status = recursive ? ComputeOwnStatus(true, true) : ComputeStatus(true);
    m_image = ComputeImage();
    if (m_label != oldLabel || m_checkState != oldCheck || m_status != oldStatus || m_image != oldImage)
        m_dirty = true;
}

CString CVekStepConfigTreeElement::ComputeLabel() {
    switch (m_kind) {
    // The database node keeps whatever label SetLabel gave it.
    case kNodeDatabase: return m_label;
    case kNodeTables:
        return quillon::LoadWindowText(5051);
    case kNodeFields:
        return quillon::LoadWindowText(5052);
    case kNodeIndexes:
        return quillon::LoadWindowText(5053);
    case kNodeForeignKeys:
        return quillon::LoadWindowText(5054);
    default: break;
    }
    if (!m_object) return CString();
    if (m_kind == kNodeTable) {
        auto* table = dynamic_cast<CTLTableInfo*>(m_object);
        CString label = m_object->GetName();
        if (table && table->GetFilter()) {
            CString filtered;
            // A table with a row filter gets the loaded filter text appended in parentheses after
            // its name.
            filtered.Format(u"%s (%s)", label, quillon::LoadWindowText(5055));
            return filtered;
        }
        return label;
    }
    if (m_kind == kNodeField) {
        if (auto* field = dynamic_cast<CTLFieldInfo*>(m_object)) return RefreshFieldType(field);
    }
    return m_object->GetName();
}

CString CVekStepConfigTreeElement::RefreshFieldType(CTLFieldInfo* field) {
    // The field is told the current source engine before anything else is read from it.
    field->SetDbTypeSrcCur(field->GetDBType());
    // A field without a source type is seeded once from the driver's SQL type. Its length and
    // scale are seeded too, each only when the field has one.
    if (field->GetSrcType().IsEmpty()) {
        field->SetSrcType(field->GetSQLType());
        if (field->HaveLength()) {
            field->SetLength(field->GetSQLLength());
            field->SetLengthMapped(field->GetSQLLength());
        }
        if (field->HaveScale()) {
            field->SetScale(field->GetSQLScale());
            field->SetScaleMapped(field->GetSQLScale());
        }
    }
    // When the base-class data type is 0, it takes the value that the field's own GetDataType
    // returns.
    if (field->CTLObjectInfo::GetDataType() == 0) field->SetDataType(field->GetDataType());
    CString mapped = field->GetTypeMapped();
    CString typeText = field->GetTypeMappedString();

    const int lastSource = field->GetDbTypeSrcLast();
    if (lastSource > 0 && m_sourceDbType > 0 && lastSource != m_sourceDbType) {
        // The mapping was chosen while the source was another engine: back
        // to the driver's own type, selected, with its indexes on again.
        field->SetSrcType(field->GetSQLType());
        field->SetTypeMapped(CString());
        if (field->HaveLength()) field->SetLengthMapped(field->GetSQLLength());
        if (field->HaveScale()) field->SetScaleMapped(field->GetSQLScale());
        field->SetDataType(0);
        field->SetCorrect(0);
        field->SetState(3);
        field->SetSelected(1);
        field->SetIndexOff(0);
        if (CTLTableInfo* table = field->GetTable()) {
            const CString id = field->GetID();
            // Every index of the table that contains this field, matched by its ID, is reselected
            // and switched on again.
            for (const auto& index : table->Indexes) {
                if (!index->GetFieldByID(id)) continue;
                index->SetState(3);
                index->SetSelected(1);
                index->SetIndexOff(0);
            }
        }
        field->SetAutoIncrMapped(field->GetAutoIncrement());
        field->SetUnsignedMapped(field->GetUnsigned());
        mapped = field->GetSQLType();
        typeText = field->GetSQLTypeString();
    }
    // After a reset the field holds the driver's type already.
    if (!mapped.IsEmpty())
        FixConvertedField(*field, m_sourceDbType);
    else
        typeText = field->GetSQLTypeString();
    CString label;
    label.Format(u"%s (%s)", field->GetName(), typeText);
    field->SetDbTypeSrcLast(m_sourceDbType);
    return label;
}

TreeCheckState CVekStepConfigTreeElement::ComputeCheckState() const {
    // An object node with no children takes its mark straight from the model's selection. A node
    // with children, object or not, goes by its children.
    if (m_object && m_children.empty()) return m_object->GetSelected() ? kCheckChecked : kCheckUnchecked;
    // Children with no mark are skipped, and the first marked child sets the result. A
    // partly-checked child, or any child that differs from the result, gives Partly. For example,
    // Checked, None, Unchecked gives Partly. No marked children at all gives None.
    TreeCheckState result = kCheckNone;
    for (const CVekStepConfigTreeElement* child : m_children) {
        const TreeCheckState state = child->m_checkState;
        if (state == kCheckNone) continue;
        if (result == kCheckNone) {
            result = state;
            if (result == kCheckPartly) return kCheckPartly;
            continue;
        }
        if (state != result) return kCheckPartly;
    }
    return result;
}

TLTypeErrors CVekStepConfigTreeElement::ComputeStatus(bool recursive) {
    return ComputeOwnStatus(recursive, false);
}

TLTypeErrors CVekStepConfigTreeElement::ComputeOwnStatus(bool recursive, bool childrenFresh) {
    // Status-free elements always report no status and never look at their children.
    if (m_statusFree) return TYPEERR_NONE;
    int status = 0;
    if (m_object) {
        status = m_object->GetCorrect();
        // An error on the object itself is returned as it is, before any roll-up.
        if (StatusLevel(status) == kLevelError) return static_cast<TLTypeErrors>(status);
    }
    if (m_kind == kNodeTable && m_object && m_object->GetSelected()) {
        if (auto* table = dynamic_cast<CTLTableInfo*>(m_object)) {
            CTLIndexInfo* key = table->GetPrimaryKey();
            if (!key) key = table->GetUniqueIndex();
            CString version;
            if (CTLDatabaseInfo* database = table->GetDatabase()) version = database->GetVersion();
            version.MakeLower();
            // A selected table whose primary key, or else unique index, is missing or unselected
            // gets 109. This replaces the object's own code, unless the database version contains
            // "azure".
            if ((!key || !key->GetSelected()) && version.Find(u"azure") < 0) status = 109;
        }
    }
    if (!recursive || m_children.empty()) return static_cast<TLTypeErrors>(status);
    for (CVekStepConfigTreeElement* child : m_children) {
        const int childStatus = childrenFresh ? child->m_status : child->ComputeStatus(true);
        // The check state of a child as drawn: refreshed children carry it,
        // otherwise it is computed the same way.
        const TreeCheckState childCheck = childrenFresh ? child->m_checkState : child->ComputeCheckState();
        // Unchecked children are left out of the roll-up. The one exception is a
        // not-null-without-default child, which sets 102 whatever status held before.
        if (childCheck == kCheckUnchecked) {
            if (childStatus == TYPEERR_NOT_NULL_WITHOUT_DEFAULT) status = 102;
            continue;
        }
        const WarningLevel childLevel = StatusLevel(childStatus);
        // The first checked child with an error ends the walk with code 2.
        if (childLevel == kLevelError) return static_cast<TLTypeErrors>(2);
        // A warning below only raises a clean node to 102; it leaves a code the node already has
        // untouched.
        if (childLevel == kLevelWarning && status == 0) status = 102;
    }
    return static_cast<TLTypeErrors>(status);
}

int CVekStepConfigTreeElement::ComputeImage() const {
    const int visual = VisualKind(m_kind, m_object);
    // For example, a primary-key index (visual 7) gets image 7 when clean, 17 on an error and 27
    // on a warning.
    if (m_status == 0) return visual;
    if (StatusLevel(m_status) == kLevelError) return 10 + visual;
    return 20 + visual;
}
