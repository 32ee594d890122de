// The sample Access database (see SampleDatabase.h).
#include "SampleDatabase.h"

#include "Database.h"
#include "NewDatabase.h"
#include "StructureCreate.h"
#include "Utf8.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace sample {

namespace {

// Fixed so the same arguments give the same bytes: 2026-01-15 10:30.
constexpr double kCreated = 46037.4375;

jet::IndexColumn On(int column) {
    jet::IndexColumn c;
    c.columnNumber = column;
    return c;
}

// Raw mt19937 output only: its sequence is fixed by the standard, unlike the
// distributions'.
class Draw {
public:
    explicit Draw(std::uint32_t seed) : m_engine(seed) {}
    std::uint32_t Below(std::uint32_t bound) { return m_engine() % bound; }
    bool OneIn(std::uint32_t n) { return Below(n) == 0; }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(m_engine() & 0xFF); }

private:
    std::mt19937 m_engine;
};

// Words in several scripts, so text columns hold accents, Greek, Cyrillic,
// CJK and a character outside the BMP.
const char16_t* const kWords[] = {u"Zoë",    u"Ωμέγα",  u"Москва", u"東京",   u"Ærøskøbing", u"naïve",
                                  u"O'Hara", u"Smith",  u"Müller", u"García", u"Łódź",       u"İstanbul",
                                  u"café",   u"Straße", u"👍 ok",   u"Nguyễn", u"Ŝanĝo",      u"plain"};
constexpr std::uint32_t kWordCount = sizeof kWords / sizeof kWords[0];

std::u16string Words(Draw& draw, int count) {
    std::u16string text;
    for (int i = 0; i < count; ++i) {
        if (i) text += u' ';
        text += kWords[draw.Below(kWordCount)];
    }
    return text;
}

// A text long enough to leave the row: beyond 4,076 bytes it is chained over
// several long-value pages. Cut on a whole character: a cut between the two
// halves of a surrogate pair would leave a broken character, which a server
// refuses; the text is then one unit shorter.
std::u16string LongText(Draw& draw, int characters) {
    std::u16string text;
    while (static_cast<int>(text.size()) < characters)
        text += Words(draw, 8) + u".\r\n";
    text.resize(base::utf16CutLength(text, static_cast<std::size_t>(characters)));
    return text;
}

jet::FileTableSpec CustomersTable() {
    jet::FileTableSpec t;
    t.name = kCustomers;
    t.columns = {jet::Column("ID", jet::ColumnType::Long),
                 jet::Column("Name", jet::ColumnType::Text, 2 * 80),
                 jet::Column("City", jet::ColumnType::Text, 2 * 40),
                 jet::Column("Notes", jet::ColumnType::Memo),
                 jet::Column("Active", jet::ColumnType::Boolean),
                 jet::Column("Website", jet::ColumnType::Memo),
                 jet::Column("Joined", jet::ColumnType::DateTime)};
    t.columns[0].autoNumber = true;
    t.columns[5].hyperlink = true;
    // No index on the names: their scripts go beyond the characters whose
    // index codes the engine knows.
    t.indexes = {jet::FileIndexSpec{"PrimaryKey", {On(0)}, true, true, false, true}};
    return t;
}

jet::FileTableSpec OrdersTable() {
    jet::FileTableSpec t;
    t.name = kOrders;
    // No Decimal column: the engine's row writer does not write Decimal
    // values yet, and refuses a table that has one.
    t.columns = {jet::Column("OrderID", jet::ColumnType::Long),
                 jet::Column("CustomerID", jet::ColumnType::Long),
                 jet::Column("Quantity", jet::ColumnType::Integer),
                 jet::Column("Priority", jet::ColumnType::Byte),
                 jet::Column("Price", jet::ColumnType::Currency),
                 jet::Column("Discount", jet::ColumnType::Single),
                 jet::Column("Weight", jet::ColumnType::Double),
                 jet::Column("Ordered", jet::ColumnType::DateTime),
                 jet::Column("Token", jet::ColumnType::GUID),
                 jet::Column("Code", jet::ColumnType::Binary, 8),
                 jet::Column("Scan", jet::ColumnType::OLE),
                 jet::Column("Comment", jet::ColumnType::Text, 2 * 255)};
    t.indexes = {jet::FileIndexSpec{"PrimaryKey", {On(0)}, true, true, false, true},
                 jet::FileIndexSpec{"CustomerID", {On(1)}, false, false, false, false}};
    return t;
}

std::vector<jet::Value> CustomerRow(Draw& draw, int n) {
    std::vector<jet::Value> r(7); // ID is numbered by the table
    r[1] = jet::Value{Words(draw, 2) + u" " + std::u16string(1, static_cast<char16_t>(u'A' + n % 26))};
    if (!draw.OneIn(5)) r[2] = jet::Value{Words(draw, 1)};
    if (n % 17 == 0)
        r[3] = jet::Value{LongText(draw, 3000 + static_cast<int>(draw.Below(6000)))};
    else if (!draw.OneIn(3))
        r[3] = jet::Value{Words(draw, 6)};
    r[4] = jet::Value{draw.OneIn(2)};
    if (draw.OneIn(2))
        r[5] =
            jet::Value{std::u16string(u"#https://example.org/c/") + std::u16string(1, u'a' + n % 26) + u"#"};
    r[6] = jet::Value{jet::DateTime{36526.0 + draw.Below(9000) + draw.Below(86400) / 86400.0}};
    return r;
}

std::vector<jet::Value> OrderRow(Draw& draw, int orderId, int customers) {
    std::vector<jet::Value> r(12);
    r[0] = jet::Value{std::int64_t{orderId}};
    r[1] = jet::Value{std::int64_t{1 + draw.Below(static_cast<std::uint32_t>(customers))}};
    r[2] = jet::Value{std::int64_t{static_cast<std::int64_t>(draw.Below(65536)) - 32768}};
    if (!draw.OneIn(7)) r[3] = jet::Value{std::int64_t{draw.Below(256)}};
    r[4] = jet::Value{jet::Currency{static_cast<std::int64_t>(draw.Below(100000000)) - 20000000}};
    if (!draw.OneIn(4)) r[5] = jet::Value{static_cast<float>(draw.Below(1000)) / 8.0f};
    r[6] = jet::Value{(static_cast<double>(draw.Below(2000000)) - 1000000.0) / 1024.0};
    r[7] = jet::Value{jet::DateTime{40000.0 + draw.Below(6000) + draw.Below(1440) / 1440.0}};
    jet::Guid token;
    for (auto& b : token.bytes)
        b = draw.Byte();
    r[8] = jet::Value{token};
    if (!draw.OneIn(5)) {
        jet::Bytes code(1 + draw.Below(8));
        for (auto& b : code)
            b = draw.Byte();
        r[9] = jet::Value{code};
    }
    if (orderId % 50 == 0) {
        jet::Bytes scan(5000 + draw.Below(5000));
        for (auto& b : scan)
            b = draw.Byte();
        r[10] = jet::Value{scan};
    } else if (draw.OneIn(4)) {
        r[10] = jet::Value{jet::Bytes{0x00, 0xFF, draw.Byte()}};
    }
    if (!draw.OneIn(3)) r[11] = jet::Value{Words(draw, 1 + static_cast<int>(draw.Below(5)))};
    return r;
}

void WriteNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error(path + ": cannot create the file: " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(path.c_str());
            throw std::runtime_error(path + ": cannot write the file: " + std::strerror(error));
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(path.c_str());
        throw std::runtime_error(path + ": cannot write the file");
    }
}

} // namespace

void writeSampleDatabase(const std::string& path, const SampleOptions& options) {
    if (options.customers < 1 || options.orders < 0)
        throw std::runtime_error(path + ": the sample needs at least one customer");
    // The tables are made empty and filled through the row writer, which
    // grows the index trees as far as the rows need.
    WriteNewFile(path, jet::newDatabaseImage(jet::newDatabaseFormat(path), {}, kCreated,
                                             {CustomersTable(), OrdersTable()}));
    try {
        jet::OpenOptions open;
        open.readOnly = false;
        auto db = jet::Database::open(path, open);
        Draw draw(options.seed);
        db->beginTransaction();
        for (int n = 1; n <= options.customers; ++n)
            db->insertRow(kCustomers, CustomerRow(draw, n));
        for (int n = 1; n <= options.orders; ++n)
            db->insertRow(kOrders, OrderRow(draw, n, options.customers));
        db->commit();
        // Every order names a customer there is, so the enforced key is
        // built over the rows; made after them, it is checked once rather
        // than at each insert. Its catalog entry is dated as the file: the
        // file stays the same.
        jet::RelationshipSpec key{
            kCustomersOrders, kOrders, kCustomers, {{"CustomerID", "ID"}}, false, false, false};
        key.created = kCreated;
        jet::createRelationship(*db, key);
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
}

} // namespace sample
