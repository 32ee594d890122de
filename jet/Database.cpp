// The open Access database: header checks (signature, version, password, page
// encoding, refusal of encrypted .accdb), the system catalog (MSysObjects,
// MSysRelationships, MSysQueries, MSysComplexColumns), property blobs, long
// values, linked-table resolution, and the public Database entry points.
// Relies on: PageCache, TableReader, TextCodec, std::filesystem for link targets.
// Guarantees: every public entry point reports failures as jet::Error naming
// the file; see Database.h for threading and memory.
#include "DatabaseImpl.h"
#include "table/IndexReader.h"
#include "common/TextCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unordered_set>

namespace jet {

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

constexpr std::uint8_t kHeaderKey[4] = {0xC7, 0xDA, 0x39, 0x6B};
constexpr std::int32_t kRootContainerId = 0x0F000000;

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return lowerAscii(a) == lowerAscii(b);
}

// Column lookup by name in a definition, -1 when absent.
int columnIndex(const TableDef& def, std::string_view name) {
    for (std::size_t i = 0; i < def.columns.size(); ++i)
        if (equalsIgnoreCase(def.columns[i].name, name)) return static_cast<int>(i);
    return -1;
}

std::optional<std::int64_t> asInt(const std::vector<Value>& row, int i) {
    if (i < 0) return std::nullopt;
    const Value& v = row[static_cast<std::size_t>(i)];
    if (auto p = std::get_if<std::int64_t>(&v.data)) return *p;
    if (auto p = std::get_if<bool>(&v.data)) return *p ? 1 : 0;
    if (auto p = std::get_if<Bytes>(&v.data)) {
        std::int64_t r = 0;
        for (std::size_t k = 0; k < p->size() && k < 8; ++k)
            r |= static_cast<std::int64_t>((*p)[k]) << (8 * k);
        return r;
    }
    return std::nullopt;
}

std::optional<std::string> asString(const std::vector<Value>& row, int i) {
    if (i < 0) return std::nullopt;
    const Value& v = row[static_cast<std::size_t>(i)];
    if (v.isNull()) return std::nullopt;
    if (auto p = std::get_if<std::u16string>(&v.data)) return toUtf8(*p);
    return v.toText();
}

Bytes asBytes(const std::vector<Value>& row, int i) {
    if (i < 0) return {};
    if (auto p = std::get_if<Bytes>(&row[static_cast<std::size_t>(i)].data)) return *p;
    return {};
}

} // namespace

DatabaseImpl::DatabaseImpl(std::string path_, OpenOptions options_, std::unique_ptr<PageSource> source,
                           bool fromMemory_)
    : path(std::move(path_)), options(std::move(options_)), fromMemory(fromMemory_) {
    guarded([&] {
        if (source->size() < 0x100)
            fail("not an Access database: the file is too short for a header page", ErrorKind::NotAccessFile);
        std::vector<std::uint8_t> sniff(0x100);
        source->read(0, sniff.data(), sniff.size());
        static const char* kSignatures[] = {"Standard Jet DB", "Standard ACE DB", "MSISAM Database"};
        bool signed_ = false;
        for (const char* s : kSignatures)
            if (std::memcmp(sniff.data() + 4, s, std::strlen(s)) == 0) signed_ = true;
        if (sniff[0] != 0x00 || !signed_)
            fail("not an Access database (no Jet/ACE signature in the header)", ErrorKind::NotAccessFile);
        switch (sniff[0x14]) {
        case 0x00:
            format = Format::Jet3;
            break;
        case 0x01:
            format = Format::Jet4;
            break;
        case 0x02:
            format = Format::Ace12;
            break;
        case 0x03:
            format = Format::Ace14;
            break;
        case 0x04:
            format = Format::Ace15;
            break;
        case 0x05:
            format = Format::Ace16;
            break;
        case 0x06:
            format = Format::Ace17;
            break;
        default:
            fail("unsupported file format version " + std::to_string(sniff[0x14]), ErrorKind::NotAccessFile);
        }
        pageSize = format == Format::Jet3 ? 2048 : 4096;
        pages = std::make_unique<PageCache>(std::move(source), pageSize, options.cachePages);
        if (pages->pageCount() < 3)
            fail("truncated: " + std::to_string(pages->pageCount()) +
                 " whole page(s), a database has at least 3");

        // The header page is always obscured with a fixed RC4 key from 0x18 on.
        std::vector<std::uint8_t> header(*pages->page(0));
        rc4Apply(kHeaderKey, 4, header.data() + 0x18, jet3() ? 126 : 128);
        ByteView h(header.data(), header.size(), "header page");
        codePage = h.u16(0x3C);
        sortOrder = jet3() ? h.u16(0x3A) : h.u32(0x6E);
        std::array<std::uint8_t, 4> key{h.u8(0x3E), h.u8(0x3F), h.u8(0x40), h.u8(0x41)};
        bool keyed = key[0] | key[1] | key[2] | key[3];
        if (keyed) {
            if (format != Format::Jet3 && format != Format::Jet4)
                fail("the database is encrypted with a password (ACE/Office encryption); encrypted .accdb "
                     "files "
                     "are not supported",
                     ErrorKind::Encrypted);
            pages->setPageKey(key);
        }
        if (format == Format::Jet3 || format == Format::Jet4) {
            std::u16string stored;
            if (format == Format::Jet3) {
                for (std::size_t i = 0; i < 20 && h.u8(0x42 + i) != 0; ++i)
                    stored.push_back(h.u8(0x42 + i));
            } else {
                // Jet 4 masks the password with the integer part of the creation date.
                double created = h.f64(0x72);
                std::uint32_t m = 0;
                if (std::isfinite(created) && std::fabs(created) < 2e9)
                    m = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(created)));
                std::uint8_t mask[4] = {static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m >> 8),
                                        static_cast<std::uint8_t>(m >> 16),
                                        static_cast<std::uint8_t>(m >> 24)};
                for (std::size_t i = 0; i < 20; ++i) {
                    char16_t c = static_cast<char16_t>((h.u8(0x42 + 2 * i) ^ mask[(2 * i) % 4]) |
                                                       ((h.u8(0x43 + 2 * i) ^ mask[(2 * i + 1) % 4]) << 8));
                    if (c == 0) break;
                    stored.push_back(c);
                }
            }
            if (!stored.empty()) {
                if (options.password.empty())
                    fail("the database is protected by a password and none was given",
                         ErrorKind::WrongPassword);
                if (fromUtf8(options.password) != stored)
                    fail("wrong database password", ErrorKind::WrongPassword);
            }
        }
        PageRef catalogPage = pages->page(2);
        if ((*catalogPage)[0] != 0x02)
            fail("page 2 is not the system catalog's table definition (corrupt or encrypted file)");
        loadCatalog();
    });
}

void DatabaseImpl::fail(const std::string& what, ErrorKind kind) const {
    throw Error(path + ": " + what, kind);
}

std::u16string DatabaseImpl::decodeText(ByteView bytes) const {
    if (jet3()) return decodeSingleByteText(bytes, codePage);
    return decodeUcs2Text(bytes);
}

namespace {
// Where a data page's row count sits; the slot words follow it.
std::size_t rowCountOffset(bool jet3) {
    return jet3 ? 8 : 12;
}
// A row moved more often than this is taken for a loop of overflow pointers.
constexpr int kMaxOverflowHops = 16;
} // namespace

int DatabaseImpl::rowSlots(const std::vector<std::uint8_t>& page) const {
    ByteView v(page.data(), page.size(), "data page");
    const std::size_t base = rowCountOffset(jet3());
    std::size_t n = v.u16(base);
    if (base + 2 + 2 * n > page.size())
        corrupt("data page row count " + std::to_string(n) + " exceeds the page");
    return static_cast<int>(n);
}

std::uint16_t DatabaseImpl::slotWord(const std::vector<std::uint8_t>& page, int row) const {
    ByteView v(page.data(), page.size(), "data page");
    return v.u16(rowCountOffset(jet3()) + 2 + 2 * static_cast<std::size_t>(row));
}

PageRef DatabaseImpl::dataPageOf(std::uint32_t pageNo, std::uint32_t tdefPage) {
    PageRef page = pages->page(pageNo);
    ByteView v(page->data(), page->size(), "data page");
    if (v.u8(0) != 0x01 || v.u32(4) != tdefPage) return nullptr;
    return page;
}

RowRef DatabaseImpl::findRow(std::uint32_t pageNo, int row, bool* deleted, bool* overflow, bool anyState) {
    return findRowOnPage(pages->page(pageNo), pageNo, row, deleted, overflow, anyState);
}

RowRef DatabaseImpl::findRowOnPage(PageRef page, std::uint32_t pageNo, int row, bool* deleted, bool* overflow,
                                   bool anyState) {
    RowRef r;
    r.page = std::move(page);
    ByteView v(r.page->data(), r.page->size(), "data page");
    if (v.u8(0) != 0x01) corrupt("page " + std::to_string(pageNo) + " is not a data page");
    int slots = rowSlots(*r.page);
    if (row < 0 || row >= slots)
        corrupt("row " + std::to_string(row) + " does not exist on page " + std::to_string(pageNo));
    std::uint16_t raw = slotWord(*r.page, row);
    bool del = (raw & 0x8000) != 0, ovf = (raw & 0x4000) != 0;
    if (deleted) *deleted = del;
    if (overflow) *overflow = ovf;
    if (del && !anyState) {
        if (!deleted)
            corrupt("row " + std::to_string(row) + " on page " + std::to_string(pageNo) + " is deleted");
        return r;
    }
    std::size_t start = raw & 0x1FFF;
    std::size_t end = row == 0 ? pageSize : (slotWord(*r.page, row - 1) & 0x1FFF);
    if (start >= end || end > pageSize ||
        start < rowCountOffset(jet3()) + 2 + 2 * static_cast<std::size_t>(slots))
        corrupt("row " + std::to_string(row) + " on page " + std::to_string(pageNo) + " has bounds " +
                std::to_string(start) + ".." + std::to_string(end));
    r.bytes = v.sub(start, end - start);
    return r;
}

RowRef DatabaseImpl::followOverflow(RowRef row, std::uint32_t& target) {
    bool deleted = false, overflow = true;
    for (int hops = 0; overflow; ++hops) {
        if (hops >= kMaxOverflowHops) corrupt("overflow row pointers form a chain too long");
        target = row.bytes.u32(0);
        row = findRow(target >> 8, static_cast<int>(target & 0xFF), &deleted, &overflow, true);
    }
    return row;
}

RowRef DatabaseImpl::findLiveRow(std::uint32_t tdefPage, RowLocation location) {
    const std::string where =
        "row " + std::to_string(location.row) + " on page " + std::to_string(location.page);
    if (location.page == 0 || location.page >= pages->pageCount() || location.row > 0xFF)
        fail(where + " does not exist", ErrorKind::NotFound);
    PageRef page = dataPageOf(location.page, tdefPage);
    if (!page) fail(where + ": the page holds no rows of this table", ErrorKind::NotFound);
    if (static_cast<int>(location.row) >= rowSlots(*page))
        fail(where + " does not exist", ErrorKind::NotFound);
    bool deleted = false, overflow = false;
    RowRef row = findRowOnPage(page, location.page, static_cast<int>(location.row), &deleted, &overflow);
    if (deleted) fail(where + " is deleted", ErrorKind::NotFound);
    // A moved row leaves a pointer to its new place (which may have moved again).
    std::uint32_t target = 0;
    return overflow ? followOverflow(std::move(row), target) : row;
}

Bytes DatabaseImpl::readLongValue(ByteView lv) {
    if (lv.size() == 0) return {};
    if (lv.size() < 12) corrupt("long value reference of " + std::to_string(lv.size()) + " bytes (needs 12)");
    const std::uint32_t word = lv.u32(0);
    const std::size_t length = word & 0x3FFFFFFF;
    const std::uint8_t kind = lv.u8(3) & 0xC0;
    if (kind == 0x80) {
        if (lv.size() - 12 < length) corrupt("inline long value longer than its field");
        return lv.copy(12, length);
    }
    const std::uint32_t pointer = lv.u32(4);
    if (kind == 0x40) {
        RowRef r = findRowByPointer(pointer);
        if (r.bytes.size() < length) corrupt("long value row shorter than its declared length");
        return r.bytes.copy(0, length);
    }
    if (kind != 0x00) corrupt("unknown long value kind");
    Bytes out;
    std::uint32_t next = pointer;
    // Each row may appear once in a chain; a repeat is a cycle.
    std::unordered_set<std::uint32_t> seen;
    while (out.size() < length) {
        if (next == 0)
            corrupt("long value chain ends after " + std::to_string(out.size()) + " of " +
                    std::to_string(length) + " bytes");
        if (!seen.insert(next).second) corrupt("long value chain loops");
        RowRef r = findRowByPointer(next);
        if (r.bytes.size() < 4) corrupt("long value chain row too short");
        next = r.bytes.u32(0);
        std::size_t take = std::min(r.bytes.size() - 4, length - out.size());
        out.insert(out.end(), r.bytes.data() + 4, r.bytes.data() + 4 + take);
    }
    return out;
}

TableReader& DatabaseImpl::reader(std::uint32_t tdefPage, const std::string& name) {
    auto it = readers.find(tdefPage);
    if (it != readers.end()) return *it->second;
    auto r = std::make_unique<TableReader>(*this, tdefPage, name);
    TableReader& ref = *r;
    readers.emplace(tdefPage, std::move(r));
    return ref;
}

namespace {

Value decodePropertyValue(DatabaseImpl& db, std::uint8_t type, ByteView b) {
    Value v;
    const std::size_t n = b.size();
    switch (static_cast<ColumnType>(type)) {
    case ColumnType::Boolean:
        if (n >= 1) v.data = b.u8(0) != 0;
        break;
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::BigInt:
        // Integer properties are sometimes stored wider than their type; the size decides.
        if (n == 1)
            v.data = static_cast<std::int64_t>(b.u8(0));
        else if (n == 2)
            v.data = static_cast<std::int64_t>(b.i16(0));
        else if (n == 4)
            v.data = static_cast<std::int64_t>(b.i32(0));
        else if (n == 8)
            v.data = b.i64(0);
        else
            v.data = b.copy(0, n);
        break;
    case ColumnType::Currency:
        if (n == 8) v.data = Currency{b.i64(0)};
        break;
    case ColumnType::Single:
        if (n == 4) v.data = b.f32(0);
        break;
    case ColumnType::Double:
        if (n == 8) v.data = b.f64(0);
        break;
    case ColumnType::DateTime:
        if (n == 8) v.data = DateTime{b.f64(0)};
        break;
    case ColumnType::Text:
    case ColumnType::Memo:
        v.data = db.decodeText(b);
        break;
    case ColumnType::GUID:
        if (n == 16) {
            Guid g;
            std::copy_n(b.data(), 16, g.bytes.begin());
            v.data = g;
        }
        break;
    default:
        v.data = b.copy(0, n);
        break;
    }
    return v;
}

} // namespace

std::vector<Property> DatabaseImpl::parseProperties(ByteView blob,
                                                    std::map<std::string, std::vector<Property>>* byName) {
    std::vector<Property> first;
    if (blob.size() == 0) return first;
    if (blob.size() < 4 || !((blob.u8(0) == 'K' && blob.u8(1) == 'K' && blob.u8(2) == 'D') ||
                             (blob.u8(0) == 'M' && blob.u8(1) == 'R' && blob.u8(2) == '2')))
        corrupt("property blob has an unknown signature");
    std::vector<std::string> names;
    std::size_t pos = 4;
    bool firstBlock = true;
    while (pos < blob.size()) {
        std::uint32_t len = blob.u32(pos);
        std::uint16_t type = blob.u16(pos + 4);
        if (len < 6 || len > blob.size() - pos)
            corrupt("property blob chunk of bad length " + std::to_string(len));
        ByteView chunk = blob.sub(pos + 6, len - 6);
        if (type == 0x80) {
            names.clear();
            std::size_t p = 0;
            while (p < chunk.size()) {
                std::size_t nl = chunk.u16(p);
                names.push_back(decodeName(chunk.sub(p + 2, nl)));
                p += 2 + nl;
            }
        } else if (type == 0x00 || type == 0x01 || type == 0x02) {
            std::size_t nameLen = chunk.u16(4);
            std::string blockName = decodeName(chunk.sub(6, nameLen));
            std::vector<Property> props;
            std::size_t p = 6 + nameLen;
            while (p < chunk.size()) {
                std::size_t recLen = chunk.u16(p);
                if (recLen < 8 || recLen > chunk.size() - p) corrupt("property record of bad length");
                Property prop;
                prop.ddlFlag = chunk.u8(p + 2);
                prop.dataType = chunk.u8(p + 3);
                std::size_t nameIndex = chunk.u16(p + 4);
                std::size_t dsize = chunk.u16(p + 6);
                if (dsize > recLen - 8) corrupt("property value longer than its record");
                if (nameIndex >= names.size()) corrupt("property names an unknown property name");
                prop.name = names[nameIndex];
                ByteView val = chunk.sub(p + 8, dsize);
                prop.raw = val.copy(0, dsize);
                prop.value = decodePropertyValue(*this, prop.dataType, val);
                if (prop.name == "GUID" && dsize == 16) {
                    Guid g;
                    std::copy_n(val.data(), 16, g.bytes.begin());
                    prop.value.data = g;
                }
                props.push_back(std::move(prop));
                p += recLen;
            }
            if (firstBlock) first = props;
            firstBlock = false;
            if (byName) {
                auto& slot = (*byName)[lowerAscii(blockName)];
                slot.insert(slot.end(), props.begin(), props.end());
            }
        }
        pos += len;
    }
    return first;
}

void DatabaseImpl::loadCatalog() {
    TableReader& sys = reader(2, "MSysObjects");
    const TableDef& def = sys.def();
    const int cId = columnIndex(def, "Id"), cParent = columnIndex(def, "ParentId"),
              cName = columnIndex(def, "Name"), cType = columnIndex(def, "Type"),
              cFlags = columnIndex(def, "Flags"), cDatabase = columnIndex(def, "Database"),
              cConnect = columnIndex(def, "Connect"), cForeign = columnIndex(def, "ForeignName"),
              cProp = columnIndex(def, "LvProp");
    if (cId < 0 || cParent < 0 || cName < 0 || cType < 0)
        corrupt("the system catalog lacks its Id/ParentId/Name/Type columns");
    ScanCursor cursor(*this, sys, def);
    while (cursor.next()) {
        const std::vector<Value>& row = cursor.values();
        CatalogRow c;
        c.id = static_cast<std::int32_t>(asInt(row, cId).value_or(0));
        c.parentId = static_cast<std::int32_t>(asInt(row, cParent).value_or(0));
        c.name = asString(row, cName).value_or("");
        c.type = static_cast<int>(asInt(row, cType).value_or(0));
        c.flags = static_cast<std::uint32_t>(asInt(row, cFlags).value_or(0));
        c.database = asString(row, cDatabase).value_or("");
        c.connect = asString(row, cConnect).value_or("");
        c.foreignName = asString(row, cForeign).value_or("");
        c.lvProp = asBytes(row, cProp);
        catalogById[c.id] = catalog.size();
        catalog.push_back(std::move(c));
    }
    bool found = false;
    for (const auto& c : catalog)
        if (c.parentId == kRootContainerId && c.name == "Tables") {
            tablesContainerId = c.id;
            found = true;
        }
    if (!found) corrupt("the system catalog has no Tables container");
    for (const auto& c : catalog) {
        if (c.parentId != tablesContainerId) continue;
        TableInfo t;
        t.name = c.name;
        t.objectId = c.id;
        t.flags = c.flags;
        if (c.type == 1) {
            t.kind = (c.flags & 0x80000002u) ? TableKind::System : TableKind::User;
            t.tdefPage = static_cast<std::uint32_t>(c.id) & 0x00FFFFFF;
        } else if (c.type == 6) {
            t.kind = TableKind::Linked;
            t.linkDatabase = c.database;
            t.linkTable = c.foreignName;
            t.connect = c.connect;
        } else if (c.type == 4) {
            t.kind = TableKind::LinkedOdbc;
            t.linkDatabase = c.database;
            t.linkTable = c.foreignName;
            t.connect = c.connect;
        } else {
            continue;
        }
        tables.push_back(std::move(t));
    }
}

void DatabaseImpl::attachProperties(TableDef& def, const TableInfo& info) {
    auto it = catalogById.find(info.objectId);
    if (it == catalogById.end()) return;
    const Bytes& blob = catalog[it->second].lvProp;
    if (blob.empty()) return;
    std::map<std::string, std::vector<Property>> byName;
    parseProperties(ByteView(blob.data(), blob.size(), "property blob"), &byName);
    for (Column& c : def.columns) {
        auto p = byName.find(lowerAscii(c.name));
        if (p != byName.end()) c.properties = p->second;
    }
    auto t = byName.find(lowerAscii(info.name));
    if (t != byName.end()) def.properties = t->second;
}

void DatabaseImpl::resolveComplexColumns(TableDef& def) {
    bool any = false;
    for (const Column& c : def.columns)
        if (c.type() == ColumnType::Complex || c.type() == ColumnType::Attachment) any = true;
    if (!any) return;
    if (!complexLoaded) {
        complexLoaded = true;
        for (const TableInfo& t : tables) {
            if (t.name != "MSysComplexColumns" || t.kind != TableKind::System) continue;
            TableReader& r = reader(t.tdefPage, t.name);
            const TableDef& cd = r.def();
            int cId = columnIndex(cd, "ComplexID"), cType = columnIndex(cd, "ComplexTypeObjectID"),
                cFlat = columnIndex(cd, "FlatTableID");
            ScanCursor cur(*this, r, cd);
            while (cur.next()) {
                const std::vector<Value>& row = cur.values();
                auto id = asInt(row, cId);
                auto typeId = asInt(row, cType);
                if (!id || !typeId) continue;
                std::string typeName;
                auto ci = catalogById.find(static_cast<std::int32_t>(*typeId));
                if (ci != catalogById.end()) typeName = catalog[ci->second].name;
                complexColumns[static_cast<std::int32_t>(*id)] = {
                    typeName, static_cast<std::int32_t>(asInt(row, cFlat).value_or(0))};
            }
        }
    }
    for (Column& c : def.columns) {
        if (c.type() != ColumnType::Complex && c.type() != ColumnType::Attachment) continue;
        auto it = complexColumns.find(c.complexId);
        c.isAttachment = c.type() == ColumnType::Attachment ||
                         (it != complexColumns.end() && it->second.first == "MSysComplexType_Attachment");
    }
}

const TableInfo& DatabaseImpl::table(std::string_view name) {
    for (const TableInfo& t : tables)
        if (t.name == name) return t;
    for (const TableInfo& t : tables)
        if (equalsIgnoreCase(t.name, name)) return t;
    fail("no table named '" + std::string(name) + "'", ErrorKind::NotFound);
}

Database& DatabaseImpl::linkTarget(const TableInfo& info, std::string* resolved) {
    if (info.kind == TableKind::LinkedOdbc)
        fail("table '" + info.name + "' is an ODBC link (" + info.connect +
                 "); its data is not in an Access file",
             ErrorKind::Unsupported);
    if (info.kind != TableKind::Linked)
        fail("table '" + info.name + "' is not a linked table", ErrorKind::InvalidArgument);
    if (fromMemory)
        fail("linked table '" + info.name + "' cannot be followed from an in-memory database",
             ErrorKind::LinkUnreachable);
    if (options.maxLinkDepth <= 0)
        fail("linked table '" + info.name + "': links nested too deeply", ErrorKind::LinkUnreachable);
    namespace fs = std::filesystem;
    const std::string& stored = info.linkDatabase;
    std::vector<std::string> candidates;
    if (!stored.empty()) candidates.push_back(stored);
    std::size_t cut = stored.find_last_of("\\/");
    std::string base = cut == std::string::npos ? stored : stored.substr(cut + 1);
    if (!base.empty()) {
        candidates.push_back((fs::path(path).parent_path() / base).string());
        for (const std::string& dir : options.linkSearchDirs)
            candidates.push_back((fs::path(dir) / base).string());
    }
    std::string found;
    for (const std::string& c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) {
            found = c;
            break;
        }
    }
    if (found.empty()) {
        std::string where;
        for (const std::string& c : candidates)
            where += (where.empty() ? "'" : ", '") + c + "'";
        fail("linked table '" + info.name + "': target database '" + stored +
                 "' is unreachable (looked for " + (where.empty() ? std::string("nothing") : where) + ")",
             ErrorKind::LinkUnreachable);
    }
    if (resolved) *resolved = found;
    std::error_code ec;
    std::string key = fs::weakly_canonical(found, ec).string();
    if (ec) key = found;
    auto it = linkedDbs.find(key);
    if (it != linkedDbs.end()) return *it->second;
    OpenOptions o = options;
    o.maxLinkDepth = options.maxLinkDepth - 1;
    auto db = Database::open(found, o);
    Database& ref = *db;
    linkedDbs.emplace(key, std::move(db));
    return ref;
}

// ---- Database ---------------------------------------------------------------

Database::Database(std::unique_ptr<DatabaseImpl> impl) : impl_(std::move(impl)) {}
Database::~Database() = default;

std::unique_ptr<Database> Database::open(const std::string& path, const OpenOptions& options) {
    std::unique_ptr<PageSource> src;
    try {
        src = openFileSource(path, !options.readOnly);
    } catch (const CorruptData& e) {
        throw Error(path + ": " + e.what(), e.kind());
    }
    return std::unique_ptr<Database>(
        new Database(std::make_unique<DatabaseImpl>(path, options, std::move(src), false)));
}

std::unique_ptr<Database> Database::openMemory(std::vector<std::uint8_t> bytes, const OpenOptions& options,
                                               std::string name) {
    return std::unique_ptr<Database>(new Database(
        std::make_unique<DatabaseImpl>(std::move(name), options, memorySource(std::move(bytes)), true)));
}

const std::string& Database::path() const {
    return impl_->path;
}
Format Database::format() const {
    return impl_->format;
}
int Database::pageSize() const {
    return static_cast<int>(impl_->pageSize);
}
std::uint32_t Database::pageCount() const {
    return impl_->pages->pageCount();
}
std::uint16_t Database::codePage() const {
    return impl_->codePage;
}
std::uint32_t Database::sortOrder() const {
    return impl_->sortOrder;
}
bool Database::pagesEncoded() const {
    return impl_->pages->pagesEncoded();
}
const std::vector<TableInfo>& Database::tables() const {
    return impl_->tables;
}

const TableInfo* Database::findTable(std::string_view name) const {
    for (const TableInfo& t : impl_->tables)
        if (equalsIgnoreCase(t.name, name)) return &t;
    return nullptr;
}

std::vector<std::string> Database::userTableNames() const {
    std::vector<std::string> out;
    for (const TableInfo& t : impl_->tables)
        if (t.kind != TableKind::System) out.push_back(t.name);
    return out;
}

const TableDef& Database::tableDef(std::string_view name) {
    DatabaseImpl& d = *impl_;
    return d.guarded([&]() -> const TableDef& {
        const TableInfo& info = d.table(name);
        if (info.kind == TableKind::Linked || info.kind == TableKind::LinkedOdbc) {
            std::string key = lowerAscii(info.name);
            auto it = d.linkedDefs.find(key);
            if (it != d.linkedDefs.end()) return *it->second;
            Database& target = d.linkTarget(info);
            auto def = std::make_unique<TableDef>(target.tableDef(info.linkTable));
            def->name = info.name;
            const TableDef& ref = *def;
            d.linkedDefs.emplace(key, std::move(def));
            return ref;
        }
        bool fresh = d.readers.find(info.tdefPage) == d.readers.end();
        TableReader& r = d.reader(info.tdefPage, info.name);
        if (fresh || r.def().name != info.name) {
            r.mutableDef().name = info.name;
            d.attachProperties(r.mutableDef(), info);
            d.resolveComplexColumns(r.mutableDef());
        }
        return r.def();
    });
}

std::uint64_t Database::rowCount(std::string_view name) {
    DatabaseImpl& d = *impl_;
    return d.guarded([&]() -> std::uint64_t {
        const TableInfo& info = d.table(name);
        if (info.kind == TableKind::Linked || info.kind == TableKind::LinkedOdbc)
            return d.linkTarget(info).rowCount(info.linkTable);
        tableDef(info.name);
        return d.reader(info.tdefPage, info.name).countRows();
    });
}

std::unique_ptr<TableCursor> Database::openCursor(std::string_view name) {
    DatabaseImpl& d = *impl_;
    return d.guarded([&]() -> std::unique_ptr<TableCursor> {
        const TableInfo& info = d.table(name);
        if (info.kind == TableKind::Linked || info.kind == TableKind::LinkedOdbc)
            return d.linkTarget(info).openCursor(info.linkTable);
        const TableDef& def = tableDef(info.name);
        return std::make_unique<ScanCursor>(d, d.reader(info.tdefPage, info.name), def);
    });
}

std::vector<Value> Database::readRow(std::string_view name, RowLocation location) {
    DatabaseImpl& d = *impl_;
    return d.guarded([&]() -> std::vector<Value> {
        const TableInfo& info = d.table(name);
        if (info.kind == TableKind::Linked || info.kind == TableKind::LinkedOdbc)
            return d.linkTarget(info).readRow(info.linkTable, location);
        tableDef(info.name);
        TableReader& r = d.reader(info.tdefPage, info.name);
        RowRef row = d.findLiveRow(info.tdefPage, location);
        std::vector<Value> values;
        r.decodeRow(row.bytes, values);
        return values;
    });
}

KeyLookup Database::findRows(std::string_view name, const std::vector<KeyValue>& keys, bool scanIfNoIndex) {
    DatabaseImpl& d = *impl_;
    return d.guarded([&]() -> KeyLookup {
        const TableInfo& info = d.table(name);
        if (info.kind == TableKind::Linked || info.kind == TableKind::LinkedOdbc)
            return d.linkTarget(info).findRows(info.linkTable, keys, scanIfNoIndex);
        const TableDef& def = tableDef(info.name);
        return lookupRows(d, d.reader(info.tdefPage, info.name), def, keys, scanIfNoIndex);
    });
}

std::unique_ptr<IndexCursor> Database::openIndex(std::string_view name, std::string_view index) {
    DatabaseImpl& d = *impl_;
    return d.guarded([&]() -> std::unique_ptr<IndexCursor> {
        const TableInfo& info = d.table(name);
        if (info.kind == TableKind::Linked || info.kind == TableKind::LinkedOdbc)
            return d.linkTarget(info).openIndex(info.linkTable, index);
        const TableDef& def = tableDef(info.name);
        for (const Index& ix : def.indexes)
            if (equalsIgnoreCase(ix.name, index))
                return std::make_unique<LeafWalker>(d, ix.rootPage, def.tdefPage);
        d.fail("table '" + info.name + "' has no index named '" + std::string(index) + "'",
               ErrorKind::NotFound);
    });
}

std::string Database::linkTargetPath(std::string_view name) {
    DatabaseImpl& d = *impl_;
    return d.guarded([&] {
        std::string resolved;
        d.linkTarget(d.table(name), &resolved);
        return resolved;
    });
}

const std::vector<Relationship>& Database::relationships() {
    DatabaseImpl& d = *impl_;
    return d.guarded([&]() -> const std::vector<Relationship>& {
        if (d.relationshipsLoaded) return d.relationships;
        d.relationshipsLoaded = true;
        const TableInfo* info = findTable("MSysRelationships");
        if (!info || info->kind != TableKind::System) return d.relationships;
        TableReader& r = d.reader(info->tdefPage, info->name);
        const TableDef& def = r.def();
        int cName = columnIndex(def, "szRelationship"), cObj = columnIndex(def, "szObject"),
            cCol = columnIndex(def, "szColumn"), cRefObj = columnIndex(def, "szReferencedObject"),
            cRefCol = columnIndex(def, "szReferencedColumn"), cBits = columnIndex(def, "grbit"),
            cIdx = columnIndex(def, "icolumn");
        ScanCursor cur(d, r, def);
        std::vector<std::vector<std::pair<std::int64_t, RelationshipColumn>>> cols;
        while (cur.next()) {
            const std::vector<Value>& row = cur.values();
            std::string name = asString(row, cName).value_or("");
            std::size_t k = 0;
            while (k < d.relationships.size() && d.relationships[k].name != name)
                ++k;
            if (k == d.relationships.size()) {
                Relationship rel;
                rel.name = name;
                rel.table = asString(row, cObj).value_or("");
                rel.referencedTable = asString(row, cRefObj).value_or("");
                rel.flags = static_cast<std::uint32_t>(asInt(row, cBits).value_or(0));
                rel.oneToOne = rel.flags & 0x1;
                rel.enforced = !(rel.flags & 0x2);
                rel.cascadeUpdates = rel.flags & 0x100;
                rel.cascadeDeletes = rel.flags & 0x1000;
                rel.cascadeNull = rel.flags & 0x2000;
                rel.leftJoin = rel.flags & 0x1000000;
                rel.rightJoin = rel.flags & 0x2000000;
                d.relationships.push_back(std::move(rel));
                cols.emplace_back();
            }
            cols[k].push_back({asInt(row, cIdx).value_or(0),
                               {asString(row, cCol).value_or(""), asString(row, cRefCol).value_or("")}});
        }
        for (std::size_t k = 0; k < cols.size(); ++k) {
            std::stable_sort(cols[k].begin(), cols[k].end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (auto& c : cols[k])
                d.relationships[k].columns.push_back(std::move(c.second));
        }
        return d.relationships;
    });
}

const std::vector<SavedQuery>& Database::queries() {
    DatabaseImpl& d = *impl_;
    return d.guarded([&]() -> const std::vector<SavedQuery>& {
        if (d.queriesLoaded) return d.queries;
        d.queriesLoaded = true;
        std::map<std::int32_t, std::size_t> byId;
        for (const auto& c : d.catalog) {
            if (c.parentId != d.tablesContainerId || c.type != 5) continue;
            SavedQuery q;
            q.name = c.name;
            q.objectId = c.id;
            q.flags = c.flags;
            byId[c.id] = d.queries.size();
            d.queries.push_back(std::move(q));
        }
        const TableInfo* info = findTable("MSysQueries");
        if (!info || info->kind != TableKind::System || d.queries.empty()) return d.queries;
        TableReader& r = d.reader(info->tdefPage, info->name);
        const TableDef& def = r.def();
        int cAttr = columnIndex(def, "Attribute"), cExpr = columnIndex(def, "Expression"),
            cFlag = columnIndex(def, "Flag"), cName1 = columnIndex(def, "Name1"),
            cName2 = columnIndex(def, "Name2"), cObj = columnIndex(def, "ObjectId"),
            cOrder = columnIndex(def, "Order"), cExtra = columnIndex(def, "LvExtra"),
            cGuid = columnIndex(def, "GUID");
        ScanCursor cur(d, r, def);
        while (cur.next()) {
            const std::vector<Value>& row = cur.values();
            auto obj = asInt(row, cObj);
            if (!obj) continue;
            auto it = byId.find(static_cast<std::int32_t>(*obj));
            if (it == byId.end()) continue;
            QueryRow q;
            q.attribute = asInt(row, cAttr);
            q.expression = asString(row, cExpr);
            q.flag = asInt(row, cFlag);
            q.name1 = asString(row, cName1);
            q.name2 = asString(row, cName2);
            if (cOrder >= 0 && !row[static_cast<std::size_t>(cOrder)].isNull()) q.order = asInt(row, cOrder);
            if (cGuid >= 0)
                if (auto g = std::get_if<Guid>(&row[static_cast<std::size_t>(cGuid)].data)) q.objectGuid = *g;
            q.lvExtra = asBytes(row, cExtra);
            d.queries[it->second].rows.push_back(std::move(q));
        }
        return d.queries;
    });
}

const std::vector<Property>& Database::databaseProperties() {
    DatabaseImpl& d = *impl_;
    return d.guarded([&]() -> const std::vector<Property>& {
        if (d.dbPropertiesLoaded) return d.dbProperties;
        d.dbPropertiesLoaded = true;
        for (const auto& c : d.catalog)
            if (c.name == "MSysDb" && !c.lvProp.empty())
                d.dbProperties = d.parseProperties(
                    ByteView(c.lvProp.data(), c.lvProp.size(), "database property blob"), nullptr);
        return d.dbProperties;
    });
}

// ---- Column / TableDef helpers ----------------------------------------------

const Property* Column::property(std::string_view n) const {
    for (const Property& p : properties)
        if (equalsIgnoreCase(p.name, n)) return &p;
    return nullptr;
}

namespace {
// A text property as UTF-8 (other stored types as their cell text); nullopt when absent.
std::optional<std::string> textProperty(const Column& c, std::string_view name) {
    const Property* p = c.property(name);
    if (!p) return std::nullopt;
    if (auto s = std::get_if<std::u16string>(&p->value.data)) return toUtf8(*s);
    return p->value.toText();
}
// A Yes/No property; absent or not stored as a boolean reads as No.
bool booleanProperty(const Column& c, std::string_view name) {
    const Property* p = c.property(name);
    const bool* b = p ? std::get_if<bool>(&p->value.data) : nullptr;
    return b && *b;
}
} // namespace

std::optional<std::string> Column::defaultValue() const {
    return textProperty(*this, "DefaultValue");
}

bool Column::required() const {
    return booleanProperty(*this, "Required");
}

bool Column::allowZeroLength() const {
    return booleanProperty(*this, "AllowZeroLength");
}

std::optional<std::string> Column::description() const {
    return textProperty(*this, "Description");
}

const Column* TableDef::column(std::string_view n) const {
    for (const Column& c : columns)
        if (equalsIgnoreCase(c.name, n)) return &c;
    return nullptr;
}

// ---- fuzz entry -------------------------------------------------------------

void parseBytes(const std::uint8_t* data, std::size_t size) {
    OpenOptions o;
    o.cachePages = 16;
    auto db = Database::openMemory(std::vector<std::uint8_t>(data, data + size), o, "<fuzz input>");
    std::optional<Error> firstError;
    auto attempt = [&](auto&& fn) {
        try {
            fn();
        } catch (const Error& e) {
            if (!firstError) firstError = e;
        }
    };
    for (const TableInfo& t : db->tables()) {
        if (t.kind == TableKind::Linked || t.kind == TableKind::LinkedOdbc) continue;
        attempt([&] {
            db->tableDef(t.name);
            db->rowCount(t.name);
            auto cur = db->openCursor(t.name);
            while (cur->next())
                for (std::size_t i = 0; i < cur->columnCount(); ++i)
                    cur->value(i).toText();
        });
        // Every index: its leaves in order, each entry's row read back.
        attempt([&] {
            const TableDef& def = db->tableDef(t.name);
            for (const Index& ix : def.indexes)
                attempt([&] {
                    auto walk = db->openIndex(t.name, ix.name);
                    while (walk->next())
                        db->readRow(t.name, walk->location());
                });
        });
    }
    attempt([&] { db->relationships(); });
    attempt([&] { db->queries(); });
    attempt([&] { db->databaseProperties(); });
    if (firstError) throw *firstError;
}

} // namespace jet
