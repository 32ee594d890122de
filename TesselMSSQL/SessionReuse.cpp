// The run's kept sessions (see SessionReuse.h).
#include "SessionReuse.h"
#include "ProcessPrivacy.h"

#include "HistoryMarker.h"
#include "MSSQLQuoting.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace mssql {

namespace {

// Whether the text holds the word (ASCII letters in any case). Read in
// place, without a copy: a bulk batch's text runs to megabytes.
bool Mentions(const CString& sql, std::u16string_view word) {
    const std::u16string_view text(sql.GetString(), static_cast<size_t>(sql.GetLength()));
    const auto upper = [](char16_t c) {
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    };
    return std::search(text.begin(), text.end(), word.begin(), word.end(),
                       [&upper](char16_t a, char16_t b) { return upper(a) == b; }) != text.end();
}

// Whether a statement of the driver's may have opened a transaction (BEGIN
// TRAN, SAVE TRAN) or set the history mark: only then is anything undone
// before the session is given back, so that sessions that only read cost
// nothing more.
bool MentionsTransaction(const CString& sql) {
    return Mentions(sql, u"TRAN");
}
bool MentionsHistoryMark(const CString& sql) {
    return Mentions(sql, u"CONTEXT_INFO");
}
// Whether a statement may have turned on a session option under which
// statements open transactions of their own (each left open at the end of
// a later connection's step, its rows lost when the session ends): such a
// session is not handed on.
// (IMPLICIT_TRANSACTIONS is looked for only in a text that mentions TRAN.)
bool MentionsCommitOption(const CString& sql, bool mentionsTransaction) {
    return (mentionsTransaction && Mentions(sql, u"IMPLICIT_TRANSACTIONS")) ||
           Mentions(sql, u"ANSI_DEFAULTS");
}

} // namespace

class KeptSessions {
public:
    struct Entry {
        CString Text;       // the connection text (it holds the password: cleared when the entry goes)
        CString ServerText; // the same for the server itself ("" on Azure SQL, which has no USE)
        CString Database;
        std::unique_ptr<OdbcSession> Session;
        std::shared_ptr<void> Hold;
        std::chrono::steady_clock::time_point KeptAt;
    };

    ~KeptSessions() { Close(); }

    std::optional<Entry> Take(const CString& text) {
        return TakeWhere([&text](const Entry& entry) { return entry.Text == text; });
    }

    template <class Wanted> std::optional<Entry> TakeWhere(Wanted wanted) {
        std::vector<Entry> closed;
        std::optional<Entry> taken;
        {
            std::lock_guard lock(m_lock);
            // Sessions idle too long are closed: a server may have ended them.
            const auto now = std::chrono::steady_clock::now();
            for (auto it = m_entries.begin(); it != m_entries.end();) {
                if (now - it->KeptAt <= kMaxIdle) {
                    ++it;
                    continue;
                }
                closed.push_back(std::move(*it));
                it = m_entries.erase(it);
            }
            // The latest kept first: its server process has the most in its caches.
            for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
                if (!wanted(*it)) continue;
                taken = std::move(*it);
                m_entries.erase(std::next(it).base());
                break;
            }
        }
        for (Entry& gone : closed)
            Forget(gone);
        return taken;
    }

    // Closes the kept sessions that stand in the database (each moved out of
    // it first).
    void CloseIn(const CString& database) {
        std::vector<Entry> closed;
        {
            std::lock_guard lock(m_lock);
            for (auto it = m_entries.begin(); it != m_entries.end();) {
                if (it->Database.CompareNoCase(database) != 0) {
                    ++it;
                    continue;
                }
                closed.push_back(std::move(*it));
                it = m_entries.erase(it);
            }
        }
        for (Entry& gone : closed)
            CloseOutside(gone);
    }

    void Give(Entry entry) {
        entry.KeptAt = std::chrono::steady_clock::now();
        std::vector<Entry> closed;
        {
            std::lock_guard lock(m_lock);
            if (m_closed || static_cast<int>(m_entries.size()) >= kMaxKeptSessions) {
                closed.push_back(std::move(entry));
            } else {
                m_entries.push_back(std::move(entry));
            }
        }
        for (Entry& gone : closed)
            CloseOutside(gone);
    }

    void Close() {
        std::vector<Entry> closed;
        {
            std::lock_guard lock(m_lock);
            m_closed = true;
            closed.swap(m_entries);
        }
        for (Entry& gone : closed)
            CloseOutside(gone);
    }

    // Closes a kept session moved out of the database it stands in: a
    // server ends a closed session's process on its own time, and until
    // then the database counts as in use (the next run's drop of it, right
    // after this run, would be refused). One round trip for each session
    // kept in a database other than master.
    static void CloseOutside(Entry& entry) {
        if (entry.Database.CompareNoCase(u"master") != 0) {
            try {
                entry.Session->Run(u"USE [master]", {});
            } catch (...) {
                // Azure SQL has no USE: closed as it stands.
            }
        }
        Forget(entry);
    }

    static void Forget(Entry& entry) {
        entry.Session.reset();
        tl::ClearSecret(entry.Text);
        tl::ClearSecret(entry.ServerText);
    }

    std::atomic<std::uint64_t> Generation{0};
    std::mutex CatalogLock;
    std::map<CString, std::pair<std::uint64_t, KeptRows>> Catalog; // key -> generation, rows
    std::set<CString> MadeEmpty; // where the databases the run made stand, while they hold no table

private:
    static constexpr std::chrono::seconds kMaxIdle{60};
    std::mutex m_lock;
    std::vector<Entry> m_entries;
    bool m_closed = false;
};

namespace {

thread_local std::shared_ptr<KeptSessions> t_current;

// A failure of the wrapped session's statement or cursor: the session is
// closed instead of given back (a batch cut short may have left session
// state behind, such as IDENTITY_INSERT on).
template <class Work> auto Watched(bool& failed, Work&& work) {
    try {
        return work();
    } catch (...) {
        failed = true;
        throw;
    }
}

class WatchedCursor : public OdbcCursor {
public:
    WatchedCursor(std::unique_ptr<OdbcCursor> inner, bool& failed)
        : m_inner(std::move(inner)), m_failed(failed) {}
    bool Fetch(OdbcRow& row) override {
        return Watched(m_failed, [&] { return m_inner->Fetch(row); });
    }
    bool FetchCells(OdbcCells& cells) override {
        return Watched(m_failed, [&] { return m_inner->FetchCells(cells); });
    }

private:
    std::unique_ptr<OdbcCursor> m_inner;
    bool& m_failed;
};

class KeptSession : public OdbcSession {
public:
    KeptSession(std::shared_ptr<KeptSessions> kept, KeptSessions::Entry entry)
        : m_kept(std::move(kept)), m_entry(std::move(entry)) {}
    ~KeptSession() override {
        // Given back only while it stands in the database it was opened for
        // (a USE moves it; the driver follows the server's word on that).
        CString version, database;
        if (!m_failed && !m_unknown && !m_entry.Database.IsEmpty() &&
            m_entry.Session->LoginFacts(version, database) && database.CompareNoCase(m_entry.Database) == 0) {
            try {
                // What a closed session's end would undo: a transaction
                // left open is rolled back, the history mark cleared.
                CString undo;
                if (m_transaction) undo += u"IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION; ";
                if (m_marked) undo += kClearHistoryMarkerSql;
                if (!undo.IsEmpty()) m_entry.Session->Run(undo, {});
                m_kept->Give(std::move(m_entry));
                return;
            } catch (...) {
                // Not given back: closed below.
            }
        }
        // Closed out of its database as a kept one is: a session not
        // handed on (a failed statement, the caller's text) would otherwise
        // hold the database until the server ends its process, and the
        // drop of a database a run cut short made is refused as in use.
        KeptSessions::CloseOutside(m_entry);
    }
    void Connect(const CString&) override {
        // Logged in already; a second login on one session is a caller's fault.
        throw OdbcError(u"connect", {{"08002", 0, u"the session is connected already"}});
    }
    OdbcResult Run(const CString& sql, const std::vector<OdbcValue>& parameters) override {
        Note(sql);
        return Watched(m_failed, [&] { return m_entry.Session->Run(sql, parameters); });
    }
    OdbcResult RunParameters(const CString& sql, const std::vector<OdbcParameter>& parameters) override {
        Note(sql);
        return Watched(m_failed, [&] { return m_entry.Session->RunParameters(sql, parameters); });
    }
    std::unique_ptr<OdbcCursor> Open(const CString& sql,
                                     const std::vector<OdbcParameter>& parameters) override {
        Note(sql);
        auto cursor = Watched(m_failed, [&] { return m_entry.Session->Open(sql, parameters); });
        return std::make_unique<WatchedCursor>(std::move(cursor), m_failed);
    }
    CString DriverVersion() override { return m_entry.Session->DriverVersion(); }
    bool LoginFacts(CString& version, CString& database) override {
        return m_entry.Session->LoginFacts(version, database);
    }
    void NoteCallersText() { m_unknown = true; }

private:
    void Note(const CString& sql) {
        // A session that ran text of unknown effect is closed, not handed
        // on: nothing more need be read. Otherwise one pass for each word
        // (a bulk batch is read for them all).
        if (m_unknown) return;
        const bool transaction = MentionsTransaction(sql);
        m_transaction = m_transaction || transaction;
        m_marked = m_marked || MentionsHistoryMark(sql);
        m_unknown = m_unknown || MentionsCommitOption(sql, transaction);
    }

    std::shared_ptr<KeptSessions> m_kept;
    KeptSessions::Entry m_entry;
    bool m_failed = false;
    bool m_transaction = false; // may have opened a transaction
    bool m_marked = false;      // may have set the history mark
    bool m_unknown = false;     // ran the caller's text, or may have changed how statements commit
};

} // namespace

SessionReuse::SessionReuse() {
    if (t_current) return;
    m_kept = std::make_shared<KeptSessions>();
    m_owner = true;
    t_current = m_kept;
}

SessionReuse::SessionReuse(std::shared_ptr<KeptSessions> run) {
    if (t_current || !run) return;
    m_kept = std::move(run);
    t_current = m_kept;
}

SessionReuse::~SessionReuse() {
    if (!m_kept) return;
    t_current.reset();
    if (m_owner) m_kept->Close();
}

std::shared_ptr<KeptSessions> CurrentKeptSessions() {
    return t_current;
}

std::unique_ptr<OdbcSession> TakeKeptSession(const std::shared_ptr<KeptSessions>& kept,
                                             const CString& connectionText) {
    if (!kept) return nullptr;
    std::optional<KeptSessions::Entry> entry = kept->Take(connectionText);
    if (!entry) return nullptr;
    return std::make_unique<KeptSession>(kept, std::move(*entry));
}

void NoteCallersText(OdbcSession& session) {
    if (auto* kept = dynamic_cast<KeptSession*>(&session)) kept->NoteCallersText();
}

void CloseKeptSessionsIn(const std::shared_ptr<KeptSessions>& kept, const CString& database) {
    if (kept) kept->CloseIn(database);
}

namespace {

// A taken session moved into the database with USE and kept from then on as
// a session of the text; null (the session closed) when there is none or
// the server refuses (no access to that database).
std::unique_ptr<OdbcSession> MovedInto(const std::shared_ptr<KeptSessions>& kept,
                                       std::optional<KeptSessions::Entry> entry, const CString& database,
                                       const CString& text) {
    if (!entry) return nullptr;
    try {
        entry->Session->Run(u"USE " + QuoteName(database), {});
        CString version, current;
        if (entry->Session->LoginFacts(version, current) && current.CompareNoCase(database) == 0) {
            tl::ClearSecret(entry->Text);
            entry->Text = text;
            entry->Database = current;
            return std::make_unique<KeptSession>(kept, std::move(*entry));
        }
    } catch (...) {
        // Refused: closed below; the caller logs in.
    }
    KeptSessions::Forget(*entry);
    return nullptr;
}

} // namespace

std::unique_ptr<OdbcSession> TakeKeptServerSession(const std::shared_ptr<KeptSessions>& kept,
                                                   const CString& serverText, const CString& connectionText,
                                                   const CString& database) {
    if (!kept || database.IsEmpty() || serverText.IsEmpty()) return nullptr;
    return MovedInto(kept, kept->Take(serverText), database, connectionText);
}

std::unique_ptr<OdbcSession> TakeKeptSessionForServer(const std::shared_ptr<KeptSessions>& kept,
                                                      const CString& serverText) {
    if (!kept || serverText.IsEmpty()) return nullptr;
    return MovedInto(kept, kept->TakeWhere([&serverText](const KeptSessions::Entry& candidate) {
        return candidate.ServerText == serverText && candidate.Text != serverText;
    }),
                     u"master", serverText);
}

std::unique_ptr<OdbcSession> KeepWhenClosed(const std::shared_ptr<KeptSessions>& kept,
                                            const CString& connectionText, const CString& serverText,
                                            const CString& database, std::unique_ptr<OdbcSession> session,
                                            std::shared_ptr<void> hold) {
    if (!kept) return session;
    KeptSessions::Entry entry;
    entry.Text = connectionText;
    entry.ServerText = serverText;
    entry.Database = database;
    // A session opened for the server stands in the login's default
    // database, which the driver tells; one that does not tell is not kept.
    CString version;
    if (entry.Database.IsEmpty()) session->LoginFacts(version, entry.Database);
    entry.Session = std::move(session);
    entry.Hold = std::move(hold);
    return std::make_unique<KeptSession>(kept, std::move(entry));
}

// ---- the run's catalog reads

bool MayChangeStructure(const CString& sql) {
    CString text = sql;
    text.MakeUpper();
    // Row statements name INTO only as INSERT INTO; anywhere else it is a
    // SELECT ... INTO that makes a table.
    text.Replace(u"INSERT INTO", u"INSERT");
    for (const char16_t* word :
         {u"CREATE", u"ALTER", u"DROP", u"EXEC", u"TRUNCATE", u"INTO", u"USE", u"RENAME"}) {
        const int length = static_cast<int>(std::char_traits<char16_t>::length(word));
        for (int at = text.Find(word); at >= 0; at = text.Find(word, at + 1)) {
            auto letter = [&](int i) {
                if (i < 0 || i >= text.GetLength()) return false;
                const char16_t c = text[i];
                return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'@' ||
                       c == u'#';
            };
            // A whole word (EXEC also begins EXECUTE; RENAME ends sp_rename).
            const bool wholeEnd = !letter(at + length) || (word == std::u16string_view(u"EXEC"));
            const bool wholeStart = !letter(at - 1) || (word == std::u16string_view(u"RENAME"));
            if (wholeEnd && wholeStart) return true;
        }
    }
    return false;
}

std::uint64_t CatalogGeneration(const std::shared_ptr<KeptSessions>& kept) {
    return kept ? kept->Generation.load() : 0;
}

KeptRows KeptCatalogRows(const std::shared_ptr<KeptSessions>& kept, const CString& key) {
    if (!kept) return nullptr;
    std::lock_guard lock(kept->CatalogLock);
    auto found = kept->Catalog.find(key);
    if (found == kept->Catalog.end() || found->second.first != kept->Generation.load()) return nullptr;
    return found->second.second;
}

void KeepCatalogRows(const std::shared_ptr<KeptSessions>& kept, const CString& key, std::uint64_t generation,
                     KeptRows rows) {
    if (!kept || generation != kept->Generation.load()) return;
    std::lock_guard lock(kept->CatalogLock);
    kept->Catalog[key] = {generation, std::move(rows)};
}

namespace {

// Whether the statement is a move into one database and nothing else
// ("USE [name]", as the driver writes it): it changes no database.
bool IsPlainMove(const CString& sql) {
    const int length = sql.GetLength();
    if (length < 6 || sql.Left(5).CompareNoCase(u"USE [") != 0 || sql[length - 1] != u']') return false;
    for (int i = 5; i < length - 1; ++i)
        if (sql[i] == u']' && sql[++i] != u']') return false; // a "]" inside the name is doubled
    return true;
}

void MakeReadsStale(KeptSessions& kept, bool keepMadeDatabases = false) {
    ++kept.Generation;
    std::lock_guard lock(kept.CatalogLock);
    kept.Catalog.clear();
    if (!keepMadeDatabases) kept.MadeEmpty.clear();
}

} // namespace

void ForgetCatalogReads(const std::shared_ptr<KeptSessions>& kept) {
    if (kept) MakeReadsStale(*kept);
}

StatementNote::StatementNote(const std::shared_ptr<KeptSessions>& kept, const CString& sql) {
    if (!kept || !MayChangeStructure(sql)) return;
    m_kept = kept;
    m_plainMove = IsPlainMove(sql);
    MakeReadsStale(*m_kept, m_plainMove);
}

StatementNote::~StatementNote() {
    if (m_kept) MakeReadsStale(*m_kept, m_plainMove);
}

void NoteDatabaseMade(const std::shared_ptr<KeptSessions>& kept, const CString& where) {
    if (!kept) return;
    std::lock_guard lock(kept->CatalogLock);
    kept->MadeEmpty.insert(where);
}

bool MadeEmptyByRun(const std::shared_ptr<KeptSessions>& kept, const CString& where) {
    if (!kept) return false;
    std::lock_guard lock(kept->CatalogLock);
    return kept->MadeEmpty.count(where) > 0;
}

} // namespace mssql
