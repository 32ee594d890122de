// CTLAccessDatabaseConnection: an open MS Access database file reached
// through the connection facade of our Access engine (jet::ado). It opens
// the file, counts rows, creates, selects, tests and deletes database files,
// reads the structure (GetDatabaseInfo, with the table set of
// CTLAccessTableSet.h) and hands its facade connection to the table set,
// tables, recordsets and commands made over it.
//
// Connection texts: the file name and the password enter the text quoted
// (in double quotes, a quote inside doubled), so neither can add or change a
// key of the text. The workgroup values are kept and handed on, but never
// enter the text. The text's pattern names the 12.0 provider; when the
// facade answers that a provider is not served, the connection switches to
// the 4.0 pattern for the rest of its life and tries once more. Any other
// failure is not retried: our engine serves both providers, so a second try
// could only fail the same way.
//
// Relies on the facade (jet/ado), the driver's descriptions and its
// exception. Guarantees: every failure is thrown as CTLAccessException (-48
// with the facade's description, which never holds the password); opening
// again closes the connection first; NewDB never writes over an existing
// file and throws whenever it made no file. The structure returned by
// GetDatabaseInfo and the settings belong to the connection. Everything
// made over the connection must be gone before it is destroyed. One thread.
#pragma once

#include "CTLAccessDatabaseConnectionInfo.h"
#include "CTLAccessDatabaseInfo.h"
#include "CTLDatabaseConnection.h"

#include <exception>
#include <memory>

namespace jet::ado {
class Connection;
}

class CTLAccessDatabaseConnection : public CTLDatabaseConnection {
public:
    static constexpr const char16_t* kAcePattern =
        u"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=%s;Jet OLEDB:Database Password=%s;";
    static constexpr const char16_t* kJetPattern =
        u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s;Jet OLEDB:Database Password=%s;";
    // The characters an Access object name may not hold.
    static constexpr const char16_t* kSpecialSymbols = u"[]!'`";

    CTLAccessDatabaseConnection();
    ~CTLAccessDatabaseConnection() override;

    // Takes the settings (an Access settings object: anything else is error
    // 5, none is -3) and opens the database they name; an empty database
    // name opens nothing. The first call keeps a copy of the settings.
    void Create(CTLDatabaseConnectionInfo* info, int flag);
    // The same with the values one by one; the settings copy (made with
    // defaults when there is none) takes them.
    void Create(const CString& systemDatabase, const CString& systemUser, const CString& systemPassword,
                const CString& database, const CString& user, const CString& password, int flag);
    // Opens and closes a separate connection by the same rules; 1 on
    // success, the driver's exception otherwise.
    int TestConnection(const CString& systemDatabase, const CString& systemUser,
                       const CString& systemPassword, const CString& database, const CString& user,
                       const CString& password);
    // Creates an empty database file (the format follows the name: .mdb or
    // .accdb) with the password, when one is given, as its database
    // password. Only the database name and password are used.
    void NewDB(const CString& systemDatabase, const CString& systemUser, const CString& systemPassword,
               const CString& database, const CString& user, const CString& password, int flag);

    // The facade connection the table set, tables, recordsets and commands
    // work on (closed until a database is opened).
    jet::ado::Connection& GetAdoConnection() { return *Connection; }
    // Whether a database is open.
    bool IsOpen() const;

    void SetUseLinkedTables(int value);
    void SetReadQueries(int value);
    int GetUseLinkedTables() const { return UseLinkedTables; }
    int GetReadQueries() const { return ReadQueries; }
    const CString& GetDatabaseName() const { return DatabaseName; }
    const CString& GetUserName() const { return UserName; }

    // Rows of the table under its source name (role 1) or destination name,
    // with the filter's conditions or its own SQL text (see the .cpp).
    std::int64_t GetRecordsCountTable(CTLTableInfo* table, DBRoles role, CTLFilterInfo* filter) override;
    CString GetSpecialSymbols() override { return kSpecialSymbols; }
    // Opens the named file with the stored user, password and workgroup values.
    void SelectDB(const CString& name) override;
    // Creates the named file with the stored password.
    void NewDB(const CString& name) override;
    // Closes the connection, then deletes the file (error 2 when the name is
    // not a file that can be removed). The connection stays closed.
    void DeleteDB(const CString& name, int flag) override;
    // Whether the file system has any entry (also a folder) at that path.
    int ExistDB(const CString& name) override;
    // The tables (and saved select queries) of the database (see
    // CTLAccessTableSet.cpp).
    CTLDatabaseInfo* GetDatabaseInfo(int withQueries, int namesOnly) override;
    CTLDatabaseConnectionInfo* GetDatabaseConnectionInfo() override { return Settings.get(); }
    // The pattern in use, placeholders included (never a password).
    CString GetConnectionString() override { return Pattern; }
    // The saved rows the open file holds in its uncommitted group and those
    // it has committed since it opened; the group's commit; and whether a write failed for want of space or
    // by an I/O error (then set for the connection's life: a file that cannot grow takes no further row).
    std::int64_t GetPendingChanges() override;
    std::int64_t GetCommittedChanges() override;
    void CommitChanges() override;
    int GetWriteFailed() override { return WriteFailed ? 1 : 0; }
    // Notes a write the file could not make (see GetWriteFailed).
    void NoteWriteFailed() { WriteFailed = true; }
    // Keeps the failure of a commit no caller was there to be told of (a
    // recordset that saved rows commits them as it closes, also from its
    // destructor): its rows are lost, so the next CommitChanges throws it
    // (once), and a failed write is noted as above.
    void KeepLostCommit(std::exception_ptr failure, bool writeFailed);
    // Whether the open file takes writes: false when it was opened for
    // reading only (marked read-only, not writable for this user, held by
    // another program, or of a format only read), or none is open.
    bool IsWritable();
    // Whether the open file's pages are encoded or encrypted.
    bool IsEncrypted();

    // The connection text of a pattern with the database and password put
    // in quoted.
    static CString FormatConnectionText(const CString& pattern, const CString& database,
                                        const CString& password);

protected:
    // Opens the facade connection (closing it first) by the pattern rules.
    void Open(const CString& database, const CString& user, const CString& password);
    // Runs a facade call on the text of the pattern, switching to the 4.0
    // pattern and trying once more when the provider is not served.
    template <class Call> void WithPattern(const CString& database, const CString& password, Call&& call);

    std::unique_ptr<CTLAccessDatabaseInfo> Structure;
    std::unique_ptr<CTLAccessDatabaseConnectionInfo> Settings;
    std::unique_ptr<jet::ado::Connection> Connection;
    CString Pattern = kAcePattern;
    CString SystemDatabaseName;
    CString SystemUserName;
    CString SystemUserPassword;
    CString DatabaseName;
    CString UserName;
    CString UserPassword;
    int OpenFlag = 0; // kept and handed on when the connection opens again
    int UseLinkedTables = 1;
    int ReadQueries = 1;
    bool WriteFailed = false;
    std::exception_ptr LostCommit; // see KeepLostCommit
};
