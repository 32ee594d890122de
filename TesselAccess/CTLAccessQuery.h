// The MS Access saved queries, functions and commands.
//
// CTLAccessQuery reads one saved query (a view or a procedure of the
// catalog) into a CTLAccessQueryInfo for the structure walk; as a writer it
// does nothing, so an Access destination never receives views or
// functions (CTLAccessFunction's Write does nothing either). Only queries
// whose parameter count is 0 are described: a query with parameters, a
// procedure that is not a SELECT, one whose name begins with "~" and one
// whose text the engine cannot render are left out. CTLAccessCommand runs
// SQL text on a connection.
//
// Relies on the model's query description and the driver's exception. The
// connections given to SetDBConnection and Create are borrowed (never
// deleted here) and must outlive their use. Failures are CTLAccessException.
// One thread.
#pragma once

#include "CTLCommand.h"
#include "CTLFunction.h"
#include "CTLQuery.h"
#include "CTLQueryInfo.h"

#include <memory>

class CTLAccessDatabaseConnection;

// A saved query as the catalog gives it.
struct AccessQueryDefinition {
    CString Name;
    CString CommandText;
    int ParameterCount = 0;
    // False when the engine could not render the query's text.
    bool Readable = true;
};

class CTLAccessQueryInfo : public CTLQueryInfo {
public:
    CTLAccessQueryInfo() = default;
    CTLAccessQueryInfo(const CTLAccessQueryInfo& other, int) : CTLQueryInfo(other) { SetSQL(other.GetSQL()); }

    DBTypes GetDBType() const override { return DB_ACCESS; }
    // A copy whatever the flag; the caller owns it.
    CTLAccessQueryInfo* Clone(int) const override { return new CTLAccessQueryInfo(*this, 0); }
    // The SQL text once it has been marked ready; "H@H" before, which no
    // engine accepts, so an unready text is never run by mistake.
    CString BuildQuerySQL() override { return GetSQLReady() ? GetSQL() : CString(u"H@H"); }
};

class CTLAccessQuery : public CTLQuery {
public:
    CTLAccessQuery() = default;
    // Keeps a copy of the description.
    explicit CTLAccessQuery(CTLAccessQueryInfo* description);
    ~CTLAccessQuery() override = default;

    // Reads a view / a procedure; the connection is not used.
    void Create(CTLAccessDatabaseConnection* connection, const AccessQueryDefinition& view);
    void CreateProcedure(CTLAccessDatabaseConnection* connection, const AccessQueryDefinition& procedure);
    // The parameter count; -1 when the query was passed over.
    short GetCountParams() const { return CountParams; }

    CTLQueryInfo* GetQueryInfo() override { return Description.get(); }
    void Write() override {}
    // Keeps the connection without owning it.
    void SetDBConnection(CTLDatabaseConnection* connection) override { Connection = connection; }
    CTLDatabaseConnection* GetDBConnection() const { return Connection; }

protected:
    void Describe(const CString& name, const CString& sql);

    CTLDatabaseConnection* Connection = nullptr; // not owned
    std::unique_ptr<CTLAccessQueryInfo> Description;
    short CountParams = 0;
};

class CTLAccessFunction : public CTLFunction {
public:
    void Write() override {}
    // Keeps the connection without owning it.
    void SetDBConnection(CTLDatabaseConnection* connection) override { Connection = connection; }
    CTLDatabaseConnection* GetDBConnection() const { return Connection; }

protected:
    CTLDatabaseConnection* Connection = nullptr; // not owned
};

class CTLAccessCommand : public CTLCommand {
public:
    // Keeps the connection; 1.
    int Create(CTLAccessDatabaseConnection* connection);
    // Runs the text on the connection and returns 0, whatever the number of
    // rows a writing statement changed. The engine runs SELECT and
    // single-table INSERT, UPDATE and DELETE; what it refuses is -48.
    unsigned int ExecuteSQL(const CString& sql) override;
    CTLDatabaseConnection* GetDatabaseConnection() override;

protected:
    CTLAccessDatabaseConnection* Connection = nullptr; // not owned
};
