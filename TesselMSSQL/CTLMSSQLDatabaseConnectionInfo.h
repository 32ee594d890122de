// CTLMSSQLDatabaseConnectionInfo and CTLMSSQLAzureDatabaseConnectionInfo:
// the connection settings of an SQL Server and of an Azure SQL database:
// host (with "\instance" for a named instance), port, user name and
// password (the base's), character set, schema, the TLS flag, the
// authentication and connection types, and for Azure the encryption type;
// the role of the connection in a run.
//
// Relies on the model's settings base and the serializer. The settings are
// saved after the base's "Common" section in a section of their own
// ("MSSQL", "MSSQLAzure"); the password is saved only by the base, under its
// secret key, and shown only as "yes" or "no". Values are stored as given:
// the connection refuses what it cannot use when it connects. One thread at
// a time.
#pragma once

#include "CTLDatabaseConnectionInfo.h"

class CTLMSSQLDatabaseConnectionInfo : public CTLDatabaseConnectionInfo {
public:
    CTLMSSQLDatabaseConnectionInfo();
    CTLMSSQLDatabaseConnectionInfo(const CTLMSSQLDatabaseConnectionInfo& other);

    DBTypes GetDBType() const override { return DB_MSSQL; }
    // No file is written by this engine.
    int IsFileWriter() const override { return 0; }
    // Raised whenever the text of the triggers changes, so the program knows
    // to re-create older ones.
    int GetTriggersVersion() const override { return 1; }
    CString GetDatabaseNameShort() const override { return DatabaseName; }
    // "host:port/database (user, password: yes)"; never the password itself.
    CString GetDatabaseConnectionInfo() const override;
    // "host:port" with the host lowercased and blanks trimmed, the port 1433
    // when none is set; for a named instance "host\instance" lowercased and
    // no port, because the connection then ignores the port. Server names
    // compare without case, so two settings naming one server the same way
    // answer the same text. Aliases of one machine ("localhost" and
    // "127.0.0.1") are not resolved: that would need a name lookup.
    CString GetServerIdentity() const override;
    CTLMSSQLDatabaseConnectionInfo* Clone() const override {
        return new CTLMSSQLDatabaseConnectionInfo(*this);
    }
    void Serialize(CTLSerializer* serializer) override;
    void UnSerialize(CTLSerializer* serializer) override;
    CTLDatabaseConnectionInfo& CopyFrom(const CTLDatabaseConnectionInfo& other) override;

    CString GetHostName() const { return HostName; }
    void SetHostName(const CString& host) { HostName = host; }
    int GetHostPort() const { return HostPort; }
    void SetHostPort(int port) { HostPort = port; }
    CString GetUserNameW() const { return UserName; }
    CString GetCharSet() const { return CharSet; }
    void SetCharSet(const CString& charset) { CharSet = charset; }
    // The schema whose tables are read and written; "" reads the user's
    // default schema.
    CString GetSchema() const override { return Schema; }
    void SetSchema(const CString& schema) { Schema = schema; }
    int GetTLS_1_2_Protocol() const { return TLS_1_2_Protocol; }
    void SetTLS_1_2_Protocol(int on) { TLS_1_2_Protocol = on ? 1 : 0; }
    // 1 user and password, 2 Windows (Kerberos) login.
    int GetAuthType() const { return AuthType; }
    void SetAuthType(int type) { AuthType = type; }
    // 1 TCP/IP, 3 IPX/SPX, 4 named pipes; only 1 can be used here.
    int GetConnectionType() const { return ConnectionType; }
    void SetConnectionType(int type) { ConnectionType = type; }
    // 0 source, 1 destination.
    void ConnRole(int role) { ConnectionRole = role; }
    int GetConnRole() const { return ConnectionRole; }
    // The one database name of the settings (the base's).
    void SetDBName(const CString& name) { DatabaseName = name; }

    // Whether the connection must be encrypted with a checked certificate.
    virtual bool RequiresCheckedTls() const { return TLS_1_2_Protocol != 0; }

protected:
    virtual const char16_t* SectionName() const { return u"MSSQL"; }
    void CopyOwn(const CTLMSSQLDatabaseConnectionInfo& other);

    CString HostName = u"127.0.0.1";
    int HostPort = 1433;
    CString CharSet = u"utf8";
    CString Schema = u"dbo";
    int TLS_1_2_Protocol = 0;
    int AuthType = 1;
    int ConnectionType = 1;
    int ConnectionRole = 0;
    int EncryptType = 2; // Azure only; kept here so one section reader serves both
};

class CTLMSSQLAzureDatabaseConnectionInfo : public CTLMSSQLDatabaseConnectionInfo {
public:
    CTLMSSQLAzureDatabaseConnectionInfo();
    CTLMSSQLAzureDatabaseConnectionInfo(const CTLMSSQLAzureDatabaseConnectionInfo& other) = default;

    DBTypes GetDBType() const override { return DB_AZURE; }
    CTLMSSQLAzureDatabaseConnectionInfo* Clone() const override {
        return new CTLMSSQLAzureDatabaseConnectionInfo(*this);
    }
    // 1 encrypted, 2 not.
    int GetEncryptType() const { return EncryptType; }
    void SetEncryptType(int type) { EncryptType = type; }
    bool RequiresCheckedTls() const override { return EncryptType == 1 || TLS_1_2_Protocol != 0; }

protected:
    const char16_t* SectionName() const override { return u"MSSQLAzure"; }
};
