/*
 * Keeps the single in-process busy window and its counting thread in one static state, held
 * through guarded pointers so that a deleted window or a thread that has deleted itself reads as
 * null. ShowProgressWindow updates the pair it finds or makes a new one, wiring the thread's
 * caption and failure signals to the user-interface thread; CloseProgressWindow deletes the window
 * and only asks the thread to stop. The master window handle for the taskbar is worked out once
 * and cached.
 */
#include "progress/progresswindow.h"

#include "progress/progressthread.h"
#include "progress/tfrmprogress.h"
#include "toolkit/dialogs.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace {

const QString kApplicationHandle = QStringLiteral("APPLICATIONHANDLE=");

struct ProgressState
{
    QPointer<TfrmProgress> window;
    QPointer<TProgressThread> thread;
    QPointer<QWidget> mainWindow;
    std::optional<quintptr> master;
};

ProgressState &state()
{
    static ProgressState progress;
    return progress;
}

} // namespace

void RestoreNormalCursor()
{
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

quintptr ApplicationHandleFromArguments(const QStringList &arguments)
{
    quintptr handle = 0;
    for (const QString &argument : arguments) {
        const qsizetype at = argument.indexOf(kApplicationHandle, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        // The number runs from the 19th character to the end of the parameter.
        bool ok = false;
        // mid() counts from the start of the parameter, not from where the key was found:
        // "APPLICATIONHANDLE=1234" gives 1234. A later matching parameter overwrites the result,
        // and a failed parse sets it to 0.
        const qulonglong value = argument.mid(kApplicationHandle.size()).toULongLong(&ok);
        handle = ok ? static_cast<quintptr>(value) : 0;
    }
    return handle;
}

void SetMainWindow(QWidget *window)
{
    state().mainWindow = window;
}

quintptr MasterWindowHandle()
{
    ProgressState &progress = state();
    // A result of 0 is cached as well, so a main window registered after the first call is not
    // picked up.
    if (!progress.master) {
        quintptr handle = ApplicationHandleFromArguments(QCoreApplication::arguments());
        if (handle == 0 && progress.mainWindow)
            handle = static_cast<quintptr>(progress.mainWindow->winId());
        progress.master = handle;
    }
    return *progress.master;
}

TfrmProgress *ProgressWindow()
{
    return state().window;
}

TProgressThread *ProgressThread()
{
    return state().thread;
}

void ShowProgressWindow(const QString &caption, const QString &status)
{
    if (!QGuiApplication::overrideCursor())
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ProgressState &progress = state();
    const quintptr master = MasterWindowHandle();
    // The open pair is reused only while both guarded pointers are still live.
    if (progress.thread && progress.window) {
        progress.window->setWindowTitle(caption);
        progress.thread->SetCaption(caption);
        progress.window->Label1->setText(status);
    } else {
        auto *window = new TfrmProgress;
        auto *thread = new TProgressThread(master);
        window->setWindowTitle(caption);
        window->Label1->setText(status);
        // Queued: the worker never waits for this thread, and a caption sent to a window that
        // has gone is dropped with the connection.
        QObject::connect(thread, &TProgressThread::CaptionChanged, window,
                         &QWidget::setWindowTitle);
        QObject::connect(thread, &TProgressThread::Failed, qApp,
                         [](const QString &message) { ShowError(message); });
        // The thread deletes itself once count() returns; its guarded pointer in the state then
        // reads null.
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        window->StartAnimation();
        window->show();
        thread->SetCaption(caption);
        thread->start();
        progress.window = window;
        progress.thread = thread;
    }
    // Lets the window paint before the caller goes on with its busy work on this thread.
    QCoreApplication::processEvents();
}

void CloseProgressWindow()
{
    RestoreNormalCursor();
    ProgressState &progress = state();
    if (progress.window) {
        progress.window->StopAnimation();
        delete progress.window;
    }
    // The thread is not waited for: it ends within one step and deletes itself through its
    // finished connection.
    if (progress.thread)
        progress.thread->RequestStop();
    progress.window = nullptr;
    progress.thread = nullptr;
}
