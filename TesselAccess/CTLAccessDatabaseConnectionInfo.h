// CTLAccessDatabaseConnectionInfo: the settings of an MS Access connection:
// the database file, user and password of the base, the workgroup settings
// (system database, system user and its password) and the switches for
// linked tables and queries, with their persistence in the section
// "AccessDAO".
//
// The workgroup values are shown and stored but do not enter the connection
// text. Passwords reach the serializer only with the secret flag and never
// appear in the description text, which says only whether they are set.
// Loading stored settings reads a missing switch as 0 (saving always writes
// all three). Relies on the model and the driver's texts; one thread at a
// time.
#pragma once

#include "CTLDatabaseConnectionInfo.h"

class CTLAccessDatabaseConnectionInfo : public CTLDatabaseConnectionInfo {
public:
    // User "admin", linked tables and queries read, no workgroup.
    CTLAccessDatabaseConnectionInfo();
    CTLAccessDatabaseConnectionInfo(const CTLAccessDatabaseConnectionInfo& other);
    CTLAccessDatabaseConnectionInfo& operator=(const CTLAccessDatabaseConnectionInfo& other);
    ~CTLAccessDatabaseConnectionInfo() override;

    DBTypes GetDBType() const override { return DB_ACCESS; }
    int IsFileWriter() const override { return 0; }
    // The file name: what follows the last path separator ('\' or '/'); the
    // whole name when there is none or the name ends with one.
    CString GetDatabaseNameShort() const override;
    // Texts 104 or 105 (with workgroup) filled in.
    CString GetDatabaseConnectionInfo() const override;
    CTLAccessDatabaseConnectionInfo* Clone() const override;
    void Serialize(CTLSerializer* serializer) override;
    // A missing "AccessDAO" section is the serializer's failure.
    void UnSerialize(CTLSerializer* serializer) override;

    int GetUseWorkGroups() const { return UseWorkGroups; }
    void SetUseWorkGroups(int value) { UseWorkGroups = value; }
    int GetUseLinkedTables() const { return UseLinkedTables; }
    void SetUseLinkedTables(int value) { UseLinkedTables = value; }
    int GetReadQueries() const { return ReadQueries; }
    void SetReadQueries(int value) { ReadQueries = value; }
    const CString& GetSystemDatabaseName() const { return SystemDatabaseName; }
    void SetSystemDatabaseName(const CString& name) { SystemDatabaseName = name; }
    const CString& GetSystemUserName() const { return SystemUserName; }
    void SetSystemUserName(const CString& name) { SystemUserName = name; }
    const CString& GetSystemUserPass() const { return SystemUserPass; }
    void SetSystemUserPass(const CString& pass) { SystemUserPass = pass; }

protected:
    int UseWorkGroups = 0;
    int UseLinkedTables = 1;
    int ReadQueries = 1;
    CString SystemDatabaseName;
    CString SystemUserName;
    CString SystemUserPass;
};
