// CVekConnectionAccessDAO: the connection panel of an Access database
// (template 1000) - user name and password, the database file chosen with
// the file picker, and the workgroup (system database) settings, whose
// controls show only when workgroups are on.
//
// Relies on CVekConnection, FilePicker and the Access driver's settings
// class. The source side checks that the file opens, the destination side
// that it exists or can be created. User-interface thread only.
#pragma once

#include "CVekConnection.h"

class CVekConnectionAccessDAO : public CVekConnection {
    Q_OBJECT

public:
    CVekConnectionAccessDAO(int role, CVekWizardStep* parentStep);

    DBTypes GetConnectionDBType() override { return DB_ACCESS; }
    bool ValidateConnection(CTLDatabaseConnectionInfo* info, bool showMessages) override;
    void LoadFromConnectionInfo(CTLDatabaseConnectionInfo* info) override;
    CTLDatabaseConnectionInfo* CreateConnectionInfo() override;

    // The file choices; public so the step and tests ask as button 1015 and
    // 1016 do.
    void ChooseDatabaseFile();
    void ChooseSystemDatabaseFile();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;

private:
    void ResetMembers();
    // Shows or hides the workgroup controls and lays the others out around
    // them.
    void LayoutForWorkGroups();

    int m_useWorkGroups = 0;
    int m_useLinkedTables = 1;
    int m_readQueries = 1;
    CString m_userName;
    CString m_password;
    CString m_databasePath;
    CString m_systemUserName;
    CString m_systemUserPass;
    CString m_systemDatabasePath;
};
