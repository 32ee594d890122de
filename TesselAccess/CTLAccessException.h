// CTLAccessException: the one failure every operation of the MS Access
// driver throws, by value: an error number, a message and a list of detail
// entries.
//
// Numbers: -100 unknown (text 111), -48 an error of the Access engine's
// catalog or connection facade (message: its description), -3 a required
// object is missing (text 110), -2 another failure caught inside the driver
// (no message of its own; the user text is built from the details), and the
// driver's own numbers 1 to 6 (texts 120 to 125; 6 is a value that cannot
// be written into a field or into SQL, its message naming the field). Texts come from the
// driver's string table (TesselAccess.h), so they are empty while no texts
// are loaded. A value type: copies carry the number, message and details.
#pragma once

#include "CTLException.h"

#include <vector>

// The driver's own error numbers.
enum AccessErrorNumbers : int {
    ACCESS_ERR_UNKNOWN = -100,
    ACCESS_ERR_ENGINE = -48,
    ACCESS_ERR_NO_OBJECT = -3,
    ACCESS_ERR_FRAMEWORK = -2,
    ACCESS_ERR_ENGINE_INIT = 1,
    ACCESS_ERR_DELETE_DATABASE = 2,
    ACCESS_ERR_NO_FIELDS = 3,
    ACCESS_ERR_AUTOINCREMENT = 4,
    ACCESS_ERR_WRONG_ENGINE = 5,
    ACCESS_ERR_BAD_VALUE = 6,
};

class CTLAccessException : public CTLException {
public:
    struct Detail {
        int code = 0;
        CString text;
    };

    // The message is the text that belongs to the number (see above); a
    // number without a text of its own gives the text whose id equals it,
    // usually none.
    explicit CTLAccessException(int number);
    // Number -2 with an empty message: a failure the driver caught that has
    // no number of its own.
    static CTLAccessException FromFrameworkError();
    // Number -48 with the engine facade's description as message.
    static CTLAccessException FromEngineError(const CString& description);
    // Number 6: a value that field `field` cannot take or that cannot be
    // written into SQL, and why.
    static CTLAccessException FromValueError(const CString& field, const CString& why);

    CTLAccessException(const CTLAccessException& other) = default;
    CTLAccessException& operator=(const CTLAccessException& other) = default;

    // Shows GetErrMessage with TLAccessGetVer as caption, error icon, OK.
    void DoMessageBox(HWND parent) override;
    int GetErrNumber() override { return Number; }
    int GetErrCode() override;
    CString GetErrString() override;
    CString GetErrMessage() override;

    const std::vector<Detail>& GetDetails() const { return Details; }
    int GetDetailCount() const { return static_cast<int>(Details.size()); }

protected:
    CTLAccessException(int number, const CString& message) : Number(number), Message(message) {}

    int Number = 0;
    CString Message;
    std::vector<Detail> Details;
};
