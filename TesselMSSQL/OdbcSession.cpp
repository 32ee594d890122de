// unixODBC behind the OdbcSession seam: wide calls only, so texts travel as
// UTF-16 end to end; one environment for the whole process, made on first
// use and kept until exit (unixODBC's own teardown order at exit is not ours
// to disturb). Rows are fetched whole with SQLGetData in pieces, so a
// VARCHAR(MAX) value is never cut.
#include "OdbcSession.h"
#include "ProcessPrivacy.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <mutex>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC must use 16-bit wide characters");

namespace mssql {

namespace {

std::mutex& MakerLock() {
    static std::mutex lock;
    return lock;
}
OdbcSessionMaker& Maker() {
    static OdbcSessionMaker maker;
    return maker;
}

SQLWCHAR* Wide(const CString& text) {
    return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.GetString()));
}

std::vector<OdbcDiagnostic> Diagnostics(SQLSMALLINT kind, SQLHANDLE handle) {
    std::vector<OdbcDiagnostic> list;
    for (SQLSMALLINT record = 1; record < 20; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[2048] = {};
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(kind, handle, record, state, &native, text, 2048, &length);
        if (!SQL_SUCCEEDED(rc)) break;
        OdbcDiagnostic entry;
        for (int i = 0; i < 5 && state[i]; ++i)
            entry.SqlState += static_cast<char>(state[i]);
        entry.Native = native;
        entry.Text = CString(reinterpret_cast<const char16_t*>(text));
        list.push_back(std::move(entry));
    }
    return list;
}

// Whether a failure leaves nothing more of the batch to read: the
// connection is gone, the server's wait ran out, the statement was cancelled
// or is out of sequence.
bool EndsTheBatch(const std::vector<OdbcDiagnostic>& diagnostics) {
    for (const OdbcDiagnostic& diagnostic : diagnostics) {
        const std::string& state = diagnostic.SqlState;
        if (state.rfind("08", 0) == 0 || state.rfind("HYT", 0) == 0 || state == "HY008" || state == "HY010")
            return true;
    }
    return false;
}

[[noreturn]] void Fail(const CString& what, SQLSMALLINT kind, SQLHANDLE handle) {
    throw OdbcError(what, handle ? Diagnostics(kind, handle) : std::vector<OdbcDiagnostic>());
}

SQLHENV Environment() {
    static SQLHENV env = []() -> SQLHENV {
        SQLHENV handle = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle))) return SQLHENV(nullptr);
        SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return handle;
    }();
    return env;
}

class UnixOdbcSession : public OdbcSession {
public:
    ~UnixOdbcSession() override {
        if (m_dbc) {
            if (m_connected) SQLDisconnect(m_dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        }
    }

    void Connect(const CString& connectionText) override {
        SQLHENV env = Environment();
        if (!env) throw OdbcError(u"The ODBC driver manager cannot be started.", {});
        if (!m_dbc && !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &m_dbc)))
            Fail(u"The ODBC driver manager cannot make a connection.", SQL_HANDLE_ENV, env);
        SQLSetConnectAttr(m_dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), 0);
        CString text = connectionText;
        SQLSMALLINT outLength = 0;
        SQLRETURN rc = SQLDriverConnectW(m_dbc, nullptr, Wide(text), SQL_NTS, nullptr, 0, &outLength,
                                         SQL_DRIVER_NOPROMPT);
        tl::ClearSecret(text); // it holds the password
        if (!SQL_SUCCEEDED(rc)) Fail(u"The connection to the server failed.", SQL_HANDLE_DBC, m_dbc);
        m_connected = true;
    }

    CString DriverVersion() override {
        if (!m_connected) return CString();
        SQLWCHAR text[64] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetInfoW(m_dbc, SQL_DRIVER_VER, text, sizeof text, &length))) return CString();
        return CString(reinterpret_cast<const char16_t*>(text));
    }

    bool LoginFacts(CString& version, CString& database) override {
        if (!m_connected) return false;
        SQLWCHAR text[256] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetInfoW(m_dbc, SQL_DBMS_VER, text, sizeof text, &length)) || !text[0])
            return false;
        version = CString(reinterpret_cast<const char16_t*>(text));
        SQLWCHAR name[256] = {};
        SQLINTEGER nameLength = 0;
        if (!SQL_SUCCEEDED(SQLGetConnectAttrW(m_dbc, SQL_ATTR_CURRENT_CATALOG, name, sizeof name - sizeof name[0],
                                              &nameLength)) ||
            !name[0])
            return false;
        database = CString(reinterpret_cast<const char16_t*>(name));
        return true;
    }

    OdbcResult Run(const CString& sql, const std::vector<OdbcValue>& parameters) override {
        std::vector<OdbcParameter> typed(parameters.size());
        for (size_t i = 0; i < parameters.size(); ++i)
            typed[i].Text = parameters[i];
        return RunParameters(sql, typed);
    }

    OdbcResult RunParameters(const CString& sql, const std::vector<OdbcParameter>& parameters) override {
        Statement statement(*this);
        Bound bound;
        OdbcResult result;
        SQLHSTMT stmt = statement.Handle;
        // Every result of the batch is read, whatever the first one was:
        // SQL_NO_DATA from the execution says only that the first statement
        // touched no row, and a failure says only that one statement failed;
        // a later statement's rows, count or error still follow. The
        // errors of all of them are gathered and thrown once the batch is
        // read to its end.
        std::vector<OdbcDiagnostic> errors;
        bool failed = false;
        bool haveRows = false;
        for (SQLRETURN rc = statement.Execute(sql, parameters, bound);;) {
            if (rc == SQL_ERROR) {
                failed = true;
                std::vector<OdbcDiagnostic> found = Diagnostics(SQL_HANDLE_STMT, stmt);
                // Without a diagnostic, or with the connection or the
                // statement's state gone, nothing more can be read; and a
                // hundred errors are enough to tell (the rest of the batch
                // is cancelled with the statement).
                const bool last = found.empty() || EndsTheBatch(found) || errors.size() + found.size() >= 100;
                errors.insert(errors.end(), found.begin(), found.end());
                if (last) break;
            } else if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) {
                SQLSMALLINT columns = 0;
                if (rc != SQL_NO_DATA) SQLNumResultCols(stmt, &columns);
                if (columns > 0 && !haveRows) {
                    haveRows = true;
                    ReadRows(stmt, columns, result);
                } else if (columns == 0) {
                    SQLLEN count = -1;
                    if (SQL_SUCCEEDED(SQLRowCount(stmt, &count)) && count >= 0) result.RowCount = count;
                }
            } else {
                // Nothing this session asks for (data at execution,
                // asynchrony): a failure, as the batch cannot be read.
                if (!failed) Fail(u"The statement failed.", SQL_HANDLE_STMT, stmt);
                break;
            }
            rc = SQLMoreResults(stmt);
            if (rc == SQL_NO_DATA) break;
        }
        if (failed) throw OdbcError(u"The statement failed.", std::move(errors));
        return result;
    }

    std::unique_ptr<OdbcCursor> Open(const CString& sql,
                                     const std::vector<OdbcParameter>& parameters) override {
        auto cursor = std::make_unique<LiveCursor>(*this);
        const SQLRETURN rc = cursor->Stmt.Execute(sql, parameters, cursor->Parameters);
        if (rc == SQL_NO_DATA) return cursor; // the statement returned nothing at all
        if (!SQL_SUCCEEDED(rc)) Fail(u"The statement failed.", SQL_HANDLE_STMT, cursor->Stmt.Handle);
        SQLNumResultCols(cursor->Stmt.Handle, &cursor->Columns);
        return cursor;
    }

private:
    // Parameter storage that must outlive the execution (and, for a cursor,
    // the fetches).
    struct Bound {
        std::vector<CString> Texts;
        std::vector<std::vector<unsigned char>> Bytes;
        std::vector<SQLLEN> Lengths;
    };

    struct Statement {
        explicit Statement(UnixOdbcSession& session) {
            if (!session.m_connected) throw OdbcError(u"The connection is not open.", {});
            if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, session.m_dbc, &Handle)))
                Fail(u"The statement cannot be prepared.", SQL_HANDLE_DBC, session.m_dbc);
        }
        ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, Handle); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        // Binds and runs; what the execution returned (a failure to bind
        // is thrown).
        SQLRETURN Execute(const CString& sql, const std::vector<OdbcParameter>& parameters, Bound& bound) {
            bound.Texts.assign(parameters.size(), CString());
            bound.Bytes.assign(parameters.size(), {});
            bound.Lengths.assign(parameters.size(), 0);
            for (size_t i = 0; i < parameters.size(); ++i) {
                const OdbcParameter& parameter = parameters[i];
                SQLRETURN rc;
                if (parameter.Binary) {
                    if (parameter.Bytes) bound.Bytes[i] = *parameter.Bytes;
                    if (bound.Bytes[i].empty()) bound.Bytes[i].reserve(1); // a valid address for 0 bytes
                    const SQLULEN size = bound.Bytes[i].size();
                    bound.Lengths[i] = parameter.Bytes ? static_cast<SQLLEN>(size) : SQL_NULL_DATA;
                    const bool longValue = size > 8000;
                    rc = SQLBindParameter(Handle, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                          SQL_C_BINARY, longValue ? SQL_LONGVARBINARY : SQL_VARBINARY,
                                          std::max<SQLULEN>(1, size), 0, bound.Bytes[i].data(),
                                          static_cast<SQLLEN>(size), &bound.Lengths[i]);
                } else {
                    SQLULEN column = 1;
                    if (parameter.Text) {
                        bound.Texts[i] = *parameter.Text;
                        bound.Lengths[i] = static_cast<SQLLEN>(bound.Texts[i].GetLength()) * sizeof(SQLWCHAR);
                        column =
                            bound.Texts[i].GetLength() > 4000 ? 0 : std::max(1, bound.Texts[i].GetLength());
                    } else {
                        bound.Lengths[i] = SQL_NULL_DATA;
                    }
                    SQLSMALLINT sqlType = column == 0 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
                    rc = SQLBindParameter(
                        Handle, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, sqlType,
                        column == 0 ? bound.Texts[i].GetLength() : column, 0, Wide(bound.Texts[i]),
                        static_cast<SQLLEN>(bound.Texts[i].GetLength()) * sizeof(SQLWCHAR),
                        &bound.Lengths[i]);
                }
                if (!SQL_SUCCEEDED(rc)) Fail(u"A parameter cannot be bound.", SQL_HANDLE_STMT, Handle);
            }
            CString text = sql;
            return SQLExecDirectW(Handle, Wide(text), SQL_NTS);
        }

        SQLHSTMT Handle = SQL_NULL_HSTMT;
    };

    class LiveCursor : public OdbcCursor {
    public:
        explicit LiveCursor(UnixOdbcSession& session) : Stmt(session) {}
        bool Fetch(OdbcRow& row) override {
            if (Columns <= 0 || Done) return false;
            SQLRETURN rc = SQLFetch(Stmt.Handle);
            if (rc == SQL_NO_DATA) {
                Done = true;
                return false;
            }
            if (!SQL_SUCCEEDED(rc)) Fail(u"Reading a row failed.", SQL_HANDLE_STMT, Stmt.Handle);
            row.clear();
            row.reserve(Columns);
            for (SQLSMALLINT c = 1; c <= Columns; ++c)
                row.push_back(ReadValue(Stmt.Handle, c));
            return true;
        }

        Statement Stmt;
        Bound Parameters;
        SQLSMALLINT Columns = 0;
        bool Done = false;
    };

    static void ReadRows(SQLHSTMT stmt, SQLSMALLINT columns, OdbcResult& result) {
        for (SQLSMALLINT c = 1; c <= columns; ++c) {
            SQLWCHAR name[256] = {};
            SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLDescribeColW(stmt, c, name, 256, &length, &type, &size, &digits, &nullable);
            result.Columns.emplace_back(reinterpret_cast<const char16_t*>(name));
        }
        for (;;) {
            SQLRETURN rc = SQLFetch(stmt);
            if (rc == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(rc)) Fail(u"Reading a row failed.", SQL_HANDLE_STMT, stmt);
            OdbcRow row;
            row.reserve(columns);
            for (SQLSMALLINT c = 1; c <= columns; ++c)
                row.push_back(ReadValue(stmt, c));
            result.Rows.push_back(std::move(row));
        }
    }

    static OdbcValue ReadValue(SQLHSTMT stmt, SQLSMALLINT column) {
        std::u16string value;
        // Room for an even number of characters before the terminator: a
        // binary value comes as hex digits, and a piece of an odd count
        // would be cut a digit short, losing the rest of the value.
        char16_t buffer[2049];
        for (;;) {
            SQLLEN indicator = 0;
            SQLRETURN rc = SQLGetData(stmt, column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
            if (rc == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(rc)) Fail(u"Reading a value failed.", SQL_HANDLE_STMT, stmt);
            if (indicator == SQL_NULL_DATA) return std::nullopt;
            // A piece fills the buffer less its terminator unless it is the last.
            size_t units = (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer))
                               ? sizeof buffer / sizeof(char16_t) - 1
                               : static_cast<size_t>(indicator) / sizeof(char16_t);
            value.append(buffer, units);
            // A piece that fit the buffer is the last, whatever the return
            // code says: the server's variant values come back "truncated"
            // on every call, and asking again would never end.
            if (rc == SQL_SUCCESS ||
                (indicator != SQL_NO_TOTAL && indicator < static_cast<SQLLEN>(sizeof buffer)))
                break;
        }
        return CString(std::move(value));
    }

    SQLHDBC m_dbc = SQL_NULL_HDBC;
    bool m_connected = false;
};

} // namespace

CString HexText(const std::vector<unsigned char>& bytes) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string text = u"0x";
    text.reserve(2 + bytes.size() * 2);
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return CString(std::move(text));
}

OdbcResult OdbcSession::RunParameters(const CString& sql, const std::vector<OdbcParameter>& parameters) {
    std::vector<OdbcValue> texts;
    texts.reserve(parameters.size());
    for (const OdbcParameter& parameter : parameters)
        texts.push_back(!parameter.Binary ? parameter.Text
                        : parameter.Bytes ? OdbcValue(HexText(*parameter.Bytes))
                                          : OdbcValue());
    return Run(sql, texts);
}

namespace {

class MemoryCursor : public OdbcCursor {
public:
    explicit MemoryCursor(OdbcResult result) : m_result(std::move(result)) {}
    bool Fetch(OdbcRow& row) override {
        if (m_next >= m_result.Rows.size()) return false;
        row = std::move(m_result.Rows[m_next++]);
        return true;
    }

private:
    OdbcResult m_result;
    size_t m_next = 0;
};

} // namespace

std::unique_ptr<OdbcCursor> OdbcSession::Open(const CString& sql,
                                              const std::vector<OdbcParameter>& parameters) {
    return std::make_unique<MemoryCursor>(RunParameters(sql, parameters));
}

std::unique_ptr<OdbcSession> NewOdbcSession() {
    {
        std::lock_guard lock(MakerLock());
        if (Maker()) return Maker()();
    }
    return NewUnixOdbcSession();
}

std::unique_ptr<OdbcSession> NewUnixOdbcSession() {
    return std::make_unique<UnixOdbcSession>();
}

OdbcSessionMaker SetOdbcSessionMaker(OdbcSessionMaker maker) {
    std::lock_guard lock(MakerLock());
    OdbcSessionMaker previous = std::move(Maker());
    Maker() = std::move(maker);
    return previous;
}

} // namespace mssql
