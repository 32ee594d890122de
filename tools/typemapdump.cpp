// typemapdump: prints every type table of the core library, as built for a
// given version text, so the tables can be read and checked by a person.
//
// Relies on the core library's type mappings. The SQL Server and Access
// tables print as numbered rows with every column; the other engines as runs
// of one group with each row's capacity, followed by the rows that take a
// length (default/minimum/maximum), the rows that allow auto-increment and
// the rows that cannot stand in an index. The SQL Server table prints with and
// without a version text naming SQL Server 2000, the MySQL table on both
// sides of version 5.0.3. Writes UTF-8 to standard output; exits 0.
#include "CTesselFieldTypeMapping.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kDash = "\xE2\x80\x94"; // an em dash: the column is not read

std::string Utf8(const char16_t* text) {
    return CString(text).ToUtf8();
}

bool IsSeparator(const _FIELDTYPESMAP& row) {
    return CString(row.TypeName) == kTypeSeparator;
}

std::string Quoted(const char16_t* name) {
    return "\"" + Utf8(name) + "\"";
}

void PrintHeading(const char* engine, const char* className, const CTesselFieldTypeMapping& map,
                  bool withVersion) {
    std::string heading = std::string(engine) + " (`" + className + "`";
    if (withVersion) heading += ", version text \"" + map.GetDBMSVersion().ToUtf8() + "\"";
    std::printf("%s; %zu rows):\n\n", heading.c_str(), map.GetRows().size());
}

void PrintNumbered(const char* engine, const char* className, const CTesselFieldTypeMapping& map,
                   bool withVersion) {
    PrintHeading(engine, className, map, withVersion);
    std::printf("| # | type name | group | capacity | default length | min length | max length | "
                "auto-increment | indexable |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    int number = 0;
    for (const _FIELDTYPESMAP& row : map.GetRows()) {
        ++number;
        if (IsSeparator(row)) {
            std::printf("| %d | %s | %d | %s | %s | %s | %s | %s | %s |\n", number,
                        Quoted(row.TypeName).c_str(), row.Group, kDash, kDash, kDash, kDash, kDash, kDash);
        } else {
            std::printf("| %d | %s | %d | %d | %d | %d | %d | %d | %d |\n", number,
                        Quoted(row.TypeName).c_str(), row.Group, row.Capacity, row.DefaultLength,
                        row.MinLength, row.MaxLength, row.AutoIncrement, row.Indexable);
        }
    }
    std::printf("\n");
}

// A name that stands in more than one group is followed by its group.
std::string RowName(const CTesselFieldTypeMapping& map, const _FIELDTYPESMAP& row) {
    int count = 0;
    for (const _FIELDTYPESMAP& other : map.GetRows())
        if (CString(other.TypeName).CompareNoCase(CString(row.TypeName)) == 0) ++count;
    std::string name = Quoted(row.TypeName);
    if (count > 1) name += " of group " + std::to_string(row.Group);
    return name;
}

std::string JoinOrNone(const std::vector<std::string>& items, const char* separator) {
    if (items.empty()) return "none";
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i ? separator : "") + items[i];
    return text;
}

// Runs of one group. A dividing row joins the run it stands in; one of
// another group opens the next run when that run is of its group, and is
// otherwise named with its group where it stands.
void PrintRuns(const char* engine, const char* className, const CTesselFieldTypeMapping& map,
               bool withVersion) {
    PrintHeading(engine, className, map, withVersion);
    const auto rows = map.GetRows();
    std::string line;
    int runGroup = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const _FIELDTYPESMAP& row = rows[i];
        bool opensRun = runGroup == 0;
        if (!opensRun && row.Group != runGroup) {
            if (!IsSeparator(row)) {
                opensRun = true;
            } else {
                size_t next = i + 1;
                while (next < rows.size() && IsSeparator(rows[next]))
                    ++next;
                opensRun = next < rows.size() && rows[next].Group == row.Group;
            }
        }
        if (opensRun) {
            if (!line.empty()) std::printf("%s\n", line.c_str());
            runGroup = row.Group;
            line = "- group " + std::to_string(runGroup) + ": ";
        } else {
            line += ", ";
        }
        if (!IsSeparator(row))
            line += Quoted(row.TypeName) + " (" + std::to_string(row.Capacity) + ")";
        else if (row.Group == runGroup)
            line += Quoted(row.TypeName);
        else
            line += "then a " + Quoted(row.TypeName) + " of group " + std::to_string(row.Group);
    }
    if (!line.empty()) std::printf("%s\n", line.c_str());

    std::vector<std::string> lengths, autoIncrement, notIndexable;
    for (const _FIELDTYPESMAP& row : rows) {
        if (IsSeparator(row)) continue;
        if (row.DefaultLength != -1 || row.MinLength != -1 || row.MaxLength != -1)
            lengths.push_back(RowName(map, row) + " " + std::to_string(row.DefaultLength) + "/" +
                              std::to_string(row.MinLength) + "/" + std::to_string(row.MaxLength));
        if (row.AutoIncrement) autoIncrement.push_back(RowName(map, row));
        if (!row.Indexable) notIndexable.push_back(RowName(map, row));
    }
    std::printf("- lengths: %s.\n", JoinOrNone(lengths, "; ").c_str());
    std::printf("- auto-increment: %s.\n", JoinOrNone(autoIncrement, ", ").c_str());
    std::printf("- not indexable: %s.\n\n", JoinOrNone(notIndexable, ", ").c_str());
}

} // namespace

int main() {
    PrintNumbered("MS SQL Server", "CTesselFieldTypeMappingMSSQL", CTesselFieldTypeMappingMSSQL(u""), true);
    PrintNumbered("MS SQL Server", "CTesselFieldTypeMappingMSSQL",
                  CTesselFieldTypeMappingMSSQL(u"Microsoft SQL Server 2000 - 8.00.2039"), true);
    PrintNumbered("MS Access", "CTesselFieldTypeMappingAccessDAO", CTesselFieldTypeMappingAccessDAO(), false);
    PrintRuns("MySQL", "CTesselFieldTypeMappingMySQL", CTesselFieldTypeMappingMySQL(u"5.0.3"), true);
    PrintRuns("MySQL", "CTesselFieldTypeMappingMySQL", CTesselFieldTypeMappingMySQL(u"5.0.30"), true);
    PrintRuns("Oracle", "CTesselFieldTypeMappingOracle", CTesselFieldTypeMappingOracle(), false);
    PrintRuns("DB2", "CTesselFieldTypeMappingDB2", CTesselFieldTypeMappingDB2(), false);
    PrintRuns("FoxPro", "CTesselFieldTypeMappingFoxPro", CTesselFieldTypeMappingFoxPro(), false);
    PrintRuns("PostgreSQL", "CTesselFieldTypeMappingPostgreSQL", CTesselFieldTypeMappingPostgreSQL(), false);
    PrintRuns("SQLite", "CTesselFieldTypeMappingSQLite", CTesselFieldTypeMappingSQLite(), false);
    PrintRuns("Firebird", "CTesselFieldTypeMappingFirebird", CTesselFieldTypeMappingFirebird(), false);
    return 0;
}
