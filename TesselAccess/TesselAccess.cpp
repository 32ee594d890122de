// Entry points and texts of the MS Access driver (see TesselAccess.h).
#include "TesselAccess.h"

#include "AccessStringTable.h"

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
    "125\tThe value of field '%s' cannot be used: %s\n"
    "126\tThe contents of column '%s' of table '%s' (an attachment or multi-value column) are not carried.\n"
    "200\tYes\n"
    "201\tNo\n";

// Resource name handed to the string table together with the built-in texts; it is the base of the
// file name the header gives for a language folder.
constexpr const char* kResourceName = "TesselAccess_Res";

} // namespace

// A function-local static, so the table is built on first use and every entry point below shares
// this one instance; since C++11 its construction runs once even if threads reach it together.
tl::LibraryStringTable& AccessStringTable() {
    static tl::LibraryStringTable texts(kBuiltInTexts, kResourceName);
    return texts;
}

// Turns the bool of Load into the 1 or 0 the entry points return; the folder, even an empty one,
// is passed to Load unchanged.
int TLAccessInit(CString folder) {
    return AccessStringTable().Load(folder) ? 1 : 0;
}

void TLAccessDestroy() {
    AccessStringTable().Unload();
}

// Reads text 101 through the same lookup as every other text, so it follows whatever table was
// loaded last.
CString TLAccessGetVer() {
    return LoadAccessString(IDS_ACCESS_VERSION);
}

// A fixed literal, not a table text, so the name stays the same in every language folder and even
// when no texts are loaded.
CString TLEngineName() {
    return CString(u"MS Access");
}

// The one path by which driver code reads its texts; an id goes straight to the shared table's
// Get.
CString LoadAccessString(unsigned int id) {
    return AccessStringTable().Get(id);
}
