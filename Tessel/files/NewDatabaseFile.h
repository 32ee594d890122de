// NewDatabaseFile: the one way the program makes a new database file for a
// destination (the Destination step's creation check, a run whose file is
// not there any more, the transfer tool).
//
// The file is made by its engine's driver over a connection given the
// destination's settings with no database named (so it opens nothing): the
// driver's NewDB then gives the file the settings' password. For an Access
// destination that is an .accdb encrypted as a whole with the password, or
// an .mdb keeping it as its database password; the format follows the
// name. The engine creates the file for its user alone (0600) and never
// writes over an existing one.
//
// Relies on the engine entries (TesselFindEngine) and the drivers' NewDB.
// Failures: the driver's CTLException; false when no driver serves the
// settings' engine.
#pragma once

#include <functional>

class CTLDatabaseConnectionInfo;

bool MakeNewDatabaseFile(const CTLDatabaseConnectionInfo& settings);

// Makes the settings' Access file as above when its engine finds no file of
// that name; `beforeMaking` is called first (to say so). True when it made
// the file; false when one is there, or the settings are not an Access
// file's.
bool MakeNewDatabaseFileIfMissing(const CTLDatabaseConnectionInfo& settings,
                                  const std::function<void()>& beforeMaking = nullptr);
