// Date constants of the SQL dialect (#...#, also dates given as text) and
// the straight time line dates are compared on (see SqlParser.h).
// Relies on: the calendar (ValueText.h), SqlLexer (upper).
#include "sql/SqlParser.h"

#include "common/ValueText.h"
#include "sql/SqlLexer.h"

#include <cctype>
#include <cmath>

namespace jet {
namespace {

using sql::upper;

bool validDate(int y, int m, int d) {
    return y >= 100 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

struct Scanner {
    std::string_view s;
    std::size_t i = 0;
    void skipSpace() {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
    }
    bool number(int& out, int maxDigits) {
        std::size_t j = i;
        int v = 0;
        while (j < s.size() && j - i < static_cast<std::size_t>(maxDigits) &&
               std::isdigit(static_cast<unsigned char>(s[j])))
            v = v * 10 + (s[j++] - '0');
        if (j == i) return false;
        out = v;
        i = j;
        return true;
    }
    bool ch(char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool done() {
        skipSpace();
        return i >= s.size();
    }
};

int expandYear(int y, std::size_t digits) {
    if (digits <= 2) return y < 30 ? 2000 + y : 1900 + y;
    return y;
}

bool parseTime(Scanner& sc, double& fraction) {
    int h = 0, mi = 0, se = 0;
    if (!sc.number(h, 2) || !sc.ch(':') || !sc.number(mi, 2)) return false;
    if (sc.ch(':') && !sc.number(se, 2)) return false;
    sc.skipSpace();
    std::string rest = upper(sc.s.substr(sc.i));
    if (rest.rfind("AM", 0) == 0 || rest.rfind("PM", 0) == 0) {
        if (h < 1 || h > 12) return false;
        if (rest[0] == 'P' && h != 12) h += 12;
        if (rest[0] == 'A' && h == 12) h = 0;
        sc.i += 2;
    }
    if (h > 23 || mi > 59 || se > 59) return false;
    fraction = (h * 3600.0 + mi * 60.0 + se) / 86400.0;
    return true;
}

} // namespace

long double linearDays(const DateTime& d) {
    return base::oleToLinear(static_cast<long double>(d.days));
}

DateTime fromLinearDays(long double days) {
    return DateTime{static_cast<double>(base::linearToOle(days))};
}

bool parseDateText(std::string_view text, DateTime& out) {
    Scanner sc{text};
    sc.skipSpace();
    const std::size_t start = sc.i;
    int a = 0, b = 0, c = 0;
    double fraction = 0;
    long long days = 0;
    if (!sc.number(a, 4)) return false;
    const std::size_t aDigits = sc.i - start;
    if (sc.i < text.size() && text[sc.i] == ':') {
        sc.i = start; // time only: a time of day on 1899-12-30
        if (!parseTime(sc, fraction) || !sc.done()) return false;
        out = fromLinearDays(fraction);
        return true;
    }
    if (sc.ch('-') || (aDigits == 4 && sc.ch('/'))) {
        const char sep = text[sc.i - 1];
        if (aDigits != 4 || !sc.number(b, 2) || !sc.ch(sep) || !sc.number(c, 2)) return false;
        if (!validDate(a, b, c)) return false;
        days = daysFromCivil(a, static_cast<unsigned>(b), static_cast<unsigned>(c)) - kOleEpoch;
    } else if (sc.ch('/')) {
        // m/d/yyyy, the order Access reads #...# constants in.
        if (!sc.number(b, 2) || !sc.ch('/')) return false;
        const std::size_t yStart = sc.i;
        if (!sc.number(c, 4)) return false;
        c = expandYear(c, sc.i - yStart);
        if (!validDate(c, a, b)) return false;
        days = daysFromCivil(c, static_cast<unsigned>(a), static_cast<unsigned>(b)) - kOleEpoch;
    } else {
        return false;
    }
    if (!sc.done()) {
        if (!std::isspace(static_cast<unsigned char>(text[sc.i - 1])) && text[sc.i] != 'T') return false;
        sc.ch('T');
        sc.skipSpace();
        if (!parseTime(sc, fraction) || !sc.done()) return false;
    }
    out = fromLinearDays(static_cast<long double>(days) + fraction);
    return true;
}

} // namespace jet
