/*
 * Starts programs and the restart script as detached processes through QProcess, and takes the
 * process id from Qt.
 */
#include "platform/launch.h"

#include <QCoreApplication>
#include <QProcess>

namespace vn::platform {

bool StartProgram(const QString &program, const QString &parameterText,
                  const QString &workingFolder, bool /*hidden*/)
{
    // splitCommand turns the parameter text into arguments, so `"a b" c` gives two arguments; the
    // hidden flag has no effect here.
    return QProcess::startDetached(program, QProcess::splitCommand(parameterText), workingFolder);
}

RestartScriptKind RestartScript()
{
    return RestartScriptKind::Shell;
}

bool StartRestartScript(const QString &path, const QString &workingFolder)
{
    // The script is given to /bin/sh as its only argument, so the file does not need to be
    // executable.
    return QProcess::startDetached(QStringLiteral("/bin/sh"), {path}, workingFolder);
}

qint64 CurrentProcessId()
{
    return QCoreApplication::applicationPid();
}

} // namespace vn::platform
