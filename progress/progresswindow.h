#pragma once

#include <QString>
#include <QStringList>

class QWidget;
class TfrmProgress;
class TProgressThread;

// The in-process progress display: one busy window with its counting thread at a time.

// Opens the window, or gives the open one a new caption and status text; shows the busy cursor
// and lets pending events run once.
void ShowProgressWindow(const QString &caption, const QString &status);
// Ends the window and its thread when there is one; always restores the normal cursor.
void CloseProgressWindow();

// Back to the arrow cursor, however many waits are stacked.
void RestoreNormalCursor();

// The open window and its thread, or null.
TfrmProgress *ProgressWindow();
TProgressThread *ProgressThread();

// The window whose taskbar button shows progress, as a native handle: the last
// "APPLICATIONHANDLE=" parameter of the command line when it gives a number other than 0, else
// the main window (once it is registered), else 0. Determined once, on first use.
quintptr MasterWindowHandle();
// The number of the last "APPLICATIONHANDLE=" parameter (any letter case); 0 when there is none
// or it does not parse.
quintptr ApplicationHandleFromArguments(const QStringList &arguments);
// The main window registers itself here.
void SetMainWindow(QWidget *window);
