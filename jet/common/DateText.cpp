// The date-text reader (see DateText.h): one scanner, the strict and the
// lenient grammar, one check of the parts.
// Relies on: base/Calendar.h.
#include "common/DateText.h"

#include "Calendar.h"

namespace jet {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

struct Scanner {
    std::string_view s;
    std::size_t i = 0;

    bool atEnd() const { return i >= s.size(); }
    char peek() const { return i < s.size() ? s[i] : '\0'; }
    void skipSpace() {
        while (i < s.size() && isSpace(s[i]))
            ++i;
    }
    // Up to maxDigits digits, at least minDigits; with `whole`, a digit may
    // not follow them.
    bool number(int& out, std::size_t minDigits, std::size_t maxDigits, bool whole) {
        const std::size_t start = i;
        int v = 0;
        while (i < s.size() && i - start < maxDigits && isDigit(s[i]))
            v = v * 10 + (s[i++] - '0');
        if (i - start < minDigits || (whole && i < s.size() && isDigit(s[i]))) {
            i = start;
            return false;
        }
        out = v;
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
        return atEnd();
    }
};

// "H:MM[:SS[.f{1,7}]]".
bool strictTime(Scanner& sc, DateTextParts& p) {
    if (!sc.number(p.hour, 1, 2, true) || !sc.ch(':') || !sc.number(p.minute, 2, 2, true)) return false;
    if (sc.ch(':')) {
        if (!sc.number(p.second, 2, 2, true)) return false;
        if (sc.ch('.')) {
            const std::size_t start = sc.i;
            int f = 0;
            if (!sc.number(f, 1, 7, true)) return false;
            for (std::size_t k = sc.i - start; k < 7; ++k)
                f *= 10;
            p.fraction = static_cast<std::uint32_t>(f);
        }
    }
    return true;
}

std::optional<DateTextParts> readStrict(std::string_view t) {
    Scanner sc{t};
    DateTextParts p;
    bool needTime = true;
    int year = 0;
    if (sc.number(year, 4, 4, true) && (sc.peek() == '-' || sc.peek() == '/')) {
        const char separator = t[sc.i++];
        if (!sc.number(p.month, 1, 2, true) || !sc.ch(separator) || !sc.number(p.day, 1, 2, true))
            return std::nullopt;
        p.year = year;
        p.hasDate = true;
        needTime = !sc.atEnd();
        if (needTime) {
            if (!sc.ch(' ') && !sc.ch('T')) return std::nullopt;
            while (sc.ch(' ')) {
            }
        }
    } else {
        sc.i = 0;
    }
    if (needTime && !strictTime(sc, p)) return std::nullopt;
    if (!sc.atEnd()) return std::nullopt;
    return p;
}

// "H:M[:S]" then an optional AM/PM (blanks before it allowed).
bool lenientTime(Scanner& sc, DateTextParts& p) {
    int h = 0, mi = 0, se = 0;
    if (!sc.number(h, 1, 2, false) || !sc.ch(':') || !sc.number(mi, 1, 2, false)) return false;
    if (sc.ch(':') && !sc.number(se, 1, 2, false)) return false;
    sc.skipSpace();
    const char a = upperAscii(sc.peek());
    const char m = sc.i + 1 < sc.s.size() ? upperAscii(sc.s[sc.i + 1]) : '\0';
    if ((a == 'A' || a == 'P') && m == 'M') {
        if (h < 1 || h > 12) return false;
        if (a == 'P' && h != 12) h += 12;
        if (a == 'A' && h == 12) h = 0;
        sc.i += 2;
    }
    p.hour = h;
    p.minute = mi;
    p.second = se;
    return true;
}

int expandYear(int y, std::size_t digits) {
    if (digits <= 2) return y < 30 ? 2000 + y : 1900 + y;
    return y;
}

std::optional<DateTextParts> readLenient(std::string_view text) {
    Scanner sc{text};
    DateTextParts p;
    sc.skipSpace();
    const std::size_t start = sc.i;
    int a = 0, b = 0, c = 0;
    if (!sc.number(a, 1, 4, false)) return std::nullopt;
    const std::size_t aDigits = sc.i - start;
    if (sc.peek() == ':') {
        sc.i = start; // a time alone
        if (!lenientTime(sc, p) || !sc.done()) return std::nullopt;
        return p;
    }
    if (sc.ch('-') || (aDigits == 4 && sc.ch('/'))) {
        const char sep = text[sc.i - 1];
        if (aDigits != 4 || !sc.number(b, 1, 2, false) || !sc.ch(sep) || !sc.number(c, 1, 2, false))
            return std::nullopt;
        p.year = a;
        p.month = b;
        p.day = c;
    } else if (sc.ch('/')) {
        // m/d/yyyy, the order Access reads #...# constants in.
        if (!sc.number(b, 1, 2, false) || !sc.ch('/')) return std::nullopt;
        const std::size_t yStart = sc.i;
        if (!sc.number(c, 1, 4, false)) return std::nullopt;
        p.year = expandYear(c, sc.i - yStart);
        p.month = a;
        p.day = b;
    } else {
        return std::nullopt;
    }
    p.hasDate = true;
    if (!sc.done()) {
        if (!isSpace(text[sc.i - 1]) && text[sc.i] != 'T') return std::nullopt;
        sc.ch('T');
        sc.skipSpace();
        if (!lenientTime(sc, p) || !sc.done()) return std::nullopt;
    }
    return p;
}

} // namespace

std::optional<DateTextParts> readDateText(std::string_view text, bool strict) {
    std::optional<DateTextParts> p = strict ? readStrict(text) : readLenient(text);
    if (!p) return std::nullopt;
    if (p->month < 1 || p->month > 12 || p->day < 1 || p->day > base::daysInMonth(p->year, p->month))
        return std::nullopt;
    if (p->hour > 23 || p->minute > 59 || p->second > 59) return std::nullopt;
    return p;
}

} // namespace jet
