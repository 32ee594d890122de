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

    // What the database holds under the view's name: kNone, kSame (a view
    // Write would make again as it stands) or kOther (another definition,
    // or one that cannot be read). A driver that cannot tell answers kNone.
    enum Existing { kNone = 0, kSame = 1, kOther = 2 };
    virtual Existing GetExisting() { return kNone; }
    // Removes the view of that name, so Write can make it again.
    virtual void Remove() {}

protected:
    CTLQuery() = default;
    CTLQuery(const CTLQuery&) = delete;
    CTLQuery& operator=(const CTLQuery&) = delete;
};
