// The drivers' exception (see CTLMSSQLException.h).
#include "CTLMSSQLException.h"

#include "MSSQLTexts.h"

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
