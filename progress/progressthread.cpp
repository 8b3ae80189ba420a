/*
 * Runs the elapsed-time counter behind the busy window: run() wraps count(), which waits on the
 * stop semaphore for the first interval and then for each step, and between waits advances the
 * counted time, the taskbar value and the caption sent out by signal. The caption base has its own
 * mutex because SetCaption runs on the user-interface thread while count() reads it here. The
 * destructor asks for a stop and then waits for the thread to end.
 */
#include "progress/progressthread.h"

#include "platform/taskbar.h"

#include <QMutexLocker>
#include <exception>

namespace {

constexpr int kCountedFirst = 1000;
constexpr int kCountedStep = 200;
constexpr int kTaskbarSteps = 10;

std::chrono::milliseconds &firstUpdate()
{
    static std::chrono::milliseconds value = TProgressThread::kFirstUpdate;
    return value;
}

std::chrono::milliseconds &step()
{
    static std::chrono::milliseconds value = TProgressThread::kStep;
    return value;
}

int toInt(std::chrono::milliseconds duration)
{
    return static_cast<int>(duration.count());
}

} // namespace

void TProgressThread::SetTiming(std::chrono::milliseconds first, std::chrono::milliseconds each)
{
    firstUpdate() = first;
    step() = each;
}

QString FormatElapsed(int milliseconds)
{
    // Rounds to the nearest tenth: 1250 ms gives 13 tenths, "1.3s"; 1960 ms gives 20 tenths, "2s".
    const int tenths = (milliseconds + 50) / 100;
    if (tenths % 10 == 0)
        return QString::number(tenths / 10) + u's';
    return QString::number(tenths / 10) + u'.' + QString::number(tenths % 10) + u's';
}

TProgressThread::TProgressThread(quintptr masterWindow, QObject *parent)
    : QThread(parent), m_masterWindow(masterWindow)
{}

TProgressThread::~TProgressThread()
{
    RequestStop();
    wait();
}

void TProgressThread::SetCaption(const QString &caption)
{
    const QMutexLocker lock(&m_captionLock);
    m_cap = caption;
}

QString TProgressThread::Caption() const
{
    const QMutexLocker lock(&m_captionLock);
    return m_cap;
}

void TProgressThread::RequestStop()
{
    // A permit is added only when none is waiting, so repeated stop requests do not stack up.
    if (m_stop.available() == 0)
        m_stop.release();
}

void TProgressThread::run()
{
    try {
        count();
    } catch (const std::exception &error) {
        Q_EMIT Failed(QStringLiteral("Det gick inte att visa Progressfönstret!\r\r") +
                      QString::fromUtf8(error.what()));
    }
}

void TProgressThread::count()
{
    m_timepassed = 0;
    m_progressbarnr = 0;
    // Made on this thread: on Windows the taskbar object belongs to the thread's apartment.
    const std::unique_ptr<vn::platform::TaskbarProgress> taskbar =
        vn::platform::TaskbarProgress::Create(m_masterWindow);
    if (taskbar)
        taskbar->SetNormal();
    // tryAcquire returns true as soon as a stop arrives, so a stop within the first interval skips
    // the loop and no timed caption is ever sent.
    if (!m_stop.tryAcquire(1, toInt(firstUpdate()))) {
        // The counted time grows by 200 a step whatever the real timing, so the first caption
        // reads "base - 1.2s".
        m_timepassed = kCountedFirst;
        do {
            m_timepassed += kCountedStep;
            ++m_progressbarnr;
            if (taskbar)
                taskbar->SetValue(m_progressbarnr, kTaskbarSteps);
            Q_EMIT CaptionChanged(Caption() + QStringLiteral(" - ") + FormatElapsed(m_timepassed));
            // Step 10 of 10 is shown on the taskbar, then the count wraps and the next step shows
            // 1 again.
            if (m_progressbarnr >= kTaskbarSteps)
                m_progressbarnr = 0;
        } while (!m_stop.tryAcquire(1, toInt(step())));
    }
    if (taskbar)
        taskbar->Clear();
}
