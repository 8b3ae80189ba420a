#pragma once

#include <QObject>

class QWidget;

// Asks for the on-screen keyboard when an edit that takes text gets the focus, and for it to
// hide when the focus moves on to a control that takes none. The focus leaving the program
// (another window activated, or none) asks for nothing. A tap on the edit that already has the
// focus brings back a keyboard closed with its own button.
class TKeyboardRequester final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TKeyboardRequester)

public:
    explicit TKeyboardRequester(QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusChanged(QWidget *old, QWidget *now);
};
