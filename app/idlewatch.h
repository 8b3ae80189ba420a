#pragma once

#include <QObject>
#include <QSet>
#include <chrono>

class QTimer;

// Tells when nobody has used the kiosk for a while. Any touch, mouse, key, wheel or tablet input
// to the program, and activity reported through NoteUserActivity (a signature pad's pen), starts
// the wait again. A timeout of zero never tells. A dialog waiting for an answer is time nobody
// uses the kiosk, even inside work that otherwise suspends the wait.
class TIdleWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TIdleWatch)

public:
    explicit TIdleWatch(QObject *parent = nullptr);
    ~TIdleWatch() override;

    void SetTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds Timeout() const { return m_timeout; }

    // Starts the wait afresh, and keeps restarting it on input, until Stop.
    void Start();
    void Stop();
    // Waiting now: started, not suspended, with a timeout.
    bool Waiting() const;

    // While work runs that the patient must not be taken from (a save, building the page), the
    // wait stands still, unless that work waits for a dialog to be answered; it starts afresh
    // when the last suspension ends.
    void Suspend();
    void Resume();
    bool Suspended() const { return m_suspensions > 0; }

Q_SIGNALS:
    void Idle();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restartIfWatching();
    void dialogShown(QObject *dialog, bool shown);

    QTimer *m_timer;
    QSet<QObject *> m_openDialogs;
    std::chrono::milliseconds m_timeout{0};
    bool m_started = false;
    int m_suspensions = 0;
};

// Suspends an idle watch for its lifetime; a null watch is left alone.
class IdleSuspension
{
public:
    explicit IdleSuspension(TIdleWatch *watch) : m_watch(watch)
    {
        if (m_watch)
            m_watch->Suspend();
    }
    ~IdleSuspension()
    {
        if (m_watch)
            m_watch->Resume();
    }
    IdleSuspension(const IdleSuspension &) = delete;
    IdleSuspension &operator=(const IdleSuspension &) = delete;

private:
    TIdleWatch *m_watch;
};
