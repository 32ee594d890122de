// Tests of the recordset's value reads over real files, as the
// synchronisation makes them (every field of a row, row after row): each
// read gives the current row as it is - never a row read before a move, an
// edit, a new row, a delete or a save, nor another table's row, nor
// anything once the connection is closed - whichever way the rows were
// opened: the whole table read straight from the engine's cursor, a keyset
// (sorted rows), a lookup by key.
#include "AccessRowsSupport.h"
#include "CTLAccessException.h"
#include "CTLAccessRecordset.h"
#include "TesselAccess.h"
#include "ado/AdoRecordset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using accessrows::CatalogTable;
using accessrows::ColumnOf;
using accessrows::Folder;
using accessrows::TableOf;
using accessrows::TextOf;
using jet::Value;

// Every field of the current row, "ID Name" ("<NULL>" for NULL, the type
// tag after a NULL), or the error number a read raised.
std::string RowText(CTLAccessRecordset& rows) {
    std::string text;
    try {
        for (int i = 0; i < rows.GetFieldCount(); ++i) {
            CTLVariant* value = rows.GetFieldValue(i);
            if (i) text += " ";
            text += value->IsNull() ? "<NULL:" + std::to_string(value->GetType()) + ">"
                                    : CString(value->GetWideText()).ToUtf8();
        }
    } catch (CTLAccessException& e) {
        text += "error " + std::to_string(e.GetErrNumber());
    }
    return text;
}

// A row of NULLs, each tagged with its field's type (number, text).
const std::string kNullRow =
    "<NULL:" + std::to_string(DATATYPE_NUMERIC) + "> <NULL:" + std::to_string(DATATYPE_STRING) + ">";

std::unique_ptr<CTLAccessFilterItemInfo> Equal(const char16_t* field, const char16_t* value) {
    const CTLVariant constant(value, DATATYPE_NUMERIC);
    return std::make_unique<CTLAccessFilterItemInfo>(CString(field), FILTER_EQUAL, &constant, FILTER_AND);
}

class AccessValueReads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TLAccessInit(CString()));
        path = MakeFile("reads.mdb");
    }

    // Orders (ID autonumber key, Name) holding 5 "e", 10 "b", 12 "d"; Items
    // (Code key, Label) holding 10 "item ten".
    std::string MakeFile(const std::string& name) {
        jet::FileTableSpec orders =
            TableOf("Orders", {ColumnOf("ID", 3, 0, true), ColumnOf("Name", 202, 40)}, true);
        orders.rows = {{Value{std::int64_t{5}}, Value{std::u16string(u"e")}},
                       {Value{std::int64_t{10}}, Value{std::u16string(u"b")}},
                       {Value{std::int64_t{12}}, Value{std::u16string(u"d")}}};
        jet::FileTableSpec items =
            TableOf("Items", {ColumnOf("Code", 3, 0), ColumnOf("Label", 202, 40)}, true);
        items.rows = {{Value{std::int64_t{10}}, Value{std::u16string(u"item ten")}}};
        return accessrows::MakeDatabase(folder, name, {orders, items});
    }

    Folder folder;
    std::string path;
};

// The same steps on rows opened each way: every read after a step gives the
// row the step left current, as it is then.
TEST_F(AccessValueReads, EachReadGivesTheCurrentRowAsItIsNow) {
    const char* const ways[] = {"the whole table", "sorted rows"};
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(ways[way]);
        jet::ado::Connection connection;
        connection.open(accessrows::ProviderText(MakeFile("way" + std::to_string(way) + ".mdb")));
        CatalogTable table(connection, "Orders");
        CTLAccessRecordset rows;
        if (way == 1) rows.SetSort(0, 1);
        rows.Create(connection, &table, nullptr);
        EXPECT_EQ(RowText(rows), "5 e");
        EXPECT_EQ(RowText(rows), "5 e") << "read again";
        rows.MoveNext();
        EXPECT_EQ(RowText(rows), "10 b");

        CTLVariant name(u"x", DATATYPE_STRING);
        rows.Edit();
        rows.SetFieldValue(1, &name);
        EXPECT_EQ(RowText(rows), "10 x") << "assigned, not saved";
        rows.Update(0);
        EXPECT_EQ(RowText(rows), "10 b") << "cancelled";
        rows.Edit();
        rows.SetFieldValue(1, &name);
        rows.Update(1);
        EXPECT_EQ(RowText(rows), "10 x") << "saved";

        rows.AddNew();
        EXPECT_EQ(RowText(rows), kNullRow) << "a new row";
        rows.Update(0);
        EXPECT_EQ(RowText(rows), "10 x") << "the new row cancelled";

        rows.MoveNext();
        EXPECT_EQ(RowText(rows), "12 d");
        rows.DeleteRecord();
        EXPECT_EQ(RowText(rows), "error " + std::to_string(ACCESS_ERR_ENGINE)) << "deleted";
        EXPECT_EQ(rows.MoveNext(), 0);
        EXPECT_EQ(RowText(rows), kNullRow) << "at the end";
    }
}

// Lookups by key, one per row, while another connection commits changes to
// the rows between them and while a lookup of another table is open: each
// reads its own table's row as the file holds it when it is opened; a
// closed connection is refused, also for a row already read.
TEST_F(AccessValueReads, LookupsReadTheirOwnRowAsTheFileHoldsIt) {
    jet::ado::Connection connection;
    connection.open(accessrows::ProviderText(path));
    CatalogTable orders(connection, "Orders");
    CatalogTable items(connection, "Items");
    auto lookup = [&](CTLAccessRecordset& rows, CatalogTable& table, const char16_t* field,
                      const char16_t* id) {
        CTLAccessFilterInfo filter;
        filter.Items.push_back(Equal(field, id));
        rows.Create(connection, &table, &filter);
    };

    {
        CTLAccessRecordset order, item;
        lookup(order, orders, u"ID", u"10");
        lookup(item, items, u"Code", u"10");
        EXPECT_EQ(RowText(order), "10 b");
        EXPECT_EQ(RowText(item), "10 item ten");
        EXPECT_EQ(RowText(order), "10 b") << "read again after the other table's row";
        EXPECT_EQ(TextOf(order.GetFieldValue(1)) + "/" + TextOf(item.GetFieldValue(1)) + "/" +
                      TextOf(order.GetFieldValue(0)),
                  "b/item ten/10")
            << "reads taking turns";
    }

    jet::ado::Connection other;
    other.open(accessrows::ProviderText(path));
    CatalogTable otherOrders(other, "Orders");
    for (const char16_t* name : {u"b1", u"b2"}) {
        {
            CTLAccessRecordset writer;
            CTLAccessFilterInfo filter;
            filter.Items.push_back(Equal(u"ID", u"10"));
            writer.Create(other, &otherOrders, &filter);
            ASSERT_EQ(RowText(writer).substr(0, 3), "10 ");
            writer.Edit();
            CTLVariant value(name, DATATYPE_STRING);
            writer.SetFieldValue(1, &value);
            writer.Update(1);
        } // committed as the writer goes
        CTLAccessRecordset rows;
        lookup(rows, orders, u"ID", u"10");
        EXPECT_EQ(RowText(rows), "10 " + CString(name).ToUtf8()) << "another connection's commit";
    }

    CTLAccessRecordset rows;
    lookup(rows, orders, u"ID", u"12");
    EXPECT_EQ(RowText(rows), "12 d");
    connection.close();
    EXPECT_EQ(RowText(rows), "error " + std::to_string(ACCESS_ERR_ENGINE)) << "the connection closed";
}

// A whole table read straight from the engine's cursor, its rows read
// field by field to the end, where every field reads NULL; and the
// connection closing after a row was read: the next read is refused, not
// answered from the row read.
TEST_F(AccessValueReads, AClosedConnectionIsRefusedAfterARowWasRead) {
    jet::ado::Connection connection;
    connection.open(accessrows::ProviderText(path));
    CatalogTable table(connection, "Orders");
    {
        CTLAccessRecordset rows;
        rows.Create(connection, &table, nullptr);
        std::string read;
        for (; !rows.GetEOF(); rows.MoveNext())
            read += RowText(rows) + ";";
        EXPECT_EQ(read, "5 e;10 b;12 d;");
        EXPECT_EQ(RowText(rows), kNullRow) << "at the end";
        EXPECT_EQ(rows.GetOpenedSQL(), u"SELECT [ID], [Name] FROM [Orders]");
    }
    CTLAccessRecordset whole, sorted;
    whole.Create(connection, &table, nullptr);
    sorted.SetSort(1, 1);
    sorted.Create(connection, &table, nullptr);
    EXPECT_EQ(RowText(whole), "5 e");
    EXPECT_EQ(RowText(sorted), "10 b");
    connection.close();
    EXPECT_EQ(RowText(whole), "error " + std::to_string(ACCESS_ERR_ENGINE));
    EXPECT_EQ(RowText(sorted), "error " + std::to_string(ACCESS_ERR_ENGINE));
}

} // namespace
