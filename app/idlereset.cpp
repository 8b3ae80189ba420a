/*
 * Reacts when TIdleWatch reports idle time. On the questionnaire it shows the countdown notice;
 * with an action or dialog open it closes at once; otherwise it only clears an unsent number.
 * Closing runs the abandon hook, rejects open dialogs through queued calls, and finishes only once
 * the action depth is back to zero. Until then the application-wide event filter also rejects any
 * dialog that is shown. The idle-time override and the countdown are process-wide statics shared
 * by every instance.
 */
#include "app/idlereset.h"

#include "app/idlenotice.h"
#include "app/idlewatch.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

namespace {

// Empty means the idle time comes from the settings; a value is used instead of them.
std::optional<std::chrono::milliseconds> &idleTimeOverride()
{
    static std::optional<std::chrono::milliseconds> idleTime;
    return idleTime;
}

std::chrono::milliseconds &countdown()
{
    static std::chrono::milliseconds duration = TIdleReset::kCountdown;
    return duration;
}

} // namespace

void TIdleReset::SetDurations(std::optional<std::chrono::milliseconds> idleTime,
                              std::chrono::milliseconds countdownTime)
{
    idleTimeOverride() = idleTime;
    countdown() = countdownTime;
}

std::optional<std::chrono::milliseconds> TIdleReset::IdleTimeOverride()
{
    return idleTimeOverride();
}

TIdleReset::TIdleReset(QWidget *window, Hooks hooks, QObject *parent)
    : QObject(parent), m_window(window), m_hooks(std::move(hooks)), m_watch(new TIdleWatch(this))
{
    m_watch->setObjectName(QStringLiteral("IdleWatch"));
    connect(m_watch, &TIdleWatch::Idle, this, &TIdleReset::idleTimeElapsed);
    // Installed on the application, so Show events of every dialog reach eventFilter; the
    // destructor removes it.
    qApp->installEventFilter(this);
}

TIdleReset::~TIdleReset()
{
    qApp->removeEventFilter(this);
}

TIdleNotice *TIdleReset::Notice() const
{
    // A QPointer, so it reads null once the notice has been deleted and idleTimeElapsed can show a
    // new one later.
    return m_notice.data();
}

void TIdleReset::BeginAction()
{
    ++m_actionDepth;
}

void TIdleReset::EndAction()
{
    // Example: two nested actions and one EndAction leave depth 1 and return; the second brings it
    // to 0 and closes or signals.
    if (--m_actionDepth != 0)
        return;
    if (m_closePending)
        finishClose();
    else
        Q_EMIT ActionsEnded();
}

void TIdleReset::idleTimeElapsed()
{
    // No second notice or close starts while one is already under way.
    if (m_notice || m_closePending)
        return;
    if (m_hooks.questionnaireShown && m_hooks.questionnaireShown()) {
        showNotice();
        return;
    }
    // A dialog left open on the identification page (a message, the exit password) closes.
    if (m_actionDepth > 0 || dialogOpen()) {
        closeForIdle();
        return;
    }
    if (m_hooks.clearUnsent)
        m_hooks.clearUnsent();
}

void TIdleReset::showNotice()
{
    // The watch is stopped during the countdown, so no idle report arrives while the notice is up;
    // Continued restarts it, and a close restarts it in finishClose.
    m_watch->Stop();
    m_notice = new TIdleNotice(m_window, countdown());
    connect(m_notice, &TIdleNotice::Continued, this, [this] {
        // Deleted later, since the signal is emitted from inside the notice's own finish.
        m_notice->deleteLater();
        m_watch->Start();
    });
    connect(m_notice, &TIdleNotice::Expired, this, [this] {
        m_notice->deleteLater();
        closeForIdle();
    });
    m_notice->Start();
}

void TIdleReset::closeForIdle()
{
    m_closePending = true;
    // Remembered now, because abandoning and rejecting dialogs may change the page before
    // finishClose runs.
    m_questionnaireClosed = m_hooks.questionnaireShown && m_hooks.questionnaireShown();
    if (m_hooks.abandon)
        m_hooks.abandon();
    rejectOpenDialogs();
    // With an action running, the close waits for the outermost EndAction, which calls
    // finishClose.
    if (m_actionDepth == 0)
        finishClose();
}

bool TIdleReset::dialogOpen()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(window) && window->isVisible())
            return true;
    }
    return false;
}

void TIdleReset::rejectOpenDialogs()
{
    // Queued: a dialog's loop returns once the countdown's own event has been handled.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible())
            QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    }
}

void TIdleReset::finishClose()
{
    m_closePending = false;
    // True if a questionnaire showed when the close began or shows now.
    const bool questionnaireClosed =
        m_questionnaireClosed || (m_hooks.questionnaireShown && m_hooks.questionnaireShown());
    m_questionnaireClosed = false;
    if (m_hooks.close)
        m_hooks.close(questionnaireClosed);
    m_watch->Start();
}

bool TIdleReset::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && m_closePending) {
        // Nobody is there to answer a dialog that the abandoned action still opens.
        if (auto *dialog = qobject_cast<QDialog *>(watched))
            QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}
