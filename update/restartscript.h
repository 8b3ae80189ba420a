#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The small script that replaces the running suite copy once the kiosk has ended: a batch file
// for the command interpreter on Windows, a shell script elsewhere. It carries the enciphered
// login, so it lives in a folder of the user's own and removes itself once it has run.

// The user's temporary folder with a trailing separator; throws "Unable to generate temporary
// path" when the system names none.
QString GetTempFolder();

// Windows-1252 text in the OEM code page of Swedish Windows (850), byte for byte; characters
// that code page lacks become "?".
QByteArray ConvertToOem(QByteArrayView ansi);

// The batch file: the seven lines that wait, replace and start, then one that removes the
// script's folder. "%" is doubled, so no text of the parameters is expanded by the interpreter.
QByteArray RestartBatchFile(const QString &suiteFolder, const QString &startFolder,
                            const QString &name, const QString &parameters);
// The shell script that does the same once the process `processId` has ended, then removes
// `scriptFolder`.
QByteArray RestartShellScript(const QString &suiteFolder, const QString &startFolder,
                              const QString &name, const QString &parameters, qint64 processId,
                              const QString &scriptFolder);

// A new folder below `parent` that only this user may enter, with a name nobody can foresee;
// empty when it cannot be made.
QString MakePrivateFolder(const QString &parent);
// Creates `path` anew (never an existing file, never through a link), for this user alone to
// read, write and run, holding `bytes`. False, with nothing left behind, when that fails.
bool WritePrivateFile(const QString &path, const QByteArray &bytes);
