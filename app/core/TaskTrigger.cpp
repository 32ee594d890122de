// TaskTrigger: the text form of a trigger and its validity check (see the
// header for the form and what each refuses).
#include "TaskTrigger.h"

#include "Calendar.h"

#include <QList>

#include <limits>

namespace quillon {

namespace {

// One row per field: its key in the text form, where it lives, its width.
struct Field {
    // The key is both the line's name in the text form and the member it fills; keys must be
    // unique, since reading takes the first row that matches.
    const char* key;
    // Exactly one of narrow and wide is set in each row, and that choice decides the field's width
    // (16 or 32 bits) and its largest readable value.
    std::uint16_t TaskTrigger::*narrow;
    std::uint32_t TaskTrigger::*wide;
};

// The order of the rows is the order WriteTaskTrigger writes the lines, and a row's index is its
// slot in ReadTaskTrigger's seen[] array.
const Field kFields[] = {
    {"TriggerType", &TaskTrigger::TriggerType, nullptr},
    {"wBeginYear", &TaskTrigger::wBeginYear, nullptr},
    {"wBeginMonth", &TaskTrigger::wBeginMonth, nullptr},
    {"wBeginDay", &TaskTrigger::wBeginDay, nullptr},
    {"wEndYear", &TaskTrigger::wEndYear, nullptr},
    {"wEndMonth", &TaskTrigger::wEndMonth, nullptr},
    {"wEndDay", &TaskTrigger::wEndDay, nullptr},
    {"wStartHour", &TaskTrigger::wStartHour, nullptr},
    {"wStartMinute", &TaskTrigger::wStartMinute, nullptr},
    {"MinutesDuration", nullptr, &TaskTrigger::MinutesDuration},
    {"MinutesInterval", nullptr, &TaskTrigger::MinutesInterval},
    {"rgFlags", nullptr, &TaskTrigger::rgFlags},
    {"DaysInterval", &TaskTrigger::DaysInterval, nullptr},
    {"WeeksInterval", &TaskTrigger::WeeksInterval, nullptr},
    {"rgfDaysOfTheWeek", &TaskTrigger::rgfDaysOfTheWeek, nullptr},
    {"rgfDays", nullptr, &TaskTrigger::rgfDays},
    {"rgfMonths", &TaskTrigger::rgfMonths, nullptr},
    {"wWhichWeek", &TaskTrigger::wWhichWeek, nullptr},
};
// Bits 0 to 6, Sunday to Saturday; higher bits of rgfDaysOfTheWeek do not count as a chosen day.
constexpr std::uint16_t kAllWeekdays = 0x7F;
// A value with only bit 31 set counts as no day chosen.
constexpr std::uint32_t kAllMonthDays = 0x7FFFFFFF; // days 1 to 31

// Sizes the seen[] array of ReadTaskTrigger, one flag per row.
constexpr int kFieldCount = static_cast<int>(sizeof(kFields) / sizeof(kFields[0]));

// A plain decimal number (digits only, no sign, blank or leading "+") that
// fits `max`.
bool ReadNumber(const QByteArray& text, std::uint64_t max, std::uint64_t& value) {
    // Ten digits bound v below 10^10, so the uint64 cannot overflow before the max check;
    // "4294967296" passes here and fails against the 32-bit max.
    if (text.isEmpty() || text.size() > 10) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        // Refuses signs, blanks and hex, so "+5", " 5" and "-1" all fail.
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > max) return false;
    value = v;
    return true;
}

// Year 0 and day 0 are refused; the upper bound of the day comes from base::daysInMonth for that
// year and month.
bool RealDate(unsigned year, unsigned month, unsigned day) {
    return year >= 1 && day >= 1 && static_cast<int>(day) <= base::daysInMonth(year, static_cast<int>(month));
}

} // namespace

// Writes every field, zeros included, one LF-ended line each, so the text always ends with a line
// end.
QByteArray WriteTaskTrigger(const TaskTrigger& trigger) {
    QByteArray out;
    for (const Field& f : kFields) {
        const std::uint64_t v = f.narrow ? trigger.*f.narrow : trigger.*f.wide;
        out += f.key;
        out += '=';
        out += QByteArray::number(static_cast<qulonglong>(v));
        out += '\n';
    }
    return out;
}

// Fills a local record so that `trigger` changes only when the whole text has been read.
bool ReadTaskTrigger(const QByteArray& text, TaskTrigger& trigger, QString& why) {
    TaskTrigger read;
    bool seen[kFieldCount] = {};
    QList<QByteArray> lines = text.split('\n');
    // The text ends with a line end, which leaves one empty piece.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    // Counted from 1 for the messages in `why`.
    int lineNumber = 0;
    for (QByteArray line : lines) {
        ++lineNumber;
        // Accepts CRLF line ends.
        if (line.endsWith('\r')) line.chop(1);
        // The key ends at the first "="; anything after it is the value, which must then be
        // digits.
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) {
            why = QStringLiteral("line %1 has no \"=\"").arg(lineNumber);
            return false;
        }
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        int i = 0;
        while (i < kFieldCount && key != kFields[i].key)
            ++i;
        if (i == kFieldCount) {
            why = QStringLiteral("line %1: unknown key \"%2\"").arg(lineNumber).arg(QString::fromUtf8(key));
            return false;
        }
        // A repeated key is refused even when both lines give the same value.
        if (seen[i]) {
            why = QStringLiteral("line %1: \"%2\" appears twice").arg(lineNumber).arg(QString::fromUtf8(key));
            return false;
        }
        seen[i] = true;
        const Field& f = kFields[i];
        // 65535 for a 16-bit field, 4294967295 for a 32-bit one.
        const std::uint64_t max =
            f.narrow ? std::numeric_limits<std::uint16_t>::max() : std::numeric_limits<std::uint32_t>::max();
        std::uint64_t v = 0;
        if (!ReadNumber(value, max, v)) {
            why = QStringLiteral("line %1: \"%2\" is not a number from 0 to %3")
                      .arg(lineNumber)
                      .arg(QString::fromUtf8(value))
                      .arg(max);
            return false;
        }
        // v was checked against the field's max, so the narrowing cast keeps the value.
        if (f.narrow)
            read.*f.narrow = static_cast<std::uint16_t>(v);
        else
            read.*f.wide = static_cast<std::uint32_t>(v);
    }
    // Runs after every line is read; empty text reports the first row, "TriggerType", as missing.
    for (int i = 0; i < kFieldCount; ++i) {
        if (!seen[i]) {
            why = QStringLiteral("\"%1\" is missing").arg(QString::fromLatin1(kFields[i].key));
            return false;
        }
    }
    trigger = read;
    return true;
}

bool ValidateTaskTrigger(const TaskTrigger& t, QString& why) {
    // Any kind value above 7 is refused.
    if (t.TriggerType > TASK_EVENT_TRIGGER_AT_LOGON) {
        why = QStringLiteral("unknown kind %1").arg(t.TriggerType);
        return false;
    }
    // Idle, system start and logon triggers pass without their dates, time or intervals being
    // checked.
    if (t.TriggerType >= TASK_EVENT_TRIGGER_ON_IDLE) return true; // no schedule fields of their own
    if (!RealDate(t.wBeginYear, t.wBeginMonth, t.wBeginDay)) {
        why = QStringLiteral("the begin date is not a date");
        return false;
    }
    // The end fields are looked at only with this flag; without it they may hold anything.
    if (t.rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE) {
        if (!RealDate(t.wEndYear, t.wEndMonth, t.wEndDay)) {
            why = QStringLiteral("the end date is not a date");
            return false;
        }
        // Comparing day counts orders the dates across months and years.
        if (base::daysFromCivil(t.wEndYear, t.wEndMonth, t.wEndDay) <
            base::daysFromCivil(t.wBeginYear, t.wBeginMonth, t.wBeginDay)) {
            why = QStringLiteral("the end date is before the begin date");
            return false;
        }
    }
    if (t.wStartHour > 23 || t.wStartMinute > 59) {
        why = QStringLiteral("the start time is not a time of day");
        return false;
    }
    // With interval 30 and duration 20 this fails; an interval of 0 lets the duration be anything
    // up to the maximum.
    if (t.MinutesInterval != 0 && t.MinutesDuration < t.MinutesInterval) {
        why = QStringLiteral("the duration is shorter than the interval");
        return false;
    }
    if (t.MinutesDuration > kMaxMinutesDuration) {
        why = QStringLiteral("the duration is longer than %1 minutes").arg(kMaxMinutesDuration);
        return false;
    }
    const auto kind = t.TriggerType;
    if (kind == TASK_TIME_TRIGGER_DAILY && t.DaysInterval == 0) {
        why = QStringLiteral("the interval of days is 0");
        return false;
    }
    if (kind == TASK_TIME_TRIGGER_WEEKLY && t.WeeksInterval == 0) {
        why = QStringLiteral("the interval of weeks is 0");
        return false;
    }
    if (kind == TASK_TIME_TRIGGER_MONTHLYDOW &&
        (t.wWhichWeek < TASK_FIRST_WEEK || t.wWhichWeek > TASK_LAST_WEEK)) {
        why = QStringLiteral("the week of the month is not 1 to 5");
        return false;
    }
    // Both weekly and day-of-week monthly triggers need at least one of bits 0 to 6.
    if ((kind == TASK_TIME_TRIGGER_WEEKLY || kind == TASK_TIME_TRIGGER_MONTHLYDOW) &&
        (t.rgfDaysOfTheWeek & kAllWeekdays) == 0) {
        why = QStringLiteral("no day of the week is chosen");
        return false;
    }
    if (kind == TASK_TIME_TRIGGER_MONTHLYDATE && (t.rgfDays & kAllMonthDays) == 0) {
        why = QStringLiteral("no day of the month is chosen");
        return false;
    }
    // Only the low 12 bits count as months.
    if ((kind == TASK_TIME_TRIGGER_MONTHLYDATE || kind == TASK_TIME_TRIGGER_MONTHLYDOW) &&
        (t.rgfMonths & TASK_ALL_MONTHS) == 0) {
        why = QStringLiteral("no month is chosen");
        return false;
    }
    return true;
}

} // namespace quillon
