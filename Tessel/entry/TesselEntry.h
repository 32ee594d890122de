// The core library's entry points: TesselInit initialises the drivers of
// every engine kind and loads the library's texts, TesselDestroy undoes it,
// TesselGetVer gives the version text, and LoadCoreString gives any text of
// the library by string-table id.
//
// Relies on the engine registry and the platform's string tables. The texts
// are the library's built-in table, or the file "Tessel_Res.strings" of a
// language folder in the string-table format (platform/StringTable.h).
// Guarantees: texts are served only between a successful TesselInit and
// TesselDestroy; a missing, unreadable or malformed language file fails the
// load, and the texts are then empty, not English. TesselInit and
// TesselDestroy run while no other thread uses the library; LoadCoreString
// may be called from any thread.
#pragma once

#include "CString.h"

// Initialises the drivers of MS Access, MS SQL Server and Azure SQL in that
// order (kinds without a driver are passed over) and loads the texts from the
// folder (an empty folder keeps the last folder given, at first the built-in
// texts). Nonzero on success; 0 at the first driver that fails (the drivers
// after it are not initialised and the texts are not touched) or when the
// texts cannot be loaded (the drivers stay initialised, no texts are served).
int TesselInit(CString folder);
void TesselDestroy();
// String 113, or the empty text when no texts are loaded.
CString TesselGetVer();
// The text of the id, or the empty text when no texts are loaded or the
// id is not among them.
CString LoadCoreString(unsigned int id);
// The text of the id with its directives filled in from the arguments, in
// order (CString::Format); the empty text when LoadCoreString gives none.
template <typename... Args> CString FormatCoreString(unsigned int id, const Args&... args) {
    CString text;
    text.Format(LoadCoreString(id).GetString(), args...);
    return text;
}

// String ids of the texts the library's services use.
enum TesselStringIds : unsigned int {
    IDS_TESSEL_VERSION = 113,   // version text, caption of the error boxes
    IDS_TESSEL_NO_DRIVER = 116, // no driver connection could be made; unhandled failure of a run
    // The synchronisation engine's lines.
    IDS_TESSEL_PROCESS_STARTED = 150,
    IDS_TESSEL_PROCESS_COMPLETED = 151,
    IDS_TESSEL_PROCESS_FAILED = 152,
    IDS_TESSEL_PROCESS_ABORTED = 153,
    IDS_TESSEL_PROCESS_WITH_ERRORS = 154,
    IDS_TESSEL_SOURCE_DATABASE = 170,
    IDS_TESSEL_DESTINATION_DATABASE = 171,
    IDS_TESSEL_CONNECTING_SOURCE = 190,
    IDS_TESSEL_CONNECTING_DESTINATION = 191,
    IDS_TESSEL_CLOSING_CONNECTIONS = 192,
    IDS_TESSEL_CREATING_DATABASE = 193, // %s: the database's short name
    IDS_TESSEL_REMOVING_DATABASE = 194, // %s: the database name
    IDS_TESSEL_COPYING_TABLE = 211,     // %s: the table's destination name
    IDS_TESSEL_SYNCHRONIZING_TABLE = 212,
    IDS_TESSEL_CREATE_VIEW = 119,      // %s: the view's destination name
    IDS_TESSEL_CREATE_FUNCTION = 120,  // %s: the function's text
    IDS_TESSEL_CREATING_TABLE = 213,   // %s: table
    IDS_TESSEL_TABLE_EXISTS = 214,     // %s: table
    IDS_TESSEL_REMOVING_TABLE = 215,   // %s: table
    IDS_TESSEL_CREATING_FIELD = 220,   // %s: table, %s: field
    IDS_TESSEL_REMOVING_FIELD = 221,   // %s: table, %s: field
    IDS_TESSEL_MODIFYING_FIELD = 222,  // %s: table, %s: field
    IDS_TESSEL_SETTING_AUTOINCR = 223, // %s: table, %s: field
    IDS_TESSEL_CREATING_INDEX = 230,   // %s: table, %s: index
    IDS_TESSEL_DROPPING_INDEX = 231,   // %s: table, %s: index
    IDS_TESSEL_CREATING_KEY = 240,     // %s: table, %s: foreign key
    IDS_TESSEL_DROPPING_KEY = 241,     // %s: table, %s: foreign key
    IDS_TESSEL_TRUNCATING_TABLE = 351, // %s: table
    // The history store and the triggers.
    IDS_TESSEL_MODIFYING_TRIGGER = 121, // %s: trigger, %s: database, %s: table
    IDS_TESSEL_CREATING_TRIGGER = 122,  // %s: trigger, %s: database, %s: table
    IDS_TESSEL_DROPPING_TRIGGER = 123,  // %s: trigger, %s: database, %s: table
    IDS_TESSEL_REMOVING_HISTORY = 352,  // %s: "source" or "destination"
    // The library's own texts.
    IDS_TESSEL_STEP_MISSING_TABLE = 900, // %s: step, %s: table
    IDS_TESSEL_STEP_MISSING = 901,       // %s: step
    IDS_TESSEL_SOURCE_TABLE_MISSING = 902,
    IDS_TESSEL_SAME_DATABASE = 903,
    IDS_TESSEL_BAD_RUN_ARGUMENTS = 904,
    IDS_TESSEL_RUN_GOING = 905,
    // What a structure conversion leaves out: %s table, %s object, then for
    // an index or key %s the field it names, and %s the field's source type.
    IDS_TESSEL_FIELD_LEFT_OUT = 906,
    IDS_TESSEL_INDEX_LEFT_OUT = 907,
    IDS_TESSEL_KEY_LEFT_OUT = 908,
    IDS_TESSEL_SCRIPT_NOT_WRITTEN = 909, // %s: the script file's path
    // A calculated field made a plain one: %s table, %s field, %s its type.
    IDS_TESSEL_FIELD_NOT_CALCULATED = 910,
    IDS_TESSEL_DEFAULT_LEFT_OUT = 911,      // %s: table, %s: field, %s: the default
    IDS_TESSEL_CREATING_HISTORY = 912,      // %s: the database's short name
    IDS_TESSEL_NO_TRIGGERS = 913,           // %s: "source" or "destination", %s: the database
    IDS_TESSEL_HISTORY_UNUSABLE = 914,      // %s: "source" or "destination", %s: why
    IDS_TESSEL_HISTORY_KEY_REFUSED = 915,   // %s: table, %s: why
    IDS_TESSEL_TWO_WAY_REFUSED = 916,       // %s: table, %s: why
    IDS_TESSEL_KEYLESS_EMPTIED = 930,       // %s: table
    IDS_TESSEL_KEYLESS_LEFT = 931,          // %s: table, %s: why
    IDS_TESSEL_VIEW_SAME = 932,             // %s: the view's destination name
    IDS_TESSEL_VIEW_KEPT = 933,             // %s: the view's destination name
    IDS_TESSEL_VIEW_REMOVED = 934,          // %s: the view's destination name
    IDS_TESSEL_INDEX_NOT_UNIQUE = 935,      // %s: table, %s: index, %s: why
    IDS_TESSEL_DESTINATION_FILE_GONE = 940, // %s: the destination file's path
};
