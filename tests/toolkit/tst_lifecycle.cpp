/*
 * Tests the toolkit's start and end and its handling of machine sleep and wake. FakeConnection
 * objects are registered with RegisterPowerConnection as PowerConnection callbacks that log
 * "owner.name close/open" into m_log. ScriptedPresenter answers questions from a queue and logs
 * "question" or "notice" into the same list, and SetTerminateFunction logs an exit code instead of
 * ending the process. A test can therefore call HandleSuspend then HandleResume and compare one
 * interleaved log. Outside Windows, initTestCase starts a private dbus-daemon so a fake logind can
 * send PrepareForSleep over what the toolkit takes for the system bus.
 */
#include "testrunner.h"
#include "toolkit/dialogs.h"
#include "toolkit/powerhandling.h"
#include "toolkit/vennictools.h"
#include "widgets/checkedgroupbox.h"

#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>
#include <QTimer>
#include <memory>
#include <stdexcept>
#include <utility>

#ifndef Q_OS_WIN
#include <QDBusConnection>
#include <QDBusMessage>
#endif

using namespace Qt::StringLiterals;

namespace {

// A database connection as its owner would register it, logging what is done to it.
struct FakeConnection
{
    QString owner;
    QString name;
    bool open = false;
    bool inTransaction = false;
    int tag = 0;
    int failuresLeft = 0;       // attempts to open that fail before one succeeds
    bool failAfterOpen = false; // a failing attempt gets the link but not the transaction
    QStringList *log = nullptr;
    // The number RegisterPowerConnection returned, needed to unregister the connection in cleanup.
    int id = 0;

    // Writes "owner.name what", e.g. "frmHalsoDekMain.Database1 close", which is the form the
    // expected logs use; log must already be set, as add does.
    void record(const QString &what) { log->append(owner + u'.' + name + u' ' + what); }
};

struct Shown
{
    DialogKind kind;
    QString text;
};

class ScriptedPresenter final : public DialogPresenter
{
public:
    ScriptedPresenter(QList<Shown> *shown, QStringList *log, QList<int> answers)
        : m_shown(shown), m_log(log), m_answers(std::move(answers))
    {}
    int showMessage(DialogKind kind, const QString &, const QString &text) override
    {
        m_shown->append({kind, text});
        m_log->append(kind == DialogKind::Question ? u"question"_s : u"notice"_s);
        if (kind != DialogKind::Question)
            return mrOk;
        // Questions take the next queued answer, and an exhausted queue answers mrNo; other kinds
        // return mrOk.
        return m_answers.isEmpty() ? mrNo : m_answers.takeFirst();
    }
    void showBalloonHint(const QString &, const QString &, QWidget *) override {}

private:
    QList<Shown> *m_shown;
    QStringList *m_log;
    QList<int> m_answers;
};

// The reconnect question is this start, then the text of the exception the failed open threw, then
// kQuestionEnd.
const QString kQuestionStart =
    u"Databasanslutningen har avbrutits på ett felaktigt sätt!\rOch det automatiska "
    u"återanslutningsförsöket resulterade i följande fel:\r\r"_s;
const QString kQuestionEnd = u"\r\rFörsöka ansluta igen?"_s;

// Built even for a count of 0, because the wake shows the notice when nothing was reconnected too.
QString reconnectedNotice(int count)
{
    return u"Programmet har återanslutit %1 anslutningar till databasen. Kontrollera att ingen "
           u"data förlorats."_s.arg(count);
}

} // namespace

class TstLifecycle : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<FakeConnection>> m_connections;
    QStringList m_log;
    QList<Shown> m_shown;
    QList<int> m_exitCodes;
    // A bus of the test's own stands in for the system bus.
    QProcess m_bus;
    QString m_busAddress;

    // Every callback captures the raw pointer c. The unique_ptr kept in m_connections keeps it
    // alive until cleanup has unregistered it.
    FakeConnection *add(const QString &owner, const QString &name, bool open, int tag = 0)
    {
        auto connection = std::make_unique<FakeConnection>();
        FakeConnection *c = connection.get();
        c->owner = owner;
        c->name = name;
        c->open = open;
        // A connection registered as open also counts as inside a transaction, as if
        // openAndBeginTransaction had opened it.
        c->inTransaction = open;
        c->tag = tag;
        c->log = &m_log;
        PowerConnection power;
        power.ownerName = owner;
        power.connectionName = name;
        power.isOpen = [c] { return c->open; };
        power.close = [c] {
            c->record(u"close"_s);
            c->open = false;
            c->inTransaction = false;
        };
        power.openAndBeginTransaction = [c] {
            c->record(u"open"_s);
            // While failures remain, an attempt uses one up, leaves the link open only if
            // failAfterOpen is set, and throws. The message of that exception is what the question
            // is expected to quote.
            if (c->failuresLeft > 0) {
                --c->failuresLeft;
                c->open = c->failAfterOpen;
                throw std::runtime_error("Anslutningen nekades (värden svarar inte)");
            }
            c->open = true;
            c->inTransaction = true;
        };
        power.tag = [c] { return c->tag; };
        power.setTag = [c](int tag) { c->tag = tag; };
        // Spelled out: with the string builder, a deduced return type would hand out a
        // concatenation of a temporary that is gone when the caller reads it.
        power.connectionString = [c]() -> QString {
            return u"Provider=SQLOLEDB;Data Source=SRV01;Catalog="_s + c->name;
        };
        // Registration happens before the fake is stored; the order in which connections are
        // registered is the order the wake is expected to reopen them.
        c->id = RegisterPowerConnection(std::move(power));
        m_connections.push_back(std::move(connection));
        return c;
    }

    void answer(QList<int> answers)
    {
        SetDialogPresenter(
            std::make_unique<ScriptedPresenter>(&m_shown, &m_log, std::move(answers)));
    }

private slots:
    void initTestCase()
    {
#ifndef Q_OS_WIN
        const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        // Without a dbus-daemon, or if it does not start, m_busAddress stays empty and the logind
        // test skips.
        if (daemon.isEmpty())
            return;
        m_bus.start(daemon, {u"--session"_s, u"--nofork"_s, u"--print-address"_s});
        if (!m_bus.waitForStarted() || !m_bus.waitForReadyRead())
            return;
        // With --print-address the daemon writes its address as the first line on stdout.
        m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
        // Read once, at the first use of the system bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_busAddress.toUtf8());
#endif
    }
    void cleanupTestCase()
    {
        // Stopped only if it was started and is still running.
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished();
        }
    }

    void init()
    {
        m_log.clear();
        m_shown.clear();
        m_exitCodes.clear();
        answer({});
        // Shortened to 1 ms so the tests do not sit through the normal wait; cleanup puts
        // kResumeWait back.
        SetResumeWait(std::chrono::milliseconds(1));
        // Replaces ending the process, so a failed reconnect can be seen as "exit 1" in the log.
        SetTerminateFunction([this](int code) {
            m_exitCodes.append(code);
            m_log.append(u"exit %1"_s.arg(code));
        });
    }
    void cleanup()
    {
        // Unregistered before the fakes are destroyed, so the toolkit keeps no callback into freed
        // objects.
        for (const auto &connection : m_connections)
            UnregisterPowerConnection(connection->id);
        m_connections.clear();
        SetDialogPresenter(nullptr);
        SetTerminateFunction(nullptr);
        SetResumeWait(kResumeWait);
        // Each test ends with the toolkit ended, so the next one starts with no form.
        EndToolkit();
    }

    void startRegistersGroupBoxStyleHook()
    {
        // Unregistered first, so the check shows that StartToolkit itself registers the hook.
        UnregisterCheckedGroupBoxStyleHook();
        StartToolkit();
        QVERIFY(CheckedGroupBoxStyleHookRegistered());
    }

    void toolkitFormLivesFromStartToEnd()
    {
        QCOMPARE(frmVennicTools(), nullptr);
        StartToolkit();
        // QPointer becomes null when the form is deleted, which the test uses after EndToolkit.
        QPointer<TfrmVennicTools> form = frmVennicTools();
        QVERIFY(form);
        QVERIFY(!form->parent());
        QVERIFY(!form->isVisible());
        QCOMPARE(form->StartProgressAppTimer->interval(), 2000);
        QVERIFY(form->StartProgressAppTimer->isSingleShot());
        QCOMPARE(form->UpdateProgressAppTimer->interval(), 500);
        QVERIFY(!form->StartProgressAppTimer->isActive());
        QVERIFY(!form->UpdateProgressAppTimer->isActive());
        QCOMPARE(form->ImageList1.size(), 3);
        for (const QPixmap &image : std::as_const(form->ImageList1))
            QCOMPARE(image.size(), QSize(32, 32));

        // A second start keeps the same form instead of making another.
        StartToolkit();
        QCOMPARE(frmVennicTools(), form.data());

        VennicUser().CurrentUserType = utOrdinary;
        VennicUser().LoginUserName = u"kalvin"_s;
        // Both timers are started and the user is changed so the test can show EndToolkit deletes
        // the form anyway and resets the user to utSystem with an empty name. The second
        // EndToolkit shows that ending twice is harmless.
        form->StartProgressAppTimer->start();
        form->UpdateProgressAppTimer->start();
        EndToolkit();
        QVERIFY(!form);
        QCOMPARE(frmVennicTools(), nullptr);
        QCOMPARE(VennicUser().CurrentUserType, utSystem);
        QVERIFY(VennicUser().LoginUserName.isEmpty());
        EndToolkit();
    }

    void progressAppMessagesAreRegisteredByName()
    {
        StartToolkit();
        const TProgressAppMessages &m = ProgressAppMessages();
        const QList<unsigned> numbers = {m.VN_SET_ACTIVE_CAPTION,     m.VN_SET_ACTIVE_TEMA,
                                         m.VN_SET_ACTIVE_STATUS,      m.VN_SET_ACTIVE_HWND,
                                         m.VN_INACTIVATE_PROGRESSAPP, m.VN_HIDENOW_PROGRESSAPP,
                                         m.VN_ACTIVATE_PROGRESSAPP};
        for (const unsigned number : numbers) {
            // Each number must lie in 0xC000 to 0xFFFF and appear once in the list, so no two
            // messages share a number.
            QVERIFY(number >= 0xC000 && number <= 0xFFFF);
            QCOMPARE(numbers.count(number), 1);
        }
        QCOMPARE(RegisterMessageName(u"VN_HIDENOW_PROGRESSAPP"_s), m.VN_HIDENOW_PROGRESSAPP);
        // A lowercase name gives the same number, so lookup by name ignores case.
        QCOMPARE(RegisterMessageName(u"vn_set_active_hwnd"_s), m.VN_SET_ACTIVE_HWND);
        // A restarted toolkit talks to the same running progress application.
        EndToolkit();
        StartToolkit();
        QCOMPARE(ProgressAppMessages().VN_SET_ACTIVE_CAPTION, numbers.first());
    }

    void sleepAndWakeByConnectionState_data()
    {
        QTest::addColumn<bool>("openBefore");
        QTest::addColumn<int>("tagBefore");
        QTest::addColumn<int>("tagAfterSleep");
        QTest::addColumn<bool>("openAfterWake");

        // The wake decides by the tag, not by the open state. An open connection gets 666 whatever
        // its tag was, a closed untagged one is left alone, and a closed one still tagged 666 from
        // an earlier sleep is reopened.
        QTest::newRow("open: closed, marked and reopened") << true << 0 << 666 << true;
        QTest::newRow("open with another tag: marked") << true << 42 << 666 << true;
        QTest::newRow("closed before the sleep: left alone") << false << 0 << 0 << false;
        QTest::newRow("closed, marked by an earlier sleep: reopened")
            << false << 666 << 666 << true;
    }
    void sleepAndWakeByConnectionState()
    {
        QFETCH(bool, openBefore);
        QFETCH(int, tagBefore);
        QFETCH(int, tagAfterSleep);
        QFETCH(bool, openAfterWake);
        FakeConnection *c = add(u"frmHalsoDekMain"_s, u"Database1"_s, openBefore, tagBefore);

        HandleSuspend();
        QVERIFY(!c->open);
        QCOMPARE(c->tag, tagAfterSleep);
        QCOMPARE(m_log.contains(u"frmHalsoDekMain.Database1 close"_s), openBefore);

        HandleResume();
        QCOMPARE(c->open, openAfterWake);
        QCOMPARE(c->inTransaction, openAfterWake);
        QCOMPARE(c->tag, tagAfterSleep);
        // Exactly one notice is expected, even when it reports 0 connections, and no exit.
        QCOMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown[0].kind, DialogKind::Information);
        QCOMPARE(m_shown[0].text, reconnectedNotice(openAfterWake ? 1 : 0));
        QVERIFY(m_exitCodes.isEmpty());
    }

    // Forms' and data modules' connections alike, in the order their owners registered them.
    void wakeReconnectsEveryMarkedConnectionInOrder()
    {
        // ADOConnection2 is unregistered before the sleep and so never appears, and the closed
        // ADOConnection1 is not touched. The two open ones are closed at the sleep, then each is
        // closed and reopened in registration order at the wake.
        add(u"frmHalsoDekMain"_s, u"Database1"_s, true);
        add(u"frmHalsoDekMain"_s, u"lopnrDatabase"_s, true);
        FakeConnection *idle = add(u"dmJournal"_s, u"ADOConnection1"_s, false);
        add(u"dmJournal"_s, u"ADOConnection2"_s, true);
        UnregisterPowerConnection(m_connections.back()->id);

        HandleSuspend();
        HandleResume();
        QCOMPARE(m_log, QStringList({
                            u"frmHalsoDekMain.Database1 close"_s,
                            u"frmHalsoDekMain.lopnrDatabase close"_s,
                            u"frmHalsoDekMain.Database1 close"_s,
                            u"frmHalsoDekMain.Database1 open"_s,
                            u"frmHalsoDekMain.lopnrDatabase close"_s,
                            u"frmHalsoDekMain.lopnrDatabase open"_s,
                            u"notice"_s,
                        }));
        QCOMPARE(m_shown[0].text,
                 u"Programmet har återanslutit 2 anslutningar till databasen. Kontrollera att "
                 u"ingen data förlorats."_s);
        QVERIFY(!idle->open);
    }

    void failedReconnect_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("failAfterOpen");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("openAfterWake");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QString>("notice");

        const QString database1 = u"frmHalsoDekMain.Database1 "_s;
        const QString lopnr = u"frmHalsoDekMain.lopnrDatabase "_s;
        // Both were closed for the sleep before the wake's log begins.
        QTest::newRow("yes and the retry works: not counted")
            << 1 << false << QList<int>{mrYes} << true << QStringList{database1 + u"close"_s,
                                                                      database1 + u"open"_s,
                                                                      u"question"_s,
                                                                      database1 + u"open"_s,
                                                                      lopnr + u"close"_s,
                                                                      lopnr + u"open"_s,
                                                                      u"notice"_s}
            << reconnectedNotice(1);
        // Answering No closes Database1 and leaves it closed; the wake goes on with lopnrDatabase
        // and reports 1.
        QTest::newRow("no: left closed, success reported with the count")
            << 1 << false << QList<int>{mrNo} << false << QStringList{database1 + u"close"_s,
                                                                      database1 + u"open"_s,
                                                                      u"question"_s,
                                                                      database1 + u"close"_s,
                                                                      lopnr + u"close"_s,
                                                                      lopnr + u"open"_s,
                                                                      u"notice"_s}
            << reconnectedNotice(1);
        // The failed attempt leaves Database1 open; the No still closes it, so the end state
        // matches the previous row.
        QTest::newRow("no after a half-made link: closed")
            << 1 << true << QList<int>{mrNo} << false << QStringList{database1 + u"close"_s,
                                                                     database1 + u"open"_s,
                                                                     u"question"_s,
                                                                     database1 + u"close"_s,
                                                                     lopnr + u"close"_s,
                                                                     lopnr + u"open"_s,
                                                                     u"notice"_s}
            << reconnectedNotice(1);
        // The retry fails as well. Database1 is closed, lopnrDatabase is still reconnected, and
        // the notice names the failed connection with its connection string before the terminate
        // function gets 1.
        QTest::newRow("retry fails too: notice, then exit code 1")
            << 2 << false << QList<int>{mrYes} << false
            << QStringList{database1 + u"close"_s,
                           database1 + u"open"_s,
                           u"question"_s,
                           database1 + u"open"_s,
                           database1 + u"close"_s,
                           lopnr + u"close"_s,
                           lopnr + u"open"_s,
                           u"notice"_s,
                           u"exit 1"_s}
            << u"Det gick inte att ansluta till databasen igen. Programmet avslutas.\r\r"
               u"Det gick inte att återansluta frmHalsoDekMain.Database1!\r"
               u"ConnectionString = Provider=SQLOLEDB;Data Source=SRV01;Catalog=Database1\r\r"_s;
    }
    void failedReconnect()
    {
        QFETCH(int, failures);
        QFETCH(bool, failAfterOpen);
        QFETCH(QList<int>, answers);
        QFETCH(bool, openAfterWake);
        QFETCH(QStringList, log);
        QFETCH(QString, notice);
        FakeConnection *database1 = add(u"frmHalsoDekMain"_s, u"Database1"_s, true);
        FakeConnection *lopnr = add(u"frmHalsoDekMain"_s, u"lopnrDatabase"_s, true);
        answer(answers);
        HandleSuspend();
        // Cleared after the sleep so only the wake's entries are compared; the failures are set
        // after it, so they affect only the opens at the wake.
        m_log.clear();
        database1->failuresLeft = failures;
        database1->failAfterOpen = failAfterOpen;

        HandleResume();
        QCOMPARE(m_log, log);
        QCOMPARE(m_shown.first().kind, DialogKind::Question);
        QCOMPARE(m_shown.first().text,
                 kQuestionStart + u"Anslutningen nekades (värden svarar inte)"_s + kQuestionEnd);
        QCOMPARE(m_shown.last().text, notice);
        QCOMPARE(database1->open, openAfterWake);
        // A declined or failed reconnect keeps the tag, so the connection stays marked for a later
        // wake.
        QCOMPARE(database1->tag, 666);
        QVERIFY(lopnr->open);
    }

    // The wait lets the window paint: events are processed before anything is reconnected.
    void wakeWaitsBeforeReconnecting()
    {
        FakeConnection *c = add(u"frmHalsoDekMain"_s, u"Database1"_s, true);
        HandleSuspend();
        SetResumeWait(std::chrono::milliseconds(20));
        bool ranDuringWait = false;
        bool openDuringWait = true;
        // Posted before HandleResume; it can only run if the wait processes events, and it must
        // find the connection still closed at that point.
        QTimer::singleShot(0, this, [&] {
            ranDuringWait = true;
            openDuringWait = c->open;
        });
        HandleResume();
        QVERIFY(ranDuringWait);
        QVERIFY(!openDuringWait);
        QVERIFY(c->open);
    }

    // The machine slept and woke again while the wake handling waited: one handling, one notice.
    void wakeDuringWakeHandlingRestartsIt()
    {
        FakeConnection *database1 = add(u"frmHalsoDekMain"_s, u"Database1"_s, true);
        FakeConnection *lopnr = add(u"frmHalsoDekMain"_s, u"lopnrDatabase"_s, true);
        HandleSuspend();
        SetResumeWait(std::chrono::milliseconds(20));
        int nested = 0;
        // Sleeps and wakes again from inside the outer wake's wait. The outer handling is expected
        // to start over rather than run twice: the timer fires once, one notice counts 2, and both
        // connections end open in a transaction.
        QTimer::singleShot(0, this, [&] {
            ++nested;
            HandleSuspend();
            HandleResume();
        });
        HandleResume();
        QCOMPARE(nested, 1);
        QCOMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown[0].text, reconnectedNotice(2));
        QVERIFY(database1->open && database1->inTransaction);
        QVERIFY(lopnr->open && lopnr->inTransaction);
    }

    // logind tells the toolkit, once it runs, that the machine sleeps and wakes.
    void logindSleepSignalDrivesTheHandling()
    {
#ifdef Q_OS_WIN
        QSKIP("the power broadcast has no stand-in here");
#else
        if (m_busAddress.isEmpty())
            QSKIP("no dbus-daemon to stand in for the system bus");
        // A private connection to the test's own bus registers the logind service name, so it can
        // send the manager's PrepareForSleep signal.
        QDBusConnection logind = QDBusConnection::connectToBus(m_busAddress, u"fake-logind"_s);
        QVERIFY(logind.isConnected());
        QVERIFY(logind.registerService(u"org.freedesktop.login1"_s));
        const auto prepareForSleep = [&logind](bool start) {
            QDBusMessage signal = QDBusMessage::createSignal(u"/org/freedesktop/login1"_s,
                                                             u"org.freedesktop.login1.Manager"_s,
                                                             u"PrepareForSleep"_s);
            signal << start;
            return logind.send(signal);
        };
        FakeConnection *c = add(u"frmHalsoDekMain"_s, u"Database1"_s, true);
        // The toolkit starts after the connection is registered; it is expected to follow the
        // sleep signals only once it runs.
        StartToolkit();

        QVERIFY(prepareForSleep(true));
        // QTRY_ is needed because the signal reaches the toolkit through the event loop, not
        // during send.
        QTRY_COMPARE(c->tag, 666);
        QVERIFY(!c->open);
        QVERIFY(prepareForSleep(false));
        QTRY_COMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown[0].text, reconnectedNotice(1));
        QVERIFY(c->open);
        EndToolkit();
        // The named connection is dropped so a later run can connect under the same name again.
        QDBusConnection::disconnectFromBus(u"fake-logind"_s);
#endif
    }

    void workstationNameIsTheHostName()
    {
        // No dialog may appear while the name is looked up.
        QCOMPARE(GetWorkstationName(), QSysInfo::machineHostName());
        QVERIFY(m_shown.isEmpty());
    }
};

VN_REGISTER_TEST(TstLifecycle)
#include "tst_lifecycle.moc"
