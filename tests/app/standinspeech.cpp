/*
 * Stands in for the speech engine. Say and Stop record the text or count the call, and the
 * speaking signal fires only on a real change. A scope installs a factory that hands out these
 * engines until it ends.
 */
#include "standinspeech.h"

#include <QTimer>

StandInSpeech::StandInSpeech(bool swedishVoice, QObject *parent) : TSpeechEngine(parent)
{
    // As the real engine, the answer comes after creation.
    QTimer::singleShot(0, this, [this, swedishVoice] {
        m_available = swedishVoice;
        emit AvailabilityKnown(swedishVoice);
    });
}

QString StandInSpeech::VoiceName() const
{
    return m_available ? QStringLiteral("Svenska (stand-in)") : QString();
}

void StandInSpeech::Say(const QString &text)
{
    said.append(text);
    setSpeaking(true);
}

void StandInSpeech::Stop()
{
    ++stops;
    setSpeaking(false);
}

void StandInSpeech::Finish()
{
    setSpeaking(false);
}

void StandInSpeech::setSpeaking(bool speaking)
{
    // A repeated Stop or Finish emits nothing.
    if (m_speaking == speaking)
        return;
    m_speaking = speaking;
    emit SpeakingChanged(speaking);
}

StandInSpeechScope::StandInSpeechScope(bool swedishVoice)
{
    // Each creation overwrites engine, so it names the newest one.
    SetSpeechEngineFactory([this, swedishVoice](QObject *parent) {
        engine = new StandInSpeech(swedishVoice, parent);
        return engine;
    });
}

StandInSpeechScope::~StandInSpeechScope()
{
    SetSpeechEngineFactory({});
}
