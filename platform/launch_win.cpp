/*
 * Starts programs and the restart script through the shell's "open" verb with ShellExecuteW,
 * converting Qt paths to native separators and wide text, and takes the process id from the Win32
 * API.
 */
#include "platform/launch.h"

#include <QCoreApplication>
#include <QDir>
// windows.h first: the shell headers build on it.
#include <windows.h>

#include <shellapi.h>

namespace vn::platform {

namespace {

// `show` is a ShowWindow value; empty parameters or an empty folder are passed as null, so the
// shell uses no parameters or the current folder.
bool shellOpen(const QString &file, const QString &parameters, const QString &folder, int show)
{
    const std::wstring fileText = QDir::toNativeSeparators(file).toStdWString();
    const std::wstring parameterText = parameters.toStdWString();
    const std::wstring folderText = QDir::toNativeSeparators(folder).toStdWString();
    // ShellExecuteW returns an HINSTANCE that only carries a result code, so it is cast to an
    // integer to compare.
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
        nullptr, L"open", fileText.c_str(), parameterText.empty() ? nullptr : parameterText.c_str(),
        folderText.empty() ? nullptr : folderText.c_str(), show));
    // Values above 32 mean success.
    return result > 32;
}

} // namespace

bool StartProgram(const QString &program, const QString &parameterText,
                  const QString &workingFolder, bool hidden)
{
    // hidden maps to SW_HIDE, otherwise SW_SHOWNORMAL.
    return shellOpen(program, parameterText, workingFolder, hidden ? SW_HIDE : SW_SHOWNORMAL);
}

RestartScriptKind RestartScript()
{
    return RestartScriptKind::Batch;
}

bool StartRestartScript(const QString &path, const QString &workingFolder)
{
    // The script is started with no parameters and always hidden.
    return shellOpen(path, QString(), workingFolder, SW_HIDE);
}

qint64 CurrentProcessId()
{
    return static_cast<qint64>(GetCurrentProcessId());
}

} // namespace vn::platform
