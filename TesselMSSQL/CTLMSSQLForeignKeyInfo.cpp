// The SQL Server foreign-key description (see CTLMSSQLForeignKeyInfo.h).
#include "CTLMSSQLForeignKeyInfo.h"

// Column pairs are compared by position, so the same pairs in another order differ; the referenced
// table matches without case, and the key's own name is not compared.
bool CTLMSSQLForeignKeyInfo::operator==(CTLObjectInfo& other) {
    auto* key = dynamic_cast<CTLMSSQLForeignKeyInfo*>(&other);
    if (!key || key->Fields.size() != Fields.size()) return false;
    if (RefTableName.CompareNoCase(key->RefTableName) != 0) return false;
    if (ActionUpdate != key->ActionUpdate || ActionDelete != key->ActionDelete) return false;
    for (size_t i = 0; i < Fields.size(); ++i)
        if (*Fields[i] != *key->Fields[i]) return false;
    return true;
}
