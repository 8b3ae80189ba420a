/*
 * Maps the message-window calls directly onto Win32: registered window messages, FindWindowW by
 * class, global atoms for text, and SendMessage or SendMessageTimeout for delivery. A handle is an
 * HWND carried in a quintptr, and the socket name is the class itself.
 */
#include "platform/windowmessages.h"

#include <string>
#include <windows.h>

namespace vn::platform {

namespace {

HWND hwndOf(quintptr window)
{
    return reinterpret_cast<HWND>(window);
}

// A negative timeout such as kNoTimeLimit uses SendMessageW, which blocks until the message is
// handled and always reports true. Otherwise SendMessageTimeoutW returns 0 on a timeout or a
// failed send.
bool send(quintptr window, unsigned message, WPARAM wParam, LPARAM lParam, int timeoutMs)
{
    if (timeoutMs < 0) {
        SendMessageW(hwndOf(window), message, wParam, lParam);
        return true;
    }
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(hwndOf(window), message, wParam, lParam, SMTO_NORMAL,
                               static_cast<UINT>(timeoutMs), &result) != 0;
}

} // namespace

unsigned RegisterWindowMessageName(const QString &name)
{
    const std::wstring text = name.toStdWString();
    return RegisterWindowMessageW(text.c_str());
}

quintptr FindWindowByClass(const QString &className)
{
    const std::wstring text = className.toStdWString();
    return reinterpret_cast<quintptr>(FindWindowW(text.c_str(), nullptr));
}

bool SendTextMessage(quintptr window, unsigned message, const QString &text, int timeoutMs)
{
    const std::wstring atomText = text.toStdWString();
    // The text travels as the atom's number in lParam; 0 means the atom could not be added, and
    // nothing is sent.
    const ATOM atom = GlobalAddAtomW(atomText.c_str());
    if (atom == 0)
        return false;
    // The send's result is ignored, so true only means the atom existed. The atom is deleted right
    // after the send returns, so the receiver must read it while handling the message.
    send(window, message, 0, static_cast<LPARAM>(atom), timeoutMs);
    GlobalDeleteAtom(atom);
    return true;
}

bool SendValueMessage(quintptr window, unsigned message, quintptr value, int timeoutMs)
{
    return send(window, message, static_cast<WPARAM>(value), 0, timeoutMs);
}

void PostQuitTo(quintptr window)
{
    // A zero handle posts nothing.
    if (window)
        PostMessageW(hwndOf(window), WM_QUIT, 0, 0);
}

bool StartProcessAndWaitIdle(const QString &commandLine, const QString &readyWindowClass)
{
    Q_UNUSED(readyWindowClass);
    // CreateProcessW may write into the command line.
    std::wstring line = commandLine.toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    // STARTF_USESHOWWINDOW makes the program's first window use SW_SHOWNOACTIVATE, showing it
    // without taking focus.
    startup.wShowWindow = SW_SHOWNOACTIVATE;
    PROCESS_INFORMATION process{};
    // A null application name makes the first word of the command line the program, so a quoted
    // path containing spaces works.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                        &process))
        return false;
    // Blocks until the new process is waiting for input; the process and thread handles are closed
    // afterwards while the program keeps running.
    WaitForInputIdle(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

QString MessageWindowSocketName(const QString &className)
{
    return className;
}

} // namespace vn::platform
