// unixODBC behind the OdbcSession seam: wide calls only, so texts travel as
// UTF-16 end to end; one environment for the whole process, made on first
// use and kept until exit (unixODBC's own teardown order at exit is not ours
// to disturb). Rows are fetched whole with SQLGetData in pieces, so a
// VARCHAR(MAX) value is never cut. A cursor's FetchCells binds the columns
// whose values have a known largest size once for the statement (numbers
// by their binary form, FLOAT and REAL as doubles, binary as bytes, texts
// of at most 8000 characters and the other short types as text), so a row
// costs one call; the rest still come with SQLGetData in pieces, after the
// bound ones. A bound value that came longer than its buffer fails the
// fetch: it is never handed on cut.
#include "OdbcSession.h"
#include "ProcessPrivacy.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <charconv>
#include <cstring>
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
        explicit LiveCursor(UnixOdbcSession& session) : Stmt(session), Dbc(session.m_dbc) {}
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

        bool FetchCells(OdbcCells& cells) override {
            if (Columns <= 0 || Done) return false;
            if (Slots.empty()) BindColumns();
            SQLRETURN rc = SQLFetch(Stmt.Handle);
            if (rc == SQL_NO_DATA) {
                Done = true;
                return false;
            }
            if (!SQL_SUCCEEDED(rc)) Fail(u"Reading a row failed.", SQL_HANDLE_STMT, Stmt.Handle);
            cells.resize(static_cast<size_t>(Columns));
            for (SQLSMALLINT c = 1; c <= Columns; ++c) {
                Slot& slot = Slots[static_cast<size_t>(c - 1)];
                OdbcCell& cell = cells[static_cast<size_t>(c - 1)];
                if (!slot.Bound) {
                    const bool value = slot.Form == OdbcCell::Form::Bytes
                                           ? ReadBytes(Stmt.Handle, c, cell.Bytes)
                                           : ReadText(Stmt.Handle, c, cell.Text);
                    cell.Kind = value ? slot.Form : OdbcCell::Form::Null;
                    continue;
                }
                if (slot.Indicator == SQL_NULL_DATA) {
                    cell.Kind = OdbcCell::Form::Null;
                    continue;
                }
                const auto* data = reinterpret_cast<const unsigned char*>(slot.Buffer.data());
                switch (slot.CType) {
                case SQL_C_WCHAR:
                    // The buffer keeps room for the terminator: a value
                    // that filled it, or of a length untold, was cut.
                    if (slot.Indicator < 0 ||
                        slot.Indicator > slot.Length - static_cast<SQLLEN>(sizeof(SQLWCHAR)))
                        Truncated(c);
                    cell.Kind = OdbcCell::Form::Text;
                    cell.Text.assign(reinterpret_cast<const char16_t*>(data),
                                     static_cast<size_t>(slot.Indicator) / sizeof(char16_t));
                    break;
                case SQL_C_BINARY:
                    if (slot.Indicator < 0 || slot.Indicator > slot.Length) Truncated(c);
                    cell.Kind = OdbcCell::Form::Bytes;
                    cell.Bytes.assign(data, data + slot.Indicator);
                    break;
                case SQL_C_DOUBLE:
                    cell.Kind = OdbcCell::Form::Double;
                    std::memcpy(&cell.Number, data, sizeof cell.Number);
                    break;
                default: { // SQL_C_SBIGINT: the digits the server's text has
                    std::int64_t number = 0;
                    std::memcpy(&number, data, sizeof number);
                    char digits[24];
                    const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
                    cell.Kind = OdbcCell::Form::Text;
                    cell.Text.clear();
                    for (const char* d = digits; d < end; ++d)
                        cell.Text += static_cast<char16_t>(*d);
                    break;
                }
                }
            }
            return true;
        }

        Statement Stmt;
        Bound Parameters;
        SQLHDBC Dbc;
        SQLSMALLINT Columns = 0;
        bool Done = false;

    private:
        // One column of FetchCells: bound to its buffer, or read with
        // SQLGetData as text or bytes.
        struct Slot {
            bool Bound = false;
            SQLSMALLINT CType = SQL_C_WCHAR;
            OdbcCell::Form Form = OdbcCell::Form::Text;
            std::vector<std::uint64_t> Buffer; // aligned for a double or an integer
            SQLLEN Length = 0;                 // the buffer's bytes
            SQLLEN Indicator = 0;
        };

        // The largest characters of a text column, and bytes of a binary
        // one, bound; longer columns ((MAX), TEXT, IMAGE) come in pieces.
        static constexpr SQLULEN kMostBound = 8000;
        // Room for the text of a number, a date, a time or a GUID.
        static constexpr SQLLEN kShortText = 64;

        // Bound slots' buffers never move once bound: Slots is sized once.
        void BindColumns() {
            Slots.resize(static_cast<size_t>(Columns));
            // Without SQL_GD_ANY_COLUMN a column read with SQLGetData must
            // come after the last bound one: binding stops at the first
            // column that cannot be bound.
            SQLUINTEGER extensions = 0;
            SQLGetInfo(Dbc, SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions, nullptr);
            bool mayBind = true;
            for (SQLSMALLINT c = 1; c <= Columns; ++c) {
                Slot& slot = Slots[static_cast<size_t>(c - 1)];
                SQLWCHAR name[256] = {};
                SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
                SQLULEN size = 0;
                if (!SQL_SUCCEEDED(SQLDescribeColW(Stmt.Handle, c, name, 256, &nameLength, &type, &size,
                                                   &digits, &nullable)))
                    type = SQL_UNKNOWN_TYPE;
                SQLLEN bytes = 0;
                switch (type) {
                case SQL_CHAR:
                case SQL_VARCHAR:
                case SQL_WCHAR:
                case SQL_WVARCHAR:
                    // A character of a narrow column never takes more than
                    // one UTF-16 unit per byte.
                    if (size > 0 && size <= kMostBound)
                        bytes = static_cast<SQLLEN>((size + 1) * sizeof(SQLWCHAR));
                    break;
                case SQL_BINARY:
                case SQL_VARBINARY:
                    slot.Form = OdbcCell::Form::Bytes;
                    if (size > 0 && size <= kMostBound) {
                        slot.CType = SQL_C_BINARY;
                        bytes = static_cast<SQLLEN>(size);
                    }
                    break;
                case SQL_LONGVARBINARY:
                    slot.Form = OdbcCell::Form::Bytes;
                    break;
                case SQL_FLOAT:
                case SQL_DOUBLE:
                case SQL_REAL:
                    slot.CType = SQL_C_DOUBLE;
                    slot.Form = OdbcCell::Form::Double;
                    bytes = sizeof(double);
                    break;
                case SQL_TINYINT:
                case SQL_SMALLINT:
                case SQL_INTEGER:
                case SQL_BIGINT:
                case SQL_BIT:
                    slot.CType = SQL_C_SBIGINT;
                    bytes = sizeof(std::int64_t);
                    break;
                case SQL_DECIMAL:
                case SQL_NUMERIC:
                case SQL_GUID:
                case SQL_TYPE_DATE:
                case SQL_TYPE_TIME:
                case SQL_TYPE_TIMESTAMP:
                case -154: // the server's TIME
                case -155: // and DATETIMEOFFSET
                    bytes = kShortText * static_cast<SQLLEN>(sizeof(SQLWCHAR));
                    break;
                default:
                    break; // SQL_VARIANT, XML, the CLR types: text in pieces
                }
                if (bytes == 0 || !mayBind) {
                    // Read in pieces; the form stays (bytes or text).
                    if (slot.Form != OdbcCell::Form::Bytes) slot.Form = OdbcCell::Form::Text;
                    slot.CType = slot.Form == OdbcCell::Form::Bytes ? SQL_C_BINARY : SQL_C_WCHAR;
                    if (!(extensions & SQL_GD_ANY_COLUMN)) mayBind = false;
                    continue;
                }
                slot.Buffer.assign((static_cast<size_t>(bytes) + 7) / 8, 0);
                slot.Length = bytes;
                if (!SQL_SUCCEEDED(SQLBindCol(Stmt.Handle, static_cast<SQLUSMALLINT>(c), slot.CType,
                                              slot.Buffer.data(), slot.Length, &slot.Indicator)))
                    Fail(u"A column cannot be bound.", SQL_HANDLE_STMT, Stmt.Handle);
                slot.Bound = true;
            }
        }

        [[noreturn]] static void Truncated(SQLSMALLINT column) {
            CString what;
            what.Format(u"A value of column %d came longer than the column's size; it is not read cut.",
                        static_cast<int>(column));
            // Told as the driver tells a value cut (01004), so that the
            // failure's report names it.
            throw OdbcError(what, {OdbcDiagnostic{"01004", 0, what}});
        }

        std::vector<Slot> Slots;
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
        if (!ReadText(stmt, column, value)) return std::nullopt;
        return CString(std::move(value));
    }

    // A value as text in pieces; false for NULL.
    static bool ReadText(SQLHSTMT stmt, SQLSMALLINT column, std::u16string& value) {
        value.clear();
        // Room for an even number of characters before the terminator: a
        // binary value comes as hex digits, and a piece of an odd count
        // would be cut a digit short, losing the rest of the value.
        char16_t buffer[2049];
        for (;;) {
            SQLLEN indicator = 0;
            SQLRETURN rc = SQLGetData(stmt, column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
            if (rc == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(rc)) Fail(u"Reading a value failed.", SQL_HANDLE_STMT, stmt);
            if (indicator == SQL_NULL_DATA) return false;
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
        return true;
    }

    // A binary value's bytes in pieces; false for NULL.
    static bool ReadBytes(SQLHSTMT stmt, SQLSMALLINT column, std::vector<unsigned char>& value) {
        value.clear();
        unsigned char buffer[8192];
        for (;;) {
            SQLLEN indicator = 0;
            SQLRETURN rc = SQLGetData(stmt, column, SQL_C_BINARY, buffer, sizeof buffer, &indicator);
            if (rc == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(rc)) Fail(u"Reading a value failed.", SQL_HANDLE_STMT, stmt);
            if (indicator == SQL_NULL_DATA) return false;
            // Bytes have no terminator: a piece fills the buffer unless it
            // is the last.
            const size_t bytes = (indicator == SQL_NO_TOTAL || indicator > static_cast<SQLLEN>(sizeof buffer))
                                     ? sizeof buffer
                                     : static_cast<size_t>(indicator);
            value.insert(value.end(), buffer, buffer + bytes);
            if (rc == SQL_SUCCESS) break;
        }
        return true;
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

bool OdbcCursor::FetchCells(OdbcCells& cells) {
    OdbcRow row;
    if (!Fetch(row)) return false;
    cells.resize(row.size());
    for (size_t i = 0; i < row.size(); ++i) {
        cells[i].Kind = row[i] ? OdbcCell::Form::Text : OdbcCell::Form::Null;
        if (row[i]) cells[i].Text.assign(row[i]->GetString(), static_cast<size_t>(row[i]->GetLength()));
    }
    return true;
}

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
