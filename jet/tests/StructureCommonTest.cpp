// The pieces every structure change shares: a table definition read and
// written back unchanged keeps every field a reader sees (columns, indexes,
// relationship links, long-value maps), also when it grows onto more pages;
// a change that throws leaves the file byte for byte as it was and the
// connection's catalog as before; a committed one shows in other
// connections.
// Relies on: jet/StructureCommon.h, DatabaseImpl, the write-test helpers,
// GoogleTest.
#include "StructureCommon.h"

#include "CheckClean.h"
#include "DatabaseImpl.h"
#include "WriteScratch.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace jet::testing;

// What a reader sees of a definition, as text, so that two compare whole.
std::string describe(const jet::TableDef& def) {
    std::ostringstream o;
    o << def.name << " type " << int(def.tableType) << " rows " << def.storedRowCount << " auto "
      << def.nextAutoNumber << " used " << def.usedPagesMap << " free " << def.freeSpaceMap << "\n";
    for (const jet::Column& c : def.columns)
        o << " col " << c.name << " " << int(c.typeCode) << " #" << c.columnNumber << " pos " << c.position
          << " var " << c.varIndex << " off " << c.fixedOffset << " size " << c.size << " p" << c.precision
          << " s" << c.scale << " flags " << int(c.flags) << "/" << int(c.extraFlags) << " order "
          << c.sortOrder << "/" << int(c.sortOrderVersion) << "\n";
    for (const jet::Index& ix : def.indexes) {
        o << " ix " << ix.name << " #" << ix.number << " phys " << ix.physicalIndex << " flags "
          << int(ix.physicalFlags) << " root " << ix.rootPage << " map " << ix.usageMap << " type "
          << int(ix.indexType) << " rel " << ix.relatedIndex << "@" << ix.relatedTdefPage << " side "
          << int(ix.relatedSide) << " cascade " << ix.cascadeUpdates << ix.cascadeDeletes << ix.cascadeNull
          << " cols";
        for (const jet::IndexColumn& c : ix.columns)
            o << " " << c.columnNumber << (c.ascending ? "+" : "-");
        o << "\n";
    }
    for (const jet::LongValueMaps& m : def.longValueMaps)
        o << " lv " << m.columnNumber << " " << m.ownedPages << " " << m.freePages << "\n";
    return o.str();
}

// Every user table of samples with relationships, long values, many
// indexes and multi-page definitions, rewritten unchanged: the reader sees
// the same definition, and the file stays consistent.
TEST(StructureCommon, DefinitionsRewrittenUnchangedReadTheSame) {
    REQUIRE_FIXTURES();
    for (const char* sample : {"jackcess/V2003/indexTestV2003.mdb", "jackcess/V2003/testV2003.mdb",
                               "jackcess/V2007/testV2007.accdb"}) {
        SCOPED_TRACE(sample);
        Scratch scratch("jet-structcommon");
        const std::string path = scratch.copy(sample);
        std::map<std::string, std::string> before;
        {
            auto db = openForWriting(path);
            jet::DatabaseImpl& d = jet::DatabaseImpl::of(*db);
            const std::vector<std::string> names = db->userTableNames();
            for (const std::string& name : names)
                before[name] = describe(db->tableDef(name));
            jet::runStructureChange(d, [&] {
                for (const std::string& name : names) {
                    const jet::TableDef& def = d.localDef(d.table(name));
                    const auto pages =
                        jet::writeTableDef(d.file, jet::storedTableDefImage(def), def.definitionPages);
                    EXPECT_EQ(pages, def.definitionPages) << name;
                }
            });
            for (const std::string& name : names)
                EXPECT_EQ(describe(db->tableDef(name)), before[name]);
        }
        expectClean(path);
    }
}

// A definition that grows past its pages takes more from the allocator and
// gives them back when it shrinks; its first page (the table's id) stays.
TEST(StructureCommon, DefinitionGrowsAndShrinksItsPageChain) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-structcommon");
    const std::string path = scratch.copy("jackcess/V2003/testV2003.mdb");
    auto db = openForWriting(path);
    jet::DatabaseImpl& d = jet::DatabaseImpl::of(*db);
    const jet::TableDef original = db->tableDef("Table1");
    const std::string shape = describe(original);
    ASSERT_EQ(original.definitionPages.size(), 1u);
    std::vector<std::uint32_t> grown;
    jet::runStructureChange(d, [&] {
        jet::TableDefImage image = jet::storedTableDefImage(original);
        // Long index names make the definition longer than a page.
        for (jet::Index& ix : image.def.indexes)
            ix.name += std::string(60 - ix.name.size(), 'x');
        for (int i = 0; i < 30; ++i) {
            jet::Index extra = image.def.indexes.front();
            extra.name = "extra index name number " + std::to_string(100 + i) + std::string(30, 'y');
            extra.number = 10 + i;
            extra.primary = false;
            image.def.indexes.push_back(extra);
        }
        grown = jet::writeTableDef(d.file, image, original.definitionPages);
    });
    ASSERT_GT(grown.size(), 1u);
    EXPECT_EQ(grown.front(), original.definitionPages.front());
    EXPECT_EQ(db->tableDef("Table1").definitionPages, grown);
    EXPECT_EQ(db->tableDef("Table1").indexes.size(), original.indexes.size() + 30);
    jet::runStructureChange(d, [&] {
        jet::writeTableDef(d.file, jet::storedTableDefImage(original),
                           db->tableDef("Table1").definitionPages);
    });
    EXPECT_EQ(describe(db->tableDef("Table1")), shape);
    db.reset();
    expectClean(path);
}

// A change that fails part-way leaves nothing behind: not in the file, not
// in the connection's catalog; inside a caller's transaction it is undone alone.
TEST(StructureCommon, FailedChangeLeavesFileAndCatalogAsBefore) {
    REQUIRE_FIXTURES();
    Scratch scratch("jet-structcommon");
    const std::string path = scratch.copy("jackcess/V2003/testV2003.mdb");
    const auto original = readFile(path);
    auto db = openForWriting(path);
    jet::DatabaseImpl& d = jet::DatabaseImpl::of(*db);
    const std::size_t tables = db->tables().size();
    EXPECT_THROW(
        jet::runStructureChange(d,
                                [&] {
                                    jet::CatalogObject o;
                                    o.id = 0x00ABCDEF;
                                    o.parentId = d.tablesContainerId;
                                    o.name = "Ghost";
                                    o.type = 1;
                                    jet::insertCatalogObject(d, o);
                                    jet::newUsageMapRow(d.file);
                                    d.reloadCatalog();
                                    EXPECT_NE(db->findTable("Ghost"), nullptr) << "seen inside the change";
                                    throw jet::Error("refused on purpose", jet::ErrorKind::InvalidArgument);
                                }),
        jet::Error);
    EXPECT_EQ(db->findTable("Ghost"), nullptr);
    EXPECT_EQ(db->tables().size(), tables);
    EXPECT_FALSE(jet::findCatalogObject(d, 0x00ABCDEF).has_value());
    EXPECT_EQ(readFile(path), original);
    // In the caller's transaction a failed change goes back to where it
    // began, and the transaction stays open.
    db->beginTransaction();
    jet::runStructureChange(d, [&] { jet::newUsageMapRow(d.file); });
    EXPECT_THROW(
        jet::runStructureChange(d, [] { throw jet::Error("refused", jet::ErrorKind::InvalidArgument); }),
        jet::Error);
    EXPECT_TRUE(db->inTransaction());
    db->rollback();
    EXPECT_EQ(readFile(path), original);
}

} // namespace
