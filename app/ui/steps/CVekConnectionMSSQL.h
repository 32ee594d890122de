// CVekConnectionMSSQL and CVekConnectionMSSQLAzure: the connection panels
// of an SQL Server database (template 1250) and an Azure SQL database
// (template 6407) - host, port, user name and password, database and schema
// chosen from the server's lists, connection type, Windows authentication,
// TLS 1.2 and (Azure) encryption, as the drivers' settings classes hold
// them.
//
// Relies on CVekConnection, CTesselInfo (checks and lists on its worker) and
// the SQL Server driver's connection and query classes (the schema test).
// Guarantees: a source is accepted only when it opens and its schema holds a
// table; the schema test runs on a worker behind the wait dialog and a
// failure of it is shown, never thrown at the window; the schema name goes
// into the query as a quoted literal, never as SQL. User-interface thread
// only.
#pragma once

#include "CVekConnection.h"

class CTLMSSQLDatabaseConnection;
class CTLMSSQLDatabaseConnectionInfo;
class CTLMSSQLRecordsetQuery;

class CVekConnectionMSSQL : public CVekConnection {
    Q_OBJECT

public:
    CVekConnectionMSSQL(int role, CVekWizardStep* parentStep);

    DBTypes GetConnectionDBType() override { return DB_MSSQL; }
    bool ValidateConnection(CTLDatabaseConnectionInfo* info, bool showMessages) override;
    void LoadFromConnectionInfo(CTLDatabaseConnectionInfo* info) override;
    CTLDatabaseConnectionInfo* CreateConnectionInfo() override;

    // True when the settings' schema holds at least one table; throws the
    // driver's exception when the server cannot be asked. Runs on the
    // caller's thread: the panel calls it on a worker.
    bool SchemaHasTables(CTLDatabaseConnectionInfo* info);

    // The query SchemaHasTables sends for a schema name.
    static CString SchemaTablesQuery(const CString& schema);

protected:
    CVekConnectionMSSQL(int templateId, int role, CVekWizardStep* parentStep);

    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;

    // A new settings object of the panel's engine.
    virtual std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> NewInfo() const;
    virtual std::unique_ptr<CTLMSSQLDatabaseConnection> NewConnection() const;
    virtual std::unique_ptr<CTLMSSQLRecordsetQuery> NewQuery() const;
    // Fills the settings from the members (FillMSSQLInfo; Azure: FillAzureInfo,
    // which also sets the database name and the encryption).
    virtual void FillInfo(CTLMSSQLDatabaseConnectionInfo& info);
    virtual void ResetMembers();
    // The host the TCP/IP connection type starts with.
    virtual CString DefaultTcpHost() const { return u"127.0.0.1"; }

    // Reads the controls into the members; false (told) when the port is
    // not a number from 1 to 65535.
    bool ReadControls();
    void WriteControls();

    void TestConnection();
    void FillDatabaseList();
    void FillSchemaList();
    void ApplyWindowsAuthentication();
    void ApplyConnectionType();

    CString m_host;
    long m_port = 1433;
    CString m_userName;
    CString m_password;
    CString m_database;
    CString m_schema;
    CString m_connectionType;
    int m_windowsAuthentication = 0;
    int m_encrypt = 1;
    int m_tls = 0;
    CString m_charSet;
};

class CVekConnectionMSSQLAzure : public CVekConnectionMSSQL {
    Q_OBJECT

public:
    CVekConnectionMSSQLAzure(int role, CVekWizardStep* parentStep);

    DBTypes GetConnectionDBType() override { return DB_AZURE; }

protected:
    std::unique_ptr<CTLMSSQLDatabaseConnectionInfo> NewInfo() const override;
    std::unique_ptr<CTLMSSQLDatabaseConnection> NewConnection() const override;
    std::unique_ptr<CTLMSSQLRecordsetQuery> NewQuery() const override;
    void FillInfo(CTLMSSQLDatabaseConnectionInfo& info) override;
    void ResetMembers() override;
    CString DefaultTcpHost() const override { return CString(); }
};
