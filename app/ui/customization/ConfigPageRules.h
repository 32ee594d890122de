// ConfigPageRules: rules the customization step's option pages share - how
// a typed name is judged against the names of the other objects of its
// node's parent, how a name list is sorted, and how a field's mapped values
// (what the tree, the status and the run use) follow the SQL values a type
// table wrote.
//
// Relies on the tree elements and the model. Guarantees: nothing here
// shows a message or changes anything but the field given. User-interface
// thread only.
#pragma once

#include <QString>
#include <QStringList>

class CTLFieldInfo;
class CVekStepConfigTreeElement;
class QComboBox;

namespace config_pages {

// Whether another child of the element's parent has an object named `name`,
// by the one naming rule (ObjectNames.h): without surrounding blanks, in any
// letter case.
bool NameTakenBySibling(const CVekStepConfigTreeElement* element, const QString& name);

// Replaces the box's entries with the names in the order of a sorted
// Windows list: without regard to letter case.
void SetSortedNames(QComboBox& box, QStringList names);

// The field's mapped type, auto-increment, sign, length and scale become
// its SQL values (length and scale only where its type takes them).
void FollowSqlValues(CTLFieldInfo& field);

} // namespace config_pages
