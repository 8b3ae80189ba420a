/*
 * Tests the in-process busy window and the TProgressThread that counts seconds for its caption,
 * along with FormatElapsed and ApplicationHandleFromArguments. ShowProgressWindow opens the window
 * with a wait cursor, or updates it if it is already open. CloseProgressWindow closes it and
 * restores the cursor, after which the thread ends. Tests shorten the thread's timing with
 * SetTiming, and cleanup closes any window and restores the default timing.
 */
#include "progress/progressthread.h"
#include "progress/progresswindow.h"
#include "progress/tfrmprogress.h"
#include "testrunner.h"

#include <QGuiApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The in-process busy window and the thread that counts its seconds.
class TestProgress : public QObject
{
    Q_OBJECT

private slots:
    // This runs after every test, failed ones included, so an open window or shortened timing
    // never carries over into the next test.
    void cleanup()
    {
        CloseProgressWindow();
        TProgressThread::SetTiming(TProgressThread::kFirstUpdate, TProgressThread::kStep);
    }
    void formatElapsed_data();
    void formatElapsed();
    void applicationHandle_data();
    void applicationHandle();
    void captionCountsFromOnePointTwoSeconds();
    void secondCallUpdatesTheOpenWindow();
    void countingGoesOnWhileTheWindowIsBlocked();
    void closeRequestRefused();
    void closeWithoutWindowRestoresTheCursor();
};

// The input is in milliseconds, and a tenth is shown only when it is not zero: 2000 gives "2s" and
// 12400 gives "12.4s".
void TestProgress::formatElapsed_data()
{
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("first update") << 1200 << u"1.2s"_s;
    QTest::newRow("whole second: no decimal") << 2000 << u"2s"_s;
    QTest::newRow("later") << 12400 << u"12.4s"_s;
}

void TestProgress::formatElapsed()
{
    QFETCH(int, milliseconds);
    QFETCH(QString, text);
    QCOMPARE(FormatElapsed(milliseconds), text);
}

// The parameters are searched for APPLICATIONHANDLE=number, with the name in any case. A later
// match replaces an earlier one. A value that is not a number gives 0, as does having no such
// parameter.
void TestProgress::applicationHandle_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<quint64>("handle");
    QTest::newRow("none") << QStringList{u"prog"_s} << quint64(0);
    QTest::newRow("a number") << QStringList{u"prog"_s, u"APPLICATIONHANDLE=4242"_s}
                              << quint64(4242);
    // The list's first element is examined too; it is not skipped as a program name.
    QTest::newRow("any letter case") << QStringList{u"applicationhandle=17"_s} << quint64(17);
    QTest::newRow("the last one wins")
        << QStringList{u"APPLICATIONHANDLE=1"_s, u"APPLICATIONHANDLE=2"_s} << quint64(2);
    QTest::newRow("not a number") << QStringList{u"APPLICATIONHANDLE=abc"_s} << quint64(0);
}

void TestProgress::applicationHandle()
{
    QFETCH(QStringList, arguments);
    QFETCH(quint64, handle);
    QCOMPARE(quint64(ApplicationHandleFromArguments(arguments)), handle);
}

void TestProgress::captionCountsFromOnePointTwoSeconds()
{
    // The short timing only speeds up the ticks: the captions still begin at 1.2s and rise by 0.2s
    // per tick, so the fifth tick reads 2s.
    TProgressThread::SetTiming(20ms, 10ms);
    ShowProgressWindow(u"Uppdaterar"_s, u"Laddar ner ny version av x, vänta..."_s);
    QVERIFY(ProgressWindow() && ProgressWindow()->isVisible());
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(ProgressWindow()->Label1->text(), u"Laddar ner ny version av x, vänta..."_s);
    QSignalSpy captions(ProgressThread(), &TProgressThread::CaptionChanged);
    QTRY_VERIFY(captions.size() >= 5);
    const QStringList expected{u"Uppdaterar - 1.2s"_s, u"Uppdaterar - 1.4s"_s,
                               u"Uppdaterar - 1.6s"_s, u"Uppdaterar - 1.8s"_s,
                               u"Uppdaterar - 2s"_s};
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(captions.at(i).at(0).toString(), expected.at(i));
    // The window shows what the thread counts.
    QTRY_VERIFY(ProgressWindow()->windowTitle().startsWith(u"Uppdaterar - "_s));
}

void TestProgress::secondCallUpdatesTheOpenWindow()
{
    ShowProgressWindow(u"Hämtar data"_s, u"första"_s);
    // The pointers are kept to show that the second call reuses this window and thread instead of
    // making new ones.
    TfrmProgress *window = ProgressWindow();
    TProgressThread *thread = ProgressThread();
    ShowProgressWindow(u"Uppdaterar"_s, u"andra"_s);
    QCOMPARE(ProgressWindow(), window);
    QCOMPARE(ProgressThread(), thread);
    // Right after the update, the caption and title hold the new text with no time added yet.
    QCOMPARE(thread->Caption(), u"Uppdaterar"_s);
    QCOMPARE(window->windowTitle(), u"Uppdaterar"_s);
    QCOMPARE(window->Label1->text(), u"andra"_s);
    // A QPointer becomes null when the thread object is deleted, which is how the test sees it
    // free itself.
    QPointer<TProgressThread> ended = thread;
    CloseProgressWindow();
    QVERIFY(!ProgressWindow());
    QVERIFY(!QGuiApplication::overrideCursor());
    // The thread ends and frees itself.
    QTRY_VERIFY(!ended);
}

void TestProgress::countingGoesOnWhileTheWindowIsBlocked()
{
    // The user-interface thread is busy (a long database call, say): the worker never waits
    // for it, and the window catches up once it runs again.
    TProgressThread::SetTiming(10ms, 10ms);
    ShowProgressWindow(u"Uppdaterar"_s, u"x"_s);
    TProgressThread *thread = ProgressThread();
    // Sleeping blocks this thread's event loop, so no caption can reach the window, but the worker
    // thread keeps counting.
    QThread::msleep(400);
    // At least one step was counted while this thread did nothing else.
    QVERIFY2(thread->timepassed() >= 1200, qPrintable(QString::number(thread->timepassed())));
    const int counted = thread->timepassed();
    // Once events run again, the title gains its time suffix.
    QTRY_VERIFY(ProgressWindow()->windowTitle() != u"Uppdaterar"_s);
    QVERIFY(thread->timepassed() >= counted);
}

void TestProgress::closeRequestRefused()
{
    ShowProgressWindow(u"Uppdaterar"_s, u"x"_s);
    // close() returns false when the window ignores its close event, so a user cannot dismiss it.
    QVERIFY(!ProgressWindow()->close());
    QVERIFY(ProgressWindow()->isVisible());
}

void TestProgress::closeWithoutWindowRestoresTheCursor()
{
    // A wait cursor set by other code is removed even when no window is open.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    CloseProgressWindow();
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!ProgressWindow());
}

VN_REGISTER_TEST(TestProgress)
#include "tst_progress.moc"
