#pragma once

#include <QDeadlineTimer>
#include <QWidget>
#include <chrono>

class QCloseEvent;
class QLabel;
class QPushButton;
class QTimer;

// The notice that covers a questionnaire nobody has used for a while: "Är du kvar?", a large
// button to go on, and a countdown after which the kiosk closes the declaration. It is a window
// of its own above everything, capture and message dialogs included.
class TIdleNotice final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TIdleNotice)

public:
    static inline const QString kQuestionText = QStringLiteral("Är du kvar?");
    static inline const QString kContinueText = QStringLiteral("Ja, jag fortsätter");

    // Covers the screen of `window`, which owns the notice.
    TIdleNotice(QWidget *window, std::chrono::milliseconds countdown);

    // Shows the notice and starts the countdown.
    void Start();
    // Whole seconds left, as the countdown shows them.
    int SecondsLeft() const;

    QLabel *Label1 = nullptr;     // the question
    QLabel *CountLabel = nullptr; // the seconds left
    QLabel *Label2 = nullptr;     // what happens at zero
    QPushButton *ContinueButton = nullptr;

Q_SIGNALS:
    // The patient is there: the page stays as it was.
    void Continued();
    // Nobody answered before the countdown ended.
    void Expired();

protected:
    // A close request from the window system (Alt+F4) would hide the notice while its countdown
    // runs on: only the button and the countdown end it.
    void closeEvent(QCloseEvent *event) override;

private:
    void showSecondsLeft();
    void finish(bool continued);

    std::chrono::milliseconds m_countdown;
    QDeadlineTimer m_deadline;
    QTimer *m_tick;
    QTimer *m_end;
    bool m_counting = false;
};
