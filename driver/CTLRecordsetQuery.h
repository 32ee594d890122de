// CTLRecordsetQuery: the rows of an arbitrary SQL text (server engines only).
//
// Each server driver opens it with its own Create (connection, text); a value
// returned by GetFieldValue belongs to the query and stays valid until the
// next value is read. The query keeps a plain pointer to its connection,
// which must outlive it. Failures are thrown as the driver's CTLException
// subclass.
#pragma once

#include <cstdint>

class CTLDatabaseConnection;
class CTLVariant;

class CTLRecordsetQuery {
public:
    virtual ~CTLRecordsetQuery() = default;

    virtual std::int64_t GetRecordCount() = 0;
    virtual int GetFieldCount() = 0;
    virtual CTLVariant* GetFieldValue(int position) = 0;
    virtual int MoveOffset(std::int64_t rows) = 0;
    virtual int MoveNext() = 0;
    virtual int MovePrev() = 0;
    virtual int MoveFirst() = 0;
    virtual int GetEOF() = 0;
    virtual CTLDatabaseConnection* GetDatabaseConnection() = 0;

protected:
    CTLRecordsetQuery() = default;
    CTLRecordsetQuery(const CTLRecordsetQuery&) = delete;
    CTLRecordsetQuery& operator=(const CTLRecordsetQuery&) = delete;
};
