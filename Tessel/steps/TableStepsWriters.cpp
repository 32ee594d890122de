// The row writers of the engine's own steps (see TableSteps.h):
// insert (singly or into the slot's bulk batch), update and delete of one
// row through a destination recordset, each followed by its entries in the
// run's diff and undiff scripts; and the maps of field and key positions
// they work with.
//
// Relies on the engine's per-slot row state (touched only by the slot's
// thread) and its script appends (under the output lock). Failures: a
// driver exception of a write is reported (insert and update with the
// source row's key; a row of a bulk batch the database refused with the
// driver's naming of it) and gives 1, and the change the recordset still
// holds is cancelled. Of a bulk batch the rows the database refused are not
// stored and the others are; a batch whose write failed as a whole (a lost
// connection) is lost with the batches still in flight, and their counts
// are taken back. A script text a driver cannot give after an insert is
// ignored, after an update or a delete it fails the row.
#include "TableSteps.h"

#include "CTLDatabaseConnection.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLException.h"
#include "CTLField.h"
#include "CTLFieldInfo.h"
#include "CTLIndexInfo.h"
#include "CTLRecordset.h"
#include "CTLTable.h"
#include "CTLTableInfo.h"
#include "CTLVariant.h"
#include "CTesselCopy.h"

#include "Calendar.h"
#include "DateTextReader.h"
#include "DecimalText.h"
#include "GuidText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

// A minute in 100 ns units: the step of the server's SMALLDATETIME.
constexpr std::int64_t kMinuteUnits = 600000000;
constexpr std::int64_t kDayUnits = 24 * 60 * kMinuteUnits;

// a / b rounded down, for b > 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// A single-precision float type of either engine (a size in the name aside).
bool IsSingleType(CString type) {
    const int paren = type.Find(u'(');
    if (paren >= 0) type = type.Left(paren);
    type.Trim();
    return type.CompareNoCase(CString(u"SINGLE")) == 0 || type.CompareNoCase(CString(u"REAL")) == 0;
}

// The destination decimal a field's description names: DECIMAL or NUMERIC
// (a size written into the name, "DECIMAL(10,2)", included) with its
// precision as the length and its scale.
RowMaps::DecimalColumn DecimalOf(CTLFieldInfo& field) {
    RowMaps::DecimalColumn column;
    CString type = field.GetSQLType();
    const int paren = type.Find(u'(');
    if (paren >= 0) type = type.Left(paren);
    type.Trim();
    if (field.GetDBType() == DB_ACCESS && field.GetDataType() == DATATYPE_DATETIME) {
        column.name = field.GetName();
        column.toMillisecond = true;
        return column;
    }
    const bool server = field.GetDBType() == DB_MSSQL || field.GetDBType() == DB_AZURE;
    if (server && field.GetDataType() == DATATYPE_DATETIME && type.CompareNoCase(CString(u"DATETIME")) == 0) {
        column.name = field.GetName();
        column.toDatetimeTick = true;
        return column;
    }
    if (server && type.CompareNoCase(CString(u"SMALLDATETIME")) == 0) {
        column.name = field.GetName();
        column.dateStep = kMinuteUnits;
        return column;
    }
    if (server && type.CompareNoCase(CString(u"DATE")) == 0) {
        column.name = field.GetName();
        column.dateStep = kDayUnits;
        column.dateCut = true;
        return column;
    }
    const bool time = server && type.CompareNoCase(CString(u"TIME")) == 0;
    const bool zoned = server && type.CompareNoCase(CString(u"DATETIMEOFFSET")) == 0;
    if ((time || zoned || (server && type.CompareNoCase(CString(u"DATETIME2")) == 0)) &&
        field.GetSQLScale() >= 0 && field.GetSQLScale() < (time || zoned ? 8 : 7)) {
        column.name = field.GetName();
        column.timeOnly = time;
        column.zoned = zoned;
        column.dateDigits = field.GetSQLScale();
        column.dateStep = 1;
        for (int digit = column.dateDigits; digit < 7; ++digit)
            column.dateStep *= 10;
        return column;
    }
    column.tiesToEven = field.GetDBType() == DB_ACCESS;
    // Money keeps four decimals: 15 whole digits (MONEY, the Access
    // currency), 6 (SMALLMONEY).
    const bool smallMoney = server && type.CompareNoCase(CString(u"SMALLMONEY")) == 0;
    if (smallMoney || (server && type.CompareNoCase(CString(u"MONEY")) == 0) ||
        (field.GetDBType() == DB_ACCESS && type.CompareNoCase(CString(u"CURRENCY")) == 0)) {
        column.precision = smallMoney ? 10 : 19;
        column.scale = 4;
        column.typeName = type;
        column.typeName.MakeUpper();
        column.name = field.GetName();
        return column;
    }
    if (field.GetDBType() == DB_ACCESS && field.GetDataType() == DATATYPE_BOOLEAN) {
        column.name = field.GetName();
        column.noNull = true;
        return column;
    }
    if (type.CompareNoCase(CString(u"GUID")) == 0 || type.CompareNoCase(CString(u"UNIQUEIDENTIFIER")) == 0) {
        column.guid = true;
        return column;
    }
    if (IsSingleType(type)) {
        column.single = true;
        return column;
    }
    if (type.CompareNoCase(CString(u"DECIMAL")) != 0 && type.CompareNoCase(CString(u"NUMERIC")) != 0)
        return column;
    if (paren >= 0) {
        // The size in the name: "(precision,scale)" or "(precision)".
        const CString whole = field.GetSQLType();
        const std::u16string_view text(whole.str());
        int numbers[2] = {0, 0}, n = 0;
        for (std::size_t i = static_cast<std::size_t>(paren) + 1; i < text.size() && n < 2; ++i) {
            if (text[i] >= u'0' && text[i] <= u'9')
                numbers[n] = numbers[n] * 10 + (text[i] - u'0');
            else if (text[i] == u',')
                ++n;
            else if (text[i] == u')')
                break;
        }
        column.precision = numbers[0];
        column.scale = numbers[1];
    } else {
        column.precision = field.GetSQLLength();
        column.scale = field.HaveScale() ? field.GetSQLScale() : 0;
    }
    if (column.precision <= 0 || column.scale < 0 || column.scale > column.precision) return {};
    column.name = field.GetName();
    return column;
}

} // namespace

namespace {

// True when a date or time text carries a fraction of a second finer than
// the millisecond: a digit other than 0 past the third after a '.' that
// follows the time's first ':' ("2024-01-05 10:20:30.1234",
// "10:20:30.0005 +02:00").
template <typename Unit> bool HasSubMillisecond(std::basic_string_view<Unit> text) {
    const std::size_t colon = text.find(Unit(':'));
    if (colon == text.npos) return false;
    const std::size_t dot = text.find(Unit('.'), colon);
    if (dot == text.npos) return false;
    for (std::size_t at = dot + 1; at < text.size() && text[at] >= Unit('0') && text[at] <= Unit('9'); ++at)
        if (at > dot + 3 && text[at] != Unit('0')) return true;
    return false;
}

// True when the server's DATETIME, which keeps the second in 300 steps,
// holds the time of a date or time text as it is: its fraction (after a '.'
// that follows the time's first ':') is a whole number of milliseconds that
// DATETIME gives back as written (the last digit 0, 3 or 7: ".003" is the
// step 1/300 s, which the server shows so), or within 100 ns of a step, as
// a longer text of a DATETIME value is.
template <typename Unit> bool HeldByDatetime(std::basic_string_view<Unit> text) {
    const std::size_t colon = text.find(Unit(':'));
    if (colon == text.npos) return true;
    const std::size_t dot = text.find(Unit('.'), colon);
    if (dot == text.npos) return true;
    std::int64_t units = 0; // of 100 ns
    int digits = 0, third = 0;
    bool finer = false;
    for (std::size_t at = dot + 1; at < text.size() && text[at] >= Unit('0') && text[at] <= Unit('9'); ++at) {
        const int digit = static_cast<int>(text[at] - Unit('0'));
        if (++digits == 3) third = digit;
        if (digits > 3 && digit != 0) finer = true;
        if (digits <= 7) units = units * 10 + digit;
    }
    if (!finer) return third == 0 || third == 3 || third == 7;
    for (; digits < 7; ++digits)
        units *= 10;
    // A step is 10^7 / 300 units: the nearest one, and whether the text is
    // within a unit of it (both sides times 300).
    const std::int64_t step = (units * 3 + 50000) / 100000;
    return std::llabs(units * 3 - step * 100000) <= 3;
}

std::optional<std::int64_t> DateUnits(CTLVariant& value);

} // namespace

void NoteRounded(const RowMaps& maps, std::size_t i, CTLVariant* value) {
    if (i >= maps.decimals.size() || !value) return;
    const RowMaps::DecimalColumn& column = maps.decimals[i];
    if (column.noNull) {
        if (value->IsNull()) ++maps.rounded[i];
        return;
    }
    if (value->IsNull()) return;
    if (column.toMillisecond) {
        const int charset = value->GetCharset();
        const bool cut =
            charset == CHARSET_US_ASCII || charset == CHARSET_UTF8
                ? value->GetBytes() &&
                      HasSubMillisecond(std::string_view(reinterpret_cast<const char*>(value->GetBytes())))
                : value->GetWideText() && HasSubMillisecond(std::u16string_view(value->GetWideText()));
        if (cut) ++maps.rounded[i];
        return;
    }
    if (column.dateStep > 0) {
        const std::optional<std::int64_t> units = DateUnits(*value);
        if (units && (*units % column.dateStep != 0 ||
                      (column.timeOnly && FloorDiv(*units, kDayUnits) != base::kOleEpoch)))
            ++maps.rounded[i];
        return;
    }
    if (column.toDatetimeTick) {
        const int charset = value->GetCharset();
        const bool held =
            charset == CHARSET_US_ASCII || charset == CHARSET_UTF8
                ? !value->GetBytes() ||
                      HeldByDatetime(std::string_view(reinterpret_cast<const char*>(value->GetBytes())))
                : !value->GetWideText() || HeldByDatetime(std::u16string_view(value->GetWideText()));
        if (!held) ++maps.rounded[i];
        return;
    }
    if (column.precision == 0) return;
    // The text is judged in the charset it is held in: readers write numbers
    // in US-ASCII, where (as in UTF-8) every character of a number is one
    // byte; the other single-byte sets place some of them elsewhere and are
    // judged as UTF-16.
    const int charset = value->GetCharset();
    base::DecimalFit fit;
    if (charset == CHARSET_US_ASCII || charset == CHARSET_UTF8) {
        fit = base::decimalFit(std::string_view(reinterpret_cast<const char*>(value->GetBytes())),
                               column.precision, column.scale);
    } else {
        const char16_t* text = charset == CHARSET_UTF16 ? reinterpret_cast<const char16_t*>(value->GetBytes())
                                                        : value->GetWideText();
        if (!text) return;
        fit = base::decimalFit(std::u16string_view(text), column.precision, column.scale);
    }
    if (fit == base::DecimalFit::Rounded) ++maps.rounded[i];
}

namespace {

// A value's text in UTF-8, blanks around cut; nothing for NULL.
std::optional<std::string> TrimmedText(CTLVariant& value) {
    const char* text = value.GetText(CHARSET_UTF8);
    if (!text) return std::nullopt;
    std::string_view view(text);
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t'))
        view.remove_prefix(1);
    while (!view.empty() && (view.back() == ' ' || view.back() == '\t'))
        view.remove_suffix(1);
    return std::string(view);
}

// A number's whole text read as a double (a text that is no number, or
// holds more than one, gives nothing).
std::optional<double> RealOf(CTLVariant& value) {
    const std::optional<std::string> text = TrimmedText(value);
    if (!text || text->empty()) return std::nullopt;
    char* end = nullptr;
    const double number = std::strtod(text->c_str(), &end);
    if (end != text->c_str() + text->size()) return std::nullopt;
    return number;
}

// A date/time text as 100 ns units from the calendar's day 0, the zone cut
// as the writers cut it (a time alone stands on the OLE day 0); nothing
// for a text the shared reader does not take.
std::optional<std::int64_t> DateUnits(CTLVariant& value) {
    const std::optional<std::string> text = TrimmedText(value);
    if (!text) return std::nullopt;
    std::optional<base::DateTextParts> p =
        base::readDateText(std::string_view(*text), base::DateTextForm::Iso);
    if (!p) p = base::readDateText(std::string_view(*text), base::DateTextForm::Loose);
    // A day or time out of its range (the 30th of February, 24:00) is no
    // date the writers store: the value would be refused, not held.
    if (!p || (!p->hasDate && !p->hasTime) || !base::validDateParts(*p)) return std::nullopt;
    const std::int64_t day = p->hasDate ? base::daysFromCivil(p->year, static_cast<unsigned>(p->month),
                                                              static_cast<unsigned>(p->day))
                                        : base::kOleEpoch;
    return (day * 86400 + p->secondsOfDay()) * 10000000 + static_cast<std::int64_t>(p->fraction);
}

// The zone of a date text in minutes east, none +00:00 (as the server's
// DATETIMEOFFSET takes a date without one); nothing for no date text.
std::optional<int> ZoneMinutes(CTLVariant& value) {
    const std::optional<std::string> text = TrimmedText(value);
    if (!text) return std::nullopt;
    std::optional<base::DateTextParts> p =
        base::readDateText(std::string_view(*text), base::DateTextForm::Iso);
    if (!p) p = base::readDateText(std::string_view(*text), base::DateTextForm::Loose);
    if (!p) return std::nullopt;
    if (!p->hasZone) return 0;
    return (p->zoneSign == '-' ? -1 : 1) * (p->zoneHour * 60 + p->zoneMinute);
}

// a / b rounded half up, for b > 0 and either sign of a.
std::int64_t NearestStep(std::int64_t a, std::int64_t b) {
    return FloorDiv(a + b / 2, b);
}

} // namespace

// What the compare of a synchronisation takes as equal beyond
// CTLVariant::IsEqual, field by field: the destination value is what the
// destination holds of the source value, converted the way the row writers
// and the driver convert it when they write it. Writing it again would
// store the same value, so an idle run must not rewrite it (every run
// would otherwise update the row, and for a value the destination cannot
// hold whole report the loss again and end with errors, forever). The loss
// itself is reported by the run that writes the value (NoteRounded); a
// row that is not written loses nothing. Forms:
// - a GUID field: both values as their 16 bytes, case, braces and dashes
//   aside (the server gives "6F96...", the Access file "{6F96...}");
// - a REAL or Single field: both numbers as the float the field holds, so
//   two texts of one float (a denormal is "1e-45" to one side's shortest
//   text and another to the other's) are equal while floats a bit apart
//   still differ; a double source beyond a float's precision is held as
//   its float;
// - an Access date/time field: the source date to the nearest
//   millisecond, as the driver writes it (the zone cut), against the
//   stored date; a server DATETIME field: both to the nearest of its 300
//   steps a second; a SMALLDATETIME or DATETIME2(n) field: both to the
//   nearest minute or 10^-n s; a DATE field: both cut to the day;
// - an Access Yes/No field: a NULL source against a stored No (the field
//   holds no NULL; the driver writes No);
// - a decimal or money field: the source rounded to the field's scale, a
//   source exactly half way as the destination's engine rounds it (an
//   Access field to even, the server away from zero).
bool HoldsWritten(const RowMaps& maps, std::size_t i, CTLVariant* source, CTLVariant* destination) {
    if (i >= maps.decimals.size()) return false;
    const RowMaps::DecimalColumn& column = maps.decimals[i];
    const bool sourceNull = !source || source->IsNull();
    const bool destinationNull = !destination || destination->IsNull();
    if (column.noNull && sourceNull && !destinationNull) {
        std::optional<std::string> text = TrimmedText(*destination);
        if (!text) return false;
        for (char& c : *text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return *text == "0" || *text == "false" || *text == "no";
    }
    if (sourceNull || destinationNull) return false;
    if (column.guid) {
        const std::optional<std::string> a = TrimmedText(*source);
        const std::optional<std::string> b = TrimmedText(*destination);
        if (!a || !b) return false;
        const std::optional<base::GuidBytes> x = base::parseGuid(*a, false);
        const std::optional<base::GuidBytes> y = base::parseGuid(*b, false);
        return x && y && *x == *y;
    }
    if (column.single) {
        const std::optional<double> a = RealOf(*source);
        const std::optional<double> b = RealOf(*destination);
        // Only within a float's range: the writers refuse a larger number
        // (an infinity too) for a single-precision field, so such a
        // source is never held, whatever the field holds.
        const auto inRange = [](double d) { return std::fabs(d) <= std::numeric_limits<float>::max(); };
        return a && b && inRange(*a) && inRange(*b) && static_cast<float>(*a) == static_cast<float>(*b);
    }
    if (column.toMillisecond || column.toDatetimeTick) {
        std::optional<std::int64_t> a = DateUnits(*source);
        // A number into an Access date: its days since 1899-12-30, to the
        // millisecond, as the driver writes it (one it refuses is held by
        // nothing).
        if (column.toMillisecond && source->GetType() == DATATYPE_NUMERIC) {
            a.reset();
            const std::optional<double> days = RealOf(*source);
            if (days && *days > -657435 && *days < 2958466) {
                std::int64_t day = 0, millisecond = 0;
                base::oleDayAndMillisecond(*days, day, millisecond);
                a = ((day + base::kOleEpoch) * 86400000 + millisecond) * 10000;
            }
        }
        const std::optional<std::int64_t> b = DateUnits(*destination);
        if (!a || !b) return false;
        // A millisecond is 10,000 units; a DATETIME step 10^7 / 300, so
        // the steps are counted on three times the units.
        if (column.toMillisecond) {
            // The last day keeps its last millisecond: the Access field
            // has no next day to round into.
            constexpr std::int64_t kLastMillisecond = base::daysFromCivil(10000, 1, 1) * 86400000 - 1;
            return std::min(NearestStep(*a, 10000), kLastMillisecond) ==
                   std::min(NearestStep(*b, 10000), kLastMillisecond);
        }
        return NearestStep(*a * 3, 100000) == NearestStep(*b * 3, 100000);
    }
    if (column.dateStep > 0) {
        const std::optional<std::int64_t> a = DateUnits(*source);
        const std::optional<std::int64_t> b = DateUnits(*destination);
        if (!a || !b) return false;
        if (column.zoned && ZoneMinutes(*source) != ZoneMinutes(*destination)) return false;
        // The calendar's day 0 lies long before any of these columns'
        // first day: the units are positive, so a cut is a division.
        if (column.dateCut) return *a >= 0 && *b >= 0 && *a / column.dateStep == *b / column.dateStep;
        if (column.timeOnly) {
            // The time of day in steps; one rounded up to midnight is 0.
            const std::int64_t steps = kDayUnits / column.dateStep;
            const auto of = [&](std::int64_t units) {
                return NearestStep(units - FloorDiv(units, kDayUnits) * kDayUnits, column.dateStep) % steps;
            };
            return of(*a) == of(*b);
        }
        // The server takes a time to the SMALLDATETIME's minute from its
        // 1/300 s: 29.999 s is 30 s, half a minute, which goes up.
        if (column.dateStep == kMinuteUnits)
            return NearestStep(NearestStep(*a * 3, 100000), 18000) ==
                   NearestStep(NearestStep(*b * 3, 100000), 18000);
        return NearestStep(*a, column.dateStep) == NearestStep(*b, column.dateStep);
    }
    if (column.precision > 0) {
        const std::optional<std::string> a = TrimmedText(*source);
        const std::optional<std::string> b = TrimmedText(*destination);
        return a && b &&
               base::heldAsRounded(std::string_view(*a), std::string_view(*b), column.scale,
                                   column.tiesToEven ? base::TieRounding::ToEven
                                                     : base::TieRounding::AwayFromZero);
    }
    return false;
}

namespace {

void AppendScripts(CTesselCopy& engine, CTLRecordset* destination, QUERY_TYPE diff, QUERY_TYPE undiff) {
    CTLDatabaseInfo* structure = engine.GetCustomizedStructure();
    if (structure->GetCreateDiff())
        engine.AppendScript(CTesselCopy::ScriptKind::Diff, [&] { return destination->getDiffQuery(diff); });
    if (structure->GetCreateUndiff())
        engine.AppendScript(CTesselCopy::ScriptKind::Undiff,
                            [&] { return destination->getDiffQuery(undiff); });
}

CString ErrorWithKey(CTLException& e, CTLRecordset* source) {
    CString message = e.GetErrMessage();
    const CString key = TableSteps::SourceKeyDescription(source);
    if (!key.IsEmpty()) message += u" | Source key field with an error - " + key;
    return message;
}

// A failed row is cancelled on its recordset: drivers store a row still
// being added at the next AddNew or Edit, which would write the failed row
// after all, with NULL where its refused value was. A cancel that fails
// leaves nothing more to undo.
void CancelPending(CTLRecordset* destination) {
    try {
        destination->Update(0);
    } catch (CTLException&) {
    }
}

// The destination's server engines want to know which of the table's
// fields a row sets.
void MarkFieldSelected(CTLRecordset* destination, int position) {
    CTLTable* table = destination->GetTable();
    CTLField* field = table ? table->GetField(position) : nullptr;
    CTLFieldInfo* description = field ? field->GetFieldInfo() : nullptr;
    if (description) description->SetSelected(1);
}

// Hands the slot's buffered rows to the destination as one batch. The rows
// are freed once the destination has them: a destination that writes the
// batch later keeps what it needs.
void HandOverBatch(CTLRecordset* destination, CTesselCopy::SlotRowState& state) {
    RowList rows;
    rows.reserve(state.bufferedRows.size());
    for (const auto& row : state.bufferedRows)
        rows.push_back(row.get());
    destination->SetRowStrings(rows);
    destination->Update(1);
    destination->SetRowStrings(RowList());
    state.batchesInFlight.push_back(static_cast<std::int64_t>(state.bufferedRows.size()));
    state.bufferedRows.clear();
    state.flush = false;
}

// The results the destination has for the slot's batches in flight: every
// refused row is reported with the driver's message, which names it by its
// key. Returns the rows refused.
std::int64_t TakeResults(CTesselCopy& engine, CTLRecordset* destination, CTesselCopy::SlotRowState& state) {
    std::vector<BatchResult> results;
    if (!destination->TakeBatchResults(results)) {
        // A destination that writes each batch whole within its Update.
        state.batchesInFlight.clear();
        return 0;
    }
    std::int64_t refused = 0;
    for (const BatchResult& result : results) {
        if (!state.batchesInFlight.empty()) state.batchesInFlight.pop_front();
        for (const RefusedRow& row : result.refused)
            engine.WriteError(row.message);
        refused += static_cast<std::int64_t>(result.refused.size());
    }
    return refused;
}

// After a failure of the destination: the results it still has are taken,
// and the batches in flight without one are lost. Returns their rows and
// the refused ones.
std::int64_t LoseBatchesInFlight(CTesselCopy& engine, CTLRecordset* destination,
                                 CTesselCopy::SlotRowState& state) {
    std::int64_t lost = 0;
    try {
        lost = TakeResults(engine, destination, state);
    } catch (CTLException&) {
    }
    for (std::int64_t rows : state.batchesInFlight)
        lost += rows;
    state.batchesInFlight.clear();
    return lost;
}

} // namespace

RowMaps TableSteps::BuildRowMaps(CTLTableInfo* table, CTLTable* source, CTLTable* destination) {
    RowMaps maps;
    auto position = [](CTLTable* side, const CString& name) {
        return side ? side->GetFieldIndexByName(name) : -1;
    };
    for (const auto& field : table->Fields) {
        if (!field || !field->GetSelected()) continue;
        maps.fieldSrc.push_back(position(source, field->GetSrcName()));
        maps.fieldDst.push_back(position(destination, field->GetName()));
        // What the destination's own column holds: a table that existed
        // before the run keeps its types, whatever the converted structure
        // names.
        CTLField* held = maps.fieldDst.back() >= 0 ? destination->GetField(maps.fieldDst.back()) : nullptr;
        CTLFieldInfo* heldInfo = held ? held->GetFieldInfo() : nullptr;
        maps.decimals.push_back(DecimalOf(heldInfo ? *heldInfo : *field));
        if (!maps.decimals.back().name.IsEmpty()) maps.decimals.back().name = field->GetName();
        // A single-precision source holds a float whatever the destination
        // holds it in: its values compare at that precision too.
        CTLField* sourceField = maps.fieldSrc.back() >= 0 ? source->GetField(maps.fieldSrc.back()) : nullptr;
        CTLFieldInfo* sourceInfo = sourceField ? sourceField->GetFieldInfo() : nullptr;
        if (sourceInfo && IsSingleType(sourceInfo->GetSQLType()) && maps.decimals.back().precision == 0 &&
            !maps.decimals.back().guid && !maps.decimals.back().toMillisecond &&
            !maps.decimals.back().toDatetimeTick && !maps.decimals.back().dateStep &&
            !maps.decimals.back().noNull)
            maps.decimals.back().single = true;
    }
    maps.rounded.assign(maps.decimals.size(), 0);
    if (source) {
        std::vector<bool> named(static_cast<std::size_t>(std::max(source->GetFieldCount(), 0)), false);
        for (const auto& field : table->Fields) {
            const int at = field ? position(source, field->GetSrcName()) : -1;
            if (at >= 0 && static_cast<std::size_t>(at) < named.size())
                named[static_cast<std::size_t>(at)] = true;
        }
        for (std::size_t at = 0; at < named.size(); ++at) {
            CTLField* column = named[at] ? nullptr : source->GetField(static_cast<int>(at));
            if (column) maps.leftOut.push_back(column->GetFieldName());
        }
    }
    CTLIndexInfo* key = table->GetWriteKey();
    maps.keyed = key != nullptr;
    if (!key) return maps;
    for (const auto& column : key->Fields) {
        CTLFieldInfo* field = column ? table->GetFieldByID(column->GetFieldID()) : nullptr;
        if (!field || !field->GetSelected()) continue;
        maps.keyFields.push_back(field);
        maps.keySrc.push_back(position(source, field->GetSrcName()));
        maps.keyDst.push_back(position(destination, field->GetName()));
    }
    return maps;
}

bool TableSteps::ReportRoundedValues(CTesselCopy& engine, CTLTableInfo* table, const RowMaps& maps) {
    bool any = !maps.leftOut.empty();
    for (const CString& name : maps.leftOut) {
        CString text;
        text.Format(u"Table '%s', field '%s': its values are not copied, as the destination has no type "
                    u"for it.",
                    table->GetName().GetString(), name.GetString());
        engine.WriteError(text);
    }
    maps.leftOut.clear();
    for (std::size_t i = 0; i < maps.rounded.size(); ++i) {
        if (maps.rounded[i] == 0) continue;
        const RowMaps::DecimalColumn& column = maps.decimals[i];
        CString text;
        if (column.noNull)
            text.Format(u"Table '%s', column '%s': %lld NULL values were written as No, as the Access "
                        u"Yes/No field holds no NULL; they are not the source's values.",
                        table->GetName().GetString(), column.name.GetString(),
                        static_cast<long long>(maps.rounded[i]));
        else if (column.toDatetimeTick)
            text.Format(
                u"Table '%s', column '%s': %lld values were rounded to the 1/300 of a second that the "
                u"server's DATETIME keeps; they are not the source's values.",
                table->GetName().GetString(), column.name.GetString(),
                static_cast<long long>(maps.rounded[i]));
        else if (column.dateCut)
            text.Format(u"Table '%s', column '%s': %lld values lost their time of day, which the server's "
                        u"DATE does not keep; they are not the source's values.",
                        table->GetName().GetString(), column.name.GetString(),
                        static_cast<long long>(maps.rounded[i]));
        else if (column.dateStep == kMinuteUnits)
            text.Format(u"Table '%s', column '%s': %lld values were rounded to the minute that the "
                        u"server's SMALLDATETIME keeps; they are not the source's values.",
                        table->GetName().GetString(), column.name.GetString(),
                        static_cast<long long>(maps.rounded[i]));
        else if (column.timeOnly)
            text.Format(u"Table '%s', column '%s': %lld values lost their date or were rounded to the %d "
                        u"decimals of a second that the server's TIME(%d) keeps; they are not the source's "
                        u"values.",
                        table->GetName().GetString(), column.name.GetString(),
                        static_cast<long long>(maps.rounded[i]), column.dateDigits, column.dateDigits);
        else if (column.dateStep > 0)
            text.Format(u"Table '%s', column '%s': %lld values were rounded to the %d decimals of a second "
                        u"that the server's %s(%d) keeps; they are not the source's values.",
                        table->GetName().GetString(), column.name.GetString(),
                        static_cast<long long>(maps.rounded[i]), column.dateDigits,
                        column.zoned ? u"DATETIMEOFFSET" : u"DATETIME2", column.dateDigits);
        else if (!column.typeName.IsEmpty())
            text.Format(u"Table '%s', column '%s': %lld values were rounded to the %d decimals of %s; "
                        u"they are not the source's values.",
                        table->GetName().GetString(), column.name.GetString(),
                        static_cast<long long>(maps.rounded[i]), column.scale, column.typeName.GetString());
        else if (column.toMillisecond)
            text.Format(u"Table '%s', column '%s': %lld values were rounded to the millisecond, which the "
                        u"Access date/time field keeps; they are not the source's values.",
                        table->GetName().GetString(), column.name.GetString(),
                        static_cast<long long>(maps.rounded[i]));
        else
            text.Format(
                u"Table '%s', column '%s': %lld values were rounded to the %d decimals of DECIMAL(%d,%d); "
                u"they are not the source's values.",
                table->GetName().GetString(), column.name.GetString(),
                static_cast<long long>(maps.rounded[i]), column.scale, column.precision, column.scale);
        engine.WriteError(text);
        maps.rounded[i] = 0;
        any = true;
    }
    return any;
}

CString TableSteps::SourceKeyDescription(CTLRecordset* source) {
    CString description;
    try {
        CTLTable* table = source ? source->GetTable() : nullptr;
        CTLTableInfo* info = table ? table->GetTableInfo() : nullptr;
        CTLIndexInfo* index = info ? info->GetIdentifyingIndex() : nullptr;
        if (!index) return CString();
        for (const auto& column : index->Fields) {
            if (!column) continue;
            const CString name = column->GetName();
            CTLVariant* value = source->GetFieldValue(name);
            const char16_t* text = value ? value->GetWideText() : nullptr;
            if (!description.IsEmpty()) description += u", ";
            description += u"[" + name + u" = " + (text ? CString(text) : CString()) + u"]";
        }
    } catch (CTLException&) {
        // The row's key is a help for the reader; the error is reported
        // without it.
    }
    return description;
}

OperationResult TableSteps::CopyTableDataInsert(CTesselCopy& engine, CTLRecordset* source,
                                                CTLRecordset* destination, const RowMaps& maps, int slot,
                                                bool bulk, std::int64_t* discarded) {
    CTesselCopy::SlotRowState& state = engine.GetSlotRowState(slot);
    // A bulk row needs the fresh buffer the caller made for it.
    bulk = bulk && state.currentRow;
    const DBTypes kind = engine.GetDestinationSettings()->GetDBType();
    const bool markSelected = kind == DB_MSSQL || kind == DB_AZURE;
    if (discarded) *discarded = 0;
    bool flushing = false;
    std::int64_t notStored = 0;
    try {
        // A destination without a bulk path takes the row singly.
        if (bulk && !destination->AddBulk(state.currentRow.get())) bulk = false;
        if (!bulk) destination->AddNew();
        const size_t k = maps.fieldDst.size();
        for (size_t i = 0; i < k; ++i) {
            const int to = maps.fieldDst[i];
            if (to < 0) continue;
            const int from = maps.fieldSrc[i];
            CTLVariant* value = from >= 0 ? source->GetFieldValue(from) : nullptr;
            if (value) {
                NoteRounded(maps, i, value);
                destination->SetFieldValue(to, value);
                if (bulk && to < state.currentRowWidth) state.currentRow[to] = *value;
                // Large texts and payloads go row by row; a driver answers
                // the next read of this value from its row again.
                value->SetData(nullptr, 0, DATATYPE_BINARY);
            } else {
                CTLVariant null;
                destination->SetFieldValue(to, &null);
            }
            if (markSelected) MarkFieldSelected(destination, to);
        }
        if (bulk) {
            state.bufferedRows.push_back(std::move(state.currentRow));
            if (state.flush) {
                flushing = true;
                HandOverBatch(destination, state);
            }
        } else {
            destination->Update(1);
        }
    } catch (CTLException& e) {
        // A batch refused as a whole names its row in the driver's message;
        // the source stands at the batch's last row by then, whose key would
        // name the wrong one.
        engine.WriteDriverError(e, flushing ? e.GetErrMessage() : ErrorWithKey(e, source));
        destination->SetRowStrings(RowList());
        CancelPending(destination);
        state.currentRow.reset();
        std::int64_t lost = 0;
        if (flushing) {
            // The row is the batch's last, not counted yet; the batch and the
            // batches whose result the failure cost are lost.
            state.bufferedRows.pop_back();
            lost = static_cast<std::int64_t>(state.bufferedRows.size()) +
                   LoseBatchesInFlight(engine, destination, state);
            state.bufferedRows.clear();
            state.flush = false;
        }
        // Otherwise only this row failed: the rows buffered before it stay
        // for their batch.
        if (discarded) *discarded = lost;
        return RESULT_FAILED;
    }
    // The results known so far, of this batch or of earlier ones.
    if (flushing) notStored = TakeResults(engine, destination, state);
    if (discarded) *discarded = notStored;
    // The row is written (or buffered): a script text the driver cannot give
    // leaves it so.
    try {
        AppendScripts(engine, destination, QUERY_INSERT, QUERY_DELETE);
    } catch (CTLException&) {
    }
    return notStored ? RESULT_COMPLETED_WITH_ERRORS : RESULT_COMPLETED;
}

OperationResult TableSteps::SettleBatches(CTesselCopy& engine, CTLRecordset* destination, int slot,
                                          bool dropBuffered) {
    CTesselCopy::SlotRowState& state = engine.GetSlotRowState(slot);
    std::int64_t notStored = 0;
    OperationResult result = RESULT_COMPLETED;
    if (dropBuffered) {
        notStored += static_cast<std::int64_t>(state.bufferedRows.size());
        state.bufferedRows.clear();
    }
    state.currentRow.reset();
    state.flush = false;
    if (destination) {
        try {
            if (!state.bufferedRows.empty()) HandOverBatch(destination, state);
            destination->FinishBatches();
            const std::int64_t refused = TakeResults(engine, destination, state);
            if (refused) result = RESULT_COMPLETED_WITH_ERRORS;
            notStored += refused;
        } catch (CTLException& e) {
            engine.WriteDriverError(e);
            destination->SetRowStrings(RowList());
            notStored += static_cast<std::int64_t>(state.bufferedRows.size()) +
                         LoseBatchesInFlight(engine, destination, state);
            state.bufferedRows.clear();
            result = RESULT_FAILED;
        }
    }
    if (notStored) engine.AddCountInsertedDst(-notStored);
    return result;
}

OperationResult TableSteps::CopyTableDataUpdate(CTesselCopy& engine, CTLRecordset* source,
                                                CTLRecordset* destination, const RowMaps& maps) {
    const bool keysToo = engine.GetCustomizedStructure()->GetCleanHistoryAfterUse() != 0;
    // The Access driver reads a number for a date as its day count; tagged
    // a date it would be read as a date's text.
    const bool numbersAsDays = engine.GetDestinationSettings()->GetDBType() == DB_ACCESS;
    try {
        destination->Edit();
        const size_t k = maps.fieldDst.size();
        for (size_t i = 0; i < k; ++i) {
            const int to = maps.fieldDst[i];
            const int from = maps.fieldSrc[i];
            if (to < 0) continue;
            const bool key = std::find(maps.keyDst.begin(), maps.keyDst.end(), to) != maps.keyDst.end();
            if (key && !keysToo) continue;
            CTLVariant* value = from >= 0 ? source->GetFieldValue(from) : nullptr;
            if (value) {
                NoteRounded(maps, i, value);
                CTLVariant* current = destination->GetFieldValue(to);
                if (current && !(numbersAsDays && value->GetType() == DATATYPE_NUMERIC &&
                                 current->GetType() == DATATYPE_DATETIME))
                    value->SetType(current->GetType());
                destination->SetFieldValue(to, value);
            } else {
                CTLVariant null;
                destination->SetFieldValue(to, &null);
            }
        }
        destination->Update(1);
        AppendScripts(engine, destination, QUERY_UPDATE, QUERY_REVERSE_UPDATE);
    } catch (CTLException& e) {
        engine.WriteDriverError(e, ErrorWithKey(e, source));
        CancelPending(destination);
        return RESULT_FAILED;
    }
    return RESULT_COMPLETED;
}

OperationResult TableSteps::CopyTableDataDrop(CTesselCopy& engine, CTLRecordset* destination) {
    try {
        destination->DeleteRecord();
        AppendScripts(engine, destination, QUERY_DELETE, QUERY_INSERT);
    } catch (CTLException& e) {
        engine.WriteDriverError(e);
        return RESULT_FAILED;
    }
    return RESULT_COMPLETED;
}
