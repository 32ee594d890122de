// One Access-to-Access transfer started through both doors that run without
// windows: a stored session run headless ("/Session:NAME", in process) and
// the transfer tool. Both prepare the run the same way, so the structures
// given to the engine agree (tables, fields with their types and rules,
// indexes, keys) and the destinations hold the same rows, the source's. A
// source with a calculated text column whose value is mostly the empty text
// is among the cases: prepared apart, one door kept it calculated and
// refusing empty texts, and lost most of its rows.
//
// Relies on: the program's library (session store, headless run), the
// program tests' helpers (private settings folders, a stored session), the
// transfer tool's run, the engine's reader for the rows.
#include "AccessFieldBase.h"
#include "CTLDatabaseInfo.h"
#include "CTLFieldInfo.h"
#include "CTLForeignKeyInfo.h"
#include "CTLIndexInfo.h"
#include "CTLTableInfo.h"
#include "CVekApp.h"
#include "CommandLine.h"
#include "Database.h"
#include "PropertiesSample.h"
#include "QuillonTestSupport.h"
#include "SampleDatabase.h"
#include "TLTypes.h"
#include "TransferRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One line per table, field, index and key of the structure, in name
// order: what the engine makes of it and copies by. IDs differ between two
// reads, so references are by name.
std::vector<std::string> StructureLines(const CTLDatabaseInfo& structure) {
    std::vector<std::string> lines;
    for (const auto& table : structure.Tables) {
        const std::string name = table->GetName().ToUtf8();
        std::ostringstream line;
        line << name << ": src " << table->GetSrcName().ToUtf8() << ", selected " << table->GetSelected()
             << ", data " << table->GetCopyData() << ", overwrite " << table->GetOverwriteTable();
        lines.push_back(line.str());
        for (const auto& field : table->Fields) {
            std::ostringstream f;
            f << name << "." << field->GetName().ToUtf8() << ": " << field->GetSQLType().ToUtf8() << "("
              << field->GetSQLLength() << "," << field->GetSQLScale() << ") null " << field->GetNULLable()
              << " auto " << field->GetAutoIncrement() << " selected " << field->GetSelected();
            if (auto* access = dynamic_cast<AccessFieldBase*>(field.get()))
                f << " calculated " << access->GetCalculated() << " empty " << access->GetAllowZeroLength();
            lines.push_back(f.str());
        }
        for (const auto& index : table->Indexes) {
            std::ostringstream i;
            i << name << " index " << index->GetName().ToUtf8() << ": primary " << index->GetPrimaryKey()
              << " unique " << index->GetUnique() << " selected " << index->GetSelected() << " on";
            for (const auto& column : index->Fields)
                i << " " << column->GetName().ToUtf8();
            lines.push_back(i.str());
        }
        for (const auto& key : table->ForeignKeys) {
            const CTLTableInfo* referred = structure.GetTableByID(key->GetRefTableID());
            std::ostringstream k;
            k << name << " key " << key->GetName().ToUtf8() << " -> "
              << (referred ? referred->GetName().ToUtf8() : "?") << " pairs " << key->Fields.size()
              << " selected " << key->GetSelected();
            lines.push_back(k.str());
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Every row of every user table as text, in sorted order per table.
std::map<std::string, std::vector<std::string>> EveryRow(const std::string& path) {
    auto db = jet::Database::open(path);
    std::map<std::string, std::vector<std::string>> out;
    for (const std::string& table : db->userTableNames()) {
        auto cursor = db->openCursor(table);
        std::vector<std::string>& rows = out[table];
        while (cursor->next()) {
            std::string row;
            for (std::size_t i = 0; i < cursor->columnCount(); ++i) {
                const jet::Value& value = cursor->value(i);
                row += (value.isNull() ? std::string("NULL") : "[" + value.toText() + "]") + "|";
            }
            rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
    }
    return out;
}

TEST(TransferLikeSession, BothDoorsPrepareTheSameRunAndWriteTheSameRows) {
    const struct {
        const char* what;
        std::function<void(const std::string&)> write;
    } cases[] = {
        {"sample shop",
         [](const std::string& path) {
             sample::SampleOptions options;
             options.customers = 30;
             options.orders = 120;
             sample::writeSampleDatabase(path, options);
         }},
        {"calculated column", [](const std::string& path) { jet::testing::writePropertiesSample(path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        quillontest::XdgFolders xdg;
        const std::string source = xdg.Path("source.accdb");
        c.write(source);
        const std::map<std::string, std::vector<std::string>> sourceRows = EveryRow(source);

        const std::string bySession = xdg.Path("session.accdb");
        quillontest::StoreAccessCopy(u"Alike", source, bySession);
        CVekApp app;
        std::ostringstream out, err;
        ASSERT_EQ(app.RunHeadless(quillon::ParseCommandLine({"/Session:Alike"}), out, err), 0) << err.str();
        ASSERT_TRUE(app.GetState().Structure);

        transfer::Options options;
        options.source.kind = transfer::EngineKind::Access;
        options.source.database = source;
        options.destination.kind = transfer::EngineKind::Access;
        options.destination.database = xdg.Path("transfer.accdb");
        options.mode = transfer::Mode::Copy;
        transfer::RunReport report;
        std::ostringstream log;
        ASSERT_EQ(transfer::RunTransfer(options, log, &report), 0) << log.str();
        ASSERT_TRUE(report.prepared);

        EXPECT_EQ(StructureLines(*app.GetState().Structure), StructureLines(*report.prepared));
        EXPECT_EQ(EveryRow(bySession), sourceRows);
        EXPECT_EQ(EveryRow(options.destination.database), sourceRows);
    }
}

// The scripts folder is made before anything is touched, and one that
// cannot be made stops the run there, as it stops a session's run: no
// destination is left, and no run goes on without its scripts.
TEST(TransferLikeSession, AScriptsFolderThatCannotBeMadeStopsTheRunFirst) {
    quillontest::XdgFolders xdg;
    const std::string source = xdg.Path("source.accdb");
    jet::testing::writePropertiesSample(source);
    const std::string notAFolder = xdg.Path("file");
    std::ofstream(notAFolder) << "x";
    transfer::Options options;
    options.source.kind = transfer::EngineKind::Access;
    options.source.database = source;
    options.destination.kind = transfer::EngineKind::Access;
    options.destination.database = xdg.Path("transfer.accdb");
    options.scriptsFolder = notAFolder + "/scripts";
    transfer::RunReport report;
    std::ostringstream log;
    EXPECT_EQ(transfer::RunTransfer(options, log, &report), RESULT_FAILED);
    EXPECT_NE(log.str().find("-- The scripts folder cannot be made"), std::string::npos) << log.str();
    EXPECT_FALSE(std::filesystem::exists(options.destination.database)) << log.str();
}

} // namespace
