// The Access field wrapper (see CTLAccessField.h).
#include "CTLAccessField.h"

#include "CTLAccessException.h"
#include "CTLTable.h"

#include <new>

// Starts with an empty description so every getter has something to read before any Create.
CTLAccessField::CTLAccessField() : FieldInfo(std::make_unique<CTLAccessFieldInfo>()) {}

CTLTableSet* CTLAccessField::GetTableSet() {
    return Table ? Table->GetTableSet() : nullptr;
}

void CTLAccessField::Create(CTLTable* table, const AccessColumnDefinition& column) {
    // The description is parsed completely before any member changes; Position keeps its previous
    // value, -1 for a new wrapper.
    auto description = std::make_unique<CTLAccessFieldInfo>();
    description->ADOXParseFieldInfo(column);
    DatabaseConnection = table ? table->GetDatabaseConnection() : nullptr;
    Table = table;
    FieldInfo = std::move(description);
}

void CTLAccessField::Create(CTLTable* table, int position) {
    try {
        DatabaseConnection = table ? table->GetDatabaseConnection() : nullptr;
        Position = position;
        Table = table;
        // A null table or a negative position gives no column and therefore an empty description.
        CTLField* column = table && position >= 0 ? table->GetField(position) : nullptr;
        auto* description = column ? dynamic_cast<CTLAccessFieldInfo*>(column->GetFieldInfo()) : nullptr;
        // Takes a copy rather than a pointer, so later changes to the table's column do not reach
        // this wrapper.
        FieldInfo = description ? std::make_unique<CTLAccessFieldInfo>(*description)
                                : std::make_unique<CTLAccessFieldInfo>();
    } catch (const std::bad_alloc&) {
        // An allocation failure surfaces as the no-object error (-3); the members assigned above
        // keep their new values.
        throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    }
}

void CTLAccessField::Create(CTLTable* table, const CString& name) {
    // Without a table the position is -1, which the position overload turns into an empty
    // description.
    Create(table, table ? table->GetFieldIndexByName(name) : -1);
}
