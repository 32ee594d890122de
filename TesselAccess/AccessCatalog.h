// AccessCatalog: the driver's one meeting point with the catalog facade of
// our Access engine (jet::ado). The only header of the driver that includes
// the engine's headers; everything else works on the definitions of
// AccessCatalogDefinition.h.
//
// It turns the facade's catalog tables into definitions, reads a table's
// descriptions from a definition (the columns, the indexes, and the keys in
// which the table refers to another; the primary key is an index, not a
// key), builds the definition of a table from its description, and turns
// facade failures into the driver's exception.
//
// Relies on the engine's facade and on the driver's descriptions. Ownership:
// every description returned is new and owned by the caller. Threads: as
// the facade, one connection per thread.
#pragma once

#include "AccessCatalogDefinition.h"
#include "CTLAccessException.h"
#include "CTLAccessTableInfo.h"
#include "ado/AdoCatalog.h"
#include "ado/AdoConnection.h"
#include "ado/AdoError.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace accesscatalog {

// The definition of one table of the facade's catalog.
AccessTableDefinition ReadTableDefinition(const jet::ado::CatalogTable& table);

// Marks the columns of the definition that the engine keeps as attachment
// or multi-value columns (the catalog does not tell them from memo). A table
// the engine cannot describe (an unreachable link) is left unmarked.
void MarkComplexColumns(AccessTableDefinition& definition, jet::ado::Connection& connection);

// The definitions of every table of the catalog, in its order.
std::vector<AccessTableDefinition> ReadTableDefinitions(const jet::ado::Catalog& catalog);

// A new table description with the columns, indexes and foreign keys of the
// definition, its index and key columns linked to its fields by name. Keys
// stay unlinked to their referenced table until the table joins a database
// (CTLDatabaseInfo::LinkAllFields).
std::unique_ptr<CTLAccessTableInfo> ReadTableDescription(const AccessTableDefinition& definition);

// The definition of the table as it will be created: its selected fields,
// then its selected indexes and foreign keys whose build succeeds.
AccessTableDefinition BuildTableDefinition(CTLAccessTableInfo& table);

// The facade's form of a definition, as the catalog's append calls take it:
// every property the definition leaves empty takes the catalog's default
// (Nullable true, Increment 1), a default expression goes as its text.
jet::ado::CatalogColumn BuildCatalogColumn(const AccessColumnDefinition& column);
jet::ado::CatalogIndex BuildCatalogIndex(const AccessIndexDefinition& index);
jet::ado::CatalogKey BuildCatalogKey(const AccessKeyDefinition& key);
jet::ado::CatalogTable BuildCatalogTable(const AccessTableDefinition& table);

// Runs a call into the facade: its failures leave as the driver's exception
// (a facade error as number -48 with its description, a failed allocation as
// -3, any other failure as -2); the driver's own exception passes unchanged.
template <class Call> auto RunEngineCall(Call&& call) -> decltype(call()) {
    try {
        return call();
    } catch (const CTLAccessException&) {
        throw;
    } catch (const jet::ado::AdoError& e) {
        throw CTLAccessException::FromEngineError(CString::FromUtf8(e.description(), true));
    } catch (const std::bad_alloc&) {
        throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    } catch (const std::exception&) {
        throw CTLAccessException::FromFrameworkError();
    }
}

} // namespace accesscatalog
