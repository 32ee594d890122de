// Opening the Customization step on a generated Access structure of 2,000
// tables of 30 fields (a key each) converted for a SQL Server destination:
// the step's activation (cloning the three structures, building the tree's
// nodes, making the items shown, computing every node's label, check mark
// and status), against only converting the same structure, in the same
// run. Three rounds; prints min, median and max of each side and the ratio
// of the medians (the target is within 2x).
//
// Relies on QuillonUi (the step, offscreen), the drivers' class factory and
// the structure conversion, and bench/BenchFigures.h. Touches no file or
// server.
#include "BenchFigures.h"
#include "CTLAccessIndexInfo.h"
#include "CTLAccessDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLFieldInfo.h"
#include "CTLTableInfo.h"
#include "CTesselClassFactory.h"
#include "CTesselConvertDatabase.h"
#include "CVekAppState.h"
#include "CVekStepConfig.h"
#include "CVekStepConfigTreeElement.h"
#include "TesselEntry.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kTables = 2000;
constexpr int kFields = 30;

std::unique_ptr<CTLDatabaseInfo> Generate() {
    std::unique_ptr<CTLDatabaseInfo> db(g_ClassFactory.CreateDatabaseInfo(DB_ACCESS));
    db->SetName(u"Generated");
    const char16_t* types[] = {u"INTEGER", u"TEXT", u"DATETIME", u"DOUBLE", u"MEMO"};
    for (int t = 0; t < kTables; ++t) {
        std::unique_ptr<CTLTableInfo> table(g_ClassFactory.CreateTableInfo(DB_ACCESS));
        const CString name("Table_" + std::to_string(t));
        table->SetSrcName(name);
        table->SetName(name);
        CTLTableInfo* raw = table.get();
        for (int f = 0; f < kFields; ++f) {
            std::unique_ptr<CTLFieldInfo> field(g_ClassFactory.CreateFieldInfo(DB_ACCESS));
            const CString fieldName("Field_" + std::to_string(f));
            field->SetName(fieldName);
            field->SetSrcName(fieldName);
            field->SetSQLType(types[f % 5]);
            if (f % 5 == 1) field->SetSQLLength(50);
            field->SetNULLable(f != 0);
            raw->AddField(std::move(field));
        }
        std::unique_ptr<CTLIndexInfo> key(g_ClassFactory.CreateIndexInfo(DB_ACCESS));
        key->SetName(u"PrimaryKey");
        key->SetPrimaryKey(1);
        key->SetUnique(1);
        key->Fields.push_back(std::make_unique<CTLAccessIndexFieldInfo>(raw->Fields.front()->GetID(), 1));
        raw->AddIndex(std::move(key));
        db->AddTable(std::move(table));
        raw->SetSelected(1);
    }
    db->LinkAllFields();
    return db;
}

int CountNodes(const CVekStepConfigTreeElement* element) {
    int n = 1;
    for (const CVekStepConfigTreeElement* child : element->GetChildren())
        n += CountNodes(child);
    return n;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!TesselInit(CString())) {
        std::printf("the drivers did not start\n");
        return 1;
    }
    std::unique_ptr<CTLDatabaseInfo> source = Generate();
    std::unique_ptr<CTLDatabaseInfo> empty(g_ClassFactory.CreateDatabaseInfo(DB_MSSQL));
    std::printf("%d tables x %d fields, loads %s\n", kTables, kFields, bench::Loads().c_str());

    CVekAppState state;
    auto destination = std::make_unique<CTLAccessDatabaseConnectionInfo>();
    destination->SetDatabaseName(u"/data/generated.accdb");
    state.DestinationConnection = std::move(destination);
    CVekStepConfig step(&state);
    if (!step.Create()) {
        std::printf("the step did not open\n");
        return 1;
    }

    bench::Figures convert, open;
    int rc = 0;
    for (int round = 0; round < 3; ++round) {
        auto start = std::chrono::steady_clock::now();
        std::unique_ptr<CTLDatabaseInfo> converted(CTesselConvertDatabase::Convert(source.get(), empty.get()));
        convert.Seconds.push_back(bench::SecondsSince(start));

        state.SourceStructure.reset(source->Clone(0));
        state.DestinationStructure.reset(empty->Clone(0));
        state.Structure = std::move(converted);
        start = std::chrono::steady_clock::now();
        step.OnActivate();
        open.Seconds.push_back(bench::SecondsSince(start));
        const int nodes = CountNodes(step.GetRootElement());
        const int expected = 1 + 2 + kTables * (1 + 3 + kFields + 1);
        if (nodes != expected) {
            std::printf("%d nodes, not %d\n", nodes, expected);
            rc = 1;
        }
    }
    bench::Print("convert", convert, static_cast<std::int64_t>(kTables) * kFields);
    bench::Print("open", open, static_cast<std::int64_t>(kTables) * kFields);
    std::printf("ratio %.2f (opening the step against converting; target within 2)\n",
                open.Median() / convert.Median());
    return rc;
}
