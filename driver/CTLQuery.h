// CTLQuery: writes one saved query (view) into a database.
//
// Relies on the metadata model. The query keeps its own copy of the
// description it was made from; the connection given to SetDBConnection is
// borrowed and must outlive Write. Write throws the driver's CTLException
// subclass on failure.
#pragma once

class CTLDatabaseConnection;
class CTLQueryInfo;

class CTLQuery {
public:
    virtual ~CTLQuery() = default;

    virtual CTLQueryInfo* GetQueryInfo() = 0;
    virtual void Write() = 0;
    virtual void SetDBConnection(CTLDatabaseConnection* connection) = 0;

protected:
    CTLQuery() = default;
    CTLQuery(const CTLQuery&) = delete;
    CTLQuery& operator=(const CTLQuery&) = delete;
};
