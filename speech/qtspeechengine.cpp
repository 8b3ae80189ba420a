#include "speech/speechengine.h"
#include "speech/systemspeech.h"

#include <algorithm>

#include <QLocale>
#include <QLoggingCategory>
#include <QTextToSpeech>
#include <QThread>
#include <QVoice>

Q_LOGGING_CATEGORY(lcSpeech, "vn.speech", QtWarningMsg)

namespace {

// How long closing waits for the speech thread; a speech service that stopped answering holds
// it in a blocking call.
constexpr unsigned long kCloseWaitMs = 2000;

// Lives in the speech thread: the speech service's calls block (speech-dispatcher answers each
// request, or hangs when its audio output failed), and must never hold up the window.
class SpeechWorker final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void Open()
    {
        // Each engine in turn (speech-dispatcher, Windows' own, Flite...) until one has Swedish.
        for (const QString &engine : QTextToSpeech::availableEngines()) {
            auto *speech = new QTextToSpeech(engine, this);
            if (speech->state() != QTextToSpeech::Error && chooseSwedish(speech)) {
                m_speech = speech;
                connect(m_speech, &QTextToSpeech::stateChanged, this,
                        [this](QTextToSpeech::State state) { stateChanged(state); });
                emit Opened(true, m_speech->voice().name());
                return;
            }
            delete speech;
        }
        emit Opened(false, {});
    }

    void Say(int utterance, const QString &text)
    {
        if (!m_speech)
            return;
        m_speech->stop();
        m_utterance = utterance;
        m_stopped = false;
        m_begun = false;
        m_speech->say(text);
    }

    void Stop(int utterance)
    {
        m_utterance = utterance;
        m_stopped = true;
        if (m_speech)
            m_speech->stop();
    }

signals:
    void Opened(bool available, const QString &voice);
    void StateChanged(int utterance, bool speaking);

private:
    void stateChanged(QTextToSpeech::State state)
    {
        // Stopped is stopped: the window shows it already, whatever the service reports late.
        if (m_stopped)
            return;
        if (state == QTextToSpeech::Speaking) {
            m_begun = true;
            emit StateChanged(m_utterance, true);
        } else if (state == QTextToSpeech::Error || m_begun) {
            // The end of the stopped text may come after the new one was asked for.
            emit StateChanged(m_utterance, false);
        }
    }

    static bool chooseSwedish(QTextToSpeech *speech)
    {
        const QList<QLocale> locales = speech->availableLocales();
        QList<QLocale> swedish;
        for (const QLocale &locale : locales) {
            if (locale.language() == QLocale::Swedish)
                swedish.append(locale);
        }
        // Sweden's Swedish before Finland's.
        std::stable_sort(swedish.begin(), swedish.end(), [](const QLocale &a, const QLocale &b) {
            return a.territory() == QLocale::Sweden && b.territory() != QLocale::Sweden;
        });
        for (const QLocale &locale : swedish) {
            speech->setLocale(locale);
            const QList<QVoice> voices = speech->availableVoices();
            if (voices.isEmpty() || speech->locale().language() != QLocale::Swedish)
                continue;
            speech->setVoice(voices.first());
            return true;
        }
        return false;
    }

    QTextToSpeech *m_speech = nullptr;
    int m_utterance = 0;
    bool m_begun = false;
    bool m_stopped = true;
};

class TQtSpeechEngine final : public TSpeechEngine
{
public:
    explicit TQtSpeechEngine(QObject *parent) : TSpeechEngine(parent)
    {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("speech"));
        m_worker = new SpeechWorker;
        m_worker->moveToThread(m_thread);
        QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        connect(m_worker, &SpeechWorker::Opened, this, [this](bool available, const QString &voice) {
            m_available = available;
            m_voice = voice;
            emit AvailabilityKnown(available);
        });
        connect(m_worker, &SpeechWorker::StateChanged, this, [this](int utterance, bool speaking) {
            // A report about an utterance since stopped or replaced says nothing now.
            if (utterance == m_utterance)
                setSpeaking(speaking);
        });
        m_thread->start();
        QMetaObject::invokeMethod(m_worker, &SpeechWorker::Open, Qt::QueuedConnection);
    }

    ~TQtSpeechEngine() override
    {
        disconnect(m_worker, nullptr, this, nullptr);
        if (m_speaking)
            QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->Stop(0); },
                                      Qt::QueuedConnection);
        m_thread->quit();
        if (m_thread->wait(kCloseWaitMs)) {
            delete m_thread;
            return;
        }
        // The speech service does not answer: the thread is left to end with the program
        // rather than hold up its close.
        qCWarning(lcSpeech) << "The speech service does not answer; its thread is left running.";
    }

    bool Available() const override { return m_available; }
    QString VoiceName() const override { return m_voice; }
    bool Speaking() const override { return m_speaking; }

    void Say(const QString &text) override
    {
        if (!m_available)
            return;
        const int utterance = ++m_utterance;
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker, utterance, text] { worker->Say(utterance, text); },
            Qt::QueuedConnection);
        // Speaking from the tap on, so that a second tap stops even before the service has
        // begun.
        setSpeaking(true);
    }

    void Stop() override
    {
        const int utterance = ++m_utterance;
        if (m_available)
            QMetaObject::invokeMethod(m_worker, [worker = m_worker, utterance] { worker->Stop(utterance); },
                                      Qt::QueuedConnection);
        setSpeaking(false);
    }

private:
    void setSpeaking(bool speaking)
    {
        if (m_speaking == speaking)
            return;
        m_speaking = speaking;
        emit SpeakingChanged(speaking);
    }

    QThread *m_thread = nullptr;
    SpeechWorker *m_worker = nullptr;
    bool m_available = false;
    bool m_speaking = false;
    int m_utterance = 0;
    QString m_voice;
};

} // namespace

TSpeechEngine *CreateSystemSpeechEngine(QObject *parent)
{
    return new TQtSpeechEngine(parent);
}

#include "qtspeechengine.moc"
