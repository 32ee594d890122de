// ConfigPageRules: the option pages' shared rules (see the header).
#include "ConfigPageRules.h"

#include "CTLFieldInfo.h"
#include "CVekStepConfigTreeElement.h"
#include "ObjectNames.h"
#include "QtText.h"

#include <QComboBox>
#include <algorithm>
#include <vector>

namespace config_pages {

// Returns false for a null element or one with no parent. Siblings without an object, and the
// element itself, are left out of the name search.
bool NameTakenBySibling(const CVekStepConfigTreeElement* element, const QString& name) {
    const CVekStepConfigTreeElement* group = element ? element->GetParent() : nullptr;
    if (!group) return false;
    std::vector<CTLObjectInfo*> siblings;
    for (const CVekStepConfigTreeElement* sibling : group->GetChildren())
        if (sibling != element && sibling->GetObject()) siblings.push_back(sibling->GetObject());
    return quillon::FindNamesake(name, nullptr, siblings) != nullptr;
}

void SetSortedNames(QComboBox& box, QStringList names) {
    // The sort ignores case, so "abc" and "ABC" compare equal. The list is taken by value, so the
    // caller's copy stays unsorted.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    box.clear();
    box.addItems(names);
}

void FollowSqlValues(CTLFieldInfo& field) {
    field.SetTypeMapped(field.GetSQLType());
    // The mapped type string is rebuilt after SetTypeMapped, so that it follows the new type.
    field.UpdateTypeMappedString();
    field.SetAutoIncrMapped(field.GetAutoIncrement());
    field.SetUnsignedMapped(field.GetUnsigned());
    // Length and scale are copied only when the field has them.
    if (field.HaveLength()) field.SetLengthMapped(field.GetSQLLength());
    if (field.HaveScale()) field.SetScaleMapped(field.GetSQLScale());
}

} // namespace config_pages
