#include "touch/keyboardrequester.h"

#include "touch/tfrmvntangentbord.h"

#include <QApplication>

TKeyboardRequester::TKeyboardRequester(QObject *parent) : QObject(parent)
{
    connect(qApp, &QApplication::focusChanged, this, &TKeyboardRequester::focusChanged);
}

void TKeyboardRequester::focusChanged(QWidget *old, QWidget *now)
{
    if (!now || qobject_cast<TfrmVNTangentbord *>(now->window()))
        return;
    if (TfrmVNTangentbord::TakesKeyboardInput(now))
        RequestShowKeyboard(now);
    else if (old && TfrmVNTangentbord::TakesKeyboardInput(old))
        RequestHideKeyboard(now);
}
