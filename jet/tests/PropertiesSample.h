// A small .accdb made by the engine for the tests of table properties and
// calculated columns: table "Orders" with its own properties (Description,
// ValidationRule, ValidationText, Filter, OrderBy), a column named like the
// table with properties of its own, and a calculated text column "Label"
// whose value is the empty text in most rows, text in some and NULL in one.
// The engine writes no calculated column, so "Label" is made as a binary
// column holding each value as Access wraps a calculated one (16 bytes, the
// 32-bit payload length, the UCS-2 payload), then its definition entry is
// turned into a calculated text column; the readers see what Access would
// have written. Other tests make calculated columns of their own through
// the same three helpers. Relies on: the engine's write calls and its
// internals (DatabaseImpl, runStructureChange, the definition layout).
#pragma once

#include "Database.h"
#include "DatabaseImpl.h"
#include "NewDatabase.h"
#include "PropertyBlobWriter.h"
#include "StructureCommon.h"
#include "StructureCreate.h"
#include "storage/FileLayout.h"

#include <string>
#include <vector>

namespace jet::testing {

namespace properties_sample {

constexpr const char* kTable = "Orders";
constexpr const char* kCalculated = "Label";
constexpr int kRows = 40;

// Row i's "Label": NULL for row 7, a text for every fifth row, else empty.
inline std::optional<std::u16string> label(int i) {
    if (i == 7) return std::nullopt;
    if (i % 5 == 0) return u"Nr. " + fromUtf8(std::to_string(i));
    return std::u16string();
}

inline Property textProperty(const std::string& name, const std::string& value) {
    return makeProperty(name, static_cast<std::uint8_t>(ColumnType::Text), Value{fromUtf8(value)});
}

// The table's own properties as written.
inline std::vector<Property> tableProperties() {
    return {textProperty("Description", "Bestellungen – offen und erledigt"),
            textProperty("ValidationRule", "[Amount]>=0"),
            textProperty("ValidationText", "Amount must not be negative"),
            textProperty("Filter", "([Orders].[Amount]>10)"), textProperty("OrderBy", "[Orders].[ID]")};
}

} // namespace properties_sample

// A calculated text value as Access stores it: 16 bytes, the 32-bit payload
// length, the UCS-2 payload.
inline Bytes calculatedTextValue(const std::u16string& text) {
    Bytes wrapped(20, 0);
    const std::uint32_t length = static_cast<std::uint32_t>(2 * text.size());
    for (int k = 0; k < 4; ++k)
        wrapped[16 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(length >> (8 * k));
    for (char16_t ch : text) {
        wrapped.push_back(static_cast<std::uint8_t>(ch));
        wrapped.push_back(static_cast<std::uint8_t>(ch >> 8));
    }
    return wrapped;
}

// The column to create for a calculated text column: binary, to be turned
// by makeCalculatedText. Access gives a calculated column its expression and
// result type and no Allow Zero Length.
inline ColumnSpec calculatedTextColumn(const std::string& name, const std::u16string& expression) {
    ColumnSpec calculated;
    calculated.column.name = name;
    calculated.column.typeCode = static_cast<std::uint8_t>(ColumnType::Binary);
    calculated.column.size = 510;
    calculated.properties = {
        makeProperty("Expression", static_cast<std::uint8_t>(ColumnType::Memo), Value{expression}),
        makeProperty("ResultType", static_cast<std::uint8_t>(ColumnType::Byte),
                     Value{std::int64_t{static_cast<std::uint8_t>(ColumnType::Text)}}),
        makeProperty("AllowZeroLength", static_cast<std::uint8_t>(ColumnType::Boolean), Value{false})};
    return calculated;
}

// Turns a binary column of an ACE file, whose values calculatedTextValue
// made, into a calculated text column: its definition entry is rewritten.
inline void makeCalculatedText(Database& db, const std::string& table, const std::string& column) {
    db.flush();
    const TableInfo* info = db.findTable(table);
    const int number = db.tableDef(table).column(column)->columnNumber;
    DatabaseImpl& d = DatabaseImpl::of(db);
    runStructureChange(d, [&] {
        const layout::TdefLayout& at = layout::kTdefJet4;
        PageRef page = d.file.page(info->tdefPage);
        std::vector<std::uint8_t> bytes(page->data(), page->data() + page->size());
        auto u16 = [&](std::size_t p) { return static_cast<std::size_t>(bytes[p] | (bytes[p + 1] << 8)); };
        const std::size_t physical = u16(at.realIndexes) | (u16(at.realIndexes + 2) << 16);
        std::size_t entry = at.realIndexStart + physical * at.realIndexEntry;
        for (std::size_t k = 0; k < u16(at.columns); ++k, entry += at.columnEntry)
            if (u16(entry + 5) == static_cast<std::size_t>(number)) {
                bytes[entry] = static_cast<std::uint8_t>(ColumnType::Text);
                bytes[entry + 16] |= layout::kColumnCalculated;
            }
        d.file.writePage(info->tdefPage, std::move(bytes));
    });
}

// Writes the sample into a new file at `path` (.accdb).
inline void writePropertiesSample(const std::string& path) {
    namespace ps = properties_sample;
    createDatabase(path);
    OpenOptions open;
    open.readOnly = false;
    auto db = Database::open(path, open);
    auto column = [](const std::string& name, ColumnType type, int size) {
        ColumnSpec c;
        c.column.name = name;
        c.column.typeCode = static_cast<std::uint8_t>(type);
        c.column.size = size;
        return c;
    };
    TableSpec spec;
    spec.name = ps::kTable;
    spec.properties = ps::tableProperties();
    spec.columns.push_back(column("ID", ColumnType::Long, 4));
    ColumnSpec named = column(ps::kTable, ColumnType::Text, 80);
    named.description = "the column named like its table";
    spec.columns.push_back(named);
    spec.columns.push_back(column("Amount", ColumnType::Long, 4));
    spec.columns.push_back(
        calculatedTextColumn(ps::kCalculated, u"IIf([Amount] Mod 5=0,\"Nr. \" & [ID],\"\")"));
    IndexSpec key;
    key.name = "PrimaryKey";
    key.primary = true;
    key.columns.push_back({"ID", true});
    spec.indexes.push_back(key);
    createTable(*db, spec);

    for (int i = 1; i <= ps::kRows; ++i) {
        std::vector<Value> row(4);
        row[0] = Value{std::int64_t{i}};
        row[1] = Value{fromUtf8("order " + std::to_string(i))};
        row[2] = Value{std::int64_t{i * 3}};
        if (auto text = ps::label(i)) row[3] = Value{calculatedTextValue(*text)};
        db->insertRow(ps::kTable, row);
    }
    makeCalculatedText(*db, ps::kTable, ps::kCalculated);
}

} // namespace jet::testing
