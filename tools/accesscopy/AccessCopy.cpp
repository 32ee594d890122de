// Copying a whole Access database into a new file (see AccessCopy.h).
// The order: every table is made with its columns and properties and
// filled, then its indexes are built over the rows (a refused index is
// listed, the rest of the copy goes on), then the links, then the
// relationships between the copied tables and links, then the saved
// queries from their stored rows.
#include "AccessCopy.h"

#include "Database.h"
#include "NewDatabase.h"
#include "NewFile.h"
#include "StructureCreate.h"
#include "sql/QueryDefinition.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace accesscopy {

namespace {

// Rows gathered in one commit of the destination: large enough that commits
// cost little, small enough that the journal stays small.
constexpr std::size_t kRowsPerCommit = 2000;
// Progress is told every this many rows.
constexpr std::uint64_t kProgressStep = 500;
// The catalog's root container and the object type of a database's
// documents (as the catalog stores them).
constexpr std::int64_t kRootContainer = 0x0F000000;
constexpr std::int64_t kDocumentType = -32757;
// The object types of links: to an ODBC source, to a table of another file.
constexpr std::int64_t kOdbcLinkType = 4;
constexpr std::int64_t kLinkedTableType = 6;
// The object types of what Access keeps beside the data (as the catalog
// stores them).
const std::pair<std::int64_t, const char*> kAccessObjects[] = {{-32768, "form"},
                                                               {-32766, "macro"},
                                                               {-32764, "report"},
                                                               {-32761, "module"},
                                                               {-32756, "data access page"}};
// The relationship flags a new relationship is made with: one-to-one (as
// its indexes say), not enforced, the cascades and the joins.
constexpr std::uint32_t kWrittenRelationshipFlags =
    0x00000001u | 0x00000002u | 0x00000100u | 0x00001000u | 0x00002000u | 0x01000000u | 0x02000000u;
// Database properties that name the program and project that made a file.
const std::set<std::string> kMakerProperties{"accessversion", "build", "projver"};
// Table properties naming the Access version the table's large-number or
// extended date/time columns need: the copy has no such columns, and would
// keep older versions from opening the table for nothing.
const std::set<std::string> kVersionProperties{"fcminreadver", "fcminwritever", "fcmindesignver"};

std::string quoted(const std::string& name) {
    return "'" + name + "'";
}

std::string hexBits(std::uint32_t bits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(bits));
    return text;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Why a column of the source is not copied into a `destination` file, or
// nullopt when it is: what the destination's format lacks, and the columns
// whose values live in hidden tables. Decimal and fixed-length Text values
// are written like any other (FORMAT.md, "Row images as written").
std::optional<std::string> columnLeftOut(const jet::Column& c, jet::Format destination) {
    const std::string into = std::string(" do not exist in ") + jet::formatName(destination) + " files";
    if (c.type() == jet::ColumnType::Complex || c.type() == jet::ColumnType::Attachment || c.complexId != 0 ||
        c.isAttachment)
        return "attachment and multi-value columns are not copied (their rows live in hidden tables)";
    if (c.calculated) return "calculated columns" + into;
    if (c.type() == jet::ColumnType::BigInt) return "large-number (BigInt) columns" + into;
    if (c.type() == jet::ColumnType::DateTimeExtended) return "extended date/time columns" + into;
    if (!jet::columnTypeFacts(c.typeCode)) return "the column type " + jet::columnTypeName(c.typeCode) + into;
    return std::nullopt;
}

// The destination's files (the temporary name and the publish are the
// tools' shared ones, NewFile.h). Their invariants:
//  1. Nothing is written under the destination's name while the copy is
//     made: the database is created under a temporary name in the same
//     folder, by createDatabase, which makes its file with O_EXCL, so no
//     file of anyone else's is touched; a name taken is passed over.
//  2. The temporary file takes the destination's name in one rename that
//     replaces nothing, only after the database is closed: its last commit
//     synced its pages and removed its journal, so the destination's name
//     only ever names a whole copy.
//  3. Until that rename the temporary file and its journal are ours, and
//     are removed when the copy does not finish.
//  4. A file under the destination's name, or a journal beside it (it would
//     be played back into the copy at its first open), stops the copy
//     before anything is made, and again at the rename; the journal is
//     someone else's to deal with.
class Destination {
public:
    Destination(std::string path, const jet::NewDatabaseOptions& made) : path_(std::move(path)) {
        checkNameFree();
        const std::string pattern = temporaryNamePattern(path_);
        const auto create = [&](const std::string& name) {
            try {
                jet::createDatabase(name, made);
                return true;
            } catch (const jet::Error&) {
                if (!tools::EntryExists(name)) throw;
                return false; // taken between the look and the create: another name
            }
        };
        if (tools::MakeUnderFreeName(pattern, create, temporary_) != tools::MadeUnder::Made)
            throw std::runtime_error(path_ + ": no free temporary name of the form " + pattern +
                                     "; nothing was written");
    }
    const std::string& temporary() const { return temporary_; }

    // The copy is complete and closed: it takes the destination's name.
    void rename() {
        checkNameFree();
        std::string why;
        if (!tools::PublishFile(temporary_, path_, why))
            throw std::runtime_error(path_ + ": the complete copy could not take its name: " + why +
                                     "; nothing was kept");
        renamed_ = true;
    }

    ~Destination() {
        if (renamed_ || temporary_.empty()) return;
        ::unlink(temporary_.c_str());
        ::unlink(tools::JournalOf(temporary_).c_str());
    }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

private:
    void checkNameFree() const {
        if (tools::EntryExists(path_))
            throw std::runtime_error(path_ + ": the file exists; nothing was written");
        if (tools::EntryExists(tools::JournalOf(path_)))
            throw std::runtime_error(path_ + ": a journal of an earlier file of this name is in the way (" +
                                     tools::JournalOf(path_) + "); nothing was written");
    }

    std::string path_;
    std::string temporary_;
    bool renamed_ = false;
};

class Copier {
public:
    Copier(const CopyOptions& options, CopyProgress* progress) : options_(options), progress_(progress) {}

    CopySummary run() {
        jet::OpenOptions sourceOpen;
        sourceOpen.password = options_.sourcePassword;
        source_ = jet::Database::open(options_.source, sourceOpen);
        destinationFormat_ = jet::newDatabaseFormat(options_.destination);
        noteSecrecy();
        checkStop();
        jet::NewDatabaseOptions made;
        made.password = options_.destinationPassword;
        Destination file(options_.destination, made);
        try {
            jet::OpenOptions open;
            open.readOnly = false;
            open.password = options_.destinationPassword;
            destination_ = jet::Database::open(file.temporary(), open);
            destination_->setGroupCommit(kRowsPerCommit, std::chrono::hours(24));
            planTables();
            for (std::size_t i = 0; i < plans_.size(); ++i)
                copyTable(plans_[i], i + 1);
            checkStop();
            copyLinks();
            checkStop();
            copyRelationships();
            checkStop();
            copyQueries();
            checkStop();
            copyDatabaseProperties();
            destination_->flush();
            destination_.reset();
        } catch (...) {
            // Closed before the file goes (a close rolls back what is open).
            destination_.reset();
            throw;
        }
        if (progress_) progress_->written();
        checkStop();
        file.rename();
        return std::move(summary_);
    }

private:
    // What the copy keeps of the source's secrecy, said in the summary: a
    // source kept secret (encrypted pages, or a database password) copied
    // without a new password leaves its rows readable by anyone who has the
    // copy; a new .mdb with a password is not encrypted either (an .mdb
    // password does not encrypt its pages), only an .accdb is.
    void noteSecrecy() {
        const bool encrypted = source_->pagesEncoded();
        if (options_.destinationPassword.empty()) {
            if (encrypted || !options_.sourcePassword.empty())
                summary_.notes.push_back(
                    std::string("the source file is ") +
                    (encrypted ? "encrypted" : "protected by a password") +
                    ", but the copy is made without a password, so it is neither encrypted nor protected; "
                    "give it a password with --new-password-env or --new-password-prompt (an .accdb is then "
                    "encrypted with it)");
        } else if (destinationFormat_ == jet::Format::Jet4) {
            summary_.notes.push_back(
                std::string(encrypted ? "the source file is encrypted, but " : "") +
                "the copy, an .mdb, is protected by its password but not encrypted: an .mdb password does "
                "not encrypt the file's pages, so its rows can be read without the password; copy to an "
                ".accdb to have the copy encrypted");
        }
    }

    // A source table as it is made in the destination.
    struct TablePlan {
        std::string name;
        std::vector<std::size_t> positions; // the source positions of the copied columns
        std::set<std::string> columns;      // their names, lower case
        // The source's primary key (its columns' names and source
        // positions), to name a row by; empty when the table has none.
        std::vector<std::pair<std::string, std::size_t>> key;
        jet::TableSpec spec;
        std::vector<jet::IndexSpec> indexes; // built after the rows
    };

    void checkStop() {
        if (progress_ && progress_->stopRequested()) throw CopyStopped();
    }

    void skip(std::string what, std::string reason) {
        summary_.skipped.push_back({std::move(what), std::move(reason)});
    }

    // Property values as stored in a Jet 3 file are in its code page: they
    // are encoded again from their values; Jet 4 / ACE bytes are kept.
    std::vector<jet::Property> copiedProperties(const std::vector<jet::Property>& from,
                                                const std::string& owner) {
        std::vector<jet::Property> out;
        for (jet::Property p : from) {
            if (source_->format() == jet::Format::Jet3) {
                if (p.value.isNull()) {
                    skip(owner + ", property " + quoted(p.name), "its stored value could not be read");
                    continue;
                }
                p.raw.clear();
            }
            out.push_back(std::move(p));
        }
        return out;
    }

    // A table's own properties (Description, ValidationRule and
    // ValidationText, Filter, OrderBy, ...) but for those naming the Access
    // version the source's table needs, which are listed.
    std::vector<jet::Property> tableProperties(const std::vector<jet::Property>& from,
                                               const std::string& table) {
        std::vector<jet::Property> out;
        std::string left;
        for (const jet::Property& p : from) {
            if (kVersionProperties.count(lower(p.name)))
                left += (left.empty() ? "" : ", ") + quoted(p.name);
            else
                out.push_back(p);
        }
        if (!left.empty())
            skip(table + ", properties " + left,
                 "they name the Access version its large-number or extended date/time columns need, "
                 "which the copy does not have");
        return out;
    }

    void planTables() {
        for (const jet::TableInfo& info : source_->tables()) {
            if (info.kind == jet::TableKind::System) continue;
            const std::string table = "table " + quoted(info.name);
            if (info.kind == jet::TableKind::Linked || info.kind == jet::TableKind::LinkedOdbc) {
                planLink(info);
                continue;
            }
            const jet::TableDef& def = source_->tableDef(info.name);
            TablePlan plan;
            plan.name = info.name;
            plan.spec.name = info.name;
            plan.spec.properties = copiedProperties(tableProperties(def.properties, table), table);
            for (std::size_t i = 0; i < def.columns.size(); ++i) {
                const jet::Column& c = def.columns[i];
                if (auto why = columnLeftOut(c, destinationFormat_)) {
                    skip(table + ", column " + quoted(c.name), *why);
                    continue;
                }
                jet::ColumnSpec nc;
                nc.column.name = c.name;
                nc.column.typeCode = c.typeCode;
                // Text sizes are stored in bytes: two per character from Jet 4 on.
                nc.column.size = c.type() == jet::ColumnType::Text ? 2 * c.charLength : c.size;
                nc.column.precision = c.precision;
                nc.column.scale = c.scale;
                nc.column.autoNumber = c.autoNumber;
                nc.column.autoGuid = c.autoGuid;
                nc.column.hyperlink = c.hyperlink;
                nc.properties = copiedProperties(c.properties, table + ", column " + quoted(c.name));
                plan.spec.columns.push_back(std::move(nc));
                plan.positions.push_back(i);
                plan.columns.insert(lower(c.name));
            }
            if (plan.spec.columns.empty()) {
                skip(table, "none of its columns can be copied");
                continue;
            }
            // The primary key first, as Access builds it; foreign-key
            // indexes come with their relationships.
            std::vector<const jet::Index*> indexes;
            for (const jet::Index& ix : def.indexes)
                if (!ix.foreignKey) indexes.push_back(&ix);
            for (const jet::Index& ix : def.indexes)
                if (ix.primary && plan.key.empty())
                    for (const jet::IndexColumn& k : ix.columns)
                        if (const jet::Column* c = def.column(k.name))
                            plan.key.emplace_back(c->name, static_cast<std::size_t>(c->position));
            std::stable_sort(indexes.begin(), indexes.end(), [](const jet::Index* a, const jet::Index* b) {
                return a->primary && !b->primary;
            });
            for (const jet::Index* ix : indexes) {
                jet::IndexSpec s;
                s.name = ix->name;
                s.primary = ix->primary;
                s.unique = ix->unique;
                s.ignoreNulls = ix->ignoreNulls;
                s.required = ix->required;
                std::string missing;
                for (const jet::IndexColumn& k : ix->columns) {
                    if (!plan.columns.count(lower(k.name))) missing = k.name;
                    s.columns.push_back({k.name, k.ascending});
                }
                if (!missing.empty()) {
                    skip(table + ", index " + quoted(ix->name),
                         "its column " + quoted(missing) + " is not copied");
                    continue;
                }
                plan.indexes.push_back(std::move(s));
            }
            plans_.push_back(std::move(plan));
        }
    }

    // What the source's catalog rows of its links hold beyond what the
    // engine reads: remote details (RmtInfoShort, RmtInfoLong) whose form
    // is not known. Access's cache of a linked table's layout (Lv) is not
    // copied: it describes the target as it was, and a link without it
    // still names its target in full.
    std::set<std::string> linksWithRemoteDetails() {
        std::set<std::string> out;
        auto rows = source_->openCursor("MSysObjects");
        const jet::TableDef& def = rows->definition();
        const jet::Column* name = def.column("Name");
        const jet::Column* type = def.column("Type");
        if (!name || !type) return out;
        std::vector<const jet::Column*> remote;
        for (const char* column : {"RmtInfoShort", "RmtInfoLong"})
            if (const jet::Column* c = def.column(column)) remote.push_back(c);
        while (rows->next()) {
            const auto* t = std::get_if<std::int64_t>(&rows->value(type->position).data);
            const auto* n = std::get_if<std::u16string>(&rows->value(name->position).data);
            if (!t || !n || (*t != kLinkedTableType && *t != kOdbcLinkType)) continue;
            for (const jet::Column* c : remote)
                if (!rows->value(c->position).isNull()) out.insert(lower(jet::toUtf8(*n)));
        }
        return out;
    }

    // A link is copied as a link, or listed; what it links to is never
    // opened. Reasons never quote its connection text.
    void planLink(const jet::TableInfo& info) {
        const std::string what = "linked table " + quoted(info.name);
        if (const std::uint32_t unknown = jet::linkFlagsUnknown(info.flags)) {
            skip(what, "its catalog flags hold bits of unknown meaning (" + hexBits(unknown) +
                           "), so the link cannot be written as it is");
            return;
        }
        if (!remoteDetails_) remoteDetails_ = linksWithRemoteDetails();
        if (remoteDetails_->count(lower(info.name))) {
            skip(what, "it holds remote-source details (RmtInfoShort/RmtInfoLong) of a form this engine "
                       "does not know");
            return;
        }
        jet::NewLinkedTable link;
        link.name = info.name;
        link.kind = info.kind;
        link.database = info.linkDatabase;
        link.connect = info.connect;
        link.foreignName = info.linkTable;
        link.flags = info.flags;
        jet::LinkProperties properties;
        try {
            properties = jet::linkedTableProperties(*source_, info.name);
        } catch (const jet::Error& e) {
            skip(what, std::string("its properties cannot be read: ") + e.what());
            return;
        }
        link.properties = copiedProperties(properties.properties, what);
        for (auto& [column, list] : properties.columnProperties)
            link.columnProperties.emplace_back(column,
                                               copiedProperties(list, what + ", column " + quoted(column)));
        links_.push_back(std::move(link));
    }

    void copyLinks() {
        for (const jet::NewLinkedTable& link : links_) {
            try {
                jet::createLinkedTable(*destination_, link);
                ++summary_.links;
                linked_.insert(lower(link.name));
            } catch (const jet::Error& e) {
                if (e.kind() != jet::ErrorKind::Unsupported && e.kind() != jet::ErrorKind::InvalidArgument)
                    throw;
                skip("linked table " + quoted(link.name), e.what());
            }
        }
    }

    void copyTable(const TablePlan& plan, std::size_t number) {
        const std::uint64_t total = source_->rowCount(plan.name);
        if (progress_) progress_->tableStarted(plan.name, number, plans_.size(), total);
        jet::createTable(*destination_, plan.spec);
        const jet::TableDef& made = destination_->tableDef(plan.name);
        std::uint64_t done = 0;
        auto rows = source_->openCursor(plan.name);
        std::vector<jet::Value> values(plan.positions.size());
        while (rows->next()) {
            checkStop();
            for (std::size_t i = 0; i < plan.positions.size(); ++i)
                values[i] = rows->value(plan.positions[i]);
            // A row that breaks its table's Required or Allow Zero Length
            // rule is one the source holds so (the rule came after it): it is
            // copied as it is, rule and all, and named in the summary, so
            // that neither the row nor the rule is lost.
            if (std::optional<std::string> broken = made.brokenRule(values))
                summary_.rulesBroken.push_back(
                    {"table " + quoted(plan.name) + ", " + rowName(plan, *rows, done + 1),
                     std::move(*broken)});
            destination_->insertRow(plan.name, values, jet::ColumnRules::AsStored);
            if (++done % kProgressStep == 0 && progress_) progress_->rowsCopied(done);
        }
        destination_->flush();
        if (progress_) progress_->rowsCopied(done);
        ++summary_.tables;
        summary_.rows += done;
        copied_.insert(lower(plan.name));
        for (const jet::IndexSpec& ix : plan.indexes) {
            checkStop();
            try {
                jet::createIndex(*destination_, plan.name, ix);
                ++summary_.indexes;
            } catch (const jet::Error& e) {
                // A refused index changes nothing; what cannot be built is
                // listed, a failure of the file itself ends the copy.
                if (e.kind() != jet::ErrorKind::Unsupported && e.kind() != jet::ErrorKind::InvalidArgument)
                    throw;
                skip("table " + quoted(plan.name) + ", index " + quoted(ix.name), e.what());
            }
        }
    }

    // A source row as a reader finds it again: by its primary key's values,
    // else by its place in the table (from 1, in the order rows are read).
    static std::string rowName(const TablePlan& plan, jet::TableCursor& row, std::uint64_t number) {
        if (plan.key.empty()) return "row " + std::to_string(number) + " (the table has no primary key)";
        std::string out = "row ";
        for (const auto& [name, position] : plan.key) {
            const jet::Value& v = row.value(position);
            const bool text = std::holds_alternative<std::u16string>(v.data);
            out += (out.size() > 4 ? ", " : "") + name + " = " +
                   (v.isNull() ? std::string("NULL")
                    : text     ? quoted(v.toText())
                               : v.toText());
        }
        return out;
    }

    bool systemTable(const std::string& name) const {
        const jet::TableInfo* info = source_->findTable(name);
        return info && info->kind == jet::TableKind::System;
    }

    const TablePlan* planOf(const std::string& table) const {
        for (const TablePlan& p : plans_)
            if (lower(p.name) == lower(table)) return &p;
        return nullptr;
    }

    void copyRelationships() {
        for (const jet::Relationship& r : source_->relationships()) {
            const std::string what = "relationship " + quoted(r.name);
            const TablePlan* table = planOf(r.table);
            const TablePlan* referenced = planOf(r.referencedTable);
            // Access's own system tables are not copied (a new file has
            // its own), and the relationships between them go with them.
            if (systemTable(r.table) && systemTable(r.referencedTable)) continue;
            // A side is a copied table or, for a relationship nothing
            // enforces, a copied link (whose columns live in its own file).
            const auto there = [&](const std::string& name, const TablePlan* plan) {
                return (plan && copied_.count(lower(name))) || (!r.enforced && linked_.count(lower(name)));
            };
            if (!there(r.table, table) || !there(r.referencedTable, referenced)) {
                skip(what, "table " + quoted(!there(r.table, table) ? r.table : r.referencedTable) +
                               " is not copied");
                continue;
            }
            // Bits a new relationship cannot be given (0x4: one Access
            // inherited from a linked file; others of unknown meaning) are
            // not dropped silently.
            if (const std::uint32_t other = r.flags & ~kWrittenRelationshipFlags) {
                skip(what, "its flags hold bits this engine does not write (" + hexBits(other) + ")");
                continue;
            }
            jet::RelationshipSpec n;
            n.name = r.name;
            n.table = r.table;
            n.referencedTable = r.referencedTable;
            n.cascadeUpdates = r.cascadeUpdates;
            n.cascadeDeletes = r.cascadeDeletes;
            n.cascadeNull = r.cascadeNull;
            n.enforced = r.enforced;
            n.leftJoin = r.leftJoin;
            n.rightJoin = r.rightJoin;
            std::string missing;
            for (const jet::RelationshipColumn& c : r.columns) {
                if (table && !table->columns.count(lower(c.column))) missing = r.table + "." + c.column;
                if (referenced && !referenced->columns.count(lower(c.referencedColumn)))
                    missing = r.referencedTable + "." + c.referencedColumn;
                n.columns.push_back(c);
            }
            if (!missing.empty()) {
                skip(what, "its column " + quoted(missing) + " is not copied");
                continue;
            }
            try {
                jet::createRelationship(*destination_, n);
                ++summary_.relationships;
            } catch (const jet::Error& e) {
                if (e.kind() != jet::ErrorKind::Unsupported && e.kind() != jet::ErrorKind::InvalidArgument)
                    throw;
                skip(what, e.what());
            }
        }
    }

    // A query is copied as its stored rows, when its definition reads back
    // as SQL: then the destination holds the same query, not our rendering
    // of it.
    void copyQueries() {
        const std::vector<jet::SavedQuery>& queries = source_->queries();
        if (queries.empty()) return;
        const jet::TableDef* target = nullptr;
        if (destination_->findTable("MSysQueries")) target = &destination_->tableDef("MSysQueries");
        std::map<std::int64_t, std::vector<std::vector<std::pair<std::string, jet::Value>>>> rowsById;
        std::map<std::int64_t, std::string> unstorable;
        if (source_->findTable("MSysQueries")) {
            auto rows = source_->openCursor("MSysQueries");
            const jet::TableDef& def = rows->definition();
            const jet::Column* objectId = def.column("ObjectId");
            while (objectId && rows->next()) {
                const auto* id = std::get_if<std::int64_t>(&rows->value(objectId->position).data);
                if (!id) continue;
                std::vector<std::pair<std::string, jet::Value>> row;
                for (std::size_t i = 0; i < def.columns.size(); ++i) {
                    const jet::Value& v = rows->value(i);
                    const std::string& name = def.columns[i].name;
                    if (&def.columns[i] == objectId || v.isNull()) continue;
                    if (!target || !target->column(name))
                        unstorable[*id] = "its column " + quoted(name) + " has no place in the destination";
                    else
                        row.emplace_back(name, v);
                }
                rowsById[*id].push_back(std::move(row));
            }
        }
        for (const jet::SavedQuery& q : queries) {
            const std::string what = "query " + quoted(q.name);
            try {
                (void)jet::QueryDefinition::fromSaved(q);
            } catch (const jet::Error& e) {
                skip(what, std::string("its definition cannot be read back as SQL: ") + e.what());
                continue;
            }
            if (auto u = unstorable.find(q.objectId); u != unstorable.end()) {
                skip(what, u->second);
                continue;
            }
            jet::QuerySpec n;
            n.name = q.name;
            n.flags = q.flags;
            n.rows = rowsById[q.objectId];
            try {
                jet::createQuery(*destination_, n);
                ++summary_.queries;
            } catch (const jet::Error& e) {
                if (e.kind() != jet::ErrorKind::Unsupported && e.kind() != jet::ErrorKind::InvalidArgument)
                    throw;
                skip(what, e.what());
            }
        }
    }

    // The database's own properties, but for those naming the program and
    // project that made the source file (the copy is not theirs), and the
    // properties of its documents (summary and user-defined).
    void copyDatabaseProperties() {
        std::vector<jet::Property> own;
        std::string left;
        for (const jet::Property& p : source_->databaseProperties()) {
            if (kMakerProperties.count(lower(p.name)))
                left += (left.empty() ? "" : ", ") + quoted(p.name);
            else
                own.push_back(p);
        }
        if (!left.empty())
            skip("database properties " + left, "they describe the program that made the source file");
        own = copiedProperties(own, "the database");
        if (!own.empty()) jet::setDatabaseObjectProperties(*destination_, "MSysDb", own);
        for (const std::string& document : documentNames()) {
            std::vector<jet::Property> properties = copiedProperties(
                jet::databaseObjectProperties(*source_, document), "document " + quoted(document));
            if (!properties.empty()) jet::setDatabaseObjectProperties(*destination_, document, properties);
        }
    }

    // The source's documents: the objects of the Databases container but
    // the database itself.
    std::vector<std::string> documentNames() {
        auto rows = source_->openCursor("MSysObjects");
        const jet::TableDef& def = rows->definition();
        const jet::Column* id = def.column("Id");
        const jet::Column* parent = def.column("ParentId");
        const jet::Column* name = def.column("Name");
        const jet::Column* type = def.column("Type");
        if (!id || !parent || !name || !type) return {};
        std::optional<std::int64_t> container;
        std::vector<std::pair<std::int64_t, std::string>> objects; // parent, name
        while (rows->next()) {
            const auto* p = std::get_if<std::int64_t>(&rows->value(parent->position).data);
            const auto* n = std::get_if<std::u16string>(&rows->value(name->position).data);
            const auto* t = std::get_if<std::int64_t>(&rows->value(type->position).data);
            if (!p || !n) continue;
            if (*p == kRootContainer && jet::toUtf8(*n) == "Databases")
                if (const auto* i = std::get_if<std::int64_t>(&rows->value(id->position).data))
                    container = *i;
            if (t && *t == kDocumentType) objects.emplace_back(*p, jet::toUtf8(*n));
            if (t && *p != kRootContainer)
                for (const auto& [code, kind] : kAccessObjects)
                    if (*t == code)
                        skip(std::string(kind) + " " + quoted(jet::toUtf8(*n)),
                             "forms, reports, macros and modules are not copied (they are kept by Access "
                             "itself, not by the database engine)");
        }
        std::vector<std::string> out;
        for (const auto& [p, n] : objects)
            if (container && p == *container) out.push_back(n);
        return out;
    }

    const CopyOptions& options_;
    CopyProgress* progress_;
    CopySummary summary_;
    std::unique_ptr<jet::Database> source_;
    std::unique_ptr<jet::Database> destination_;
    jet::Format destinationFormat_ = jet::Format::Jet4;
    std::vector<TablePlan> plans_;
    std::set<std::string> copied_;
    std::vector<jet::NewLinkedTable> links_;
    std::set<std::string> linked_; // the links made, lower case
    std::optional<std::set<std::string>> remoteDetails_;
};

} // namespace

std::string CopySummary::text() const {
    std::string out = std::to_string(tables) + " tables, " + std::to_string(rows) + " rows, " +
                      std::to_string(indexes) + " indexes, " + std::to_string(links) + " links, " +
                      std::to_string(relationships) + " relationships, " + std::to_string(queries) +
                      " queries copied; " + std::to_string(skipped.size()) + " items skipped" +
                      (rulesBroken.empty() ? std::string()
                                           : "; " + std::to_string(rulesBroken.size()) +
                                                 " rows break a rule of their table (copied as held)") +
                      "\n";
    for (const SkippedItem& s : skipped)
        out += "skipped " + s.what + ": " + s.reason + "\n";
    for (const SkippedItem& r : rulesBroken)
        out += "copied as the source holds it, though it breaks a rule of its table: " + r.what + ": " +
               r.reason + "\n";
    for (const std::string& n : notes)
        out += "note: " + n + "\n";
    return out;
}

std::string temporaryNamePattern(const std::string& destination) {
    return tools::TemporaryNamePattern(destination, "accesscopy");
}

CopySummary copyDatabase(const CopyOptions& options, CopyProgress* progress) {
    return Copier(options, progress).run();
}

} // namespace accesscopy
