#pragma once

#include <QString>
#include <optional>

// Version numbers as the update server and its clients compare them: the integer that remains
// when every "." is removed from a dotted version ("1.11.8" is 1118, "3.98.0" is 3980).
std::optional<qint64> VersionNumberOf(const QString &versionText);

// The version number of a file's ProductVersion (its version record's first translation); 1
// when the file is missing, has no record or the text gives no number.
qint64 PlainVersionNumber(const QString &path);
// The plain version number, except that 1 becomes the file's last-write time in the 32-bit
// MS-DOS form (date in the high half, time in the low); 1 for a missing file.
qint64 FileVersionNumber(const QString &path);
