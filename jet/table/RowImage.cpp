// Encoding a table's column values into a stored row (see RowImage.h).
// Relies on: TableDef, Value, FileLayout.
#include "table/RowImage.h"

#include "common/Error.h"
#include "storage/FileLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace jet {

namespace {

// The longest row a Jet 4 page can hold: the page less its header and one slot.
constexpr std::size_t kMaxRowBytes =
    layout::kPageSizeJet4 - layout::kDataRowCountJet4 - 2 - layout::kSlotSize;

void appendText(const Column& column, const std::u16string& text, Bytes& out) {
    const bool compress =
        column.compressedUnicode && text.size() > 2 && text.size() <= kCompressibleChars &&
        std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= 1 && c <= 0xFF; });
    if (compress) {
        // Compressed mode starts on; no character is 0x00, so it never switches.
        out.reserve(out.size() + 2 + text.size());
        out.push_back(0xFF);
        out.push_back(0xFE);
        for (char16_t c : text)
            out.push_back(static_cast<std::uint8_t>(c));
        return;
    }
    out.reserve(out.size() + 2 * text.size());
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
}

void appendReference(std::uint8_t kind, std::size_t length, std::uint32_t at, ByteView inlineData,
                     Bytes& out) {
    const std::size_t from = out.size();
    out.resize(from + layout::kLongValueRefSize, 0);
    const std::uint32_t head = static_cast<std::uint32_t>(length) | (static_cast<std::uint32_t>(kind) << 24);
    for (int i = 0; i < 4; ++i) {
        out[from + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(head >> (8 * i));
        out[from + layout::kLongValuePointer + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(at >> (8 * i));
    }
    out.insert(out.end(), inlineData.data(), inlineData.data() + inlineData.size());
}

class Encoder {
public:
    Encoder(const TableDef& def, const Column& column) : def_(def), column_(column) {}

    [[noreturn]] void refuse(const std::string& why, ErrorKind kind = ErrorKind::InvalidArgument) const {
        throw Error("table '" + def_.name + "', column '" + column_.name + "': " + why, kind);
    }

    std::int64_t integer(const Value& v, std::int64_t lo, std::int64_t hi) const {
        const auto* i = std::get_if<std::int64_t>(&v.data);
        if (!i) refuse("the value is not a whole number");
        if (*i < lo || *i > hi) refuse("the value " + std::to_string(*i) + " does not fit the column's type");
        return *i;
    }
    double real(const Value& v) const {
        if (const auto* d = std::get_if<double>(&v.data)) return *d;
        if (const auto* f = std::get_if<float>(&v.data)) return *f;
        if (const auto* i = std::get_if<std::int64_t>(&v.data)) return static_cast<double>(*i);
        refuse("the value is not a number");
    }

    // Appends the bytes of a non-NULL value of a fixed-length column.
    void fixed(const Value& v, Bytes& out) const {
        auto put = [&](std::uint64_t bits, int n) {
            for (int i = 0; i < n; ++i)
                out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        };
        switch (column_.type()) {
        case ColumnType::Byte:
            put(static_cast<std::uint64_t>(integer(v, 0, 255)), 1);
            break;
        case ColumnType::Integer:
            put(static_cast<std::uint64_t>(integer(v, INT16_MIN, INT16_MAX)), 2);
            break;
        case ColumnType::Long:
            put(static_cast<std::uint64_t>(integer(v, INT32_MIN, INT32_MAX)), 4);
            break;
        case ColumnType::BigInt:
            put(static_cast<std::uint64_t>(integer(v, INT64_MIN, INT64_MAX)), 8);
            break;
        case ColumnType::Currency: {
            const auto* c = std::get_if<Currency>(&v.data);
            if (!c) refuse("the value is not a Currency amount");
            put(static_cast<std::uint64_t>(c->scaled), 8);
            break;
        }
        case ColumnType::Single: {
            const double d = real(v);
            if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
                refuse("the value does not fit a Single");
            const float f = static_cast<float>(d);
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put(bits, 4);
            break;
        }
        case ColumnType::Double: {
            const double d = real(v);
            std::uint64_t bits;
            std::memcpy(&bits, &d, 8);
            put(bits, 8);
            break;
        }
        case ColumnType::DateTime: {
            const auto* t = std::get_if<DateTime>(&v.data);
            if (!t || !std::isfinite(t->days)) refuse("the value is not a date");
            std::uint64_t bits;
            std::memcpy(&bits, &t->days, 8);
            put(bits, 8);
            break;
        }
        case ColumnType::GUID: {
            const auto* g = std::get_if<Guid>(&v.data);
            if (!g) refuse("the value is not a GUID");
            out.insert(out.end(), g->bytes.begin(), g->bytes.end());
            break;
        }
        case ColumnType::Decimal: {
            // Sign byte, then the unscaled magnitude as four 32-bit words,
            // most significant first, each little-endian.
            bool negative = false;
            const unsigned __int128 m = decimalMagnitude(v, negative);
            out.push_back(negative ? 0x80 : 0x00);
            for (int word = 3; word >= 0; --word)
                put(static_cast<std::uint32_t>(m >> (32 * word)), 4);
            break;
        }
        case ColumnType::Text: {
            // A fixed-length text always fills its width: UCS-2, padded with
            // blanks as a fixed-length character type is (never compressed,
            // which would save nothing in a field of fixed size).
            const auto* s = std::get_if<std::u16string>(&v.data);
            if (!s) refuse("the value is not text");
            const std::size_t width = static_cast<std::size_t>(column_.size) / 2;
            if (s->size() > width)
                refuse("the text is longer than the column's " + std::to_string(width) + " characters");
            for (std::size_t i = 0; i < width; ++i)
                put(i < s->size() ? (*s)[i] : u' ', 2);
            break;
        }
        default:
            refuse("values of type " + columnTypeName(column_.typeCode) + " are not written yet",
                   ErrorKind::Unsupported);
        }
    }

    // The unscaled magnitude of a Decimal, Currency or whole-number value at
    // the column's scale, checked against the column's precision. A value
    // with more decimal places than the scale is refused unless the extra
    // digits are zeros: the engine never rounds what it is given (callers
    // that round, as the recordset facade does, do so before).
    unsigned __int128 decimalMagnitude(const Value& v, bool& negative) const {
        using u128 = unsigned __int128;
        constexpr int kMaxPrecision = 28;
        const int precision = column_.precision;
        const int scale = column_.scale;
        if (precision < 1 || precision > kMaxPrecision || scale < 0 || scale > precision)
            refuse("the column's precision " + std::to_string(precision) + " and scale " +
                       std::to_string(scale) + " are not written",
                   ErrorKind::Unsupported);
        u128 m = 0;
        int from = 0; // the value's own scale
        if (const auto* d = std::get_if<Decimal>(&v.data)) {
            m = (static_cast<u128>(d->high) << 64) | d->low;
            negative = d->negative;
            from = d->scale;
        } else if (const auto* i = std::get_if<std::int64_t>(&v.data)) {
            negative = *i < 0;
            m = negative ? static_cast<u128>(-(*i + 1)) + 1 : static_cast<u128>(*i);
        } else if (const auto* c = std::get_if<Currency>(&v.data)) {
            negative = c->scaled < 0;
            m = negative ? static_cast<u128>(-(c->scaled + 1)) + 1 : static_cast<u128>(c->scaled);
            from = 4;
        } else {
            refuse("the value is not a decimal number");
        }
        u128 limit = 1;
        for (int i = 0; i < precision; ++i)
            limit *= 10;
        const auto tooBig = [&] {
            refuse("the value " + v.toText() + " does not fit a decimal of precision " +
                   std::to_string(precision) + " and scale " + std::to_string(scale));
        };
        for (; from > scale; --from) {
            if (m % 10 != 0)
                refuse("the value " + v.toText() + " has more decimal places than the column's " +
                       std::to_string(scale));
            m /= 10;
        }
        for (; from < scale; ++from) {
            if (m >= limit) tooBig();
            m *= 10;
        }
        if (m >= limit) tooBig();
        if (m == 0) negative = false;
        return m;
    }

    // The stored bytes of a non-NULL Memo or OLE value.
    Bytes longValue(const Value& v) const {
        if (column_.type() == ColumnType::Memo) {
            const auto* s = std::get_if<std::u16string>(&v.data);
            if (!s) refuse("the value is not text");
            return encodeText(column_, *s);
        }
        const auto* b = std::get_if<Bytes>(&v.data);
        if (!b) refuse("the value is not binary data");
        return *b;
    }

    // Appends the bytes of a non-NULL value of a variable-length column.
    void variable(const Value& v, Bytes& out) const {
        switch (column_.type()) {
        case ColumnType::Text: {
            const auto* s = std::get_if<std::u16string>(&v.data);
            if (!s) refuse("the value is not text");
            if (column_.charLength > 0 && s->size() > static_cast<std::size_t>(column_.charLength))
                refuse("the text is longer than the column's " + std::to_string(column_.charLength) +
                       " characters");
            appendText(column_, *s, out);
            break;
        }
        case ColumnType::Binary: {
            const auto* b = std::get_if<Bytes>(&v.data);
            if (!b) refuse("the value is not binary data");
            if (column_.size > 0 && b->size() > static_cast<std::size_t>(column_.size))
                refuse("the data is longer than the column's " + std::to_string(column_.size) + " bytes");
            out.insert(out.end(), b->begin(), b->end());
            break;
        }
        case ColumnType::Memo:
        case ColumnType::OLE: {
            // An inline long value: the 12-byte reference, then the data.
            const Bytes data = longValue(v);
            if (data.size() > kMaxRowBytes)
                refuse("the long value is too big for the row", ErrorKind::Unsupported);
            appendReference(layout::kLongValueInline, data.size(), 0, ByteView(data), out);
            break;
        }
        case ColumnType::Decimal:
            // Access's own variable-length Decimal (a system template
            // column, 9 bytes) has no row in any sample to learn it from.
            refuse("a Decimal column of variable length is not written", ErrorKind::Unsupported);
        default:
            // A type of fixed size in a column not flagged fixed-length (seen
            // in system tables Access makes): the same bytes, kept in the
            // variable part.
            fixed(v, out);
        }
    }

private:
    const TableDef& def_;
    const Column& column_;
};

} // namespace

Bytes encodeText(const Column& column, const std::u16string& text) {
    Bytes out;
    appendText(column, text, out);
    return out;
}

Bytes longValueData(const TableDef& def, const Column& column, const Value& value) {
    return Encoder(def, column).longValue(value);
}

Bytes longValueReference(std::uint8_t kind, std::size_t length, std::uint32_t at, ByteView inlineData) {
    Bytes out;
    appendReference(kind, length, at, inlineData, out);
    return out;
}

std::vector<ByteView> longValueReferences(const TableDef& def, ByteView row) {
    std::vector<ByteView> out(def.columns.size());
    const std::size_t columnCount = row.u16(0);
    const std::size_t maskSize = (columnCount + 7) / 8;
    if (row.size() < 2 + maskSize + 2)
        corrupt("row of " + std::to_string(row.size()) + " bytes is too short");
    const std::size_t maskAt = row.size() - maskSize;
    const std::size_t varCount = row.u16(maskAt - 2);
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const Column& c = def.columns[i];
        if (c.type() != ColumnType::Memo && c.type() != ColumnType::OLE) continue;
        if (c.fixedLength || static_cast<std::size_t>(c.columnNumber) >= columnCount) continue;
        if (!((row.u8(maskAt + static_cast<std::size_t>(c.columnNumber) / 8) >> (c.columnNumber % 8)) & 1))
            continue;
        const std::size_t slot = static_cast<std::size_t>(c.varIndex);
        if (slot >= varCount) continue;
        // Entry k of the backwards offset table sits 2 (k + 1) bytes below the count.
        const auto entry = [&](std::size_t k) {
            if (maskAt < 4 + 2 * k) corrupt("row offset table runs past the row's start");
            return static_cast<std::size_t>(row.u16(maskAt - 4 - 2 * k));
        };
        const std::size_t from = entry(slot), to = entry(slot + 1);
        if (from > to || to > row.size()) corrupt("long value field out of place in its row");
        out[i] = row.sub(from, to - from);
    }
    return out;
}

std::vector<std::uint8_t> encodeRow(const TableDef& def, const std::vector<Value>& values,
                                    const std::vector<std::optional<Bytes>>* references) {
    std::vector<std::uint8_t> row;
    encodeRow(def, values, references, row);
    return row;
}

void encodeRow(const TableDef& def, const std::vector<Value>& values,
               const std::vector<std::optional<Bytes>>* references, std::vector<std::uint8_t>& row) {
    if (values.size() != def.columns.size() || (references && references->size() != def.columns.size()))
        throw Error("table '" + def.name + "': " + std::to_string(values.size()) + " values for " +
                        std::to_string(def.columns.size()) + " columns",
                    ErrorKind::InvalidArgument);
    int columnCount = def.maxColumns;
    std::size_t fixedSize = 0;
    int varCount = def.variableColumns;
    for (const Column& c : def.columns) {
        columnCount = std::max(columnCount, c.columnNumber + 1);
        if (c.fixedLength)
            fixedSize = std::max(fixedSize, static_cast<std::size_t>(c.fixedOffset + c.size));
        else
            varCount = std::max(varCount, c.varIndex + 1);
        if (c.calculated || c.type() == ColumnType::Complex || c.type() == ColumnType::Attachment ||
            c.type() == ColumnType::DateTimeExtended)
            Encoder(def, c).refuse("columns of this kind are not written yet", ErrorKind::Unsupported);
    }
    const std::size_t maskSize = (static_cast<std::size_t>(columnCount) + 7) / 8;
    // The variable columns' bytes are gathered in column order, then laid
    // out by their variable index. The scratch memory stays with the thread,
    // so that encoding a row allocates nothing once it has grown.
    struct Span {
        std::size_t from = 0, size = 0;
    };
    thread_local Bytes varData;
    thread_local std::vector<Span> spans;
    thread_local std::vector<std::uint16_t> offsets;
    varData.clear();
    spans.assign(static_cast<std::size_t>(varCount), Span{});
    row.assign(2 + fixedSize, 0);
    row[0] = static_cast<std::uint8_t>(columnCount);
    row[1] = static_cast<std::uint8_t>(columnCount >> 8);
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const Column& c = def.columns[i];
        const Value& v = values[i];
        const Encoder enc(def, c);
        if (c.type() == ColumnType::Boolean) {
            // The value is the null-mask bit itself (set below).
            if (!v.isNull() && !std::holds_alternative<bool>(v.data)) enc.refuse("the value is not Yes/No");
            continue;
        }
        if (v.isNull()) continue;
        if (c.fixedLength) {
            // Encoded after the fixed part, then moved into its place.
            const std::size_t at = row.size();
            enc.fixed(v, row);
            if (row.size() - at != static_cast<std::size_t>(c.size))
                enc.refuse("the column's stored size is unexpected");
            std::copy(row.begin() + static_cast<std::ptrdiff_t>(at), row.end(),
                      row.begin() + 2 + c.fixedOffset);
            row.resize(at);
        } else {
            const std::size_t from = varData.size();
            if (references && (*references)[i]) {
                const Bytes& ref = *(*references)[i];
                varData.insert(varData.end(), ref.begin(), ref.end());
            } else {
                enc.variable(v, varData);
            }
            spans[static_cast<std::size_t>(c.varIndex)] = Span{from, varData.size() - from};
        }
    }
    if (varCount > 0) {
        offsets.clear();
        for (const Span& span : spans) {
            offsets.push_back(static_cast<std::uint16_t>(row.size()));
            row.insert(row.end(), varData.begin() + static_cast<std::ptrdiff_t>(span.from),
                       varData.begin() + static_cast<std::ptrdiff_t>(span.from + span.size));
        }
        offsets.push_back(static_cast<std::uint16_t>(row.size())); // the end of the variable data
        if (row.size() + 2 * offsets.size() + 2 + maskSize > kMaxRowBytes)
            throw Error("table '" + def.name + "': the row is too long for a page", ErrorKind::Unsupported);
        for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) {
            row.push_back(static_cast<std::uint8_t>(*it));
            row.push_back(static_cast<std::uint8_t>(*it >> 8));
        }
        row.push_back(static_cast<std::uint8_t>(varCount));
        row.push_back(static_cast<std::uint8_t>(varCount >> 8));
    }
    const std::size_t maskAt = row.size();
    row.resize(maskAt + maskSize, 0);
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const Column& c = def.columns[i];
        const Value& v = values[i];
        const bool set =
            c.type() == ColumnType::Boolean ? !v.isNull() && std::get<bool>(v.data) : !v.isNull();
        if (set) row[maskAt + static_cast<std::size_t>(c.columnNumber) / 8] |= 1u << (c.columnNumber % 8);
    }
    if (row.size() > kMaxRowBytes)
        throw Error("table '" + def.name + "': the row is too long for a page", ErrorKind::Unsupported);
}

} // namespace jet
