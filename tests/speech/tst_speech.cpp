#include "speech/speechengine.h"
#include "speech/systemspeech.h"
#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

// The machine's own speech engine, where it has one with a Swedish voice: speech-dispatcher
// with espeak-ng on Debian. Without a voice the test is skipped; the kiosk's tests drive the
// button with a stand-in.
class TestSpeech : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void swedishVoiceSaysAndStops();

private:
    QTemporaryDir m_runtime;
    QByteArray m_oldRuntime;
    QByteArray m_oldCache;
};

void TestSpeech::init()
{
    // A speech-dispatcher of the test's own: one that a machine without sound has left hanging
    // is not asked, and the one started here is ended in cleanup.
    QVERIFY(m_runtime.isValid());
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    m_oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_runtime.path()));
}

void TestSpeech::cleanup()
{
    QFile pidFile(m_runtime.filePath(u"speech-dispatcher/pid/speech-dispatcher.pid"_s));
    if (pidFile.open(QIODevice::ReadOnly)) {
        if (const int pid = pidFile.readAll().trimmed().toInt(); pid > 0)
            ::kill(pid, SIGKILL);
    }
    qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    qputenv("XDG_CACHE_HOME", m_oldCache);
}

void TestSpeech::swedishVoiceSaysAndStops()
{
    QObject owner;
    TSpeechEngine *engine = CreateSystemSpeechEngine(&owner);
    QSignalSpy known(engine, &TSpeechEngine::AvailabilityKnown);
    // The window goes on while the engine is asked: nothing is known at creation.
    QVERIFY(!engine->Available());
    // Asked outside the window's thread: listing espeak-ng's voices can take seconds.
    QVERIFY(known.wait(60000));
    if (!known.first().first().toBool())
        QSKIP("No speech engine with a Swedish voice on this machine");
    QVERIFY(engine->Available());
    qInfo("Swedish voice: %s", qPrintable(engine->VoiceName()));
    QVERIFY(!engine->VoiceName().isEmpty());

    QSignalSpy speaking(engine, &TSpeechEngine::SpeakingChanged);
    engine->Say(u"Har du några allergier? Inget svar"_s);
    QVERIFY(engine->Speaking());
    QCOMPARE(speaking.size(), 1);
    // A second tap stops at once, whatever the service is doing.
    engine->Stop();
    QVERIFY(!engine->Speaking());
    // A report of the stopped text does not turn it back on.
    QTest::qWait(500);
    QVERIFY(!engine->Speaking());
}

VN_REGISTER_TEST(TestSpeech)
#include "tst_speech.moc"
