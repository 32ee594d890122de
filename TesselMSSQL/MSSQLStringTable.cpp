// Texts and entry points of the SQL Server drivers (see MSSQLStringTable.h).
#include "MSSQLStringTable.h"

#include "StringTable.h"

#include <memory>
#include <mutex>

#include <sys/stat.h>

namespace {

// One entry per line: the numeric ID and its text separated by a tab. Every new table loads these
// before any language file.
constexpr const char* kBuiltInTexts =
    "18001\tThe connection to the SQL Server could not be opened.\n"
    "18002\tThe SQL Server refused a statement.\n"
    "18003\tA connection setting is not supported.\n"
    "18004\tThe password cannot be passed to the ODBC driver.\n"
    "18005\tThe database structure could not be read.\n"
    "18006\tThe object belongs to another database engine.\n"
    "18007\tA name is longer than 128 characters.\n"
    "18008\tThis operation is not available in this driver.\n"
    "18009\tThe column type is not known.\n"
    "18010\tThe SQL Server version is not supported (SQL Server 2008 or later is needed).\n"
    "18011\tThe database cannot be used for this operation.\n"
    "18012\tThe connection is not open.\n"
    "18013\tThe certificate check cannot be set up.\n"
    "18020\tThe structure change cannot be made on the SQL Server.\n"
    "18030\tA value does not fit its column.\n"
    "18031\tThe order of a chunk does not name a key of the table.\n"
    "18032\tRows of a table without a primary key or unique index cannot be changed one by one.\n"
    "18033\tThe row to change was not found, or not every row was written.\n"
    "18034\tA filter condition cannot be written.\n"
    "18035\tThere is no current row.\n"
    "18100\tTessel SQL Server driver 1.0\n"
    "18101\tTessel SQL Server driver\n";

// The table in use, replaced whole under the mutex, so a reader never sees one half loaded.
struct TextState {
    std::mutex lock;
    std::unique_ptr<const tl::StringTable> texts;
};

TextState& State() {
    static TextState state;
    return state;
}

int Load(const CString& folder) {
    // The new table is filled outside the lock and swapped in only after a successful load; a
    // failed file read returns 0 and leaves the previous table in use.
    auto texts = std::make_unique<tl::StringTable>();
    texts->LoadText(kBuiltInTexts);
    // A language folder without the drivers' file keeps the built-in texts:
    // a language pack that does not translate the drivers must not stop the
    // program. A file that is there but cannot be read is a failed load.
    const std::string path =
        folder.IsEmpty() ? std::string() : tl::StringTable::LanguageFilePath(folder, "TesselMSSQL_Res");
    struct stat info {};
    // stat only tests that the file exists; with an empty folder no file is tried.
    if (!path.empty() && stat(path.c_str(), &info) == 0) {
        try {
            texts->LoadFile(path);
        } catch (const std::exception&) {
            return 0;
        }
    }
    TextState& state = State();
    std::lock_guard lock(state.lock);
    state.texts = std::move(texts);
    return 1;
}

} // namespace

CString LoadMSSQLString(int id) {
    TextState& state = State();
    std::lock_guard lock(state.lock);
    // Built from the built-in lines on first use, or again after TLMSSQLDestroy, so a message can
    // be read without any init call.
    if (!state.texts) {
        auto texts = std::make_unique<tl::StringTable>();
        texts->LoadText(kBuiltInTexts);
        state.texts = std::move(texts);
    }
    return state.texts->Get(id);
}

int TLMSSQLInit(CString folder) {
    return Load(folder);
}

// The Azure entry point loads the same texts as TLMSSQLInit.
int TLMSSQLAzureInit(CString folder) {
    return Load(folder);
}

void TLMSSQLDestroy() {
    TextState& state = State();
    std::lock_guard lock(state.lock);
    // A later LoadMSSQLString rebuilds the built-in texts, so reading after destroy still works.
    state.texts.reset();
}

CString TLMSSQLGetVer() {
    return LoadMSSQLString(IDS_MSSQL_VERSION);
}
