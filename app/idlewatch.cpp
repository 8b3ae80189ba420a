/*
 * Raises Idle when a started watch sees no user input for the timeout. Input events, seen through
 * an application-wide filter, and the user-activity handler both restart a single-shot timer.
 * Waiting decides whether it runs: the watch must be started, the timeout positive, and it must
 * not be suspended unless a dialog is open. Open dialogs are tracked through their Show and Hide
 * events and their destruction.
 */
#include "app/idlewatch.h"

#include "toolkit/useractivity.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>

namespace {

bool isUserInput(const QEvent &event)
{
    switch (event.type()) {
    case QEvent::MouseMove:
        // Qt moves the pointer itself when windows change under it; only a real move counts.
        return event.spontaneous();
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

} // namespace

TIdleWatch::TIdleWatch(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TIdleWatch::Idle);
    QCoreApplication::instance()->installEventFilter(this);
    // The destructor puts an empty handler in its place, so activity is not reported to a
    // destroyed watch.
    SetUserActivityHandler([this] { restartIfWatching(); });
}

TIdleWatch::~TIdleWatch()
{
    SetUserActivityHandler({});
}

void TIdleWatch::SetTimeout(std::chrono::milliseconds timeout)
{
    m_timeout = timeout;
    m_timer->setInterval(timeout);
    // A changed timeout starts the countdown afresh when waiting; a zero timeout stops it.
    if (!Waiting())
        m_timer->stop();
    else
        m_timer->start();
}

void TIdleWatch::Start()
{
    m_started = true;
    restartIfWatching();
}

void TIdleWatch::Stop()
{
    m_started = false;
    m_timer->stop();
}

bool TIdleWatch::Waiting() const
{
    // Example: one Suspend and then a dialog shown makes this true again, so a dialog waiting for
    // a tap counts as idle time even during a suspension.
    return m_started && m_timeout.count() > 0 && (m_suspensions == 0 || !m_openDialogs.isEmpty());
}

void TIdleWatch::Suspend()
{
    ++m_suspensions;
    m_timer->stop();
}

void TIdleWatch::Resume()
{
    // A Resume without a matching Suspend leaves the count at zero.
    if (m_suspensions > 0)
        --m_suspensions;
    restartIfWatching();
}

void TIdleWatch::restartIfWatching()
{
    if (Waiting())
        m_timer->start();
}

void TIdleWatch::dialogShown(QObject *dialog, bool shown)
{
    if (shown) {
        // A repeated Show is ignored, so each dialog has only one destroyed connection.
        if (m_openDialogs.contains(dialog))
            return;
        m_openDialogs.insert(dialog);
        // A dialog destroyed without a Hide event still leaves the set here.
        connect(dialog, &QObject::destroyed, this, [this](QObject *gone) {
            if (m_openDialogs.remove(gone) && !Waiting())
                m_timer->stop();
        });
        restartIfWatching();
    } else if (m_openDialogs.remove(dialog)) {
        // Removing the connection lets the next Show connect it again without a duplicate.
        disconnect(dialog, &QObject::destroyed, this, nullptr);
        if (Waiting())
            m_timer->start();
        else
            m_timer->stop();
    }
}

bool TIdleWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (isUserInput(*event)) {
        restartIfWatching();
    } else if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        if (auto *dialog = qobject_cast<QDialog *>(watched); dialog && dialog->isWindow())
            dialogShown(dialog, event->type() == QEvent::Show);
    }
    return QObject::eventFilter(watched, event);
}
