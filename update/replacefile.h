#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>

class TextCipher;
class TfrmUpdateProgram;

// What happens to a file the update server sent: deciphered, checked, stored in the suite
// folder, and, when it is the running program, started in its place.

// The parameters a restarted copy gets: every parameter of this run in double quotes, then
// "RESTARTING=1", then the signed-in user's enciphered login name and password where set and
// not passed on already. The text begins with a blank.
QString BuildRestartParameters(const QStringList &parameters, const QString &loginUserName,
                               const QString &loginPassword, const TextCipher &cipher);
// The same for this run: its command line and the signed-in user record.
QString BuildRestartParameters();

// The running program's own path, as the check and the replacement compare it.
QString RunningProgramPath();

// Starts the suite copy of the running program with `parameters` in the start folder.
bool StartSuiteCopy(const QString &parameters);

// The user's temporary folder with a trailing separator; throws "Unable to generate temporary
// path" when the system names none.
QString GetTempFolder();

// Windows-1252 text in the OEM code page of Swedish Windows (850), byte for byte; characters
// that code page lacks become "?".
QByteArray ConvertToOem(QByteArrayView ansi);

// The seven lines of the batch file that replaces a suite copy on Windows.
QByteArray RestartBatchFile(const QString &suiteFolder, const QString &startFolder,
                            const QString &name, const QString &parameters);
// The shell script that does the same elsewhere, once the process `processId` has ended.
QByteArray RestartShellScript(const QString &suiteFolder, const QString &startFolder,
                              const QString &name, const QString &parameters, qint64 processId);

// A whole executable of this platform (PE on Windows, ELF elsewhere) whose version record
// gives `versionNumber`; anything else must never replace a program.
bool IsWholeExecutable(QByteArrayView image, qint64 versionNumber);

// Deciphers a received payload, stores it and restarts when it is the running program; sets
// the form's DownloadResult (1, 2 or 3) or ends the process. Throws the cipher's error for a
// payload that cannot be deciphered.
void PlaceReceivedFile(TfrmUpdateProgram &form, QByteArray payload);

// The version the program last tried to install for a file name, so that a replacement that
// failed is not tried again until the server offers a newer version; 0 when none.
qint64 AttemptedVersion(const QString &name);
void RememberAttemptedVersion(const QString &name, qint64 versionNumber);

// How the process ends at once after handing over to the restart script; tests install their
// own. An empty function restores the default.
using ImmediateExit = std::function<void(int code)>;
ImmediateExit SetImmediateExit(ImmediateExit exit);
