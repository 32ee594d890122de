// OdbcSession: the seam between the SQL Server drivers and ODBC. Everything
// the drivers send to a server goes through one session: a connection text,
// statements with text (or byte) parameters, and the rows they return, read
// whole, or one at a time from a cursor that keeps its statement open.
//
// Relies on CString only; the real session (OdbcSession.cpp) uses unixODBC's
// wide calls with one environment per process, and tests replace it through
// SetOdbcSessionMaker with a scripted fake. Failures are thrown as
// OdbcError with the driver's diagnostics (SQLSTATE, native code, text).
// A session is used by one thread at a time; different sessions may be used
// on different threads.
#pragma once

#include "CString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mssql {

// A value as text; std::nullopt is NULL.
using OdbcValue = std::optional<CString>;
using OdbcRow = std::vector<OdbcValue>;

// A parameter: text (NULL for nullopt), or bytes (NULL for nullopt) when
// Binary is set, bound as VARBINARY so no text form of the bytes is ever
// needed on the server.
struct OdbcParameter {
    OdbcValue Text;
    bool Binary = false;
    std::optional<std::vector<unsigned char>> Bytes;
};

// The bytes as "0x" and two upper-case hex digits each.
CString HexText(const std::vector<unsigned char>& bytes);

struct OdbcDiagnostic {
    std::string SqlState;
    int Native = 0;
    CString Text;
};

class OdbcError : public std::runtime_error {
public:
    OdbcError(const CString& what, std::vector<OdbcDiagnostic> diagnostics)
        : std::runtime_error(what.ToUtf8()), What(what), Diagnostics(std::move(diagnostics)) {}
    CString What;
    std::vector<OdbcDiagnostic> Diagnostics;
};

// The first result set that has columns, read whole, and the row count of
// the last statement that reported one (-1 when none did).
struct OdbcResult {
    std::vector<CString> Columns;
    std::vector<OdbcRow> Rows;
    std::int64_t RowCount = -1;
};

// One value of a row as FetchCells hands it over, in the form that costs
// least to take over: a text (the server's text of the value, as Fetch
// gives it), the bytes of a binary value, or the double of a FLOAT or REAL
// (a REAL's float widened, so exactly the stored number). A row's cells are
// reused from row to row, so their storage is made once.
struct OdbcCell {
    enum class Form : unsigned char { Null, Text, Bytes, Double };
    Form Kind = Form::Null;
    std::u16string Text;
    std::vector<unsigned char> Bytes;
    double Number = 0;
};
using OdbcCells = std::vector<OdbcCell>;

// Rows of one statement fetched one at a time; the statement stays open on
// its session until the cursor is destroyed, so that session runs nothing
// else meanwhile.
class OdbcCursor {
public:
    virtual ~OdbcCursor() = default;
    // The next row; false after the last.
    virtual bool Fetch(OdbcRow& row) = 0;
    // The next row as cells; false after the last. A cursor that has no
    // other forms gives Fetch's texts. Fetch and FetchCells are not mixed
    // on one cursor.
    virtual bool FetchCells(OdbcCells& cells);
};

class OdbcSession {
public:
    virtual ~OdbcSession() = default;
    // Opens the connection; the text carries the password, so it is never
    // part of an error.
    virtual void Connect(const CString& connectionText) = 0;
    // Runs one batch with '?' markers bound to the parameters in order (as
    // wide text, NULL for nullopt).
    virtual OdbcResult Run(const CString& sql, const std::vector<OdbcValue>& parameters = {}) = 0;
    // The same with byte parameters. A session that binds text only (a
    // test's) gets the bytes as HexText.
    virtual OdbcResult RunParameters(const CString& sql, const std::vector<OdbcParameter>& parameters);
    // A cursor over the rows of one statement. A session without live
    // statements (a test's) runs it whole and serves the rows from memory.
    virtual std::unique_ptr<OdbcCursor> Open(const CString& sql,
                                             const std::vector<OdbcParameter>& parameters);
    // The driver's own version text ("01.03.0017"), empty when unknown.
    virtual CString DriverVersion() { return CString(); }
    // The server's version ("12.00.2000") and the current database as the
    // server announced them when the session logged in and as the driver
    // keeps them since; false when the driver does not tell (a test's
    // session), and the caller asks the server.
    virtual bool LoginFacts(CString& version, CString& database) {
        (void)version;
        (void)database;
        return false;
    }
};

using OdbcSessionMaker = std::function<std::unique_ptr<OdbcSession>()>;

// A new unconnected session: unixODBC's, or the one a test installed.
std::unique_ptr<OdbcSession> NewOdbcSession();
// unixODBC's session whatever maker is installed, for a maker that wraps
// it (a bench recording what is sent).
std::unique_ptr<OdbcSession> NewUnixOdbcSession();
// Test seam: installs a maker (an empty one restores unixODBC); returns the
// previous one.
OdbcSessionMaker SetOdbcSessionMaker(OdbcSessionMaker maker);

} // namespace mssql
