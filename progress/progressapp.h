#pragma once

#include <QString>
#include <QStringList>

// The suite's shared busy display, the external progress application: found in the suite or the
// start folder, kept current through the update check, started when it is not running, and told
// what to show by registered messages to its message window. Where its file is missing the
// in-process progress window stands in. Everything runs on the user-interface thread.

inline const QString kProgressAppFile = QStringLiteral("VN_ProgressApp.exe");
// The application's message window: versions from 4.1.0.6 on have one of their own.
inline const QString kProgressAppMainForm = QStringLiteral("TProgressAppMainForm");
inline const QString kProgressAppMessageWindow = QStringLiteral("TProgressAppMessageWindow");
inline constexpr int kProgressAppMessageWindowVersion = 4106;
// How long ShowProgress waits for each message to be handled.
inline constexpr int kShowProgressSendMs = 100;
// What a global atom holds; longer texts are cut to it.
inline constexpr qsizetype kAtomTextLimit = 255;

// Shows `caption` and `status` on the progress application (once per call an activation that
// HideProgress undoes), or on the in-process window when its file is missing. Calls made while
// one runs, and within two seconds of starting the application, do nothing. With `knownOnly` it
// neither searches for nor updates the application, and does nothing at all when the
// application is not already known.
void ShowProgress(const QString &caption, const QString &status, bool knownOnly = false);
// Withdraws one activation; the display hides when none is left, or at once with `force`.
// Always closes the in-process window and restores the normal cursor.
void HideProgress(bool force);

// The version number of a file version text: its digits with every "." removed, read as an
// integer; 0 when there is none or it is no number.
int ProgressAppVersionNumber(const QString &fileVersion);
// The class of the message window that an application of `versionNumber` has.
QString ProgressAppWindowClass(int versionNumber);
// The command line that starts the application; texts go in as they are.
QString ProgressAppCommandLine(const QString &path, const QString &caption, const QString &style,
                               const QString &status, quintptr masterWindow);
// True when a parameter contains "STARTEDFROMSUITE=1" (any letter case): the suite that started
// the program keeps the progress application current itself.
bool StartedFromSuite(const QStringList &arguments);

// What the program knows about the application.
struct ProgressAppState
{
    QString path;          // empty until found
    bool searched = false; // the search (and the update) has been done
    bool startedFromSuite = false;
    bool busy = false;   // a ShowProgress runs
    int version = 0;     // read the first time the file exists, again while 0
    int activations = 0; // activations not yet matched by HideProgress
};
const ProgressAppState &ProgressApp();
// Forgets all of it, as at the start of a run with `arguments`.
void ResetProgressApp(const QStringList &arguments);
