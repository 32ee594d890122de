// Text between the model's CString and Qt's QString. Both hold UTF-16, so
// the code units pass unchanged (a lone surrogate too).
#pragma once

#include "CString.h"

#include <QString>

namespace quillon {

inline QString ToQString(const CString& s) {
    return QString::fromUtf16(s.str().data(), s.GetLength());
}

inline CString FromQString(const QString& s) {
    return CString(
        std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())));
}

} // namespace quillon
