// CTLAccessTableSet: a cursor over the tables of an open Access database,
// with the table-level changes (create, drop, rename). Its catalog is a
// snapshot the facade reads when the set is made and again after every
// change the set makes; the tables opened on the set read from it.
//
// The cursor stops on local tables ("TABLE"), Access links ("LINK") and
// ODBC links ("PASS-THROUGH") only, in catalog order; system tables and the
// saved views the catalog lists among its tables are passed over. Position
// runs from 0; standing on no table it equals the catalog's table count.
//
// Relies on the connection (not owned; it must outlive the set), the
// facade's catalog and the driver's descriptions. Failures are thrown as
// CTLAccessException (-48 for the facade's, with its description). The
// trailing flags of the changes are not used. One thread.
#pragma once

#include "CTLTableSet.h"

#include <memory>

namespace jet::ado {
class Catalog;
struct CatalogTable;
} // namespace jet::ado

class CTLAccessDatabaseConnection;

class CTLAccessTableSet : public CTLTableSet {
public:
    CTLAccessTableSet();
    ~CTLAccessTableSet() override;

    // Keeps the connection and reads its catalog; the cursor stands before
    // the first table (position 0, not yet on an entry): call MoveFirst.
    void Create(CTLAccessDatabaseConnection* connection);

    // The name of the entry at the cursor; -3 when it stands on none.
    CString GetTableName() override;
    // Creates the table with its selected fields, indexes and foreign keys.
    int AddTableEx(CTLTableInfo* table, int flag) override;
    int RemoveTable(int flag) override;
    int RemoveTable(const CString& name, int flag) override;
    // Deletes every row of the table in one transaction (all or none; a
    // relationship that refuses the delete is thrown).
    int TruncateTable(const CString& name) override;
    int RenameTable(const CString& newName, int flag) override;
    int RenameTable(const CString& name, const CString& newName, int flag) override;
    int GetEOF() override;
    int MoveFirst() override;
    int MoveNext() override;
    int MovePrev() override;
    // Letter case ignored, "." read as "_"; a miss leaves the cursor on the
    // first table and returns 0; an empty name leaves the cursor.
    int MoveTo(const CString& name) override;
    CTLDatabaseConnection* GetDatabaseConnection() override;

    CTLAccessDatabaseConnection* GetAccessConnection() const { return Connection; }
    // The catalog entry of that name (letter case ignored) in the snapshot;
    // nullptr when absent. Valid until the next change or Refresh.
    const jet::ado::CatalogTable* FindTable(const CString& name);
    // Reads the catalog again.
    void Refresh();
    // The snapshot; -3 before Create.
    const jet::ado::Catalog& GetCatalog() { return RequireCatalog(); }

protected:
    const jet::ado::Catalog& RequireCatalog();
    int Count();
    bool IsListed(int position);

    std::unique_ptr<jet::ado::Catalog> Catalog;
    CTLAccessDatabaseConnection* Connection = nullptr; // not owned
    int Position = 0;
};
