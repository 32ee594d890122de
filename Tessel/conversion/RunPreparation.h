// RunPreparation: the one way a run's structures are made ready, whichever
// door starts the run: a stored session run without windows, the wizard's
// Destination step, the transfer tool. Each door builds the inputs that are
// its own (the wizard's source read on the step before and its destination
// read live, a stored session's customized structure, the tool's command
// line) and calls PrepareRun, which does the same steps for all of them:
//  1. the source read, unless the door read it already (only the stored
//     structure's selected tables when it says so), its index and key
//     fields linked;
//  2. converted (a clone, between two structures of one engine) against
//     what the door gives: the destination as read, or the stored
//     customized structure, which stands in for a destination that is not
//     read; the source as read stays as it was read;
//  3. configured from an earlier customization of the same engine (its
//     options, selections and per-object settings taken over);
//  4. each field's mapped type put where the engine reads the field's own
//     (FixConvertedFields);
//  5. the door's own run options put on it;
//  6. the scripts folder set, and made when the structure asks for scripts
//     (not by the wizard's Destination step, where no run is asked for
//     yet), so a folder that cannot be made stops the run before anything
//     is touched (levels made are the user's alone; the folder itself may
//     be a shared one such as /tmp/, since the scripts are private by
//     themselves).
//
// Relies on the structure reader (CTesselInfo, without a window), the
// conversions and the platform's private folders. Conversion takes a table
// named "history_store" out of `convertAgainst` (see
// CTesselConvertDatabase.h). Failures come back as an outcome with the
// reason (a driver's message, a conversion's text); nothing is thrown.
// Called on one thread at a time per set of inputs.
#pragma once

#include "CString.h"

#include <functional>
#include <memory>

class CTLDatabaseConnectionInfo;
class CTLDatabaseInfo;
class CTLFieldInfo;

struct RunPreparationInputs {
    // The source's settings: its engine is the one the customization and
    // the mapped types were made for. Read here when `sourceRead` is null.
    CTLDatabaseConnectionInfo* sourceSettings = nullptr;
    // The source as the door read it already (the wizard's Source step):
    // not read again, and left as it is.
    const CTLDatabaseInfo* sourceRead = nullptr;
    // What the source is converted against: the destination as read, or a
    // stored customized structure standing in for it.
    CTLDatabaseInfo* convertAgainst = nullptr;
    // An earlier customization to take over; nullptr for none. Taken over
    // only when it is of the converted structure's engine.
    CTLDatabaseInfo* customization = nullptr;
    // Where the run's scripts go; empty leaves the structure's own folder.
    CString scriptsFolder;
    // Whether the folder is made here (step 6). The wizard's Destination
    // step makes nothing: no run is asked for yet, the user may still turn
    // the scripts off or leave, and a folder that cannot be made would hold
    // them on a step where it cannot be changed; the run makes it.
    bool makeScriptsFolder = true;
    // The door's own run options (the transfer tool's command line).
    std::function<void(CTLDatabaseInfo&)> runOptions;
};

enum class RunPreparationOutcome {
    Prepared,
    SourceNotRead,
    // The two engines have no conversion between them.
    NoConversion,
    ConversionFailed,
    ScriptsFolderNotMade,
};

struct PreparedRun {
    // The source as read here, its fields linked (empty when the door gave
    // the source): the engine reads by it.
    std::unique_ptr<CTLDatabaseInfo> source;
    // Converted, configured and ready: the engine writes by it.
    std::unique_ptr<CTLDatabaseInfo> customized;
};

// The steps above; `why` says what failed (lower case, no closing stop).
RunPreparationOutcome PrepareRun(const RunPreparationInputs& inputs, PreparedRun& prepared, CString& why);

// Puts the field's mapped type, length, scale, autoincrement and sign where
// the engine reads the field's own. A field without a mapped type, or whose
// mapping was chosen while the source was of another engine than
// `sourceEngine` (0: not known), stays as it is: the customization step
// resets such a mapping.
void FixConvertedField(CTLFieldInfo& field, int sourceEngine = 0);
// FixConvertedField on every field of every table.
void FixConvertedFields(CTLDatabaseInfo* structure, int sourceEngine = 0);

// Makes the structure's scripts folder when it asks for scripts; false with
// the reason when it cannot be made.
bool MakeScriptsFolder(const CTLDatabaseInfo& structure, CString& why);
