// Index keys of the Access file engine: encodes caller values into the entry
// bytes Access writes into its indexes, compares stored values with keys, and
// answers key lookups (through an index when one fits, else by a scan).
// Relies on: IndexReader.h, TextCollation (text codes).
// Guarantees: an encoding is produced only when it is exact for the column
// (see encodeIndexColumn); lookups check every row they return against all
// keys, so an index can only narrow the work, never change the answer.
#include "table/IndexLookupCache.h"
#include "table/IndexReader.h"

#include "storage/DataPage.h"
#include "storage/TextCodec.h"
#include "storage/TypedBytes.h"
#include "table/ScanCursor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <set>

namespace jet {
namespace {

constexpr std::uint8_t kAscendingStart = 0x7F, kDescendingStart = 0x80;
constexpr std::uint8_t kAscendingNull = 0x00, kDescendingNull = 0xFF;

void flip(Bytes& b, std::size_t from = 0) {
    for (std::size_t i = from; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(~b[i]);
}

Bytes bigEndianBytes(std::uint64_t v, std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[n - 1 - i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}

// Integers: big-endian two's complement with the sign bit inverted, so that
// the bytes order like the numbers.
Bytes integerCode(std::int64_t v, std::size_t n, bool ascending) {
    Bytes b = bigEndianBytes(static_cast<std::uint64_t>(v), n);
    b[0] ^= 0x80;
    if (!ascending) flip(b);
    return b;
}

// IEEE numbers: positive values get their sign bit set, negative ones are
// inverted whole (so that larger magnitudes sort lower).
Bytes floatingCode(std::uint64_t bits, std::size_t n, bool ascending) {
    Bytes b = bigEndianBytes(bits, n);
    const bool negative = (b[0] & 0x80) != 0;
    if (!negative) b[0] ^= 0x80;
    if (negative == ascending) flip(b);
    return b;
}

// Binary values and GUIDs: 8-byte groups, each followed by 09 when more
// follow; the last group is zero-padded and followed by its length.
Bytes binaryCode(const std::uint8_t* p, std::size_t n, bool ascending) {
    Bytes out;
    std::size_t pos = 0;
    while (n - pos > 8) {
        Bytes seg(p + pos, p + pos + 8);
        if (!ascending) flip(seg); // the 09 of a middle group is never inverted
        out.insert(out.end(), seg.begin(), seg.end());
        out.push_back(0x09);
        pos += 8;
    }
    if (n - pos > 0) {
        Bytes seg(9, 0);
        std::memcpy(seg.data(), p + pos, n - pos);
        seg[8] = static_cast<std::uint8_t>(n - pos);
        if (!ascending) flip(seg);
        out.insert(out.end(), seg.begin(), seg.end());
    }
    return out;
}

using u128 = unsigned __int128;

// A number as a sign and a 128-bit magnitude of units of 10^-scale, when it
// is exactly such a number: a Decimal (rescaled without losing a digit) or
// a whole number. Nothing for other values.
struct ScaledNumber {
    bool negative = false;
    u128 magnitude = 0;
};
std::optional<ScaledNumber> scaledExactly(const Value& v, int scale) {
    ScaledNumber x;
    int from = 0;
    if (const auto* d = std::get_if<Decimal>(&v.data)) {
        x.negative = d->negative;
        x.magnitude = (static_cast<u128>(d->high) << 64) | d->low;
        from = d->scale;
    } else if (const auto* i = std::get_if<std::int64_t>(&v.data)) {
        x.negative = *i < 0;
        x.magnitude = x.negative ? static_cast<u128>(-(*i + 1)) + 1 : static_cast<u128>(*i);
    } else {
        return std::nullopt;
    }
    for (; from < scale; ++from) {
        if (x.magnitude > std::numeric_limits<u128>::max() / 10) return std::nullopt;
        x.magnitude *= 10;
    }
    for (; from > scale; --from) {
        if (x.magnitude % 10 != 0) return std::nullopt;
        x.magnitude /= 10;
    }
    if (x.magnitude == 0) x.negative = false; // negative zero is zero
    return x;
}

// Decimals, ascending: 0xFF then the 16-byte magnitude big-endian for zero
// and above, 0x00 then the magnitude's bytes inverted below zero (the
// stored form - sign byte 0x80 or 0, magnitude big-endian - with its sign
// byte replaced and, when negative, every byte inverted). Jet 4 and ACE
// files agree on this; their descending forms differ.
Bytes decimalCode(const ScaledNumber& x) {
    Bytes b(17);
    b[0] = x.negative ? 0x00 : 0xFF;
    for (int i = 0; i < 16; ++i)
        b[static_cast<std::size_t>(16 - i)] = static_cast<std::uint8_t>(x.magnitude >> (8 * i));
    if (x.negative) flip(b, 1);
    return b;
}

std::optional<std::int64_t> exactInteger(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v.data)) return *i;
    if (const auto* b = std::get_if<bool>(&v.data)) return *b ? -1 : 0;
    if (const auto* r = std::get_if<ComplexRef>(&v.data)) return r->id;
    if (const auto* d = std::get_if<double>(&v.data)) {
        if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.0e18)
            return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<double> exactDouble(const Value& v) {
    if (const auto* d = std::get_if<double>(&v.data)) return *d;
    if (const auto* f = std::get_if<float>(&v.data)) return static_cast<double>(*f);
    if (const auto* i = std::get_if<std::int64_t>(&v.data)) {
        if (*i >= -(std::int64_t{1} << 53) && *i <= (std::int64_t{1} << 53)) return static_cast<double>(*i);
    }
    return std::nullopt;
}

std::optional<long double> numberOf(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v.data)) return static_cast<long double>(*i);
    if (const auto* b = std::get_if<bool>(&v.data)) return *b ? -1.0L : 0.0L;
    if (const auto* f = std::get_if<float>(&v.data)) return static_cast<long double>(*f);
    if (const auto* d = std::get_if<double>(&v.data)) return static_cast<long double>(*d);
    if (const auto* c = std::get_if<Currency>(&v.data)) return static_cast<long double>(c->scaled) / 10000.0L;
    if (const auto* t = std::get_if<DateTime>(&v.data)) return static_cast<long double>(t->days);
    if (const auto* d = std::get_if<Decimal>(&v.data)) {
        long double x =
            static_cast<long double>(d->high) * 18446744073709551616.0L + static_cast<long double>(d->low);
        for (int i = 0; i < d->scale; ++i)
            x /= 10.0L;
        return d->negative ? -x : x;
    }
    if (const auto* r = std::get_if<ComplexRef>(&v.data)) return static_cast<long double>(r->id);
    return std::nullopt;
}

} // namespace

bool encodeIndexColumn(const Column& c, bool ascending, const Value& key, std::vector<Bytes>& alternatives,
                       std::string& why) {
    const std::uint8_t start = ascending ? kAscendingStart : kDescendingStart;
    std::vector<Bytes> codes; // the value part of each alternative
    auto fail = [&](const std::string& reason) {
        why = "column [" + c.name + "]: " + reason;
        return false;
    };
    if (key.isNull() && c.type() != ColumnType::Boolean) {
        for (Bytes& a : alternatives)
            a.push_back(ascending ? kAscendingNull : kDescendingNull);
        return true;
    }
    auto integer = [&](std::int64_t lo, std::int64_t hi, std::size_t n) {
        auto v = exactInteger(key);
        if (!v) return fail("the key is not a whole number");
        if (*v < lo || *v > hi) return fail("the key lies outside the column's range");
        codes.push_back(integerCode(*v, n, ascending));
        return true;
    };
    switch (c.type()) {
    case ColumnType::Byte: {
        auto v = exactInteger(key);
        if (!v) return fail("the key is not a whole number");
        if (*v < 0 || *v > 255) return fail("the key lies outside the column's range");
        Bytes b{static_cast<std::uint8_t>(*v)};
        if (!ascending) flip(b);
        codes.push_back(b);
        break;
    }
    case ColumnType::Integer:
        if (!integer(std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max(), 2))
            return false;
        break;
    case ColumnType::Long:
    case ColumnType::Complex:
    case ColumnType::Attachment:
        if (!integer(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 4))
            return false;
        break;
    case ColumnType::BigInt:
        if (!integer(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 8))
            return false;
        break;
    case ColumnType::Currency: {
        std::optional<std::int64_t> scaled;
        if (const auto* cur = std::get_if<Currency>(&key.data)) {
            scaled = cur->scaled;
        } else if (auto v = exactInteger(key); v && std::llabs(*v) < 922337203685477LL) {
            scaled = *v * 10000;
        } else if (const auto* d = std::get_if<double>(&key.data)) {
            const double s = *d * 10000.0;
            if (std::isfinite(s) && std::trunc(s) == s && std::fabs(s) < 9.0e15 && s / 10000.0 == *d)
                scaled = static_cast<std::int64_t>(s);
        }
        if (!scaled) return fail("the key is not a currency amount with at most 4 decimals");
        codes.push_back(integerCode(*scaled, 8, ascending));
        break;
    }
    case ColumnType::Decimal: {
        if (!ascending)
            return fail("a descending Decimal key is stored one way in Jet 4 files and another in ACE files; "
                        "it is not encoded");
        const std::optional<ScaledNumber> x = scaledExactly(key, c.scale);
        if (!x) return fail("the key is not a number the column's scale holds exactly");
        codes.push_back(decimalCode(*x));
        break;
    }
    case ColumnType::Single: {
        auto d = exactDouble(key);
        if (!d || std::isnan(*d)) return fail("the key is not a number");
        const float f = static_cast<float>(*d);
        if (static_cast<double>(f) != *d) return fail("the key has no exact Single value");
        for (float z : f == 0.0f ? std::vector<float>{0.0f, -0.0f} : std::vector<float>{f}) {
            std::uint32_t bits;
            std::memcpy(&bits, &z, 4);
            codes.push_back(floatingCode(bits, 4, ascending));
        }
        break;
    }
    case ColumnType::Double:
    case ColumnType::DateTime: {
        std::optional<double> d;
        if (const auto* t = std::get_if<DateTime>(&key.data))
            d = t->days;
        else if (c.type() == ColumnType::Double)
            d = exactDouble(key);
        if (!d || std::isnan(*d)) return fail("the key is not a number or date");
        for (double z : *d == 0.0 ? std::vector<double>{0.0, -0.0} : std::vector<double>{*d}) {
            std::uint64_t bits;
            std::memcpy(&bits, &z, 8);
            codes.push_back(floatingCode(bits, 8, ascending));
        }
        break;
    }
    case ColumnType::Boolean: {
        // Booleans are never NULL: a missing value is No.
        bool b = false;
        if (const auto* p = std::get_if<bool>(&key.data))
            b = *p;
        else if (auto v = exactInteger(key); v && (*v == 0 || *v == -1))
            b = *v != 0;
        else if (!key.isNull())
            return fail("the key is not Yes/No");
        const std::uint8_t yes = ascending ? 0x00 : 0xFF;
        codes.push_back(Bytes{b ? yes : static_cast<std::uint8_t>(~yes)});
        break;
    }
    case ColumnType::GUID: {
        const auto* g = std::get_if<Guid>(&key.data);
        if (!g) return fail("the key is not a GUID");
        // Indexed in display order: the first three groups big-endian.
        const auto& s = g->bytes;
        const std::uint8_t ordered[16] = {s[3], s[2], s[1],  s[0],  s[5],  s[4],  s[7],  s[6],
                                          s[8], s[9], s[10], s[11], s[12], s[13], s[14], s[15]};
        codes.push_back(binaryCode(ordered, 16, ascending));
        break;
    }
    case ColumnType::Binary: {
        const auto* b = std::get_if<Bytes>(&key.data);
        if (!b) return fail("the key is not binary");
        codes.push_back(binaryCode(b->data(), b->size(), ascending));
        break;
    }
    case ColumnType::Text:
    case ColumnType::Memo: {
        const auto* t = std::get_if<std::u16string>(&key.data);
        if (!t) return fail("the key is not text");
        // General is 1033; Access 97 files write 1 for it.
        if (c.sortOrder != 0 && c.sortOrder != 1033 &&
            !(c.textOrder == TextOrder::General97 && c.sortOrder == 1))
            return fail("text in sort order " + std::to_string(c.sortOrder) + " (only General is known)");
        Bytes b;
        std::optional<char16_t> unknown;
        if (!textIndexBytes(*t, c.textOrder, b, &unknown)) {
            if (unknown) {
                char code[8];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*unknown));
                return fail(std::string("the key holds the character ") + code +
                            ", whose index code in this sort order is not known");
            }
            return fail(
                "the key is longer than an index keeps, holds more than seven kana (whose key ending is "
                "not known), or its Access 97 accent codes are not known");
        }
        if (!ascending) {
            flip(b);
            if (c.textOrder != TextOrder::General97) b.push_back(0x00);
        }
        codes.push_back(std::move(b));
        break;
    }
    default:
        return fail("keys of type " + columnTypeName(c.typeCode) + " are not encoded");
    }
    std::vector<Bytes> out;
    for (const Bytes& a : alternatives)
        for (const Bytes& code : codes) {
            Bytes x = a;
            x.push_back(start);
            x.insert(x.end(), code.begin(), code.end());
            out.push_back(std::move(x));
        }
    alternatives = std::move(out);
    return true;
}

bool keyValueEquals(const Column& c, const Value& stored, const Value& key) {
    if (stored.isNull() || key.isNull()) return stored.isNull() && key.isNull();
    // Whole numbers, the most common key, as numberOf would compare them.
    if (const auto* s = std::get_if<std::int64_t>(&stored.data))
        if (const auto* k = std::get_if<std::int64_t>(&key.data)) return *s == *k;
    if (const auto* s = std::get_if<std::u16string>(&stored.data)) {
        const auto* k = std::get_if<std::u16string>(&key.data);
        return k && textEquals(*s, *k, c.textOrder);
    }
    if (const auto* s = std::get_if<Guid>(&stored.data)) {
        const auto* k = std::get_if<Guid>(&key.data);
        return k && s->bytes == k->bytes;
    }
    if (const auto* s = std::get_if<Bytes>(&stored.data)) {
        const auto* k = std::get_if<Bytes>(&key.data);
        return k && *s == *k;
    }
    if (const auto* s = std::get_if<Currency>(&stored.data))
        if (const auto* k = std::get_if<Currency>(&key.data)) return s->scaled == k->scaled;
    if (const auto* s = std::get_if<DateTimeExtended>(&stored.data)) {
        const auto* k = std::get_if<DateTimeExtended>(&key.data);
        return k && s->days == k->days && s->seconds == k->seconds && s->fraction == k->fraction;
    }
    // Decimals exactly: 28 digits are more than a long double keeps.
    if (std::holds_alternative<Decimal>(stored.data) || std::holds_alternative<Decimal>(key.data)) {
        const int scale =
            std::max(std::get_if<Decimal>(&stored.data) ? std::get<Decimal>(stored.data).scale : 0,
                     std::get_if<Decimal>(&key.data) ? std::get<Decimal>(key.data).scale : 0);
        const std::optional<ScaledNumber> x = scaledExactly(stored, scale), y = scaledExactly(key, scale);
        if (x && y) return x->negative == y->negative && x->magnitude == y->magnitude;
    }
    auto a = numberOf(stored), b = numberOf(key);
    return a && b && *a == *b;
}

namespace {

KeyLookup scanRows(PageFile& db, TableReader& reader, const TableDef& def,
                   const std::vector<std::pair<std::size_t, const Value*>>& keys, std::string reason) {
    KeyLookup out;
    out.scanReason = std::move(reason);
    ScanCursor cursor(db, reader, def);
    while (cursor.next()) {
        bool all = true;
        for (const auto& [col, value] : keys)
            if (!keyValueEquals(def.columns[col], cursor.value(col), *value)) {
                all = false;
                break;
            }
        if (all) out.rows.push_back(cursor.location());
    }
    return out;
}

} // namespace

namespace {

// How a found row is read (LookupPlan::found): kept for the tables of the
// later formats whose every column is a Yes/No, a plain fixed-size number,
// date or GUID, or a variable-length Text - the rows a synchronisation
// looks up one after another. Anything else (calculated columns, memos,
// binaries, decimals, Access 97 files) leaves it empty.
void planFoundRow(const PageFile& db, const TableDef& def, LookupPlan& plan) {
    using Found = LookupPlan::FoundColumn;
    if (db.jet3()) return;
    std::vector<Found> found;
    found.reserve(def.columns.size());
    for (const Column& c : def.columns) {
        if (c.calculated || c.columnNumber < 0) return;
        Found f;
        f.bit = static_cast<std::uint32_t>(c.columnNumber);
        if (c.type() == ColumnType::Boolean) {
            f.kind = Found::Boolean;
        } else if (c.fixedLength) {
            if (!isFixedValueType(c.type()) || c.fixedOffset < 0) return;
            const int width = columnTypeFacts(c.typeCode)->fixedSize;
            if (c.size < width) return; // every value of it fails: the general decoder says so
            f.kind = Found::Fixed;
            f.type = c.type();
            f.at = 2 + static_cast<std::uint32_t>(c.fixedOffset); // after the column count
            f.size = static_cast<std::uint32_t>(c.size);
            f.width = static_cast<std::uint32_t>(width);
        } else if (c.type() == ColumnType::Text && c.varIndex >= 0) {
            f.kind = Found::Text;
            f.at = static_cast<std::uint32_t>(c.varIndex);
        } else {
            return;
        }
        found.push_back(f);
    }
    plan.found = std::move(found);
}

// A found row's values, as TableReader::decodeRow gives them for a row of a
// table planned by planFoundRow, with what is known per table decided once
// there rather than per column of every row. Declines (false) whatever
// decodeRow would refuse or read otherwise - a row frame or value outside
// the row, text that does not decode - leaving the row to decodeRow, which
// gives its values or its failure; the slots written meanwhile are then
// written over. Flattened: the fixed values' reader (an inline function of
// the library's, otherwise called through its symbol) is compiled into the
// loop, where it runs for most columns of every row found.
[[gnu::flatten]] bool decodeFoundRow(const TableDef& def, const std::vector<LookupPlan::FoundColumn>& columns,
                                     ByteView row, std::vector<Value>& out) {
    using Found = LookupPlan::FoundColumn;
    const std::uint8_t* p = row.data();
    const std::size_t size = row.size();
    auto u16 = [p](std::size_t at) { return static_cast<std::size_t>(p[at] | (p[at + 1] << 8)); };
    if (size < 2) return false;
    const std::size_t rowColumns = u16(0);
    const std::size_t maskLen = (rowColumns + 7) / 8;
    if (maskLen + 2 > size) return false;
    const std::size_t maskPos = size - maskLen;
    std::size_t rowVar = 0;
    if (def.variableColumns > 0) {
        if (maskPos < 2) return false;
        rowVar = u16(maskPos - 2);
        if (rowVar * 2 + 4 > maskPos) return false;
    }
    out.resize(columns.size());
    // Walked by pointers fixed before the loop: a value written through `v`
    // could, to the compiler, change the vectors' own bounds, which it would
    // then read again for every column.
    const Found* const first = columns.data();
    const Found* const last = first + columns.size();
    Value* into = out.data();
    try {
        for (const Found* at = first; at != last; ++at, ++into) {
            const Found& c = *at;
            Value& v = *into;
            const bool present = c.bit < rowColumns && (p[maskPos + c.bit / 8] & (1u << (c.bit % 8))) != 0;
            if (c.kind == Found::Boolean) {
                detail::storeValue(v, present); // the null-mask bit itself
                continue;
            }
            if (!present) {
                if (!v.isNull()) v.data.emplace<std::monostate>();
                continue;
            }
            if (c.kind == Found::Fixed) {
                if (c.at > size || c.size > size - c.at) return false;
                readFixedValueInto(v, c.type, ByteView(p + c.at, c.width, "data page"), c.width);
                continue;
            }
            if (c.at >= rowVar) { // column added after the row was written
                if (!v.isNull()) v.data.emplace<std::monostate>();
                continue;
            }
            // Offsets from the end of the row frame: slot i at maskPos - 4 - 2i
            // (every slot up to rowVar lies in the row, checked above).
            const std::size_t start = u16(maskPos - 4 - 2 * c.at), end = u16(maskPos - 6 - 2 * c.at);
            if (end < start || end > size) return false;
            std::u16string* text = std::get_if<std::u16string>(&v.data);
            if (!text) text = &v.data.emplace<std::u16string>();
            decodeUcs2TextInto(ByteView(p + start, end - start, "data page"), *text);
        }
    } catch (const CorruptData&) {
        return false;
    }
    return true;
}

// Makes the plan of a lookup: the columns named, and the index whose
// longest run of leading columns is keyed (unique ones first on a tie).
LookupPlan makePlan(PageFile& db, const TableDef& def, const std::vector<KeyValue>& keys) {
    LookupPlan plan;
    plan.serial = def.serial;
    plan.def = &def;
    for (const KeyValue& k : keys) {
        const Column* c = def.column(k.column);
        if (!c) db.fail("table '" + def.name + "' has no column '" + k.column + "'", ErrorKind::NotFound);
        plan.names.push_back(k.column);
        plan.columns.push_back(static_cast<std::size_t>(c - def.columns.data()));
    }
    if (keys.empty()) return plan;
    // The first key on that column (a column named twice is looked up by
    // its first value; every row is checked against both).
    auto keyOf = [&](int columnNumber) -> std::size_t {
        for (std::size_t i = 0; i < plan.columns.size(); ++i)
            if (def.columns[plan.columns[i]].columnNumber == columnNumber) return i;
        return keys.size();
    };
    const Index* best = nullptr;
    std::size_t bestLength = 0;
    for (const Index& ix : def.indexes) {
        std::size_t n = 0;
        while (n < ix.columns.size() && keyOf(ix.columns[n].columnNumber) < keys.size())
            ++n;
        if (n > bestLength || (n == bestLength && n > 0 && best && ix.unique && !best->unique)) {
            best = &ix;
            bestLength = n;
        }
    }
    if (!best) return plan;
    planFoundRow(db, def, plan);
    plan.indexed = true;
    plan.index = static_cast<std::size_t>(best - def.indexes.data());
    for (std::size_t n = 0; n < bestLength; ++n)
        plan.feeds.push_back(keyOf(best->columns[n].columnNumber));
    return plan;
}

// The key codes of a whole number in a Byte, Integer, Long or BigInt index
// column, appended to every alternative without a temporary: the codes of
// encodeIndexColumn for such a key (which says why when this one declines).
bool appendWholeNumber(const Column& c, bool ascending, const Value& key, std::vector<Bytes>& alternatives) {
    const auto* v = std::get_if<std::int64_t>(&key.data);
    if (!v) return false;
    std::size_t n = 0;
    std::int64_t lo = 0, hi = 0;
    switch (c.type()) {
    case ColumnType::Byte:
        n = 1, lo = 0, hi = 255;
        break;
    case ColumnType::Integer:
        n = 2, lo = std::numeric_limits<std::int16_t>::min(), hi = std::numeric_limits<std::int16_t>::max();
        break;
    case ColumnType::Long:
        n = 4, lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
        break;
    case ColumnType::BigInt:
        n = 8, lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
        break;
    default:
        return false;
    }
    if (*v < lo || *v > hi) return false;
    std::uint8_t code[9];
    code[0] = ascending ? kAscendingStart : kDescendingStart;
    const std::uint64_t u = static_cast<std::uint64_t>(*v);
    for (std::size_t i = 0; i < n; ++i)
        code[n - i] = static_cast<std::uint8_t>(u >> (8 * i));
    if (c.type() != ColumnType::Byte) code[1] ^= 0x80; // the sign bit inverted (a Byte has none)
    if (!ascending)
        for (std::size_t i = 1; i <= n; ++i)
            code[i] = static_cast<std::uint8_t>(~code[i]);
    for (Bytes& a : alternatives) {
        const std::size_t at = a.size();
        a.resize(at + n + 1);
        std::memcpy(a.data() + at, code, n + 1);
    }
    return true;
}

} // namespace

KeyLookup lookupRows(PageFile& db, TableReader& reader, const TableDef& def,
                     const std::vector<KeyValue>& keys, bool scanIfNoIndex, IndexLookupCache* cache,
                     std::vector<std::vector<Value>>* values) {
    KeyLookup out;
    lookupRows(db, reader, def, keys, scanIfNoIndex, cache, values, out);
    return out;
}

namespace {

// lookupRows over `cache`'s pages, kept between lookups when `keepPages`.
void lookupIn(PageFile& db, TableReader& reader, const TableDef& def, const std::vector<KeyValue>& keys,
              bool scanIfNoIndex, IndexLookupCache* cache, bool keepPages,
              std::vector<std::vector<Value>>* values, KeyLookup& out) {
    out.rows.clear();
    out.index.clear();
    out.scanReason.clear();
    // The rows found go into the first entries of `values`, whose memory
    // (the row vectors and the text they held) serves again; the entries
    // not used are dropped on the way out, however it is left.
    std::size_t taken = 0;
    struct Trim {
        std::vector<std::vector<Value>>* values;
        const std::size_t& taken;
        ~Trim() {
            if (values && values->size() > taken) values->resize(taken);
        }
    } trim{values, taken};
    const LookupPlan& plan = cache->plan(def, keys, [&] { return makePlan(db, def, keys); });
    auto noIndex = [&](std::string reason) {
        if (scanIfNoIndex) {
            std::vector<std::pair<std::size_t, const Value*>> resolved; // column position, key
            for (std::size_t i = 0; i < keys.size(); ++i)
                resolved.emplace_back(plan.columns[i], &keys[i].value);
            out = scanRows(db, reader, def, resolved, std::move(reason));
            return;
        }
        out.scanReason = std::move(reason);
    };
    if (keys.empty()) return noIndex("no key columns");
    if (!plan.indexed) return noIndex("no index starts with the key columns");
    const Index& best = def.indexes[plan.index];

    std::vector<Bytes>& prefixes = cache->prefixes;
    prefixes.resize(1);
    prefixes[0].clear();
    for (std::size_t n = 0; n < plan.feeds.size(); ++n) {
        const Value& value = keys[plan.feeds[n]].value;
        const Column& column = def.columns[plan.columns[plan.feeds[n]]];
        if (value.isNull() && best.ignoreNulls)
            return noIndex("index " + best.name + " leaves out NULL keys");
        if (appendWholeNumber(column, best.columns[n].ascending, value, prefixes)) continue;
        std::string why;
        if (!encodeIndexColumn(column, best.columns[n].ascending, value, prefixes, why))
            return noIndex("index " + best.name + ": " + why);
    }

    out.index = best.name;
    // The rows already taken or refused: an index names a row once, so a
    // short list searched in full serves (a set once it grows).
    std::set<RowLocation> seenMany;
    std::size_t visited = 0;
    auto firstVisit = [&](RowLocation at) {
        if (seenMany.empty() && visited < 8) {
            for (std::size_t i = 0; i < visited; ++i)
                if (cache->visited[i] == at) return false;
            if (cache->visited.size() <= visited) cache->visited.resize(visited + 1);
            cache->visited[visited++] = at;
            return true;
        }
        if (seenMany.empty()) seenMany.insert(cache->visited.begin(), cache->visited.begin() + visited);
        return seenMany.insert(at).second;
    };
    for (const Bytes& prefix : prefixes) {
        if (keepPages)
            cache->find(db, best.rootPage, def.tdefPage, prefix, cache->entries);
        else
            cache->entries = findIndexEntries(db, best.rootPage, def.tdefPage, prefix);
        for (const RowLocation& at : cache->entries) {
            if (!firstVisit(at)) continue;
            ByteView bytes;
            try {
                bytes = findLiveRow(db, def.tdefPage, at, cache->dataPage);
            } catch (const Error& e) {
                if (e.kind() != ErrorKind::NotFound) throw;
                corrupt("index " + best.name + " of table '" + def.name + "' points at row " +
                        std::to_string(at.row) + " on page " + std::to_string(at.page) +
                        ", where no live row is");
            }
            // Decoded where the caller keeps it, or, when only the rows'
            // places are asked for, just the key columns into the cache's row
            // (the other columns would only be decoded to be dropped).
            std::vector<Value>& row = !values                  ? cache->row
                                      : taken < values->size() ? (*values)[taken]
                                                               : values->emplace_back();
            if (values) {
                if (plan.found.empty() || !decodeFoundRow(def, plan.found, bytes, row))
                    reader.decodeRow(bytes, row);
            } else
                reader.decodeColumns(bytes, row, plan.columns);
            bool all = true;
            for (std::size_t i = 0; i < keys.size(); ++i)
                if (!keyValueEquals(def.columns[plan.columns[i]], row[plan.columns[i]], keys[i].value)) {
                    all = false;
                    break;
                }
            if (!all) continue;
            if (values) ++taken;
            out.rows.push_back(at);
        }
    }
}

} // namespace

void lookupRows(PageFile& db, TableReader& reader, const TableDef& def, const std::vector<KeyValue>& keys,
                bool scanIfNoIndex, IndexLookupCache* cache, std::vector<std::vector<Value>>* values,
                KeyLookup& out) {
    if (cache) return lookupIn(db, reader, def, keys, scanIfNoIndex, cache, true, values, out);
    // Without a cache (the engine's own callers, between writes), one made
    // for this lookup, whose pages are read in place rather than kept.
    IndexLookupCache own;
    lookupIn(db, reader, def, keys, scanIfNoIndex, &own, false, values, out);
}

} // namespace jet
