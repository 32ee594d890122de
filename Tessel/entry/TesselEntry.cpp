// Entry points and texts of the core library (see TesselEntry.h).
#include "TesselEntry.h"

#include "EngineEntry.h"
#include "LibraryStringTable.h"
#include "TLTypes.h"
#include "TesselSeams.h"

namespace {

// The built-in texts, in the string-table file format.
constexpr const char* kBuiltInTexts =
    "113\tTidemark. Core library 1.6 (Unicode).\n"
    "116\tTidemark core error. Unhandled exception. Operation stopped. Contact software vendor.\n"
    "119\tCreate view \"%s\"\n"
    "120\tCreate function '%s'.\n"
    "121\tModifying trigger '%s' for '%s'.'%s'\n"
    "122\tCreating trigger '%s' for '%s.%s'\n"
    "123\tDropping trigger '%s' for '%s'.'%s'\n"
    "150\tProcess started.\n"
    "151\tProcess completed successfully.\n"
    "152\tProcess failed.\n"
    "153\tProcess aborted by user.\n"
    "154\tProcess completed, but several errors occurred during operation.\n"
    "170\tSource database:\n"
    "171\tDestination database:\n"
    "190\tConnecting to the source database.\n"
    "191\tConnecting to the destination database.\n"
    "192\tClosing connections.\n"
    "193\tCreating database '%s'.\n"
    "194\tRemoving database '%s'.\n"
    "211\tCopying data for table '%s'.\n"
    "212\tSynchronizing data in table '%s'.\n"
    "213\tCreating table '%s'.\n"
    "214\tTable '%s' exists. Skipping creation.\n"
    "215\tRemoving table '%s'.\n"
    "220\tCreating field '%s.%s'.\n"
    "221\tRemoving field '%s.%s'.\n"
    "222\tModifying field '%s.%s'.\n"
    "223\tSetting field '%s.%s' auto-increment.\n"
    "230\tCreating index '%s.%s'.\n"
    "231\tDroping index '%s.%s'.\n"
    "240\tCreating foreign key '%s.%s'.\n"
    "241\tDropping foreign key '%s.%s'.\n"
    "351\tTruncating table '%s'.\n"
    "352\tRemoving old data for %s in history_store table.\n"
    "900\tThe step '%s' is not available in this build; table '%s' was not handled.\n"
    "901\tThe step '%s' is not available in this build.\n"
    "902\tTable '%s' was not found in the source database structure.\n"
    "903\tSource and destination are the same database. Nothing was changed.\n"
    "904\tThe run was not started: connection settings, structures and callbacks are all required.\n"
    "905\tA run is already going on this engine.\n"
    "906\tTable '%s': field '%s' is left out: its type %s has no counterpart in the destination.\n"
    "907\tTable '%s': index '%s' is left out with its field '%s' (type %s).\n"
    "908\tTable '%s': foreign key '%s' is left out with the field '%s' (type %s).\n"
    "909\tThe script file '%s' cannot be written; its later entries in this run are skipped.\n"
    "910\tTable '%s': field '%s' is no longer calculated: it becomes a plain %s field that takes the "
    "source's values as they are.\n"
    "911\tTable '%s': the default of field '%s' (%s) is left out: the destination has no counterpart.\n"
    "912\tCreating history store for %s\n"
    "913\tThe run with triggers needs triggers in both databases, and the %s database '%s' has none. "
    "Nothing was changed.\n"
    "914\tThe history table of the %s database cannot be used: %s. Nothing was changed.\n"
    "915\tTable '%s' is compared in full instead of through its history: %s.\n"
    "916\tTable '%s' is not synchronised both ways: %s. Nothing was changed.\n"
    "930\tTable '%s' has no key to find its rows by: it is emptied and copied whole.\n"
    "931\tTable '%s' has no key to find its rows by, so its rows are left as they are: %s.\n"
    "932\tView '%s' exists as it is to be. Skipping creation.\n"
    "933\tView '%s' exists with another definition; it is kept, as the run overwrites no table.\n"
    "934\tRemoving view '%s' to make it again.\n"
    "935\tTable '%s': index '%s' is made not unique: %s.\n"
    "940\tThe destination file '%s' does not exist: it has been moved or deleted since the session was "
    "set up. It is made anew, and the run writes into the new file.\n";

constexpr const char* kResourceName = "Tessel_Res";

// The driver kinds in the order in which they are initialised.
constexpr DBTypes kDriverKinds[] = {DB_ACCESS, DB_MSSQL, DB_AZURE};

// One table for the whole process, built on the first call from any entry point; the language
// guarantees that concurrent first calls build it once. TesselDestroy only unloads it, so the same
// object serves a later TesselInit, and LoadCoreString still answers (with empty texts) after
// TesselDestroy.
tl::LibraryStringTable& Texts() {
    static tl::LibraryStringTable texts(kBuiltInTexts, kResourceName);
    return texts;
}

} // namespace

int TesselInit(CString folder) {
    // Kinds are taken in kDriverKinds order, so Access is initialised before MS SQL Server and
    // Azure SQL; a kind the registry has no entry for gives null and is skipped.
    for (DBTypes kind : kDriverKinds) {
        EngineEntry* entry = TesselFindEngine(kind);
        // The first Init that fails ends the call with 0: later kinds are not initialised, the
        // kinds before it stay initialised, and the texts keep whatever was loaded before.
        if (entry && !entry->Init(folder)) return 0;
    }
    // The texts are loaded only after every driver succeeded; a failed load still leaves all
    // drivers initialised, and the bool becomes the 1 or 0 the caller sees.
    return Texts().Load(folder) ? 1 : 0;
}

void TesselDestroy() {
    // Destroys in the same order as initialisation, and every entry the registry gives is
    // destroyed, whether or not TesselInit reached it or its Init succeeded.
    for (DBTypes kind : kDriverKinds)
        if (EngineEntry* entry = TesselFindEngine(kind)) entry->Destroy();
    // The texts go last; from here LoadCoreString gives empty texts until the next successful
    // TesselInit.
    Texts().Unload();
}

CString TesselGetVer() {
    // Goes through the same table as every other text, so the version is empty when no texts are
    // loaded.
    return LoadCoreString(IDS_TESSEL_VERSION);
}

CString LoadCoreString(unsigned int id) {
    // Every text lookup, from any thread, ends in this one Get on the shared table.
    return Texts().Get(id);
}

namespace tessel_seams {

void ForgetLanguageFolder() {
    // Clears only the folder the string table remembers; the Access driver's own folder is left as
    // it is.
    Texts().ForgetLanguageFolder();
}

} // namespace tessel_seams
