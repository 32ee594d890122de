// CTLDatabaseConnectionInfo: what is needed to reach one database (its name
// or file path, user name, password), the list of tables to read and the
// request to re-create the database's triggers.
//
// Relies on CString and the serializer interface. It is the abstract base of
// each driver's settings class, which answers the engine questions and adds
// its own settings. The password is held in memory as typed and handed to the
// serializer only with the secret flag, so a session file never holds it in
// clear text. Used by one thread at a time.
#pragma once

#include "CString.h"
#include "TLTypes.h"

#include <map>

class CTLSerializer;
class CTLDatabaseInfo;

class CTLDatabaseConnectionInfo {
public:
    // Table name -> the same name; an empty map means all tables.
    using TableMap = std::map<CString, CString>;

    CTLDatabaseConnectionInfo() = default;
    CTLDatabaseConnectionInfo(const CTLDatabaseConnectionInfo& other);
    virtual ~CTLDatabaseConnectionInfo();

    virtual void SetRecreateTriggers(int recreate);
    virtual int GetRecreateTriggers() const;
    // The trigger scheme the database's triggers follow; engines with
    // triggers answer their own.
    virtual int GetTriggersVersion() const;
    // The server (and port) the settings reach, in a form two settings of the
    // same engine can compare; empty for a file engine, or when the driver
    // does not say, in which case GetDatabaseConnectionInfo stands in.
    virtual CString GetServerIdentity() const;
    // The schema whose tables the settings reach, for engines with schemas;
    // empty when the settings name none (the login's default, or an engine
    // without schemas).
    virtual CString GetSchema() const;
    virtual DBTypes GetDBType() const = 0;
    virtual int IsFileWriter() const = 0;
    virtual CString GetDatabaseNameShort() const = 0;
    virtual CString GetDatabaseConnectionInfo() const = 0;
    // A copy of the driver's own class, owned by the caller.
    virtual CTLDatabaseConnectionInfo* Clone() const = 0;
    virtual void Serialize(CTLSerializer* serializer);
    // "DBType" is not read here: the loader reads it first to pick the class.
    virtual void UnSerialize(CTLSerializer* serializer);
    // Assignment; an empty table map of the other keeps this one's map.
    virtual CTLDatabaseConnectionInfo& CopyFrom(const CTLDatabaseConnectionInfo& other);

    const CString& GetDatabaseName() const { return DatabaseName; }
    void SetDatabaseName(const CString& name) { DatabaseName = name; }
    const CString& GetUserName() const { return UserName; }
    void SetUserName(const CString& name) { UserName = name; }
    const CString& GetUserPass() const { return UserPass; }
    void SetUserPass(const CString& pass) { UserPass = pass; }

    // Adds the names of the selected tables of the structure (source names or
    // destination names with the naming mode applied); nothing for no
    // structure. The map is not emptied first.
    void SetSelectedTables(CTLDatabaseInfo* database, int bySrcName);
    TableMap& GetSelectedTables() { return SelectedTables; }
    const TableMap& GetSelectedTables() const { return SelectedTables; }

protected:
    CTLDatabaseConnectionInfo& operator=(const CTLDatabaseConnectionInfo&) = delete;

    int RecreateTriggers = 0;
    TableMap SelectedTables;
    CString DatabaseName;
    CString UserName;
    CString UserPass;
};
