#pragma once

#include <QString>

// Starting programs the way the shell's "Open" verb does, and the script that replaces the
// running program after it has ended.
namespace vn::platform {

// Starts `program` detached, in `workingFolder`, with a parameter text written as on a command
// line (double quotes group words). False when it could not be started.
bool StartProgram(const QString &program, const QString &parameterText,
                  const QString &workingFolder, bool hidden);

// The restart script of this platform: a batch file for the command interpreter on Windows, a
// shell script elsewhere.
enum class RestartScriptKind
{
    Batch,
    Shell
};
RestartScriptKind RestartScript();
// Starts a restart script written by the program, hidden, in `workingFolder`.
bool StartRestartScript(const QString &path, const QString &workingFolder);

// The running process's id, for a script that waits until it has ended.
qint64 CurrentProcessId();

} // namespace vn::platform
