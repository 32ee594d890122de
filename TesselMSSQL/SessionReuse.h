// SessionReuse: the logged-in sessions of one run, kept when a connection
// closes them and handed to the run's next connection of the same login and
// database, so that a run logs in once per side and once per worker instead
// of once per step (a login and a fresh server session's first catalog
// reads cost more than most of a run's statements).
//
// A SessionReuse object opens a run's keeping on its thread; the SQL Server
// connections made on that thread while it lives keep and take their
// sessions there (from any thread afterwards: a connection remembers the
// run it was made in). An object made on a thread that already has one
// adds nothing: the outer run goes on. When it ends, the kept sessions are
// closed, and sessions given back later are closed at once.
//
// Guarantees: a session is used by one connection at a time (a worker's
// connection never shares one); only sessions of the same connection text
// (server, port, login, password, database, options) are handed on, or of
// the same login moved between its database and the server's master with
// USE (never on Azure SQL), and only in the same run (runs side by side, or
// one after another, never share);
// a session goes back only when none of its statements failed and it ran
// no text of the caller's (whose effects on the session, such as SET
// options, no reading of its text can tell: such a session is closed, and
// the next connection logs in), after any transaction left open was rolled
// back and the history mark was cleared, and while it is still in the
// database it was opened for; a database a connection drops first loses
// the run's kept sessions in it, and the sessions kept at a run's end are
// closed moved out of their databases, so that none holds one a moment
// longer. Safe to use from several threads.
#pragma once

#include "OdbcSession.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mssql {

class KeptSessions;

class SessionReuse {
public:
    SessionReuse();
    // Serves this thread from a run opened on another (the thread a step of
    // that run starts); nothing when `run` is null or the thread has one.
    explicit SessionReuse(std::shared_ptr<KeptSessions> run);
    ~SessionReuse();
    SessionReuse(const SessionReuse&) = delete;
    SessionReuse& operator=(const SessionReuse&) = delete;

private:
    std::shared_ptr<KeptSessions> m_kept; // null when an outer run serves the thread
    bool m_owner = false;                 // this object opened the run
};

// The run open on this thread, or null.
std::shared_ptr<KeptSessions> CurrentKeptSessions();

// A kept session of that connection text (already logged in and set up),
// or null. The session gives itself back when it is destroyed.
std::unique_ptr<OdbcSession> TakeKeptSession(const std::shared_ptr<KeptSessions>& kept,
                                             const CString& connectionText);

// A kept session of serverText (opened for the server itself) moved into
// the database with USE and kept from then on as a session of
// connectionText; null when there is none or the move fails (that session
// is then closed). Not for Azure SQL, which has no USE.
std::unique_ptr<OdbcSession> TakeKeptServerSession(const std::shared_ptr<KeptSessions>& kept,
                                                   const CString& serverText, const CString& connectionText,
                                                   const CString& database);

// For a connection to the server itself (serverText): a kept session of
// the same login in one of its databases, moved into master with USE and
// kept from then on as a session of serverText; null when there is none or
// the move fails (that session is then closed).
std::unique_ptr<OdbcSession> TakeKeptSessionForServer(const std::shared_ptr<KeptSessions>& kept,
                                                      const CString& serverText);

// Wraps a session just logged in and set up with the text, for the database
// it was opened in ("" for the server itself), so that its end gives it back
// to the run; serverText is the text of the same login for the server itself
// ("" where sessions cannot move between databases: Azure SQL). hold is kept
// with it (a private TLS configuration its driver reads).
std::unique_ptr<OdbcSession> KeepWhenClosed(const std::shared_ptr<KeptSessions>& kept,
                                            const CString& connectionText, const CString& serverText,
                                            const CString& database, std::unique_ptr<OdbcSession> session,
                                            std::shared_ptr<void> hold);

// Notes that the caller's text is about to run on the session (one a run
// keeps: it is then closed rather than handed on); nothing for others.
void NoteCallersText(OdbcSession& session);

// Closes the run's kept sessions that stand in the database (before it is
// dropped: a session in it would hold it).
void CloseKeptSessionsIn(const std::shared_ptr<KeptSessions>& kept, const CString& database);

// Sessions a run keeps at most; more are closed. A session kept idle for
// more than a minute is closed rather than handed on (a server may end idle
// sessions).
inline constexpr int kMaxKeptSessions = 8;

// ---- the run's catalog reads
//
// The rows of the catalog queries a run's connections read, kept for its
// later reads of the same query in the same database, schema and login:
// the catalog is read once per run and shared by its connections (each
// worker's too). Any statement of the run that may change a structure
// (CREATE, ALTER, DROP, EXEC, TRUNCATE, SELECT ... INTO, USE; any text the
// run is given to run) makes every kept read stale; a read in flight while
// that happens is not kept. Structure changes made by others meanwhile are
// not seen until the run changes one itself: a run's reads are as of its
// first. Without a run nothing is kept.

using KeptRows = std::shared_ptr<const std::vector<OdbcRow>>;

// The run's structure generation, to be taken before a catalog read.
std::uint64_t CatalogGeneration(const std::shared_ptr<KeptSessions>& kept);
// The rows kept for the key (query, parameters and where they were read),
// or null when none are kept or they are stale.
KeptRows KeptCatalogRows(const std::shared_ptr<KeptSessions>& kept, const CString& key);
// Keeps the rows of a read that began at the generation.
void KeepCatalogRows(const std::shared_ptr<KeptSessions>& kept, const CString& key, std::uint64_t generation,
                     KeptRows rows);
// Notes a statement for as long as it runs: one that may change a structure
// makes the run's kept reads stale when it starts and again when it ends,
// so that a read another connection began meanwhile (which may have seen
// the structure as it was before) is not kept either.
class StatementNote {
public:
    StatementNote(const std::shared_ptr<KeptSessions>& kept, const CString& sql);
    ~StatementNote();
    StatementNote(const StatementNote&) = delete;
    StatementNote& operator=(const StatementNote&) = delete;

private:
    std::shared_ptr<KeptSessions> m_kept; // null when the statement changes no structure
    bool m_plainMove = false;             // a USE only: the databases the run made stay as they were
};
// How much a statement that may change a structure advances the run's
// generation (CatalogGeneration: once as it starts, once as it ends): a
// caller that knows how many of its own ran can tell whether any other did
// meanwhile.
inline constexpr std::uint64_t kGenerationsPerChange = 2;

// ---- databases the run made
//
// A database the run has just made holds no table: its first table list is
// known without asking (the server's slowest catalog read on a fresh
// session). `where` names the server, login and database as the catalog
// reads' keys do. The run knows it only until one of its statements may
// change a structure (a move into a database with USE excepted), or its
// reads are forgotten; from then on the table list is read (or kept from a
// read) as any other. Tables a server's template database would put in
// every new one are not seen by the run that made the database: a table of
// the same name it makes then fails plainly.
void NoteDatabaseMade(const std::shared_ptr<KeptSessions>& kept, const CString& where);
bool MadeEmptyByRun(const std::shared_ptr<KeptSessions>& kept, const CString& where);
// Makes the run's kept reads stale: for a read whose answer decides
// something that cannot be undone (dropping a database found empty), which
// must see the changes others made since the run's first read.
void ForgetCatalogReads(const std::shared_ptr<KeptSessions>& kept);
// Whether a statement may change a structure (see above).
bool MayChangeStructure(const CString& sql);

} // namespace mssql
