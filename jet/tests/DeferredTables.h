// The tables of the deferred index build's tests (DeferredIndexBuildTest,
// DeferredIndexThreadsTest): a parent and a child whose plain and
// relationship indexes a file marked unpublished leaves for after the rows.
#pragma once

#include "StructureCreate.h"

#include "WriteScratch.h"

#include <functional>
#include <string>
#include <vector>

namespace jet::testing {

inline jet::Value deferredText(const std::string& s) {
    return Value{std::u16string(s.begin(), s.end())};
}

inline jet::Value deferredLong(std::int64_t n) {
    return Value{n};
}

// Parent (Code, its primary key) and Child (ID, its primary key; Code, a
// reference to Parent's; Tag, a unique index; Name, a plain index): the
// child's Name and reference indexes are the ones left. `made` is called
// after each table's change.
inline void createDeferredTables(
    jet::Database& db, const std::function<void()>& made = [] {}) {
    jet::TableSpec parent;
    parent.name = "Parent";
    parent.columns = {specColumn("Code", jet::ColumnType::Long),
                      specColumn("Label", jet::ColumnType::Text, 2 * 20)};
    parent.indexes = {jet::IndexSpec{"PrimaryKey", {{"Code", true}}, true, true, false, true}};
    jet::createTable(db, parent);
    made();
    jet::TableSpec child;
    child.name = "Child";
    child.columns = {specColumn("ID", jet::ColumnType::Long), specColumn("Code", jet::ColumnType::Long),
                     specColumn("Tag", jet::ColumnType::Long),
                     specColumn("Name", jet::ColumnType::Text, 2 * 60)};
    child.indexes = {jet::IndexSpec{"PrimaryKey", {{"ID", true}}, true, true, false, true},
                     jet::IndexSpec{"ByTag", {{"Tag", true}}, false, true, true, false},
                     jet::IndexSpec{"ByName", {{"Name", true}}, false, false, false, false}};
    jet::RelationshipSpec rel;
    rel.name = "ParentChild";
    rel.table = "Child";
    rel.referencedTable = "Parent";
    rel.columns = {{"Code", "Code"}};
    child.keys = {rel};
    jet::createTable(db, child);
    made();
}

// A name in no order of the rows, long enough that the index has many leaves.
inline std::string deferredName(std::int64_t id) {
    std::string name = std::to_string((id * 7919) % 1009) + "-" + std::to_string(id) + " ";
    name.resize(50, 'n');
    return name;
}

inline std::vector<Value> childRow(std::int64_t id, std::int64_t code) {
    return {deferredLong(id), deferredLong(code), deferredLong(id), deferredText(deferredName(id))};
}

inline std::uint64_t entriesOf(jet::Database& db, const std::string& table, const std::string& index) {
    auto walk = db.openIndex(table, index);
    std::uint64_t n = 0;
    while (walk->next())
        ++n;
    return n;
}

} // namespace jet::testing
