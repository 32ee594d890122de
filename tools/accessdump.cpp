// accessdump: prints what the Access file engine reads from an .mdb/.accdb
// file, so its reading can be compared with other readers line by line.
// Relies on: jet/Database.h. Guarantees: exit 0 on success; exit 1 with the
// engine's message on stderr when the file cannot be read (wrong password,
// encrypted .accdb, corrupt file, unknown table), and also when the catalog
// could be printed only in part (a table whose definition, rows or properties
// cannot be read is shown with its error line and fails the run); exit 2 on
// bad usage. Messages about a table's rows or properties name the table and,
// when known, the column or property.
//
// Usage:
//   accessdump [OPTIONS] FILE                 the catalog (human-readable)
//   accessdump [OPTIONS] --tables FILE        user and linked table names, one a line, catalog order
//   accessdump [OPTIONS] --columns FILE TABLE one line a column:
//                                              name TAB typename TAB size TAB precision TAB scale
//   accessdump [OPTIONS] --count FILE TABLE   the exact row count
//   accessdump [OPTIONS] FILE TABLE           the rows as CSV
//   accessdump [OPTIONS] --queries FILE       every saved query as SQL text
// Options go before FILE: --password-env VAR or --password-prompt (the
// database password, Jet or encrypted ACE; see PasswordInput.h), --link-dir DIR
// (a further folder where linked tables' target files are looked for by file
// name; may be repeated), --null TEXT (what a NULL cell prints, default
// empty, so that NULL and the empty string can be told apart).
//
// --columns: typename is one of Boolean Byte Integer Long Currency Single
// Double DateTime Binary Text OLE Memo GUID Decimal BigInt DateTimeExtended
// Attachment Complex Unknown(0xNN); an attachment column (stored as a complex
// column) prints Attachment, a multi-value column Complex. size is the stored
// length in bytes as the table definition gives it (Text: bytes, i.e. twice
// the character length in Jet 4/ACE; Memo/OLE 0; Boolean 0); precision and
// scale are those of Decimal columns and 0 otherwise.
//
// CSV: a header line of the column names, then one line per row, lines ended
// by "\n". RFC 4180 quoting: a field containing a comma, a double quote, CR or
// LF is enclosed in double quotes with inner quotes doubled. Cells:
//   NULL                  empty cell, or the --null TEXT
//   Boolean               1 / 0
//   Byte/Integer/Long/BigInt  plain integer
//   Single/Double         shortest round-trip decimal form (std::to_chars)
//   Currency              plain decimal, 4 places trimmed: 12.5, 0, -3.1234
//   Decimal               exact plain decimal with the column's scale digits
//   DateTime              YYYY-MM-DD HH:MM:SS (rounded to the second)
//   DateTimeExtended      YYYY-MM-DD HH:MM:SS plus .fffffff (trailing zeros trimmed) when non-zero
//   GUID                  {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} upper case
//   Text/Memo             UTF-8
//   Binary/OLE            lowercase hex, no prefix
//   attachment column     <attachment>; multi-value column <complex>
//
// --queries: per saved query, in catalog order, a line "Query: NAME [KIND]"
// (KIND one of Select MakeTable Append Update Delete Crosstab DataDefinition
// PassThrough Union), then its SQL text with its CR LF line breaks written as LF,
// then an empty line. A query whose stored definition cannot be turned
// into SQL gets "error: MESSAGE" in place of its text and fails the run.
#include "Database.h"
#include "PasswordInput.h"
#include "sql/QueryDefinition.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string typeLabel(const jet::Column& c) {
    if (c.type() == jet::ColumnType::Complex && c.isAttachment) return "Attachment";
    return jet::columnTypeName(c.typeCode);
}

std::string hex32(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

void printProperties(std::ostream& out, const std::vector<jet::Property>& props, const char* indent) {
    for (const auto& p : props) {
        out << indent << p.name << " = ";
        if (p.value.isNull() && !p.raw.empty())
            out << "<type " << jet::columnTypeName(p.dataType) << ", " << p.raw.size() << " bytes>";
        else
            out << p.value.toText();
        out << "\n";
    }
}

// False when some table could not be shown whole.
bool printCatalog(jet::Database& db, std::ostream& out) {
    bool complete = true;
    out << "File: " << db.path() << "\n";
    out << "Format: " << jet::formatName(db.format()) << ", page size " << db.pageSize() << ", pages "
        << db.pageCount() << ", code page " << db.codePage() << ", sort order " << db.sortOrder()
        << (db.pagesEncoded() ? ", " + db.pageEncoding() : std::string()) << "\n";
    const auto& dbProps = db.databaseProperties();
    if (!dbProps.empty()) {
        out << "Database properties:\n";
        printProperties(out, dbProps, "  ");
    }
    out << "\n";
    for (const auto& t : db.tables()) {
        out << "Table " << t.name << " [" << jet::tableKindName(t.kind) << "] id " << t.objectId << " flags "
            << hex32(t.flags);
        if (t.kind == jet::TableKind::Linked || t.kind == jet::TableKind::LinkedOdbc) {
            out << " -> ";
            if (!t.linkDatabase.empty()) out << t.linkDatabase << " : ";
            out << t.linkTable;
            if (!t.connect.empty()) out << " (connect " << t.connect << ")";
        } else {
            out << " tdef page " << t.tdefPage;
        }
        out << "\n";
        if (t.kind == jet::TableKind::LinkedOdbc) {
            out << "\n";
            continue;
        }
        try {
            const jet::TableDef& def = db.tableDef(t.name);
            out << "  rows " << db.rowCount(t.name) << " (stored " << def.storedRowCount << ")\n";
            for (const auto& c : def.columns) {
                out << "  Column " << c.name << " " << typeLabel(c) << " size " << c.size;
                if (c.type() == jet::ColumnType::Decimal)
                    out << " precision " << c.precision << " scale " << c.scale;
                out << " flags " << hex32(c.flags);
                if (c.fixedLength) out << " fixed";
                if (c.autoNumber) out << " autonumber";
                if (c.autoGuid) out << " autoguid";
                if (c.hyperlink) out << " hyperlink";
                if (c.compressedUnicode) out << " compressed-unicode";
                if (c.nullableFlag) out << " nullable";
                out << "\n";
                printProperties(out, c.properties, "    ");
            }
            for (const auto& i : def.indexes) {
                out << "  Index " << i.name << " (";
                for (std::size_t k = 0; k < i.columns.size(); ++k) {
                    if (k) out << ", ";
                    out << i.columns[k].name << (i.columns[k].ascending ? "" : " DESC");
                }
                out << ")";
                if (i.primary) out << " primary";
                if (i.unique) out << " unique";
                if (i.ignoreNulls) out << " ignore-nulls";
                if (i.required) out << " required";
                if (i.foreignKey) {
                    out << " foreign-key";
                    if (i.cascadeUpdates) out << " cascade-updates";
                    if (i.cascadeDeletes) out << " cascade-deletes";
                    if (i.cascadeNull) out << " cascade-null";
                }
                out << "\n";
            }
            if (!def.properties.empty()) {
                out << "  Table properties:\n";
                printProperties(out, def.properties, "    ");
            }
        } catch (const jet::Error& e) {
            out << "  error: " << e.what() << "\n";
            std::cerr << "accessdump: " << e.what() << "\n";
            complete = false;
        }
        out << "\n";
    }
    for (const auto& r : db.relationships()) {
        out << "Relationship " << r.name << ": " << r.table << " (";
        for (std::size_t k = 0; k < r.columns.size(); ++k)
            out << (k ? ", " : "") << r.columns[k].column;
        out << ") -> " << r.referencedTable << " (";
        for (std::size_t k = 0; k < r.columns.size(); ++k)
            out << (k ? ", " : "") << r.columns[k].referencedColumn;
        out << ") flags " << hex32(r.flags);
        if (r.oneToOne) out << " one-to-one";
        out << (r.enforced ? " enforced" : " not-enforced");
        if (r.cascadeUpdates) out << " cascade-updates";
        if (r.cascadeDeletes) out << " cascade-deletes";
        if (r.cascadeNull) out << " cascade-null";
        out << "\n";
    }
    if (!db.relationships().empty()) out << "\n";
    for (const auto& q : db.queries()) {
        out << "Query " << q.name << " [" << q.kindName() << "] flags " << hex32(q.flags) << "\n";
        for (const auto& r : q.rows) {
            out << "  attr " << (r.attribute ? std::to_string(*r.attribute) : "") << " flag "
                << (r.flag ? std::to_string(*r.flag) : "");
            if (r.name1) out << " name1 " << *r.name1;
            if (r.name2) out << " name2 " << *r.name2;
            if (r.expression) out << " expr " << *r.expression;
            out << "\n";
        }
    }
    return complete;
}

void printRows(jet::Database& db, const std::string& table, const std::string& nullText, std::ostream& out) {
    auto cursor = db.openCursor(table);
    const auto& def = cursor->definition();
    for (std::size_t i = 0; i < def.columns.size(); ++i)
        out << (i ? "," : "") << csvField(def.columns[i].name);
    out << "\n";
    std::string line;
    while (cursor->next()) {
        line.clear();
        for (std::size_t i = 0; i < cursor->columnCount(); ++i) {
            if (i) line += ',';
            const jet::Value& v = cursor->value(i);
            line += csvField(v.isNull() ? nullText : v.toText());
        }
        line += '\n';
        out << line;
    }
}

// False when some query could not be turned into SQL.
bool printQueries(jet::Database& db, std::ostream& out) {
    bool complete = true;
    for (const jet::SavedQuery& q : db.queries()) {
        try {
            const jet::QueryDefinition def = jet::QueryDefinition::fromSaved(q);
            std::string sql = def.sql;
            for (std::size_t at; (at = sql.find("\r\n")) != std::string::npos;)
                sql.erase(at, 1);
            out << "Query: " << q.name << " [" << jet::queryKindName(def.kind) << "]\n" << sql << "\n\n";
        } catch (const jet::Error& e) {
            out << "Query: " << q.name << " [" << q.kindName() << "]\nerror: " << e.what() << "\n\n";
            std::cerr << "accessdump: " << e.what() << "\n";
            complete = false;
        }
    }
    return complete;
}

int usage() {
    std::cerr << "options before FILE: " << tools::kPasswordOptions
              << ", --link-dir DIR (repeatable), --null TEXT\n"
                 "usage: accessdump [OPTIONS] FILE\n"
                 "       accessdump [OPTIONS] --tables FILE\n"
                 "       accessdump [OPTIONS] --columns FILE TABLE\n"
                 "       accessdump [OPTIONS] --count FILE TABLE\n"
                 "       accessdump [OPTIONS] FILE TABLE\n"
                 "       accessdump [OPTIONS] --queries FILE\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    jet::OpenOptions options;
    std::string mode;
    std::string nullText; // a NULL cell's text
    std::vector<std::string> args;
    tools::PasswordSource password;
    std::string error;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (tools::takePasswordOption(argc, argv, i, password, error)) {
            if (!error.empty()) {
                std::cerr << "accessdump: " << error << "\n";
                return 2;
            }
        } else if (a == "--link-dir") {
            if (++i >= argc) return usage();
            options.linkSearchDirs.push_back(argv[i]);
        } else if (a == "--null") {
            if (++i >= argc) return usage();
            nullText = argv[i];
        } else if (a == "--tables" || a == "--columns" || a == "--count" || a == "--queries") {
            if (!mode.empty()) return usage();
            mode = a;
        } else if (a.size() > 1 && a[0] == '-' && args.empty()) {
            return usage();
        } else {
            args.push_back(a);
        }
    }
    if (args.empty()) return usage();
    if (auto given = tools::readPassword(password, args[0], error)) {
        options.password = *given;
    } else {
        std::cerr << "accessdump: " << error << "\n";
        return 2;
    }
    try {
        auto db = jet::Database::open(args[0], options);
        if (mode == "--tables") {
            if (args.size() != 1) return usage();
            for (const auto& n : db->userTableNames())
                std::cout << n << "\n";
        } else if (mode == "--columns") {
            if (args.size() != 2) return usage();
            for (const auto& c : db->tableDef(args[1]).columns)
                std::cout << c.name << "\t" << typeLabel(c) << "\t" << c.size << "\t" << c.precision << "\t"
                          << c.scale << "\n";
        } else if (mode == "--queries") {
            if (args.size() != 1) return usage();
            if (!printQueries(*db, std::cout)) {
                std::cout.flush();
                return 1;
            }
        } else if (mode == "--count") {
            if (args.size() != 2) return usage();
            std::cout << db->rowCount(args[1]) << "\n";
        } else if (args.size() == 1) {
            if (!printCatalog(*db, std::cout)) {
                std::cout.flush();
                return 1;
            }
        } else if (args.size() == 2) {
            printRows(*db, args[1], nullText, std::cout);
        } else {
            return usage();
        }
        std::cout.flush();
    } catch (const jet::Error& e) {
        std::cout.flush();
        std::cerr << "accessdump: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "accessdump: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
