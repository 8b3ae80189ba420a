/*
 * Turns the application's focus changes, and taps on the already focused control, into show and
 * hide requests for the on-screen keyboard through RequestShowKeyboard and RequestHideKeyboard.
 */
#include "touch/keyboardrequester.h"

#include "touch/tfrmvntangentbord.h"

#include <QApplication>

TKeyboardRequester::TKeyboardRequester(QObject *parent) : QObject(parent)
{
    connect(qApp, &QApplication::focusChanged, this, &TKeyboardRequester::focusChanged);
    // Filtering qApp lets it see every object's events, which is how a tap on the edit that
    // already has the focus is noticed.
    qApp->installEventFilter(this);
}

bool TKeyboardRequester::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
        break;
    default:
        return QObject::eventFilter(watched, event);
    }
    // The focus did not change, so focusChanged cannot tell: the tapped edit (or the box whose
    // edit it is) holds the focus and the keyboard is gone.
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !watched->isWidgetType() || TfrmVNTangentbord::Shown())
        return QObject::eventFilter(watched, event);
    auto *tapped = static_cast<QWidget *>(watched);
    // A tap counts when it hits the focused control, a child of it, or a widget whose focus proxy
    // it is; the event is always passed on, never consumed.
    const bool onFocus =
        tapped == focus || focus->isAncestorOf(tapped) || tapped->focusProxy() == focus;
    if (onFocus && !qobject_cast<TfrmVNTangentbord *>(focus->window()) &&
        TfrmVNTangentbord::TakesKeyboardInput(focus))
        RequestShowKeyboard(focus);
    return QObject::eventFilter(watched, event);
}

void TKeyboardRequester::focusChanged(QWidget *old, QWidget *now)
{
    if (!now || qobject_cast<TfrmVNTangentbord *>(now->window()))
        return;
    // Moving between two controls that take no text asks for nothing; a hide request names the new
    // control as its sender.
    if (TfrmVNTangentbord::TakesKeyboardInput(now))
        RequestShowKeyboard(now);
    else if (old && TfrmVNTangentbord::TakesKeyboardInput(old))
        RequestHideKeyboard(now);
}
