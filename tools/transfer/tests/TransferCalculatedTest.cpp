// The transfer tool between Access files with a calculated text column
// whose value is the empty text in most rows: the destination column is a
// plain text column that accepts the empty text, every row arrives with its
// value (text, empty or NULL) and the counts at both ends are equal; the
// conversion says the column is no longer calculated.
//
// Relies on: TransferRun, PropertiesSample.h (a small file made by the
// engine), the engine's reader, the platform's message hook.
#include "CString.h"
#include "Database.h"
#include "MessageHook.h"
#include "PropertiesSample.h"
#include "TLTypes.h"
#include "TransferRun.h"
#include "TransferTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace transfer;
using namespace transfertest;

namespace {

namespace ps = jet::testing::properties_sample;

// "Label" by ID: "NULL" or the text in brackets, so NULL and empty differ.
std::map<std::int64_t, std::string> Labels(const std::string& path) {
    auto db = jet::Database::open(path);
    auto rows = db->openCursor(ps::kTable);
    const jet::TableDef& def = rows->definition();
    const std::size_t id = static_cast<std::size_t>(def.column("ID")->position);
    const std::size_t label = static_cast<std::size_t>(def.column(ps::kCalculated)->position);
    std::map<std::int64_t, std::string> out;
    while (rows->next()) {
        const jet::Value& v = rows->value(label);
        out[std::get<std::int64_t>(rows->value(id).data)] = v.isNull() ? "NULL" : "[" + v.toText() + "]";
    }
    return out;
}

TEST(TransferCalculated, AccessToAccessTakesEveryRowOfACalculatedColumn) {
    const fs::path dir =
        fs::temp_directory_path() / ("tessel-transfer-calculated-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string source = (dir / "source.accdb").string();
    jet::testing::writePropertiesSample(source);
    const std::map<std::int64_t, std::string> expected = Labels(source);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(ps::kRows));
    ASSERT_EQ(expected.at(1), "[]") << "the sample's empty computed value";

    for (const char* name : {"destination.accdb", "destination.mdb"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> messages;
        auto previous = tl::SetMessageHook([&](HWND, const CString& text, const CString&, unsigned) {
            messages.push_back(text.ToUtf8());
            return tl::IDOK;
        });
        Options options;
        options.source.kind = EngineKind::Access;
        options.source.database = source;
        options.destination.kind = EngineKind::Access;
        options.destination.database = (dir / name).string();
        options.mode = Mode::Copy;
        RunReport report;
        std::ostringstream out;
        RunTransfer(options, out, &report);
        tl::SetMessageHook(previous);
        ASSERT_EQ(report.result, RESULT_COMPLETED) << Log(report);

        ASSERT_EQ(report.tables.size(), 1u) << Log(report);
        EXPECT_EQ(report.tables[0].sourceRows, ps::kRows);
        EXPECT_EQ(report.tables[0].destinationRows, ps::kRows);
        EXPECT_EQ(Labels(options.destination.database), expected);
        auto db = jet::Database::open(options.destination.database);
        const jet::Column* label = db->tableDef(ps::kTable).column(ps::kCalculated);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->type(), jet::ColumnType::Text);
        EXPECT_FALSE(label->calculated);
        EXPECT_TRUE(label->allowZeroLength());
        const std::string said = "Table 'Orders': field 'Label' is no longer calculated";
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [&](const std::string& m) { return m.rfind(said, 0) == 0; }),
                  1)
            << ::testing::PrintToString(messages);
    }
    fs::remove_all(dir);
}

} // namespace
