// ObjectNames: how a name typed or proposed for an object of the customized
// structure is judged against the names already there, shared by the pages
// that rename objects (the Table, Index and Foreign key pages) and the
// Database page's rename walk.
//
// Names are compared without the blanks around them (the server ignores
// trailing blanks, and the pages drop the leading ones when they store a
// name) and in any letter case, as both engines compare them; a name that is
// empty without its blanks is never acceptable. Name spaces: tables and
// queries share one (a view is a table to the server); the foreign keys of
// all tables share one (a constraint's name is unique within a schema, an
// Access relationship's within the file); fields and indexes are their
// table's.
//
// Relies on the model's object lists. Guarantees: nothing here changes the
// model; the lists hold the objects themselves, not copies. User-interface
// thread only.
#pragma once

#include "CString.h"

#include <QString>
#include <vector>

class CTLDatabaseInfo;
class CTLObjectInfo;

namespace quillon {

// A name as it is compared: without the blanks around it.
QString NameKey(const QString& name);
QString NameKey(const CString& name);

// The first of `others`, `self` left out, whose name is `name` by the rule
// above; null when the name is free. An empty name matches nothing.
CTLObjectInfo* FindNamesake(const QString& name, const CTLObjectInfo* self,
                            const std::vector<CTLObjectInfo*>& others);

// The tables and the queries of the database, in list order.
std::vector<CTLObjectInfo*> RelationNameSpace(const CTLDatabaseInfo& database);
// The foreign keys of every table of the database, table by table.
std::vector<CTLObjectInfo*> ForeignKeyNameSpace(const CTLDatabaseInfo& database);

} // namespace quillon
