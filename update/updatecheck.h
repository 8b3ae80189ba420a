#pragma once

#include <QString>

// Results of the update check.
inline constexpr int kCheckFailed = 0;     // nothing started, nothing known to be current
inline constexpr int kCheckHandedOver = 1; // a newer copy of the running program was started
inline constexpr int kCheckNotStored = 2;  // a new version came but could not be stored
inline constexpr int kCheckCurrent = 3;    // the file or its suite copy is current

// The server version from which the update server hands out files; older servers leave the
// check to the suite folder.
inline constexpr int kSocketRouteVersion = 3980;

// Checks the file at `path` (the running program when empty) against the update server and the
// suite folder; fetches, stores and starts a newer version. `path` comes back as the file the
// caller should use. Runs on the program's update form.
int VNCheckForNewExeFile(QString &path);
