#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;
class QProgressBar;

// The small always-on-top busy window: a status text over a running animation, the elapsed
// seconds counting in the caption. The user cannot close it.
class TfrmProgress final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmProgress)

public:
    explicit TfrmProgress(QWidget *parent = nullptr);

    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label1 = nullptr; // the status text
    QLabel *Label2 = nullptr;
    QProgressBar *Animate1 = nullptr;

    void StartAnimation();
    void StopAnimation();

protected:
    void closeEvent(QCloseEvent *event) override;
};
