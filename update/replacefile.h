#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class TextCipher;
class TfrmUpdateProgram;

// What happens to a file the update server sent: deciphered, checked (programcheck.h), stored
// in the suite folder, and, when it is the running program, started in its place.

// The parameters a restarted copy gets: every parameter of this run in double quotes, then
// "RESTARTING=1" unless this run has it already, then the signed-in user's enciphered login
// name and password where set and not passed on already. The text begins with a blank. A
// parameter holding a double quote or a line break cannot be passed on in double quotes and is
// left out.
QString BuildRestartParameters(const QStringList &parameters, const QString &loginUserName,
                               const QString &loginPassword, const TextCipher &cipher);
// The same for this run: its command line and the signed-in user record.
QString BuildRestartParameters();
// The parameters hold "RESTARTING=1": the program was started by an update.
bool IsRestart(const QStringList &parameters);

// The running program's own path, as the check and the replacement compare it.
QString RunningProgramPath();

// Starts the suite copy of the running program with `parameters` in the start folder.
bool StartSuiteCopy(const QString &parameters);

enum class HandOver
{
    Started,
    NotAllowed, // it would start the same program over again
    Failed,     // the copy could not be started
};
// Hands over to the suite copy of the running program, unless that is the running file itself
// or, in a run that was itself started by an update, a copy of the same version.
HandOver HandOverToSuiteCopy(const QString &parameters);

// Tells the user that a new version of `name` came but was not stored (or not started), naming
// the suite folder, with the reason after an empty line.
void TellNotStored(const QString &name, const QString &reason = QString());

// Deciphers a received payload, checks it, stores it and restarts when it is the running
// program; sets the form's DownloadResult (1, 2 or 3) or ends the process. Throws the cipher's
// error for a payload that cannot be deciphered.
void PlaceReceivedFile(TfrmUpdateProgram &form, QByteArray payload);

// How the process ends at once after handing over to the restart script; tests install their
// own. An empty function restores the default.
using ImmediateExit = std::function<void(int code)>;
ImmediateExit SetImmediateExit(ImmediateExit exit);
