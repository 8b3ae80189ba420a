#pragma once

#include <QString>
#include <QtGlobal>

// Talking to another program's message window: registered messages, texts that travel in global
// atoms, finding the window by its class and starting the program. On Windows these are the
// window manager's own; elsewhere a program's message window of a class is a local socket named
// after the class (MessageWindowSocketName), carrying each message's name and text.
namespace vn::platform {

// Waits as long as the receiver takes.
inline constexpr int kNoTimeLimit = -1;

// The number of a registered message: the same for the same name (any letter case) for the
// whole run, in the range 0xC000 to 0xFFFF; 0 when the range is used up.
unsigned RegisterWindowMessageName(const QString &name);

// The message window of `className`, or 0 when no program has one.
quintptr FindWindowByClass(const QString &className);

// Sends `message` with `text` in a global atom as lParam (wParam 0), the atom deleted as soon as
// the send returns, and waits up to `timeoutMs` for it to be handled. False without sending when
// the atom cannot be added: an empty text, or more than 255 characters.
bool SendTextMessage(quintptr window, unsigned message, const QString &text, int timeoutMs);
// Sends `message` with `value` as wParam (lParam 0) and waits up to `timeoutMs` for it to be
// handled. False when it was not handled in time or the window is gone.
bool SendValueMessage(quintptr window, unsigned message, quintptr value, int timeoutMs);
// Asks the window's program to end, without waiting.
void PostQuitTo(quintptr window);

// Starts a program from a command line written as on Windows (the first word is the program;
// double quotes group words), shown without activating, and waits without limit until it is
// ready for input. Without the window manager's notion of that, the stand-in waits until the
// program's message window of `readyWindowClass` listens, or the program has ended. False when
// it could not be started.
bool StartProcessAndWaitIdle(const QString &commandLine, const QString &readyWindowClass);

// Where the message window of `className` listens: on Windows the class itself; elsewhere a local
// socket of that name in the folder VN_MESSAGE_WINDOW_DIR, else in $XDG_RUNTIME_DIR, else in the
// temporary folder.
QString MessageWindowSocketName(const QString &className);

} // namespace vn::platform
