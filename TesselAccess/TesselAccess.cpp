// Entry points and texts of the MS Access driver (see TesselAccess.h).
#include "TesselAccess.h"

#include "StringTable.h"
#include "TesselAccessTestHooks.h"

#include <memory>
#include <mutex>
#include <string>

namespace {

// The built-in texts, in the string-table file format.
constexpr const char* kBuiltInTexts =
    "101\tTidemark. AccessADO library 1.6 (Unicode).\n"
    "102\tError %d: %s\n"
    "103\tError: %s\n"
    "104\t-- Access database --\\r\\nUser: %s\\r\\nPassword: %s\\r\\nDatabase: %s\n"
    "105\t-- Access database --\\r\\nUser: %s\\r\\nPassword: %s\\r\\nSys User: %s\\r\\nSys Password: "
    "%s\\r\\nDatabase: %s\n"
    "110\tMemory allocation error.\n"
    "111\tUnknown error.\n"
    "120\tMFC could not initialize the Microsoft Jet database engine.\n"
    "121\tCan't delete database\n"
    "122\tCan't create table: no fields defined\n"
    "123\tCan't set field auto-increment. Possibly table is not empty.\n"
    "124\tWrong database type\n"
    "200\tYes\n"
    "201\tNo\n";

constexpr const char* kResourceName = "TesselAccess_Res";

struct TextState {
    std::mutex lock;
    // The language file of the last non-empty folder; empty: built-in texts.
    std::string resourcePath;
    // The loaded texts; null while none are served.
    std::unique_ptr<const tl::StringTable> texts;
};

TextState& Texts() {
    static TextState state;
    return state;
}

} // namespace

int TLAccessInit(CString folder) {
    TextState& state = Texts();
    std::lock_guard lock(state.lock);
    if (!folder.IsEmpty()) state.resourcePath = tl::StringTable::LanguageFilePath(folder, kResourceName);
    state.texts.reset();
    auto texts = std::make_unique<tl::StringTable>();
    try {
        if (state.resourcePath.empty())
            texts->LoadText(kBuiltInTexts);
        else
            texts->LoadFile(state.resourcePath);
    } catch (const std::exception&) {
        return 0;
    }
    state.texts = std::move(texts);
    return 1;
}

void TLAccessDestroy() {
    TextState& state = Texts();
    std::lock_guard lock(state.lock);
    state.texts.reset();
}

CString TLAccessGetVer() {
    return LoadAccessString(IDS_ACCESS_VERSION);
}

CString TLEngineName() {
    return CString(u"MS Access");
}

CString LoadAccessString(unsigned int id) {
    TextState& state = Texts();
    std::lock_guard lock(state.lock);
    if (!state.texts || id > 0x7FFFFFFFu) return CString();
    return state.texts->Get(static_cast<int>(id));
}

namespace tesselaccess_testing {

void ForgetLanguageFolder() {
    TextState& state = Texts();
    std::lock_guard lock(state.lock);
    state.resourcePath.clear();
}

} // namespace tesselaccess_testing
