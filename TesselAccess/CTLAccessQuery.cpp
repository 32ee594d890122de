// The MS Access saved queries, functions and commands (see CTLAccessQuery.h).
#include "CTLAccessQuery.h"

#include "AccessCatalog.h"
#include "CTLAccessDatabaseConnection.h"
#include "ado/AdoRecordset.h"

// The description is cloned, so the caller keeps ownership of the one passed in; with a null
// description the query stays undescribed.
CTLAccessQuery::CTLAccessQuery(CTLAccessQueryInfo* description)
    : Description(description ? description->Clone(0) : nullptr) {}

// Replaces any earlier description, using the name as both the name and the source name.
void CTLAccessQuery::Describe(const CString& name, const CString& sql) {
    auto description = std::make_unique<CTLAccessQueryInfo>();
    description->SetName(name);
    description->SetSrcName(name);
    description->SetSQL(sql);
    Description = std::move(description);
}

void CTLAccessQuery::Create(CTLAccessDatabaseConnection*, const AccessQueryDefinition& view) {
    // The count starts at -1, so an unreadable view reports as passed over; only a parameterless
    // view gets a description.
    CountParams = -1;
    if (!view.Readable) return;
    CountParams = static_cast<short>(view.ParameterCount);
    if (CountParams == 0) Describe(view.Name, view.CommandText);
}

void CTLAccessQuery::CreateProcedure(CTLAccessDatabaseConnection*, const AccessQueryDefinition& procedure) {
    CountParams = -1;
    // A name starting with "~" or an unreadable text leaves the count at -1.
    if (procedure.Name.Left(1) == u"~" || !procedure.Readable) return;
    CString text = procedure.CommandText;
    text.Trim();
    // The text is compared after trimming, ignoring case: "  select * from T" passes and is
    // described trimmed, while "UPDATE T" keeps -1.
    if (text.Left(6).CompareNoCase(u"SELECT") != 0) return;
    CountParams = static_cast<short>(procedure.ParameterCount);
    if (CountParams == 0) Describe(procedure.Name, text);
}

int CTLAccessCommand::Create(CTLAccessDatabaseConnection* connection) {
    Connection = connection;
    return 1;
}

CTLDatabaseConnection* CTLAccessCommand::GetDatabaseConnection() {
    return Connection;
}

unsigned int CTLAccessCommand::ExecuteSQL(const CString& sql) {
    if (!Connection) throw CTLAccessException(ACCESS_ERR_NO_OBJECT);
    // Engine failures leave through RunEngineCall; the number of rows changed is never read, so
    // the result is always 0.
    accesscatalog::RunEngineCall([&] { Connection->GetAdoConnection().execute(sql.ToUtf8()); });
    return 0;
}
