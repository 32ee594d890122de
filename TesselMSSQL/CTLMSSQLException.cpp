// The drivers' exception (see CTLMSSQLException.h).
#include "CTLMSSQLException.h"

#include "MSSQLStringTable.h"

CTLMSSQLException::CTLMSSQLException(int number, const CString& detail,
                                     std::vector<mssql::OdbcDiagnostic> diagnostics)
    : Number(number), Message(LoadMSSQLString(number)), Diagnostics(std::move(diagnostics)) {
    if (!detail.IsEmpty()) Message += Message.IsEmpty() ? detail : u" " + detail;
}

int CTLMSSQLException::GetErrCode() {
    return Diagnostics.empty() ? -1 : Diagnostics[0].Native;
}

CString CTLMSSQLException::GetErrMessage() {
    CString text = Message;
    for (const auto& entry : Diagnostics) {
        CString line;
        line.Format(u"\n[%s] (%d) %s", entry.SqlState, entry.Native, entry.Text);
        text += line;
    }
    return text;
}

void CTLMSSQLException::DoMessageBox(HWND parent) {
    tl::MessageBox(parent, GetErrMessage(), LoadMSSQLString(IDS_MSSQL_CAPTION), tl::MB_OK | tl::MB_ICONERROR);
}

// FreeTDS reports a session the server ended by its own client error
// numbers (with SQLSTATE 01000 or HY000), before later calls get 08S01:
// 20004 a read failed, 20006 a write failed, 20017 the server closed the
// stream.
bool CTLMSSQLException::IsConnectionLost() {
    for (const auto& entry : Diagnostics) {
        if (entry.SqlState.compare(0, 2, "08") == 0) return true;
        const bool clientSide = entry.SqlState == "01000" || entry.SqlState == "HY000";
        if (clientSide && (entry.Native == 20004 || entry.Native == 20006 || entry.Native == 20017))
            return true;
    }
    return false;
}
