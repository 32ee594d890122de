// ConfigPageRules: the option pages' shared rules (see the header).
#include "ConfigPageRules.h"

#include "CTLFieldInfo.h"
#include "CVekStepConfigTreeElement.h"
#include "QtText.h"

#include <QComboBox>
#include <algorithm>

namespace config_pages {

// Trims both names and compares them case-insensitively against every other child of the element's
// parent that has an object. A null element, or a node with no parent, has no siblings and gives
// false. For example, " Orders" clashes with a sibling named "orders ".
bool NameTakenBySibling(const CVekStepConfigTreeElement* element, const QString& name) {
    const CVekStepConfigTreeElement* group = element ? element->GetParent() : nullptr;
    if (!group) return false;
    const QString wanted = name.trimmed();
    for (const CVekStepConfigTreeElement* sibling : group->GetChildren()) {
        if (sibling == element || !sibling->GetObject()) continue;
        const QString other = quillon::ToQString(sibling->GetObject()->GetName()).trimmed();
        if (other.compare(wanted, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// Sorts its own copy of the list case-insensitively, then replaces all entries of the box, so
// items added to the box earlier are dropped.
void SetSortedNames(QComboBox& box, QStringList names) {
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    box.clear();
    box.addItems(names);
}

// Copies each SQL-side value of the field into its mapped counterpart. Length and scale are copied
// only when the field has them, so for other fields the mapped length and scale keep their
// previous values.
void FollowSqlValues(CTLFieldInfo& field) {
    field.SetTypeMapped(field.GetSQLType());
    field.UpdateTypeMappedString();
    field.SetAutoIncrMapped(field.GetAutoIncrement());
    field.SetUnsignedMapped(field.GetUnsigned());
    if (field.HaveLength()) field.SetLengthMapped(field.GetSQLLength());
    if (field.HaveScale()) field.SetScaleMapped(field.GetSQLScale());
}

} // namespace config_pages
