// TesselAccess: the entry points of the MS Access driver library and its
// texts.
//
// TLAccessInit loads the driver's texts: the built-in string table, or the
// file "TesselAccess_Res.strings" of a language folder in the string-table
// format of the platform (platform/StringTable.h), the same ids either way.
// The folder given last is remembered; an empty folder keeps it (at first
// the built-in texts). A file that is missing, unreadable or malformed fails
// the load: TLAccessInit returns 0 and no text is served, not even English.
// There is no COM here, so nothing is initialised beyond the texts.
//
// Threads: TLAccessInit and TLAccessDestroy run while no other thread uses
// the driver (start-up and shut-down); LoadAccessString may be called from
// any thread.
#pragma once

#include "CString.h"

// Loads the texts (see above); nonzero when they loaded.
int TLAccessInit(CString folder);
// Drops the texts; the remembered folder stays for the next TLAccessInit.
void TLAccessDestroy();
// Text 101, or "" when no texts are loaded.
CString TLAccessGetVer();
// "MS Access".
CString TLEngineName();

// The text of an id, or "" when no texts are loaded or the id is absent.
CString LoadAccessString(unsigned int id);

// String ids of the driver's texts.
enum TesselAccessStringIds : unsigned int {
    IDS_ACCESS_VERSION = 101,         // version text, caption of the error boxes
    IDS_ACCESS_ERROR_DETAIL = 102,    // "Error %d: %s"
    IDS_ACCESS_ERROR = 103,           // "Error: %s"
    IDS_ACCESS_DESCRIPTION = 104,     // connection description
    IDS_ACCESS_DESCRIPTION_SYS = 105, // connection description with workgroup
    IDS_ACCESS_NO_MEMORY = 110,       // error -3
    IDS_ACCESS_UNKNOWN_ERROR = 111,   // error -100
    IDS_ACCESS_ENGINE_INIT = 120,     // error 1
    IDS_ACCESS_DELETE_DATABASE = 121, // error 2
    IDS_ACCESS_NO_FIELDS = 122,       // error 3
    IDS_ACCESS_AUTOINCREMENT = 123,   // error 4
    IDS_ACCESS_WRONG_ENGINE = 124,    // error 5
    IDS_ACCESS_BAD_VALUE = 125,       // error 6: field name, why
    IDS_ACCESS_COMPLEX_COLUMN = 126,  // column, table: contents not carried
    IDS_ACCESS_YES = 200,
    IDS_ACCESS_NO = 201,
};
