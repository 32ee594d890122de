// ConvertTestSupport: what the conversion tests share: a fixture that loads
// the library's texts and collects what the conversions report through the
// message hook, field makers for the three engines, and a way to set the
// recorded source version.
#pragma once

#include "CTLAccessDatabaseInfo.h"
#include "CTLAccessFieldInfo.h"
#include "CTLMSSQLDatabaseInfo.h"
#include "CTesselConvertDatabase.h"
#include "LanguageFolders.h"
#include "MessageHook.h"
#include "TesselEntry.h"
#include "TesselSeams.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace converttest {

// An Access field that keeps its type name as given: the driver folds
// DECIMAL and DATE when a type is set, so only this way do those names of
// the conversion table reach the converter.
class RawAccessField : public CTLAccessFieldInfo {
public:
    void SetSQLType(const CString& type) override { SQLType = type; }
};

inline std::string U8(const CString& text) {
    return text.ToUtf8();
}

inline CString DefaultText(CTLFieldInfo& field) {
    CTLVariant* value = field.GetDefault();
    return value && !value->IsNull() ? CString(value->GetWideText()) : CString(u"<null>");
}

// Sets the recorded version the way the program does: by converting a
// source structure of that Version.
inline void RecordVersion(const CString& version) {
    CTLMSSQLDatabaseInfo source;
    source.SetVersion(version);
    CTLAccessDatabaseInfo destination;
    std::unique_ptr<CTLDatabaseInfo> result(CTesselConvertDatabase::Convert(&source, &destination));
}

class ConvertFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ForgetLanguageFolders();
        ASSERT_NE(TesselInit(CString()), 0);
        previous = tl::SetMessageHook([this](HWND, const CString& text, const CString&, unsigned) {
            std::lock_guard lock(reportsLock);
            reports.push_back(U8(text));
            return tl::IDOK;
        });
    }
    void TearDown() override {
        tl::SetMessageHook(previous);
        TesselDestroy();
    }
    std::vector<std::string> Reports() {
        std::lock_guard lock(reportsLock);
        return reports;
    }

    tl::MessageHookFunction previous;
    std::mutex reportsLock;
    std::vector<std::string> reports;
};

} // namespace converttest
