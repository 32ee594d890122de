// Date constants of the SQL dialect (#...#, also dates given as text) and
// the straight time line dates are compared on (see SqlParser.h).
// Relies on: the date-text reader (DateText.h, lenient) and the calendar.
#include "sql/SqlParser.h"

#include "common/DateText.h"
#include "common/ValueText.h"

#include <cmath>

namespace jet {

long double linearDays(const DateTime& d) {
    return base::oleToLinear(static_cast<long double>(d.days));
}

DateTime fromLinearDays(long double days) {
    return DateTime{static_cast<double>(base::linearToOle(days))};
}

bool parseDateText(std::string_view text, DateTime& out) {
    const std::optional<DateTextParts> p = readDateText(text, false);
    if (!p || p->year < 100 || p->year > 9999) return false;
    const std::int64_t days =
        daysFromCivil(p->year, static_cast<unsigned>(p->month), static_cast<unsigned>(p->day)) - kOleEpoch;
    const double fraction = static_cast<double>(p->secondsOfDay()) / 86400.0;
    out = fromLinearDays(static_cast<long double>(days) + fraction);
    return true;
}

} // namespace jet
