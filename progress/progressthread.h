#pragma once

#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>

// Counts the elapsed time of a progress display on a thread of its own, so that the caption
// keeps moving while the user-interface thread is busy. It never waits for the window: the
// caption reaches it as a queued signal.
class TProgressThread final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TProgressThread)

public:
    // The first caption update comes after this, then one every step. Tests shorten both; the
    // counted time stays 1000 ms and 200 ms a step, so the captions read the same.
    static constexpr std::chrono::milliseconds kFirstUpdate{1000};
    static constexpr std::chrono::milliseconds kStep{200};
    static void SetTiming(std::chrono::milliseconds firstUpdate, std::chrono::milliseconds step);

    explicit TProgressThread(quintptr masterWindow, QObject *parent = nullptr);
    ~TProgressThread() override;

    // The caption base; the caption shown is this, " - " and the elapsed seconds.
    void SetCaption(const QString &caption);
    QString Caption() const;
    // Ends the counting within one step.
    void RequestStop();

    int timepassed() const { return m_timepassed.load(); }
    int progressbarnr() const { return m_progressbarnr.load(); }

Q_SIGNALS:
    void CaptionChanged(const QString &caption);
    // The counting failed; the message is for the user, shown on the user-interface thread.
    void Failed(const QString &message);

protected:
    void run() override;

private:
    void count();

    const quintptr m_masterWindow;
    mutable QMutex m_captionLock;
    QString m_cap;
    QSemaphore m_stop;
    std::atomic<int> m_timepassed{0};
    std::atomic<int> m_progressbarnr{0};
};

// Elapsed milliseconds as the caption shows them: "1.2s", and "2s" at whole seconds.
QString FormatElapsed(int milliseconds);
