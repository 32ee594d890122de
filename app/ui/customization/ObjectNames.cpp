// ObjectNames: the rule names are judged by (see the header).
#include "ObjectNames.h"

#include "CTLDatabaseInfo.h"
#include "CTLForeignKeyInfo.h"
#include "CTLQueryInfo.h"
#include "CTLTableInfo.h"
#include "QtText.h"

namespace quillon {

// Only the blanks around the name are removed; letter case is left to the comparison in
// FindNamesake.
QString NameKey(const QString& name) {
    return name.trimmed();
}

QString NameKey(const CString& name) {
    return NameKey(ToQString(name));
}

CTLObjectInfo* FindNamesake(const QString& name, const CTLObjectInfo* self,
                            const std::vector<CTLObjectInfo*>& others) {
    const QString key = NameKey(name);
    // An empty or all-blank name returns null before any comparison.
    if (key.isEmpty()) return nullptr;
    for (CTLObjectInfo* other : others) {
        // Null entries and self are skipped. Both names are trimmed and compared without regard to
        // case, so "  Orders " finds "orders".
        if (other && other != self && NameKey(other->GetName()).compare(key, Qt::CaseInsensitive) == 0)
            return other;
    }
    return nullptr;
}

std::vector<CTLObjectInfo*> RelationNameSpace(const CTLDatabaseInfo& database) {
    std::vector<CTLObjectInfo*> objects;
    // Tables come before queries, so a name shared by both finds the table first.
    for (const auto& table : database.Tables)
        if (table) objects.push_back(table.get());
    for (const auto& query : database.Queries)
        if (query) objects.push_back(query.get());
    return objects;
}

std::vector<CTLObjectInfo*> ForeignKeyNameSpace(const CTLDatabaseInfo& database) {
    std::vector<CTLObjectInfo*> objects;
    for (const auto& table : database.Tables) {
        if (!table) continue;
        for (const auto& key : table->ForeignKeys)
            if (key) objects.push_back(key.get());
    }
    return objects;
}

} // namespace quillon
