/* An ODBC driver for the session's tests, loaded by path through the driver
 * manager: it answers a batch the way a server's driver may where the local
 * test server's driver does not, with SQL_NO_DATA for the first statement
 * (it touched no row) and the later results behind it. A text holding
 * "fails" has a second statement that fails (SQLSTATE 23000, native 2627);
 * any other text has a second statement that counts 2 rows. */
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <stdlib.h>
#include <string.h>

/* Each statement handle's state: SQLExecDirectW resets it, SQLMoreResults moves it on, and
   SQLRowCount and the diagnostic calls read it. SQLAllocHandle zeroes it with calloc. */
typedef struct {
    int fails; /* the second statement fails */
    int step;  /* 0: the first statement's result; 1: the second's */
    int error; /* the current result is a failure */
} Statement;

/* Looks for word as a plain, case-sensitive run of characters, comparing each wide unit with one
   ASCII byte of word. With SQL_NTS the length is counted up to the terminator first. For example,
   "x fails" has length 7 and n = 5, so i runs from 0 to 2 and the match is found at i = 2. */
static int Holds(const SQLWCHAR* text, SQLINTEGER length, const char* word) {
    size_t n = strlen(word);
    if (length == SQL_NTS)
        for (length = 0; text[length]; ++length) {
        }
    for (SQLINTEGER i = 0; i + (SQLINTEGER)n <= length; ++i) {
        size_t k = 0;
        while (k < n && text[i + k] == (SQLWCHAR)word[k])
            ++k;
        if (k == n) return 1;
    }
    return 0;
}

/* A statement handle gets a zeroed Statement. Every other handle type gets 16 zeroed bytes that no
   function here reads. A failed calloc leaves *output null and returns SQL_ERROR. */
SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    (void)input;
    *output = calloc(1, type == SQL_HANDLE_STMT ? sizeof(Statement) : 16);
    return *output ? SQL_SUCCESS : SQL_ERROR;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    (void)type;
    free(handle);
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT handle, SQLUSMALLINT option) {
    (void)handle;
    (void)option;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    (void)handle;
    (void)attribute;
    (void)value;
    (void)length;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                                     SQLINTEGER length) {
    (void)handle;
    (void)attribute;
    (void)value;
    (void)length;
    return SQL_SUCCESS;
}

/* Connects to nothing and never reads the connection text. A caller's output buffer gets an empty
   string. */
SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC handle, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength,
                                    SQLWCHAR* out, SQLSMALLINT outLength, SQLSMALLINT* outWritten,
                                    SQLUSMALLINT completion) {
    (void)handle;
    (void)window;
    (void)in;
    (void)inLength;
    (void)completion;
    if (out && outLength > 0) out[0] = 0;
    if (outWritten) *outWritten = 0;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC handle) {
    (void)handle;
    return SQL_SUCCESS;
}

/* Every info request is answered with zeroed bytes and a written length of 0. */
SQLRETURN SQL_API SQLGetInfoW(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT length,
                              SQLSMALLINT* written) {
    (void)handle;
    (void)type;
    if (value && length > 0) memset(value, 0, (size_t)length);
    if (written) *written = 0;
    return SQL_SUCCESS;
}

/* Resets the handle so a reused one starts again at the first result. It then reports SQL_NO_DATA
   for the first statement, as a batch whose first statement touched no row. */
SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length) {
    Statement* statement = (Statement*)handle;
    statement->fails = Holds(text, length, "fails");
    statement->step = 0;
    statement->error = 0;
    return SQL_NO_DATA;
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT handle) {
    Statement* statement = (Statement*)handle;
    /* The flag is cleared on each call, so a failure is reported only for its own result. */
    statement->error = 0;
    /* Step 1 is the second statement. The next call reaches step 2 and ends the batch with
       SQL_NO_DATA. */
    if (++statement->step > 1) return SQL_NO_DATA;
    if (statement->fails) {
        statement->error = 1;
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT handle, SQLSMALLINT* columns) {
    (void)handle;
    *columns = 0;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT handle, SQLLEN* count) {
    const Statement* statement = (const Statement*)handle;
    *count = statement->error ? -1 : statement->step == 0 ? 0 : 2;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
                                 SQLINTEGER* native, SQLWCHAR* text, SQLSMALLINT length,
                                 SQLSMALLINT* written) {
    static const char kState[] = "23000";
    static const char kText[] = "duplicate key";
    /* Only record 1 of a failed statement has a diagnostic. The state copy takes 6 units,
       terminator included. The text is cut to length - 1 units and terminated, while written still
       gives its full length of 13. */
    if (type != SQL_HANDLE_STMT || record != 1 || !((const Statement*)handle)->error) return SQL_NO_DATA;
    for (int i = 0; i < 6; ++i)
        state[i] = (SQLWCHAR)kState[i];
    *native = 2627;
    SQLSMALLINT i = 0;
    for (; text && i + 1 < length && kText[i]; ++i)
        text[i] = (SQLWCHAR)kText[i];
    if (text && length > 0) text[i] = 0;
    if (written) *written = (SQLSMALLINT)strlen(kText);
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                   SQLPOINTER value, SQLSMALLINT length, SQLSMALLINT* written) {
    (void)record;
    (void)length;
    /* Only SQL_DIAG_NUMBER is answered: 1 record after a failure, otherwise 0. */
    if (field != SQL_DIAG_NUMBER) return SQL_ERROR;
    *(SQLINTEGER*)value = type == SQL_HANDLE_STMT && ((const Statement*)handle)->error ? 1 : 0;
    if (written) *written = sizeof(SQLINTEGER);
    return SQL_SUCCESS;
}
