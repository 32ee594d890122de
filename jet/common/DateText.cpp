// The engine's date-text reader (see DateText.h) on the system's one reader
// of date texts.
// Relies on: base/DateTextReader.h.
#include "common/DateText.h"

#include "DateTextReader.h"

namespace jet {

std::optional<DateTextParts> readDateText(std::string_view text, bool strict) {
    const std::optional<base::DateTextParts> read =
        base::readDateText(text, strict ? base::DateTextForm::Iso : base::DateTextForm::Loose);
    if (!read || !base::validDateParts(*read)) return std::nullopt;
    // Dates and times of the engine have no zone and keep 100 ns.
    if (read->hasZone || read->fractionDigits > 7) return std::nullopt;
    DateTextParts p;
    if (read->hasDate) {
        p.hasDate = true;
        p.year = read->year;
        p.month = read->month;
        p.day = read->day;
    }
    p.hour = read->hour;
    p.minute = read->minute;
    p.second = read->second;
    p.fraction = read->fraction;
    return p;
}

} // namespace jet
