// The MS Access driver's exception (see CTLAccessException.h).
#include "CTLAccessException.h"

#include "TesselAccess.h"

namespace {

// The text id of each of the driver's own error numbers.
struct NumberText {
    int number;
    unsigned int textId;
};
// Searched linearly by the constructor; numbers not listed here (-48, -2, 6) fall through to the
// id fallback.
constexpr NumberText kNumberTexts[] = {
    {ACCESS_ERR_UNKNOWN, IDS_ACCESS_UNKNOWN_ERROR},
    {ACCESS_ERR_NO_OBJECT, IDS_ACCESS_NO_MEMORY},
    {ACCESS_ERR_ENGINE_INIT, IDS_ACCESS_ENGINE_INIT},
    {ACCESS_ERR_DELETE_DATABASE, IDS_ACCESS_DELETE_DATABASE},
    {ACCESS_ERR_NO_FIELDS, IDS_ACCESS_NO_FIELDS},
    {ACCESS_ERR_AUTOINCREMENT, IDS_ACCESS_AUTOINCREMENT},
    {ACCESS_ERR_WRONG_ENGINE, IDS_ACCESS_WRONG_ENGINE},
};

} // namespace

CTLAccessException::CTLAccessException(int number) : Number(number) {
    for (const NumberText& entry : kNumberTexts) {
        if (entry.number == number) {
            // The first matching entry wins; for example -3 gives the no-object text.
            Message = LoadAccessString(entry.textId);
            return;
        }
    }
    // Negative numbers are no text ids.
    if (number > 0) Message = LoadAccessString(static_cast<unsigned int>(number));
}

CTLAccessException CTLAccessException::FromFrameworkError() {
    // The protected constructor skips the table lookup, so the message stays empty and the user
    // text must come from the details.
    return CTLAccessException(ACCESS_ERR_FRAMEWORK, CString());
}

CTLAccessException CTLAccessException::FromEngineError(const CString& description) {
    return CTLAccessException(ACCESS_ERR_ENGINE, description);
}

CTLAccessException CTLAccessException::FromValueError(const CString& field, const CString& why) {
    CString message;
    // The format takes the field name first, then the reason.
    message.Format(LoadAccessString(IDS_ACCESS_BAD_VALUE).GetString(), field, why);
    return CTLAccessException(ACCESS_ERR_BAD_VALUE, message);
}

void CTLAccessException::DoMessageBox(HWND parent) {
    tl::MessageBox(parent, GetErrMessage(), TLAccessGetVer(), tl::MB_ICONERROR | tl::MB_OK);
}

int CTLAccessException::GetErrCode() {
    // The code of the first detail, or -1 when the list is empty.
    return Details.empty() ? -1 : Details.front().code;
}

CString CTLAccessException::GetErrString() {
    // For -2 the details stand in for the empty message: their texts joined with CRLF, with none
    // before the first; no details give an empty string.
    if (Number != ACCESS_ERR_FRAMEWORK) return Message;
    CString text;
    for (size_t i = 0; i < Details.size(); ++i) {
        if (i) text += u"\r\n";
        text += Details[i].text;
    }
    return text;
}

CString CTLAccessException::GetErrMessage() {
    CString text;
    if (Number != ACCESS_ERR_FRAMEWORK) {
        // Every other number wraps its single message in the general error format.
        text.Format(LoadAccessString(IDS_ACCESS_ERROR).GetString(), Message);
        return text;
    }
    const CString lineFormat = LoadAccessString(IDS_ACCESS_ERROR_DETAIL);
    for (size_t i = 0; i < Details.size(); ++i) {
        CString line;
        // One line per detail with its code and text; two details give two lines separated by a
        // single CRLF.
        line.Format(lineFormat.GetString(), Details[i].code, Details[i].text);
        if (i) text += u"\r\n";
        text += line;
    }
    return text;
}
