// The transfer tool run again and again into one existing server database:
// an Access file of the shape real databases have (table names with
// spaces, several foreign keys, a composite key, unique and non-unique
// indexes, one descending) synchronised three times into the test server.
// The second and third runs end "Process completed successfully.", change
// no row, and leave the server's catalogue (indexes, foreign keys) as the
// first run made it; the database then goes back into a new Access file
// with every table and every row. Skipped without a test server.
#include "AccessStructure.h"
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessTableSet.h"
#include "Database.h"
#include "MSSQLTestSupport.h"
#include "TransferRun.h"
#include "TransferTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using namespace transfer;
using namespace transfertest;

namespace {

jet::Value ResyncText(const std::string& utf8) {
    return jet::Value{jet::fromUtf8(utf8)};
}

jet::Value Number(std::int64_t value) {
    return jet::Value{value};
}

// customers, products, orders and "order details", related as a shop's
// tables are, with their rows.
void WriteShop(const std::string& path) {
    {
        accesstest::Structure s;
        CTLAccessTableInfo* customers = s.Table(u"customers");
        auto* customerId = accesstest::Structure::Field(customers, u"customer id", u"INTEGER");
        customerId->SetNULLable(0);
        auto* email = accesstest::Structure::Field(customers, u"email", u"TEXT", 60);
        email->SetNULLable(0);
        auto* city = accesstest::Structure::Field(customers, u"city", u"TEXT", 40);
        city->SetNULLable(1);
        accesstest::Structure::Index(customers, u"PrimaryKey", {{customerId, 1}})->SetPrimaryKey(1);
        accesstest::Structure::Index(customers, u"email", {{email, 1}})->SetUnique(1);
        accesstest::Structure::Index(customers, u"city", {{city, 1}});

        CTLAccessTableInfo* products = s.Table(u"products");
        auto* productId = accesstest::Structure::Field(products, u"product id", u"INTEGER");
        productId->SetNULLable(0);
        auto* productName = accesstest::Structure::Field(products, u"product name", u"TEXT", 50);
        productName->SetNULLable(0);
        accesstest::Structure::Index(products, u"PrimaryKey", {{productId, 1}})->SetPrimaryKey(1);
        accesstest::Structure::Index(products, u"product name", {{productName, 1}})->SetUnique(1);

        CTLAccessTableInfo* orders = s.Table(u"orders");
        auto* orderId = accesstest::Structure::Field(orders, u"order id", u"INTEGER");
        orderId->SetNULLable(0);
        auto* orderCustomer = accesstest::Structure::Field(orders, u"customer id", u"INTEGER");
        orderCustomer->SetNULLable(0);
        auto* shipped = accesstest::Structure::Field(orders, u"shipped", u"DATETIME");
        shipped->SetNULLable(1);
        accesstest::Structure::Index(orders, u"PrimaryKey", {{orderId, 1}})->SetPrimaryKey(1);
        // Newest first, then by customer.
        accesstest::Structure::Index(orders, u"shipped", {{shipped, 0}, {orderCustomer, 1}});
        accesstest::Structure::Key(orders, u"customersorders", customers, {{orderCustomer, customerId}});

        CTLAccessTableInfo* details = s.Table(u"order details");
        auto* detailOrder = accesstest::Structure::Field(details, u"order id", u"INTEGER");
        detailOrder->SetNULLable(0);
        auto* detailProduct = accesstest::Structure::Field(details, u"product id", u"INTEGER");
        detailProduct->SetNULLable(0);
        accesstest::Structure::Field(details, u"quantity", u"INTEGER")->SetNULLable(1);
        accesstest::Structure::Index(details, u"PrimaryKey", {{detailOrder, 1}, {detailProduct, 1}})
            ->SetPrimaryKey(1);
        accesstest::Structure::Index(details, u"product id", {{detailProduct, 1}});
        accesstest::Structure::Key(details, u"ordersorder details", orders, {{detailOrder, orderId}});
        accesstest::Structure::Key(details, u"productsorder details", products, {{detailProduct, productId}});

        CTLAccessDatabaseConnection connection;
        connection.NewDB(CString(path));
        connection.SelectDB(CString(path));
        CTLAccessTableSet set;
        set.Create(&connection);
        for (CTLAccessTableInfo* table : {customers, products, orders, details})
            ASSERT_EQ(set.AddTableEx(table, 1), 1);
    }
    jet::OpenOptions writable;
    writable.readOnly = false;
    auto db = jet::Database::open(path, writable);
    db->beginTransaction();
    for (int id = 1; id <= 20; ++id)
        db->insertRow("customers", {Number(id), ResyncText("c" + std::to_string(id) + "@example.org"),
                                    id % 4 == 0 ? jet::Value{} : ResyncText(id % 2 ? "Lyon" : "Köln")});
    for (int id = 1; id <= 8; ++id)
        db->insertRow("products", {Number(id), ResyncText("product " + std::to_string(id))});
    for (int id = 1; id <= 40; ++id)
        db->insertRow("orders", {Number(id), Number(1 + id % 20),
                                 id % 5 == 0 ? jet::Value{} : jet::Value{jet::DateTime{40000.0 + id}}});
    for (int order = 1; order <= 40; ++order)
        for (int product = 1 + order % 3; product <= 8; product += 3)
            db->insertRow("order details", {Number(order), Number(product), Number(order * product % 7)});
    db->commit();
}

// Every row of every table of an Access file, as text.
std::map<std::string, std::vector<std::string>> FileTables(const std::string& path) {
    std::map<std::string, std::vector<std::string>> tables;
    auto db = jet::Database::open(path);
    for (const char* table : {"customers", "products", "orders", "order details"}) {
        std::vector<std::string>& rows = tables[table];
        auto cursor = db->openCursor(table);
        while (cursor->next()) {
            std::string row;
            for (std::size_t i = 0; i < cursor->columnCount(); ++i)
                row += (cursor->value(i).isNull() ? std::string("<NULL>") : cursor->value(i).toText()) + "|";
            rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
    }
    return tables;
}

class ResyncServer : public ServerTest<> {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Name = DatabaseName("tessel_resync");
        Dir = fs::temp_directory_path() / ("tessel-resync-" + Stamp);
        fs::create_directories(Dir);
        Shop = (Dir / "shop.mdb").string();
        WriteShop(Shop);
    }
    void TearDown() override {
        if (!Dir.empty()) fs::remove_all(Dir);
        ServerTest::TearDown();
    }

    DatabaseOptions ServerSide() const { return transfertest::ServerSideOf(*Settings, Name); }
    static DatabaseOptions FileSide(const std::string& path) { return transfertest::AccessFileSide(path); }
    static RunReport Run(const DatabaseOptions& from, const DatabaseOptions& to, Mode mode) {
        Options options;
        options.source = from;
        options.destination = to;
        options.mode = mode;
        return RunTool(options);
    }

    // The server's indexes and foreign keys by what they are: the table,
    // uniqueness and key columns with their direction of each index; the
    // table, columns, referenced table and columns of each foreign key.
    // Names are left out where the server makes its own, and the objects
    // are counted, so a second copy of one shows.
    std::vector<std::string> Catalogue() {
        auto server = Open(Name);
        // One row per key column, in key order: object, item, then its text.
        std::map<std::string, std::string> items;
        for (const auto& row : ServerRows(
                 *server, "SELECT CONVERT(nvarchar(20), i.object_id) + '.' + CONVERT(nvarchar(20), "
                          "i.index_id), t.name, i.is_primary_key, i.is_unique, c.name, ic.is_descending_key "
                          "FROM sys.indexes i JOIN sys.tables t ON t.object_id = i.object_id JOIN "
                          "sys.index_columns ic ON ic.object_id = i.object_id AND ic.index_id = i.index_id "
                          "JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id "
                          "WHERE i.type > 0 AND ic.is_included_column = 0 ORDER BY i.object_id, i.index_id, "
                          "ic.key_ordinal")) {
            std::string& item = items["index " + row[0]];
            if (item.empty()) item = "index " + row[1] + " pk=" + row[2] + " unique=" + row[3] + ":";
            item += " " + row[4] + (row[5] == "1" ? " desc" : "");
        }
        for (const auto& row : ServerRows(
                 *server,
                 "SELECT CONVERT(nvarchar(20), fk.object_id), OBJECT_NAME(fk.parent_object_id), "
                 "OBJECT_NAME(fk.referenced_object_id), pc.name, rc.name FROM sys.foreign_keys fk JOIN "
                 "sys.foreign_key_columns fkc ON fkc.constraint_object_id = fk.object_id JOIN sys.columns "
                 "pc ON pc.object_id = fkc.parent_object_id AND pc.column_id = fkc.parent_column_id JOIN "
                 "sys.columns rc ON rc.object_id = fkc.referenced_object_id AND rc.column_id = "
                 "fkc.referenced_column_id ORDER BY fk.object_id, fkc.constraint_column_id")) {
            std::string& item = items["key " + row[0]];
            if (item.empty()) item = "key " + row[1] + " -> " + row[2] + ":";
            item += " " + row[3] + "=" + row[4];
        }
        std::vector<std::string> lines;
        for (const auto& [id, item] : items)
            lines.push_back(item);
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    std::string Name, Shop;
    fs::path Dir;
};

} // namespace

TEST_F(ResyncServer, RunsAgainChangeNothingAndTheDatabaseComesBackWhole) {
    RunReport first = Run(FileSide(Shop), ServerSide(), Mode::Synchronise);
    ASSERT_EQ(first.result, RESULT_COMPLETED) << Log(first);
    // The same key and index under other names, as another path (or a
    // server's own naming) leaves them: found by what they are.
    try {
        auto server = Open(Name);
        const mssql::OdbcResult named = server->Run(
            u"SELECT name FROM sys.foreign_keys WHERE parent_object_id = OBJECT_ID(N'[order details]') AND "
            u"referenced_object_id = OBJECT_ID(N'orders')");
        ASSERT_EQ(named.Rows.size(), 1u);
        server->Run(u"ALTER TABLE [order details] DROP CONSTRAINT [" + *named.Rows[0][0] + u"]");
        server->Run(
            u"ALTER TABLE [order details] ADD CONSTRAINT [ordersorder_details] FOREIGN KEY ([order id]) "
            u"REFERENCES orders ([order id])");
        // Dropped by the name it was made with (the test server lists it
        // under one of its own).
        server->Run(u"DROP INDEX [city] ON customers");
        server->Run(u"CREATE INDEX [IX_Customers_City] ON customers (city)");
    } catch (CTLException& error) {
        FAIL() << error.GetErrMessage().ToUtf8();
    }
    const std::vector<std::string> made = Catalogue();
    // Each of the file's indexes (those behind its relationships too) and
    // foreign keys once.
    EXPECT_EQ(made.size(), 18u) << ::testing::PrintToString(made);
    EXPECT_EQ(std::count_if(made.begin(), made.end(), [](const std::string& line) { return line[0] == 'k'; }),
              3)
        << ::testing::PrintToString(made);

    for (int run = 2; run <= 3; ++run) {
        RunReport again = Run(FileSide(Shop), ServerSide(), Mode::Synchronise);
        EXPECT_EQ(again.result, RESULT_COMPLETED) << "run " << run << "\n" << Log(again);
        for (const std::string& line : again.lines)
            EXPECT_TRUE(line.find("Creating ") == std::string::npos &&
                        line.find("Drop") == std::string::npos && line.find("Removing ") == std::string::npos)
                << "run " << run << ": " << line;
        for (const std::string& line : CountLines(again))
            EXPECT_TRUE(line == " Inserted: 0 Updated: 0" || line == " Deleted: 0") << "run " << run << "\n"
                                                                                    << Log(again);
        EXPECT_EQ(CountLines(again).size(), 8u) << Log(again);
        EXPECT_EQ(Catalogue(), made) << "run " << run;
    }

    const std::string back = (Dir / "back.accdb").string();
    RunReport copy = Run(ServerSide(), FileSide(back), Mode::Copy);
    EXPECT_EQ(copy.result, RESULT_COMPLETED) << Log(copy);
    ASSERT_EQ(copy.tables.size(), 4u) << Log(copy);
    for (const TableSummary& table : copy.tables)
        EXPECT_EQ(table.destinationRows, table.sourceRows) << table.table;
    EXPECT_EQ(FileTables(back), FileTables(Shop));
}
