// The engine's date-text reader (see DateText.h) on the system's one reader
// of date texts.
// Relies on: base/DateTextReader.h.
#include "common/DateText.h"

#include "DateTextReader.h"

namespace jet {

std::optional<DateTextParts> readDateText(std::string_view text, bool strict) {
    std::optional<DateTextParts> p =
        base::readDateText(text, strict ? base::DateTextForm::Iso : base::DateTextForm::Loose);
    // Dates and times of the engine have no zone and keep 100 ns.
    if (!p || !base::validDateParts(*p) || p->hasZone || p->fractionDigits > 7) return std::nullopt;
    if (!p->hasDate) {
        p->year = 1899;
        p->month = 12;
        p->day = 30;
    }
    return p;
}

} // namespace jet
